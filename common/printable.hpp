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

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for an ASCII byte), or 0
// where the bytes there are no such sequence: overlong forms, surrogates and code points past
// U+10FFFF are not.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  auto byte_at = [&text](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned char lead = byte_at(at);
  if (lead < 0x80) return 1;
  // The range the second byte must be in depends on the first.
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  bool well_formed = length > 0 && byte_at(at + 1) >= low && byte_at(at + 1) <= high;
  for (std::size_t k = 2; well_formed && k < length; ++k) well_formed = byte_at(at + k) >= 0x80 && byte_at(at + k) <= 0xBF;
  return well_formed ? length : 0;
}

inline bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// C0 controls (but for line feeds and tabs when they are kept), DEL, the C1 controls and every
// byte that isn't part of well-formed UTF-8 become \xNN; everything else is left as it is.
inline std::string printable(std::string_view text, LineBreaks line_breaks = LineBreaks::kEscaped) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_sequence_length(text, i);
    const bool kept_break = line_breaks == LineBreaks::kKept && (lead == '\n' || lead == '\t');
    const bool control = (lead < 0x20 && !kept_break) || lead == 0x7F;
    const bool c1_control = lead == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0 || control || c1_control) {
      const std::size_t bad = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < bad; ++k) append_escaped(shown, static_cast<unsigned char>(text[i + k]));
      i += bad;
      continue;
    }
    shown.append(text.substr(i, length));
    i += length;
  }
  return shown;
}

}  // namespace host
