// The terminal key decoder: every sequence family, split anywhere across reads, lone Esc,
// unknown sequences, modifiers and plain bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/input.hpp"

namespace {

using pc::Key;

constexpr Key kEsc{27, 0x01}, kUp{0, 0x48}, kDown{0, 0x50}, kLeft{0, 0x4B}, kRight{0, 0x4D};
constexpr Key kHome{0, 0x47}, kEnd{0, 0x4F}, kPgUp{0, 0x49}, kPgDn{0, 0x51}, kIns{0, 0x52}, kDel{0, 0x53};
constexpr Key kEnter{13, 0x1C}, kBackspace{8, 0x0E}, kTab{9, 0x0F};
constexpr Key F(unsigned n) { return {0, static_cast<std::uint8_t>(0x3A + n)}; }
constexpr Key Char(char c) { return {static_cast<std::uint8_t>(c), 0}; }
constexpr Key Scan(std::uint8_t scan) { return {0, scan}; }

struct Case {
  std::string bytes;
  std::vector<Key> keys;
  // The last key is an Esc that only the timeout can tell from the start of a sequence.
  bool ends_in_lone_esc = false;
};

std::string describe(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x21 && c < 0x7F ? "%c" : "<%02X>", c);
    out += hex;
  }
  return out;
}

std::vector<Key> decode(const std::vector<std::string>& chunks, bool& pending_at_end) {
  host::TerminalKeyDecoder decoder;
  std::vector<Key> keys;
  for (const auto& chunk : chunks) decoder.feed(chunk, keys);
  pending_at_end = decoder.pending();
  return keys;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Cursor keys, CSI (normal mode) and SS3 (application mode).
      {"\x1b[A", {kUp}}, {"\x1b[B", {kDown}}, {"\x1b[C", {kRight}}, {"\x1b[D", {kLeft}},
      {"\x1bOA", {kUp}}, {"\x1bOB", {kDown}}, {"\x1bOC", {kRight}}, {"\x1bOD", {kLeft}},
      // Home and End in their xterm, VT220 and rxvt forms.
      {"\x1b[H", {kHome}}, {"\x1b[1~", {kHome}}, {"\x1b[7~", {kHome}}, {"\x1bOH", {kHome}},
      {"\x1b[F", {kEnd}}, {"\x1b[4~", {kEnd}}, {"\x1b[8~", {kEnd}}, {"\x1bOF", {kEnd}},
      {"\x1b[5~", {kPgUp}}, {"\x1b[6~", {kPgDn}}, {"\x1b[2~", {kIns}}, {"\x1b[3~", {kDel}},
      // Function keys: xterm SS3, VT220/rxvt tilde forms, the Linux console.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {F(1), F(2), F(3), F(4)}},
      {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {F(1), F(2), F(3), F(4), F(5)}},
      {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {F(6), F(7), F(8), F(9), F(10)}},
      {"\x1b[[A\x1b[[E", {F(1), F(5)}},
      {"\x1b[23~\x1b[24~", {Scan(0x85), Scan(0x86)}},  // F11, F12
      // Modifiers, as the BIOS reports them: Shift leaves cursor keys alone.
      {"\x1b[1;2A", {kUp}}, {"\x1b[1;5A", {Scan(0x8D)}}, {"\x1b[1;3D", {Scan(0x9B)}},
      {"\x1b[1;5C", {Scan(0x74)}}, {"\x1b[5;5~", {Scan(0x84)}}, {"\x1b[6;5~", {Scan(0x76)}},
      {"\x1b[1;2P", {Scan(0x54)}}, {"\x1b[15;5~", {Scan(0x62)}}, {"\x1b[21;3~", {Scan(0x71)}},
      {"\x1b[1;7H", {Scan(0x97)}},                                     // Ctrl-Alt: Alt wins
      {"\x1bO5C", {Scan(0x74)}},                                       // old xterm Ctrl-Right
      {"\x1b[2$", {kIns}}, {"\x1b[5^", {Scan(0x84)}}, {"\x1b[11^", {Scan(0x5E)}},  // rxvt
      {"\x1b[a", {kUp}}, {"\x1b[c", {kRight}}, {"\x1bOa", {Scan(0x8D)}}, {"\x1bOd", {Scan(0x73)}},
      {"\x1b[Z", {Scan(0x0F)}},  // Shift-Tab
      // The keypad in application mode.
      {"\x1bOM", {kEnter}}, {"\x1bOp\x1bOy\x1bOk", {Char('0'), Char('9'), Char('+')}},
      // Plain bytes.
      {"\r", {kEnter}}, {"\n", {kEnter}}, {"\x7f", {kBackspace}}, {"\b", {kBackspace}}, {"\t", {kTab}},
      {"aZ ~", {Char('a'), Char('Z'), Char(' '), Char('~')}},
      {"\x03", {Char(3)}}, {"\x01\x1a\x1c", {Char(1), Char(26), Char(28)}},
      {std::string(1, '\0'), {Scan(0x03)}},  // Ctrl-@
      // Esc alone, twice, and before a sequence or another key.
      {"\x1b", {kEsc}, true},
      {"\x1b\x1b", {kEsc, kEsc}, true},
      {"\x1b\x1b[A", {kEsc, kUp}},
      {"\x1b\r", {kEsc, kEnter}},
      {"a\x1b", {Char('a'), kEsc}, true},
      // Alt with a letter or digit.
      {"\x1bx\x1bQ\x1b" "1\x1b" "0", {Scan(0x2D), Scan(0x10), Scan(0x78), Scan(0x81)}},
      // Unknown and broken sequences go whole, taking nothing after them.
      {"\x1b[99~x", {Char('x')}}, {"\x1b[16~", {}}, {"\x1b[E", {}}, {"\x1bOz", {}},
      {"\x1b[?1;2c", {}}, {"\x1b[<0;10;5M", {}}, {"\x1b[1;2;3A", {}}, {"\x1b[200~", {}},
      {"\x1b[ @", {}}, {"\x1b[[Z", {}}, {"\x1b[99~\x1b[B", {kDown}},
      {"\x1b[12\x1b[A", {kUp}},  // a new Esc breaks the first one off
      {"\x1b[1\r", {kEnter}},    // so does a control key, which counts
      // Terminals' answers to queries, OSC, DCS, APC, PM and SOS strings ended by BEL or ST, go
      // whole, whatever they hold, and the keys around them are kept.
      {"\x1b]11;rgb:0000/1111/ffff\x07x", {Char('x')}},
      {"a\x1b]11;rgb:ffff/ffff/ffff\x1b\\\x1b[B", {Char('a'), kDown}},
      {"\x1bP1$r0;1m\x1b\\\x1bP>|kitty(0.26)\x1b\\", {}},
      {"\x1b_Gi=31;OK\x1b\\\x1b_Gi=1;EINVAL:bad [A] \x7f\r\x1b\\q", {Char('q')}},
      {"\x1b^private\x1b\\\x1bXstart\x1b\\", {}},
      {"\x1bPno end\x1b[A", {kUp}},  // an Esc that starts no ST ends the string and starts anew
      {"\x1b\\", {}},                 // an ST whose string broke off
      // The mouse wheel is Up and Down (with Ctrl held: Ctrl-Up), in SGR and X10 reports; other
      // buttons, releases and movement are nothing.
      {"\x1b[<64;10;5M\x1b[<65;200;100M", {kUp, kDown}},
      {"\x1b[<80;1;1M", {Scan(0x8D)}},
      {"\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<35;3;4M\x1b[<64;1;1m\x1b[<66;1;1M", {}},
      {"\x1b[M`!!\x1b[Ma\xff\xff", {kUp, kDown}},
      {"\x1b[M !!x\x1b[M#\x1b\x1b", {Char('x')}},
      // UTF-8 text is dropped.
      {"a\xc3\xa9\xe2\x96\x91z", {Char('a'), Char('z')}},
  };
  return table;
}

TEST(TerminalKeys, DecodesEachSequenceWhateverTheReadsItArrivesIn) {
  for (const Case& c : cases()) {
    std::vector<Key> before_timeout = c.keys;
    if (c.ends_in_lone_esc) before_timeout.pop_back();
    // All at once, byte by byte, and split in two at every place.
    std::vector<std::vector<std::string>> splits = {{c.bytes}, {}};
    for (const char byte : c.bytes) splits[1].push_back(std::string(1, byte));
    for (std::size_t at = 1; at < c.bytes.size(); ++at) splits.push_back({c.bytes.substr(0, at), c.bytes.substr(at)});
    for (const auto& chunks : splits) {
      bool pending = false;
      EXPECT_EQ(decode(chunks, pending), before_timeout) << describe(c.bytes) << " in " << chunks.size() << " reads";
      EXPECT_EQ(pending, c.ends_in_lone_esc) << describe(c.bytes);
    }
  }
}

// Focus reports are no keys: focus in is told once, focus out is dropped.
TEST(TerminalKeys, FocusInIsToldAndNoKey) {
  host::TerminalKeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b[O\x1b[", keys);
  EXPECT_FALSE(decoder.take_focus_in());
  decoder.feed("Ia", keys);
  EXPECT_EQ(keys, std::vector<Key>{Char('a')});
  EXPECT_TRUE(decoder.take_focus_in());
  EXPECT_FALSE(decoder.take_focus_in());
}

TEST(TerminalKeys, TimeoutMakesALoneEscTheEscKeyAndDropsAnUnfinishedSequence) {
  const struct {
    std::string bytes;
    std::vector<Key> keys;
  } table[] = {
      {"\x1b", {kEsc}}, {"\x1b[", {}}, {"\x1b[1;5", {}}, {"\x1bO", {}}, {"\x1b[[", {}}, {"", {}},
      // A string's opening alone was typed: Alt-P (Alt+Shift+P), Esc and ']'; a string cut off
      // and a mouse report cut off go.
      {"\x1bP", {Scan(0x19)}}, {"\x1b]", {kEsc, Char(']')}}, {"\x1b]11;rgb:00", {}}, {"\x1bPq#0\x1b", {}},
      {"\x1b[<64;1", {}}, {"\x1b[M`", {}},
  };
  for (const auto& c : table) {
    host::TerminalKeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(c.bytes, keys);
    EXPECT_EQ(decoder.pending(), !c.bytes.empty()) << describe(c.bytes);
    decoder.timeout(keys);
    EXPECT_EQ(keys, c.keys) << describe(c.bytes);
    EXPECT_FALSE(decoder.pending());
    // Afterwards the decoder starts afresh.
    keys.clear();
    decoder.feed("[A", keys);
    EXPECT_EQ(keys, (std::vector<Key>{Char('['), Char('A')})) << describe(c.bytes);
  }
}

// Kitty's keyboard protocol gives Esc at once, and every key in it the key its legacy bytes give.
TEST(TerminalKeys, UnambiguousKeysAreTheKeysOfTheirLegacyBytes) {
  // The keys the bytes give, with the wait for more ended where the decoder needs it.
  const auto keys_of = [](const std::string& bytes) {
    host::TerminalKeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(bytes, keys);
    decoder.timeout(keys);
    return keys;
  };
  const auto without_wait = [](const std::string& bytes) {
    host::TerminalKeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(bytes, keys);
    return !decoder.pending();
  };
  const struct {
    std::string unambiguous, legacy;
  } table[] = {
      {"\x1b[27u", "\x1b"},          {"\x1b[97;5u", "\x01"},           {"\x1b[97;3u", "\x1b" "a"},
      {"\x1b[49;3u", "\x1b" "1"},     {"\x1b[97;69u", "\x01"},          {"\x1b[32;5u", std::string(1, '\0')},
      {"\x1b[91;5u", "\x1b"},         {"\x1b[9;2u", "\x1b[Z"},
      {"\x1b[57399u", "0"},           {"\x1b[57411u", "*"},             {"\x1b[57414u", "\r"},
      {"\x1b[57419;5u", "\x1b[1;5A"}, {"\x1b[57426u", "\x1b[3~"},       {"\x1b[97;7u", "\x1b\x01"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(keys_of(c.unambiguous), keys_of(c.legacy)) << describe(c.unambiguous);
    EXPECT_FALSE(keys_of(c.unambiguous).empty()) << describe(c.unambiguous);
    EXPECT_TRUE(without_wait(c.unambiguous)) << describe(c.unambiguous);
  }
  // Keys that have no legacy bytes of their own, and codes that are no key of the PC's.
  EXPECT_EQ(keys_of("\x1b[27;3u"), (std::vector<Key>{Scan(0x01)}));  // Alt-Esc
  EXPECT_EQ(keys_of("\x1b[13;3u"), (std::vector<Key>{Scan(0x1C)}));  // Alt-Enter
  EXPECT_EQ(keys_of("\x1b[127;5u"), (std::vector<Key>{{0x7F, 0x0E}}));  // Ctrl-Backspace
  EXPECT_EQ(keys_of("\x1b[57427u\x1b[900u\x1b[57441u"), std::vector<Key>{});
}

TEST(TerminalKeys, EscThenABracketAfterTheWaitIsNoSequence) {
  host::TerminalKeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b", keys);
  decoder.timeout(keys);
  decoder.feed("[B", keys);
  EXPECT_EQ(keys, (std::vector<Key>{kEsc, Char('['), Char('B')}));
}

}  // namespace
