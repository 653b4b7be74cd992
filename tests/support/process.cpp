// Child processes, temporary directories and PNG reading for the tests.
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

// Starts programs with posix_spawn, collects their output through files in a temporary directory,
// and supplies the directory, file and PNG helpers that go with that. A Child spawns in its
// constructor, and finish turns the wait status and the two captured files into the Outcome kept
// in outcome_. Once outcome_ is set the process has been reaped and its pid may be reused, so
// later calls use the stored result instead of the pid.
extern char** environ;

namespace testing_support {

namespace {

// A file that can't be opened reads as an empty string, without an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void default_signal_dispositions() {
  // The call fails for SIGKILL and SIGSTOP, whose handling can't change; the result is ignored and
  // the loop goes on.
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The temporary Child lives until the Outcome has been copied out, and its capture directory goes
// with it.
Outcome run(const std::string& program, const std::vector<std::string>& args) { return Child(program, args).wait(); }

bool has_open_in(pid_t pid, const std::filesystem::path& dir, const std::string& except) {
  std::error_code gone;  // the process may end meanwhile
  // The closing slash keeps /tmp/a from matching a file in /tmp/ab.
  const std::string prefix = dir.string() + "/";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
    // A descriptor closed in the meantime gives an empty path, which can't match the prefix.
    const std::string file = std::filesystem::read_symlink(entry.path(), gone).string();
    if (file.rfind(prefix, 0) == 0 && file != except) return true;
  }
  return false;
}

Child::Child(const std::string& program, const std::vector<std::string>& args, int given) {
  const std::string out_path = capture_ / "out", err_path = capture_ / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (given >= 0) posix_spawn_file_actions_adddup2(&actions, given, 3);
  // File actions run in the order they were added, so `given` is copied to 3 before everything
  // from 4 up is closed. A `given` of 0, 1 or 2 would by then name one of the redirected streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, given >= 0 ? 4 : 3);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The destructor doesn't run when the constructor throws, but capture_ is already built and
  // removes its directory.
  if (spawned != 0) throw std::runtime_error("can't start " + program);
}

void Child::signal(int number) {
  if (!outcome_) ::kill(pid_, number);
}

Child::~Child() {
  if (outcome_) return;
  kill(pid_, SIGTERM);
  if (wait_for(std::chrono::seconds(5))) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Polls every 10 ms. The process is checked before the deadline, so even a limit of 0 notices one
// that has already ended.
std::optional<Outcome> Child::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!outcome_) {
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      finish(wstatus);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return outcome_;
}

Outcome Child::wait() {
  if (outcome_) return *outcome_;
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  return finish(wstatus);
}

Outcome Child::finish(int wait_status) {
  Outcome outcome;
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  outcome.out = slurp(capture_ / "out");
  outcome.err = slurp(capture_ / "err");
  outcome_ = outcome;
  return outcome;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "toolkit-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so path_ can only be taken from `pattern` afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner's rights back first, since a test may have made the directory read-only, which
  // would stop its entries from being removed. The error code keeps the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  const std::string bytes = slurp(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("can't write " + path);
}

Image read_png(const std::string& path) {
  const std::vector<std::uint8_t> data = read_file(path);
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  // The context reads from this buffer rather than a copy, so `data` has to live until decoding is
  // done.
  spng_set_png_buffer(ctx.get(), data.data(), data.size());
  spng_ihdr header{};
  if (spng_get_ihdr(ctx.get(), &header) != 0) throw std::runtime_error("not a PNG: " + path);
  Image image;
  image.width = header.width;
  image.height = header.height;
  std::size_t size = 0;
  // RGB8 has three bytes per pixel whatever the file's own format, as Image::pixel expects: 100x50
  // pixels take 15000 bytes.
  spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  image.rgb.resize(size);
  if (spng_decode_image(ctx.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) {
    throw std::runtime_error("can't decode " + path);
  }
  return image;
}

}  // namespace testing_support
