// Adapter and console state written as one JSON object.
#include "host/share/state.hpp"

#include <span>

namespace host {

namespace {

// Turns the machine's state into one line of JSON: state_json() gathers the colours, font and
// registers first, then appends them key by key. Register sets go through list() as decimal
// arrays, memory through hex() as two lowercase digits a byte. The values are numbers, booleans,
// arrays or hex strings, so nothing needs escaping.
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// to_string() widens byte registers to int, so a 10 is written as the digits 10, not as a control
// character.
template <typename Registers>
std::string list(const Registers& registers) {
  std::string out = "[";
  for (std::size_t i = 0; i < registers.size(); ++i) out += (i ? "," : "") + std::to_string(registers[i]);
  return out + "]";
}

}  // namespace

std::string state_json(const pc::Machine& machine) {
  const auto& vga = machine.vga;
  const auto& video = machine.video;
  std::string dac = "[";
  for (unsigned i = 0; i < 256; ++i) {
    const auto& c = vga.dac.colour(static_cast<std::uint8_t>(i));
    dac += (i ? "," : "") + std::string("[") + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
           std::to_string(c.blue) + "]";
  }
  dac += "]";
  std::string font;
  // Sixteen bytes a glyph whatever the character height, so glyph c starts at digit 32 * c of
  // 8192.
  for (unsigned c = 0; c < 256; ++c) font += hex(vga.memory.glyph(0, c).first<16>());
  // Two bytes a cell: 80 columns by 25 rows give 4000.
  const std::size_t text_bytes = static_cast<std::size_t>(video.columns()) * video.rows() * 2;

  std::array<std::uint8_t, pc::vga::Sequencer::kRegisters> sequencer{};
  for (std::size_t i = 0; i < sequencer.size(); ++i) sequencer[i] = vga.sequencer.reg(i);
  std::array<std::uint8_t, pc::vga::Crtc::kRegisters> crtc{};
  for (std::size_t i = 0; i < crtc.size(); ++i) crtc[i] = vga.crtc.reg(i);
  std::array<std::uint8_t, pc::vga::AttributeController::kRegisters> attribute{};
  for (std::size_t i = 0; i < attribute.size(); ++i) attribute[i] = vga.attribute.reg(i);

  std::string json = "{";
  json += "\"mode\":" + std::to_string(video.mode());
  json += ",\"columns\":" + std::to_string(video.columns());
  json += ",\"rows\":" + std::to_string(video.rows());
  json += ",\"dot_width\":" + std::to_string(vga.sequencer.eight_dot() ? 8 : 9);
  json += ",\"char_height\":" + std::to_string(vga.crtc.char_height());
  json += std::string(",\"blink\":") + (vga.attribute.blink() ? "true" : "false");
  json += std::string(",\"line_graphics\":") + (vga.attribute.line_graphics() ? "true" : "false");
  json += ",\"misc_output\":" + std::to_string(vga.misc_output);
  json += ",\"pixel_mask\":" + std::to_string(vga.dac.mask());
  json += ",\"sequencer\":" + list(sequencer);
  json += ",\"crtc\":" + list(crtc);
  json += ",\"attribute\":" + list(attribute);
  json += ",\"clock_ms\":" + std::to_string(machine.dos.clock_ms);
  json += ",\"dac\":" + dac;
  json += ",\"font\":\"" + font + "\"";
  // A span's first() is undefined past its end, so the count is capped at the size of text memory.
  json += ",\"text\":\"" + hex(std::span(vga.memory.text).first(std::min(text_bytes, vga.memory.text.size()))) + "\"";
  // The key is absent outside graphics mode, so a reader must test for it; when present it holds
  // 128000 digits.
  if (vga.attribute.graphics()) json += ",\"graphics\":\"" + hex(std::span(vga.memory.graphics).first(64000)) + "\"";
  return json + "}\n";
}

}  // namespace host
