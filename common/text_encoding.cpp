// Code page 437 to Unicode, and code points to UTF-8.
#include "common/text_encoding.hpp"

#include <array>

namespace host {

namespace {

// Indexed by the character byte itself, so the included values must stay in code order.
constexpr std::array<char32_t, 256> kCp437 = {
#include "common/cp437.inc"
};

}  // namespace

char32_t cp437_glyph(std::uint8_t character) { return kCp437[character]; }

// Ranges are tested in ascending order, so each code point takes its shortest form: 0xE9 becomes
// C3 A9, 0x2592 becomes E2 96 92. Surrogates aren't refused here.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace host
