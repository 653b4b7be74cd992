// selfpack: turns a VNX art file into a self-displaying executable (the selfshow stub with the
// art and its trailer appended), and takes the art of such a file back out as a VNX file.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/art_layout.hpp"
#include "host/printable.hpp"

#ifndef TOOLKIT_VERSION
#define TOOLKIT_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

using namespace art_layout;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string quoted(const fs::path& path) { return "'" + host::printable(path.string()) + "'"; }

// Reads a whole ordinary file. Anything else is refused before a byte is read: a FIFO could keep
// the tool waiting for ever and a device such as /dev/zero could fill the memory. Files past the
// largest size the stub can address are refused too.
Bytes read_file(const fs::path& path, const std::string& what) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Failure("can't read " + what + " " + quoted(path) + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw Failure("can't read " + what + " " + quoted(path) + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw Failure("can't read " + what + " " + quoted(path) + ": it is a directory");
  if (!S_ISREG(info.st_mode)) throw Failure("can't read " + what + " " + quoted(path) + ": it is not an ordinary file");
  if (static_cast<std::uint64_t>(info.st_size) > kLargestPosition) {
    throw Failure(quoted(path) + " is " + std::to_string(info.st_size) + " bytes long; self-displaying files hold at most " +
                  std::to_string(kLargestPosition) + " bytes");
  }
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) bytes.resize(done + 65536);  // the file may have grown since
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure("can't read " + what + " " + quoted(path) + ": " + std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    if (done > kLargestPosition) {
      throw Failure(quoted(path) + " grew past " + std::to_string(kLargestPosition) + " bytes while it was read");
    }
  }
  bytes.resize(done);
  return bytes;
}

mode_t without_umask(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

void write_parts(int fd, std::initializer_list<std::span<const std::uint8_t>> parts, const std::function<void(int)>& fail) {
  for (const auto part : parts) {
    std::size_t done = 0;
    while (done < part.size()) {
      const ssize_t n = ::write(fd, part.data() + done, part.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      done += static_cast<std::size_t>(n);
    }
  }
}

// An output that exists and is not an ordinary file (a device such as /dev/stdout, a FIFO) is
// written directly and never replaced.
bool write_to_device(const fs::path& out, std::initializer_list<std::span<const std::uint8_t>> parts) {
  struct stat info {};
  if (::stat(out.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
  const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("can't write " + quoted(out) + ": " + std::strerror(errno));
  auto fail = [&](int error) {
    ::close(fd);
    throw Failure("can't write " + quoted(out) + ": " + std::strerror(error));
  };
  write_parts(fd, parts, fail);
  if (::close(fd) != 0) throw Failure("can't write " + quoted(out) + ": " + std::strerror(errno));
  return true;
}

// Writes the parts one after another to a temporary file beside `out` and renames it into
// place, so `out` is either left as it was or holds the whole new file.
void write_atomically(const fs::path& out, std::initializer_list<std::span<const std::uint8_t>> parts, mode_t mode) {
  if (out.filename().empty()) throw Failure("can't write " + quoted(out) + ": it names a directory");
  if (write_to_device(out, parts)) return;
  const fs::path dir = out.has_parent_path() ? out.parent_path() : fs::path(".");
  std::string temp = (dir / ("." + out.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw Failure("can't write " + quoted(out) + ": no file can be made in " + quoted(dir) + ": " + std::strerror(errno));
  }

  bool open = true;
  auto fail = [&](int error) {
    if (open) ::close(fd);
    ::unlink(temp.c_str());
    throw Failure("can't write " + quoted(out) + ": " + std::strerror(error));
  };
  write_parts(fd, parts, fail);
  if (::fchmod(fd, without_umask(mode)) != 0) fail(errno);
  open = false;
  if (::close(fd) != 0) fail(errno);
  if (::rename(temp.c_str(), out.c_str()) != 0) fail(errno);
}

fs::path own_directory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : self.parent_path();
}

// The art's name and the keys, in capitals: art fonts often draw no small letters.
std::string default_status(const fs::path& in) {
  const std::string keys = " - UP DOWN PGUP PGDN HOME END SCROLL, ESC LEAVES";
  std::string name = in.stem().string();
  name.resize(std::min(name.size(), kStatusBytes - keys.size()));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name + keys;
}

void pack(const fs::path& in_path, const fs::path& out_path, const fs::path& stub_path, const std::string& status) {
  if (status.size() > kStatusBytes) {
    throw Failure("the status text is " + std::to_string(status.size()) + " bytes long; at most " +
                  std::to_string(kStatusBytes) + " fit on the status line");
  }
  const Bytes vnx = read_file(in_path, "the art file");
  if (vnx.size() < kVnxArt) {
    throw Failure(quoted(in_path) + " is " + std::to_string(vnx.size()) + " bytes long, too short for a VNX file's " +
                  std::to_string(kVnxArt) + "-byte header, palette and font");
  }
  const Bytes stub = read_file(stub_path, "the stub");
  const std::uint64_t total = stub.size() + (vnx.size() - kVnxArt) + kTrailerBytes;
  if (total > kLargestPosition) {
    throw Failure("the self-displaying file would be " + std::to_string(total) + " bytes long; the stub reads " +
                  "files of at most " + std::to_string(kLargestPosition) + " bytes");
  }

  Bytes trailer(kTrailerBytes, 0);
  const auto art_start = static_cast<std::uint32_t>(stub.size());
  for (unsigned i = 0; i < 4; ++i) trailer[kTrailerArtStart + i] = static_cast<std::uint8_t>(art_start >> (8 * i));
  std::copy_n(vnx.begin() + kVnxPalette, kPaletteBytes, trailer.begin() + kTrailerPalette);
  std::copy(status.begin(), status.end(), trailer.begin() + kTrailerStatus);
  std::copy_n(vnx.begin() + kVnxFont, kFontBytes, trailer.begin() + kTrailerFont);

  const std::span<const std::uint8_t> art = std::span(vnx).subspan(kVnxArt);
  write_atomically(out_path, {stub, art, trailer}, 0777);
}

void extract(const fs::path& self_path, const fs::path& out_path) {
  const Bytes self = read_file(self_path, "the self-displaying file");
  if (self.size() < kTrailerBytes) {
    throw Failure(quoted(self_path) + " is " + std::to_string(self.size()) + " bytes long, shorter than the " +
                  std::to_string(kTrailerBytes) + "-byte trailer of a self-displaying file");
  }
  const std::size_t trailer_at = self.size() - kTrailerBytes;
  const auto trailer = std::span(self).subspan(trailer_at);
  std::uint32_t raw = 0;
  for (unsigned i = 0; i < 4; ++i) raw |= static_cast<std::uint32_t>(trailer[kTrailerArtStart + i]) << (8 * i);
  const auto art_start = static_cast<std::int32_t>(raw);
  if (art_start < 0 || static_cast<std::uint64_t>(art_start) > trailer_at) {
    throw Failure("the trailer of " + quoted(self_path) + " puts the art at offset " + std::to_string(art_start) +
                  ", outside the file (the art lies between offset 0 and the trailer at " +
                  std::to_string(trailer_at) + ")");
  }
  const std::uint8_t header[1] = {0};
  write_atomically(out_path,
                   {header, trailer.subspan(kTrailerPalette, kPaletteBytes), trailer.subspan(kTrailerFont, kFontBytes),
                    std::span(self).subspan(static_cast<std::size_t>(art_start), trailer_at - art_start)},
                   0666);
}

void print_usage(std::FILE* to) {
  std::fprintf(to,
               "Usage: selfpack [--status=TEXT] [--stub=PATH] IN.vnx OUT\n"
               "       selfpack --extract SELF OUT.vnx\n"
               "Makes OUT, a program that shows the art of IN.vnx by itself: the selfshow stub\n"
               "with the art rows, palette, font and a status line appended. With --extract,\n"
               "takes the art of the self-displaying file SELF back out as a VNX file.\n\n"
               "  --status=TEXT  the status line on the bottom row, at most 80 bytes\n"
               "                 (default: the art's name and the keys)\n"
               "  --stub=PATH    the stub program (default: the selfshow beside selfpack)\n"
               "  --extract      write the art of SELF to OUT.vnx\n"
               "  --help         show this help and end\n"
               "  --version      show the version and end\n");
}

enum OptionId { kStatusOption = 1, kStubOption, kExtractOption, kHelpOption, kVersionOption };

}  // namespace

int main(int argc, char* argv[]) {
  static const option kOptions[] = {
      {"status", required_argument, nullptr, kStatusOption}, {"stub", required_argument, nullptr, kStubOption},
      {"extract", no_argument, nullptr, kExtractOption},     {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},     {nullptr, 0, nullptr, 0},
  };
  std::optional<std::string> status;
  std::optional<fs::path> stub;
  bool extracting = false;
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argc, argv, "", kOptions, nullptr);
    if (id == -1) break;
    switch (id) {
      case kStatusOption: status = optarg; break;
      case kStubOption: stub = optarg; break;
      case kExtractOption: extracting = true; break;
      case kHelpOption: print_usage(stdout); return 0;
      case kVersionOption: std::printf("selfpack (VGA art toolkit) %s\n", TOOLKIT_VERSION); return 0;
      default:
        std::fprintf(stderr, "selfpack: unknown option or missing value '%s'; see selfpack --help\n", argv[optind - 1]);
        return 1;
    }
  }
  if (argc - optind != 2) {
    std::fprintf(stderr, "selfpack: expected two file names, got %d\n", argc - optind);
    print_usage(stderr);
    return 1;
  }
  if (extracting && (status || stub)) {
    std::fprintf(stderr, "selfpack: --status and --stub don't apply to --extract\n");
    return 1;
  }
  const fs::path first = argv[optind], second = argv[optind + 1];
  try {
    if (extracting) {
      extract(first, second);
    } else {
      pack(first, second, stub.value_or(own_directory() / "selfshow"), status.value_or(default_status(first)));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "selfpack: %s\n", error.what());
    return 1;
  }
  return 0;
}
