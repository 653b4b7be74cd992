// What the fuzz targets share: each input as a file the stand-in DOS opens by name, and a
// program's MAIN run on the stand-in PC the way a fresh process runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/in_process.hpp"
#include "pc/host.hpp"

namespace fuzzing {

// A file in memory whose contents each input replaces; path() names it for stat and fopen.
class InputFile {
 public:
  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  void replace(const std::uint8_t* data, std::size_t size);
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Zeroes the display core's data and runs `main` with `args` (the program path first) on a
// freshly reset PC, taking the keys in turn (then Esc); returns the exit status. The program's
// own globals are the caller's to reset.
int run_program(host::ProgramMain main, std::vector<std::string> args, const std::vector<pc::Key>& keys);

// Every key the viewers act on, each clamp reached from both sides, then Esc.
const std::vector<pc::Key>& viewer_keys();

}  // namespace fuzzing
