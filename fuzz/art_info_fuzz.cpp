// Fuzzes file information: each input is a file read as VNX art (its SAUCE record and comment
// block) and as a self-displaying file (its trailer). What is printed must hold no raw control
// character but its line breaks, whatever the file holds.
#include <cstdlib>

#include "fuzz/support.hpp"
#include "host/share/art_info.hpp"

namespace {

void check_printable(const std::string& text) {
  for (const unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input;
  input.replace(data, size);
  for (const host::ArtLayout layout : {host::ArtLayout::kVnx, host::ArtLayout::kSelfDisplaying}) {
    host::ArtInfo info;
    std::string error;
    if (!host::read_art_info(input.path(), layout, info, error)) std::abort();  // an ordinary file always reads
    if (info.size != size || info.rows.length > size) std::abort();
    if (info.sauce && info.sauce->comments.size() > 255) std::abort();
    check_printable(host::info_text(info));
    check_printable(host::info_json({info}));
  }
  return 0;
}
