// selfpack's two jobs, callable on their own: a VNX art file turned into a self-displaying
// executable (the selfshow stub with the art and its trailer appended), and the art of such a
// file taken back out as a VNX file.
#pragma once

#include <filesystem>
#include <string>

#include "tools/common/input_file.hpp"

namespace selfpack {

// What went wrong, said for the user; nothing is left at the output's name but what was there.
using Failure = tools::Failure;

// A stub that is no executable selfpack knows (an ELF or an MZ one): the command line's fault.
struct NotAStub : Failure {
  using Failure::Failure;
};

// Writes `out`: `stub` (an ELF or MZ executable, NotAStub otherwise), the art rows of the VNX
// file `in`, and a trailer holding the art's start, palette, font and `status` (at most 80 bytes).
void pack(const std::filesystem::path& in, const std::filesystem::path& out, const std::filesystem::path& stub,
          const std::string& status);

// Writes the art of the self-displaying file `self` to `out` as a VNX file with header byte 0.
void extract(const std::filesystem::path& self, const std::filesystem::path& out);

// The status line made when none is given: the art's name and the keys, under 80 bytes and in
// printable ASCII, since the stub draws each byte as a character of the art's font.
std::string default_status(const std::filesystem::path& in);

}  // namespace selfpack
