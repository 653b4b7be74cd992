// The art files' layouts read: rows, ART_START, and the SAUCE record as its public description
// lays it out.
#include "formats/art_file.hpp"

#include <cstring>

#include "common/printable.hpp"
#include "common/text_encoding.hpp"

namespace art_file {

namespace {

// The record: "SAUCE" and version "00", title 35, author 20, group 20, date CCYYMMDD 8, file
// size 4, data type, file type, four type-info words, the number of comment lines, flags and
// a 22-byte font name.
constexpr std::size_t kSauceBytes = 128, kTitle = 7, kAuthor = 42, kGroup = 62, kDate = 82, kCommentCount = 104;
constexpr std::size_t kCommentLineBytes = 64, kCommentIdBytes = 5;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string date_of(std::span<const std::uint8_t> field) {
  int digits[8];
  bool all_digits = true;
  for (std::size_t i = 0; i < 8; ++i) {
    all_digits = all_digits && field[i] >= '0' && field[i] <= '9';
    digits[i] = field[i] - '0';
  }
  if (all_digits) {
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const int month = digits[4] * 10 + digits[5], day = digits[6] * 10 + digits[7];
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] + (month == 2 && is_leap(year))) {
      const std::string text(field.begin(), field.end());
      return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
    }
  }
  return from_cp437(field);
}

}  // namespace

ArtRows vnx_rows(std::uint64_t size) {
  if (size <= art_layout::kVnxArt) return {};
  return {art_layout::kVnxArt, size - art_layout::kVnxArt};
}

std::int32_t art_start(std::span<const std::uint8_t, 4> field) {
  return static_cast<std::int32_t>(field[0] | field[1] << 8 | field[2] << 16 | std::uint32_t{field[3]} << 24);
}

std::optional<ArtRows> self_displaying_rows(std::uint64_t size, std::int32_t start) {
  if (size < art_layout::kTrailerBytes) return std::nullopt;
  const std::uint64_t trailer = size - art_layout::kTrailerBytes;
  if (start < 0 || static_cast<std::uint64_t>(start) > trailer) return std::nullopt;
  return ArtRows{static_cast<std::uint64_t>(start), trailer - static_cast<std::uint64_t>(start)};
}

std::string from_cp437(std::span<const std::uint8_t> bytes) {
  std::size_t length = bytes.size();
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
  std::string out;
  for (const std::uint8_t byte : bytes.first(length)) {
    if (byte < 0x20 || byte == 0x7F) {
      host::append_escaped(out, byte);
    } else {
      host::append_utf8(out, host::cp437_glyph(byte));
    }
  }
  return out;
}

std::optional<Sauce> read_sauce(std::uint64_t size, const ReadAt& read) {
  if (size < kSauceBytes) return std::nullopt;
  std::uint8_t record[kSauceBytes];
  const std::uint64_t at = size - kSauceBytes;
  if (!read(at, record) || std::memcmp(record, "SAUCE00", 7) != 0) return std::nullopt;
  const std::span<const std::uint8_t> fields(record);
  Sauce sauce;
  sauce.title = from_cp437(fields.subspan(kTitle, kAuthor - kTitle));
  sauce.author = from_cp437(fields.subspan(kAuthor, kGroup - kAuthor));
  sauce.group = from_cp437(fields.subspan(kGroup, kDate - kGroup));
  sauce.date = date_of(fields.subspan(kDate, 8));
  // The comment block lies just before the record; a count that reaches outside the file, or a
  // block without its "COMNT" mark, gives no comments.
  const std::uint64_t lines = record[kCommentCount];
  const std::uint64_t block = kCommentIdBytes + lines * kCommentLineBytes;
  if (lines > 0 && block <= at) {
    std::vector<std::uint8_t> comments(block);
    if (read(at - block, comments) && std::memcmp(comments.data(), "COMNT", kCommentIdBytes) == 0) {
      for (std::uint64_t i = 0; i < lines; ++i) {
        sauce.comments.push_back(
            from_cp437(std::span(comments).subspan(kCommentIdBytes + i * kCommentLineBytes, kCommentLineBytes)));
      }
    }
  }
  return sauce;
}

}  // namespace art_file
