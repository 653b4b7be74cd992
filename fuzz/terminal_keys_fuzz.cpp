// Fuzzes the terminal key decoder: any bytes, split over reads anywhere, with waits between.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "host/terminal_keys.hpp"

namespace {

// What getch can hand on: a character below 80h, or code 0 and a scan code; Esc is only ever
// the Esc key.
bool is_bios_key(const pc::Key& key) {
  if (key.code == 0) return key.scan != 0;
  if (key.code == 27) return key == pc::kEscKey;
  return key.code < 0x80;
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
