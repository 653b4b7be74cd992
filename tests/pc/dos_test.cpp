// The DOS runtime: keyboard, console output, text mode switching, streams, find-first, heap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/share/headless.hpp"
#include "pc/dos/conio.hpp"
#include "pc/dos/dos.hpp"
#include "pc/dos/stdio.hpp"
#include "pc/machine.hpp"
#include "tests/support/process.hpp"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// The tests call the DOS runtime as a program would, then look at the machine behind it: text
// memory, cursor, palette, held output, free heap and clock. All of that state sits in the global
// pc::machine(), which is reset around each test so that expectations can start from power-on
// values. Keys and bells need a host, so tests that use them attach a scripted one first. The two
// helpers read text memory directly rather than through the runtime under test.
class Dos : public ::testing::Test {
 protected:
  void SetUp() override { pc::machine().reset(); }
  void TearDown() override { pc::machine().reset(); }

  // Row y (from 1) of the screen as characters.
  std::string row_text(unsigned y, unsigned from = 1, unsigned to = 80) {
    std::string s;
    // A cell is two bytes, character then attribute, and rows are 80 cells. Column 3 of row 2 is
    // at (80 + 2) * 2 = 164. The stride is fixed, so this holds for 80-column modes only.
    for (unsigned x = from; x <= to; ++x) s += static_cast<char>(pc::machine().vga.memory.text[((y - 1) * 80 + x - 1) * 2]);
    return s;
  }
  std::uint8_t attribute_at(unsigned x, unsigned y) {
    return pc::machine().vga.memory.text[((y - 1) * 80 + x - 1) * 2 + 1];
  }
};

TEST_F(Dos, GetchGivesZeroThenScanCodeForExtendedKeys) {
  // Each scripted key is a character and a scan code. A character of 0 takes two getch calls, 0
  // and then the scan code; for 'a' the scan code 0x1E is never returned.
  host::HeadlessHost keys(pc::machine(), {{0, 0x48}, {'a', 0x1E}, {3, 0x2E}}, std::nullopt);
  pc::machine().attach(keys);
  EXPECT_EQ(dos::getch(), 0);
  EXPECT_EQ(dos::getch(), 0x48);
  EXPECT_EQ(dos::getch(), 'a');
  EXPECT_EQ(dos::getch(), 3);   // Ctrl-C is a key like any other
  // Past the end of the script getch gives Esc instead of waiting, so a loop on the keyboard can't
  // hang the test.
  EXPECT_EQ(dos::getch(), 27);  // script used up
}

TEST_F(Dos, PuttextCopiesRowsAndRefusesRectanglesOffTheScreen) {
  // Six cells of two bytes, lettered 'a' to 'f'; the first call uses only the first four.
  std::uint8_t cells[2 * 3 * 2];
  for (int i = 0; i < 12; i += 2) {
    cells[i] = static_cast<std::uint8_t>('a' + i / 2);
    cells[i + 1] = 0x1E;
  }
  // Both corners are inclusive and count from 1, so this is two columns by two rows, taken row by
  // row from the cells.
  EXPECT_EQ(dos::puttext(79, 24, 80, 25, cells), 1);
  EXPECT_EQ(row_text(24, 79, 80), "ab");
  EXPECT_EQ(row_text(25, 79, 80), "cd");
  EXPECT_EQ(attribute_at(80, 25), 0x1E);
  EXPECT_EQ(dos::puttext(80, 25, 81, 25, cells), 0);
  EXPECT_EQ(dos::puttext(1, 0, 1, 1, cells), 0);
}

TEST_F(Dos, TextmodeSetsAModeOnlyWhenItDiffers) {
  pc::Machine& pc = pc::machine();
  // The odd colour is a marker: a real mode set reloads the palette, so its survival shows that
  // the first call did nothing.
  pc.vga.dac.set_colour(0, {1, 2, 3});
  dos::textmode(dos::C80);
  EXPECT_EQ(pc.vga.dac.colour(0), (pc::vga::Rgb{1, 2, 3}));
  dos::textmode(dos::C40);
  EXPECT_EQ(pc.video.columns(), 40u);
  dos::textmode(dos::C80);
  // Coming back from C40 is a real change, so the marker is gone and the right edge is 80 again.
  EXPECT_EQ(pc.vga.dac.colour(0), (pc::vga::Rgb{0, 0, 0}));
  EXPECT_EQ(pc.dos.console.right, 80u);
}

TEST_F(Dos, CprintfWritesWithTheConsoleAttribute) {
  dos::textcolor(15);
  dos::textbackground(1);
  dos::gotoxy(3, 2);
  dos::cprintf("%s-%d", "ab", 7);
  EXPECT_EQ(row_text(2, 3, 6), "ab-7");
  // Background 1 is the high four bits and foreground 15 the low four: 0x1F.
  EXPECT_EQ(attribute_at(3, 2), 0x1F);
  // The text fills columns 3 to 6, so column 7 keeps the power-on attribute.
  EXPECT_EQ(attribute_at(7, 2), 0x07);
}

TEST_F(Dos, CprintfControlBytes) {
  struct Case {
    const char* text;
    const char* row24;
    const char* row25;
    unsigned x, y;
  };
  // Starting on row 25 makes a line feed scroll. In the last case "ab" leaves the cursor at column
  // 3, the scroll lifts "ab" to row 24, and "cd" goes to columns 3 and 4, leaving the cursor at 5.
  const Case cases[] = {
      {"abc\rX", "", "Xbc", 2, 25},             // CR: back to column 1
      {"abc\b\bX", "", "aXc", 3, 25},           // BS: one column left each
      {"\b\bab", "", "ab", 3, 25},              // BS stops at column 1
      {"ab\ncd", "ab", "  cd", 5, 25},          // LF: one row down, same column; past row 25 scrolls
  };
  for (const Case& c : cases) {
    pc::machine().reset();
    dos::gotoxy(1, 25);
    dos::cprintf("%s", c.text);
    // Only as many columns as the expected text has are compared, so an empty string checks
    // nothing on that row.
    EXPECT_EQ(row_text(24, 1, static_cast<unsigned>(std::string(c.row24).size())), c.row24) << c.text;
    EXPECT_EQ(row_text(25, 1, static_cast<unsigned>(std::string(c.row25).size())), c.row25) << c.text;
    EXPECT_EQ(pc::machine().dos.console.x, c.x) << c.text;
    EXPECT_EQ(pc::machine().dos.console.y, c.y) << c.text;
  }
}

TEST_F(Dos, CprintfWrapsAfterColumn80AndScrollsAtTheBottom) {
  host::HeadlessHost host(pc::machine(), {}, std::nullopt);
  pc::machine().attach(host);
  dos::gotoxy(1, 1);
  dos::cprintf("top");
  dos::gotoxy(1, 25);
  // The 80th character wraps at once, without waiting for an 81st, so the screen has scrolled
  // before the bell. The bell goes to the host and takes no cell, which leaves the cursor at
  // column 1.
  dos::cprintf("%s\a", std::string(80, 'z').c_str());
  EXPECT_EQ(row_text(24), std::string(80, 'z'));  // the row moved up
  EXPECT_EQ(row_text(25), std::string(80, ' '));
  EXPECT_EQ(row_text(1, 1, 3), "   ");  // the top row scrolled away
  EXPECT_EQ(pc::machine().dos.console.x, 1u);
  EXPECT_EQ(pc::machine().dos.console.y, 25u);
  EXPECT_EQ(host.bells(), 1u);
}

TEST_F(Dos, StreamsRefuseDirectoriesAndReadNothingBeforeTheStart) {
  TempDir dir;
  EXPECT_EQ(dos::fopen(dir.path().c_str(), "rb"), nullptr);
  const std::string name = dir / "f.bin";
  write_file(name, {10, 20, 30, 40});
  dos::FILE* f = dos::fopen(name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::fseek(f, -2, SEEK_END), 0);
  EXPECT_EQ(dos::fgetc(f), 30);
  // Seeking before the start succeeds, but reads from there give nothing and leave the caller's
  // buffer untouched.
  EXPECT_EQ(dos::fseek(f, -1, SEEK_SET), 0);
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(dos::fread(buffer, 4, 1, f), 0u);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(dos::fgetc(f), EOF);
  EXPECT_EQ(dos::fseek(f, -10, SEEK_END), 0);  // before the start from the end, too
  EXPECT_EQ(dos::fgetc(f), EOF);
  // A valid seek recovers the stream: neither the bad position nor the end of file sticks.
  EXPECT_EQ(dos::fseek(f, 1, SEEK_SET), 0);
  EXPECT_EQ(dos::fgetc(f), 20);
  EXPECT_EQ(dos::fseek(f, 9, SEEK_SET), 0);
  EXPECT_EQ(dos::fgetc(f), EOF);
  // This second stream stays open on purpose. With f closed by hand, fcloseall has exactly one
  // left to count.
  dos::FILE* g = dos::fopen(name.c_str(), "rb");
  EXPECT_EQ(dos::fclose(f), 0);
  EXPECT_EQ(dos::fcloseall(), 1);
  (void)g;
  EXPECT_EQ(dos::fopen((dir / "missing").c_str(), "rb"), nullptr);
}

TEST_F(Dos, FindFirstSeesOrdinaryFilesOnly) {
  TempDir dir;
  write_file(dir / "art.vnx", std::vector<std::uint8_t>(1234));
  write_file(dir / ".hidden", std::vector<std::uint8_t>(5));
  ::mkdir((dir / "sub").c_str(), 0700);
  dos::ffblk block{};
  EXPECT_EQ(dos::findfirst((dir / "art.vnx").c_str(), &block, 0), 0);
  EXPECT_EQ(std::int32_t{block.ff_fsize}, 1234);  // a copy: the field lies where DOS puts it, unaligned
  EXPECT_STREQ(block.ff_name, "art.vnx");
  // A name starting with a dot counts as hidden and is found only when the attribute mask asks for
  // it.
  EXPECT_EQ(dos::findfirst((dir / ".hidden").c_str(), &block, 0), -1);
  EXPECT_EQ(dos::findfirst((dir / ".hidden").c_str(), &block, dos::FA_HIDDEN), 0);
  EXPECT_EQ(dos::findfirst((dir / "sub").c_str(), &block, 0), -1);
  EXPECT_EQ(dos::findfirst((dir / "none").c_str(), &block, 0), -1);
  EXPECT_EQ(dos::findfirst("/dev/null", &block, 0), -1);
  EXPECT_EQ(dos::findfirst(nullptr, &block, 0), -1);
}

TEST_F(Dos, FarHeapHasWhatConventionalMemoryLeaves) {
  // After one block of 64001 bytes, 35999 are left, so a second fails until the first is freed.
  pc::machine().dos.far_heap_free = 100000;
  void* a = dos::farmalloc(64001);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dos::farmalloc(64001), nullptr);
  dos::farfree(a);
  void* b = dos::farmalloc(64001);
  EXPECT_NE(b, nullptr);
  dos::farfree(b);
}

// A program's pointers into video memory, made before its main, are the powered machine's
// memory: what it writes through them is on the screen, and the screen's power-on text is there.
TEST_F(Dos, FarPointersIntoVideoMemoryReachTheScreen) {
  // Offset 160 is one row of 80 two-byte cells, so the pointer starts at row 2, column 1.
  auto* text = static_cast<std::uint8_t*>(dos::MK_FP(0xB800, 160));
  auto* graphics = static_cast<std::uint8_t*>(dos::MK_FP(0xA000, 320));
  EXPECT_EQ(text[0], ' ');
  EXPECT_EQ(text[1], 0x07);
  text[0] = 'A';
  graphics[5] = 9;
  EXPECT_EQ(row_text(2, 1, 1), "A");
  EXPECT_EQ(pc::machine().vga.memory.graphics[325], 9);
  // The segment and offset are recovered from an ordinary host pointer by where it lies in video
  // memory.
  EXPECT_EQ(dos::FP_SEG(graphics), 0xA000);
  EXPECT_EQ(dos::FP_OFF(graphics + 5), 325);
}

TEST_F(Dos, ExitUnwindsWithItsStatusAndPrintIsKept) {
  dos::printf("%s %d\n", "out", 5);
  try {
    // Exit throws instead of ending the process, so the test can catch the status and carry on.
    dos::exit(3);
    FAIL();
  } catch (const pc::ProcessExit& e) {
    EXPECT_EQ(e.status, 3);
  }
  EXPECT_EQ(pc::machine().dos.standard_output, "out 5\n");
}

TEST_F(Dos, DelayAdvancesTheClock) {
  dos::delay(50);
  dos::delay(20);
  EXPECT_EQ(pc::machine().dos.clock_ms, 70u);
}

}  // namespace
