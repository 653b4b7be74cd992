// A program on a pseudo-terminal, with the test (or benchmark) playing the terminal: it reads
// what the program writes, answers its queries as a chosen terminal would, and types keys.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// How the pretend terminal answers: `answers` are sent once the program asks for the device
// attributes (which it asks last), after `delay`; empty: it never answers.
struct Persona {
  const char* name;
  std::string answers;
  std::chrono::milliseconds delay{0};
};

extern const Persona kKittyTerminal;    // kitty's graphics, cells of 8x16 pixels
extern const Persona kSixelTerminal;    // sixel, 256 registers, images up to 2000x2000
extern const Persona kPlainTerminal;    // neither: only the device attributes
extern const Persona kSilentTerminal;   // answers nothing

class PtyTerminal {
 public:
  // `program` with `args` on a terminal of `columns` x `rows` cells and `width` x `height`
  // pixels (0: not said), in a clean environment (TERM=xterm-256color, 24-bit colour, UTF-8)
  // with `environment` added; its address space limited to `memory` bytes.
  PtyTerminal(const std::string& program, const std::vector<std::string>& args, const Persona& persona,
              unsigned columns, unsigned rows, unsigned width, unsigned height,
              const std::vector<std::string>& environment = {}, rlim_t memory = RLIM_INFINITY);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Reads what the program writes, answering its queries, until `done` holds of the output
  // or `limit` passes; true if it held.
  bool pump(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit);
  // Reads until nothing more comes for `quiet`.
  void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(400));
  void type(const std::string& bytes);
  // Reads until the program ends (at most `limit`): its exit status, or 128 + signal number.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends the program signal `number`, while it runs.
  void signal(int number);
  // Esc, then wait().
  int finish() {
    type("\x1b");
    return wait();
  }
  const std::string& output() const { return output_; }

 private:
  const Persona& persona_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
  std::chrono::steady_clock::time_point asked_at_;
  bool asked_ = false, answered_ = false;
};

}  // namespace testing_support
