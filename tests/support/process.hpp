// Runs the toolkit's executables from tests and reads what they leave behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Whether this build runs under AddressSanitizer (whose runtime loads more, and limits less).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

struct Outcome {
  int status = -1;         // exit status, or 128 + signal number
  std::string out, err;    // standard output and standard error
};

// In a child about to run what a test checks: every signal handled by default and none
// blocked, whatever the test runner's own parent left ignored (a shell's background job
// ignores SIGINT and SIGQUIT).
void default_signal_dispositions();

// Runs `program` with `args` (no shell), standard input from /dev/null, and waits for it.
Outcome run(const std::string& program, const std::vector<std::string>& args);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// `program` with `args` (no shell) running in the background, standard input from /dev/null,
// its output captured, no other descriptor of the test's open but `given`, where one is given
// (it becomes the program's descriptor 3), and every signal handled by default. Asked to end
// (SIGTERM, then SIGKILL after 5 s) and reaped if it still runs when the object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, int given = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits at most `limit` for it to end: its outcome, or nothing while it still runs.
  std::optional<Outcome> wait_for(std::chrono::milliseconds limit);
  Outcome wait();
  void signal(int number);  // while it runs
  pid_t pid() const { return pid_; }

 private:
  Outcome finish(int wait_status);

  TempDir capture_;
  pid_t pid_ = 0;
  std::optional<Outcome> outcome_;
};

// Whether the process `pid` has a file in `dir` open other than `except`: a new file it is
// writing there, named yet or not.
bool has_open_in(pid_t pid, const std::filesystem::path& dir, const std::string& except = {});

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct Image {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* pixel(unsigned x, unsigned y) const { return rgb.data() + (y * width + x) * 3; }
};
Image read_png(const std::string& path);

}  // namespace testing_support
