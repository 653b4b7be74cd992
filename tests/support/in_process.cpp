// The display core's data set back to a new process's zeros.
#include "tests/support/in_process.hpp"

#include <cstring>

#include "display/display.hpp"

namespace testing_support {

void zero_display_data() {
  std::memset(FONTD, 0, sizeof FONTD);
  std::memset(LINE, 0, sizeof LINE);
  std::memset(&BLOCK, 0, sizeof BLOCK);
  std::memset(DEF, 0, sizeof DEF);
  std::memset(FIL, 0, sizeof FIL);
}

}  // namespace testing_support
