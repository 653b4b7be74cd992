// Escaping of the names and texts that messages show.
#include "common/printable.hpp"

#include <gtest/gtest.h>

namespace {

using host::LineBreaks;
using host::printable;

// Compares printable's result with exact strings. Control bytes and bytes outside well-formed
// UTF-8 must come back as \x and two lower-case hex digits, other text unchanged. With kKept, line
// breaks and tabs stay too, but escape and bell are still replaced.
TEST(Printable, EscapesWhatCouldDriveATerminalAndKeepsText) {
  struct Case {
    std::string text, escaped;
  };
  // One literal is split because its hex escape would take in the digits that follow; the nul case
  // gives its length, 5, since a plain C string would end at the zero byte.
  const Case cases[] = {
      {"plain name.vnx", "plain name.vnx"},
      {"-dash", "-dash"},
      {"red\x1b[31m", "red\\x1b[31m"},
      {"bell\a back\b cr\r", "bell\\x07 back\\x08 cr\\x0d"},
      {"line\nbreak\ttab", "line\\x0abreak\\x09tab"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x96\x91 \xf0\x9f\x8e\xa8", "caf\xc3\xa9 \xe2\x96\x91 \xf0\x9f\x8e\xa8"},  // UTF-8 stays
      {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},                                        // a C1 control
      {"lone\x9b", "lone\\x9b"},                                                        // not UTF-8
      {"cut\xe2\x96", "cut\\xe2\\x96"},                                                 // a sequence cut short
      {"overlong\xc0\xaf surrogate\xed\xa0\x80", "overlong\\xc0\\xaf surrogate\\xed\\xa0\\x80"},
      {std::string("nul\0x", 5), "nul\\x00x"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.escaped) << c.text;
}

TEST(Printable, KeepsLineBreaksAndTabsOfMessagesWhenAsked) {
  EXPECT_EQ(printable("\nERROR:\tname \x1b]0;x\a\n", LineBreaks::kKept), "\nERROR:\tname \\x1b]0;x\\x07\n");
}

}  // namespace
