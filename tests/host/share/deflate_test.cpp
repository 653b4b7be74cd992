/*
 * Drives a block-wise, multithreaded deflate through its output callback and checks the result
 * with zlib's own one-call functions. One helper makes repeatable input, one feeds it in pieces
 * and gathers the stream, and one unpacks it again. The tests compare streams made with different
 * thread counts and piece sizes, measure the size against a single zlib stream, and make the
 * callback fail to see the error come back.
 */
#include "host/share/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Rows that repeat with a little noise, as rendered art does, so that matches reach across the
// blocks' cuts; `size` bytes.
Bytes art_like(std::size_t size) {
  Bytes bytes(size);
  // The fixed seed gives the same bytes for the same size on each call, so two streams of one
  // input can be compared.
  std::mt19937 noise(7);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i % 321) * 13 / 7 + (noise() % 50 == 0 ? noise() : 0));
  }
  return bytes;
}

// The stream for `input`, written in pieces of `piece` bytes.
Bytes compressed(const Bytes& input, unsigned threads, int level = 9, std::size_t piece = 4000) {
  Bytes out;
  host::Deflate deflate(
      [&out](const std::uint8_t* bytes, std::size_t size) {
        out.insert(out.end(), bytes, bytes + size);
        return true;
      },
      level, 9, threads);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    EXPECT_TRUE(deflate.write(input.data() + at, std::min(piece, input.size() - at)));
  }
  EXPECT_TRUE(deflate.finish()) << deflate.error();
  return out;
}

Bytes inflated(const Bytes& stream, std::size_t expected) {
  // The spare byte lets a stream that unpacks to one byte too many show as a wrong size, and keeps
  // the buffer from being empty when nothing is expected.
  Bytes out(expected + 1);
  uLongf size = out.size();
  EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(size);
  return out;
}

TEST(Deflate, OneStreamWhateverTheThreadsSameBytesAndZlibReadsItBack) {
  const std::size_t block = host::Deflate::kBlockBytes;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, block, block + 1, 5 * block + 12345}) {
    const Bytes input = art_like(size);
    const Bytes alone = compressed(input, 1);
    EXPECT_EQ(inflated(alone, size), input) << size << " bytes";
    for (const unsigned threads : {2u, 7u}) {
      EXPECT_EQ(compressed(input, threads, 9, 100000), alone) << size << " bytes on " << threads << " threads";
    }
  }
}

TEST(Deflate, TheCutsCostAlmostNothingAgainstOneWholeStream) {
  const Bytes input = art_like(8 * host::Deflate::kBlockBytes);
  uLongf whole = compressBound(static_cast<uLong>(input.size()));
  Bytes reference(whole);
  ASSERT_EQ(compress2(reference.data(), &whole, input.data(), static_cast<uLong>(input.size()), 9), Z_OK);
  EXPECT_LE(compressed(input, 4).size(), whole + whole / 100);
}

TEST(Deflate, AnOutputThatFailsStopsTheStreamAndSaysSo) {
  const Bytes input = art_like(4 * host::Deflate::kBlockBytes);
  for (const unsigned threads : {1u, 3u}) {
    std::size_t taken = 0;
    host::Deflate deflate([&taken](const std::uint8_t*, std::size_t size) { return (taken += size) < 100; }, 9, 9,
                          threads);
    bool written = deflate.write(input.data(), input.size());
    // The failure may surface in write or wait until finish, so either will do; once write has
    // failed, finish isn't called.
    written = written && deflate.finish();
    EXPECT_FALSE(written);
    EXPECT_EQ(deflate.error(), "the output can't be written");
  }
}

}  // namespace
