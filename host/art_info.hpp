// What an art file holds, for people and scripts: its size, its rows and, where the file ends
// with a SAUCE record, the title, author, group, date and comments it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/export.hpp"

namespace host {

// A SAUCE record's strings, decoded from code page 437.
struct Sauce {
  std::string title, author, group;
  std::string date;                   // YYYY-MM-DD, the field as it stands when it is no date, or ""
  std::vector<std::string> comments;  // the comment block's lines, when the file holds it whole
};

struct ArtInfo {
  ArtLayout layout = ArtLayout::kVnx;
  std::string file;
  std::uint64_t size = 0;
  ArtRows rows;
  std::optional<Sauce> sauce;  // VNX files
  // Self-displaying files: the trailer's art start and status text.
  std::optional<std::int32_t> art_start;
  std::optional<std::string> status;
};

// False with `error` when the file can't be read.
bool read_art_info(const std::string& path, ArtLayout layout, ArtInfo& info, std::string& error);

// `Name: value` lines, one a field.
std::string info_text(const ArtInfo& info);
// One JSON array of objects, one a file.
std::string info_json(const std::vector<ArtInfo>& files);

// Code page 437 text to UTF-8: trailing spaces and zero bytes cut, control characters as \xNN.
std::string from_cp437(std::span<const std::uint8_t> bytes);

// The SAUCE record at the end of a file of `size` bytes, read through `read` (offset, buffer:
// false when the bytes can't be had); nothing when the file doesn't end with one.
std::optional<Sauce> read_sauce(std::uint64_t size,
                                const std::function<bool(std::uint64_t, std::span<std::uint8_t>)>& read);

}  // namespace host
