// The executable's own path, the version, and a checked end to standard output.
#include "common/executable.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef TOOLKIT_VERSION
#define TOOLKIT_VERSION "0.0.0"
#endif

namespace host {

std::filesystem::path own_executable(const std::filesystem::path& fallback) {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? fallback : path;
}

void print_version(const char* program_name) {
  std::printf(
      "%s (vga-art-toolkit) %s\n"
      "Copyright (C) 2026 the VGA art toolkit authors.\n"
      "License MIT <https://opensource.org/licenses/MIT>.\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n",
      program_name, TOOLKIT_VERSION);
}

int end_of_printing(const char* program_name) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno;
  std::fprintf(stderr, "%s: write error%s%s\n", program_name, error ? ": " : "", error ? std::strerror(error) : "");
  return 1;
}

}  // namespace host
