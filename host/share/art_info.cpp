// File information: sizes and rows as the viewers read the file, the SAUCE record as its public
// description lays it out (128 bytes at the very end, an optional comment block before it).
#include "host/share/art_info.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/printable.hpp"
#include "common/text_encoding.hpp"
#include "formats/art_layout.hpp"

namespace host {

namespace {

// A JSON string of UTF-8 text: the escapes JSON has names for, and \u00NN for the other C0
// and C1 controls and DEL, so that the text printed drives no terminal either.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // One byte of look-ahead, because a C1 control takes two bytes in UTF-8: 0xC2, then 0x80 to
    // 0x9F. At the end of the text it is 0, so a lone 0xC2 there doesn't match and is copied as it
    // is.
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // The two strings run in parallel: the position found in the first picks the letter from the
    // second, so a newline, at index 2, gives `n`. Any change must keep both in the same order.
    static constexpr std::string_view kNamed = "\b\f\n\r\t", kLetters = "bfnrt";
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (const std::size_t named = kNamed.find(static_cast<char>(c)); named != std::string_view::npos) {
      out += '\\';
      out += kLetters[named];
    } else if (c < 0x20 || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      // Six characters and the closing zero, 7 bytes, are the most written here.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c == 0xC2 ? next : c);
      out += escaped;
      if (c == 0xC2) ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// `info` is untouched when the file can't be opened, but partly filled when a later step fails, so
// its contents count only after true is returned.
bool read_art_info(const std::string& path, ArtLayout layout, ArtInfo& info, std::string& error) {
  ArtFile file;
  if (!file.open(path, layout, error)) return false;
  info = {};
  info.layout = layout;
  info.file = path;
  info.size = file.size();
  info.rows = file.rows();
  const int fd = file.fd();
  // Offsets here count from the start of the file, unlike those of ArtFile::reader(), since the
  // SAUCE record and the trailer are found from the file's end. A short read counts as a failure:
  // half a record is of no use.
  auto read = [fd](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(buffer.size());
  };
  if (layout == ArtLayout::kVnx) {
    info.sauce = art_file::read_sauce(info.size, read);
  } else if (info.size >= art_layout::kTrailerBytes) {
    // Only the trailer's part before kTrailerFont is read, which covers both fields wanted. A file
    // too short for a trailer skips this, and succeeds with both fields unset.
    std::uint8_t trailer[art_layout::kTrailerFont];
    if (!read(info.size - art_layout::kTrailerBytes, trailer)) {
      error = std::strerror(errno);
      return false;
    }
    info.art_start = art_file::art_start(std::span(trailer).subspan<art_layout::kTrailerArtStart, 4>());
    // The status text ends at its first zero byte, as the stub shows it.
    const std::span<const std::uint8_t> status(trailer + art_layout::kTrailerStatus, art_layout::kStatusBytes);
    // Without a zero byte `end` is the end of the field, and all kStatusBytes are taken. A field
    // starting with zero gives an empty status, which is still set and so differs from no status
    // at all.
    const auto end = std::find(status.begin(), status.end(), 0);
    info.status = art_file::from_cp437(status.first(static_cast<std::size_t>(end - status.begin())));
  }
  // Checked last, since the size, the rows and the fields come from separate reads: a write
  // between them could give a mixture that no single state of the file ever held.
  if (file.changed()) {
    error = "it changed while it was read";
    return false;
  }
  return true;
}

std::string info_text(const ArtInfo& info) {
  std::string text = "File: " + printable(info.file) + "\n";
  text += "Size: " + std::to_string(info.size) + (info.size == 1 ? " byte\n" : " bytes\n");
  // This tests whether there is a value, not whether it is nonzero: an art start of 0 is printed
  // too.
  if (info.art_start) text += "Art start: " + std::to_string(*info.art_start) + "\n";
  if (info.status) text += "Status text: " + *info.status + "\n";
  text += "Art rows: " + std::to_string(info.rows.rows());
  // The note appears only for a row partly there; a count of 0 or of a full row adds nothing.
  if (info.rows.last_row_bytes() != 0 && info.rows.last_row_bytes() != ArtRows::kRowBytes) {
    text += " (the last one incomplete: " + std::to_string(info.rows.last_row_bytes()) + " of " +
            std::to_string(ArtRows::kRowBytes) + " bytes)";
  }
  text += "\n";
  if (info.sauce) {
    const Sauce& sauce = *info.sauce;
    // The pairs hold pointers, so the record's strings aren't copied, and the array's order is the
    // order of the lines printed. Blank fields get no line.
    for (const auto& [name, value] : {std::pair{"Title", &sauce.title}, std::pair{"Author", &sauce.author},
                                      std::pair{"Group", &sauce.group}, std::pair{"Date", &sauce.date}}) {
      if (!value->empty()) text += std::string(name) + ": " + *value + "\n";
    }
    for (const std::string& line : sauce.comments) text += "Comment: " + line + "\n";
    // Without this line a blank record would look the same as no record, since every field above
    // is left out when empty.
    if (sauce.title.empty() && sauce.author.empty() && sauce.group.empty() && sauce.date.empty() &&
        sauce.comments.empty()) {
      text += "SAUCE: a record with every field blank\n";
    }
  }
  return text;
}

std::string info_json(const std::vector<ArtInfo>& files) {
  std::string json = "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const ArtInfo& info = files[i];
    // The separator goes before each object but the first, so no comma trails, and an empty list
    // gives `[]`.
    json += i ? ",\n " : "";
    // The name itself; one that isn't UTF-8 can't be a JSON string, and is also given byte by byte.
    if (is_utf8(info.file)) {
      json += "{\"file\":" + json_string(info.file);
    } else {
      json += "{\"file\":" + json_string(printable(info.file)) + ",\"file_bytes\":[";
      for (std::size_t k = 0; k < info.file.size(); ++k) {
        // Through unsigned char, as a plain char may be signed: the byte 0xFF must come out as
        // 255, not -1. A name of `a` and that byte gives [97,255].
        json += (k ? "," : "") + std::to_string(static_cast<unsigned char>(info.file[k]));
      }
      json += "]";
    }
    json += ",\"size\":" + std::to_string(info.size);
    // The layout decides which keys an object has, and a missing value is written as null, so a
    // script can rely on the keys being there.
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
