// Where the final block of a raw deflate stream starts, and where its bits end, found by reading
// the stream's blocks through: their codes are decoded, nothing is inflated. The page's export
// compresses the whole art in pieces with the browser's compressor, which ends each piece's
// stream with a final block; knowing where that block lies lets the next piece's blocks follow
// it in one zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

// Bit positions counted from the stream's first byte, each byte's lowest bit first.
struct FinalBlock {
  std::uint64_t start;  // the block's first header bit, the one that marks it final
  std::uint64_t end;    // the bit after its end-of-block code (or its stored bytes)
};

enum class FinalBlockSearch { found, not_deflate, ends_early };

FinalBlockSearch find_final_block(const std::uint8_t* bytes, std::size_t size, FinalBlock& found);

}  // namespace web
