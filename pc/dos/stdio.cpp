// Buffered binary streams over the host's stdio, with DOS's rules for directories and for
// positions before the start of a file; standard output and standard error are kept for the
// host to show.
#include "pc/dos/stdio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>

#include "pc/dos/format.hpp"
#include "pc/machine.hpp"
#include "writer/output.hpp"

namespace dos {

namespace {

FILE held_standard_error{nullptr, false, true};

// Opens for reading without waiting: a FIFO that no one writes to yet opens at once and reads
// as empty, where a plain open would wait for a writer for ever. Reads then wait as usual.
std::FILE* open_for_reading(const char* name, const char* mode) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  writer::protect(info, name);  // no output of the program may replace it
  std::FILE* host = ::fdopen(fd, mode);
  if (host == nullptr) ::close(fd);
  return host;
}

}  // namespace

FILE* const standard_error = &held_standard_error;

FILE* fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  FILE* stream = nullptr;
  if (std::string_view(mode) == "rb") {
    std::FILE* host = open_for_reading(name, mode);
    if (host == nullptr) return nullptr;
    stream = new FILE{host, false};
  } else if (std::string_view(mode) == "wb") {
    auto output = std::make_unique<writer::Output>();
    if (!output->open(name)) {
      errno = output->error();
      return nullptr;
    }
    stream = new FILE{nullptr, false, false, output.release()};
  } else {
    errno = EINVAL;
    return nullptr;
  }
  pc::machine().dos.streams.push_back(stream);
  return stream;
}

int fgetc(FILE* stream) {
  if (stream->held || stream->output || stream->before_start) return EOF;
  return std::fgetc(stream->host);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (stream->held || stream->output || stream->before_start) return 0;
  return std::fread(buffer, size, count, stream->host);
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
  if (stream->held || stream->output || (origin != SEEK_SET && origin != SEEK_END)) return -1;
  // A seek drops what the stream had read ahead, as DOS's runtime does: the next read comes
  // from the file as it is now, even when the new place lay within the old buffer.
  std::fflush(stream->host);
  if (origin == SEEK_END) {
    if (std::fseek(stream->host, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(stream->host);
    if (end < 0) return -1;
    // From the end of a file larger than a 32-bit offset reaches, the place is still the one asked for.
    stream->before_start = end + offset < 0;
    if (stream->before_start) return 0;
    return std::fseek(stream->host, end + offset, SEEK_SET) == 0 ? 0 : -1;
  }
  // DOS moves the file pointer before the start without complaint; reads there find nothing.
  stream->before_start = offset < 0;
  if (stream->before_start) return 0;
  return std::fseek(stream->host, offset, SEEK_SET) == 0 ? 0 : -1;
}

std::int32_t ftell(FILE* stream) {
  if (stream->held || stream->output || stream->before_start) return -1;
  const long position = std::ftell(stream->host);
  return position > INT32_MAX ? -1 : static_cast<std::int32_t>(position);
}

int fflush(FILE* stream) {
  if (stream->held) return 0;
  if (stream->output) {
    if (stream->output->flush()) return 0;
    errno = stream->output->error();
    return EOF;
  }
  return std::fflush(stream->host) == 0 ? 0 : EOF;
}

int close_stream(FILE* stream) {
  std::unique_ptr<FILE> owned(stream);
  if (stream->output) {
    std::unique_ptr<writer::Output> output(stream->output);
    if (output->commit()) return 0;
    errno = output->error();
    return EOF;
  }
  return std::fclose(stream->host) == 0 ? 0 : EOF;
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
