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
    : context_(std::make_unique<Context>(std::move(sink))), rows_(palette, width, scale), scale_(scale) {
  spng_plte plte{};
  for (const Rgb8& colour : rows_.colours()) plte.entries[plte.n_entries++] = {colour.red, colour.green, colour.blue, 255};

  spng_ihdr header{};
  header.width = rows_.picture_width();
  header.height = height * scale;
  header.bit_depth = static_cast<std::uint8_t>(rows_.bit_depth());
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
  const std::span<const std::uint8_t> packed = rows_.pack(indices);
  for (unsigned s = 0; s < scale_; ++s) {
    const int result = spng_encode_row(context_->ctx, packed.data(), packed.size());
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

std::vector<std::uint8_t> png_bytes(const IndexedFrame& image) {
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
