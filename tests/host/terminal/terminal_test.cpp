// The terminal front-end end to end: vnxview in a tmux pane of a fixed size on a private tmux
// server, keys sent with send-keys, the screen read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios/video.hpp"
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

// The stand-in BIOS's own font, whose glyphs the cells view draws as their code page 437
// characters; the art's palette is its own.
VnxParts test_art() {
  VnxParts parts = distinctive_vnx(0);
  const auto font = pc::bios::default_font();
  std::copy(font.begin(), font.end(), parts.font.begin());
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
  Tmux(const TempDir& dir, unsigned columns, unsigned rows, const std::string& command, const std::string& options = "")
      : socket_(dir / "tmux.socket"), config_(dir / "tmux.conf") {
    std::ofstream(config_) << "set -g status off\nset -g remain-on-exit on\n" << options;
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

// How the pane's terminal is set up for the viewer: its environment (COLORTERM=truecolor unless
// a row says otherwise; "-u NAME" takes NAME out), a wrapper that runs before it, tmux options.
struct PaneSetup {
  std::vector<std::string> environment = {"COLORTERM=truecolor"};
  std::string wrapper = {};
  std::string tmux_options = {};
};

// A pane that runs the viewer (with `option`, if any) on the art, then says how it ended and
// whether the terminal's settings came back, and stays open to be looked at.
struct ViewerPane {
  TempDir dir;
  std::string art = dir / "art.vnx";
  std::string pid_file = dir / "viewer.pid";
  std::string settings_file = dir / "settings";
  std::optional<Tmux> tmux;

  ViewerPane(unsigned columns, unsigned rows, const VnxParts& parts = test_art(), const std::string& option = "",
             const PaneSetup& setup = {}) {
    write_file(art, vnx_bytes(parts));
    write_file(dir / "run.sh", bytes(
        "ulimit -c 0\n"
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\"\n"  // a crash ends it as without ASan
        "saved=$(stty -g)\n"
        "echo \"$saved\" > \"$1\"\n"
        "shift\n"
        "\"$@\"\n"
        "status=$?\n"
        "if [ \"$(stty -g)\" = \"$saved\" ]; then settings=restored; else settings=changed; fi\n"
        "echo \"ended status=$status settings=$settings\"\n"
        "exec sleep 3600\n"));
    // env takes the variables it unsets before those it sets.
    std::string unset, set;
    for (std::size_t i = 0; i < setup.environment.size(); ++i) {
      if (setup.environment[i] == "-u" && i + 1 < setup.environment.size()) {
        unset += " -u " + setup.environment[++i];
      } else {
        set += " " + setup.environment[i];
      }
    }
    tmux.emplace(dir, columns, rows,
                 "sh '" + (dir / "run.sh") + "' '" + settings_file + "' env" + unset + set + " " + setup.wrapper +
                     " sh -c 'echo $$ > \"$0\"; exec \"$@\"' '" + pid_file + "' '" + kViewer + "' " + option + " '" +
                     art + "'",
                 setup.tmux_options);
  }
  static std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
  pid_t viewer_pid() const {
    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  // Whether the pane's terminal has the settings it had before the viewer started.
  bool settings_as_before() const {
    std::string before;
    std::getline(std::ifstream(settings_file), before);
    std::string now = run("/bin/stty", {"-g", "-F", tmux->query("#{pane_tty}")}).out;
    if (!now.empty() && now.back() == '\n') now.pop_back();
    return !before.empty() && now == before;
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
  const auto font = pc::bios::default_font();
  for (unsigned row = 0; row < 25; row += 6) {
    const auto& cells = coloured.at(2 + row);
    ASSERT_EQ(cells.size(), 85u) << row;
    const auto art = art_row(row);
    for (unsigned column = 0; column < 80; ++column) {
      const ShownCell& cell = cells[5 + column];
      // A lit and an unlit dot of the cell's glyph, where it has them.
      std::optional<Rgb8> lit, unlit;
      for (unsigned dot = 0; dot < 128; ++dot) {
        const bool on = (font[art[column].first * 16 + dot / 8] >> (7 - dot % 8)) & 1;
        const std::uint8_t* p = frame.pixel(column * 8 + dot % 8, row * 16 + dot / 8);
        (on ? lit : unlit) = Rgb8{p[0], p[1], p[2]};
      }
      if (unlit) {
        EXPECT_EQ(cell.background, unlit) << row << "," << column;
      }
      if (lit && cell.glyph != " ") {
        EXPECT_EQ(cell.foreground, lit) << row << "," << column;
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

// GNU screen holds a lone Esc back while a window has asked for mouse reports: the viewer asks
// for none there, and one Esc leaves it.
TEST(Terminal, OneEscLeavesTheViewerInGnuScreen) {
  TempDir sockets;
  ViewerPane pane(90, 30, test_art(), "",
                  {.environment = {"SCREENDIR=" + (sockets / "screen")}, .wrapper = "screen -c /dev/null"});
  Tmux& tmux = *pane.tmux;
  ASSERT_TRUE(tmux.until_line(2, std::string(5, ' ') + shown_row(0))) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
}

TEST(Terminal, CellsRedrawOnResizeCentringOrShowingTheTopLeftWithoutWrappingAndSaySoAfterwards) {
  ViewerPane pane(90, 30, test_art(), "--view=cells");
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
  // Once the terminal is back, the user learns that part of the screen wasn't seen.
  const std::string said = tmux.last_screen();
  EXPECT_NE(said.find("vnxview: the terminal showed 20 of the screen's 25 rows"), std::string::npos) << said;
  EXPECT_NE(said.find("vnxview: the terminal showed 60 of the screen's 80 columns"), std::string::npos) << said;
}

TEST(Terminal, AutomaticViewKeepsTextInCellsOnATerminalOneRowShort) {
  // 80x24, as tmux's status line leaves an 80x25 window: text in the default font stays text,
  // all of it but row 25, and the viewer says so afterwards.
  ViewerPane pane(80, 24);
  Tmux& tmux = *pane.tmux;
  ASSERT_TRUE(tmux.until([](const std::vector<std::string>& lines) {
    if (lines.size() < 24) return false;
    for (unsigned row = 0; row < 24; ++row) {
      char expected[8];
      std::snprintf(expected, sizeof expected, "Row %02u", row);
      if (lines[row].find(expected) == std::string::npos) return false;
    }
    return true;
  })) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
  EXPECT_NE(tmux.last_screen().find("the terminal showed 24 of the screen's 25 rows"), std::string::npos)
      << tmux.last_screen();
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

  // The 640x400 frame as large as fits on a whole number of its pixels to a cell, centred: its
  // top half in the upper colour, the rest in the lower, in each cell's visible colours (a space
  // shows no foreground, a full block no background); the margin is black. (Without -N tmux
  // leaves out the spaces at the end of a line, coloured or not.)
  // Each cell stands for `across` x `down` of the frame's pixels; it may show the colours of
  // what it covers: the upper half, the lower half, black beyond the frame's edge.
  const auto shows_halves = [&](unsigned columns, unsigned rows, unsigned width, unsigned height, unsigned across,
                                unsigned down) {
    const auto lines = screen_cells(tmux.tmux({"capture-pane", "-p", "-e", "-N", "-t", "art"}).out);
    if (lines.size() != rows) return false;
    const unsigned left = (columns - width) / 2, top = (rows - height) / 2;
    const Rgb8 black{0, 0, 0};
    for (unsigned row = top; row < top + height; ++row) {
      const auto& cells = lines[row];
      if (cells.size() < left + width) return false;
      const unsigned y0 = (row - top) * down, y1 = y0 + down;
      for (unsigned column = 0; column < left + width; ++column) {
        const ShownCell& cell = cells[column];
        if (column < left) {
          if (cell.glyph != " " || cell.background != black) return false;
          continue;
        }
        const unsigned x1 = (column - left + 1) * across;
        const bool has_upper = y0 < frame.height / 2, has_lower = y1 > frame.height / 2;
        const bool black_below = y1 > frame.height, black_beside = x1 > frame.width;
        const bool has_black = black_below || black_beside;
        // A cell has two colours: where more regions meet (black on two sides makes two), they mix.
        if (has_upper + has_lower + black_below + black_beside > 2) continue;
        const auto shows = [&](const std::optional<Rgb8>& colour) {
          return (colour == upper && has_upper) || (colour == lower && has_lower) || (colour == black && has_black);
        };
        if (cell.glyph != "█" && !shows(cell.background)) return false;
        if (cell.glyph != " " && !shows(cell.foreground)) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(tmux.until([&](const auto&) { return shows_halves(100, 30, 92, 29, 7, 14); })) << tmux.screen(true);
  tmux.tmux({"resize-window", "-t", "art", "-x", "160", "-y", "50"});
  ASSERT_TRUE(tmux.until([&](const auto&) { return shows_halves(160, 50, 160, 50, 4, 8); })) << tmux.screen(true);

  tmux.keys({"Escape"});
  ASSERT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "0 1");
}

// Every signal whose default action ends the process: the terminal is given back exactly, and
// the viewer ends by that signal.
TEST(Terminal, EndingSignalsRestoreTheTerminalAndEndTheViewerWithTheSignal) {
  std::vector<int> signals = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGPIPE,   SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,
                              SIGILL,  SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,
                              SIGTRAP, SIGSTKFLT, SIGPWR, SIGIO};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) signals.push_back(signal_number);
  for (const int signal_number : signals) {
    ViewerPane pane(90, 30);
    Tmux& tmux = *pane.tmux;
    ASSERT_TRUE(tmux.until_line(2, std::string(5, ' ') + shown_row(0))) << tmux.last_screen();
    const pid_t viewer = pane.viewer_pid();
    ASSERT_GT(viewer, 0);
    ASSERT_EQ(kill(viewer, signal_number), 0);
    EXPECT_EQ(pane.report(), ViewerPane::ending(128 + signal_number)) << "signal " << signal_number << "\n"
                                                                       << tmux.last_screen();
    EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag} #{mouse_standard_flag} #{mouse_sgr_flag}"), "0 1 0 0")
        << "signal " << signal_number;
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

// Runs its command as a shell with job control runs a job: in a process group of its own that
// has the terminal, so that the stop signals stop it (the kernel ignores them for a group whose
// parent is outside the session, as the pane's shell is), with the signals a shell resets for
// its jobs at their default, and waits for it to end. Told SIGUSR1, it takes the terminal back
// as a shell does when its job stops; SIGUSR2 is `fg`: the terminal to the job, and SIGCONT.
const std::string kAsAJob =
    "python3 -c '"
    "import os, signal, sys\n"
    "pid = os.fork()\n"
    "if pid == 0:\n"
    "    os.setpgid(0, 0)\n"
    "    signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
    "    os.tcsetpgrp(0, os.getpgrp())\n"
    "    for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):\n"
    "        signal.signal(number, signal.SIG_DFL)\n"
    "    os.execvp(sys.argv[1], sys.argv[1:])\n"
    "signal.signal(signal.SIGTTOU, signal.SIG_IGN)\n"
    "signal.signal(signal.SIGUSR1, lambda *_: os.tcsetpgrp(0, os.getpgrp()))\n"
    "signal.signal(signal.SIGUSR2, lambda *_: (os.tcsetpgrp(0, pid), os.killpg(pid, signal.SIGCONT)))\n"
    "while True:\n"
    "    status = os.waitpid(pid, os.WUNTRACED)[1]\n"
    "    if not os.WIFSTOPPED(status): break\n"
    "os.tcsetpgrp(0, os.getpgrp())\n"
    "sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))\n"
    "'";

// The process that runs the viewer as a job: the viewer's parent.
// Fields of /proc/PID/stat after the command's name: state, parent, process group, session,
// terminal, the terminal's foreground process group.
struct ProcessStat {
  pid_t parent = 0, group = 0, foreground_group = 0;
};

ProcessStat stat_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  long session = 0, terminal = 0;
  ProcessStat stat;
  fields >> state >> stat.parent >> stat.group >> session >> terminal >> stat.foreground_group;
  return stat;
}

pid_t parent_of(pid_t pid) { return stat_of(pid).parent; }

// Stopped (as by Ctrl-Z in a shell), the viewer gives the terminal back as it was; continued,
// it takes it again and draws everything anew, and its keys work as before.
TEST(Terminal, StopSignalsGiveTheTerminalBackUntilTheViewerIsContinued) {
  for (const int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
    ViewerPane pane(90, 30, test_art(), "", {{"COLORTERM=truecolor"}, kAsAJob, ""});
    Tmux& tmux = *pane.tmux;
    const std::string margin(5, ' ');
    ASSERT_TRUE(tmux.until_line(2, margin + shown_row(0))) << tmux.last_screen();
    const pid_t viewer = pane.viewer_pid();
    ASSERT_EQ(kill(viewer, signal_number), 0);
    if (signal_number != SIGSTOP) {  // no handler sees SIGSTOP: the terminal can't be given back
      ASSERT_TRUE(tmux.until([&](const auto&) { return tmux.query("#{alternate_on} #{cursor_flag}") == "0 1"; }))
          << "signal " << signal_number;
      EXPECT_TRUE(pane.settings_as_before()) << "signal " << signal_number;
      EXPECT_EQ(tmux.query("#{mouse_standard_flag}"), "0");
    }
    // Meanwhile the shell's terminal is changed, as a shell's prompt would: the viewer takes it
    // again, raw, and draws the screen anew.
    run("/bin/stty", {"-F", tmux.query("#{pane_tty}"), "sane"});
    ASSERT_EQ(kill(viewer, SIGCONT), 0);
    ASSERT_TRUE(tmux.until_lines({{2, margin + shown_row(0)}, {26, margin + shown_row(24)}}))
        << "signal " << signal_number << "\n" << tmux.last_screen();
    EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "1 0");
    tmux.keys({"PgDn"});
    ASSERT_TRUE(tmux.until_line(2, margin + shown_row(kArtRows - 25))) << "signal " << signal_number;
    tmux.keys({"Escape"});
    EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << "signal " << signal_number << "\n" << tmux.last_screen();
  }
}

// The viewer as a job of a shell of its own in a 90x30 pane, its first screen shown.
struct ViewerJob {
  ViewerPane pane{90, 30, test_art(), "", {{"COLORTERM=truecolor"}, kAsAJob, ""}};
  pid_t viewer = 0, shell = 0;

  void start() {
    ASSERT_TRUE(pane.tmux->until_line(2, std::string(5, ' ') + shown_row(0))) << pane.tmux->last_screen();
    viewer = pane.viewer_pid();
    shell = parent_of(viewer);
    ASSERT_GT(shell, 1);
  }

  // The shell takes the terminal, as it does when the job stops.
  void shell_takes_the_terminal() {
    ASSERT_EQ(kill(shell, SIGUSR1), 0);
    ASSERT_TRUE(pane.tmux->until([&](const auto&) {
      const ProcessStat state = stat_of(shell);
      return state.foreground_group == state.group;
    })) << "the shell never took the terminal";
  }
};

// Stopped and then continued in the background (`bg`), the viewer leaves the terminal to the
// shell; only `fg` gives it back to the viewer, which then takes it and draws anew.
TEST(Terminal, ContinuedInTheBackgroundTheViewerLeavesTheTerminalToTheShell) {
  ViewerJob job;
  ASSERT_NO_FATAL_FAILURE(job.start());
  ViewerPane& pane = job.pane;
  Tmux& tmux = *pane.tmux;
  const pid_t viewer = job.viewer, job_shell = job.shell;
  ASSERT_EQ(kill(viewer, SIGTSTP), 0);
  ASSERT_TRUE(tmux.until([&](const auto&) { return tmux.query("#{alternate_on} #{cursor_flag}") == "0 1"; }));
  ASSERT_NO_FATAL_FAILURE(job.shell_takes_the_terminal());
  ASSERT_EQ(kill(viewer, SIGCONT), 0);  // bg
  // A resize meanwhile would make a viewer that draws in the background show itself.
  tmux.tmux({"resize-window", "-t", "art", "-x", "92", "-y", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "0 1");
  EXPECT_TRUE(pane.settings_as_before());
  for (const auto& line : lines_of(tmux.screen())) EXPECT_EQ(line.find("Row "), std::string::npos) << line;
  ASSERT_EQ(kill(job_shell, SIGUSR2), 0);  // fg
  ASSERT_TRUE(tmux.until_lines({{2, std::string(6, ' ') + shown_row(0)}, {26, std::string(6, ' ') + shown_row(24)}}))
      << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{alternate_on} #{cursor_flag}"), "1 0");
  tmux.keys({"PgDn"});
  ASSERT_TRUE(tmux.until_line(2, std::string(6, ' ') + shown_row(kArtRows - 25))) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
}

// Stopped by SIGSTOP, which no handler sees, and continued in the background: the viewer gives
// the terminal back then, as it does when a stop it sees comes; `fg` gives it to the viewer again.
TEST(Terminal, StoppedUnseenAndContinuedInTheBackgroundTheViewerGivesTheTerminalBack) {
  ViewerJob job;
  ASSERT_NO_FATAL_FAILURE(job.start());
  ViewerPane& pane = job.pane;
  Tmux& tmux = *pane.tmux;
  const std::string margin(5, ' ');
  const pid_t viewer = job.viewer, job_shell = job.shell;
  ASSERT_EQ(kill(viewer, SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(job.shell_takes_the_terminal());
  ASSERT_EQ(kill(viewer, SIGCONT), 0);  // bg
  ASSERT_TRUE(tmux.until([&](const auto&) { return tmux.query("#{alternate_on} #{cursor_flag}") == "0 1"; }))
      << tmux.last_screen();
  EXPECT_TRUE(pane.settings_as_before());
  ASSERT_EQ(kill(job_shell, SIGUSR2), 0);  // fg
  ASSERT_TRUE(tmux.until_lines({{2, margin + shown_row(0)}, {26, margin + shown_row(24)}})) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
}

// The terminal named by TERM, COLORTERM and the locale: shown in the colours it has, or not at
// all with the message that says how else to run the viewer.
TEST(Terminal, TermAndLocaleDecideHowTheScreenIsShown) {
  const struct {
    std::vector<std::string> environment;
    const char* colours;  // the SGR form of the colours sent, or null: not shown
  } table[] = {
      {{"-u", "TERM"}, nullptr},
      {{"TERM=dumb"}, nullptr},
      {{"TERM=xterm-256color", "LC_ALL=en_US.ISO-8859-1"}, nullptr},
      {{"TERM=xterm-256color", "LANG=de_DE@euro"}, nullptr},
      {{"TERM=xterm-256color", "LC_CTYPE=ko_KR.EUC-KR\x1b[31m"}, nullptr},  // shown escaped
      {{"TERM=linux"}, "16"},
      {{"TERM=screen", "-u", "COLORTERM"}, "256"},
      {{"TERM=screen.xterm-256color", "-u", "COLORTERM"}, "256"},
      {{"TERM=screen", "COLORTERM=truecolor"}, "24-bit"},
      {{"TERM=xterm-256color", "-u", "COLORTERM", "LANG=C"}, "24-bit"},
      {{"TERM=xterm-256color", "-u", "COLORTERM", "-u", "LANG", "-u", "LC_ALL", "LC_CTYPE=C.UTF-8"}, "24-bit"},
  };
  for (const auto& row : table) {
    std::string name;
    for (const auto& part : row.environment) name += part + " ";
    // Without an alternate screen, as GNU screen by default: the art must still go on exit.
    ViewerPane pane(90, 30, test_art(), "", {row.environment, "", "set -g alternate-screen off\n"});
    Tmux& tmux = *pane.tmux;
    if (row.colours == nullptr) {
      ASSERT_EQ(pane.report(), ViewerPane::ending(2)) << name << tmux.last_screen();
      const auto lines = lines_of(tmux.last_screen());
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0].rfind("vnxview: the terminal can't show the screen: ", 0), 0u) << name << lines[0];
      if (name.find("EUC-KR") != std::string::npos) {
        EXPECT_NE(lines[0].find("ko_KR.EUC-KR\\x1b[31m isn't UTF-8"), std::string::npos) << lines[0];
      }
      EXPECT_EQ(lines[1].rfind("vnxview: this needs a terminal to show its screen.", 0), 0u) << name << lines[1];
      continue;
    }
    const std::string margin(5, ' ');
    ASSERT_TRUE(tmux.until_lines({{2, margin + shown_row(0)}, {26, margin + shown_row(24)}})) << name << tmux.last_screen();
    const std::string coloured = tmux.screen(true);
    const bool direct = coloured.find("38;2;") != std::string::npos;
    const bool palette = coloured.find("38;5;") != std::string::npos;
    if (std::string(row.colours) == "24-bit") {
      EXPECT_TRUE(direct && !palette) << name;
    }
    if (std::string(row.colours) == "256") {
      EXPECT_TRUE(palette && !direct) << name;
    }
    if (std::string(row.colours) == "16") {
      EXPECT_FALSE(direct || palette) << name;
      // The art's bright and dark colours both come through: characters in 9x, backgrounds 4x.
      EXPECT_NE(coloured.find("\x1b[9"), std::string::npos) << name;
      EXPECT_NE(coloured.find("\x1b[4"), std::string::npos) << name;
    }
    tmux.keys({"Escape"});
    ASSERT_EQ(pane.report(), ViewerPane::ending(0)) << name << tmux.last_screen();
    const auto lines = lines_of(tmux.last_screen());
    EXPECT_EQ(lines.at(0), kBanner) << name;
    for (const auto& line : lines) EXPECT_EQ(line.find("Row "), std::string::npos) << name << line;
  }
}

// The nearest colours: the test art's colours come out as the nearest of each palette.
TEST(Terminal, ColoursAreTheNearestThePaletteHas) {
  VnxParts parts = test_art();  // the default font, in which '#' is drawn as itself
  parts.art.clear();
  // Colour 1 a pure red, colour 2 a grey between two of the cube's levels, on black.
  const std::uint8_t red[] = {63, 0, 0}, grey[] = {30, 30, 30};
  std::copy(red, red + 3, parts.palette.begin() + 3);
  std::copy(grey, grey + 3, parts.palette.begin() + 6);
  for (unsigned c = 0; c < 80 * 25; ++c) parts.art.insert(parts.art.end(), {static_cast<std::uint8_t>('#'), c < 1000 ? std::uint8_t{0x01} : std::uint8_t{0x02}});
  const struct {
    const char* term;
    std::string red, grey;
  } table[] = {
      {"TERM=screen", "38;5;196", "38;5;243"},  // the cube's red; grey 121 is 232 + 11's 118
      {"TERM=linux", "31", "90"},               // red, not the brighter red; dark grey
  };
  for (const auto& row : table) {
    ViewerPane pane(80, 25, parts, "", {{row.term, "-u", "COLORTERM"}, "", ""});
    Tmux& tmux = *pane.tmux;
    ASSERT_TRUE(tmux.until_line(24, std::string(80, '#'))) << row.term << tmux.last_screen();
    const std::string coloured = tmux.screen(true);
    EXPECT_NE(coloured.find(row.red), std::string::npos) << row.term << coloured.substr(0, 200);
    EXPECT_NE(coloured.find(row.grey), std::string::npos) << row.term << coloured.substr(coloured.size() / 2, 200);
    tmux.keys({"Escape"});
    EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << row.term;
  }
}

// A terminal whose file description was left non-blocking by another program still gets every
// row: the viewer waits for it to take them.
TEST(Terminal, NonBlockingTerminalGetsTheWholeScreen) {
  const std::string non_blocking =
      "python3 -c 'import fcntl, os, sys; fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK); "
      "os.execvp(sys.argv[1], sys.argv[1:])'";
  ViewerPane pane(200, 60, test_art(), "--pixels", {{"COLORTERM=truecolor"}, non_blocking, ""});
  Tmux& tmux = *pane.tmux;
  // --pixels fills every one of the 60 rows: the last one drawn shows the art's colours.
  ASSERT_TRUE(tmux.until([&](const auto&) {
    const auto cells = screen_cells(tmux.tmux({"capture-pane", "-p", "-e", "-N", "-t", "art"}).out);
    return cells.size() == 60 && !cells[59].empty() && cells[59][20].background.has_value();
  })) << tmux.screen(true);
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
}

// The mouse wheel scrolls; a terminal's answers to queries are not keys, and Ctrl-Z is a key
// like Ctrl-C, not a stop.
TEST(Terminal, WheelScrollsAndAnswersAndCtrlZAreNoEsc) {
  ViewerPane pane(90, 30);
  Tmux& tmux = *pane.tmux;
  const std::string margin(5, ' ');
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(0))) << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{mouse_standard_flag} #{mouse_sgr_flag}"), "1 1");
  // SGR wheel down, twice (pressed 65), then up once (64).
  for (const char* button : {"65", "65", "64"}) {
    std::vector<std::string> keys = {"-H", "1b", "5b", "3c"};
    for (const char c : std::string(button) + ";10;5M") {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      keys.push_back(hex);
    }
    tmux.keys(keys);
  }
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(1))) << tmux.last_screen();
  // An OSC answer (a background colour), a DCS and a kitty APC answer, then Ctrl-Z, then Down.
  for (const std::string& answer : {std::string("\x1b]11;rgb:0000/0000/0000\x1b\\"), std::string("\x1bP1$r0m\x1b\\"),
                                    std::string("\x1b_Gi=31;OK\x1b\\")}) {
    std::vector<std::string> keys = {"-H"};
    for (const char c : answer) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      keys.push_back(hex);
    }
    tmux.keys(keys);
  }
  tmux.keys({"C-z", "Down"});
  ASSERT_TRUE(tmux.until_line(2, margin + shown_row(2))) << tmux.last_screen();
  tmux.keys({"Escape"});
  EXPECT_EQ(pane.report(), ViewerPane::ending(0)) << tmux.last_screen();
  EXPECT_EQ(tmux.query("#{mouse_standard_flag} #{mouse_sgr_flag}"), "0 0");
}

}  // namespace
