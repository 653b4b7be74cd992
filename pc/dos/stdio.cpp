// Buffered binary streams, with DOS's rules for directories and for positions before the start
// of a file: reads through a buffer of the stream's own on the file's descriptor, writes through
// the one writer. Standard output and standard error are kept for the host to show.
#include "pc/dos/stdio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pc/dos/format.hpp"
#include "pc/dos/runtime.hpp"
#include "pc/machine.hpp"
#include "writer/output.hpp"

namespace dos {

namespace {

FILE held_standard_error{.held = true};

// Large enough that reading a file byte by byte costs one call for many thousands of bytes,
// small enough that a picture's worth is read through a few pages used again, not as many new
// pages as it has bytes; for a smaller file, its size in whole pages.
constexpr std::size_t kBufferBytes = 16 * 1024;
constexpr std::size_t kPageBytes = 4096;

std::size_t buffer_bytes_for(const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_size >= static_cast<off_t>(kBufferBytes)) return kBufferBytes;
  return std::max(kPageBytes, (static_cast<std::size_t>(info.st_size) + kPageBytes - 1) / kPageBytes * kPageBytes);
}

// Opens for reading without waiting: a FIFO that no one writes to yet opens at once and reads
// as empty, where a plain open would wait for a writer for ever. Reads then wait as usual (a
// regular file's never wait).
int open_for_reading(const char* name, struct stat& info) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // A terminal is no file: read, it would take the keyboard for the file's bytes.
  const bool known = ::fstat(fd, &info) == 0;
  const bool terminal = known && S_ISCHR(info.st_mode) && ::isatty(fd);
  if (!known || S_ISDIR(info.st_mode) || terminal ||
      (!S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)) {
    const int error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : terminal ? ENOTTY : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  writer::protect(info, name);  // no output of the program may replace it
  return fd;
}

// Reads what the file gives, up to `size` bytes: their number, or 0 at the end of the file or
// on an error, after which the stream reads nothing until it is sought.
std::size_t read_some(FILE* stream, std::uint8_t* into, std::size_t size) {
  if (stream->at_end) return 0;
  for (;;) {
    const ssize_t got = ::read(stream->fd, into, size);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    stream->at_end = true;
    return 0;
  }
}

bool reads(const FILE* stream) { return stream->fd >= 0 && !stream->before_start; }

// A stream by DOS's rules for "rb" and "wb", not yet counted among the program's; null with
// errno set when it can't be opened.
FILE* open_stream(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = nullptr;
  if (std::string_view(mode) == "rb") {
    struct stat info {};
    const int fd = open_for_reading(name, info);
    if (fd < 0) return nullptr;
    stream = new FILE{.fd = fd, .buffer_bytes = buffer_bytes_for(info)};
  } else if (std::string_view(mode) == "wb") {
    auto output = std::make_unique<writer::Output>();
    if (!output->open(name)) {
      errno = output->error();
      return nullptr;
    }
    stream = new FILE{.output = output.release()};
  } else {
    errno = EINVAL;
    return nullptr;
  }
  return stream;
}

}  // namespace

FILE* const standard_error = &held_standard_error;

FILE* fopen(const char* name, const char* mode) {
  FILE* stream = open_stream(name, mode);
  if (stream == nullptr) {
    pc::machine().dos.open_error = errno;
    return nullptr;
  }
  pc::machine().dos.streams.push_back(stream);
  return stream;
}

int fgetc_refill(FILE* stream) {
  if (!reads(stream)) return EOF;
  if (!stream->buffer) stream->buffer = new std::uint8_t[stream->buffer_bytes];
  const std::size_t got = read_some(stream, stream->buffer, stream->buffer_bytes);
  if (got == 0) return EOF;
  stream->next = stream->buffer + 1;
  stream->end = stream->buffer + got;
  return stream->buffer[0];
}

// What was read ahead first, then the rest straight from the file into the caller's buffer.
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!reads(stream) || size == 0 || count > SIZE_MAX / size) return 0;
  auto* into = static_cast<std::uint8_t*>(buffer);
  const std::size_t wanted = size * count;
  std::size_t got = std::min(wanted, static_cast<std::size_t>(stream->end - stream->next));
  if (got > 0) {
    std::memcpy(into, stream->next, got);
    stream->next += got;
  }
  while (got < wanted) {
    const std::size_t more = read_some(stream, into + got, wanted - got);
    if (more == 0) break;
    got += more;
  }
  return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (stream->held) {
    pc::machine().dos.standard_error.append(static_cast<const char*>(buffer), size * count);
    return count;
  }
  if (stream->output == nullptr || size == 0) return 0;
  if (!stream->output->write(buffer, size * count)) {
    errno = stream->output->error();
    return 0;
  }
  return count;
}

int fseek(FILE* stream, std::int32_t offset, int origin) {
  if (stream->fd < 0 || (origin != SEEK_SET && origin != SEEK_END)) return -1;
  // From the end of a file larger than a 32-bit offset reaches, the place is still the one asked
  // for. Only a place before the start is refused as invalid; a stream that can't be sought (a
  // pipe, a FIFO, a terminal) is refused as such, and stays as it was: its next read is the byte
  // that would have come next, read ahead or not.
  const bool placed = ::lseek(stream->fd, offset, origin) >= 0;
  if (!placed && errno != EINVAL) return -1;
  // A seek drops what the stream had read ahead, as DOS's runtime does: the next read comes
  // from the file as it is now, even when the new place lay within the old buffer.
  stream->next = stream->end = nullptr;
  stream->at_end = false;
  // DOS moves the file pointer before the start without complaint; reads there find nothing.
  stream->before_start = !placed;
  return 0;
}

std::int32_t ftell(FILE* stream) {
  if (stream->fd < 0 || stream->before_start) return -1;
  const off_t position = ::lseek(stream->fd, 0, SEEK_CUR) - (stream->end - stream->next);
  return position < 0 || position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

int fflush(FILE* stream) {
  if (stream->held) return 0;
  if (stream->output) {
    if (stream->output->flush()) return 0;
    errno = stream->output->error();
    return EOF;
  }
  return 0;
}

int close_stream(FILE* stream) {
  std::unique_ptr<FILE> owned(stream);
  if (stream->output) {
    std::unique_ptr<writer::Output> output(stream->output);
    if (output->commit()) return 0;
    errno = output->error();
    return EOF;
  }
  delete[] stream->buffer;
  return ::close(stream->fd) == 0 ? 0 : EOF;
}

int fclose(FILE* stream) {
  auto& streams = pc::machine().dos.streams;
  const auto found = std::find(streams.begin(), streams.end(), stream);
  if (found == streams.end()) return EOF;
  streams.erase(found);
  return close_stream(stream);
}

int fcloseall() {
  auto& streams = pc::machine().dos.streams;
  int closed = 0;
  bool failed = false;
  while (!streams.empty()) {
    FILE* stream = streams.front();
    streams.pop_front();
    if (close_stream(stream) == 0) ++closed; else failed = true;
  }
  return failed ? EOF : closed;
}

std::string format_text(const char* format, va_list args) {
  std::string text;
  dos::format([](void* into, char byte) { static_cast<std::string*>(into)->push_back(byte); }, &text, format, args);
  return text;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  pc::machine().dos.standard_output += text;
  return static_cast<int>(text.size());
}

int fprintf(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  if (!text.empty() && fwrite(text.data(), text.size(), 1, stream) != 1) return EOF;
  return static_cast<int>(text.size());
}

}  // namespace dos
