// Fuzz target support: in-memory input files and program runs on a freshly reset stand-in PC.
#include "fuzz/support.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "host/front_end/keys.hpp"
#include "tests/support/in_process.hpp"

namespace fuzzing {

namespace {

// Hands out the scripted keys, then Esc, as the headless front-end does (without its frames).
class ScriptedKeys : public pc::Host {
 public:
  explicit ScriptedKeys(const std::vector<pc::Key>& keys) : keys_(keys) {}
  pc::Key read_key() override { return next_ < keys_.size() ? keys_[next_++] : pc::kEscKey; }
  void pause(unsigned) override {}

 private:
  const std::vector<pc::Key>& keys_;
  std::size_t next_ = 0;
};

}  // namespace

InputFile::InputFile() {
  fd_ = ::memfd_create("fuzz-input", 0);
  if (fd_ < 0) throw std::runtime_error("memfd_create failed");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputFile::~InputFile() { ::close(fd_); }

void InputFile::replace(const std::uint8_t* data, std::size_t size) {
  if (::ftruncate(fd_, 0) != 0) throw std::runtime_error("ftruncate failed");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("pwrite failed");
    done += static_cast<std::size_t>(n);
  }
}

int run_program(host::ProgramMain main, std::vector<std::string> args, const std::vector<pc::Key>& keys) {
  testing_support::zero_display_data();
  ScriptedKeys host(keys);
  return host::run_in_process(main, std::move(args), host);
}

const std::vector<pc::Key>& viewer_keys() {
  static const std::vector<pc::Key> keys = [] {
    std::string error;
    return *host::parse_key_script("Down PgDn PgDn End Down PgDn Up PgUp Home Up PgUp x", error);
  }();
  return keys;
}

}  // namespace fuzzing
