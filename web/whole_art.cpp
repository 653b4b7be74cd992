// The whole art drawn screen by screen, through the whole-art export's own loop.
#include "web/whole_art.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "host/render/art_screen.hpp"
#include "host/render/frame.hpp"

namespace web {

WholeArt::WholeArt(const pc::vga::Adapter& adapter, std::string file, const art_file::ArtRows& rows)
    : adapter_(adapter), file_(std::move(file)), rows_(rows) {}

WholeArt::~WholeArt() {
  if (fd_ >= 0) ::close(fd_);
}

unsigned WholeArt::rows() const { return static_cast<unsigned>(rows_.rows()); }

unsigned WholeArt::width() const { return art_layout::kRowBytes / 2 * (adapter_.sequencer.eight_dot() ? 8 : 9); }

unsigned WholeArt::screen_rows() const { return host::text_rows(adapter_); }

void WholeArt::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  static constexpr std::size_t kWindowBytes = 256 * 1024;
  if (offset < window_offset_ || offset + buffer.size() > window_offset_ + window_.size()) {
    if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    window_.resize(std::max(kWindowBytes, buffer.size()));
    std::size_t got = 0;
    while (fd_ >= 0 && got < window_.size()) {
      const ssize_t n = ::pread(fd_, window_.data() + got, window_.size() - got, static_cast<off_t>(rows_.start + offset + got));
      if (n <= 0) break;  // the end of the file (or a file that can't be read: its rows stay zero)
      got += static_cast<std::size_t>(n);
    }
    window_.resize(got);
    window_offset_ = offset;
  }
  // What the file no longer holds stays zero.
  const auto skip = static_cast<std::size_t>(offset - window_offset_);
  if (skip < window_.size()) {
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(skip), std::min(window_.size() - skip, buffer.size()), buffer.begin());
  }
}

bool WholeArt::draw(unsigned first, unsigned count, const host::ArtBand& band) {
  host::ArtScreen screen(adapter_);
  const auto read_at = [this](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    read(offset, buffer);
    return true;
  };
  return host::render_art_rows(screen, rows_, read_at, first, std::min(count, screen_rows()), band);
}

std::vector<std::uint8_t> WholeArt::render_rows(unsigned first, unsigned count) {
  std::vector<std::uint8_t> pixels;
  draw(first, count, [&pixels](const host::IndexedFrame& frame, unsigned lines) {
    pixels = host::to_rgba(frame, static_cast<std::size_t>(lines) * frame.width);
    return true;
  });
  return pixels;
}

host::PngRows& WholeArt::png_rows() {
  // Every screen of the art shows the same 16 colours: the first one's palette is the picture's.
  if (!png_rows_) {
    draw(0, 1, [this](const host::IndexedFrame& frame, unsigned) {
      png_rows_.emplace(frame.palette, frame.width);
      return true;
    });
  }
  return *png_rows_;
}

std::vector<std::uint8_t> WholeArt::png_scanlines(unsigned first, unsigned count) {
  host::PngRows& rows = png_rows();
  std::vector<std::uint8_t> scanlines;
  draw(first, count, [&](const host::IndexedFrame& frame, unsigned lines) {
    for (unsigned y = 0; y < lines; ++y) {
      const auto packed = rows.pack(std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * frame.width, frame.width));
      scanlines.push_back(0);  // no filter, as the native export writes them
      scanlines.insert(scanlines.end(), packed.begin(), packed.end());
    }
    return true;
  });
  return scanlines;
}

}  // namespace web
