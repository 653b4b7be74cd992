// The PC keyboard's keys as the keyboard BIOS reports them, alone and with Shift, Ctrl or Alt:
// one table for the terminal's key decoder, the window, the names of scripted keys and the
// fuzzers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.hpp"

namespace host {

// The keys with names; letters, digits and punctuation are typed characters.
enum class PcKeyId : std::uint8_t {
  kEsc, kEnter, kTab, kBackspace,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
};

struct PcKey {
  std::string_view name;
  pc::Key plain, shift, ctrl, alt;
};

// Ctrl-@ (and Ctrl-Space): the BIOS gives code 0, scan 3.
inline constexpr pc::Key kCtrlAt{0, 0x03};

// The modifier keys held with a key, as bits.
inline constexpr unsigned kShiftHeld = 1, kCtrlHeld = 2, kAltHeld = 4;

// Every named key, in the order of PcKeyId.
std::span<const PcKey> pc_keys();
const PcKey& pc_key(PcKeyId id);
// F1..F12.
PcKeyId function_key(unsigned number);

// What the BIOS reports for a key with `modifiers` held: it looks at Alt first, then Ctrl,
// then Shift.
pc::Key key_with(PcKeyId id, unsigned modifiers);

// Alt with a letter (either case) or a digit: code 0 and the key's scan code; nothing for other
// characters, which the BIOS gives no Alt code.
std::optional<pc::Key> alt_character(char character);

// A key's name: a named key (Esc Up Down Left Right PgUp PgDn Home End Ins Del Enter Tab
// Backspace F1..F12), optionally after Shift+, Ctrl+ and Alt+ (Alt+ also takes a letter or
// digit); a single printable character; ^A..^Z for control characters; 0xNN for a raw
// character code.
std::optional<pc::Key> key_from_name(std::string_view name);

// Space-separated key names; on a bad name, nothing and `error` says which.
std::optional<std::vector<pc::Key>> parse_key_script(std::string_view script, std::string& error);

}  // namespace host
