// PNG export, one file or a batch with a progress line, and file information.
#include "host/share/runs.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "common/printable.hpp"
#include "common/signals.hpp"
#include "host/share/art_info.hpp"
#include "writer/output.hpp"

namespace host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The front-end of an export: at the program's first key read the adapter is as the program
// set it up, and the art is rendered from it; then the program is sent Esc and ends its way.
class ExportFrontEnd : public FrontEnd {
 public:
  ExportFrontEnd(pc::Machine& machine, const ArtFile& file, writer::Output& out, unsigned scale)
      : machine_(machine), file_(file), out_(out), scale_(scale) {}

  pc::Key read_key() override {
    if (!result_) {
      std::string error;
      const auto unchanged = [this] { return !file_.changed(); };
      result_ = export_art(machine_.vga, file_.rows(), file_.reader(), unchanged, out_, scale_, error) ? "" : error;
    }
    return pc::kEscKey;
  }
  void pause(unsigned) override {}

  // Nothing when the program never came to a key read; "" when the picture was written.
  const std::optional<std::string>& result() const { return result_; }

 private:
  pc::Machine& machine_;
  const ArtFile& file_;
  writer::Output& out_;
  unsigned scale_;
  std::optional<std::string> result_;
};

// The first `columns` characters of UTF-8 text (one column each: names are rarely wider).
std::string cut_to(const std::string& text, std::size_t columns) {
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == columns) break;
  }
  return text.substr(0, at);
}

std::string minutes(Clock::duration time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// The batch's progress on a terminal: files done of total, the current name, elapsed and
// remaining time (from the bytes done so far), at most ten times a second; erased at the end.
class Progress {
 public:
  Progress(std::size_t total_files, std::uint64_t total_bytes)
      : shown_(total_files > 1 && ::isatty(STDERR_FILENO)), files_(total_files), bytes_(total_bytes) {
    // A signal that ends the batch (Ctrl-C) takes the line with it too.
    if (shown_) cleanup_ = signals::add_cleanup([](void*) { erase_line(); }, nullptr);
  }
  ~Progress() {
    if (cleanup_ >= 0) signals::remove_cleanup(cleanup_);
    if (drawn_) {
      std::fflush(stderr);
      erase_line();
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void at(std::size_t done, std::uint64_t bytes_done, const std::string& name) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    drawn_ = true;
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(files_) + "] ";
    line += printable(fs::path(name).filename().string()) + "  " + minutes(now - start_) + " elapsed";
    if (bytes_done > 0 && bytes_ > bytes_done) {
      const auto left = (now - start_) * static_cast<double>(bytes_ - bytes_done) / static_cast<double>(bytes_done);
      line += ", " + minutes(std::chrono::duration_cast<Clock::duration>(left)) + " left";
    }
    // A line wider than the terminal would wrap, and the next couldn't be drawn over it: its
    // end goes (the name is the part that grows, and control characters are escaped already).
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) line = cut_to(line, size.ws_col - 1u);
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
  }
  // Async-signal-safe.
  static void erase_line() {
    static constexpr char kErase[] = "\r\x1b[K";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
  }

  // A message of its own line, with the progress line drawn again after it.
  void message(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", drawn_ ? "\r\x1b[K" : "", text.c_str());
    last_ = {};
  }

 private:
  bool shown_;
  std::size_t files_;
  std::uint64_t bytes_;
  bool drawn_ = false;
  int cleanup_ = -1;
  Clock::time_point start_ = Clock::now(), last_{};
};

std::uint64_t size_of(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

}  // namespace

bool names_a_folder(const std::string& destination) {
  std::error_code error;
  return (!destination.empty() && destination.back() == '/') || fs::is_directory(destination, error);
}

std::string picture_name(const std::string& file) {
  fs::path name = fs::path(file).filename();
  if (name.empty() || name == "." || name == "..") name = "art";
  return name.replace_extension(".png").string();
}

int export_pictures(const ExportRequest& request, const RunOn& run_on) {
  const std::string& program = request.program;
  const bool batch = names_a_folder(request.destination);
  if (batch) {
    std::error_code error;
    fs::create_directories(request.destination, error);
    if (error) {
      std::fprintf(stderr, "%s: can't make the folder %s: %s\n", program.c_str(), printable(request.destination).c_str(),
                   error.message().c_str());
      return 1;
    }
  }
  // No picture may be written over any of the files it is made from. Each run of the program
  // starts with a fresh list, so the files are named to the writer before each picture.
  std::vector<std::pair<struct stat, std::string>> inputs;
  std::uint64_t total_bytes = 0;
  for (const std::string& file : request.files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) continue;
    inputs.emplace_back(info, file);
    if (S_ISREG(info.st_mode)) total_bytes += static_cast<std::uint64_t>(info.st_size);
  }
  Progress progress(request.files.size(), total_bytes);
  std::map<std::string, std::string> pictures;  // name in the folder -> the file it shows
  std::uint64_t bytes_done = 0;
  bool failed = false;
  auto fail = [&](const std::string& text) {
    progress.message(program + ": " + text);
    failed = true;
  };

  for (std::size_t i = 0; i < request.files.size(); ++i) {
    const std::string& file = request.files[i];
    progress.at(i, bytes_done, file);
    bytes_done += size_of(file);
    const std::string shown = printable(file);

    ArtFile art;
    std::string error;
    if (!art.open(file, request.layout, error)) {
      fail("can't read " + shown + ": " + error);
      continue;
    }
    if (art.rows().rows() == 0) {
      fail(shown + ": no art to export");
      continue;
    }
    std::string destination = request.destination;
    writer::Rules rules{.dash_is_standard_output = true};
    if (batch) {
      const std::string name = picture_name(file);
      const auto [taken, fresh] = pictures.emplace(name, file);
      if (!fresh) {
        fail(shown + ": not exported, its picture " + printable(name) + " is already that of " +
             printable(taken->second));
        continue;
      }
      destination = (fs::path(request.destination) / name).string();
      rules.name = writer::Name::kInFolder;
    }
    writer::Protection protection;
    for (const auto& [info, name] : inputs) protection.add(info, name);
    writer::Output out;
    if (!out.open(destination, rules)) {
      fail("can't write " + printable(destination) + ": " + printable(out.reason()));
      continue;
    }
    ExportFrontEnd front_end(pc::machine(), art, out, request.scale);
    run_on(file, front_end);
    if (!front_end.result()) {
      out.abandon();
      // The host read the file, so the program's own open failed for a reason of the moment
      // (no descriptor left, no memory): that reason, where there is one.
      const int open_error = pc::machine().dos.open_error;
      fail("can't export " + shown + ": the program ended before showing it" +
           (open_error != 0 ? std::string(" (it couldn't open the file: ") + std::strerror(open_error) + ")" : ""));
    } else if (!front_end.result()->empty()) {
      fail(art.changed() ? "can't export " + shown + ": it changed while it was read"
                         : "can't write " + printable(destination) + ": " + printable(*front_end.result()));
    }
  }
  return failed ? 1 : 0;
}

int print_info(const std::string& program, ArtLayout layout, const std::vector<std::string>& files, bool json) {
  std::vector<ArtInfo> infos;
  bool failed = false;
  for (const std::string& file : files) {
    ArtInfo info;
    std::string error;
    if (!read_art_info(file, layout, info, error)) {
      std::fprintf(stderr, "%s: can't read %s: %s\n", program.c_str(), printable(file).c_str(), error.c_str());
      failed = true;
      continue;
    }
    if (!json) std::printf("%s%s", infos.empty() ? "" : "\n", info_text(info).c_str());
    infos.push_back(std::move(info));
  }
  if (json) std::fputs(info_json(infos).c_str(), stdout);
  return failed ? 1 : 0;
}

}  // namespace host
