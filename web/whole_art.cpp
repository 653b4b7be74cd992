// The whole art drawn screen by screen: each screen's rows put into a copy of the adapter's text
// memory and rendered as the viewer's screen would be.
#include "web/whole_art.hpp"

#include <algorithm>
#include <fstream>

#include "host/art_layout.hpp"
#include "host/frame.hpp"

namespace web {

namespace {

constexpr unsigned kRowBytes = art_layout::kRowBytes;
constexpr unsigned kColumns = kRowBytes / 2;

}  // namespace

WholeArt::WholeArt(const pc::vga::Adapter& adapter, std::string file, std::uint64_t art_start, std::uint64_t art_end)
    : adapter_(adapter), file_(std::move(file)), art_start_(art_start), art_end_(std::max(art_start, art_end)),
      rows_(static_cast<unsigned>((art_end_ - art_start_ + kRowBytes - 1) / kRowBytes)) {}

unsigned WholeArt::width() const { return kColumns * (adapter_.sequencer.eight_dot() ? 8 : 9); }

unsigned WholeArt::screen_rows() const { return host::text_rows(adapter_); }

std::vector<std::uint8_t> WholeArt::render_rows(unsigned first, unsigned count) const {
  count = std::min({count, screen_rows(), rows_ - std::min(first, rows_)});
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(screen_rows()) * kRowBytes, 0);
  const std::uint64_t from = art_start_ + static_cast<std::uint64_t>(first) * kRowBytes;
  const std::uint64_t wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(count) * kRowBytes, art_end_ - std::min(from, art_end_));
  std::ifstream in(file_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  in.read(reinterpret_cast<char*>(cells.data()), static_cast<std::streamsize>(wanted));

  pc::vga::Adapter screen = adapter_;
  auto& text = screen.memory.text;
  for (unsigned row = 0; row < screen_rows(); ++row) {
    for (unsigned column = 0; column < kColumns; ++column) {
      const std::size_t cell =
          (screen.crtc.start_address() + row * screen.crtc.row_pitch() + column) * 2 % text.size();
      text[cell] = cells[row * kRowBytes + column * 2];
      text[cell + 1] = cells[row * kRowBytes + column * 2 + 1];
    }
  }
  const host::Frame frame = host::render(screen);
  const std::size_t line_bytes = static_cast<std::size_t>(frame.width) * 3;
  const std::size_t lines = static_cast<std::size_t>(count) * screen.crtc.char_height();
  return {frame.rgb.begin(), frame.rgb.begin() + static_cast<std::ptrdiff_t>(std::min(lines * line_bytes, frame.rgb.size()))};
}

}  // namespace web
