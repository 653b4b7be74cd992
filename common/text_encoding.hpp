// The characters the PC's code page stands for, and UTF-8, as terminals and text files take them.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode counterpart of a code page 437 character; the control codes are the symbols the
// PC's font draws for them (1 is a smiling face, 7Fh a house).
char32_t cp437_glyph(std::uint8_t character);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace host
