// selfpack's packing and extracting: the art streamed from the input through the one writer,
// which puts the output in place only once it is complete.
#include "tools/selfpack/selfpack.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/printable.hpp"
#include "formats/art_file.hpp"
#include "tools/common/input_file.hpp"
#include "writer/output.hpp"

namespace fs = std::filesystem;

namespace selfpack {

namespace {

using namespace art_layout;
using Bytes = std::vector<std::uint8_t>;

using tools::Failure;
using tools::quoted;

// An input file, of at most the largest size the stub can address.
class Input : public tools::InputFile {
 public:
  Input(const fs::path& path, const std::string& what) : InputFile(path, what) {
    if (size() > kLargestPosition) {
      throw Failure(quoted(path) + " is " + std::to_string(size()) + " bytes long; self-displaying files hold at most " +
                    std::to_string(kLargestPosition) + " bytes");
    }
  }
};

// Where the output's bytes go, one piece after another.
class Output {
 public:
  Output(const fs::path& path, const writer::Rules& rules) : path_(path) {
    if (!out_.open(path.string(), rules)) fail();
  }

  void write(std::span<const std::uint8_t> bytes) {
    if (!out_.write(bytes.data(), bytes.size())) fail();
  }

  // `count` bytes of `in` from `offset`, a block at a time: memory stays small whatever the size.
  void copy(const Input& in, std::uint64_t offset, std::uint64_t count) {
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(count, 1 << 20));
    while (count > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
      in.read_at(offset, std::span(block).first(piece));
      write(std::span(block).first(piece));
      offset += piece;
      count -= piece;
    }
  }

  void commit() {
    if (!out_.commit()) fail();
  }

 private:
  [[noreturn]] void fail() const { throw Failure("can't write " + quoted(path_) + ": " + host::printable(out_.reason())); }

  fs::path path_;
  writer::Output out_;  // given up, and the earlier file kept, unless committed
};

// A self-displaying file is a program: a new one may be run by whoever may read it, and one
// that exists keeps its mode, gaining the execute bits it needs.
constexpr writer::Rules kProgram{.new_mode = 0777, .add_execute = true};

// The stub runs the art: a Linux program (ELF) or a DOS one (MZ, which DOS also takes as "ZM").
void check_stub(const Input& stub) {
  std::uint8_t magic[4] = {};
  if (stub.size() >= sizeof magic) stub.read_at(0, magic);
  const bool elf = magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
  const bool mz = (magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M');
  if (!elf && !mz) throw NotAStub("the stub " + quoted(stub.path()) + " is neither an ELF nor an MZ (DOS) executable");
}

}  // namespace

std::string default_status(const fs::path& in) {
  // In capitals: art fonts often draw no small letters.
  const std::string keys = " - UP DOWN PGUP PGDN HOME END SCROLL, ESC LEAVES";
  std::string name = in.stem().string();
  name.resize(std::min(name.size(), kStatusBytes - 1 - keys.size()));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return c >= 0x20 && c <= 0x7E ? static_cast<char>(std::toupper(c)) : '_';
  });
  return name + keys;
}

void pack(const fs::path& in_path, const fs::path& out_path, const fs::path& stub_path, const std::string& status) {
  if (status.size() > kStatusBytes) {
    throw Failure("the status text is " + std::to_string(status.size()) + " bytes long; at most " +
                  std::to_string(kStatusBytes) + " fit on the status line");
  }
  const Input vnx(in_path, "the art file");
  if (vnx.size() < kVnxArt) {
    throw Failure(quoted(in_path) + " is " + std::to_string(vnx.size()) + " bytes long, too short for a VNX file's " +
                  std::to_string(kVnxArt) + "-byte header, palette and font");
  }
  const Input stub(stub_path, "the stub");
  check_stub(stub);
  const std::uint64_t art_bytes = vnx.size() - kVnxArt;
  const std::uint64_t total = stub.size() + art_bytes + kTrailerBytes;
  if (total > kLargestPosition) {
    throw Failure("the self-displaying file would be " + std::to_string(total) + " bytes long; the stub reads " +
                  "files of at most " + std::to_string(kLargestPosition) + " bytes");
  }

  Bytes trailer(kTrailerBytes, 0);  // fade-in, fade-out and size bytes 0
  const auto art_start = static_cast<std::uint32_t>(stub.size());
  for (unsigned i = 0; i < 4; ++i) trailer[kTrailerArtStart + i] = static_cast<std::uint8_t>(art_start >> (8 * i));
  vnx.read_at(kVnxPalette, std::span(trailer).subspan(kTrailerPalette, kPaletteBytes));
  std::copy(status.begin(), status.end(), trailer.begin() + kTrailerStatus);
  vnx.read_at(kVnxFont, std::span(trailer).subspan(kTrailerFont, kFontBytes));

  Output out(out_path, kProgram);
  out.copy(stub, 0, stub.size());
  out.copy(vnx, kVnxArt, art_bytes);
  out.write(trailer);
  out.commit();
}

void extract(const fs::path& self_path, const fs::path& out_path) {
  const Input self(self_path, "the self-displaying file");
  if (self.size() < kTrailerBytes) {
    throw Failure(quoted(self_path) + " is " + std::to_string(self.size()) + " bytes long, shorter than the " +
                  std::to_string(kTrailerBytes) + "-byte trailer of a self-displaying file");
  }
  const std::uint64_t trailer_at = self.size() - kTrailerBytes;
  Bytes trailer(kTrailerBytes);
  self.read_at(trailer_at, trailer);
  const std::int32_t art_start = art_file::art_start(std::span(trailer).subspan<kTrailerArtStart, 4>());
  const std::optional<art_file::ArtRows> rows = art_file::self_displaying_rows(self.size(), art_start);
  if (!rows) {
    throw Failure("the trailer of " + quoted(self_path) + " puts the art at offset " + std::to_string(art_start) +
                  ", outside the file (the art lies between offset 0 and the trailer at " + std::to_string(trailer_at) +
                  ")");
  }
  const std::uint8_t header[1] = {0};
  Output out(out_path, {});
  out.write(header);
  out.write(std::span(trailer).subspan(kTrailerPalette, kPaletteBytes));
  out.write(std::span(trailer).subspan(kTrailerFont, kFontBytes));
  out.copy(self, rows->start, rows->length);
  out.commit();
}

}  // namespace selfpack
