// Runs the toolkit's executables from tests and reads what they leave behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct Outcome {
  int status = -1;         // exit status, or 128 + signal number
  std::string out, err;    // standard output and standard error
};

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

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct Image {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* pixel(unsigned x, unsigned y) const { return rgb.data() + (y * width + x) * 3; }
};
Image read_png(const std::string& path);

}  // namespace testing_support
