// Programs run in process on a freshly reset stand-in PC.
#include "tests/support/in_process.hpp"

#include <cstring>

#include "display/display.hpp"
#include "pc/machine.hpp"

namespace testing_support {

void zero_display_data() {
  std::memset(FONTD, 0, sizeof FONTD);
  std::memset(LINE, 0, sizeof LINE);
  std::memset(&BLOCK, 0, sizeof BLOCK);
  std::memset(DEF, 0, sizeof DEF);
  std::memset(FIL, 0, sizeof FIL);
}

int run_in_process(host::ProgramMain main, std::vector<std::string> args, pc::Host& host) {
  pc::Machine& machine = pc::machine();
  machine.reset();
  machine.dos.program_path = args.front();
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  machine.attach(host);
  int status = 0;
  try {
    status = main(static_cast<int>(argv.size() - 1), argv.data());
  } catch (const pc::ProcessExit& exit) {
    status = exit.status;
  }
  machine.detach();
  return status;
}

}  // namespace testing_support
