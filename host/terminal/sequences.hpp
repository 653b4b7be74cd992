// The pieces of the terminal's own language that more than one part of the front-end speaks:
// numbers in escape sequences, the cursor's position, tmux's passthrough, and the control
// strings a terminal sends (DCS, OSC, APC, PM, SOS), which are answers and never keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// `value` in decimal digits.
void append_number(std::string& out, unsigned value);

// CUP: the cursor to `row`, `column`, counted from 0.
void move_to(std::string& out, unsigned row, unsigned column);

// Output for the terminal outside tmux, passed through tmux (its allow-passthrough option).
std::string tmux_passthrough(std::string_view output);

// The byte after Esc that opens a control string: ']' OSC, 'P' DCS, '_' APC, '^' PM, 'X' SOS.
bool opens_control_string(std::uint8_t byte);

// Follows a control string, after its opening, to its end: ST (Esc \) or BEL. An Esc followed
// by anything else breaks the string off; that Esc begins the next sequence.
class ControlStringEnd {
 public:
  enum class Step {
    kInside,  // the byte is part of the string (or an Esc that may begin ST)
    kEnded,   // the byte ended the string
    kBroken,  // an Esc came before this byte, which isn't '\': the string is over, and the
              // Esc and this byte are to be read again as a new sequence
  };
  Step next(std::uint8_t byte);

 private:
  bool after_escape_ = false;
};

}  // namespace host
