// Buffered binary streams over the host's stdio, with DOS's rules for directories and for
// positions before the start of a file; standard output is kept for the host to show.
#include "pc/dos/stdio.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>

#include "pc/dos/format.hpp"
#include "pc/machine.hpp"

namespace dos {

FILE* fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  struct stat info {};
  if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode)) return nullptr;
  std::FILE* host = std::fopen(name, mode);
  if (host == nullptr) return nullptr;
  auto* stream = new FILE{host, false};
  pc::machine().dos.streams.push_back(stream);
  return stream;
}

int fgetc(FILE* stream) {
  if (stream->before_start) return EOF;
  return std::fgetc(stream->host);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (stream->before_start) return 0;
  return std::fread(buffer, size, count, stream->host);
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (stream->before_start) return 0;
  return std::fwrite(buffer, size, count, stream->host);
}

int fseek(FILE* stream, std::int32_t offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_END) return -1;
  if (origin == SEEK_END) {
    if (std::fseek(stream->host, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(stream->host);
    if (end < 0) return -1;
    return fseek(stream, static_cast<std::int32_t>(std::max<long>(end + offset, -1)), SEEK_SET);
  }
  // DOS moves the file pointer before the start without complaint; reads there find nothing.
  stream->before_start = offset < 0;
  if (stream->before_start) return 0;
  return std::fseek(stream->host, offset, SEEK_SET) == 0 ? 0 : -1;
}

int close_stream(FILE* stream) {
  const int result = std::fclose(stream->host);
  delete stream;
  return result == 0 ? 0 : EOF;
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
  const std::string text = pc::format_text(format, args);
  va_end(args);
  pc::machine().dos.standard_output += text;
  return static_cast<int>(text.size());
}

}  // namespace dos
