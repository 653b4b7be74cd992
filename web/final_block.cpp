#include "web/final_block.hpp"

namespace web {
namespace {

constexpr int kTableBits = 10;
constexpr std::uint32_t kTableMask = (1u << kTableBits) - 1;
constexpr int kLiteralCodes = 288, kDistanceCodes = 32, kLengthCodes = 19;
constexpr std::uint8_t kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[kLengthCodes] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code from its code lengths: a table of the codes of up to kTableBits bits,
// indexed by the next kTableBits bits of the stream (first bit lowest), each entry the symbol
// << 4 | its code's length (0 where the code is longer); and for the longer codes, how many
// codes each length has and the symbols in code order.
struct Code {
  std::uint16_t count[16];
  std::uint16_t symbols[kLiteralCodes];
  std::uint16_t table[1u << kTableBits];
};

void build(Code& code, const std::uint8_t* lengths, int symbols) {
  std::uint16_t next_index[16] = {}, next_code[16] = {};
  for (auto& count : code.count) count = 0;
  for (auto& entry : code.table) entry = 0;
  for (int symbol = 0; symbol < symbols; ++symbol) ++code.count[lengths[symbol]];
  code.count[0] = 0;
  for (int length = 1, next = 0; length < 16; ++length) {
    next_index[length] = next_index[length - 1] + code.count[length - 1];
    next_code[length] = next = (next + code.count[length - 1]) << 1;
  }
  for (int symbol = 0; symbol < symbols; ++symbol) {
    const int length = lengths[symbol];
    if (!length) continue;
    code.symbols[next_index[length]++] = symbol;
    const unsigned value = next_code[length]++;
    if (length > kTableBits) continue;
    unsigned reversed = 0;  // the stream holds a code's first bit lowest
    for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
    for (unsigned i = reversed; i <= kTableMask; i += 1u << length) code.table[i] = (symbol << 4) | length;
  }
}

// The symbol that the bits `held` start with, as symbol << 4 | its code's length; -1 where
// they start no code.
int decode(const Code& code, std::uint32_t held) {
  if (const int entry = code.table[held & kTableMask]) return entry;
  int value = 0, first = 0, index = 0;
  for (int length = 1; length < 16; ++length) {
    value |= (held >> (length - 1)) & 1u;
    if (value - code.count[length] < first) return (code.symbols[index + value - first] << 4) | length;
    index += code.count[length];
    first = (first + code.count[length]) << 1;
    value <<= 1;
  }
  return -1;
}

struct FixedCodes {
  Code literals, distances;
  FixedCodes() {
    std::uint8_t lengths[kLiteralCodes];
    for (int s = 0; s < kLiteralCodes; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    build(literals, lengths, kLiteralCodes);
    for (int s = 0; s < kDistanceCodes; ++s) lengths[s] = 5;
    build(distances, lengths, 30);
  }
};

// The stream's bits from `at`, with zeros past its end.
class Bits {
 public:
  Bits(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  // At least the next 25 bits, first bit lowest.
  std::uint32_t peek() const {
    const std::size_t i = at >> 3;
    std::uint32_t value = 0;
    if (i + 4 <= size_) {
      value = bytes_[i] | bytes_[i + 1] << 8 | bytes_[i + 2] << 16 | std::uint32_t{bytes_[i + 3]} << 24;
    } else {
      for (std::size_t k = 0; k < 4 && i + k < size_; ++k) value |= std::uint32_t{bytes_[i + k]} << (8 * k);
    }
    return value >> (at & 7);
  }
  std::uint32_t take(int count) {
    const std::uint32_t value = peek() & ((1u << count) - 1);
    at += count;
    return value;
  }
  // The next code's symbol, its bits taken; -1 where the bits start no code.
  int symbol(const Code& code) {
    const int entry = decode(code, peek());
    if (entry < 0) return -1;
    at += entry & 15;
    return entry >> 4;
  }
  std::uint8_t byte_at(std::size_t i) const { return i < size_ ? bytes_[i] : 0; }
  bool past_end() const { return at > std::uint64_t{size_} * 8; }

  std::uint64_t at = 0;

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
};

// A dynamic block's codes, read from its header; false when they can't be.
bool read_codes(Bits& bits, Code& literals, Code& distances) {
  const int literal_count = bits.take(5) + 257, distance_count = bits.take(5) + 1;
  const int length_code_count = bits.take(4) + 4;
  std::uint8_t code_lengths[kLengthCodes] = {};
  for (int i = 0; i < length_code_count; ++i) code_lengths[kCodeLengthOrder[i]] = bits.take(3);
  Code length_code;
  build(length_code, code_lengths, kLengthCodes);
  std::uint8_t lengths[kLiteralCodes + kDistanceCodes] = {};
  const int total = literal_count + distance_count;
  for (int i = 0; i < total;) {
    const int symbol = bits.symbol(length_code);
    if (symbol < 0 || bits.past_end()) return false;
    if (symbol < 16) {
      lengths[i++] = symbol;
      continue;
    }
    if (symbol == 16 && i == 0) return false;  // repeats a length before the first
    const int length = symbol == 16 ? lengths[i - 1] : 0;
    const int times = symbol == 16 ? 3 + bits.take(2) : symbol == 17 ? 3 + bits.take(3) : 11 + bits.take(7);
    if (i + times > total) return false;
    for (int k = 0; k < times; ++k) lengths[i++] = length;
  }
  build(literals, lengths, literal_count);
  build(distances, lengths + literal_count, distance_count);
  return true;
}

// Past a compressed block's symbols, to the bit after its end-of-block code; false where the
// symbols aren't codes.
bool skip_symbols(Bits& bits, const Code& literals, const Code& distances) {
  while (!bits.past_end()) {
    const int symbol = bits.symbol(literals);
    if (symbol < 0 || symbol > 285) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    bits.at += kLengthExtraBits[symbol - 257];
    const int distance = bits.symbol(distances);
    if (distance < 0 || distance > 29) return false;
    bits.at += kDistanceExtraBits[distance];
  }
  return true;  // past the end: the caller says so
}

}  // namespace

FinalBlockSearch find_final_block(const std::uint8_t* bytes, std::size_t size, FinalBlock& found) {
  static const FixedCodes fixed;
  Bits bits(bytes, size);
  Code literals, distances;
  for (;;) {
    const std::uint64_t start = bits.at;
    const bool final = bits.take(1);
    const int type = bits.take(2);
    if (type == 0) {
      bits.at = (bits.at + 7) & ~std::uint64_t{7};
      const std::size_t i = bits.at >> 3;
      bits.at += (4 + (bits.byte_at(i) | bits.byte_at(i + 1) << 8)) * std::uint64_t{8};
    } else if (type == 3) {
      return FinalBlockSearch::not_deflate;
    } else if (type == 1) {
      if (!skip_symbols(bits, fixed.literals, fixed.distances)) return FinalBlockSearch::not_deflate;
    } else {
      if (!read_codes(bits, literals, distances)) return bits.past_end() ? FinalBlockSearch::ends_early : FinalBlockSearch::not_deflate;
      if (!skip_symbols(bits, literals, distances)) return FinalBlockSearch::not_deflate;
    }
    if (bits.past_end()) return FinalBlockSearch::ends_early;
    if (final) {
      found = {start, bits.at};
      return FinalBlockSearch::found;
    }
  }
}

}  // namespace web
