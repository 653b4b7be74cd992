// Runs without a terminal: fine until the program wants to show something.
#include <cstdio>

#include "common/printable.hpp"
#include "host/front_end/front_end.hpp"

namespace host {

namespace {

class Screenless : public FrontEnd {
 public:
  Screenless(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}

  pc::Key read_key() override { needs_screen(); }
  void pause(unsigned) override { needs_screen(); }

 private:
  [[noreturn]] void needs_screen() {
    // The reason may quote the environment (a locale's name): shown escaped.
    if (!reason_.empty()) {
      std::fprintf(stderr, "%s: the terminal can't show the screen: %s\n", name_.c_str(), printable(reason_).c_str());
    }
    std::fprintf(stderr,
                 "%s: this needs a terminal to show its screen. Run it in a terminal, in a window\n"
                 "with --window, or headless with --keys=KEYS and --frames=DIR (see %s --help).\n",
                 name_.c_str(), name_.c_str());
    throw pc::ProcessExit{2};
  }

  std::string name_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_screenless_front_end(std::string program_name, std::string reason) {
  return std::make_unique<Screenless>(std::move(program_name), std::move(reason));
}

}  // namespace host
