// Telling a file's kind from its header and, for self-displaying files, from its trailer.
#include "web/file_kind.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "formats/art_file.hpp"
#include "web/file_reader.hpp"

namespace web {

namespace {

constexpr std::uint64_t kTrailerBytes = art_layout::kTrailerBytes;

// Only the name's characters are lowered, so "A.PCX" matches; the cast comes first because
// std::tolower is undefined for negative char values.
bool ends_with_pcx(std::string_view name) {
  constexpr std::string_view kSuffix = ".pcx";
  return name.size() >= kSuffix.size() &&
         std::equal(kSuffix.begin(), kSuffix.end(), name.end() - kSuffix.size(),
                    [](char suffix, char c) { return suffix == std::tolower(static_cast<unsigned char>(c)); });
}

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin(),
                                                     [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

// The PCX test comes first, so an executable named "x.pcx" is still kPcx. An executable whose
// art_start yields no rows falls through to kVnx.
FileKind kind_of(std::string_view name, std::span<const std::uint8_t> head, std::uint64_t size, std::int32_t art_start) {
  if ((head.size() > 2 && head[0] == 0x0A && head[2] == 1) || ends_with_pcx(name)) return FileKind::kPcx;
  // The literal is split because a hex escape takes every hex digit after it: unsplit, the E of
  // ELF would join \x7F.
  const bool executable = starts_with(head, "\x7F" "ELF") || starts_with(head, "MZ");
  if (executable && art_file::self_displaying_rows(size, art_start)) return FileKind::kSelfDisplaying;
  return FileKind::kVnx;
}

namespace {

// A file's first bytes, its size and the ART_START field of its trailer (0 when it is too
// short to have one).
struct FileFacts {
  std::array<std::uint8_t, 4> head{};
  std::size_t head_bytes = 0;
  std::uint64_t size = 0;
  std::int32_t art_start = 0;
};

FileFacts read_facts(const char* path) {
  FileFacts facts;
  FileReader in(path);
  facts.size = in.size();
  facts.head_bytes = in.read(0, facts.head);
  std::array<std::uint8_t, 4> field{};
  // Without the size test the unsigned subtraction would wrap for a short file; skipped, the field
  // stays four zero bytes.
  if (facts.size >= kTrailerBytes) in.read(facts.size - kTrailerBytes + art_layout::kTrailerArtStart, field);
  facts.art_start = art_file::art_start(field);
  return facts;
}

}  // namespace

FileKind kind_of_file(const char* path) {
  const FileFacts facts = read_facts(path);
  const std::string_view name(path);
  // With no slash find_last_of gives npos, and npos + 1 wraps to 0, keeping the whole name. The
  // span stops at the bytes really read, so a short file's zero filling isn't tested.
  return kind_of(name.substr(name.find_last_of('/') + 1), std::span(facts.head.data(), facts.head_bytes), facts.size,
                 facts.art_start);
}

art_file::ArtRows art_rows(const char* path, FileKind kind) {
  const FileFacts facts = read_facts(path);
  // The caller's kind is taken as given; kPcx gets the VNX layout too.
  if (kind == FileKind::kSelfDisplaying) return art_file::self_displaying_rows(facts.size, facts.art_start).value_or(art_file::ArtRows{});
  return art_file::vnx_rows(facts.size);
}

const char* program_name(FileKind kind) {
  switch (kind) {
    case FileKind::kPcx: return "pcxconv";
    case FileKind::kSelfDisplaying: return "selfshow";
    case FileKind::kVnx: break;
  }
  return "vnxview";
}

}  // namespace web
