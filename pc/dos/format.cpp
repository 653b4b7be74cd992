// printf-style formatting without the C library, shared by the stand-in and the DOS build.
#include "pc/dos/format.hpp"

#include <cstddef>
#include <cstdint>

namespace dos {

namespace {

// Every byte of output passes through put, so count ends up as the number that format returns.
struct Output {
  FormatSink sink;
  void* context;
  int count = 0;
  void put(char byte) {
    sink(context, byte);
    ++count;
  }
  // A zero or negative count writes nothing, so callers can pass width minus length without
  // checking which is larger.
  void repeat(char byte, int times) {
    for (; times > 0; --times) put(byte);
  }
};

// One conversion's settings, made afresh at each % so that nothing carries over from the last. A
// negative precision means none was given, which differs from 0.
struct Conversion {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  int width = 0;
  int precision = -1;  // none given
};

// Digits of `value` in `base`, last digit first, into `digits`; their number.
int digits_of(std::uintmax_t value, unsigned base, bool upper, char* digits) {
  const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  int count = 0;
  // The body runs before the test, so 0 still yields one digit.
  do {
    digits[count++] = symbols[value % base];
    value /= base;
  } while (value != 0);
  return count;
}

// Lays a number out as spaces, prefix, zeros, digits, or with the spaces last when left-aligned.
// The sign comes apart from the magnitude so that zeros can go between them.
void integer(Output& out, Conversion conversion, std::uintmax_t magnitude, bool negative, unsigned base, bool upper) {
  // Octal needs the most room: 22 digits for a 64-bit value.
  char digits[24];
  // An explicit precision of 0 prints the value 0 as no digits at all.
  int count = conversion.precision == 0 && magnitude == 0 ? 0 : digits_of(magnitude, base, upper, digits);
  const char* prefix = negative ? "-" : conversion.plus ? "+" : conversion.space ? " " : "";
  if (conversion.alternate && magnitude != 0) prefix = base == 16 ? (upper ? "0X" : "0x") : base == 8 ? "0" : prefix;
  int prefix_length = 0;
  while (prefix[prefix_length] != '\0') ++prefix_length;
  int zeros = conversion.precision > count ? conversion.precision - count : 0;
  // Zero padding gives way to left alignment and to an explicit precision. For %05d and -42, room
  // is 5 - 1 - 2 = 2, giving -0042.
  if (conversion.zero && !conversion.left && conversion.precision < 0) {
    const int room = conversion.width - prefix_length - count;
    if (room > zeros) zeros = room;
  }
  // For %6.3d and 5, there are 2 zeros and 6 - 0 - 2 - 1 = 3 spaces before 005.
  const int padding = conversion.width - prefix_length - zeros - count;
  if (!conversion.left) out.repeat(' ', padding);
  for (int i = 0; i < prefix_length; ++i) out.put(prefix[i]);
  out.repeat('0', zeros);
  while (count > 0) out.put(digits[--count]);
  if (conversion.left) out.repeat(' ', padding);
}

void text(Output& out, const Conversion& conversion, const char* string) {
  if (string == nullptr) string = "(null)";
  // The precision is tested before the byte is read, so a string with a precision needs no
  // terminator within that many bytes.
  int length = 0;
  while ((conversion.precision < 0 || length < conversion.precision) && string[length] != '\0') ++length;
  if (!conversion.left) out.repeat(' ', conversion.width - length);
  for (int i = 0; i < length; ++i) out.put(string[i]);
  if (conversion.left) out.repeat(' ', conversion.width - length);
}

enum class Length { kInt, kChar, kShort, kLong, kLongLong, kSize, kMax, kPointerDifference };

// Variadic calls widen char and short to int, so they are fetched as int and then narrowed: %hhd
// prints 300 as 44. The list is taken by reference so that the caller's place in it advances.
std::intmax_t signed_argument(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<signed char>(va_arg(args, int));
    case Length::kShort: return static_cast<short>(va_arg(args, int));
    case Length::kLong: return va_arg(args, long);
    case Length::kLongLong: return va_arg(args, long long);
    case Length::kSize: return static_cast<std::intmax_t>(va_arg(args, std::size_t));
    case Length::kMax: return va_arg(args, std::intmax_t);
    case Length::kPointerDifference: return va_arg(args, std::ptrdiff_t);
    case Length::kInt: break;
  }
  return va_arg(args, int);
}

// Narrowing drops the sign extension of a promoted argument: %hhx prints -1 as ff, not ffffffff.
std::uintmax_t unsigned_argument(Length length, va_list& args) {
  switch (length) {
    case Length::kChar: return static_cast<unsigned char>(va_arg(args, unsigned));
    case Length::kShort: return static_cast<unsigned short>(va_arg(args, unsigned));
    case Length::kLong: return va_arg(args, unsigned long);
    case Length::kLongLong: return va_arg(args, unsigned long long);
    case Length::kSize: return va_arg(args, std::size_t);
    case Length::kMax: return va_arg(args, std::uintmax_t);
    case Length::kPointerDifference: return static_cast<std::uintmax_t>(va_arg(args, std::ptrdiff_t));
    case Length::kInt: break;
  }
  return va_arg(args, unsigned);
}

}  // namespace

int format(FormatSink sink, void* context, const char* format, va_list given) {
  Output out{sink, context};
  va_list args;
  // Where va_list is an array type, the parameter is really a pointer and couldn't bind to the
  // va_list& that the argument readers take; a local copy can.
  va_copy(args, given);
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      out.put(*at);
      continue;
    }
    Conversion conversion;
    // Looks one character ahead, so `at` rests on the last flag, or on the % when there is none.
    // Flags may come in any order or repeat.
    for (;; ++at) {
      const char flag = at[1];
      if (flag == '-') conversion.left = true;
      else if (flag == '+') conversion.plus = true;
      else if (flag == ' ') conversion.space = true;
      else if (flag == '#') conversion.alternate = true;
      else if (flag == '0') conversion.zero = true;
      else break;
    }
    ++at;
    if (*at == '*') {
      conversion.width = va_arg(args, int);
      // A negative width from * means left alignment in a field of its magnitude.
      if (conversion.width < 0) {
        conversion.left = true;
        conversion.width = -conversion.width;
      }
      ++at;
    } else {
      while (*at >= '0' && *at <= '9') conversion.width = conversion.width * 10 + (*at++ - '0');
    }
    if (*at == '.') {
      ++at;
      // A point with no digits after it means precision 0. A negative value from * counts as no
      // precision.
      conversion.precision = 0;
      if (*at == '*') {
        conversion.precision = va_arg(args, int);
        ++at;
      } else {
        while (*at >= '0' && *at <= '9') conversion.precision = conversion.precision * 10 + (*at++ - '0');
      }
    }
    Length length = Length::kInt;
    // Each branch leaves `at` on the conversion letter; a doubled h or l takes one more step.
    if (*at == 'h') length = *++at == 'h' ? (++at, Length::kChar) : Length::kShort;
    else if (*at == 'l') length = *++at == 'l' ? (++at, Length::kLongLong) : Length::kLong;
    else if (*at == 'z') ++at, length = Length::kSize;
    else if (*at == 'j') ++at, length = Length::kMax;
    else if (*at == 't') ++at, length = Length::kPointerDifference;
    switch (*at) {
      case 'd':
      case 'i': {
        const std::intmax_t value = signed_argument(length, args);
        // Negating in the unsigned type gives the most negative value its magnitude too, where
        // signed negation would overflow.
        const std::uintmax_t magnitude = value < 0 ? 0 - static_cast<std::uintmax_t>(value) : static_cast<std::uintmax_t>(value);
        integer(out, conversion, magnitude, value < 0, 10, false);
        break;
      }
      case 'u': integer(out, conversion, unsigned_argument(length, args), false, 10, false); break;
      case 'o': integer(out, conversion, unsigned_argument(length, args), false, 8, false); break;
      case 'x': integer(out, conversion, unsigned_argument(length, args), false, 16, false); break;
      case 'X': integer(out, conversion, unsigned_argument(length, args), false, 16, true); break;
      case 'c':
        if (!conversion.left) out.repeat(' ', conversion.width - 1);
        out.put(static_cast<char>(va_arg(args, int)));
        if (conversion.left) out.repeat(' ', conversion.width - 1);
        break;
      case 's': text(out, conversion, va_arg(args, const char*)); break;
      case '%': out.put('%'); break;
      // Stepping back lets the loop's own ++at land on the terminator and stop there, not run past
      // it.
      case '\0': --at; break;  // a lone % at the end prints nothing
      // An unknown letter is echoed after its %, without its flags or width: %5q prints %q.
      default: out.put('%'), out.put(*at); break;
    }
  }
  va_end(args);
  return out.count;
}

}  // namespace dos
