// Terminal input to keys: the bytes that xterm, VT220, rxvt and the Linux console send, turned
// into the keys the keyboard BIOS reports for them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "host/terminal/sequences.hpp"
#include "pc/host.hpp"

namespace host {

// Cursor and editing keys come as control sequences (CSI "ESC [" or SS3 "ESC O" forms), which
// may arrive split over several reads; a key that ends a sequence is only given once the
// sequence is complete. Sequences that name no key are dropped whole, and so are the strings a
// terminal answers queries with (control strings, as `ControlStringEnd` reads them) are never
// read as keys. Mouse reports (SGR and X10 forms) give Up and Down for
// the wheel and nothing else. Bytes of 80h and above (UTF-8 text) are dropped. Modifiers map to
// the BIOS's Shift, Ctrl and Alt codes; Esc followed by a letter or digit is Alt with that key,
// as terminals send it. Terminals that speak kitty's keyboard protocol send Esc and keys with
// modifiers as "CSI code ; modifiers u", which need no wait. Focus reports are no keys: the
// terminal's "focus in" is kept for take_focus_in, "focus out" dropped.
class TerminalKeyDecoder {
 public:
  // How long to wait after an Esc for the rest of a sequence before it counts as the Esc key.
  static constexpr int kEscWaitMilliseconds = 50;

  // Takes the next bytes from the terminal; appends the keys they complete.
  void feed(std::span<const std::uint8_t> bytes, std::vector<pc::Key>& keys);
  void feed(std::string_view bytes, std::vector<pc::Key>& keys);

  // True while the bytes so far are the start of a sequence.
  bool pending() const { return state_ != State::kGround; }

  // No byte came within the wait: a lone Esc is the Esc key, an unfinished sequence or string
  // is dropped (a string's opening alone was Alt with its letter, as typed).
  void timeout(std::vector<pc::Key>& keys);

  // Whether the terminal said it gained the focus since the last call.
  bool take_focus_in() { return std::exchange(focus_in_, false); }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction, kX10Mouse, kString };

  void ground(std::uint8_t byte, std::vector<pc::Key>& keys);
  void escape(std::uint8_t byte, std::vector<pc::Key>& keys);
  void sequence(std::uint8_t byte, std::vector<pc::Key>& keys);
  void finish_csi(std::uint8_t final_byte, std::vector<pc::Key>& keys);
  void finish_ss3(std::uint8_t final_byte, std::vector<pc::Key>& keys);
  void unambiguous_key(unsigned code, unsigned modifiers, std::vector<pc::Key>& keys);
  void start_sequence(State state);
  void string(std::uint8_t byte, std::vector<pc::Key>& keys);
  // Esc then `byte`, not the start of a sequence: Alt with that key, or Esc and the byte's key.
  void escaped_key(std::uint8_t byte, std::vector<pc::Key>& keys);

  State state_ = State::kGround;
  // The parameters of the sequence being read: numbers separated by ';', three for a mouse
  // report, up to two for a key.
  static constexpr unsigned kMaxParameters = 3;
  unsigned parameters_[kMaxParameters] = {};
  unsigned parameter_count_ = 0;
  bool has_digits_ = false;
  bool mouse_ = false;    // opened with '<': an SGR mouse report
  bool unknown_ = false;  // another private marker, an intermediate byte or too many parameters
  // A string being skipped: the byte that opened it, and how many bytes came after that.
  std::uint8_t string_opener_ = 0;
  std::size_t string_length_ = 0;
  ControlStringEnd string_end_;
  // An X10 mouse report: its three bytes after "ESC [ M" (button, column, row).
  std::uint8_t x10_bytes_[3] = {};
  unsigned x10_count_ = 0;
  bool focus_in_ = false;
};

}  // namespace host
