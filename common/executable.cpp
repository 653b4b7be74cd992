// The executable's own path, the version, and a checked end to standard output.
#include "common/executable.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#ifndef TOOLKIT_VERSION
#define TOOLKIT_VERSION "0.0.0"
#endif

namespace host {

std::filesystem::path own_executable(const std::filesystem::path& fallback) {
  // Read in one call: no path is longer than PATH_MAX.
  char path[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) == sizeof path) return fallback;
  return std::string(path, static_cast<std::size_t>(size));
}

void print_version(const char* program_name) {
  std::fputs(program_name, stdout);
  std::fputs(" (vga-art-toolkit) " TOOLKIT_VERSION "\n"
             "Copyright (C) 2026 the VGA art toolkit authors.\n"
             "License MIT <https://opensource.org/licenses/MIT>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n",
             stdout);
}

int end_of_printing(const char* program_name) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "%s: write error%s%s\n", program_name, error ? ": " : "", error ? std::strerror(error) : "");
  return 1;
}

namespace {

// Memory kept aside from the start and given back when an allocation first fails, so that
// the exception, the unwinding (its stack and the functions it binds on first use) and the
// message find some: the failure ends the run at once rather than after a retry that the
// reserve could only put off. Static storage never written: a start spends no call and no page
// on it, and where the address space or the system's memory is counted, it counts until it is
// unmapped.
alignas(4096) unsigned char reserve[256 * 1024];

void give_back_the_reserve() {
  ::munmap(reserve, sizeof reserve);
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// Maps the stack a run may use before the heap takes the address space: where the address
// space is limited, a stack that can't grow when it is needed is a crash, not an exception.
// Without a limit the stack can always grow, and a start touches none of it (the frame that
// maps it is entered only where there is a limit).
[[gnu::noinline]] void touch_the_stack() {
  volatile unsigned char stack[256 * 1024];
  for (std::size_t i = 0; i < sizeof stack; i += 4096) stack[i] = 0;
}

void map_the_stack() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) touch_the_stack();
}

}  // namespace

void hold_closed_standard_streams() {
  // One call asks after all three: a closed one is "not valid".
  pollfd streams[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(streams, 3, 0) < 0) return;
  for (const pollfd& stream : streams) {
    if (!(stream.revents & POLLNVAL)) continue;
    const int fd = stream.fd;
    // The lowest free number is this one. Input opened for writing, output for reading.
    const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) ::close(held);
  }
}

void prepare_for_running_out_of_memory() {
  map_the_stack();
  std::set_new_handler(give_back_the_reserve);
}

void say_out_of_memory(const char* program_name) {
  std::fputs(program_name, stderr);
  std::fputs(": out of memory\n", stderr);
}

}  // namespace host
