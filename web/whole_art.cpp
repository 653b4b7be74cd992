// The whole art drawn screen by screen, through the whole-art export's own loop.
#include "web/whole_art.hpp"

#include <algorithm>
#include <fstream>

#include "host/render/art_screen.hpp"
#include "host/render/frame.hpp"

namespace web {

WholeArt::WholeArt(const pc::vga::Adapter& adapter, std::string file, const art_file::ArtRows& rows)
    : adapter_(adapter), file_(std::move(file)), rows_(rows) {}

unsigned WholeArt::rows() const { return static_cast<unsigned>(rows_.rows()); }

unsigned WholeArt::width() const { return art_layout::kRowBytes / 2 * (adapter_.sequencer.eight_dot() ? 8 : 9); }

unsigned WholeArt::screen_rows() const { return host::text_rows(adapter_); }

std::vector<std::uint8_t> WholeArt::render_rows(unsigned first, unsigned count) const {
  std::ifstream in(file_, std::ios::binary);
  auto read = [&in, start = rows_.start](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(start + offset));
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    return true;  // what the file no longer holds stays zero
  };
  host::ArtScreen screen(adapter_);
  std::vector<std::uint8_t> pixels;
  host::render_art_rows(screen, rows_, read, first, std::min(count, screen_rows()),
                        [&pixels](const host::IndexedFrame& frame, unsigned lines) {
                          const host::Frame rgb = host::to_rgb(frame);
                          const std::size_t bytes = static_cast<std::size_t>(lines) * frame.width * 3;
                          pixels.assign(rgb.rgb.begin(), rgb.rgb.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, rgb.rgb.size())));
                          return true;
                        });
  return pixels;
}

}  // namespace web
