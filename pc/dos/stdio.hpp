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

struct FILE {
  std::FILE* host;
  bool before_start;  // sought to before the start of the file: reads supply nothing
  bool held = false;  // standard error: what is written is held for the host to show
};

// Standard error (DOS handle 2): write-only, and never closed.
extern FILE* const standard_error;

// Modes "rb" and "wb", and "wbx", which creates a new file and fails when the name exists.
FILE* fopen(const char* name, const char* mode);  // null on failure; a directory can't be opened
int fgetc(FILE* stream);                          // 0..255, or EOF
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
