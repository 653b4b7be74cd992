// Key names to BIOS key codes.
#include "host/keys.hpp"

#include <array>
#include <charconv>

namespace host {

namespace {

// Turns the key names of a script into character and scan codes. parse_key_script cuts the script
// at its spaces, and key_from_name tries each piece as a table name, a single character, ^A..^Z
// and 0xNN in turn. The first piece that fits none of them ends the parse with an error.
struct NamedKey {
  std::string_view name;
  pc::Key key;
};

constexpr std::array<NamedKey, 24> kNamedKeys = {{
    {"Esc", {27, 0x01}},     {"Up", {0, 0x48}},     {"Down", {0, 0x50}},  {"Left", {0, 0x4B}},
    {"Right", {0, 0x4D}},    {"PgUp", {0, 0x49}},   {"PgDn", {0, 0x51}},  {"Home", {0, 0x47}},
    {"End", {0, 0x4F}},      {"Ins", {0, 0x52}},    {"Del", {0, 0x53}},   {"Enter", {13, 0x1C}},
    {"Tab", {9, 0x0F}},      {"Backspace", {8, 0x0E}}, {"F1", {0, 0x3B}}, {"F2", {0, 0x3C}},
    {"F3", {0, 0x3D}},       {"F4", {0, 0x3E}},     {"F5", {0, 0x3F}},    {"F6", {0, 0x40}},
    {"F7", {0, 0x41}},       {"F8", {0, 0x42}},     {"F9", {0, 0x43}},    {"F10", {0, 0x44}},
}};

}  // namespace

std::optional<pc::Key> key_from_name(std::string_view name) {
  // Names must match exactly, case included: "esc" is not a key.
  for (const auto& named : kNamedKeys) {
    if (named.name == name) return named.key;
  }
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return pc::Key{static_cast<std::uint8_t>(name[0]), 0};
  if (name.size() == 2 && name[0] == '^' && name[1] >= 'A' && name[1] <= 'Z') {
    // The letter's place in the alphabet is its control code, so ^C gives 3.
    return pc::Key{static_cast<std::uint8_t>(name[1] - 'A' + 1), 0};
  }
  if (name.size() == 4 && name.substr(0, 2) == "0x") {
    unsigned code = 0;
    const auto digits = name.substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, 16);
    // Both digits must have been read: "0x1B" gives 27, while "0x1G" stops early and is refused.
    if (error == std::errc{} && end == digits.data() + digits.size()) return pc::Key{static_cast<std::uint8_t>(code), 0};
  }
  return std::nullopt;
}

std::optional<std::vector<pc::Key>> parse_key_script(std::string_view script, std::string& error) {
  std::vector<pc::Key> keys;
  std::size_t at = 0;
  while (at < script.size()) {
    if (script[at] == ' ') {
      ++at;
      continue;
    }
    // min replaces the npos of a last name with the script's length.
    const std::size_t end = std::min(script.find(' ', at), script.size());
    const std::string_view name = script.substr(at, end - at);
    const auto key = key_from_name(name);
    if (!key) {
      error = "unknown key '" + std::string(name) + "'";
      // Keys read before the bad name are dropped with it.
      return std::nullopt;
    }
    keys.push_back(*key);
    at = end;
  }
  return keys;
}

}  // namespace host
