// PNG encoding through libspng.
#include "host/png.hpp"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host {

bool write_png(const std::string& path, const Frame& frame, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr header{};
  header.width = frame.width;
  header.height = frame.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int result = spng_set_png_file(ctx.get(), file.get());
  if (result == 0) result = spng_set_ihdr(ctx.get(), &header);
  if (result == 0) {
    result = spng_encode_image(ctx.get(), frame.rgb.data(), frame.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (result != 0) {
    error = spng_strerror(result);
    return false;
  }
  ctx.reset();
  if (std::fclose(file.release()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::uint8_t> png_bytes(const IndexedImage& image) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr header{};
  header.width = image.width;
  header.height = image.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte palette{};
  palette.n_entries = static_cast<std::uint32_t>(image.palette.size());
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    palette.entries[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue, 255};
  }
  // Rows of the enlarged frames repeat, which the compressor finds without filters.
  int result = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (result == 0) result = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (result == 0) result = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  if (result == 0) result = spng_set_ihdr(ctx.get(), &header);
  if (result == 0) result = spng_set_plte(ctx.get(), &palette);
  if (result == 0) {
    result = spng_encode_image(ctx.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  if (result != 0) return {};
  std::size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  if (buffer == nullptr) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + size);
  std::free(buffer);
  return bytes;
}

}  // namespace host
