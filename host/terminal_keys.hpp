// Terminal input to keys: the bytes that xterm, VT220, rxvt and the Linux console send, turned
// into the keys the keyboard BIOS reports for them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pc/host.hpp"

namespace host {

// Cursor and editing keys come as control sequences (CSI "ESC [" or SS3 "ESC O" forms), which
// may arrive split over several reads; a key that ends a sequence is only given once the
// sequence is complete. Sequences that name no key are dropped whole. Bytes of 80h and above
// (UTF-8 text) are dropped. Modifiers map to the BIOS's Shift, Ctrl and Alt codes; Esc followed
// by a letter or digit is Alt with that key, as terminals send it.
class TerminalKeyDecoder {
 public:
  // How long to wait after an Esc for the rest of a sequence before it counts as the Esc key.
  static constexpr int kEscWaitMilliseconds = 50;

  // Takes the next bytes from the terminal; appends the keys they complete.
  void feed(std::span<const std::uint8_t> bytes, std::vector<pc::Key>& keys);
  void feed(std::string_view bytes, std::vector<pc::Key>& keys);

  // True while the bytes so far are the start of a sequence.
  bool pending() const { return state_ != State::kGround; }

  // No byte came within the wait: a lone Esc is the Esc key, an unfinished sequence is dropped.
  void timeout(std::vector<pc::Key>& keys);

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFunction };

  void ground(std::uint8_t byte, std::vector<pc::Key>& keys);
  void escape(std::uint8_t byte, std::vector<pc::Key>& keys);
  void sequence(std::uint8_t byte, std::vector<pc::Key>& keys);
  void finish_csi(std::uint8_t final_byte, std::vector<pc::Key>& keys);
  void finish_ss3(std::uint8_t final_byte, std::vector<pc::Key>& keys);
  void start_sequence(State state);

  State state_ = State::kGround;
  // The parameters of the sequence being read: up to two numbers separated by ';'.
  static constexpr unsigned kMaxParameters = 2;
  unsigned parameters_[kMaxParameters] = {};
  unsigned parameter_count_ = 0;
  bool has_digits_ = false;
  bool unknown_ = false;  // a private marker, an intermediate byte or too many parameters
};

}  // namespace host
