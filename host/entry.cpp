// The executable's entry: runs the DOS program named by PROGRAM_ID on the stand-in PC.
#include <cstring>

#include "host/run.hpp"

// Finds the record whose name equals PROGRAM_ID in a fixed table and passes it, with MAIN and the
// command line, to host::run, whose result becomes the exit status.
int MAIN(int argc, char* argv[]);

namespace {

constexpr host::Program kPrograms[] = {
    {"vnxview", "FILE", "Shows a VNX art file: 80-column text art with its own font and palette.", false, false,
     host::ArtLayout::kVnx},
    {"selfshow", "", "Shows the art appended to this program's own file.", true, false,
     host::ArtLayout::kSelfDisplaying},
    {"pcxconv", "INFILE.PCX OUTFILE.VGA", "Converts a 320x200, 256-colour PCX picture to a raw VGA screen file.",
     false, true, host::ArtLayout::kNone},
};

}  // namespace

int main(int argc, char* argv[]) {
  for (const host::Program& program : kPrograms) {
    if (std::strcmp(program.name, PROGRAM_ID) == 0) return host::run(program, MAIN, argc, argv);
  }
  // No record has the name in PROGRAM_ID: the process ends with status 2 without running MAIN.
  return 2;
}
