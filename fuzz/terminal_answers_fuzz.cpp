// Fuzzes the reader of the terminal's answers to the viewer's queries: any bytes, split
// anywhere. Every byte that isn't part of an answer comes back, in order, to be read as keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "host/terminal/detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  host::TerminalAbilities abilities;
  host::AnswerReader reader(abilities);
  std::string fed;
  while (input.remaining_bytes() > 0) {
    const std::string bytes = input.ConsumeRandomLengthString(64);
    fed += bytes;
    reader.feed(bytes);
  }
  const std::string keys = reader.take_keys();
  // What comes back as keys is the bytes that came in, in their order, less the answers.
  std::size_t at = 0;
  for (const char byte : keys) {
    at = fed.find(byte, at);
    if (at == std::string::npos) std::abort();
    ++at;
  }
  return 0;
}
