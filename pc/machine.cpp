// Power-on state and far-pointer mapping of the stand-in PC.
#include "pc/machine.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pc/dos/stdio.hpp"
#include "writer/output.hpp"

namespace pc {

// Everything but the video mode starts out as a reset leaves it; power_on() sets the mode.
Machine::Machine() : vga(vga::Memory::Unwritten{}) {}

Machine::~Machine() { release_program(); }

void Machine::release_program() {
  for (dos::FILE* stream : dos.streams) dos::close_stream(stream);
  for (auto& [block, size] : dos.far_blocks) std::free(block);
}

void Machine::reset() {
  release_program();
  writer::forget_protected();  // the files a program read are its own to keep from its outputs
  dos = ::dos::Runtime{};
  segments_.clear();
  host_ = &no_host_;
  // Made anew in place, its memory zeroed once: assigning a new adapter would build one on the
  // stack (its memory included) and copy it over, and value-initialising one would zero the
  // memory before its constructor zeroed it again. Never powered on, the adapter is as made.
  if (powered_) {
    std::destroy_at(&vga);
    std::construct_at(&vga, vga::Memory::Unwritten{});
    vga.memory.clear();
  }
  power_on();
}

void Machine::video_interrupt(bios::Registers& regs) {
  video.interrupt(regs, [this](std::uint16_t segment, std::uint16_t offset) -> const std::uint8_t* {
    return resolve(segment, offset);
  });
}

namespace {

template <typename Memory>
bool inside(const Memory& memory, const void* pointer) {
  const auto* byte = static_cast<const std::uint8_t*>(pointer);
  return byte >= memory.data() && byte < memory.data() + memory.size();
}

}  // namespace

std::uint16_t Machine::segment_of(const void* pointer) {
  if (inside(vga.memory.graphics, pointer)) return kGraphicsSegment;
  if (inside(vga.memory.text, pointer)) return kTextSegment;
  auto* block = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(pointer));
  auto found = std::find(segments_.begin(), segments_.end(), block);
  if (found == segments_.end()) found = segments_.insert(segments_.end(), block);
  return static_cast<std::uint16_t>(kFirstBlockSegment + (found - segments_.begin()));
}

std::uint16_t Machine::offset_of(const void* pointer) const {
  const auto* byte = static_cast<const std::uint8_t*>(pointer);
  if (inside(vga.memory.graphics, pointer)) return static_cast<std::uint16_t>(byte - vga.memory.graphics.data());
  if (inside(vga.memory.text, pointer)) return static_cast<std::uint16_t>(byte - vga.memory.text.data());
  return 0;
}

std::uint8_t* Machine::resolve(std::uint16_t segment, std::uint16_t offset) {
  if (segment == kGraphicsSegment) return vga.memory.graphics.data() + offset;
  if (segment == kTextSegment) return offset < vga.memory.text.size() ? vga.memory.text.data() + offset : nullptr;
  const std::size_t index = segment - kFirstBlockSegment;
  if (segment < kFirstBlockSegment || index >= segments_.size()) return nullptr;
  return segments_[index] + offset;
}

Machine& unpowered_machine() {
  static Machine the_pc;
  return the_pc;
}

Machine& machine() {
  Machine& pc = unpowered_machine();
  if (!pc.powered_) pc.power_on();
  return pc;
}

Machine& reset_machine() {
  Machine& pc = unpowered_machine();
  pc.reset();
  return pc;
}

std::uint8_t* resolve_far(std::uint16_t segment, std::uint16_t offset) {
  return unpowered_machine().resolve(segment, offset);
}

}  // namespace pc
