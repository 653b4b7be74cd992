// Frames as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame.hpp"
#include "host/scale.hpp"

namespace host {

// Writes the frame as an 8-bit RGB PNG; false with errno-style detail in `error` on failure.
bool write_png(const std::string& path, const Frame& frame, std::string& error);

// The image as a palette PNG in memory, compressed for speed over size (it is sent to a
// terminal at once, not kept); empty if libspng fails.
std::vector<std::uint8_t> png_bytes(const IndexedImage& image);

}  // namespace host
