// The PC keyboard's keys and their names.
#include "host/front_end/keys.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/text_encoding.hpp"

namespace host {

namespace {

// Translates key names into the character and scan codes the keyboard BIOS reports, using one
// table indexed by PcKeyId. parse_key_script cuts a script at its spaces and gives each piece to
// key_from_name, which strips the modifier prefixes and then searches the table or, for Alt with a
// character, asks alt_character. A piece that is no key goes to unknown_key for its error text.
// Ids are cast to table indices and back, so the table must keep the enum's order.
constexpr pc::Key extended(std::uint8_t scan) { return {0, scan}; }

// A key without a character code: its scan codes alone, with Shift, with Ctrl and with Alt.
constexpr PcKey editing(std::string_view name, std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt) {
  // Shift changes nothing for these keys, so the plain scan code stands twice.
  return {name, extended(plain), extended(plain), extended(ctrl), extended(alt)};
}

// F1..F10 run in four blocks of scan codes; F11 and F12 came later and sit apart.
constexpr PcKey function(std::string_view name, unsigned number) {
  // F11 and F12 take two adjacent codes for each modifier: Ctrl+F12 is 0x89 + 1 = 0x8A.
  if (number > 10) {
    const auto i = static_cast<std::uint8_t>(number - 11);
    return {name, extended(0x85 + i), extended(0x87 + i), extended(0x89 + i), extended(0x8B + i)};
  }
  // Each block holds ten consecutive codes, so F10 is 0x44 alone and 0x71 with Alt. The number
  // must be at least 1, as 0 would wrap to 255 here.
  const auto i = static_cast<std::uint8_t>(number - 1);
  return {name, extended(0x3B + i), extended(0x54 + i), extended(0x5E + i), extended(0x68 + i)};
}

// Each pair is the character code, then the scan code, for the key alone and with Shift, Ctrl and
// Alt. A new key needs its enumerator at the same place in PcKeyId.
constexpr std::array<PcKey, 26> kKeys = {{
    {"Esc", {27, 0x01}, {27, 0x01}, {27, 0x01}, extended(0x01)},
    {"Enter", {13, 0x1C}, {13, 0x1C}, {10, 0x1C}, extended(0x1C)},
    {"Tab", {9, 0x0F}, extended(0x0F), extended(0x94), extended(0xA5)},
    {"Backspace", {8, 0x0E}, {8, 0x0E}, {0x7F, 0x0E}, extended(0x0E)},
    editing("Up", 0x48, 0x8D, 0x98),
    editing("Down", 0x50, 0x91, 0xA0),
    editing("Left", 0x4B, 0x73, 0x9B),
    editing("Right", 0x4D, 0x74, 0x9D),
    editing("Home", 0x47, 0x77, 0x97),
    editing("End", 0x4F, 0x75, 0x9F),
    editing("PgUp", 0x49, 0x84, 0x99),
    editing("PgDn", 0x51, 0x76, 0xA1),
    editing("Ins", 0x52, 0x92, 0xA2),
    editing("Del", 0x53, 0x93, 0xA3),
    function("F1", 1), function("F2", 2), function("F3", 3), function("F4", 4), function("F5", 5),
    function("F6", 6), function("F7", 7), function("F8", 8), function("F9", 9), function("F10", 10),
    function("F11", 11), function("F12", 12),
}};

std::optional<pc::Key> plain_name(std::string_view name) {
  for (const PcKey& key : kKeys) {
    if (key.name == name) return key.plain;
  }
  // A space is left out because it separates names in a script. Typed characters carry scan code
  // 0, and case counts: "a" and "A" are different keys.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return pc::Key{static_cast<std::uint8_t>(name[0]), 0};
  if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z') {
    return pc::Key{static_cast<std::uint8_t>(name[1] - 'A' + 1), 0};
  }
  // Exactly two digits keep the code within a byte. The end check below refuses a half-read
  // number: "0x1G" parses as 1 but stops before the G.
  if (name.size() == 4 && name.substr(0, 2) == "0x") {
    unsigned code = 0;
    const auto digits = name.substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    if (error == std::errc{} && end == digits.data() + digits.size()) return pc::Key{static_cast<std::uint8_t>(code), 0};
  }
  return std::nullopt;
}

}  // namespace

std::span<const PcKey> pc_keys() { return kKeys; }

const PcKey& pc_key(PcKeyId id) { return kKeys[static_cast<std::size_t>(id)]; }

PcKeyId function_key(unsigned number) {
  // Relies on kF1..kF12 being consecutive; the number must be 1 to 12, as nothing checks it.
  return static_cast<PcKeyId>(static_cast<unsigned>(PcKeyId::kF1) + number - 1);
}

pc::Key key_with(PcKeyId id, unsigned modifiers) {
  const PcKey& key = pc_key(id);
  if (modifiers & kAltHeld) return key.alt;
  if (modifiers & kCtrlHeld) return key.ctrl;
  if (modifiers & kShiftHeld) return key.shift;
  return key.plain;
}

std::optional<pc::Key> alt_character(char character) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {0x10, 0x1E, 0x2C};
  // The digit row's codes run on from 0x78, so Alt+9 is 0x80, and 0, to the right of 9 on the
  // keyboard, follows with 0x81.
  if (character >= '1' && character <= '9') return extended(static_cast<std::uint8_t>(0x78 + (character - '1')));
  if (character == '0') return extended(0x81);
  if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  // strchr would find a null character at the end of the first row's string and give it a scan
  // code, so it is turned away before the search.
  if (character == '\0') return std::nullopt;
  for (unsigned row = 0; row < 3; ++row) {
    if (const char* at = std::strchr(kRows[row], character)) {
      // Scan codes rise by one along a keyboard row: "s", at index 1 of the second row, is 0x1E +
      // 1 = 0x1F.
      return extended(static_cast<std::uint8_t>(kRowStart[row] + (at - kRows[row])));
    }
  }
  return std::nullopt;
}

std::optional<pc::Key> key_from_name(std::string_view name) {
  unsigned modifiers = 0;
  // Passes repeat until one strips nothing, so the prefixes may come in any order: "Alt+Shift+F1"
  // loses Alt+ in the first pass and Shift+ in the second. Each is taken once, so "Ctrl+Ctrl+Up"
  // leaves "Ctrl+Up", which is no key's name.
  for (bool more = true; more;) {
    more = false;
    for (const auto& [prefix, bit] : {std::pair{"Shift+", kShiftHeld}, std::pair{"Ctrl+", kCtrlHeld}, std::pair{"Alt+", kAltHeld}}) {
      if (name.size() > std::strlen(prefix) && name.starts_with(prefix) && !(modifiers & bit)) {
        name.remove_prefix(std::strlen(prefix));
        modifiers |= bit;
        more = true;
      }
    }
  }
  if (modifiers == 0) return plain_name(name);
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i].name == name) return key_with(static_cast<PcKeyId>(i), modifiers);
  }
  // Only Alt by itself combines with a character. "Ctrl+a" is refused, as control characters are
  // written ^A..^Z.
  if (modifiers == kAltHeld && name.size() == 1) return alt_character(name[0]);
  return std::nullopt;
}

namespace {

// The code point of `name` when it is one UTF-8 character beyond ASCII, else 0.
char32_t lone_character(std::string_view name) {
  // Bytes below 0xC2 are ASCII, continuation bytes or leads of overlong forms, none of which
  // starts a valid character beyond ASCII.
  if (name.empty() || static_cast<unsigned char>(name[0]) < 0xC2) return 0;
  const auto lead = static_cast<unsigned char>(name[0]);
  const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (name.size() != length) return 0;
  // The shift keeps just the lead byte's payload, 0x1F for two bytes and 0x0F for three: C3 A9
  // gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(name[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  return code;
}

// Why a name is no key, with the way to the key meant where there is one: a character beyond
// ASCII is typed on the PC as its code page 437 code.
std::string unknown_key(std::string_view name) {
  std::string error = "unknown key '" + std::string(name) + "'";
  if (const char32_t code = lone_character(name)) {
    for (unsigned character = 0x80; character <= 0xFF; ++character) {
      if (cp437_glyph(static_cast<std::uint8_t>(character)) != code) continue;
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", character);
      return error + " (for this character in code page 437, give its code: " + hex + ")";
    }
    return error + " (the PC's code page 437 has no such character)";
  }
  return error;
}

}  // namespace

std::optional<std::vector<pc::Key>> parse_key_script(std::string_view script, std::string& error) {
  std::vector<pc::Key> keys;
  std::size_t at = 0;
  while (at < script.size()) {
    if (script[at] == ' ') {
      ++at;
      continue;
    }
    // After the last name find returns npos, which min turns into the end of the script.
    const std::size_t end = std::min(script.find(' ', at), script.size());
    const std::string_view name = script.substr(at, end - at);
    const auto key = key_from_name(name);
    if (!key) {
      error = unknown_key(name);
      // One bad name discards the keys already read, so a script is taken whole or not at all.
      return std::nullopt;
    }
    keys.push_back(*key);
    at = end;
  }
  return keys;
}

}  // namespace host
