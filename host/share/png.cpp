// PNG encoding through libspng's progressive encoder: memory for a few rows, whatever the height.
#include "host/share/png.hpp"

#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

// libspng writes the compressed rows as IDAT chunks of 8 KiB, 12 bytes of framing each; joined
// into chunks of up to 64 KiB on their way out, a picture takes fewer bytes for the same pixels.
class ChunkJoiner {
 public:
  explicit ChunkJoiner(PngSink sink) : sink_(std::move(sink)) {}

  bool write(const std::uint8_t* data, std::size_t length) {
    for (; length > 0; ++data, --length) {
      if (!take(*data)) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kSignatureBytes = 8, kJoinedBytes = 65536;

  bool take(std::uint8_t byte) {
    if (seen_ < kSignatureBytes) {
      ++seen_;
      return sink_(&byte, 1);
    }
    if (header_filled_ < 8) {
      header_[header_filled_++] = byte;
      if (header_filled_ < 8) return true;
      left_ = std::uint32_t{header_[0]} << 24 | std::uint32_t{header_[1]} << 16 | std::uint32_t{header_[2]} << 8 |
              header_[3];
      idat_ = std::memcmp(header_ + 4, "IDAT", 4) == 0;
      crc_left_ = 4;
      if (!idat_) return flush_idat() && sink_(header_, 8);
      return true;
    }
    if (left_ > 0) {
      --left_;
      if (!idat_) return sink_(&byte, 1);
      joined_.push_back(byte);
      return joined_.size() < kJoinedBytes || flush_idat();
    }
    // The chunk's CRC: kept for other chunks, made anew for the joined IDAT.
    const bool kept = idat_ || sink_(&byte, 1);
    if (--crc_left_ == 0) header_filled_ = 0;
    return kept;
  }

  bool flush_idat() {
    if (joined_.empty()) return true;
    std::uint8_t frame[8] = {static_cast<std::uint8_t>(joined_.size() >> 24), static_cast<std::uint8_t>(joined_.size() >> 16),
                             static_cast<std::uint8_t>(joined_.size() >> 8), static_cast<std::uint8_t>(joined_.size()),
                             'I', 'D', 'A', 'T'};
    uLong crc = crc32(0, frame + 4, 4);
    crc = crc32(crc, joined_.data(), static_cast<uInt>(joined_.size()));
    const std::uint8_t check[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                   static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    const bool sent = sink_(frame, 8) && sink_(joined_.data(), joined_.size()) && sink_(check, 4);
    joined_.clear();
    return sent;
  }

  PngSink sink_;
  std::size_t seen_ = 0;
  std::uint8_t header_[8] = {};
  unsigned header_filled_ = 0, crc_left_ = 0;
  std::uint32_t left_ = 0;
  bool idat_ = false;
  std::vector<std::uint8_t> joined_;
};

int send(spng_ctx*, void* user, void* data, std::size_t length) {
  return static_cast<ChunkJoiner*>(user)->write(static_cast<const std::uint8_t*>(data), length) ? 0 : SPNG_IO_ERROR;
}

}  // namespace

struct PngEncoder::Context {
  explicit Context(PngSink sink) : joiner(std::move(sink)) {}
  ~Context() { spng_ctx_free(ctx); }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ChunkJoiner joiner;
};

PngEncoder::PngEncoder(PngSink sink, unsigned width, unsigned height, std::span<const Rgb8> palette,
                       PngEffort effort, unsigned scale)
    : context_(std::make_unique<Context>(std::move(sink))), width_(width), scale_(scale) {
  spng_plte plte{};
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
    std::uint32_t found = 0;
    while (found < plte.n_entries && !(plte.entries[found].red == palette[i].red &&
                                       plte.entries[found].green == palette[i].green &&
                                       plte.entries[found].blue == palette[i].blue)) {
      ++found;
    }
    if (found == plte.n_entries) plte.entries[plte.n_entries++] = {palette[i].red, palette[i].green, palette[i].blue, 255};
    merged_[i] = static_cast<std::uint8_t>(found);
  }
  bit_depth_ = plte.n_entries <= 2 ? 1 : plte.n_entries <= 4 ? 2 : plte.n_entries <= 16 ? 4 : 8;
  const std::size_t picture_width = static_cast<std::size_t>(width) * scale;
  packed_.assign((picture_width * bit_depth_ + 7) / 8, 0);

  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture_width);
  header.height = height * scale;
  header.bit_depth = static_cast<std::uint8_t>(bit_depth_);
  header.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_ctx* ctx = context_->ctx;
  int result = ctx == nullptr ? SPNG_EMEM : 0;
  if (result == 0) result = spng_set_png_stream(ctx, send, &context_->joiner);
  if (result == 0) result = spng_set_ihdr(ctx, &header);
  if (result == 0) result = spng_set_plte(ctx, &plte);
  // Rows of palette indices gain nothing from PNG's filters; zlib's effort is what counts.
  if (result == 0) result = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  if (result == 0) result = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY);
  if (result == 0) {
    result = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, effort == PngEffort::kFast ? 1 : 9);
  }
  if (result == 0) result = spng_set_option(ctx, SPNG_IMG_MEM_LEVEL, effort == PngEffort::kFast ? 8 : 9);
  if (result == 0) result = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (result != 0) fail(result);
}

PngEncoder::~PngEncoder() = default;

bool PngEncoder::fail(int result) {
  if (error_.empty()) error_ = spng_strerror(result);
  return false;
}

bool PngEncoder::write_row(std::span<const std::uint8_t> indices) {
  if (!ok()) return false;
  // Pixels into bytes, leftmost in the high bits, each repeated `scale_` times.
  std::uint8_t* out = packed_.data();
  if (scale_ == 1 && bit_depth_ == 4) {  // the text modes' 16 colours, the case that counts
    for (unsigned i = 0; i + 1 < width_; i += 2) {
      *out++ = static_cast<std::uint8_t>(merged_[indices[i]] << 4 | merged_[indices[i + 1]]);
    }
    if (width_ % 2 != 0) *out = static_cast<std::uint8_t>(merged_[indices[width_ - 1]] << 4);
  } else {
    unsigned held = 0, bits = 0;
    for (unsigned i = 0; i < width_; ++i) {
      const std::uint8_t index = merged_[indices[i]];
      for (unsigned s = 0; s < scale_; ++s) {
        held = (held << bit_depth_) | index;
        bits += bit_depth_;
        if (bits == 8) {
          *out++ = static_cast<std::uint8_t>(held);
          held = bits = 0;
        }
      }
    }
    if (bits != 0) *out = static_cast<std::uint8_t>(held << (8 - bits));
  }
  for (unsigned s = 0; s < scale_; ++s) {
    const int result = spng_encode_row(context_->ctx, packed_.data(), packed_.size());
    // The last row ends the picture: libspng then writes its end and says so.
    if (result != 0 && result != SPNG_EOI) return fail(result);
  }
  return true;
}

bool write_png(writer::Output& out, const IndexedFrame& frame, PngEffort effort, std::string& error) {
  PngEncoder encoder([&out](const std::uint8_t* bytes, std::size_t size) { return out.write(bytes, size); },
                     frame.width, frame.height, frame.palette, effort);
  for (unsigned y = 0; y < frame.height && encoder.ok(); ++y) {
    encoder.write_row(std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * frame.width, frame.width));
  }
  if (!encoder.ok()) {
    error = out.reason().empty() ? encoder.error() : out.reason();  // a failed write says why
    out.abandon();
    return false;
  }
  if (!out.commit()) {
    error = out.reason();
    return false;
  }
  return true;
}

std::vector<std::uint8_t> png_bytes(const IndexedImage& image) {
  std::vector<std::uint8_t> bytes;
  PngEncoder encoder(
      [&bytes](const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
      },
      image.width, image.height, image.palette, PngEffort::kFast);
  for (unsigned y = 0; y < image.height && encoder.ok(); ++y) {
    encoder.write_row(std::span(image.pixels).subspan(static_cast<std::size_t>(y) * image.width, image.width));
  }
  if (!encoder.ok()) return {};
  return bytes;
}

}  // namespace host
