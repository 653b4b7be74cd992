// Fuzzes selfpack's extract: each input is a self-displaying file; the art is taken out of it
// into a fresh directory, which afterwards holds the whole VNX file or, after a refusal, nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"
#include "fuzz/support.hpp"
#include "tools/selfpack/selfpack.hpp"

namespace {

using art_layout::kTrailerBytes, art_layout::kVnxArt;

std::string output_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selfpack-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::InputFile input;
  static const std::string directory = output_directory();
  static const std::string out = directory + "/art.vnx";
  input.replace(data, size);

  int status = 0;
  try {
    selfpack::extract(input.path(), out);
  } catch (const selfpack::Failure&) {
    status = 1;
  }

  // Nothing but the output, and that only after success: no temporary file is left behind.
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) left.push_back(entry.path());
  if (status == 0) {
    if (left.size() != 1 || left[0] != out) std::abort();
    // header byte, palette and font, and the art: the bytes from ART_START up to the trailer
    const std::uintmax_t written = std::filesystem::file_size(out);
    if (size < kTrailerBytes || written < kVnxArt || written - kVnxArt > size - kTrailerBytes) std::abort();
    std::filesystem::remove(out);
  } else if (status != 1 || !left.empty()) {
    std::abort();
  }
  return 0;
}
