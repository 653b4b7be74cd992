// Pictures as palette-indexed PNG, written row by row through libspng to a writer output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/render/frame.hpp"
#include "host/render/scale.hpp"
#include "host/share/png_rows.hpp"
#include "writer/output.hpp"

namespace host {

// How hard zlib works: a frame among many (or one sent to a terminal) is written fast, a picture
// to keep is made small.
enum class PngEffort { kFast, kSmallest };

// Where the PNG's bytes go, as they are made; false when they can't be taken.
using PngSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

class PngEncoder {
 public:
  // A picture of `width` by `height` source pixels, each enlarged to `scale` by `scale`. The
  // palette's identical colours are merged, and the rows take the smallest bit depth that holds
  // the colours left. Rows are sent to `sink` as they are compressed.
  PngEncoder(PngSink sink, unsigned width, unsigned height, std::span<const Rgb8> palette, PngEffort effort,
             unsigned scale = 1);
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

  // One source row: `width` indices into the palette. False, with error(), on failure.
  bool write_row(std::span<const std::uint8_t> indices);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  struct Context;
  bool fail(const std::string& why);
  bool finish();

  std::unique_ptr<Context> context_;
  PngRows rows_;
  unsigned scale_;
  std::string error_;
};

// A whole frame, then the output committed; false with `error` on failure.
bool write_png(writer::Output& out, const IndexedFrame& frame, PngEffort effort, std::string& error);

// The image as a palette PNG in memory, compressed for speed over size (it is sent to a
// terminal at once, not kept); empty if libspng fails.
std::vector<std::uint8_t> png_bytes(const IndexedFrame& image);

}  // namespace host
