// Letters and digits of ordinary 8x16 typefaces kept as themselves by the cells view's glyph
// matching. The typefaces are the Linux console's (Debian's console-setup-linux, read where
// installed, never copied here): each PSF font's glyphs for A-Z, a-z and 0-9, found through its
// Unicode table, are put at their own codes of an otherwise standard font, and the share the
// matcher keeps is printed per font.
//
//   typeface_letters [FONT.psf.gz ...]   (default: the Latin 8x16 fonts in /usr/share/consolefonts)
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/glyph_match.hpp"
#include "pc/bios/video.hpp"

namespace {

// The glyphs a PSF version 1 font of 8x16 glyphs draws for each character of its Unicode table.
std::optional<std::map<char32_t, host::GlyphShape>> read_psf1(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  gzclose(in);
  if (bytes.size() < 4 || bytes[0] != 0x36 || bytes[1] != 0x04 || bytes[3] != 16 || !(bytes[2] & 0x02)) return std::nullopt;
  const std::size_t glyphs = (bytes[2] & 0x01) ? 512 : 256, table = 4 + glyphs * 16;
  if (bytes.size() < table) return std::nullopt;
  std::map<char32_t, host::GlyphShape> shapes;
  std::size_t at = table;
  for (std::size_t glyph = 0; glyph < glyphs && at + 1 < bytes.size(); ++glyph) {
    bool in_sequence = false;
    for (; at + 1 < bytes.size(); at += 2) {
      const unsigned code = bytes[at] | bytes[at + 1] << 8;
      if (code == 0xFFFF) break;
      if (code == 0xFFFE) in_sequence = true;
      if (in_sequence || shapes.contains(code)) continue;
      host::GlyphShape& shape = shapes[code];
      for (unsigned line = 0; line < 16; ++line) shape[line] = bytes[4 + glyph * 16 + line];
    }
    at += 2;
  }
  return shapes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    const std::filesystem::path folder = "/usr/share/consolefonts";
    for (const char* name : {"Lat15-Fixed16", "Lat15-Terminus16", "Lat15-TerminusBold16", "Lat15-TerminusBoldVGA16"}) {
      const auto path = folder / (std::string(name) + ".psf.gz");
      if (std::filesystem::exists(path)) paths.push_back(path);
    }
    if (paths.empty()) {
      std::fprintf(stderr, "typeface_letters: no console fonts in %s (apt install console-setup-linux)\n", folder.c_str());
      return 1;
    }
  }
  std::array<host::GlyphShape, 256> standard{};
  const auto bytes = pc::bios::default_font();
  for (unsigned c = 0; c < 256; ++c) std::copy_n(bytes.begin() + c * 16, 16, standard[c].begin());
  const std::string letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  int status = 0;
  for (const std::string& path : paths) {
    const auto shapes = read_psf1(path);
    if (!shapes) {
      std::fprintf(stderr, "typeface_letters: %s is not a PSF 1 font of 8x16 glyphs with a Unicode table\n", path.c_str());
      status = 1;
      continue;
    }
    auto font = standard;
    for (const char c : letters_and_digits) {
      if (const auto found = shapes->find(static_cast<char32_t>(c)); found != shapes->end()) font[static_cast<unsigned char>(c)] = found->second;
    }
    const host::GlyphChoices choices = host::match_glyphs(font, true);
    std::string lost;
    for (const char c : letters_and_digits) {
      if (!(choices[static_cast<unsigned char>(c)] == host::GlyphChoice{static_cast<char32_t>(c), false})) lost += c;
    }
    const double kept = 100.0 * static_cast<double>(letters_and_digits.size() - lost.size()) / letters_and_digits.size();
    std::printf("%-28s %5.1f %% kept%s%s\n", std::filesystem::path(path).stem().stem().c_str(), kept,
                lost.empty() ? "" : ", lost: ", lost.c_str());
  }
  return status;
}
