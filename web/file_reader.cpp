#include "web/file_reader.hpp"

#include <sys/types.h>

namespace web {

FileReader::FileReader(const char* path) : file_(std::fopen(path, "rb")) {
  if (file_ != nullptr && fseeko(file_, 0, SEEK_END) == 0) {
    const off_t end = ftello(file_);
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
}

FileReader::~FileReader() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t FileReader::read(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (file_ == nullptr || offset >= size_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer.data(), 1, buffer.size(), file_);
}

}  // namespace web
