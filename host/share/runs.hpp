// The runs that share the art instead of showing it: PNG export of one file or a batch, and
// file information. Neither needs or opens a display.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/front_end/front_end.hpp"
#include "host/share/export.hpp"

namespace host {

// Runs the program on `file` with `front_end` giving its keys, and returns its exit status.
using RunOn = std::function<int(const std::string& file, pc::Host& front_end)>;

// A folder to write pictures into: a name ending in "/" or an existing directory.
bool names_a_folder(const std::string& destination);

struct ExportRequest {
  std::string program;              // for messages
  ArtLayout layout;
  std::string destination;          // a PNG file, "-", or a folder (ending in "/" or existing)
  unsigned scale = 1;
  std::vector<std::string> files;
};

// Each file's art as a picture, the program run up to its first key read so that the adapter is
// set as it sets it. Returns the exit status: 1 when any file failed, else 0.
int export_pictures(const ExportRequest& request, const RunOn& run_on);

// Where a batch writes the picture of `file`: its name with the last extension replaced by .png.
std::string picture_name(const std::string& file);

// --info: each file's information, as text or one JSON array. Returns the exit status.
int print_info(const std::string& program, ArtLayout layout, const std::vector<std::string>& files, bool json);

}  // namespace host
