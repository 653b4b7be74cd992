/*
 * Holds one descriptor for the object's life and reads from it by position, so reads don't depend
 * on each other's order. A failed open leaves fd_ negative, which read and the destructor both
 * test.
 */
#include "web/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace web {

FileReader::FileReader(const char* path) : fd_(::open(path, O_RDONLY | O_CLOEXEC)) {
  struct stat status {};
  if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_size > 0) size_ = static_cast<std::uint64_t>(status.st_size);
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileReader::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  // pread may return less than asked, so each pass resumes after the bytes got.
  while (fd_ >= 0 && got < buffer.size()) {
    const ssize_t n = ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
    if (n <= 0) break;  // the end of the file, or a file that can't be read
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace web
