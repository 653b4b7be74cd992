// What the programs' <stdio.h> gives them: buffered binary streams and standard output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace writer {
class Output;
}

// The programs say `using namespace dos;` and call these as their runtime's own. Most of them
// take a dos::FILE*, so overloading picks ours over the C library's that <cstdio> also brings
// in (fread, fseek, fclose…). Five can't be told apart that way and are written with dos::
// in the programs: dos::FILE (a type of the same name), dos::fopen and dos::printf (the same
// parameter types as the C library's), and dos::exit and dos::fcloseall (in <dos.hpp> and here;
// the same signatures too).
namespace dos {

// A stream opened for reading reads the file through its own buffer, and hands out single bytes
// from it without a call; one opened for writing writes through the one writer.
struct FILE {
  int fd = -1;                       // a stream opened for reading
  writer::Output* output = nullptr;  // a stream opened for writing: the file appears whole when closed
  bool before_start = false;  // sought to before the start of the file: reads supply nothing
  bool held = false;          // standard error: what is written is held for the host to show
  bool at_end = false;        // a read found the end of the file, or failed: no more until a seek
  const std::uint8_t* next = nullptr;  // read ahead and not yet taken: [next, end)
  const std::uint8_t* end = nullptr;
  std::uint8_t* buffer = nullptr;      // made on the first single-byte read, freed on closing
  std::size_t buffer_bytes = 0;
};

// What fgetc does once the bytes read ahead are used up.
int fgetc_refill(FILE* stream);

// Standard error (DOS handle 2): write-only, and never closed.
extern FILE* const standard_error;

// Modes "rb" and "wb"; null on failure, with errno saying why; a directory can't be opened. A
// "wb" stream writes through the one writer: the file named takes the new contents when the
// stream is closed, and only if every write succeeded; a file the program has open for
// reading can't be opened for writing.
FILE* fopen(const char* name, const char* mode);
inline int fgetc(FILE* stream) {  // 0..255, or EOF
  return stream->next != stream->end ? *stream->next++ : fgetc_refill(stream);
}
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
int fseek(FILE* stream, std::int32_t offset, int origin);  // SEEK_SET or SEEK_END
std::int32_t ftell(FILE* stream);  // the position, or -1 when it is before the start of the file
int fflush(FILE* stream);          // 0 once everything written has reached the file, else EOF
int fclose(FILE* stream);          // 0, or EOF when what was written couldn't be put in place
int fcloseall();  // closes every stream the program opened: their number, or EOF if one failed
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace dos
