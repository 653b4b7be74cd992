// The selfshow executable: the self-displaying stub run on the stand-in PC. Its program path is
// its own file, or the one --art names.
#include "host/run.hpp"
#include "selfshow/selfshow.hpp"

int main(int argc, char* argv[]) {
  static constexpr host::Program kSelfshow = {
      .name = "selfshow",
      .arguments = "",
      .summary = "Shows the art appended to this program's own file.",
      .main = MAIN,
      .art_option = true,
      .art = art_layout::ArtLayout::kSelfDisplaying,
  };
  return host::run(kSelfshow, argc, argv);
}
