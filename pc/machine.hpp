// The one PC that the programs run on: VGA adapter, BIOS video services and DOS runtime.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/bios/video.hpp"
#include "pc/dos/runtime.hpp"
#include "pc/host.hpp"
#include "pc/vga/adapter.hpp"

namespace pc {

class Machine {
 public:
  ~Machine();  // switched off: DOS takes back the streams and far blocks a program left behind
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Power on: 80x25 colour text, the runtime empty, keys from a host that only presses Esc.
  void reset();

  void attach(Host& host) { host_ = &host; }
  void detach() { host_ = &no_host_; }
  Host& host() { return *host_; }

  void video_interrupt(bios::Registers& regs);

  // Far pointers. Video memory has its fixed segments; any other block the program hands to the
  // BIOS gets a segment of its own, so its far pointer always has offset 0.
  static constexpr std::uint16_t kGraphicsSegment = 0xA000;
  static constexpr std::uint16_t kTextSegment = 0xB800;
  std::uint16_t segment_of(const void* pointer);
  std::uint16_t offset_of(const void* pointer) const;
  std::uint8_t* resolve(std::uint16_t segment, std::uint16_t offset);

  vga::Adapter vga;
  bios::Video video{vga};
  ::dos::Runtime dos;

 private:
  void release_program();

  struct EscOnly : Host {
    Key read_key() override { return kEscKey; }
    void pause(unsigned) override {}
  };

  // Made once, as a static object, whose video memory is then zero without a write; powered on
  // the first time machine() is asked for it, or by the first reset, which then finds that
  // memory still zero and leaves its pages untouched.
  Machine();
  friend Machine& unpowered_machine();
  void power_on() {
    powered_ = true;
    video.set_mode(0x03);
  }
  friend Machine& machine();

  bool powered_ = false;  // once on, the memory may have been written
  EscOnly no_host_;
  Host* host_ = &no_host_;
  std::vector<std::uint8_t*> segments_;  // host blocks by segment number, from kFirstBlockSegment
  static constexpr std::uint16_t kFirstBlockSegment = 0x1000;
};

Machine& machine();

// The machine as it is, on or not yet: for holding on to it before a run powers it on.
Machine& unpowered_machine();

// The machine as power-on leaves it, for a program's run: reset, which leaves alone the memory
// of a machine never powered on, still the zero pages of its static storage.
Machine& reset_machine();

// Where a far pointer points, from the machine as it is: the places of video memory and of the
// blocks given segments don't wait for its power-on, so that a program's static set-up (a
// pointer to video memory made before main) doesn't power the machine on for a run that never
// uses it.
std::uint8_t* resolve_far(std::uint16_t segment, std::uint16_t offset);

}  // namespace pc
