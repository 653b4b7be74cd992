// A program on a pseudo-terminal played by the caller.
#include "tests/support/pty_terminal.hpp"

#include "tests/support/process.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

using Clock = std::chrono::steady_clock;

// Runs a program on a pseudo-terminal and plays the terminal's side of the conversation. The
// constructor forks the program; pump reads the master side into output_, notices the device
// attributes query and sends the persona's answers, while settle and wait call it in a loop.
// output_ only grows, so a `done` check sees all that was read so far, and the answers go out once
// per object. When wait reaps the program it sets status_, after which the pid is no longer
// signalled.
const Persona kKittyTerminal{"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[4;480;800t\x1b[?62;22c"};
const Persona kSixelTerminal{"sixel", "\x1b[?1;0;256S\x1b[?2;0;2000;2000S\x1b[?63;1;2;4;6;9;15;22c"};
const Persona kPlainTerminal{"plain", "\x1b[?62;22c"};
const Persona kSilentTerminal{"silent", ""};

// Keeps a reference to `persona`, not a copy, so the persona must outlive this object.
PtyTerminal::PtyTerminal(const std::string& program, const std::vector<std::string>& args, const Persona& persona,
                         unsigned columns, unsigned rows, unsigned width, unsigned height,
                         const std::vector<std::string>& environment, rlim_t memory)
    : persona_(persona) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_xpixel = static_cast<unsigned short>(width);
  size.ws_ypixel = static_cast<unsigned short>(height);
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
  // The environment is built afresh, so sanitizer settings reach the program only by being copied
  // here.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers borrow from argv and env, so neither may change between here and execve.
  std::vector<char*> cargs, cenv;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    default_signal_dispositions();
    if (memory != RLIM_INFINITY) {
      // Set in the child after the fork, so the test itself isn't limited; the limit survives
      // execve.
      const rlimit limit{memory, memory};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(cargs[0], cargs.data(), cenv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test. A program that can't
    // be started thus shows as status 127.
    _exit(127);
  }
}

PtyTerminal::~PtyTerminal() {
  // pid_ is -1 if the fork failed, and kill with -1 would signal every process it may reach.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtyTerminal::pump(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done(output_)) return true;
    // Looked at on each turn, and poll waits at most 5 ms, so a delayed answer goes out soon after
    // its time even if the program is quiet.
    if (asked_ && !answered_ && Clock::now() >= asked_at_ + persona_.delay) {
      answered_ = true;
      type(persona_.answers);
    }
    if (Clock::now() >= deadline) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 5) > 0) {
      char bytes[65536];
      const ssize_t count = read(master_, bytes, sizeof bytes);
      // Reading fails or returns nothing once the program's side is closed; what came before may
      // still satisfy `done`.
      if (count <= 0) return done(output_);  // the program has gone
      output_.append(bytes, static_cast<std::size_t>(count));
      // Searches the whole output, so a query split between two reads is still found.
      if (!asked_ && output_.find("\x1b[c") != std::string::npos) {
        asked_ = true;
        asked_at_ = Clock::now();
      }
    }
  }
}

void PtyTerminal::settle(std::chrono::milliseconds quiet) {
  // No output has this size, so at least one quiet period is waited out.
  std::size_t seen = ~std::size_t{0};
  while (seen != output_.size()) {
    seen = output_.size();
    pump([](const std::string&) { return false; }, quiet);
  }
}

void PtyTerminal::type(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    pollfd fd{master_, POLLOUT, 0};
    poll(&fd, 1, 100);
    const ssize_t written = write(master_, bytes.data() + at, bytes.size() - at);
    if (written < 0) return;
    at += static_cast<std::size_t>(written);
    // Keep reading, so that a program busy writing doesn't block on a full terminal.
    if (at < bytes.size()) pump([](const std::string&) { return true; }, std::chrono::milliseconds(0));
  }
}

void PtyTerminal::signal(int number) {
  if (!status_) ::kill(pid_, number);
}

int PtyTerminal::wait(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_ && Clock::now() < deadline) {
    // Draining the output between checks keeps the program from blocking on a full terminal before
    // it can exit.
    pump([](const std::string&) { return false; }, std::chrono::milliseconds(20));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // -1 means the limit passed with the program unreaped; wait may be called again.
  return status_.value_or(-1);
}

}  // namespace testing_support
