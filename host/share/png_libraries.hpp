// zlib and libspng, loaded the first time a run writes a picture, so that a run that writes none
// (a conversion, a terminal session, --version) loads neither.
#pragma once

#include <spng.h>
#include <zlib.h>

#include <string>

namespace host {

// The functions the pictures use, by their own names.
struct PngLibraries {
  decltype(&::deflateInit2_) deflateInit2_;
  decltype(&::deflateReset) deflateReset;
  decltype(&::deflateSetDictionary) deflateSetDictionary;
  decltype(&::deflate) deflate;
  decltype(&::deflateEnd) deflateEnd;
  decltype(&::adler32) adler32;
  decltype(&::adler32_combine) adler32_combine;
  decltype(&::crc32) crc32;
  decltype(&::spng_ctx_new) spng_ctx_new;
  decltype(&::spng_ctx_free) spng_ctx_free;
  decltype(&::spng_set_png_stream) spng_set_png_stream;
  decltype(&::spng_set_ihdr) spng_set_ihdr;
  decltype(&::spng_set_plte) spng_set_plte;
  decltype(&::spng_encode_chunks) spng_encode_chunks;
  decltype(&::spng_strerror) spng_strerror;
};

// Loaded once and kept for the rest of the run; null, and `error` names the library and its
// package, when one can't be loaded.
const PngLibraries* png_libraries(std::string& error);

}  // namespace host
