// The pcxconv executable: the converter run on the stand-in PC; --show sets PCXSHOW in its DOS
// environment.
#include "host/run.hpp"

int MAIN(int argc, char* argv[]);

int main(int argc, char* argv[]) {
  static constexpr host::Program kPcxconv = {
      .name = "pcxconv",
      .arguments = "INFILE.PCX OUTFILE.VGA",
      .summary = "Converts a 320x200, 256-colour PCX picture to a raw VGA screen file.",
      .main = MAIN,
      .show_option = true,
  };
  return host::run(kPcxconv, argc, argv);
}
