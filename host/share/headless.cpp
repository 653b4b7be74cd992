// Scripted keys and saved frames.
#include "host/share/headless.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "host/render/frame.hpp"
#include "host/share/png.hpp"

namespace host {

namespace {

// The number of a frame's name, "0042.png" → 42; nothing for any other name.
std::optional<unsigned long> frame_number(std::string_view name) {
  constexpr std::string_view kPng = ".png";
  if (name.size() <= kPng.size() || !name.ends_with(kPng)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - kPng.size());
  if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoul(std::string(digits));
}

}  // namespace

// The names are as wide as the script needs for one frame a key and the Esc after it, so
// that they sort in order as text; four digits at least.
HeadlessHost::HeadlessHost(pc::Machine& machine, std::vector<pc::Key> keys, std::optional<std::string> frames_dir)
    : machine_(machine),
      keys_(std::move(keys)),
      frames_dir_(std::move(frames_dir)),
      name_digits_(std::max<int>(4, static_cast<int>(std::to_string(keys_.size() + 1).size()))) {
  if (frames_dir_) {
    std::error_code error;
    std::filesystem::create_directories(*frames_dir_, error);
    if (error) throw Failure(Fault::kFile, "can't make the frames directory " + *frames_dir_ + ": " + error.message());
  }
}

std::string HeadlessHost::frame_name(unsigned number) const {
  char name[32];
  std::snprintf(name, sizeof name, "%0*u.png", name_digits_, number);
  return name;
}

pc::Key HeadlessHost::read_key() {
  if (frames_dir_) {
    const std::string path = *frames_dir_ + "/" + frame_name(++frames_saved_);
    // The frames are the folder's own names: nothing found there under them is followed.
    writer::Output out;
    std::string error;
    if (!out.open(path, {.name = writer::Name::kInFolder}) ||
        !write_png(out, render_indexed(machine_.vga), PngEffort::kFast, error)) {
      throw Failure(Fault::kFile, "can't write " + path + ": " + (error.empty() ? out.reason() : error));
    }
  }
  return next_key_ < keys_.size() ? keys_[next_key_++] : pc::kEscKey;
}

// Frames of an earlier run into the same folder that this one didn't write over go, so that
// the folder holds this run's frames alone; only regular files of the frames' own names.
void HeadlessHost::end() {
  if (!frames_dir_) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(*frames_dir_, error)) {
    const std::string name = entry.path().filename().string();
    const auto number = frame_number(name);
    if (!number) continue;
    const bool this_runs = *number >= 1 && *number <= frames_saved_ && name == frame_name(static_cast<unsigned>(*number));
    struct stat info {};
    if (!this_runs && ::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(entry.path().c_str());
  }
}

}  // namespace host
