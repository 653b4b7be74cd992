// Buffered binary streams over DOS file handles (INT 21h), and standard output and standard
// error, whose \n DOS text wants as CR LF. A file being written is written under a new name
// beside it (DOS's unique temporary file) and takes the file's name once it is closed whole.
#include "pc/dos/stdio.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "msdos/runtime.hpp"
#include "pc/dos/format.hpp"

namespace dos {

struct FILE {
  int handle = -1;  // -1: a free record
  bool writes = false;
  bool failed = false;        // a write fell short: the new file is removed on closing
  bool before_start = false;  // sought to before the start of the file: reads supply nothing
  bool at_end = false;        // a read found the end of the file, or failed: no more until a seek
  std::uint32_t position = 0;  // DOS's file pointer
  std::uint16_t next = 0, end = 0;  // read ahead and not yet taken: buffer[next, end)
  std::uint8_t* buffer = nullptr;   // kBufferBytes of the stream's own
  char* name = nullptr;       // of a file being written
  char* temporary = nullptr;  // the new file's name until it is closed; empty for a device
};

namespace {

constexpr int kStreams = 4;  // as many as the programs open, and room to spare
constexpr std::uint16_t kBufferBytes = 1024;
constexpr std::size_t kLongestName = 80;
FILE streams[kStreams];
std::uint8_t buffers[kStreams][kBufferBytes];
char names[kStreams][kLongestName];
char temporaries[kStreams][kLongestName + 13];  // the folder, and the 13 bytes DOS adds
FILE error_stream{.handle = 2, .writes = true};

// DOS moves at most 64 KiB - 1 at a time; a block stays well inside one segment from a
// normalised far pointer.
constexpr std::size_t kLargestMove = 0x8000;

// Reads or writes (function 3Fh, 40h) up to `size` bytes: the number moved, or -1 on an error.
long move_bytes(int function, FILE* stream, const void* buffer, std::size_t size) {
  std::size_t moved = 0;
  while (moved < size) {
    const std::size_t part = size - moved < kLargestMove ? size - moved : kLargestMove;
    REGPACK regs{};
    regs.r_bx = static_cast<std::uint16_t>(stream->handle);
    regs.r_cx = static_cast<std::uint16_t>(part);
    if (!msdos::dos_call(function, regs, static_cast<const std::uint8_t*>(buffer) + moved)) return -1;
    moved += regs.r_ax;
    stream->position += regs.r_ax;
    if (regs.r_ax < part) break;
  }
  return static_cast<long>(moved);
}

bool reads(const FILE* stream) { return stream->handle >= 0 && !stream->writes && !stream->before_start; }

// Sets the file pointer `offset` bytes from the start (0) or the end (2): the new position.
bool move_pointer(FILE* stream, int method, std::int32_t offset, std::uint32_t* position) {
  REGPACK regs{};
  regs.r_ax = static_cast<std::uint16_t>(method);
  regs.r_bx = static_cast<std::uint16_t>(stream->handle);
  regs.r_cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  regs.r_dx = static_cast<std::uint16_t>(offset);
  if (!msdos::dos_call(0x42, regs)) return false;
  *position = static_cast<std::uint32_t>(regs.r_dx) << 16 | regs.r_ax;
  return true;
}

struct TextOutput {
  int handle;
  char bytes[128] = {};
  std::size_t length = 0;
  void flush() {
    msdos::write_text(handle, bytes, length);
    length = 0;
  }
};

int print(int handle, const char* format, va_list args) {
  TextOutput out{handle};
  const int count = dos::format(
      [](void* context, char byte) {
        auto* out = static_cast<TextOutput*>(context);
        if (out->length == sizeof out->bytes) out->flush();
        out->bytes[out->length++] = byte;
      },
      &out, format, args);
  out.flush();
  return count;
}

bool remove_file(const char* name) {
  REGPACK regs{};
  return msdos::dos_call(0x41, regs, name);
}

// The new file takes the name: DOS renames only to a name that is free.
bool put_in_place(FILE* stream) {
  if (!remove_file(stream->name) && errno != ENOENT) return false;
  REGPACK regs{};
  regs.r_es = FP_SEG(stream->name);
  regs.r_di = FP_OFF(stream->name);
  return msdos::dos_call(0x56, regs, stream->temporary);
}

int close_handle(FILE* stream) {
  REGPACK regs{};
  regs.r_bx = static_cast<std::uint16_t>(stream->handle);
  bool closed = msdos::dos_call(0x3E, regs);
  stream->handle = -1;
  if (stream->writes && stream->temporary[0] != '\0') {
    closed = closed && !stream->failed && put_in_place(stream);
    if (!closed) {
      const int reason = errno;
      remove_file(stream->temporary);  // nothing half-written is left, and the old file stays
      errno = reason;
    }
  }
  return closed ? 0 : EOF;
}

// A device opened for writing, such as NUL or PRN, is written directly: its handle, or -1.
int open_device(const char* name) {
  REGPACK regs{};
  regs.r_ax = 0x01;  // open for writing
  if (!msdos::dos_call(0x3D, regs, name)) return -1;
  const int handle = regs.r_ax;
  regs = REGPACK{};
  regs.r_ax = 0x00;  // device information
  regs.r_bx = static_cast<std::uint16_t>(handle);
  if (msdos::dos_call(0x44, regs) && (regs.r_dx & 0x80)) return handle;
  regs = REGPACK{};
  regs.r_bx = static_cast<std::uint16_t>(handle);
  msdos::dos_call(0x3E, regs);
  return -1;
}

// Creates the new file in the folder of `name`: its handle, or -1; `temporary` gets its name.
int create_beside(const char* name, char* temporary) {
  std::size_t folder = std::strlen(name);
  while (folder > 0 && name[folder - 1] != '\\' && name[folder - 1] != '/' && name[folder - 1] != ':') --folder;
  std::memcpy(temporary, name, folder);
  if (folder == 0 || name[folder - 1] == ':') temporary[folder++] = '.';  // the current folder
  if (temporary[folder - 1] == '/') temporary[folder - 1] = '\\';
  else if (temporary[folder - 1] != '\\') temporary[folder++] = '\\';
  std::memset(temporary + folder, 0, 13);
  REGPACK regs{};
  return msdos::dos_call(0x5A, regs, temporary) ? regs.r_ax : -1;
}

}  // namespace

FILE* const standard_error = &error_stream;

FILE* fopen(const char* name, const char* mode) {
  const bool writes = std::strcmp(mode, "wb") == 0;
  if (!writes && std::strcmp(mode, "rb") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = streams;
  while (stream < streams + kStreams && stream->handle >= 0) ++stream;
  if (stream == streams + kStreams || (writes && std::strlen(name) >= kLongestName)) {
    errno = stream == streams + kStreams ? EMFILE : ENAMETOOLONG;
    return nullptr;
  }
  const auto slot = stream - streams;
  char* temporary = temporaries[slot];
  temporary[0] = '\0';
  REGPACK regs{};
  int handle;
  if (writes) {
    regs.r_ax = 0x00;  // get attributes: a directory can't be written
    if (msdos::dos_call(0x43, regs, name) && (regs.r_cx & FA_DIREC)) {
      errno = EISDIR;
      return nullptr;
    }
    handle = open_device(name);
    if (handle < 0) handle = create_beside(name, temporary);
  } else {
    regs.r_ax = 0x00;  // open for reading
    handle = msdos::dos_call(0x3D, regs, name) ? regs.r_ax : -1;
  }
  if (handle < 0) return nullptr;
  *stream = FILE{.handle = handle, .writes = writes, .buffer = buffers[slot], .name = names[slot], .temporary = temporary};
  if (writes) std::strcpy(stream->name, name);
  return stream;
}

int fgetc(FILE* stream) {
  if (stream->next == stream->end) {
    if (!reads(stream) || stream->at_end) return EOF;
    const long got = move_bytes(0x3F, stream, stream->buffer, kBufferBytes);
    if (got <= 0) {
      stream->at_end = true;
      return EOF;
    }
    stream->next = 0;
    stream->end = static_cast<std::uint16_t>(got);
  }
  return stream->buffer[stream->next++];
}

// What was read ahead first, then the rest straight from the file into the caller's buffer.
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!reads(stream) || size == 0 || count > SIZE_MAX / size) return 0;
  auto* into = static_cast<std::uint8_t*>(buffer);
  const std::size_t wanted = size * count;
  std::size_t got = stream->end - stream->next;
  if (got > wanted) got = wanted;
  std::memcpy(into, stream->buffer + stream->next, got);
  stream->next = static_cast<std::uint16_t>(stream->next + got);
  if (got < wanted && !stream->at_end) {
    const long more = move_bytes(0x3F, stream, into + got, wanted - got);
    if (more > 0) got += static_cast<std::size_t>(more);
    if (got < wanted) stream->at_end = true;
  }
  return got / size;
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream) {
  if (!stream->writes || size == 0) return 0;
  if (stream == standard_error) {
    msdos::write_text(2, static_cast<const char*>(buffer), size * count);
    return count;
  }
  const long written = move_bytes(0x40, stream, buffer, size * count);
  if (written != static_cast<long>(size * count)) {
    if (written >= 0) errno = ENOSPC;  // DOS writes less on a full disk and calls it done
    stream->failed = true;
    return written < 0 ? 0 : static_cast<std::size_t>(written) / size;
  }
  return count;
}

int fseek(FILE* stream, std::int32_t offset, int origin) {
  if (stream->handle < 0 || stream->writes || (origin != SEEK_SET && origin != SEEK_END)) return -1;
  // A seek drops what the stream had read ahead: the next read comes from the file as it is now.
  stream->next = stream->end = 0;
  stream->at_end = false;
  std::int32_t position = offset;
  if (origin == SEEK_END) {
    std::uint32_t end;
    if (!move_pointer(stream, 2, 0, &end)) return -1;
    position = static_cast<std::int32_t>(end + static_cast<std::uint32_t>(offset));
    if (offset < 0 && static_cast<std::uint32_t>(-offset) > end) position = -1;
  }
  // DOS moves the file pointer before the start without complaint; reads there find nothing.
  stream->before_start = position < 0;
  if (stream->before_start) return 0;
  return move_pointer(stream, 0, position, &stream->position) ? 0 : -1;
}

std::int32_t ftell(FILE* stream) {
  if (stream->handle < 0 || stream->before_start) return -1;
  const std::uint32_t position = stream->position - (stream->end - stream->next);
  return position > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(position);
}

int fflush(FILE* stream) { return stream->failed ? EOF : 0; }

int fclose(FILE* stream) {
  if (stream == standard_error || stream->handle < 0) return EOF;
  return close_handle(stream);
}

int fcloseall() {
  int closed = 0;
  bool failed = false;
  for (FILE& stream : streams) {
    if (stream.handle < 0) continue;
    if (close_handle(&stream) == 0) ++closed; else failed = true;
  }
  return failed ? EOF : closed;
}

int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = print(1, format, args);
  va_end(args);
  return count;
}

int fprintf(FILE* stream, const char* format, ...) {
  if (stream != standard_error) return EOF;  // the programs print only there
  va_list args;
  va_start(args, format);
  const int count = print(2, format, args);
  va_end(args);
  return count;
}

}  // namespace dos

namespace msdos {

void write_text(int handle, const char* bytes, std::size_t length) {
  static const char kLineEnd[] = "\r\n";
  while (length > 0) {
    std::size_t line = 0;
    while (line < length && bytes[line] != '\n') ++line;
    dos::REGPACK regs{};
    regs.r_bx = static_cast<std::uint16_t>(handle);
    if (line > 0) {
      regs.r_cx = static_cast<std::uint16_t>(line);
      dos_call(0x40, regs, bytes);
    }
    if (line == length) break;
    regs = dos::REGPACK{};
    regs.r_bx = static_cast<std::uint16_t>(handle);
    regs.r_cx = 2;
    dos_call(0x40, regs, kLineEnd);
    bytes += line + 1;
    length -= line + 1;
  }
}

}  // namespace msdos
