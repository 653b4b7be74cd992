// File information: sizes and rows as the viewers read the file, the SAUCE record as its public
// description lays it out (128 bytes at the very end, an optional comment block before it).
#include "host/art_info.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/art_layout.hpp"
#include "host/printable.hpp"
#include "host/text_encoding.hpp"

namespace host {

namespace {

// The record: "SAUCE" and version "00", title 35, author 20, group 20, date CCYYMMDD 8, file
// size 4, data type, file type, four type-info words, the number of comment lines, flags and
// a 22-byte font name.
constexpr std::size_t kSauceBytes = 128, kTitle = 7, kAuthor = 42, kGroup = 62, kDate = 82, kCommentCount = 104;
constexpr std::size_t kCommentLineBytes = 64, kCommentIdBytes = 5;

// Century years count only when 400 divides them: 2000 is a leap year, 1900 isn't.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Reads exactly eight bytes, so the span must hold at least that many. Only a real calendar date
// gets its dashes: 20240229 becomes 2024-02-29, while 20230229 comes back as it stands.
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
    // The month is checked before it indexes kDays, so month 00 or 13 never reads outside the
    // table.
    if (month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] + (month == 2 && is_leap(year))) {
      const std::string text(field.begin(), field.end());
      return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
    }
  }
  return from_cp437(field);
}

// Bytes from 0x80 up pass through unchanged, which keeps UTF-8 sequences whole. The loop takes
// them as unsigned: as negative chars they would fall below 0x20 and be escaped.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string from_cp437(std::span<const std::uint8_t> bytes) {
  // Only the end is trimmed; inner and leading blanks stay. A field of nothing but padding gives
  // an empty string.
  std::size_t length = bytes.size();
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) --length;
  std::string out;
  for (const std::uint8_t byte : bytes.first(length)) {
    // Control bytes become visible text, so 0x1B comes out as the four characters \x1b and can't
    // act on a terminal. json_string later doubles that backslash.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      append_utf8(out, cp437_glyph(byte));
    }
  }
  return out;
}

std::optional<Sauce> read_sauce(std::uint64_t size,
                                const std::function<bool(std::uint64_t, std::span<std::uint8_t>)>& read) {
  // This check also keeps the subtraction below from wrapping around.
  if (size < kSauceBytes) return std::nullopt;
  std::uint8_t record[kSauceBytes];
  const std::uint64_t at = size - kSauceBytes;
  if (!read(at, record) || std::memcmp(record, "SAUCE00", 7) != 0) return std::nullopt;
  const std::span<const std::uint8_t> fields(record);
  Sauce sauce;
  // Each field's length is the distance to the next field's offset, here 42 - 7 = 35 bytes.
  sauce.title = from_cp437(fields.subspan(kTitle, kAuthor - kTitle));
  sauce.author = from_cp437(fields.subspan(kAuthor, kGroup - kAuthor));
  sauce.group = from_cp437(fields.subspan(kGroup, kDate - kGroup));
  sauce.date = date_of(fields.subspan(kDate, 8));
  // The comment block lies just before the record; a count that reaches outside the file, or a
  // block without its "COMNT" mark, gives no comments.
  const std::uint64_t lines = record[kCommentCount];
  // The count is one byte, so the block is at most 5 + 255 * 64 = 16325 bytes, whatever the file
  // claims. Two lines make 133 bytes.
  const std::uint64_t block = kCommentIdBytes + lines * kCommentLineBytes;
  // Comparing with the record's position first keeps at - block from wrapping below zero.
  if (lines > 0 && block <= at) {
    std::vector<std::uint8_t> comments(block);
    if (read(at - block, comments) && std::memcmp(comments.data(), "COMNT", kCommentIdBytes) == 0) {
      for (std::uint64_t i = 0; i < lines; ++i) {
        // Blank lines are kept as empty strings, so the list has as many entries as the count
        // says.
        sauce.comments.push_back(
            from_cp437(std::span(comments).subspan(kCommentIdBytes + i * kCommentLineBytes, kCommentLineBytes)));
      }
    }
  }
  return sauce;
}

// `info` is untouched when the file can't be opened, but is already partly filled when the trailer
// read fails, so callers must go by the result.
bool read_art_info(const std::string& path, ArtLayout layout, ArtInfo& info, std::string& error) {
  ArtFile file;
  if (!file.open(path, layout, error)) return false;
  info = {};
  info.layout = layout;
  info.file = path;
  info.size = file.size();
  info.rows = file.rows();
  const int fd = file.fd();
  // A short read counts as a failure, so callers never see a buffer that is only partly filled.
  // The descriptor is valid only while `file` lives.
  auto read = [fd](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(buffer.size());
  };
  if (layout == ArtLayout::kVnx) {
    info.sauce = read_sauce(info.size, read);
  } else if (info.size >= art_layout::kTrailerBytes) {
    // The buffer stops where the font begins: 279 of the trailer's 4375 bytes are read, though the
    // position is still counted from the whole trailer. In a file shorter than a trailer, art
    // start and status stay unset.
    std::uint8_t trailer[art_layout::kTrailerFont];
    if (!read(info.size - art_layout::kTrailerBytes, trailer)) {
      error = std::strerror(errno);
      return false;
    }
    const std::uint8_t* start = trailer + art_layout::kTrailerArtStart;
    // The top byte is widened to unsigned before its shift, since 0x80 and above would not fit a
    // signed int. Bytes FF FF FF FF give -1.
    info.art_start = static_cast<std::int32_t>(start[0] | start[1] << 8 | start[2] << 16 | std::uint32_t{start[3]} << 24);
    // The status text ends at its first zero byte, as the stub shows it.
    const std::span<const std::uint8_t> status(trailer + art_layout::kTrailerStatus, art_layout::kStatusBytes);
    // Without a zero byte the search stops at the field's end and all 80 bytes are taken.
    const auto end = std::find(status.begin(), status.end(), 0);
    info.status = from_cp437(status.first(static_cast<std::size_t>(end - status.begin())));
  }
  return true;
}

std::string info_text(const ArtInfo& info) {
  std::string text = "File: " + printable(info.file) + "\n";
  text += "Size: " + std::to_string(info.size) + " bytes\n";
  // This tests whether a value is present, so an art start of 0 is still printed.
  if (info.art_start) text += "Art start: " + std::to_string(*info.art_start) + "\n";
  if (info.status) text += "Status text: " + *info.status + "\n";
  text += "Art rows: " + std::to_string(info.rows.rows());
  // Both 0 and 160 mean that no row is cut short; 100 would print "100 of 160 bytes".
  if (info.rows.last_row_bytes() != 0 && info.rows.last_row_bytes() != ArtRows::kRowBytes) {
    text += " (the last one incomplete: " + std::to_string(info.rows.last_row_bytes()) + " of " +
            std::to_string(ArtRows::kRowBytes) + " bytes)";
  }
  text += "\n";
  if (info.sauce) {
    const Sauce& sauce = *info.sauce;
    // The pairs hold pointers, so the strings aren't copied into the list.
    for (const auto& [name, value] : {std::pair{"Title", &sauce.title}, std::pair{"Author", &sauce.author},
                                      std::pair{"Group", &sauce.group}, std::pair{"Date", &sauce.date}}) {
      if (!value->empty()) text += std::string(name) + ": " + *value + "\n";
    }
    for (const std::string& line : sauce.comments) text += "Comment: " + line + "\n";
  }
  return text;
}

// An empty list gives "[]" and a line break, still valid JSON.
std::string info_json(const std::vector<ArtInfo>& files) {
  std::string json = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ArtInfo& info = files[i];
    json += i ? ",\n " : "";
    json += "{\"file\":" + json_string(printable(info.file));
    json += ",\"size\":" + std::to_string(info.size);
    // The layout decides which keys appear; a value that couldn't be had is null rather than left
    // out, so scripts find the same keys for each file of a layout.
    if (info.layout == ArtLayout::kSelfDisplaying) {
      json += ",\"art_start\":" + (info.art_start ? std::to_string(*info.art_start) : "null");
      json += ",\"status\":" + (info.status ? json_string(*info.status) : "null");
    }
    json += ",\"art_rows\":" + std::to_string(info.rows.rows());
    json += ",\"last_row_bytes\":" + std::to_string(info.rows.last_row_bytes());
    if (info.layout == ArtLayout::kVnx) {
      if (info.sauce) {
        const Sauce& sauce = *info.sauce;
        json += ",\"sauce\":{\"title\":" + json_string(sauce.title) + ",\"author\":" + json_string(sauce.author) +
                ",\"group\":" + json_string(sauce.group) + ",\"date\":" + json_string(sauce.date) + ",\"comments\":[";
        // The parentheses are needed: + binds tighter than ?:, so without them the first comment
        // would be lost.
        for (std::size_t k = 0; k < sauce.comments.size(); ++k) json += (k ? "," : "") + json_string(sauce.comments[k]);
        json += "]}";
      } else {
        json += ",\"sauce\":null";
      }
    }
    json += "}";
  }
  return json + "]\n";
}

}  // namespace host
