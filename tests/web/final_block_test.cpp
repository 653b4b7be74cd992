// The final block of raw deflate streams that zlib wrote: after blocks of every kind, and in
// every kind itself.
#include "web/final_block.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::size_t size) {
  Bytes bytes;
  for (int line = 0; bytes.size() < size; ++line) {
    const std::string words = "row " + std::to_string(line) + ": the glyphs and their colours, " + std::to_string(line * 37 % 101) + "\n";
    bytes.insert(bytes.end(), words.begin(), words.end());
  }
  bytes.resize(size);
  return bytes;
}

Bytes noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 12345;
  for (auto& byte : bytes) byte = (state = state * 1103515245u + 12345u) >> 24;
  return bytes;
}

struct Written {
  Bytes stream;
  std::size_t final_starts_at;  // the byte the final block starts on
};

// `before` compressed and ended with a sync flush (none when it is empty), then `last` with the
// stream's end: small enough that it makes one block, the final one.
Written deflated(const Bytes& before, const Bytes& last, int level, int strategy) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&stream, before.size() + last.size()) + 64);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  auto feed = [&](const Bytes& bytes, int flush) {
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    EXPECT_NE(deflate(&stream, flush), Z_STREAM_ERROR);
  };
  if (!before.empty()) feed(before, Z_SYNC_FLUSH);
  const std::size_t final_starts_at = stream.total_out;
  feed(last, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return {out, final_starts_at};
}

struct Case {
  const char* what;
  Bytes before, last;
  int level, strategy;
  int type;  // of the final block: 0 stored, 1 fixed codes, 2 dynamic codes
};

class FinalBlockTest : public testing::TestWithParam<Case> {};

TEST_P(FinalBlockTest, IsFoundWhereZlibBeganIt) {
  const Case& c = GetParam();
  const Written written = deflated(c.before, c.last, c.level, c.strategy);
  web::FinalBlock found{};
  ASSERT_EQ(web::find_final_block(written.stream.data(), written.stream.size(), found), web::FinalBlockSearch::found) << c.what;
  EXPECT_EQ(found.start, written.final_starts_at * 8) << c.what;
  // zlib pads the final block's last byte, and writes nothing after it.
  EXPECT_EQ((found.end + 7) / 8, written.stream.size()) << c.what;
  EXPECT_GT(found.end, found.start + 3) << c.what;
  const std::uint8_t header = written.stream[found.start / 8] >> (found.start % 8);
  const int type = (found.start % 8 == 7 ? header | written.stream[found.start / 8 + 1] << 1 : header) >> 1 & 3;
  EXPECT_EQ(type, c.type) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FinalBlockTest,
    testing::Values(
        Case{"text alone, dynamic codes", {}, text(20000), 6, Z_DEFAULT_STRATEGY, 2},
        Case{"after many dynamic blocks", text(400000), text(3000), 6, Z_DEFAULT_STRATEGY, 2},
        Case{"noise, stored", text(5000), noise(10000), 6, Z_DEFAULT_STRATEGY, 0},
        Case{"after stored blocks, stored", noise(200000), noise(1000), 0, Z_DEFAULT_STRATEGY, 0},
        Case{"fixed codes after fixed codes", text(100000), text(500), 6, Z_FIXED, 1},
        Case{"codes without matches, dynamic", noise(100000), text(4000), 6, Z_HUFFMAN_ONLY, 2},
        Case{"runs, fixed codes", Bytes(300000, 7), Bytes(2000, 0), 9, Z_RLE, 1},
        Case{"an empty final block, fixed codes", text(1000), {}, 6, Z_DEFAULT_STRATEGY, 1}));

TEST(FinalBlock, DataThatIsNotDeflateOrEndsEarlyIsSaidToBe) {
  web::FinalBlock found{};
  const Bytes reserved = {0x07};  // final, of the block type deflate reserves
  EXPECT_EQ(web::find_final_block(reserved.data(), reserved.size(), found), web::FinalBlockSearch::not_deflate);
  const Written written = deflated(text(100000), text(2000), 6, Z_DEFAULT_STRATEGY);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, written.stream.size() / 2, written.stream.size() - 1}) {
    EXPECT_EQ(web::find_final_block(written.stream.data(), cut, found), web::FinalBlockSearch::ends_early) << "cut at " << cut;
  }
}

}  // namespace
