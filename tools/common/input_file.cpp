// Reading the tools' input files: ordinary files only, every byte asked for or a failure.
#include "tools/common/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/printable.hpp"
#include "writer/output.hpp"

namespace tools {

// Opens a path, checks what kind of file the open descriptor refers to, and then serves reads at
// explicit offsets. Because the checks use the descriptor and not the name, they hold for the very
// file that is read later. System errors, refused file types and short reads all end in a thrown
// Failure that carries the path as quoted shows it.
std::string quoted(const std::filesystem::path& path) {
  // Appended in place: GCC 12 takes "'" + text + "'" for overlapping copies (-Wrestrict).
  std::string shown = "'";
  shown += host::printable(path.string());
  shown += '\'';
  return shown;
}

InputFile::InputFile(const std::filesystem::path& path, const std::string& what) : path_(path), what_(what) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below is reached.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd_, &info) != 0) fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) fail("it is a directory");
  if (!S_ISREG(info.st_mode)) fail("it is not an ordinary file");
  protection_.add(info, path.string());  // the output may not replace it
  size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::read_some_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  // pread may deliver less than asked, so the loop goes on from `done`; zero means end of file.
  // Asking for 100 bytes at offset 950 of a 1000-byte file returns 50.
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void InputFile::read_at(std::uint64_t offset, std::span<std::uint8_t> bytes) const {
  if (read_some_at(offset, bytes) < bytes.size()) throw Failure(quoted(path_) + " got shorter while it was read");
}

void InputFile::fail(const std::string& reason) const {
  throw Failure("can't read " + what_ + " " + quoted(path_) + ": " + reason);
}

}  // namespace tools
