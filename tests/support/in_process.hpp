// What a test or fuzz target does before running a DOS program in its own process (through
// host::run_in_process) so that the program starts as a new process would start it.
#pragma once

namespace testing_support {

// Zeroes the display core's data (FONTD, LINE, BLOCK, DEF, FIL): a program's static storage
// starts out zero in a new process, and the programs rely on it. The program's own globals are
// the caller's to reset.
void zero_display_data();

}  // namespace testing_support
