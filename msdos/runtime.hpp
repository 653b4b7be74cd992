// Inside the DOS runtime: software interrupts, far addresses of the program's memory and the
// DOS services the runtime's files share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos/dos.hpp"

extern "C" {
void dos_interrupt(int number, dos::REGPACK* regs);
void dos_enter_flat_real_mode();
extern std::uint16_t dos_psp_segment;
}

namespace msdos {

inline constexpr int kCarry = 0x0001;

// The linear address of a pointer (an offset from DS, whose base is 16 times its segment).
std::uint32_t linear(const void* pointer);

// A DOS function (INT 21h, AH = `function`) with DS:DX at `buffer`. The registers come back;
// on failure (carry set) errno holds the DOS error code's meaning and the result is false.
bool dos_call(int function, dos::REGPACK& regs, const void* buffer = nullptr);

// Sets errno from a DOS error code.
void set_error(int dos_error);

// Writes `bytes` to a DOS handle, with each \n written as CR LF.
void write_text(int handle, const char* bytes, std::size_t length);

// Bytes of the BIOS data area.
std::uint8_t bios_byte(unsigned offset);
std::uint16_t bios_word(unsigned offset);

}  // namespace msdos
