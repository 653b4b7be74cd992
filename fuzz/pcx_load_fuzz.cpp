// Fuzzes the PCX loader: each input is a PCX file, decoded with its palette sent to the DAC and
// the picture copied to mode 13h memory.
#include "fuzz/support.hpp"
#include "pc/dos/stdio.hpp"
#include "pcxconv/load_pcx.hpp"

namespace {

int LOAD_AND_SHOW(int, char* argv[]) {
  PCX_PICTURE_TYP PICTURE;
  PCX_INIT(&PICTURE);
  PCX_LOAD(argv[1], &PICTURE, 1);
  PCX_SHOW_BUFFER(&PICTURE);
  PCX_DELETE(&PICTURE);
  dos::fcloseall();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input;
  input.replace(data, size);
  fuzzing::run_program(LOAD_AND_SHOW, {"PCXCONV.EXE", input.path()}, {});
  return 0;
}
