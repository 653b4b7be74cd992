// Key names for scripted runs: the keys as the keyboard BIOS reports them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.hpp"

namespace host {

// Esc Up Down Left Right PgUp PgDn Home End Ins Del Enter Tab Backspace F1..F10, a single
// printable character, ^A..^Z for control characters, 0xNN for a raw character code.
std::optional<pc::Key> key_from_name(std::string_view name);

// Space-separated key names; on a bad name, nothing and `error` says which.
std::optional<std::vector<pc::Key>> parse_key_script(std::string_view script, std::string& error);

}  // namespace host
