// The few C library functions the programs and the runtime use, errno and its texts, and the
// helpers GCC's code calls for what a 386 has no instruction for.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Supplies errno's storage and message lookup, byte-by-byte memory and string loops, and unsigned
// 64-bit division. An errno assignment, such as those in msdos::set_error, lands in this one int
// through __errno_location, and strerror maps such a number to its text. __udivdi3 and __umoddi3
// each keep one half of what __udivmoddi4 computes.
int error_number;

struct ErrorText {
  int number;
  const char* text;
};

// The texts the stand-in prints, the C library's.
constexpr ErrorText kErrorTexts[] = {
    {ENOENT, "No such file or directory"}, {EACCES, "Permission denied"}, {EMFILE, "Too many open files"},
    {EBADF, "Bad file descriptor"},        {ENOMEM, "Cannot allocate memory"}, {EROFS, "Read-only file system"},
    {EEXIST, "File exists"},               {EISDIR, "Is a directory"},     {ENOSPC, "No space left on device"},
    {EINVAL, "Invalid argument"},          {ENAMETOOLONG, "File name too long"}, {EIO, "Input/output error"},
};

}  // namespace

extern "C" {

int* __errno_location() noexcept { return &error_number; }

char* strerror(int number) noexcept {
  for (const ErrorText& known : kErrorTexts) {
    if (known.number == number) return const_cast<char*>(known.text);
  }
  // Zero ends up here too, as the table has no entry for it. The texts are constants despite the
  // cast, so callers must not write to them.
  return const_cast<char*>("Unknown error");
}

void* memcpy(void* to, const void* from, std::size_t size) noexcept {
  auto* out = static_cast<std::uint8_t*>(to);
  const auto* in = static_cast<const std::uint8_t*>(from);
  while (size-- > 0) *out++ = *in++;
  return to;
}

void* memset(void* to, int value, std::size_t size) noexcept {
  auto* out = static_cast<std::uint8_t*>(to);
  while (size-- > 0) *out++ = static_cast<std::uint8_t>(value);
  return to;
}

std::size_t strlen(const char* text) noexcept {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

int strcmp(const char* a, const char* b) noexcept {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // Compared as unsigned, so byte 80h sorts after 'A' (128 - 65 = 63) even where char is signed.
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int strncmp(const char* a, const char* b, std::size_t length) noexcept {
  for (; length > 0; --length, ++a, ++b) {
    // Stopping at a shared terminator keeps the loop from reading past either string when length
    // is larger.
    if (*a != *b || *a == '\0') return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
  }
  return 0;
}

char* strcpy(char* to, const char* from) noexcept {
  char* out = to;
  while ((*out++ = *from++) != '\0') {
  }
  return to;
}

// 64-bit division and remainder by shifting and subtracting.
std::uint64_t __udivmoddi4(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
  std::uint64_t quotient = 0, rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // Brings down the dividend's next bit, highest first. For 7 / 2, rest reaches 3 at bit 1 and
    // again at bit 0, each time leaving 1: quotient 3, remainder 1.
    rest = rest << 1 | (dividend >> bit & 1);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  if (remainder) *remainder = rest;
  return quotient;
}

std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) { return __udivmoddi4(dividend, divisor, nullptr); }

std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t rest;
  __udivmoddi4(dividend, divisor, &rest);
  return rest;
}

}  // extern "C"
