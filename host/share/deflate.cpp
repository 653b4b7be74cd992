// The blocks of one zlib stream, compressed by a pool of threads and sent in order.
#include "host/share/deflate.hpp"

#include <sched.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "host/share/png_libraries.hpp"

namespace host {

unsigned compression_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Deflate::Block {
  std::vector<std::uint8_t> dictionary, input, output;
  bool last = false;
  bool done = false;
  std::uint32_t checksum = 0;  // the input's adler32
  std::string error;
};

// One raw deflate stream, reset for each block.
struct Deflate::Compressor {
  Compressor(const PngLibraries& zlib, int level, int memory_level) : zlib(zlib) {
    started = zlib.deflateInit2_(&stream, level, Z_DEFLATED, -MAX_WBITS, memory_level, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                                 static_cast<int>(sizeof stream)) == Z_OK;
  }
  ~Compressor() {
    if (started) zlib.deflateEnd(&stream);
  }

  void compress(Block& block) {
    block.checksum = static_cast<std::uint32_t>(zlib.adler32(1, block.input.data(), static_cast<uInt>(block.input.size())));
    if (!started || zlib.deflateReset(&stream) != Z_OK) {
      block.error = "zlib can't start (out of memory)";
      return;
    }
    if (!block.dictionary.empty() &&
        zlib.deflateSetDictionary(&stream, block.dictionary.data(), static_cast<uInt>(block.dictionary.size())) != Z_OK) {
      block.error = "zlib refused the dictionary";
      return;
    }
    // Room for well-compressed data at first, more as it is needed.
    block.output.resize(block.input.size() / 8 + 1024);
    stream.next_in = block.input.data();
    stream.avail_in = static_cast<uInt>(block.input.size());
    stream.next_out = block.output.data();
    stream.avail_out = static_cast<uInt>(block.output.size());
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    int result = zlib.deflate(&stream, flush);
    while (result == Z_OK && stream.avail_out == 0) {
      const std::size_t used = block.output.size();
      block.output.resize(used * 2);
      stream.next_out = block.output.data() + used;
      stream.avail_out = static_cast<uInt>(used);
      result = zlib.deflate(&stream, flush);
    }
    if (result != (block.last ? Z_STREAM_END : Z_OK)) {
      block.error = "zlib failed to compress";
      return;
    }
    block.output.resize(block.output.size() - stream.avail_out);
  }

  const PngLibraries& zlib;
  z_stream stream{};
  bool started = false;
};

Deflate::Deflate(ByteSink sink, int level, int memory_level, unsigned threads)
    : sink_(std::move(sink)),
      zlib_(png_libraries(error_)),
      level_(level),
      memory_level_(memory_level),
      threads_(threads),
      filling_(std::make_unique<Block>()) {
  if (zlib_ == nullptr) return;
  // The zlib header: deflate with a 32 KiB window, and how hard it worked.
  const unsigned effort = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = 0x7800 | effort << 6;
  header += 31 - header % 31;
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
  if (!sink_(bytes, 2)) error_ = "the output can't be written";
  filling_->input.reserve(kBlockBytes);
}

Deflate::~Deflate() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void Deflate::work() {
  Compressor compressor(*zlib_, level_, memory_level_);
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || next_to_start_ < pending_.size(); });
    if (stopping_) return;
    const std::shared_ptr<Block> block = pending_[next_to_start_++];
    lock.unlock();
    try {
      compressor.compress(*block);
    } catch (const std::bad_alloc&) {
      block->error = "out of memory";
    }
    lock.lock();
    block->done = true;
    block_done_.notify_all();
  }
}

bool Deflate::write(const std::uint8_t* data, std::size_t size) {
  while (ok() && size > 0) {
    const std::size_t taken = std::min(size, kBlockBytes - filling_->input.size());
    filling_->input.insert(filling_->input.end(), data, data + taken);
    data += taken;
    size -= taken;
    if (filling_->input.size() == kBlockBytes) submit(false);
  }
  return ok();
}

bool Deflate::finish() {
  if (!ok() || !submit(true) || !send_finished(0)) return false;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(checksum_ >> 24), static_cast<std::uint8_t>(checksum_ >> 16),
                                 static_cast<std::uint8_t>(checksum_ >> 8), static_cast<std::uint8_t>(checksum_)};
  if (!sink_(bytes, 4)) error_ = "the output can't be written";
  return ok();
}

bool Deflate::submit(bool last) {
  auto block = std::shared_ptr<Block>(std::move(filling_));
  block->last = last;
  block->dictionary = dictionary_;
  // The next block's dictionary: the last 32 KiB of the input so far.
  const std::vector<std::uint8_t>& input = block->input;
  if (input.size() >= kDictionaryBytes) {
    dictionary_.assign(input.end() - kDictionaryBytes, input.end());
  } else {
    dictionary_.insert(dictionary_.end(), input.begin(), input.end());
    if (dictionary_.size() > kDictionaryBytes) dictionary_.erase(dictionary_.begin(), dictionary_.end() - kDictionaryBytes);
  }
  filling_ = std::make_unique<Block>();
  filling_->input.reserve(kBlockBytes);
  // A thread more for each block until there are as many as asked: a picture of one block
  // starts none. Where no thread can start, the caller's own does the work.
  if (!last && workers_.size() < threads_ && threads_ > 1) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      threads_ = static_cast<unsigned>(workers_.size());
    }
  }
  if (workers_.empty()) {
    if (!inline_compressor_) inline_compressor_ = std::make_unique<Compressor>(*zlib_, level_, memory_level_);
    inline_compressor_->compress(*block);
    return send(*block);
  }
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back(std::move(block));
  }
  work_ready_.notify_one();
  // A block a thread in flight and one more: the memory stays bounded, and a thread that
  // finishes finds the next block waiting.
  return send_finished(workers_.size() + 1);
}

// Sends the blocks finished at the front, waiting while more than `keep_pending` are in flight.
bool Deflate::send_finished(std::size_t keep_pending) {
  for (;;) {
    std::shared_ptr<Block> block;
    {
      std::unique_lock lock(mutex_);
      if (pending_.empty()) return ok();
      if (pending_.size() > keep_pending) {
        block_done_.wait(lock, [this] { return pending_.front()->done; });
      } else if (!pending_.front()->done) {
        return ok();
      }
      block = std::move(pending_.front());
      pending_.pop_front();
      --next_to_start_;
    }
    send(*block);
  }
}

bool Deflate::send(const Block& block) {
  if (!ok()) return false;
  if (!block.error.empty()) {
    error_ = block.error;
  } else if (!sink_(block.output.data(), block.output.size())) {
    error_ = "the output can't be written";
  }
  checksum_ = static_cast<std::uint32_t>(zlib_->adler32_combine(checksum_, block.checksum, static_cast<z_off_t>(block.input.size())));
  return ok();
}

}  // namespace host
