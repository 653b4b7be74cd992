// PNG encoding: libspng writes the header, the rows are compressed as they come (on every core
// for a picture to keep), in memory for a few blocks whatever the height.
#include "host/share/png.hpp"

#include <algorithm>

#include "host/share/deflate.hpp"
#include "host/share/png_libraries.hpp"

namespace host {

namespace {

// The chunks' framing: length, type, data, and the CRC of type and data.
bool send_chunk(const PngLibraries& libraries, const PngSink& sink, const char (&type)[5], const std::uint8_t* data,
                std::size_t size) {
  // PNG numbers are big-endian, hence the shifts. The length counts the data alone, not the type
  // or the CRC.
  const std::uint8_t frame[8] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                                 static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size),
                                 static_cast<std::uint8_t>(type[0]), static_cast<std::uint8_t>(type[1]),
                                 static_cast<std::uint8_t>(type[2]), static_cast<std::uint8_t>(type[3])};
  uLong crc = libraries.crc32(0, frame + 4, 4);
  crc = libraries.crc32(crc, data, static_cast<uInt>(size));
  const std::uint8_t check[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                                 static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
  return sink(frame, 8) && (size == 0 || sink(data, size)) && sink(check, 4);
}

// Turns the sink's bool into libspng's status, where 0 is success. `user` must point to a PngSink
// that lives as long as the encoding call.
int send_header(spng_ctx*, void* user, void* data, std::size_t length) {
  return (*static_cast<PngSink*>(user))(static_cast<const std::uint8_t*>(data), length) ? 0 : SPNG_IO_ERROR;
}

}  // namespace

// The compressed rows gathered into IDAT chunks of up to 64 KiB: fewer chunks, fewer bytes of
// framing for the same pixels.
struct PngEncoder::Context {
  // The fast effort uses level 1 and a single thread, so Deflate starts no workers; the other uses
  // level 9 with as many threads as compression_threads() allows.
  Context(const PngLibraries& libraries, PngSink sink, PngEffort effort)
      : libraries(libraries),
        sink(std::move(sink)),
        deflate([this](const std::uint8_t* bytes, std::size_t size) { return take(bytes, size); },
                effort == PngEffort::kFast ? 1 : 9, effort == PngEffort::kFast ? 8 : 9,
                effort == PngEffort::kFast ? 1 : compression_threads()) {}

  // Cuts the compressed bytes without regard to Deflate's blocks. With 2 bytes waiting, 100000
  // more fill a chunk with 65534, send it, and leave 34466 for the next.
  bool take(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t taken = std::min(size, kChunkBytes - chunk.size());
      chunk.insert(chunk.end(), bytes, bytes + taken);
      bytes += taken;
      size -= taken;
      if (chunk.size() == kChunkBytes && !flush()) return false;
    }
    return true;
  }

  bool flush() {
    // Nothing gathered counts as sent, so no empty IDAT chunk is written.
    const bool sent = chunk.empty() || send_chunk(libraries, sink, "IDAT", chunk.data(), chunk.size());
    chunk.clear();
    return sent;
  }

  static constexpr std::size_t kChunkBytes = 65536;
  const PngLibraries& libraries;
  PngSink sink;
  std::vector<std::uint8_t> chunk;
  // Must stay declared after `sink` and `chunk`: its constructor already passes the 2-byte zlib
  // header to take(), which puts it in `chunk`. Those bytes wait there, so libspng's header chunks
  // still reach the sink first.
  Deflate deflate;
  // Counted in lines of the enlarged picture: 2 rows at a scale of 3 make 6.
  unsigned rows_left = 0;
};

PngEncoder::PngEncoder(PngSink sink, unsigned width, unsigned height, std::span<const Rgb8> palette,
                       PngEffort effort, unsigned scale)
    : rows_(palette, width, scale), scale_(scale) {
  std::string missing;
  const PngLibraries* libraries = png_libraries(missing);
  if (libraries == nullptr) {
    // context_ stays null from here on, so the methods must check ok() before they use it.
    fail(missing);
    return;
  }
  context_ = std::make_unique<Context>(*libraries, std::move(sink), effort);
  context_->rows_left = height * scale;
  spng_plte plte{};
  for (const Rgb8& colour : rows_.colours()) plte.entries[plte.n_entries++] = {colour.red, colour.green, colour.blue, 255};

  // The signature, IHDR and PLTE from libspng; the image data is ours.
  spng_ihdr header{};
  header.width = rows_.picture_width();
  header.height = height * scale;
  header.bit_depth = static_cast<std::uint8_t>(rows_.bit_depth());
  header.color_type = SPNG_COLOR_TYPE_INDEXED;
  const PngLibraries& spng = *libraries;
  // libspng is needed only for the chunks before the image data, so its context ends with the
  // constructor. A null one is never passed to the freeing function.
  const std::unique_ptr<spng_ctx, decltype(spng.spng_ctx_free)> ctx(spng.spng_ctx_new(SPNG_CTX_ENCODER), spng.spng_ctx_free);
  int result = ctx == nullptr ? SPNG_EMEM : 0;
  // Each step runs only if those before it succeeded, so `result` keeps the first error.
  if (result == 0) result = spng.spng_set_png_stream(ctx.get(), send_header, &context_->sink);
  if (result == 0) result = spng.spng_set_ihdr(ctx.get(), &header);
  if (result == 0) result = spng.spng_set_plte(ctx.get(), &plte);
  if (result == 0) result = spng.spng_encode_chunks(ctx.get());
  if (result != 0) fail(spng.spng_strerror(result));
  if (!context_->deflate.ok()) fail(context_->deflate.error());
  if (header.height == 0 && ok()) finish();
}

PngEncoder::~PngEncoder() = default;

bool PngEncoder::fail(const std::string& why) {
  // The first reason is kept, since later failures usually follow from it. The false returned lets
  // callers report and return in one statement.
  if (error_.empty()) error_ = why;
  return false;
}

bool PngEncoder::finish() {
  // A real address although the chunk is empty: given a null pointer, zlib's crc32 returns its
  // initial value, and the CRC of the type would be lost.
  static constexpr std::uint8_t kNothing = 0;
  // The order matters: Deflate's last bytes and checksum go into `chunk`, flush() sends what is
  // left there, and only then may IEND close the picture.
  if (!context_->deflate.finish()) return fail(context_->deflate.error());
  if (!context_->flush() || !send_chunk(context_->libraries, context_->sink, "IEND", &kNothing, 0)) {
    return fail("the output can't be written");
  }
  return true;
}

bool PngEncoder::write_row(std::span<const std::uint8_t> indices) {
  if (!ok()) return false;
  // Each row behind its filter byte: none, as rows of palette indices gain nothing from PNG's
  // filters (zlib's effort is what counts).
  static constexpr std::uint8_t kNoFilter = 0;
  const std::span<const std::uint8_t> packed = rows_.pack(indices);
  // Repeating the packed row enlarges the picture downwards. Rows given beyond the height find
  // rows_left at 0, and are ignored with true.
  for (unsigned s = 0; s < scale_ && context_->rows_left > 0; ++s) {
    // Deflate copies what it is given into its block, so the same packed bytes can be written
    // again for the next line.
    if (!context_->deflate.write(&kNoFilter, 1) || !context_->deflate.write(packed.data(), packed.size())) {
      return fail(context_->deflate.error());
    }
    // The last row ends the picture.
    if (--context_->rows_left == 0) return finish();
  }
  return true;
}

bool write_png(writer::Output& out, const IndexedFrame& frame, PngEffort effort, std::string& error) {
  PngEncoder encoder([&out](const std::uint8_t* bytes, std::size_t size) { return out.write(bytes, size); },
                     frame.width, frame.height, frame.palette, effort);
  for (unsigned y = 0; y < frame.height && encoder.ok(); ++y) {
    encoder.write_row(std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * frame.width, frame.width));
  }
  // The encoder finishes itself with the last row, so being ok here means that IEND was sent too,
  // and the file may be committed.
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

// An empty result means failure: a finished PNG has at least its signature and chunks. What went
// wrong isn't passed on.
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
