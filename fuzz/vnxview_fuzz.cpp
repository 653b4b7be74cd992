// Fuzzes vnxview's reading of a VNX file: each input is the file, viewed with every scroll key.
#include <cstring>

#include "fuzz/support.hpp"
#include "vnxview/vnxview.hpp"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input;
  input.replace(data, size);
  HEADER_BYTE = 0;
  INFILE = nullptr;
  std::memset(SCREEN_BUFFER, 0, sizeof SCREEN_BUFFER);
  fuzzing::run_program(MAIN, {"VNXVIEW.EXE", input.path()}, fuzzing::viewer_keys());
  return 0;
}
