// What the programs' <dos.h> gives them: port I/O, software interrupts, far pointers,
// find-first, the far heap and process exit.
#pragma once

#include <cstdint>

namespace dos {

struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct REGPACK {
  std::uint16_t r_ax, r_bx, r_cx, r_dx, r_bp, r_si, r_di, r_ds, r_es, r_flags;
};

int int86(int interrupt, REGS* in, REGS* out);  // returns AX
void intr(int interrupt, REGPACK* regs);        // every register in and out, BP and ES too

void outportb(int port, std::uint8_t value);
void outport(int port, std::uint16_t value);  // low byte to the port, high byte to the next
std::uint8_t inportb(int port);

void* MK_FP(std::uint16_t segment, std::uint16_t offset);
std::uint16_t FP_SEG(const void* pointer);
std::uint16_t FP_OFF(const void* pointer);

// The DOS find-first data area, byte for byte as DOS fills it (the size at offset 26). Sizes
// and offsets are 32 bits wide, as DOS keeps them.
struct __attribute__((packed)) ffblk {
  char ff_reserved[21];
  char ff_attrib;
  std::uint16_t ff_ftime;
  std::uint16_t ff_fdate;
  std::int32_t ff_fsize;
  char ff_name[13];
};
static_assert(sizeof(ffblk) == 43, "the find-first data area is 43 bytes");
inline constexpr int FA_RDONLY = 0x01, FA_HIDDEN = 0x02, FA_SYSTEM = 0x04, FA_DIREC = 0x10, FA_ARCH = 0x20;

// 0 when a file matches, -1 when none does. Attribute 0 matches ordinary files only: no
// directories, and no hidden files (names beginning with a dot). A size past 2 GiB - 1 bytes,
// which a 32-bit signed size can't hold, is reported as -1.
int findfirst(const char* path, ffblk* block, int attribute);

// What a name leads to, links followed. Two names that lead to the same device and file
// number name one file.
inline constexpr int FS_FILE = 1, FS_DIRECTORY = 2, FS_OTHER = 3;  // FS_OTHER: a device, a pipe
struct filestat {
  int kind;
  std::uint64_t device;
  std::uint64_t number;
  unsigned mode;  // permission bits, as chmod takes them
};
int getfilestat(const char* path, filestat* info);  // 0, or -1 when nothing has that name

void* farmalloc(std::uint32_t size);
void farfree(void* block);

[[noreturn]] void exit(int status);

// The value of a variable in the program's environment, or null when it has none.
char* getenv(const char* name);

}  // namespace dos
