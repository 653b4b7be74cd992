// The VGA's display memory as the modes modelled here see it.
//
//   B800h:0000h  text        32 KiB: per cell a character byte, then an attribute byte
//   A000h:0000h  graphics    64 KiB: mode 13h, one byte per pixel, 320 pixels per row
//   plane 2      characters  8 font blocks of 256 characters in 32-byte slots (16 lines used)
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace pc::vga {

struct Memory {
  static constexpr std::size_t kTextBytes = 0x8000;
  static constexpr std::size_t kGraphicsBytes = 0x10000;
  static constexpr std::size_t kFontBlocks = 8;
  static constexpr std::size_t kSlotBytes = 32;
  static constexpr std::size_t kBlockBytes = 256 * kSlotBytes;

  Memory() { clear(); }
  // Memory left as its storage holds it: storage that is zero already (a static object's), whose
  // pages then stay the system's untouched zero pages until the program uses them, or memory
  // cleared next.
  struct Unwritten {};
  explicit Memory(Unwritten) {}

  void clear() {
    text.fill(0);
    graphics.fill(0);
    font.fill(0);
  }

  std::array<std::uint8_t, kTextBytes> text;
  std::array<std::uint8_t, kGraphicsBytes> graphics;
  std::array<std::uint8_t, kFontBlocks * kBlockBytes> font;

  // The scan-line bytes of one character's slot.
  std::span<std::uint8_t, kSlotBytes> glyph(unsigned block, unsigned character) {
    return std::span<std::uint8_t, kSlotBytes>(
        font.data() + (block % kFontBlocks) * kBlockBytes + (character & 0xFF) * kSlotBytes, kSlotBytes);
  }
  std::span<const std::uint8_t, kSlotBytes> glyph(unsigned block, unsigned character) const {
    return std::span<const std::uint8_t, kSlotBytes>(
        font.data() + (block % kFontBlocks) * kBlockBytes + (character & 0xFF) * kSlotBytes, kSlotBytes);
  }
};

}  // namespace pc::vga
