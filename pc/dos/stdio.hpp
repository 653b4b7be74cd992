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

// A stream: each runtime keeps its own record behind it.
struct FILE;

// Standard error (DOS handle 2): write-only, and never closed.
extern FILE* const standard_error;

// Modes "rb" and "wb"; null on failure, with errno saying why; a directory can't be opened. A
// "wb" stream never leaves a half-written file: the file named holds the new contents once the
// stream is closed, and only if every write succeeded.
FILE* fopen(const char* name, const char* mode);
int fgetc(FILE* stream);  // 0..255, or EOF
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

#ifndef TOOLKIT_MSDOS
#include "pc/dos/stream.hpp"  // the stand-in's stream record, for its single-byte read without a call
#endif
