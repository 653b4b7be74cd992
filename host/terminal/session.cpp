// The terminal taken and given back: raw mode, the alternate screen, and the signals that end,
// stop, continue and resize the process.
#include "host/terminal/session.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/signals.hpp"
#include "host/front_end/failure.hpp"

namespace host {

namespace {

constexpr int kInput = TerminalSession::kInput, kOutput = TerminalSession::kOutput;

// Alternate screen, cursor hidden, mouse buttons reported in SGR form (for the wheel; Shift
// still selects text in most terminals), cleared. And back: the screen cleared first, since
// a terminal without an alternate screen (GNU screen by default) would keep the art, colours
// reset, cursor home and shown, mouse reports off, normal screen. GNU screen, once a window
// asks for mouse reports, holds a lone Esc back as the start of one until another key comes:
// there the mouse is left alone, and one Esc leaves the viewer.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h\x1b[0m\x1b[2J";
constexpr std::string_view kEnterScreenWithoutMouse = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1006l\x1b[?1000l\x1b[?1049l";

// Under GNU screen, which names its session in STY: in one of its windows, or in a tmux
// within one or around one (which of them is nearer the user, the environment doesn't tell).
bool under_gnu_screen() {
  const char* session = std::getenv("STY");
  return session != nullptr && *session != '\0';
}

// Modes asked of the terminal after the screen is entered, where it has them: each turned off
// before the terminal is given back, and on again when it is taken again.
struct AskedMode {
  std::string_view on, off;
};
enum AskedModeIndex { kUnambiguousKeys, kFocusReports, kAskedModeCount };
constexpr AskedMode kAskedModes[kAskedModeCount] = {
    {"\x1b[>1u", "\x1b[<u"},          // kitty's keyboard protocol, "disambiguate escape codes",
                                     // pushed on the screen's stack of modes, and popped
    {"\x1b[?1004h", "\x1b[?1004l"},  // focus in and out reported
};

// What the signal handlers need, set before they are installed and read by them with
// async-signal-safe calls only.
struct LiveTerminal {
  termios saved{}, raw{};
  volatile sig_atomic_t active = 0;    // the terminal is ours: raw, in the alternate screen
  std::string_view enter_screen = kEnterScreen;
  volatile sig_atomic_t wake_fd = -1;  // written to when everything must be drawn anew
  char farewell[TerminalSession::kMostFarewell] = {};
  volatile sig_atomic_t farewell_size = 0;
  volatile sig_atomic_t asked[kAskedModeCount] = {};
  struct sigaction previous_resize {};
};
constinit LiveTerminal live;

// Waits for a terminal that takes its output slowly, even one whose file description is
// non-blocking. Async-signal-safe. With `while_ours`, what is left once the terminal has been
// given back (a stop in the middle of a picture) is dropped: continued in the background, the
// process must not draw over the shell, and `fg` draws everything anew anyway. Pieces of a few
// kilobytes keep what one interrupted write can still put out small.
void write_all(std::string_view bytes, bool while_ours = false) {
  constexpr std::size_t kPiece = 4096;
  while (!bytes.empty()) {
    if (while_ours && !live.active) return;
    const ssize_t written = ::write(kOutput, bytes.data(), while_ours ? std::min(bytes.size(), kPiece) : bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd writable{kOutput, POLLOUT, 0};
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
  for (int mode = 0; mode < kAskedModeCount; ++mode) {
    if (live.asked[mode]) write_all(kAskedModes[mode].off);
  }
  write_all(std::string_view(live.farewell, static_cast<std::size_t>(live.farewell_size)));
  write_all(kLeaveScreen);
  ::tcsetattr(kInput, TCSANOW, &live.saved);
}

// On SIGCONT: the terminal taken again (raw, for a shell may have changed it meanwhile, even
// after a SIGSTOP that no handler saw) and everything drawn anew, unless the process was
// continued in the background, where the shell keeps the terminal until `fg`.
// Async-signal-safe.
void take_terminal() {
  if (::tcgetpgrp(kInput) != ::getpgrp()) {
    // Continued in the background after a stop no handler saw (SIGSTOP): the terminal is still
    // as the viewer set it while the shell has it, and is given back now, as a stop that was
    // seen gives it back. A background process's terminal calls would raise SIGTTOU, held off
    // meanwhile.
    if (live.active) {
      sigset_t hold, previous;
      sigemptyset(&hold);
      sigaddset(&hold, SIGTTOU);
      ::pthread_sigmask(SIG_BLOCK, &hold, &previous);
      restore_terminal();
      ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return;
  }
  ::tcsetattr(kInput, TCSANOW, &live.raw);
  if (!live.active) {
    write_all(live.enter_screen);
    for (int mode = 0; mode < kAskedModeCount; ++mode) {
      if (live.asked[mode]) write_all(kAskedModes[mode].on);
    }
  }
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

}  // namespace

std::optional<TerminalColours> terminal_colours(std::string& unusable) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    unusable = "TERM is not set";
    return std::nullopt;
  }
  const std::string_view name = term;
  if (name == "dumb") {
    unusable = "TERM is dumb";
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

// The terminal is taken only once there is something to show, so a program that ends straight
// away with a message leaves the screen alone: the session starts with the first picture.
TerminalSession::TerminalSession() {
  termios saved{};
  if (::tcgetattr(kInput, &saved) != 0) throw Failure(Fault::kNoScreen, std::string("can't use the terminal: ") + std::strerror(errno));
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw Failure(Fault::kNoScreen, std::string("can't make a pipe: ") + std::strerror(errno));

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
  live.enter_screen = under_gnu_screen() ? kEnterScreenWithoutMouse : kEnterScreen;
  live.farewell_size = 0;
  for (volatile sig_atomic_t& asked : live.asked) asked = 0;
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
  write_all(live.enter_screen);
}

TerminalSession::~TerminalSession() {
  restore_terminal();
  signals::remove_job_control(job_control_handle_);
  signals::remove_cleanup(restore_handle_);
  ::sigaction(SIGWINCH, &live.previous_resize, nullptr);
  live.wake_fd = -1;
  ::close(wake_[0]);
  ::close(wake_[1]);
}

bool TerminalSession::holds_terminal() const { return live.active != 0; }

void TerminalSession::write(std::string_view bytes) const { write_all(bytes, true); }

void TerminalSession::set_farewell(std::string_view bytes) {
  // Shortened while the handlers may read it, lengthened once it is in place.
  live.farewell_size = 0;
  const std::size_t size = std::min(bytes.size(), kMostFarewell);
  if (size > 0) std::memcpy(live.farewell, bytes.data(), size);
  live.farewell_size = static_cast<sig_atomic_t>(size);
}

namespace {

void ask_mode(AskedModeIndex mode) {
  if (live.asked[mode]) return;
  write_all(kAskedModes[mode].on, true);
  live.asked[mode] = 1;
}

}  // namespace

void TerminalSession::ask_unambiguous_keys() { ask_mode(kUnambiguousKeys); }

void TerminalSession::report_focus() { ask_mode(kFocusReports); }

bool TerminalSession::wait(int milliseconds, bool for_input) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {kInput, POLLIN, 0}};
  const int ready = ::poll(fds, for_input ? 2 : 1, milliseconds);
  if (ready <= 0) return false;  // the time passed, or a signal came
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    redraw_ = true;
  }
  return for_input && fds[1].revents != 0;
}

bool TerminalSession::take_redraw() {
  const bool redraw = redraw_;
  redraw_ = false;
  return redraw;
}

}  // namespace host
