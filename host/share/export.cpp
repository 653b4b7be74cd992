// Whole-art export: the art's rows put through text memory a screenful at a time and rendered
// by the one renderer, their pixel lines streamed into one PNG.
#include "host/share/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "formats/art_layout.hpp"
#include "host/render/art_screen.hpp"
#include "host/render/frame.hpp"
#include "host/share/png.hpp"

namespace host {

namespace {

using art_layout::kLargestPosition;
using art_layout::kTrailerBytes;
constexpr std::uint64_t kLargestHeight = std::numeric_limits<std::int32_t>::max();  // PNG's limit

}  // namespace

bool export_art(const pc::vga::Adapter& adapter, const ArtRows& rows, const art_file::ReadAt& read,
                const std::function<bool()>& unchanged, writer::Output& out, unsigned scale, std::string& error) {
  // Each failure before the commit goes through here, so that `error` is set and the output given
  // up together.
  auto failed = [&](std::string why) {
    error = std::move(why);
    out.abandon();
    return false;
  };
  ArtScreen screen(adapter);
  const unsigned band_rows = screen.rows(), char_height = screen.line_height();
  if (rows.rows() == 0) return failed("no art to export");
  if (adapter.attribute.graphics() || band_rows == 0) return failed("the screen is not in a text mode");
  // This must come before the encoder is made: it is what lets the height be narrowed to unsigned
  // there. With 16 lines a row and a scale of 1, 134217727 rows still fit (2147483632 lines) and
  // one more doesn't.
  if (rows.rows() * char_height * scale > kLargestHeight) return failed("the art is too long for one PNG picture");

  std::unique_ptr<PngEncoder> encoder;
  const bool drawn = render_art_rows(screen, rows, read, 0, rows.rows(), [&](const IndexedFrame& frame, unsigned lines) {
    // Made with the first frame, as only that tells the width and the palette. The height is that
    // of the whole art, not of the band, because it goes into the PNG header before any pixels.
    if (!encoder) {
      encoder = std::make_unique<PngEncoder>(
          [&out](const std::uint8_t* data, std::size_t size) { return out.write(data, size); }, frame.width,
          static_cast<unsigned>(rows.rows() * char_height), frame.palette, PngEffort::kSmallest, scale);
    }
    // Only the first `lines` lines of the frame belong to the picture; the frame itself may be
    // taller.
    for (unsigned y = 0; y < lines && encoder->ok(); ++y) {
      encoder->write_row(std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * frame.width, frame.width));
    }
    return encoder->ok();
  });
  if (!drawn) {
    // With no encoder, or one without an error, it was not the encoding that stopped the drawing,
    // so the reason is taken from errno. Otherwise the output's own reason goes first, as the
    // encoder knows only that a write failed.
    if (!encoder || encoder->ok()) return failed(std::strerror(errno));
    return failed(out.reason().empty() ? encoder->error() : out.reason());
  }
  // Asked after the last row and before the commit, so a picture mixed from two states of the file
  // is never kept.
  if (!unchanged()) return failed("the file changed while it was read");
  if (!out.commit()) {
    error = out.reason();
    return false;
  }
  return true;
}

ArtFile::~ArtFile() {
  // Descriptor 0 is a valid one, hence -1 for none. The failures in open() that come after the
  // descriptor is made also leave it to be closed here.
  if (fd_ >= 0) ::close(fd_);
}

bool ArtFile::open(const std::string& path, ArtLayout layout, std::string& error) {
  // Without waiting: a FIFO no one writes to would hold the export for ever.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "it is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "it is not a regular file";
    return false;
  }
  protection_.add(info, path);
  size_ = static_cast<std::uint64_t>(info.st_size);
  modified_ = info.st_mtim;
  if (size_ > kLargestPosition) {
    error = "it is larger than " + std::to_string(kLargestPosition) + " bytes";
    return false;
  }
  rows_ = {};
  if (layout == ArtLayout::kVnx) {
    rows_ = art_file::vnx_rows(size_);
  } else if (size_ >= kTrailerBytes) {
    std::uint8_t field[4] = {};
    if (::pread(fd_, field, 4, static_cast<off_t>(size_ - kTrailerBytes + art_layout::kTrailerArtStart)) != 4) {
      error = std::strerror(errno);
      return false;
    }
    // An art start that gives no rows isn't an error here: the file opens with empty rows, as one
    // too short for a trailer does, and export_art() then reports that there is no art.
    rows_ = art_file::self_displaying_rows(size_, art_file::art_start(field)).value_or(ArtRows{});
  }
  return true;
}

bool ArtFile::changed() const {
  struct stat info {};
  // The descriptor is asked, not the path, so this is about the very file being read, even if
  // another now has its name. Nanoseconds are compared too, to catch a rewrite within the same
  // second.
  return ::fstat(fd_, &info) != 0 || static_cast<std::uint64_t>(info.st_size) != size_ ||
         info.st_mtim.tv_sec != modified_.tv_sec || info.st_mtim.tv_nsec != modified_.tv_nsec;
}

art_file::ReadAt ArtFile::reader() const {
  // The descriptor and the start are copied in, so the reader doesn't follow a later open(), and
  // must not be used once the ArtFile is gone and the descriptor closed.
  return [fd = fd_, start = rows_.start](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    // pread may give less than asked, so it is repeated from where it stopped. Reaching the end of
    // the file still returns true, so the caller must pass a buffer already zeroed.
    while (done < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(start + offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;  // the file grew shorter, as changed() tells: the rest stays zero
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
}

}  // namespace host
