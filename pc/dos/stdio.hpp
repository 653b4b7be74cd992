// What the programs' <stdio.h> gives them: buffered binary streams and standard output.
#pragma once

#include <cstdint>
#include <cstdio>

// The programs say `using namespace dos;` and call these as their runtime's own. Most of them
// take a dos::FILE*, so overloading picks ours over the C library's that <cstdio> also brings
// in (fread, fseek, fclose…). Five can't be told apart that way and are written with dos::
// in the programs: dos::FILE (a type of the same name), dos::fopen and dos::printf (the same
// parameter types as the C library's), and dos::exit and dos::fcloseall (in <dos.hpp> and here;
// the same signatures too).
namespace dos {

// A stream opened for reading reads the file through its own buffer, and hands out single bytes
// from it without a call; one opened for writing writes through the host's stdio.
struct FILE {
  std::FILE* host = nullptr;  // writing
  int fd = -1;                // reading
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

// Modes "rb" and "wb", and "wbx", which creates a new file and fails when the name exists.
FILE* fopen(const char* name, const char* mode);  // null on failure; a directory can't be opened
inline int fgetc(FILE* stream) {  // 0..255, or EOF
  return stream->next != stream->end ? *stream->next++ : fgetc_refill(stream);
}
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
int fseek(FILE* stream, std::int32_t offset, int origin);  // SEEK_SET or SEEK_END
std::int32_t ftell(FILE* stream);  // the position, or -1 when it is before the start of the file
int fflush(FILE* stream);          // 0 once everything written has reached the file, else EOF
int fclose(FILE* stream);
int fcloseall();  // closes every stream the program opened: their number, or EOF if one failed
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

int rename(const char* old_name, const char* new_name);  // 0, or -1; a file of the new name is replaced
int remove(const char* name);                             // 0, or -1

// A name for a new file in the directory that `beside` names a file in, which no file has as
// yet; create it with "wbx". The name lives in the runtime's buffer until the next call.
char* tempname(const char* beside);

}  // namespace dos
