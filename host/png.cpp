// PNG encoding through libspng's progressive encoder: memory for a few rows, whatever the height.
#include "host/png.hpp"

#include <spng.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace host {

// Encodes a picture of palette indices one row at a time. The constructor fixes the palette, bit
// depth and header and starts the encoder. Then write_row takes the source rows from the top down,
// packs each one and gives it to libspng, which calls send to pass the finished bytes to the
// Output. The first failure's text is kept in error_, and write_png turns the outcome into a
// commit or an abandon.
struct PngEncoder::Context {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  ~Context() { spng_ctx_free(ctx); }
};

namespace {

int send(spng_ctx*, void* user, void* data, std::size_t length) {
  return static_cast<writer::Output*>(user)->write(data, length) ? 0 : SPNG_IO_ERROR;
}

}  // namespace

PngEncoder::PngEncoder(writer::Output& out, unsigned width, unsigned height, std::span<const Rgb8> palette,
                       PngEffort effort, unsigned scale)
    : out_(out), context_(std::make_unique<Context>()), width_(width), scale_(scale) {
  spng_plte plte{};
  for (std::size_t i = 0; i < palette.size() && i < 256; ++i) {
    std::uint32_t found = 0;
    // Equal colours share one entry, and merged_ maps each original index to it, so a palette of
    // 16 entries with two distinct colours still packs at one bit a pixel.
    while (found < plte.n_entries && !(plte.entries[found].red == palette[i].red &&
                                       plte.entries[found].green == palette[i].green &&
                                       plte.entries[found].blue == palette[i].blue)) {
      ++found;
    }
    if (found == plte.n_entries) plte.entries[plte.n_entries++] = {palette[i].red, palette[i].green, palette[i].blue, 255};
    merged_[i] = static_cast<std::uint8_t>(found);
  }
  // An indexed PNG allows only 1, 2, 4 or 8 bits a pixel, so five colours take 4.
  bit_depth_ = plte.n_entries <= 2 ? 1 : plte.n_entries <= 4 ? 2 : plte.n_entries <= 16 ? 4 : 8;
  const std::size_t picture_width = static_cast<std::size_t>(width) * scale;
  // Rounded up to whole bytes: 9 pixels at 1 bit need (9 + 7) / 8 = 2.
  packed_.assign((picture_width * bit_depth_ + 7) / 8, 0);

  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture_width);
  header.height = height * scale;
  header.bit_depth = static_cast<std::uint8_t>(bit_depth_);
  header.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_ctx* ctx = context_->ctx;
  int result = ctx == nullptr ? SPNG_EMEM : 0;
  if (result == 0) result = spng_set_png_stream(ctx, send, &out_);
  if (result == 0) result = spng_set_ihdr(ctx, &header);
  if (result == 0) result = spng_set_plte(ctx, &plte);
  // Rows of palette indices gain nothing from PNG's filters; zlib's effort is what counts.
  if (result == 0) result = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  if (result == 0) result = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, Z_DEFAULT_STRATEGY);
  if (result == 0) {
    result = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, effort == PngEffort::kFast ? 1 : 9);
  }
  // Progressive mode takes no image here; the rows follow through write_row, and finalizing makes
  // the last of them close the file.
  if (result == 0) result = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (result != 0) fail(result);
}

PngEncoder::~PngEncoder() = default;

bool PngEncoder::fail(int result) {
  // Later errors don't replace the first, and the output's own reason is preferred to libspng's
  // general I/O message.
  if (error_.empty()) error_ = result == SPNG_IO_ERROR && !out_.reason().empty() ? out_.reason() : spng_strerror(result);
  return false;
}

bool PngEncoder::write_row(std::span<const std::uint8_t> indices) {
  if (!ok()) return false;
  // Pixels are ORed in below, so the previous row's bits must go first.
  std::fill(packed_.begin(), packed_.end(), 0);
  const unsigned per_byte = 8 / bit_depth_;
  std::size_t x = 0;
  for (unsigned i = 0; i < width_; ++i) {
    const std::uint8_t index = merged_[indices[i]];
    for (unsigned s = 0; s < scale_; ++s, ++x) {
      // The leftmost pixel takes the highest bits: at 2 bits, x = 5 lands in byte 1 with shift 8 -
      // 2 * 2 = 4.
      const unsigned shift = 8 - bit_depth_ * (x % per_byte + 1);
      packed_[x / per_byte] |= static_cast<std::uint8_t>(index << shift);
    }
  }
  // Scaling down the picture's height sends the same packed row again.
  for (unsigned s = 0; s < scale_; ++s) {
    const int result = spng_encode_row(context_->ctx, packed_.data(), packed_.size());
    // The last row ends the picture: libspng then writes its end and says so.
    if (result != 0 && result != SPNG_EOI) return fail(result);
  }
  return true;
}

bool write_png(writer::Output& out, const IndexedFrame& frame, PngEffort effort, std::string& error) {
  PngEncoder encoder(out, frame.width, frame.height, frame.palette, effort);
  for (unsigned y = 0; y < frame.height && encoder.ok(); ++y) {
    encoder.write_row(std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * frame.width, frame.width));
  }
  if (!encoder.ok()) {
    error = encoder.error();
    out.abandon();
    return false;
  }
  if (!out.commit()) {
    error = out.reason();
    return false;
  }
  return true;
}

}  // namespace host
