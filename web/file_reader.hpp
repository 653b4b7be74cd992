// A file of the module's own file system, kept open and read at any offset with pread: the
// page's module carries no iostreams, which would add to the code it compiles and to its first
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace web {

class FileReader {
 public:
  explicit FileReader(const char* path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // The file's size in bytes; 0 when it can't be opened.
  std::uint64_t size() const { return size_; }

  // Reads `buffer.size()` bytes from `offset`, or as many as the file holds from there; returns
  // how many it read (0 when the file can't be read). The rest of `buffer` is left as it was.
  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer);

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

}  // namespace web
