// Text for messages: control characters, and bytes that aren't UTF-8, shown as \xNN escapes, so
// that a name from a file system or a command line never drives the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

enum class LineBreaks { kEscaped, kKept };

// A byte as the \xNN escape the messages show it in.
inline void append_escaped(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xF];
}

// C0 controls (but for line feeds and tabs when they are kept), DEL, the C1 controls and every
// byte that isn't part of well-formed UTF-8 become \xNN; everything else is left as it is.
inline std::string printable(std::string_view text, LineBreaks line_breaks = LineBreaks::kEscaped) {
  std::string shown;
  shown.reserve(text.size());
  auto escape = [&shown](unsigned char byte) { append_escaped(shown, byte); };
  auto byte_at = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = byte_at(i);
    if (lead < 0x80) {
      const bool kept_break = line_breaks == LineBreaks::kKept && (lead == '\n' || lead == '\t');
      if ((lead < 0x20 && !kept_break) || lead == 0x7F) {
        escape(lead);
      } else {
        shown += static_cast<char>(lead);
      }
      ++i;
      continue;
    }
    // The length of the UTF-8 sequence that starts here and the range its second byte must be
    // in (which rules out overlong forms, surrogates and code points past U+10FFFF).
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    bool well_formed = length > 0 && byte_at(i + 1) >= low && byte_at(i + 1) <= high;
    for (std::size_t k = 2; well_formed && k < length; ++k) well_formed = byte_at(i + k) >= 0x80 && byte_at(i + k) <= 0xBF;
    const bool c1_control = lead == 0xC2 && byte_at(i + 1) <= 0x9F;
    if (!well_formed || c1_control) {
      const std::size_t bad = well_formed ? length : 1;
      for (std::size_t k = 0; k < bad; ++k) escape(byte_at(i + k));
      i += bad;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

}  // namespace host
