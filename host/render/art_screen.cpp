// A screenful of art rows through text memory and the one renderer.
#include "host/render/art_screen.hpp"

#include <algorithm>

namespace host {

IndexedFrame ArtScreen::render(std::span<const std::uint8_t> cells) {
  const unsigned columns = std::min<unsigned>(text_columns(screen_), art_layout::kRowBytes / 2);
  for (unsigned row = 0; row < rows(); ++row) {
    for (unsigned column = 0; column < columns; ++column) {
      const std::size_t from = row * art_layout::kRowBytes + column * 2u;
      const std::size_t cell = text_offset(screen_, row, column);
      screen_.memory.text[cell] = from < cells.size() ? cells[from] : 0;
      screen_.memory.text[cell + 1] = from + 1 < cells.size() ? cells[from + 1] : 0;
    }
  }
  return render_indexed(screen_);
}

}  // namespace host
