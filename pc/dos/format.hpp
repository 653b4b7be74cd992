// printf-style formatting for standard output, standard error and the console, written for
// both runtimes: it needs no C library, so the DOS build and the stand-in share it.
#pragma once

#include <cstdarg>

namespace dos {

// Takes one formatted byte.
using FormatSink = void (*)(void* context, char byte);

// Formats as printf does: the flags - + space # 0, a width and a precision (either may be *),
// the lengths hh h l ll z j t, and the conversions d i u o x X c s %. Each byte goes to `sink`
// in order; returns their number.
int format(FormatSink sink, void* context, const char* format, va_list args);

}  // namespace dos
