// The selfshow executable: the self-displaying stub run on the stand-in PC. Its program path is
// its own file, or the one --art names.
#include "host/run.hpp"
#include "selfshow/selfshow.hpp"

int main(int argc, char* argv[]) {
  static constexpr host::Program kSelfshow = {"selfshow", "", "Shows the art appended to this program's own file.", MAIN,
                                              true, false, host::ArtLayout::kSelfDisplaying};
  return host::run(kSelfshow, argc, argv);
}
