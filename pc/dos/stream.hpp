// The stand-in's stream record: reads through a buffer of its own on the file's descriptor,
// with single bytes handed out inline; writes through the one writer, so that a file named
// keeps its old contents until the stream is closed, and a file the program has open for
// reading can't be opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace writer {
class Output;
}

namespace dos {

struct FILE {
  int fd = -1;                       // a stream opened for reading
  writer::Output* output = nullptr;  // a stream opened for writing: the file appears whole when closed
  bool before_start = false;  // sought to before the start of the file: reads supply nothing
  bool held = false;          // standard error: what is written is held for the host to show
  bool at_end = false;        // a read found the end of the file, or failed: no more until a seek
  const std::uint8_t* next = nullptr;  // read ahead and not yet taken: [next, end)
  const std::uint8_t* end = nullptr;
  std::uint8_t* buffer = nullptr;      // made on the first single-byte read, freed on closing
  std::size_t buffer_bytes = 0;        // its size, chosen when the stream is opened
};

// What fgetc does once the bytes read ahead are used up.
int fgetc_refill(FILE* stream);

inline int fgetc(FILE* stream) { return stream->next != stream->end ? *stream->next++ : fgetc_refill(stream); }

// Closes a stream without asking whether the program opened it (for the PC's reset).
int close_stream(FILE* stream);

}  // namespace dos
