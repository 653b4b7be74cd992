// A screenful of art rows through text memory and the one renderer.
#include "host/render/art_screen.hpp"

#include <algorithm>
#include <vector>

namespace host {

// Draws art by copying its cells into the screen's text memory and rendering that. Cells beyond
// the bytes given are zeroed, so one screenful leaves nothing behind for the next. render_art_rows
// feeds it successive screenfuls from a single buffer and stops at the first failed read or
// refusal by the band.
IndexedFrame ArtScreen::render(std::span<const std::uint8_t> cells) {
  const unsigned columns = std::min<unsigned>(text_columns(screen_), art_layout::kRowBytes / 2);
  for (unsigned row = 0; row < rows(); ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      // Row 1, column 2 reads bytes 164 and 165.
      const std::size_t from = row * art_layout::kRowBytes + column * 2u;
      const std::size_t cell = text_offset(screen_, row, column);
      screen_.memory.text[cell] = from < cells.size() ? cells[from] : 0;
      screen_.memory.text[cell + 1] = from + 1 < cells.size() ? cells[from + 1] : 0;
    }
  }
  return render_indexed(screen_);
}

bool render_art_rows(ArtScreen& screen, const art_file::ArtRows& rows, const art_file::ReadAt& read,
                     std::uint64_t first, std::uint64_t count, const ArtBand& band) {
  constexpr unsigned kRowBytes = art_file::ArtRows::kRowBytes;
  const unsigned band_rows = screen.rows();
  // Limiting count before adding keeps a huge one from wrapping the sum.
  const std::uint64_t end = std::min(rows.rows(), first + std::min(count, rows.rows()));
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(band_rows) * kRowBytes);
  for (std::uint64_t top = first; top < end; top += band_rows) {
    const auto shown = static_cast<unsigned>(std::min<std::uint64_t>(band_rows, end - top));
    const std::uint64_t offset = top * kRowBytes;
    // The art's last row may be partial, so the read stops at its length.
    const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(shown * kRowBytes, rows.length - offset));
    // Clears the previous screenful, which a short read would otherwise leave showing.
    std::fill(cells.begin(), cells.end(), 0);
    if (!read(offset, std::span(cells).first(bytes))) return false;
    if (!band(screen.render(std::span(cells).first(bytes)), shown * screen.line_height())) return false;
  }
  return true;
}

}  // namespace host
