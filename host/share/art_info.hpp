// What an art file holds, for people and scripts: its size, its rows and, where the file ends
// with a SAUCE record, the title, author, group, date and comments it gives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/art_file.hpp"
#include "host/share/export.hpp"

namespace host {

using art_file::Sauce;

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

}  // namespace host
