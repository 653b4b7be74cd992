// What the programs print, as the tests expect it: written once here.
#pragma once

#include <string>

namespace testing_support {

inline const std::string kVnxviewBanner = "VNXView 1.0  viewer for VNX text-mode art\n";
inline const std::string kVnxviewOpenFailure = "\nERROR:  Could not open input file.\nUsage:  VNXVIEW <FILENAME>\n\n";
// Followed by the program path and " to read its art.\n".
inline const std::string kSelfshowOpenFailure = "\nERROR:  Could not open this program's own file ";
inline const std::string kPcxLoadFailure = "Error loading .PCX files";
inline const std::string kPcxconvUsage =
    "PCXCONV: PCX to VGA format converter for Vornix.\n"
    "          Usage:  pcxconv <infile.ext> <outfile.ext>\n\n"
    "This utility converts .PCX files into a basic VGA format for Vornix.  The\n"
    ".VGA format is 64000 bytes of screen data and 768 byte pallete at the end.\n";

}  // namespace testing_support
