// Runs without a terminal: fine until the program wants to show something.
#include "host/front_end/front_end.hpp"

namespace host {

namespace {

class Screenless : public FrontEnd {
 public:
  explicit Screenless(std::string reason) : reason_(std::move(reason)) {}

  pc::Key read_key() override { needs_screen(); }
  void pause(unsigned) override { needs_screen(); }

 private:
  [[noreturn]] void needs_screen() { throw Failure(Fault::kNoTerminal, reason_); }

  std::string reason_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_screenless_front_end(std::string reason) {
  return std::make_unique<Screenless>(std::move(reason));
}

}  // namespace host
