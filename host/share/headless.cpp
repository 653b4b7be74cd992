// Scripted keys and saved frames.
#include "host/share/headless.hpp"

#include <cstdio>
#include <filesystem>

#include "host/render/frame.hpp"
#include "host/share/png.hpp"

namespace host {

HeadlessHost::HeadlessHost(pc::Machine& machine, std::vector<pc::Key> keys, std::optional<std::string> frames_dir)
    : machine_(machine), keys_(std::move(keys)), frames_dir_(std::move(frames_dir)) {
  if (frames_dir_) {
    std::error_code error;
    std::filesystem::create_directories(*frames_dir_, error);
    if (error) throw Failure(Fault::kFile, "can't make the frames directory " + *frames_dir_ + ": " + error.message());
  }
}

pc::Key HeadlessHost::read_key() {
  if (frames_dir_) {
    char name[16];
    std::snprintf(name, sizeof name, "/%04u.png", ++frames_saved_);
    const std::string path = *frames_dir_ + name;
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

}  // namespace host
