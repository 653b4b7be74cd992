// The program's start on DOS (arguments, flat real mode, memory), and ports, interrupts, far
// pointers, find-first, the far heap, the environment and exit.
#include "pc/dos/dos.hpp"

#include <cerrno>
#include <cstring>

#include "msdos/runtime.hpp"

int MAIN(int argc, char* argv[]);

extern "C" {
std::uint16_t dos_psp_segment;
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
extern char __stack_top[];
}

namespace msdos {

namespace {

std::uint32_t data_base;  // the linear address of DS:0

constexpr unsigned kMostArguments = 16;
char command_tail[128];
char* arguments[kMostArguments + 2];

std::uint8_t* psp(unsigned offset) { return static_cast<std::uint8_t*>(dos::MK_FP(dos_psp_segment, offset)); }

const char* environment() {
  const std::uint16_t segment = static_cast<std::uint16_t>(psp(0x2C)[0] | psp(0x2C)[1] << 8);
  return static_cast<const char*>(dos::MK_FP(segment, 0));
}

// The program's path follows the environment's last string and a word (DOS 3.0 and later).
char* program_path() {
  const char* at = environment();
  while (*at != '\0') at += std::strlen(at) + 1;
  return const_cast<char*>(at + 3);
}

// The command tail split at blanks; double quotes keep blanks inside an argument.
int split_arguments() {
  const unsigned length = *psp(0x80) < 127 ? *psp(0x80) : 127;
  std::memcpy(command_tail, psp(0x81), length);
  command_tail[length] = '\0';
  int count = 0;
  arguments[count++] = program_path();
  char* at = command_tail;
  while (count <= static_cast<int>(kMostArguments)) {
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '\0' || *at == '\r') break;
    arguments[count++] = at;
    char* to = at;
    bool quoted = false;
    for (; *at != '\0' && *at != '\r' && (quoted || (*at != ' ' && *at != '\t')); ++at) {
      if (*at == '"') quoted = !quoted;
      else *to++ = *at;
    }
    if (*at != '\0') ++at;
    *to = '\0';
  }
  arguments[count] = nullptr;
  return count;
}

bool in_virtual_8086_mode() {
  std::uint16_t machine_status;
  asm volatile("smsw %0" : "=r"(machine_status));
  return machine_status & 1;  // protection on while this real-mode code runs: a V86 task
}

// Gives DOS back the memory beyond the program's segment, for the far heap.
void shrink_program_block() {
  dos::REGPACK regs{};
  regs.r_es = dos_psp_segment;
  regs.r_bx = static_cast<std::uint16_t>((linear(__stack_top) - dos_psp_segment * 16u + 15) / 16);
  dos_call(0x4A, regs);
}

}  // namespace

std::uint32_t linear(const void* pointer) { return data_base + reinterpret_cast<std::uint32_t>(pointer); }

std::uint8_t bios_byte(unsigned offset) { return *static_cast<volatile std::uint8_t*>(dos::MK_FP(0x40, offset)); }
std::uint16_t bios_word(unsigned offset) { return static_cast<std::uint16_t>(bios_byte(offset) | bios_byte(offset + 1) << 8); }

void set_error(int dos_error) {
  switch (dos_error) {
    case 2:  // file not found
    case 3:  // path not found
    case 15: errno = ENOENT; break;  // no such drive
    case 4: errno = EMFILE; break;
    case 5: errno = EACCES; break;
    case 6: errno = EBADF; break;
    case 8: errno = ENOMEM; break;
    case 19: errno = EROFS; break;  // write-protected disk
    case 80: errno = EEXIST; break;
    default: errno = EIO; break;
  }
}

bool dos_call(int function, dos::REGPACK& regs, const void* buffer) {
  regs.r_ax = static_cast<std::uint16_t>(function << 8 | (regs.r_ax & 0xFF));
  if (buffer != nullptr) {
    regs.r_ds = dos::FP_SEG(buffer);
    regs.r_dx = dos::FP_OFF(buffer);
  }
  dos_interrupt(0x21, &regs);
  if (regs.r_flags & kCarry) {
    set_error(regs.r_ax);
    return false;
  }
  return true;
}

}  // namespace msdos

extern "C" [[noreturn]] void dos_start() {
  using namespace msdos;
  std::uint16_t data_segment;
  asm volatile("movw %%ds, %0" : "=r"(data_segment));
  data_base = data_segment * 16u;
  if (in_virtual_8086_mode()) {
    static const char kMessage[] =
        "This program needs real mode, but a memory manager (EMM386 or the like) runs DOS in virtual"
        " 8086 mode: start DOS without it.\n";
    write_text(1, kMessage, sizeof kMessage - 1);
    dos::exit(1);
  }
  dos_enter_flat_real_mode();
  shrink_program_block();
  for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor) (*constructor)();
  const int count = split_arguments();
  dos::exit(MAIN(count, arguments));
}

namespace dos {

int int86(int interrupt, REGS* in, REGS* out) {
  REGPACK regs{in->x.ax, in->x.bx, in->x.cx, in->x.dx, 0, in->x.si, in->x.di, 0, 0, 0};
  asm volatile("movw %%ds, %0" : "=r"(regs.r_ds));
  regs.r_es = regs.r_ds;
  dos_interrupt(interrupt, &regs);
  out->x = WORDREGS{regs.r_ax, regs.r_bx, regs.r_cx, regs.r_dx, regs.r_si, regs.r_di,
                    static_cast<std::uint16_t>(regs.r_flags & msdos::kCarry), regs.r_flags};
  return out->x.ax;
}

void intr(int interrupt, REGPACK* regs) { dos_interrupt(interrupt, regs); }

void outportb(int port, std::uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(static_cast<std::uint16_t>(port))); }
void outport(int port, std::uint16_t value) { asm volatile("outw %0, %1" : : "a"(value), "Nd"(static_cast<std::uint16_t>(port))); }
std::uint8_t inportb(int port) {
  std::uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(static_cast<std::uint16_t>(port)));
  return value;
}

// A far pointer is the offset from DS of its linear address: flat real mode reaches all of it.
void* MK_FP(std::uint16_t segment, std::uint16_t offset) {
  return reinterpret_cast<void*>(segment * 16u + offset - msdos::data_base);
}
std::uint16_t FP_SEG(const void* pointer) { return static_cast<std::uint16_t>(msdos::linear(pointer) >> 4); }
std::uint16_t FP_OFF(const void* pointer) { return static_cast<std::uint16_t>(msdos::linear(pointer) & 0xF); }

int findfirst(const char* path, ffblk* block, int attribute) {
  REGPACK regs{};
  if (!msdos::dos_call(0x1A, regs, block)) return -1;  // the disk transfer area: the block itself
  regs.r_cx = static_cast<std::uint16_t>(attribute);
  return msdos::dos_call(0x4E, regs, path) ? 0 : -1;
}

// DOS has no file numbers: a file is known by its canonical name (INT 21h 60h), its drive as
// the device and a hash of the name as the number.
int getfilestat(const char* path, filestat* info) {
  REGPACK regs{};
  regs.r_ax = 0x00;  // get attributes
  if (!msdos::dos_call(0x43, regs, path)) return -1;
  const std::uint16_t attributes = regs.r_cx;
  char canonical[128];
  regs = REGPACK{};
  regs.r_ds = FP_SEG(path);
  regs.r_si = FP_OFF(path);
  regs.r_es = FP_SEG(canonical);
  regs.r_di = FP_OFF(canonical);
  if (!msdos::dos_call(0x60, regs)) return -1;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* at = canonical; *at != '\0'; ++at) hash = (hash ^ static_cast<std::uint8_t>(*at)) * 1099511628211ull;
  info->kind = attributes & FA_DIREC ? FS_DIRECTORY : FS_FILE;
  info->device = static_cast<std::uint8_t>(canonical[0]);
  info->number = hash;
  info->mode = attributes & FA_RDONLY ? 0444 : 0666;
  return 0;
}

void* farmalloc(std::uint32_t size) {
  const std::uint32_t paragraphs = (size + 15) / 16;
  if (paragraphs > 0xFFFF) return nullptr;
  REGPACK regs{};
  regs.r_bx = static_cast<std::uint16_t>(paragraphs);
  return msdos::dos_call(0x48, regs) ? MK_FP(regs.r_ax, 0) : nullptr;
}

void farfree(void* block) {
  if (block == nullptr) return;
  REGPACK regs{};
  regs.r_es = FP_SEG(block);
  msdos::dos_call(0x49, regs);
}

void exit(int status) {
  REGPACK regs{};
  regs.r_ax = static_cast<std::uint16_t>(status & 0xFF);
  msdos::dos_call(0x4C, regs);
  __builtin_unreachable();
}

char* getenv(const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* at = msdos::environment(); *at != '\0'; at += std::strlen(at) + 1) {
    if (std::strncmp(at, name, length) == 0 && at[length] == '=') return const_cast<char*>(at + length + 1);
  }
  return nullptr;
}

}  // namespace dos
