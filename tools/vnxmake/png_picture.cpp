// Reading a PNG picture: libspng decodes it row by row to 16 bits a channel with alpha,
// whatever its colour type and depth, and the rows go to a PictureMaker.
#include <spng.h>

#include <array>
#include <memory>
#include <string>

#include "tools/vnxmake/picture.hpp"

namespace vnxmake {

namespace {

using tools::Failure;
using tools::quoted;

struct Context {
  const tools::InputFile& file;
  std::uint64_t offset = 0;
  bool ended = false;  // the decoder asked for bytes past the end of the file
};

int read_from_file(spng_ctx*, void* user, void* destination, std::size_t length) {
  auto& context = *static_cast<Context*>(user);
  std::span bytes(static_cast<std::uint8_t*>(destination), length);
  const std::size_t got = context.file.read_some_at(context.offset, bytes);
  context.offset += got;
  if (got < length) {
    context.ended = true;
    return SPNG_IO_EOF;
  }
  return 0;
}

}  // namespace

Picture read_png(const tools::InputFile& file, std::optional<unsigned> scale) {
  const std::filesystem::path& path = file.path();
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::array<std::uint8_t, 8> signature{};
  if (file.read_some_at(0, signature) < signature.size() || signature != kSignature) {
    throw Failure(quoted(path) + " is not a PNG picture");
  }
  Context context{file};
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> owner(spng_ctx_new(0), spng_ctx_free);
  spng_ctx* png = owner.get();
  if (png == nullptr) throw Failure("can't start the PNG decoder");
  auto check = [&](int result) {
    if (result == 0) return;
    if (context.ended) throw Failure(quoted(path) + " is cut short: the PNG ends before its picture does");
    throw Failure(quoted(path) + " is not a PNG picture vnxmake can read: " + spng_strerror(result));
  };
  // Ancillary chunks are kept small: a picture may be large, its text and profiles not.
  check(spng_set_chunk_limits(png, std::size_t{1} << 26, std::size_t{1} << 26));
  check(spng_set_png_stream(png, read_from_file, &context));
  spng_ihdr header{};
  check(spng_get_ihdr(png, &header));

  PictureMaker maker(quoted(path), header.width, header.height, scale);
  const std::size_t line_bytes = std::size_t{header.width} * 8;
  if (header.interlace_method == SPNG_INTERLACE_NONE) {
    check(spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
    std::vector<std::uint16_t> line(line_bytes / 2);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const int result = spng_decode_row(png, line.data(), line_bytes);
      if (result != 0 && !(result == SPNG_EOI && y + 1 == header.height)) check(result);
      maker.add_line(line.data());
    }
  } else {
    // An interlaced picture's passes each cover the whole picture: it is decoded whole, at 8 bits
    // a channel so as to take no more memory than the decoded size allowed, and widened line by
    // line. A 16-bit channel keeps its high byte, which gives its DAC level but within 1/256 of
    // halfway between two.
    std::vector<std::uint8_t> image(std::size_t{header.width} * 4 * header.height);
    check(spng_decode_image(png, image.data(), image.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    std::vector<std::uint16_t> line(line_bytes / 2);
    for (std::uint32_t y = 0; y < header.height; ++y) {
      const std::uint8_t* narrow = image.data() + std::size_t{header.width} * 4 * y;
      for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<std::uint16_t>(narrow[i] * 257);
      maker.add_line(line.data());
    }
  }
  return maker.finish();
}

}  // namespace vnxmake
