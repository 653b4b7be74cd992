// Fuzzes the terminal key decoder: any bytes, split over reads anywhere, with waits between.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "host/front_end/keys.hpp"
#include "host/terminal/input.hpp"

namespace {

// What the keyboard BIOS can report: a key of the PC keyboard's table, alone or with a modifier,
// Alt with a letter or digit, Ctrl-@, or a character below 80h without a scan code.
bool is_bios_key(const pc::Key& key) {
  for (const host::PcKey& named : host::pc_keys()) {
    for (const pc::Key& variant : {named.plain, named.shift, named.ctrl, named.alt}) {
      if (key == variant) return true;
    }
  }
  for (char c = '0'; c <= 'z'; ++c) {
    if (key == host::alt_character(c)) return true;
  }
  if (key == host::kCtrlAt) return true;
  return key.scan == 0 && key.code != 0 && key.code != pc::kEscKey.code && key.code < 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  host::TerminalKeyDecoder decoder;
  std::vector<pc::Key> keys;
  std::size_t bytes_fed = 0, waits = 0;
  while (input.remaining_bytes() > 0) {
    const std::vector<std::uint8_t> chunk = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(1, 16));
    decoder.feed(chunk, keys);
    bytes_fed += chunk.size();
    if (input.ConsumeBool()) {
      decoder.timeout(keys);
      ++waits;
    }
  }
  decoder.timeout(keys);
  if (decoder.pending()) std::abort();  // a wait always ends a sequence
  // A byte gives at most two keys (an Esc that stood alone and the byte's own), a wait one.
  if (keys.size() > 2 * bytes_fed + waits + 1) std::abort();
  for (const pc::Key& key : keys) {
    if (!is_bios_key(key)) std::abort();
  }
  return 0;
}
