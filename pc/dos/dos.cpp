// Ports, interrupts, far pointers, find-first, far heap and exit of the stand-in DOS.
#include "pc/dos/dos.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "pc/machine.hpp"

namespace dos {

namespace {

// Maps the DOS calls of a program onto the machine and the host. INT 10h goes to the video
// services, ports to the VGA, far pointers to the machine's segments, and file queries to the
// host's stat. The far heap and the environment are state held in the machine's DOS runtime.
pc::bios::Registers from(const REGPACK& r) {
  return {r.r_ax, r.r_bx, r.r_cx, r.r_dx, r.r_si, r.r_di, r.r_bp, r.r_es};
}

}  // namespace

// Goes through intr with BP, DS and ES as 0, since REGS carries none of them. For an interrupt
// other than 10h the registers come back as they went in.
int int86(int interrupt, REGS* in, REGS* out) {
  REGPACK regs{in->x.ax, in->x.bx, in->x.cx, in->x.dx, 0, in->x.si, in->x.di, 0, 0, in->x.flags};
  intr(interrupt, &regs);
  out->x = WORDREGS{regs.r_ax, regs.r_bx, regs.r_cx, regs.r_dx, regs.r_si, regs.r_di, 0, regs.r_flags};
  return out->x.ax;
}

void intr(int interrupt, REGPACK* regs) {
  if (interrupt != 0x10) return;  // the video services are the only ones this PC offers
  pc::bios::Registers r = from(*regs);
  pc::machine().video_interrupt(r);
  regs->r_ax = r.ax;
  regs->r_bx = r.bx;
  regs->r_cx = r.cx;
  regs->r_dx = r.dx;
}

void outportb(int port, std::uint8_t value) { pc::machine().vga.out8(static_cast<std::uint16_t>(port), value); }
void outport(int port, std::uint16_t value) { pc::machine().vga.out16(static_cast<std::uint16_t>(port), value); }
std::uint8_t inportb(int port) { return pc::machine().vga.in8(static_cast<std::uint16_t>(port)); }

void* MK_FP(std::uint16_t segment, std::uint16_t offset) { return pc::resolve_far(segment, offset); }
std::uint16_t FP_SEG(const void* pointer) { return pc::machine().segment_of(pointer); }
std::uint16_t FP_OFF(const void* pointer) { return pc::machine().offset_of(pointer); }

int findfirst(const char* path, ffblk* block, int attribute) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0) return -1;
  const std::string name(path);
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is taken.
  // A path ending in a slash leaves base empty.
  const std::string base = name.substr(name.find_last_of('/') + 1);
  const bool directory = S_ISDIR(info.st_mode);
  const bool hidden = !base.empty() && base[0] == '.';
  if (directory && !(attribute & FA_DIREC)) return -1;
  if (!directory && !S_ISREG(info.st_mode)) return -1;  // devices and pipes aren't files on DOS
  // A hidden directory needs both attribute bits to be found.
  if (hidden && !(attribute & FA_HIDDEN)) return -1;
  // Cleared only once the search has succeeded; the zeros also end ff_name when strncpy cuts a
  // long name.
  std::memset(block, 0, sizeof *block);
  block->ff_attrib = static_cast<char>((directory ? FA_DIREC : FA_ARCH) | (hidden ? FA_HIDDEN : 0));
  constexpr auto kLargest = std::numeric_limits<std::int32_t>::max();
  // A size above 2147483647 doesn't fit the field and is reported as -1.
  block->ff_fsize = info.st_size > kLargest ? -1 : static_cast<std::int32_t>(info.st_size);
  std::strncpy(block->ff_name, base.c_str(), sizeof block->ff_name - 1);
  return 0;
}

int getfilestat(const char* path, filestat* info) {
  struct stat found {};
  if (path == nullptr || ::stat(path, &found) != 0) return -1;
  // Unlike findfirst, this accepts devices and pipes, as FS_OTHER.
  info->kind = S_ISREG(found.st_mode) ? FS_FILE : S_ISDIR(found.st_mode) ? FS_DIRECTORY : FS_OTHER;
  info->device = found.st_dev;
  info->number = found.st_ino;
  info->mode = found.st_mode & 0777;
  return 0;
}

void* farmalloc(std::uint32_t size) {
  auto& runtime = pc::machine().dos;
  if (size > runtime.far_heap_free) return nullptr;
  // A zero-byte request still gets a block of its own, charged as 0 against the far heap.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  runtime.far_heap_free -= size;
  runtime.far_blocks[block] = size;
  return block;
}

void farfree(void* block) {
  auto& runtime = pc::machine().dos;
  const auto found = runtime.far_blocks.find(block);
  // A pointer that farmalloc didn't record, null included, is ignored.
  if (found == runtime.far_blocks.end()) return;
  // The size is read before erase, which invalidates the iterator.
  runtime.far_heap_free += found->second;
  runtime.far_blocks.erase(found);
  std::free(block);
}

// Leaves by exception, so the stack unwinds and destructors run on the way out.
void exit(int status) { throw pc::ProcessExit{status}; }

char* getenv(const char* name) {
  auto& environment = pc::machine().dos.environment;
  const auto found = environment.find(name);
  // Points into the stored string itself, so it's good only while that entry stays unchanged.
  return found == environment.end() ? nullptr : found->second.data();
}

}  // namespace dos
