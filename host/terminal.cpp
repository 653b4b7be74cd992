// The terminal front-end: the adapter's picture on the terminal at standard output, keys from
// the terminal at standard input, and the terminal put back as it was on every way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "host/front_end.hpp"
#include "host/signals.hpp"
#include "host/terminal_keys.hpp"
#include "host/terminal_screen.hpp"

namespace host {

namespace {

constexpr int kInput = 0, kOutput = 1;

// Alternate screen, cursor hidden, cleared; and back: colours reset, cursor shown, normal screen.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What the signal handlers need. Only one terminal front-end is live at a time; these are set
// before the handlers are installed and read by them with async-signal-safe calls only.
struct LiveTerminal {
  termios saved{};
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t wake_fd = -1;  // written to on a resize
  struct sigaction previous_resize {};
};
LiveTerminal live;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing more can be shown
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void restore_terminal() {
  if (!live.active) return;
  live.active = 0;
  write_all(kOutput, kLeaveScreen);
  ::tcsetattr(kInput, TCSANOW, &live.saved);
}

void on_resize(int) {
  const int saved_errno = errno;
  if (live.wake_fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(live.wake_fd, &byte, 1);
  }
  errno = saved_errno;
}

class Terminal final : public FrontEnd {
 public:
  Terminal(pc::Machine& machine, TerminalView view) : machine_(machine), view_(view) {}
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

  pc::Machine& machine_;
  const TerminalView view_;
  bool started_ = false;
  int wake_[2] = {-1, -1};  // the resize handler's self-pipe
  int restore_handle_ = -1;  // the terminal given back before a signal ends the process
  bool resized_ = true;
  std::optional<TerminalPicture> shown_;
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

  live.saved = saved;
  live.wake_fd = wake_[1];
  live.active = 1;
  restore_handle_ = signals::add_cleanup([](void*) { restore_terminal(); }, nullptr);
  struct sigaction resize {};
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  resize.sa_handler = on_resize;
  ::sigaction(SIGWINCH, &resize, &live.previous_resize);

  // Raw input: every byte as it comes, no echo, Ctrl-C and Ctrl-Z as characters, CR as CR.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(kInput, TCSANOW, &raw);
  write_all(kOutput, kEnterScreen);
}

void Terminal::end() {
  if (!started_) return;
  started_ = false;
  restore_terminal();
  signals::remove_cleanup(restore_handle_);
  restore_handle_ = -1;
  ::sigaction(SIGWINCH, &live.previous_resize, nullptr);
  live.wake_fd = -1;
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void Terminal::show() {
  start();
  winsize size{};
  if (::ioctl(kOutput, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 24;
  }
  TerminalPicture picture = view_ == TerminalView::kPixels
                                ? pixel_picture(render(machine_.vga), size.ws_col, size.ws_row)
                                : terminal_picture(machine_.vga, size.ws_col, size.ws_row);
  if (!resized_ && shown_ && *shown_ == picture) return;
  write_all(kOutput, terminal_update(picture, resized_ ? nullptr : &*shown_, size.ws_col, size.ws_row));
  shown_ = std::move(picture);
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

void Terminal::read_input() {
  std::uint8_t bytes[256];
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
    show();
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

std::unique_ptr<FrontEnd> make_terminal_front_end(pc::Machine& machine, TerminalView view) {
  if (!::isatty(kInput) || !::isatty(kOutput)) return nullptr;
  return std::make_unique<Terminal>(machine, view);
}

}  // namespace host
