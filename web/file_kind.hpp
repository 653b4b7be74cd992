// Which program shows a file the page is given, told from the file's first bytes and its name,
// and where the file's art lies.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formats/art_file.hpp"

namespace web {

enum class FileKind { kVnx, kSelfDisplaying, kPcx };

// A PCX picture: byte 0 is 0Ah and byte 2 is 1 (run-length encoded), or the name ends in
// ".pcx". Self-displaying: an executable (ELF or MZ header) whose trailer's ART_START,
// `art_start` (the file's signed 32-bit value 4375 bytes before its end), lies between 0 and the
// trailer's start. Anything else is taken as VNX, which has no signature.
FileKind kind_of(std::string_view name, std::span<const std::uint8_t> head, std::uint64_t size, std::int32_t art_start);

// The same for a file by its name.
FileKind kind_of_file(const char* path);

// Where the art rows of a file lie when it is shown as `kind`: a VNX file's follow its font to
// the end; a self-displaying file's run from ART_START to its trailer, none where ART_START lies
// outside the file, as the native export has it.
art_file::ArtRows art_rows(const char* path, FileKind kind);

const char* program_name(FileKind kind);

}  // namespace web
