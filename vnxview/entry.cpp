// The vnxview executable: the viewer run on the stand-in PC, its screen shown by the host.
#include "host/run.hpp"
#include "vnxview/vnxview.hpp"

int main(int argc, char* argv[]) {
  static constexpr host::Program kVnxview = {
      .name = "vnxview",
      .arguments = "FILE",
      .summary = "Shows a VNX art file: 80-column text art with its own font and palette.",
      .main = MAIN,
      .art = art_layout::ArtLayout::kVnx,
  };
  return host::run(kVnxview, argc, argv);
}
