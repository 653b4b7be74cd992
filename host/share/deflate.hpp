// One zlib stream compressed on several threads at once: the input is cut into blocks of a fixed
// size, each compressed on its own with the 32 KiB before it as its dictionary (so that matches
// still reach back across the cut), ended with a sync flush, and the blocks' raw deflate data
// joined in order under one zlib header, with the checksum combined from the blocks' own. Where
// the blocks are cut doesn't depend on the number of threads, so neither do the bytes. Memory is
// a few blocks a thread, however long the input.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

struct PngLibraries;

// Where the compressed bytes go, in order; false when they can't be taken.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

// The threads that compression may use: the processors this process may run on.
unsigned compression_threads();

class Deflate {
 public:
  // zlib's `level` (1 to 9) and `memory_level` (1 to 9), on up to `threads` threads of its own
  // (started as the blocks come); with 1, or a stream of one block, the caller's thread does
  // the work, with the same result.
  Deflate(ByteSink sink, int level, int memory_level, unsigned threads);
  ~Deflate();
  Deflate(const Deflate&) = delete;
  Deflate& operator=(const Deflate&) = delete;

  // False, with error(), once anything failed.
  bool write(const std::uint8_t* data, std::size_t size);
  // Compresses what is left and ends the stream with its checksum.
  bool finish();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  static constexpr std::size_t kBlockBytes = 256 * 1024, kDictionaryBytes = 32 * 1024;

 private:
  struct Block;
  struct Compressor;

  bool submit(bool last);
  bool send_finished(std::size_t keep_pending);
  bool send(const Block& block);
  void work();

  ByteSink sink_;
  std::string error_;
  const PngLibraries* zlib_;  // null when zlib can't be loaded
  const int level_, memory_level_;
  unsigned threads_;                               // the most that may work at once
  std::unique_ptr<Compressor> inline_compressor_;  // while no thread works
  std::unique_ptr<Block> filling_;
  std::vector<std::uint8_t> dictionary_;  // the last 32 KiB of the input before `filling_`
  std::uint32_t checksum_ = 1;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_, block_done_;
  std::deque<std::shared_ptr<Block>> pending_;  // in the stream's order, oldest first
  std::size_t next_to_start_ = 0;               // index in pending_ of the first block no worker took
  bool stopping_ = false;
};

}  // namespace host
