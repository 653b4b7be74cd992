// Frames as PNG files.
#pragma once

#include <string>

#include "host/frame.hpp"

namespace host {

// Writes the frame as an 8-bit RGB PNG; false with errno-style detail in `error` on failure.
bool write_png(const std::string& path, const Frame& frame, std::string& error);

}  // namespace host
