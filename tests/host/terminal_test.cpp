// The terminal front-end end to end: vnxview in a tmux pane of a fixed size on a private tmux
// server, keys sent with send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.hpp"
#include "tests/support/process.hpp"
#include "tests/support/texts.hpp"

namespace {

using namespace testing_support;

const std::string kViewer = VNXVIEW_PATH;
const std::string kBanner = kVnxviewBanner.substr(0, kVnxviewBanner.size() - 1);  // as a screen line
constexpr unsigned kArtRows = 40;

// The bytes of each art row after "Row NN ", with what code page 437 shows for them; among
// them the bytes a terminal would take as controls (BEL, BS, LF, CR, ESC, DEL, CSI).
const std::vector<std::pair<std::uint8_t, std::string>> kSpecial = {
    {0xB0, "░"}, {0xB1, "▒"}, {0xB2, "▓"}, {0xDB, "█"}, {0xC9, "╔"}, {0xCD, "═"}, {0xBB, "╗"},
    {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0A, "◙"}, {0x0D, "♪"}, {0x1B, "←"}, {0x7F, "⌂"},
    {0x9B, "¢"}, {0x82, "é"}, {0xE1, "ß"}, {0x00, " "},
};

// Row r: "Row NN ", the special bytes, then dots; its colours vary along the row and by row.
std::vector<std::pair<std::uint8_t, std::string>> art_row(unsigned r) {
  std::vector<std::pair<std::uint8_t, std::string>> cells;
  char label[8];
  std::snprintf(label, sizeof label, "Row %02u ", r);
  for (const char* p = label; *p; ++p) cells.push_back({static_cast<std::uint8_t>(*p), std::string(1, *p)});
  cells.insert(cells.end(), kSpecial.begin(), kSpecial.end());
  while (cells.size() < 80) cells.push_back({'.', "."});
  return cells;
}

// What the screen shows of art row r when its first `columns` cells are visible.
std::string shown_row(unsigned r, unsigned columns = 80) {
  std::string text;
  const auto cells = art_row(r);
  for (unsigned c = 0; c < columns; ++c) text += cells[c].second;
  return text;
}

VnxParts test_art() {
  VnxParts parts = distinctive_vnx(0);
  // Every glyph's first line is its left half: a frame's dots show both colours of a cell.
  for (unsigned c = 0; c < 256; ++c) parts.font[c * 16] = 0xF0;
  for (unsigned r = 0; r < kArtRows; ++r) {
    const auto cells = art_row(r);
    for (unsigned c = 0; c < 80; ++c) {
      parts.art.push_back(cells[c].first);
      parts.art.push_back(static_cast<std::uint8_t>((((c / 5 + r) % 16) << 4) | (c % 16)));
    }
  }
  return parts;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A tmux server of our own with one session whose single pane runs `command`.
class Tmux {
 public:
  Tmux(const TempDir& dir, unsigned columns, unsigned rows, const std::string& command)
      : socket_(dir / "tmux.socket"), config_(dir / "tmux.conf") {
    std::ofstream(config_) << "set -g status off\nset -g remain-on-exit on\n";
    const Outcome started = tmux({"new-session", "-d", "-s", "art", "-x", std::to_string(columns), "-y",
                                  std::to_string(rows), "-c", dir.path().string(), command});
    if (started.status != 0) throw std::runtime_error("tmux didn't start: " + started.err);
  }
  ~Tmux() { tmux({"kill-server"}); }

  Outcome tmux(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-u", "TMUX", "tmux", "-S", socket_, "-f", config_});
    return run("/usr/bin/env", args);
  }
  std::string screen(bool colours = false) const {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "art"};
    if (colours) args.push_back("-e");
    return tmux(args).out;
  }
  std::string query(const std::string& format) const {
    std::string value = tmux({"display-message", "-p", "-t", "art", format}).out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  void keys(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"send-keys", "-t", "art"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
  }

  // Polls the screen until `holds` is true of its lines, for at most 10 seconds.
  bool until(const std::function<bool(const std::vector<std::string>&)>& holds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      last_ = screen();
      if (holds(lines_of(last_))) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until each of the screen lines reads its text.
  bool until_lines(const std::vector<std::pair<unsigned, std::string>>& expected) {
    return until([&](const std::vector<std::string>& lines) {
      for (const auto& [line, text] : expected) {
        if (line >= lines.size() || lines[line] != text) return false;
      }
      return true;
    });
  }
  bool until_line(unsigned line, const std::string& text) { return until_lines({{line, text}}); }
  const std::string& last_screen() const { return last_; }

 private:
  std::string socket_, config_;
  std::string last_;
};

// A pane that runs the viewer (with `option`, if any) on the art, then says how it ended and
// whether the terminal's settings came back, and stays open to be looked at.
struct ViewerPane {
  TempDir dir;
  std::string art = dir / "art.vnx";
  std::string pid_file = dir / "viewer.pid";
  std::optional<Tmux> tmux;

  ViewerPane(unsigned columns, unsigned rows, const VnxParts& parts = test_art(), const std::string& option = "") {
    write_file(art, vnx_bytes(parts));
    write_file(dir / "run.sh", bytes(
        "ulimit -c 0\n"
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\"\n"  // a crash ends it as without ASan
        "saved=$(stty -g)\n"
        "pid_file=$1\n"
        "shift\n"
        "sh -c 'echo $$ > \"$1\"; shift; exec \"$@\"' sh \"$pid_file\" \"$@\"\n"
        "status=$?\n"
        "if [ \"$(stty -g)\" = \"$saved\" ]; then settings=restored; else settings=changed; fi\n"
        "echo \"ended status=$status settings=$settings\"\n"
        "exec sleep 3600\n"));
    tmux.emplace(dir, columns, rows,
                 "sh '" + (dir / "run.sh") + "' '" + pid_file + "' '" + kViewer + "' " + option + " '" + art + "'");
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
  pid_t viewer_pid() const {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  // Waits for the pane's report of how the viewer ended: "ended status=N settings=restored"
  // (or "changed"), or nothing if it never came.
  std::string report() {
    std::string found;
    tmux->until([&](const std::vector<std::string>& lines) {
      for (const auto& line : lines) {
        if (const std::size_t at = line.find("ended status="); at != std::string::npos) found = line.substr(at);
      }
      const auto finished = [&](const std::string& end) {
        return found.size() >= end.size() && found.compare(found.size() - end.size(), end.size(), end) == 0;
      };
      return finished("restored") || finished("changed");
    });
    return found;
  }
  static std::string ending(int status) { return "ended status=" + std::to_string(status) + " settings=restored"; }
};

struct Rgb8 {
  unsigned r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct ShownCell {
  std::string glyph;
  std::optional<Rgb8> foreground, background;  // none: the terminal's own
};

// The lines of capture-pane -e: their characters with the colours tmux gives them. tmux sends
// only the changes, so a line starts in the colours the line above it ended in.
std::vector<std::vector<ShownCell>> screen_cells(const std::string& capture) {
  std::vector<std::vector<ShownCell>> lines;
  std::optional<Rgb8> foreground, background;
  for (const std::string& line : lines_of(capture)) {
    std::vector<ShownCell>& cells = lines.emplace_back();
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        const std::size_t end = line.find('m', i);
        std::vector<unsigned> n;
        std::istringstream in(line.substr(i + 2, end - i - 2));
        for (std::string part; std::getline(in, part, ';');) n.push_back(part.empty() ? 0 : std::stoul(part));
        for (std::size_t k = 0; k < n.size(); ++k) {
          if (n[k] == 0) foreground = background = std::nullopt;
          if (n[k] == 39) foreground = std::nullopt;
          if (n[k] == 49) background = std::nullopt;
          if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            (n[k] == 38 ? foreground : background) = Rgb8{n[k + 2], n[k + 3], n[k + 4]};
            k += 4;
          }
        }
        i = end + 1;
        continue;
      }
      const auto lead = static_cast<unsigned char>(line[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      cells.push_back({line.substr(i, length), foreground, background});
      i += length;
    }
  }
  return lines;
}

TEST(Terminal, ShowsTheArtInUnicodeWithTheRenderersColoursScrollsAndRestoresTheTerminalOnEsc) {
  ViewerPane pane(90, 30);
  Tmux& tmux = *pane.tmux;
  const std::string margin(5, ' ');  // 80x25 centred in 90x30: 5 columns and 2 rows in
  ASSERT_TRUE(tmux.until_lines({{2, margin + shown_row(0)}, {26, margin + shown_row(24)}})) << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "1 0");

  // The colours are the ones the pixel renderer gives the same cells.
  TempDir frames;
  ASSERT_EQ(run(kViewer, {"--frames=" + frames.path().string(), "--keys=Esc", pane.art}).status, 0);
  const Image frame = read_png(frames / "0001.png");
  ASSERT_EQ(frame.width, 640u);
  const auto coloured = screen_cells(tmux.screen(true));
  for (unsigned row = 0; row < 25; row += 6) {
    const auto& cells = coloured.at(2 + row);
    ASSERT_EQ(cells.size(), 85u) << row;
    for (unsigned column = 0; column < 80; ++column) {
      const ShownCell& cell = cells[5 + column];
      const std::uint8_t* lit = frame.pixel(column * 8, row * 16);
      const std::uint8_t* unlit = frame.pixel(column * 8 + 6, row * 16);
      EXPECT_EQ(cell.background, (Rgb8{unlit[0], unlit[1], unlit[2]})) << row << "," << column;
      if (cell.glyph != " ") {
        EXPECT_EQ(cell.foreground, (Rgb8{lit[0], lit[1], lit[2]})) << row << "," << column;
      }
    }
  }

  tmux.keys({"Down"});
  ASSERT_TRUE(tmux.until_lines({{2, margin + shown_row(1)}, {26, margin + shown_row(25)}})) << tmux.last_screen();
  // Ctrl-C is a key like any other: the viewer takes it and goes on.
  tmux.keys({"C-c", "Down"});
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(2))) << tmux.last_screen();
  // Keys in other terminals' forms: rxvt End, then VT220 Home.
  tmux.keys({"-H", "1b", "5b", "38", "7e"});
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(kArtRows - 25))) << tmux.last_screen();
  tmux.keys({"-H", "1b", "5b", "31", "7e"});
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(0))) << tmux.last_screen();

  tmux.keys({"Escape"});
  ASSERT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
  EXPECT_EQ(lines_of(tmux.last_screen()).at(0), kBanner);
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(Terminal, RedrawsOnResizeCentringOrShowingTheTopLeftWithoutWrapping) {
  ViewerPane pane(90, 30);
  Tmux& tmux = *pane.tmux;
  ASSERT_TRUE(tmux.until_line(2, std::string(5, ' ') + shown_row(0))) << tmux.last_screen();

  tmux.tmux({"resize-window", "-t", "art", "-x", "100", "-y", "35"});
  ASSERT_TRUE(tmux.until_line(5, std::string(10, ' ') + shown_row(0))) << tmux.last_screen();

  tmux.tmux({"resize-window", "-t", "art", "-x", "60", "-y", "20"});
  ASSERT_TRUE(tmux.until([](const std::vector<std::string>& lines) {
    if (lines.size() != 20) return false;
    for (unsigned row = 0; row < 20; ++row) {
      if (lines[row] != shown_row(row, 60)) return false;
    }
    return true;
  })) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
}

// Art whose top half is one colour and bottom half another, drawn with the art's own font:
// character 1 all lit in colour 4 above, character 0 unlit on colour 9 below, and between them
// character 2, lit in its top eight lines only.
VnxParts halves_art() {
  VnxParts parts = distinctive_vnx(0);
  std::fill(parts.font.begin(), parts.font.begin() + 3 * 16, 0);
  std::fill_n(parts.font.begin() + 1 * 16, 16, 0xFF);
  std::fill_n(parts.font.begin() + 2 * 16, 8, 0xFF);
  for (unsigned r = 0; r < 25; ++r) {
    const std::uint8_t character = r < 12 ? 1 : r == 12 ? 2 : 0;
    for (unsigned c = 0; c < 80; ++c) parts.art.insert(parts.art.end(), {character, 0x94});
  }
  return parts;
}

TEST(Terminal, PixelsShowTheFrameFittedToTheTerminalInItsColours) {
  ViewerPane pane(100, 30, halves_art(), "--pixels");
  Tmux& tmux = *pane.tmux;
  TempDir frames;
  ASSERT_EQ(run(kViewer, {"--frames=" + frames.path().string(), "--keys=Esc", pane.art}).status, 0);
  const Image frame = read_png(frames / "0001.png");
  const std::uint8_t* top = frame.pixel(0, 0);
  const std::uint8_t* bottom = frame.pixel(0, frame.height - 1);
  const Rgb8 upper{top[0], top[1], top[2]}, lower{bottom[0], bottom[1], bottom[2]};
  ASSERT_NE(upper, lower);

  // The 640x400 frame fills the terminal's rows, centred: its top half in the upper colour, the
  // rest in the lower, in each cell's visible colours (a space shows no foreground, a full block
  // no background); the left margin is left alone. (Without -N tmux leaves out the spaces at
  // the end of a line, coloured or not.)
  const auto shows_halves = [&](unsigned columns, unsigned rows, unsigned width) {
    const auto lines = screen_cells(tmux.tmux({"capture-pane", "-p", "-e", "-N", "-t", "art"}).out);
    if (lines.size() != rows) return false;
    const unsigned left = (columns - width) / 2;
    for (unsigned row = 0; row < rows; ++row) {
      const auto& cells = lines[row];
      if (cells.size() < left + width) return false;
      const Rgb8 expected = row < rows / 2 ? upper : lower;
      for (unsigned column = 0; column < left + width; ++column) {
        const ShownCell& cell = cells[column];
        if (column < left) {
          if (cell.glyph != " " || cell.background) return false;
          continue;
        }
        if (cell.glyph != "█" && cell.background != expected) return false;
        if (cell.glyph != " " && cell.foreground != expected) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(tmux.until([&](const auto&) { return shows_halves(100, 30, 96); })) << tmux.screen(true);
  tmux.tmux({"resize-window", "-t", "art", "-x", "160", "-y", "50"});
  ASSERT_TRUE(tmux.until([&](const auto&) { return shows_halves(160, 50, 160); })) << tmux.screen(true);

  tmux.keys({"Escape"});
  ASSERT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "0 1");
}

TEST(Terminal, EndingSignalsRestoreTheTerminalAndEndTheViewerWithTheSignal) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGSEGV, SIGABRT}) {
    ViewerPane pane(90, 30);
    Tmux& tmux = *pane.tmux;
    ASSERT_TRUE(tmux.until_line(2, std::string(5, ' ') + shown_row(0))) << tmux.last_screen();
    const pid_t viewer = pane.viewer_pid();
    ASSERT_GT(viewer, 0);
    ASSERT_EQ(kill(viewer, signal_number), 0);
    EXPECT_EQ(pane.report(), ViewerPane::ending(128 + signal_number)) << tmux.last_screen();
    EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "0 1") << "signal " << signal_number;
  }
}

// A batch export with standard error on a terminal: a progress line (files done of total, the
// current name, the time), erased at the end. (Without a terminal there is none: see the
// export tests.)
TEST(Terminal, BatchExportShowsItsProgressAndErasesIt) {
  TempDir dir;
  for (const char* name : {"one.vnx", "two.vnx", "three.vnx"}) write_file(dir / name, vnx_bytes(test_art()));
  // The pane waits for the word, so that everything written to it is caught.
  Tmux tmux(dir, 100, 10,
            "sh -c 'while [ ! -e go ]; do sleep 0.05; done; \"$0\" --png=pics/ one.vnx two.vnx three.vnx; "
            "echo ended $?; exec sleep 3600' '" + kViewer + "'");
  ASSERT_EQ(tmux.tmux({"pipe-pane", "-t", "art", "-o", "cat >> '" + (dir / "pane.log") + "'"}).status, 0);
  write_file(dir / "go", {});
  ASSERT_TRUE(tmux.until_line(0, "ended 0")) << tmux.last_screen();
  std::ifstream in(dir / "pane.log");
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(written.find("\r[0/3] one.vnx  0:00 elapsed\x1b[K"), std::string::npos) << written;
  const auto erased = written.rfind("\r\x1b[K");
  ASSERT_NE(erased, std::string::npos) << written;
  EXPECT_LT(erased, written.find("ended 0"));
  EXPECT_TRUE(std::filesystem::exists(dir / "pics/three.png"));
}

}  // namespace
