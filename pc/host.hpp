// What the stand-in PC needs from whoever shows its screen and feeds it keys.
#pragma once

#include <cstdint>

namespace pc {

// One keystroke as the keyboard BIOS reports it: a character code, and for keys without one
// (cursor and editing keys, function keys) code 0 and the key's scan code.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key kEscKey{27, 0x01};

class Host {
 public:
  virtual ~Host() = default;
  // Shows the screen as it stands and waits for the next key.
  virtual Key read_key() = 0;
  // Shows the screen as it stands and lets the time pass.
  virtual void pause(unsigned milliseconds) = 0;
  virtual void bell() {}
};

// Ends the running program: thrown by the runtime's exit and caught by whoever started it.
struct ProcessExit {
  int status;
};

}  // namespace pc
