// The terminal front-end: the adapter's picture on the terminal at standard output, keys from
// the terminal at standard input, and the terminal put back as it was on every way out.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/front_end.hpp"
#include "host/signals.hpp"
#include "host/terminal_detect.hpp"
#include "host/terminal_display.hpp"
#include "host/terminal_keys.hpp"

namespace host {

namespace {

constexpr int kInput = 0, kOutput = 1;

// Alternate screen, cursor hidden, mouse buttons reported in SGR form (for the wheel; Shift
// still selects text in most terminals), cleared. And back: the screen cleared first, since
// a terminal without an alternate screen (GNU screen by default) would keep the art, colours
// reset, cursor home and shown, mouse reports off, normal screen.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1006l\x1b[?1000l\x1b[?1049l";
// Kitty keeps images apart from the text; the two the display uses are taken away.
constexpr std::string_view kDeleteKittyImages = "\x1b_Ga=d,d=I,q=2,i=1\x1b\\\x1b_Ga=d,d=I,q=2,i=2\x1b\\";

// How long the terminal has to answer the queries about what it can show.
constexpr int kQueryMilliseconds = 100;

// What the signal handlers need. Only one terminal front-end is live at a time; these are set
// before the handlers are installed and read by them with async-signal-safe calls only.
struct LiveTerminal {
  termios saved{}, raw{};
  volatile sig_atomic_t active = 0;    // the terminal is ours: raw, in the alternate screen
  volatile sig_atomic_t wake_fd = -1;  // written to when everything must be drawn anew
  volatile sig_atomic_t kitty_images = 0;  // the display may have left kitty images
  struct sigaction previous_resize {};
};
LiveTerminal live;

// Waits for a terminal that takes its output slowly, even one whose file description is
// non-blocking. Async-signal-safe.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return;  // the terminal is gone; nothing more can be shown
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void wake() {
  if (live.wake_fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(live.wake_fd, &byte, 1);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_terminal() {
  if (!live.active) return;
  live.active = 0;
  if (live.kitty_images) write_all(kOutput, kDeleteKittyImages);
  write_all(kOutput, kLeaveScreen);
  ::tcsetattr(kInput, TCSANOW, &live.saved);
}

// On SIGCONT: the terminal taken again (raw, for a shell may have changed it meanwhile, even
// after a SIGSTOP that no handler saw) and everything drawn anew, unless the process was
// continued in the background, where the shell keeps the terminal until `fg`.
// Async-signal-safe.
void take_terminal() {
  if (::tcgetpgrp(kInput) != ::getpgrp()) return;
  ::tcsetattr(kInput, TCSANOW, &live.raw);
  if (!live.active) write_all(kOutput, kEnterScreen);
  live.active = 1;
  wake();
}

void on_resize(int) {
  const int saved_errno = errno;
  wake();
  errno = saved_errno;
}

// The character set the locale gives text: the first of LC_ALL, LC_CTYPE and LANG that is set.
// Unset, C and POSIX say nothing of the terminal (they are what a bare environment has), so
// only a locale that names another character set rules UTF-8 out.
bool locale_is_utf8(std::string& locale) {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    locale = value;
    if (locale == "C" || locale == "POSIX") return true;
    if (const locale_t named = ::newlocale(LC_CTYPE_MASK, value, static_cast<locale_t>(0))) {
      const std::string codeset = ::nl_langinfo_l(CODESET, named);
      ::freelocale(named);
      return codeset == "UTF-8";
    }
    // Not installed here: its name tells.
    std::string lower;
    for (const char c : locale) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return true;
}

// The colours the terminal that TERM, COLORTERM and the locale name can show; nothing, and
// `unusable` says why, when it can't show the screen at all.
std::optional<TerminalColours> terminal_colours(std::string& unusable) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    unusable = "TERM is not set";
    return std::nullopt;
  }
  const std::string_view name = term;
  if (name == "dumb") {
    unusable = "TERM=dumb can't show it";
    return std::nullopt;
  }
  std::string locale;
  if (!locale_is_utf8(locale)) {
    unusable = "the locale " + locale + " isn't UTF-8";
    return std::nullopt;
  }
  if (name == "linux" || name.starts_with("linux-")) return TerminalColours::kConsole16;
  const char* colorterm = std::getenv("COLORTERM");
  const bool direct = colorterm != nullptr && (std::string_view(colorterm) == "truecolor" || std::string_view(colorterm) == "24bit");
  if (name.starts_with("screen") && !direct) return TerminalColours::kPalette256;
  return TerminalColours::kDirect;
}

class Terminal final : public FrontEnd {
 public:
  Terminal(pc::Machine& machine, View view, std::string program_name, TerminalColours colours)
      : machine_(machine), view_(view), program_name_(std::move(program_name)), colours_(colours) {}
  ~Terminal() override { end(); }

  pc::Key read_key() override;
  void pause(unsigned milliseconds) override;
  void bell() override { write_all(kOutput, "\a"); }
  void end() override;

 private:
  void start();
  void show();
  // Waits up to `milliseconds` (-1: for ever) for input or a resize; true when input is there.
  bool wait_for_events(int milliseconds, bool for_input);
  void read_input();
  // Takes in what has already come from the terminal, without waiting.
  void read_waiting_input();

  pc::Machine& machine_;
  const View view_;
  const std::string program_name_;
  const TerminalColours colours_;
  std::optional<TerminalDisplay> display_;
  bool started_ = false;
  int wake_[2] = {-1, -1};  // the self-pipe of the resize and job-control handlers
  int restore_handle_ = -1;  // the terminal given back before a signal ends the process
  int job_control_handle_ = -1;  // the terminal given back while the process is stopped
  bool resized_ = true;
  TerminalKeyDecoder decoder_;
  std::deque<pc::Key> keys_;
  bool input_ended_ = false;
};

// The terminal is only taken over once there is something to show, so a program that ends
// straight away with a message leaves the screen alone.
void Terminal::start() {
  if (started_) return;
  termios saved{};
  if (::tcgetattr(kInput, &saved) != 0) throw std::runtime_error(std::string("can't use the terminal: ") + std::strerror(errno));
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error(std::string("can't make a pipe: ") + std::strerror(errno));
  started_ = true;

  // Raw input: every byte as it comes, no echo, Ctrl-C and Ctrl-Z as characters, CR as CR.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  live.saved = saved;
  live.raw = raw;
  live.wake_fd = wake_[1];
  live.active = 1;
  restore_handle_ = signals::add_cleanup([](void*) { restore_terminal(); }, nullptr);
  job_control_handle_ = signals::add_job_control([](void*) { restore_terminal(); }, [](void*) { take_terminal(); }, nullptr);
  struct sigaction resize {};
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  resize.sa_handler = on_resize;
  ::sigaction(SIGWINCH, &resize, &live.previous_resize);

  ::tcsetattr(kInput, TCSANOW, &raw);
  write_all(kOutput, kEnterScreen);

  // What the terminal can show; keys typed meanwhile are kept.
  TerminalAbilities abilities = abilities_from_environment([](const char* name) { return std::getenv(name); });
  std::string typed;
  query_terminal(kInput, kOutput, kQueryMilliseconds, abilities, typed);
  std::vector<pc::Key> keys;
  decoder_.feed(typed, keys);
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  display_.emplace(view_, abilities, colours_);
}

void Terminal::end() {
  if (!started_) return;
  started_ = false;
  if (display_) write_all(kOutput, display_->leave());
  live.kitty_images = 0;
  restore_terminal();
  signals::remove_job_control(job_control_handle_);
  signals::remove_cleanup(restore_handle_);
  restore_handle_ = job_control_handle_ = -1;
  ::sigaction(SIGWINCH, &live.previous_resize, nullptr);
  live.wake_fd = -1;
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  if (display_) {
    for (const std::string& notice : display_->notices()) std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), notice.c_str());
  }
}

void Terminal::show() {
  start();
  if (!live.active) return;  // stopped and continued in the background: the shell has the terminal
  winsize size{};
  if (::ioctl(kOutput, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  // A terminal can't be larger than its window system allows; a size beyond that is a fault.
  constexpr unsigned kMost = 10000;
  size.ws_col = std::min<unsigned short>(size.ws_col, kMost);
  size.ws_row = std::min<unsigned short>(size.ws_row, kMost);
  const std::string out = display_->update(
      machine_.vga, terminal_size(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel, display_->abilities()),
      resized_);
  if (display_->shown_view() == View::kKitty) live.kitty_images = 1;
  write_all(kOutput, out);
  resized_ = false;
}

bool Terminal::wait_for_events(int milliseconds, bool for_input) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {kInput, POLLIN, 0}};
  const int ready = ::poll(fds, for_input ? 2 : 1, milliseconds);
  if (ready <= 0) return false;  // the time passed, or a signal came
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    resized_ = true;
  }
  return for_input && fds[1].revents != 0;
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
    if (wait_for_events(sequence_begun ? TerminalKeyDecoder::kEscWaitMilliseconds : -1, true)) {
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
    wait_for_events(static_cast<int>(left.count()), false);
    if (resized_) show();
  }
}

}  // namespace

std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine& machine, View view, std::string program_name,
                                          std::string& unusable) {
  if (!::isatty(kInput) || !::isatty(kOutput)) return nullptr;
  const auto colours = terminal_colours(unusable);
  if (!colours) return nullptr;
  return std::make_unique<Terminal>(machine, view, std::move(program_name), *colours);
}

}  // namespace host
