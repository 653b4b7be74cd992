// The art files as the viewers read them: where a VNX file's or a self-displaying file's rows
// lie, the one decode of a self-displaying file's ART_START and the one rule for when it is
// valid, and the SAUCE record a file may end with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/art_layout.hpp"

namespace art_file {

using art_layout::ArtLayout;

// Where a file's art rows lie: `length` bytes from `start`, 160 bytes a row, the last row
// possibly incomplete.
struct ArtRows {
  std::uint64_t start = 0, length = 0;
  static constexpr unsigned kRowBytes = art_layout::kRowBytes;
  std::uint64_t rows() const { return (length + kRowBytes - 1) / kRowBytes; }
  unsigned last_row_bytes() const {  // 160 when the last row is complete
    return length == 0 ? 0 : static_cast<unsigned>((length - 1) % kRowBytes + 1);
  }
  friend bool operator==(const ArtRows&, const ArtRows&) = default;
};

// A VNX file of `size` bytes: the rows after its font, none when it ends before them.
ArtRows vnx_rows(std::uint64_t size);

// ART_START as the trailer stores it: a signed 32-bit little-endian number.
std::int32_t art_start(std::span<const std::uint8_t, 4> field);

// A self-displaying file of `size` bytes whose trailer says the art starts at `start`: the rows
// from there to the trailer; nothing when the file is too short for a trailer or the start lies
// outside 0 … the trailer's offset (the stub would read no art of its own there).
std::optional<ArtRows> self_displaying_rows(std::uint64_t size, std::int32_t start);

// A SAUCE record's strings, decoded from code page 437.
struct Sauce {
  std::string title, author, group;
  std::string date;                   // YYYY-MM-DD, the field as it stands when it is no date, or ""
  std::vector<std::string> comments;  // the comment block's lines, when the file holds it whole
};

// Reads `buffer.size()` bytes from `offset`; false when they can't be had.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The SAUCE record at the end of a file of `size` bytes (128 bytes at the very end, an optional
// comment block before it); nothing when the file doesn't end with one.
std::optional<Sauce> read_sauce(std::uint64_t size, const ReadAt& read);

// Code page 437 text to UTF-8: trailing spaces and zero bytes cut, control characters as \xNN.
std::string from_cp437(std::span<const std::uint8_t> bytes);

}  // namespace art_file
