// What vnxmake tells the user about a picture and the art made of it, and the art written out.
#pragma once

#include <string>
#include <vector>

#include "tools/vnxmake/make.hpp"
#include "tools/vnxmake/picture.hpp"

namespace vnxmake {

// What reading the picture changed: a scale, transparency, colours between the DAC's levels,
// lines added.
std::vector<std::string> reading_notes(const Picture& picture);

// The limits of exact art the picture passes, and by how much.
std::string limits_passed(const Limits& limits);

// Whether the art is exact, and otherwise the limits passed and how near the art comes.
std::vector<std::string> result_notes(const Art& art);

// Writes the art as a VNX file with header byte 0 through the one writer ("-" is standard
// output). Throws tools::Failure, writing nothing, for art past 2 GiB - 1 bytes or a file that
// can't be written.
void write_art(const std::string& name, const Art& art);

}  // namespace vnxmake
