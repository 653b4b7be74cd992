// The picture libraries, looked up by their sonames when first needed.
#include "host/share/png_libraries.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace host {

namespace {

struct Library {
  const char* soname;
  const char* package;
};
constexpr Library kZlib{"libz.so.1", "zlib1g"}, kSpng{"libspng.so.0", "libspng0"};

// The functions of `library` named in `names`, into `functions` in the same order; false with
// `error` when the library or one of them is missing.
template <typename... Functions>
bool load(const Library& library, std::string& error, std::pair<Functions*, const char*>... functions) {
  void* handle = ::dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
  bool found = handle != nullptr;
  ((found = found && (*functions.first = reinterpret_cast<Functions>(::dlsym(handle, functions.second))) != nullptr), ...);
  if (found) return true;
  error = std::string("writing PNG pictures needs ") + library.soname;
  // A library the process has no descriptor or memory left to load is not a package to
  // install: say that instead.
  const std::string loader_said = handle == nullptr ? ::dlerror() : "";
  for (const int shortage : {EMFILE, ENFILE, ENOMEM}) {
    const std::string reason = std::strerror(shortage);
    if (loader_said.ends_with(": " + reason)) return error += ", which can't be loaded: " + reason, false;
  }
  error += std::string(": install ") + library.package;
  return false;
}

}  // namespace

const PngLibraries* png_libraries(std::string& error) {
  static std::string why;
  static const PngLibraries* const loaded = []() -> const PngLibraries* {
    static PngLibraries libraries{};
    PngLibraries& l = libraries;
    const bool found =
        load(kZlib, why, std::pair{&l.deflateInit2_, "deflateInit2_"}, std::pair{&l.deflateReset, "deflateReset"},
             std::pair{&l.deflateSetDictionary, "deflateSetDictionary"}, std::pair{&l.deflate, "deflate"},
             std::pair{&l.deflateEnd, "deflateEnd"}, std::pair{&l.adler32, "adler32"},
             std::pair{&l.adler32_combine, "adler32_combine"}, std::pair{&l.crc32, "crc32"}) &&
        load(kSpng, why, std::pair{&l.spng_ctx_new, "spng_ctx_new"}, std::pair{&l.spng_ctx_free, "spng_ctx_free"},
             std::pair{&l.spng_set_png_stream, "spng_set_png_stream"}, std::pair{&l.spng_set_ihdr, "spng_set_ihdr"},
             std::pair{&l.spng_set_plte, "spng_set_plte"}, std::pair{&l.spng_encode_chunks, "spng_encode_chunks"},
             std::pair{&l.spng_strerror, "spng_strerror"});
    return found ? &libraries : nullptr;
  }();
  if (loaded == nullptr) error = why;
  return loaded;
}

}  // namespace host
