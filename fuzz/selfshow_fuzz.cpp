// Fuzzes selfshow's reading of a self-displaying file: each input is the whole file (stub, art
// and trailer), named by the program path as --art names it, viewed with every scroll key.
#include <cstdint>
#include <cstring>

#include "fuzz/support.hpp"
#include "selfshow/selfshow.hpp"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input;
  input.replace(data, size);
  ART_START = 0;
  FADE_IN = FADE_OUT = SIZE = 0;
  SELFFILE = nullptr;
  std::memset(SCREEN_BUFFER, 0, sizeof SCREEN_BUFFER);
  fuzzing::run_program(MAIN, {input.path()}, fuzzing::viewer_keys());
  return 0;
}
