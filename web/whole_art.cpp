// The whole art drawn screen by screen, each screen as the whole-art export draws it.
#include "web/whole_art.hpp"

#include <algorithm>
#include <fstream>

#include "formats/art_layout.hpp"
#include "host/render/art_screen.hpp"
#include "host/render/frame.hpp"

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

  host::ArtScreen screen(adapter_);
  const host::Frame frame = host::to_rgb(screen.render(std::span(cells).first(static_cast<std::size_t>(wanted))));
  const std::size_t line_bytes = static_cast<std::size_t>(frame.width) * 3;
  const std::size_t lines = static_cast<std::size_t>(count) * screen.line_height();
  return {frame.rgb.begin(), frame.rgb.begin() + static_cast<std::ptrdiff_t>(std::min(lines * line_bytes, frame.rgb.size()))};
}

}  // namespace web
