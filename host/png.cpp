// PNG encoding through libspng.
#include "host/png.hpp"

#include <spng.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace host
