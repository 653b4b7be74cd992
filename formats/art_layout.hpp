// Where things lie in the art files, for the toolkit's modern side (selfpack, export, file
// information, tests, fuzzers, benchmarks). The DOS programs keep their own #defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace art_layout {

// Where a program's art lies: a VNX file, or the rows of a self-displaying file (none for a
// program that shows no art).
enum class ArtLayout { kNone, kVnx, kSelfDisplaying };

inline constexpr std::size_t kPaletteBytes = 192;  // colour registers 0..63, red green blue, 0..63 each
inline constexpr std::size_t kFontBytes = 4096;    // 256 characters x 16 scan lines
inline constexpr std::size_t kRowBytes = 160;      // 80 cells: character byte, attribute byte
inline constexpr std::size_t kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = kRowBytes * kScreenRows;

// Text colour i (an attribute's 4-bit foreground or background) shows DAC register
// kTextColourRegisters[i]: the attribute controller's palette as a text mode set leaves it.
inline constexpr std::uint8_t kTextColourRegisters[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// A palette level, 0..63 (the DAC's six bits), on the 8-bit scale of pictures: 0..63 stretched
// over 0..255.
constexpr std::uint8_t to_8bit(std::uint8_t level) { return static_cast<std::uint8_t>((level << 2) | (level >> 4)); }

// VNX file: a header byte that nobody interprets, the palette, the font, then the art rows.
inline constexpr std::size_t kVnxPalette = 1;
inline constexpr std::size_t kVnxFont = kVnxPalette + kPaletteBytes;  // 193
inline constexpr std::size_t kVnxArt = kVnxFont + kFontBytes;         // 4289

// Self-displaying file: stub, art rows from ART_START, and this trailer as the last bytes.
// Offsets within the trailer.
inline constexpr std::size_t kTrailerArtStart = 0;  // signed 32-bit little-endian
inline constexpr std::size_t kTrailerFadeIn = 4;    // kept, not acted on
inline constexpr std::size_t kTrailerFadeOut = 5;   // kept, not acted on
inline constexpr std::size_t kTrailerPalette = 6;
inline constexpr std::size_t kTrailerStatus = kTrailerPalette + kPaletteBytes;  // 198
inline constexpr std::size_t kStatusBytes = 80;  // ended by a zero byte or by the field's end
inline constexpr std::size_t kTrailerSizeByte = kTrailerStatus + kStatusBytes;  // 278: a byte, kept, not acted on
inline constexpr std::size_t kTrailerFont = kTrailerSizeByte + 1;                // 279
inline constexpr std::size_t kTrailerBytes = kTrailerFont + kFontBytes;          // 4375
inline constexpr std::size_t kSelfShowRows = 24;  // the status line takes the 25th

// File positions are signed 32-bit offsets: the programs can reach no byte beyond this.
inline constexpr std::uint64_t kLargestPosition = std::numeric_limits<std::int32_t>::max();

static_assert(kVnxArt == 4289 && kTrailerStatus == 198 && kTrailerFont == 279 && kTrailerBytes == 4375);

}  // namespace art_layout
