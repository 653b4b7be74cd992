// The whole art of a VNX or self-displaying file as one picture: every row of the art, 640
// pixels wide and 16 a row, drawn by the one renderer with the font, palette and cell settings
// the viewer gave the adapter; a last incomplete row is completed with zero bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/art_file.hpp"
#include "host/render/art_screen.hpp"
#include "host/share/png_rows.hpp"
#include "pc/vga/adapter.hpp"

namespace web {

class WholeArt {
 public:
  // `adapter` as the viewer set it up to show the art; the art is `rows` of `file`.
  WholeArt(const pc::vga::Adapter& adapter, std::string file, const art_file::ArtRows& rows);
  ~WholeArt();
  WholeArt(const WholeArt&) = delete;
  WholeArt& operator=(const WholeArt&) = delete;

  unsigned rows() const;
  unsigned width() const;

  // Rows [first, first + count) of the art as 8-bit RGBA pixels, a screen's worth at most
  // (count <= screen_rows()).
  std::vector<std::uint8_t> render_rows(unsigned first, unsigned count);
  unsigned screen_rows() const;

  // The same rows as a palette PNG's scan lines (each a filter byte of 0, then the row packed as
  // the native export packs it), and the palette and bit depth they are packed for.
  std::vector<std::uint8_t> png_scanlines(unsigned first, unsigned count);
  host::PngRows& png_rows();

 private:
  bool draw(unsigned first, unsigned count, const host::ArtBand& band);
  void read(std::uint64_t offset, std::span<std::uint8_t> buffer);

  pc::vga::Adapter adapter_;
  std::string file_;
  art_file::ArtRows rows_;
  std::optional<host::PngRows> png_rows_;
  // The file, kept open, and the part of its art last read: a read costs about the same whatever
  // its size where the file is a browser's (in a worker each read asks the browser for the
  // bytes), so the art is read a window of many screens at a time.
  int fd_ = -1;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_offset_ = 0;
};

}  // namespace web
