// --version in the GNU form, and the check that what a program printed reached standard output.
// Header-only: selfpack uses it without the rest of the host.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef TOOLKIT_VERSION
#define TOOLKIT_VERSION "0.0.0"
#endif

namespace host {

inline void print_version(const char* program) {
  std::printf(
      "%s (vga-art-toolkit) %s\n"
      "Copyright (C) 2026 the VGA art toolkit authors.\n"
      "License MIT: <https://opensource.org/licenses/MIT>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      program, TOOLKIT_VERSION);
}

// Flushes standard output and returns 0, or says why it couldn't be written and returns 1: output
// lost to a full disk or a closed descriptor is a failure, as it is for the GNU tools.
inline int flush_standard_output(const char* program) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "%s: write error%s%s\n", program, error ? ": " : "", error ? std::strerror(error) : "");
  return 1;
}

}  // namespace host
