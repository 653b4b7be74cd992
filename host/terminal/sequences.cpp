// Numbers, the cursor's position, tmux's passthrough and control strings in the terminal's
// language.
#include "host/terminal/sequences.hpp"

#include <charconv>

namespace host {

// Builds and reads small pieces of escape sequences. The output functions append to or return a
// string; the control string reader takes one byte at a time and remembers between calls only
// whether the last was an Esc.
void append_number(std::string& out, unsigned value) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void move_to(std::string& out, unsigned row, unsigned column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

std::string tmux_passthrough(std::string_view output) {
  std::string out = "\x1bPtmux;";
  out.reserve(output.size() + output.size() / 64 + 16);
  for (const char c : output) {
    // tmux turns a doubled Esc back into one; a single Esc before '\' would end the passthrough
    // early.
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
  return out;
}

bool opens_control_string(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

ControlStringEnd::Step ControlStringEnd::next(std::uint8_t byte) {
  constexpr std::uint8_t kEscape = 0x1B, kBell = 0x07;
  // Even BEL breaks the string off here: after an Esc, only '\' ends it.
  if (after_escape_) {
    after_escape_ = false;
    return byte == '\\' ? Step::kEnded : Step::kBroken;
  }
  if (byte == kEscape) {
    after_escape_ = true;
    return Step::kInside;
  }
  return byte == kBell ? Step::kEnded : Step::kInside;
}

}  // namespace host
