// An input file of the modern-side tools, opened for reading with the care a file from anywhere
// needs, and the failure they report to the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "writer/output.hpp"

namespace tools {

// What went wrong, said for the user; nothing is left at the output's name but what was there.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A name for a message: in quotes, control characters escaped.
std::string quoted(const std::filesystem::path& path);

// Anything but an ordinary file is refused before a byte is read: a FIFO could keep the tool
// waiting for ever and a device such as /dev/zero never ends. While it is open, the tool's
// output may not replace it.
class InputFile {
 public:
  // `what` names the file's role in messages ("the art file").
  InputFile(const std::filesystem::path& path, const std::string& what);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

  // Reads exactly `bytes.size()` bytes at `offset`: a file that got shorter since it was
  // measured is a failure, not a silently shorter result.
  void read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;
  // Reads at most `bytes.size()` bytes at `offset`: how many there were.
  std::size_t read_some_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

 private:
  [[noreturn]] void fail(const std::string& reason) const;

  std::filesystem::path path_;
  std::string what_;
  int fd_ = -1;
  writer::Protection protection_;  // while the file is open
  std::uint64_t size_ = 0;
};

}  // namespace tools
