// The runtimes' own printf formatting, against the C library's for the same formats.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/dos/format.hpp"

namespace {

// Each format is run through the runtime's formatter and through vsnprintf, and the two texts must
// match. This side collects the output byte by byte through a callback and also checks that the
// returned count equals the bytes delivered.
std::string ours(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  const int count =
      dos::format([](void* into, char byte) { static_cast<std::string*>(into)->push_back(byte); }, &text, format, args);
  va_end(args);
  EXPECT_EQ(count, static_cast<int>(text.size()));
  return text;
}

std::string theirs(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The arguments are expanded twice, so they must have no side effects.
#define SAME(format, ...) EXPECT_EQ(ours(format, __VA_ARGS__), theirs(format, __VA_ARGS__)) << format

TEST(Format, IntegersInEveryBaseWidthAndFlag) {
  SAME("%d %i %u", 0, -7, 42u);
  SAME("%ld of %ld", 2147483647L, -2147483647L - 1);
  SAME("%lld %llu", -9223372036854775807LL - 1, 18446744073709551615ULL);
  // Short sizes narrow the promoted int: 300 prints as 44 with %hhd, and 70000 as 4464 with %hd.
  SAME("%zu %hhd %hd %hu", std::size_t{123456}, 300, 70000, 70000);
  SAME("[%5d] [%-5d] [%05d] [%+d] [% d] [%.3d] [%8.3d] [%-+6d]", 42, 42, -42, 42, 42, 7, -7, 3);
  SAME("%x %X %#x %#X %o %#o %#x", 0xbeefu, 0xbeefu, 255u, 255u, 8u, 8u, 0u);
  // A negative width from an argument means left-justify: -6 pads the 2 on the right.
  SAME("[%*d] [%-*d] [%.*d] [%.0d]", 6, 1, -6, 2, 4, 3, 0);
  SAME("[%08.3d] [%-08d]", 5, 5);
}

TEST(Format, TextCharactersAndPercent) {
  SAME("%s|%.3s|%10s|%-10s|%.80s", "art", "abcdef", "right", "left", "status");
  SAME("%c%c [%3c] [%-3c] 100%%", 'o', 'k', 'x', 'y');
  SAME("%s and %s are the same file\n", "IN.PCX", "in.pcx");
  EXPECT_EQ(ours("%.5s", "ab\0cd"), "ab");
  // A lone % at the end is undefined for the C library, so the expected text is written out.
  EXPECT_EQ(ours("end %"), "end ");
}

}  // namespace
