// The terminal front-end: the adapter's picture on the terminal at standard output, keys from
// the terminal at standard input, over a terminal session that gives the terminal back as it
// was on every way out.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/front_end/front_end.hpp"
#include "host/terminal/detect.hpp"
#include "host/terminal/display.hpp"
#include "host/terminal/input.hpp"
#include "host/terminal/session.hpp"
#include "host/terminal/symbols.hpp"
#include "host/terminal/terminal.hpp"

namespace host {

namespace {

constexpr int kInput = TerminalSession::kInput, kOutput = TerminalSession::kOutput;

// How long the terminal has to answer the queries about what it can show, the terminal outside
// tmux to answer them through tmux (a longer way, through tmux's server and often ssh; its own
// device attributes end the wait as soon as they come), and tmux to say whether it passes
// images on.
constexpr int kQueryMilliseconds = 100, kOuterQueryMilliseconds = 300, kTmuxMilliseconds = 500;

class Terminal final : public FrontEnd {
 public:
  Terminal(pc::Machine& machine, View view, SymbolColours symbol_colours, std::string program_name,
           TerminalColours colours)
      : machine_(machine),
        view_(view),
        symbol_colours_(symbol_colours),
        program_name_(std::move(program_name)),
        colours_(colours) {}
  ~Terminal() override { end(); }

  pc::Key read_key() override;
  void pause(unsigned milliseconds) override;
  void bell() override {
    if (session_) session_->write("\a");
  }
  void end() override;

 private:
  void start();
  void show();
  void read_input();
  // Takes in what has already come from the terminal, without waiting.
  void read_waiting_input();

  pc::Machine& machine_;
  const View view_;
  const SymbolColours symbol_colours_;
  const std::string program_name_;
  const TerminalColours colours_;
  std::optional<TerminalSession> session_;
  std::optional<TerminalDisplay> display_;
  TerminalKeyDecoder decoder_;
  std::deque<pc::Key> keys_;
  bool input_ended_ = false;
};

// The terminal is only taken over once there is something to show, so a program that ends
// straight away with a message leaves the screen alone.
void Terminal::start() {
  if (session_) return;
  session_.emplace();

  // What the terminal can show; keys typed meanwhile are kept.
  TerminalAbilities abilities = abilities_from_environment([](const char* name) { return std::getenv(name); });
  std::string typed;
  query_terminal(kInput, kOutput, terminal_queries(abilities), kQueryMilliseconds, abilities, typed);
  // Inside tmux, images go to the terminal outside it only where tmux passes them on: that
  // terminal is asked what it shows, through tmux, and the pane asks to hear when it is shown
  // again, since tmux then paints its own cells over the image.
  if (abilities.tmux && (is_image_view(view_) || view_ == View::kAuto)) {
    abilities.tmux_passthrough = tmux_passes_images_on(kTmuxMilliseconds);
    if (abilities.tmux_passthrough == true) {
      TerminalAbilities outer;
      query_terminal(kInput, kOutput, outer_terminal_queries(), kOuterQueryMilliseconds, outer, typed);
      take_outer_abilities(abilities, outer);
      session_->report_focus();
    }
  }
  std::vector<pc::Key> keys;
  if (abilities.unambiguous_keys) {
    session_->ask_unambiguous_keys();
  }
  decoder_.feed(typed, keys);
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  display_.emplace(view_, abilities, colours_, symbol_colours_);
}

void Terminal::end() {
  if (!session_) return;
  if (display_) session_->write(display_->leave());
  session_->set_farewell({});
  session_.reset();
  if (display_) {
    for (const std::string& notice : display_->notices()) std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), notice.c_str());
  }
}

void Terminal::show() {
  start();
  if (!session_->holds_terminal()) return;  // stopped and continued in the background: the shell has it
  winsize size{};
  if (::ioctl(kOutput, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  // tmux paints its own cells over a passed-on image whenever it shows the pane again (a window
  // switch, an attach): told so by focus reports, the image is drawn anew.
  const bool shown_again = decoder_.take_focus_in() && is_image_view(display_->shown_view());
  const std::string out = display_->update(
      machine_.vga, terminal_size(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel, display_->abilities()),
      session_->take_redraw() || shown_again);
  // Kitty keeps images apart from the text: they are taken away on every way out.
  if (display_->shown_view() == View::kKitty) session_->set_farewell(display_->farewell());
  session_->write(out);
}

void Terminal::read_waiting_input() {
  pollfd input{kInput, POLLIN, 0};
  while (!input_ended_ && ::poll(&input, 1, 0) == 1 && input.revents != 0) {
    read_input();
    if (!keys_.empty()) return;
  }
}

void Terminal::read_input() {
  std::uint8_t bytes[4096];
  const ssize_t count = ::read(kInput, bytes, sizeof bytes);
  std::vector<pc::Key> keys;
  if (count > 0) {
    decoder_.feed(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(count)), keys);
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    input_ended_ = true;  // the terminal hung up
    decoder_.timeout(keys);
  }
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

pc::Key Terminal::read_key() {
  for (;;) {
    // While keys are waiting, the screens between them aren't drawn: only the one the last
    // of them leaves, as the program waits for more.
    if (keys_.empty()) read_waiting_input();
    if (keys_.empty()) show();
    if (!keys_.empty()) {
      const pc::Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    // Without a terminal to read from, the program is told Esc, as when scripted keys run out.
    if (input_ended_) return pc::kEscKey;
    const bool sequence_begun = decoder_.pending();
    const auto began = std::chrono::steady_clock::now();
    if (session_->wait(sequence_begun ? TerminalKeyDecoder::kEscWaitMilliseconds : -1, true)) {
      read_input();
    } else if (sequence_begun && std::chrono::steady_clock::now() - began >=
                                     std::chrono::milliseconds(TerminalKeyDecoder::kEscWaitMilliseconds)) {
      std::vector<pc::Key> keys;
      decoder_.timeout(keys);
      keys_.insert(keys_.end(), keys.begin(), keys.end());
    }
  }
}

// Drawing counts towards the wait, so that a fade keeps its pace however long a picture takes.
void Terminal::pause(unsigned milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  show();
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    session_->wait(static_cast<int>(left.count()), false);
    if (session_->redraw_pending()) show();
  }
}

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine& machine, View view, SymbolColours symbol_colours,
                                                  std::string program_name, std::string& unusable) {
  if (!::isatty(kInput) || !::isatty(kOutput)) {
    unusable = std::string(::isatty(kOutput) ? "standard input" : "standard output") + " is not a terminal";
    return nullptr;
  }
  const auto colours = terminal_colours(unusable);
  if (!colours) {
    unusable = "the terminal can't show the screen: " + unusable;
    return nullptr;
  }
  if (view == View::kSymbols) {
    std::string unavailable;
    if (load_symbols_view(symbol_colours, unavailable) == nullptr) throw Failure(Fault::kNoScreen, unavailable);
  }
  return std::make_unique<Terminal>(machine, view, symbol_colours, std::move(program_name), *colours);
}

}  // namespace host
