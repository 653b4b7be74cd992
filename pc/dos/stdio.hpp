// What the programs' <stdio.h> gives them: buffered binary streams and standard output.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dos {

struct FILE {
  std::FILE* host;
  bool before_start;  // sought to before the start of the file: reads supply nothing
};

FILE* fopen(const char* name, const char* mode);  // null on failure; a directory can't be opened
int fgetc(FILE* stream);                          // 0..255, or EOF
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* stream);
std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, FILE* stream);
int fseek(FILE* stream, std::int32_t offset, int origin);  // SEEK_SET or SEEK_END
int fclose(FILE* stream);
int fcloseall();  // closes every stream the program opened: their number, or EOF if one failed
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes a stream without asking whether the program opened it (for the PC's reset).
int close_stream(FILE* stream);

}  // namespace dos
