// Outputs written to a temporary beside the file and renamed into place, devices and FIFOs
// written directly, inputs never written over.
#include "writer/output.hpp"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <utility>

namespace writer {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// A file being read (counted openings), or one this run has written and may not write again.
struct Protected {
  std::string name;
  unsigned openings = 0;
  bool written = false;
};
// Made on first use, so that a start that writes nothing sets nothing up.
std::map<std::pair<dev_t, ino_t>, Protected>& protected_files() {
  static std::map<std::pair<dev_t, ino_t>, Protected> files;
  return files;
}

// The temporaries being written, for the signal cleanup: fixed storage, a slot taken only once
// its name is complete.
constexpr int kSlots = 8;
char temporary_names[kSlots][PATH_MAX];
volatile std::sig_atomic_t slot_used[kSlots];

SignalHooks signal_hooks{};
int cleanup_handle = -1;
int slots_taken = 0;

void remove_on_signal(void*) { remove_temporaries(); }

// Every signal held off while it lives, so that none comes between a temporary name's making
// and what must follow it.
class SignalsHeldOff {
 public:
  SignalsHeldOff() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeldOff() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
};

int take_slot(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slot_used[i]) continue;
    std::memcpy(temporary_names[i], name.c_str(), name.size() + 1);
    slot_used[i] = 1;
    if (slots_taken++ == 0 && signal_hooks.add != nullptr) cleanup_handle = signal_hooks.add(remove_on_signal, nullptr);
    return i;
  }
  return -1;
}

void give_back_slot(int& slot) {
  if (slot < 0) return;
  slot_used[slot] = 0;
  slot = -1;
  if (--slots_taken == 0 && cleanup_handle >= 0) {
    signal_hooks.remove(cleanup_handle);
    cleanup_handle = -1;
  }
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

const Protected* protected_as(const struct stat& info) {
  const auto found = protected_files().find({info.st_dev, info.st_ino});
  if (found == protected_files().end()) return nullptr;
  // A file written earlier in the run counts while its name still leads to it: once removed,
  // its number may be a new file's.
  struct stat now {};
  if (found->second.written && (::stat(found->second.name.c_str(), &now) != 0 || now.st_dev != info.st_dev ||
                                now.st_ino != info.st_ino)) {
    protected_files().erase(found);
    return nullptr;
  }
  return &found->second;
}

bool is_standard_output(const std::string& name, const Rules& rules) {
  return (rules.dash_is_standard_output && name == "-") || name == "/dev/stdout" || name == "/dev/fd/1" ||
         name == "/proc/self/fd/1";
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string refusal(const Protected& file) {
  return std::string("it is the same file as the ") + (file.written ? "output " : "input ") + quoted(file.name);
}

// A link that another user left in a shared folder (sticky and writable by all, as /tmp) would
// decide where a new file of ours is made: it is followed only when it is the user's own or the
// folder owner's, as the kernel follows links in such folders.
bool may_follow(const std::string& link, const struct stat& info) {
  const std::string directory = directory_of(link);
  struct stat folder {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

// Where a link whose file doesn't exist yet leads: the name the new file takes, through every
// link of the chain. False with errno set when the chain loops, can't be read, or passes a link
// that may not be followed.
bool follow_dangling_link(const std::string& link, std::string& target) {
  target = link;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    if (!may_follow(target, info)) {
      errno = EACCES;
      return false;
    }
    char next[PATH_MAX];
    const ssize_t size = ::readlink(target.c_str(), next, sizeof next - 1);
    if (size < 0) return false;
    next[size] = '\0';
    target = next[0] == '/' ? std::string(next) : directory_of(target) + next;
  }
  errno = ELOOP;
  return false;
}

// A new hidden name beside `target`, named after it, with a random part.
std::string temporary_name(const std::string& target) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::minstd_rand random = [] {
    std::minstd_rand::result_type seed = 0;
    if (::getentropy(&seed, sizeof seed) != 0) seed = static_cast<std::minstd_rand::result_type>(::getpid());
    return std::minstd_rand(seed);
  }();
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  const std::string directory = directory_of(target);
  // Cut short enough that the longest file names still leave room for the random part.
  std::string name = directory + "." + target.substr(directory.size(), 200) + ".";
  for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
  return name;
}

// Creates a new hidden file beside `target` with `mode` as the umask leaves it; its name is in
// `name`.
int create_temporary(const std::string& target, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A new file in `target`'s folder that has no name yet, with `mode` as the umask leaves it,
// where the file system makes such files (-1 elsewhere): whatever ends the run before the file
// is given its name, nothing is left behind.
int create_unnamed(const std::string& target, mode_t mode) {
  const std::string directory = directory_of(target);
  return ::open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives the unnamed file open as `fd` the name `name`: false with errno set when the name is
// taken or can't be made.
bool give_name(int fd, const std::string& name) {
  // Through /proc, as anyone may; without /proc mounted, by the descriptor, as root may.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
         (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0);
}

}  // namespace

Output::Output(Output&& other) noexcept { *this = std::move(other); }

Output& Output::operator=(Output&& other) noexcept {
  if (this != &other) {
    abandon();
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    owns_fd_ = other.owns_fd_;
    slot_ = std::exchange(other.slot_, -1);
    error_ = other.error_;
    reason_ = std::move(other.reason_);
    replaces_ = other.replaces_;
    made_ = other.made_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Output::~Output() { abandon(); }

bool Output::fail(int error, std::string reason) {
  error_ = error;
  reason_ = reason.empty() ? std::strerror(error) : std::move(reason);
  return false;
}

bool Output::open(const std::string& name, const Rules& rules) {
  abandon();
  name_ = name;
  target_.clear();
  error_ = 0;
  reason_.clear();
  buffer_.clear();

  if (rules.name == Name::kGiven && is_standard_output(name, rules)) {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0) return fail(errno);
    if (const Protected* file = protected_as(info)) {
      return fail(EINVAL, std::string("standard output is the ") + (file->written ? "output " : "input ") +
                              quoted(file->name));
    }
    std::fflush(stdout);  // what was printed before comes first
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
    return true;
  }

  // A name the user gave leads through a link to the file it names; one in a folder of the
  // toolkit's own is what it is.
  struct stat info {};
  bool exists = ::lstat(name.c_str(), &info) == 0;
  const bool through_link = exists && rules.name == Name::kGiven && S_ISLNK(info.st_mode);
  if (through_link) exists = ::stat(name.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (!exists && rules.name == Name::kGiven && !name.empty() && name.back() == '/') return fail(EISDIR);
  if (exists) {
    if (const Protected* file = protected_as(info)) return fail(EINVAL, refusal(*file));
    if (S_ISDIR(info.st_mode)) return fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
      if (rules.name == Name::kInFolder) {
        return fail(EEXIST, S_ISLNK(info.st_mode) ? "a link of that name is in the way"
                                                  : "something that is not a regular file has that name");
      }
      // A device or a FIFO: written directly, as `cat > NAME` would (a FIFO waits for its reader).
      fd_ = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) return fail(errno);
      owns_fd_ = true;
      return true;
    }
    if (rules.name == Name::kGiven && ::access(name.c_str(), W_OK) != 0) return fail(errno);
  }

  // Through a link, the file it leads to is replaced, or made, and the link stays.
  target_ = name;
  if (through_link && exists) {
    if (char* full = ::realpath(name.c_str(), nullptr)) {
      target_ = full;
      std::free(full);
    }
  } else if (through_link && !follow_dangling_link(name, target_)) {
    return fail(errno);
  }
  replaces_ = exists;
  fd_ = create_unnamed(target_, rules.new_mode);
  if (fd_ < 0) {
    // No signal comes between the temporary's making and its name's entry in the cleanup table.
    int error = 0;
    {
      const SignalsHeldOff held;
      fd_ = create_temporary(target_, rules.new_mode, temporary_);
      error = errno;
      if (fd_ >= 0) slot_ = take_slot(temporary_);
    }
    if (fd_ < 0) {
      const std::string directory = directory_of(target_);
      temporary_.clear();
      target_.clear();
      return fail(error, "no file can be made in " + quoted(directory.empty() ? "." : directory) + ": " +
                             std::strerror(error));
    }
  }
  owns_fd_ = true;
  struct stat made {};
  if (::fstat(fd_, &made) != 0) {
    const int error = errno;
    abandon();
    return fail(error);
  }
  made_ = {made.st_dev, made.st_ino};
  // An existing file's owner stays where the user may give it (root may, and anyone may keep
  // their own; otherwise the new file is the user's, as any file they make); its mode stays
  // whatever the umask; a new one's is as the umask leaves it.
  if (exists) {
    if (made.st_uid != info.st_uid || made.st_gid != info.st_gid) {
      [[maybe_unused]] const int owner_kept = ::fchown(fd_, info.st_uid, info.st_gid);
    }
    mode_t mode = info.st_mode & 07777;
    if (rules.add_execute) mode |= (mode & 0444) >> 2;
    if ((made.st_mode & 07777) != mode && ::fchmod(fd_, mode) != 0) {
      const int refused = errno;
      abandon();
      return fail(refused);
    }
  }
  return true;
}

bool Output::send(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Output::write(const void* data, std::size_t size) {
  if (fd_ < 0) return fail(EBADF);
  if (error_ != 0) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Large writes go straight to the file, not copied through the buffer first.
  if (buffer_.size() + size > kBufferBytes || size >= kBufferBytes / 2) {
    if (!flush()) return false;
    if (size >= kBufferBytes / 2) return send(bytes, size);
  }
  if (buffer_.capacity() == 0) buffer_.reserve(kBufferBytes);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool Output::flush() {
  if (fd_ < 0) return fail(EBADF);
  if (error_ != 0) return false;
  const bool sent = send(buffer_.data(), buffer_.size());
  buffer_.clear();
  return sent;
}

bool Output::commit() {
  if (fd_ < 0) return error_ == 0 ? fail(EBADF) : false;
  bool done = flush();
  const bool placed = !target_.empty();  // a regular file, not a device or standard output
  const bool unnamed = placed && temporary_.empty();
  if (done && unnamed) done = put_in_place();
  if (owns_fd_) {
    const int closed = ::close(fd_);
    if (closed != 0 && done) done = fail(errno);
  }
  fd_ = -1;
  if (done && !unnamed && placed && ::rename(temporary_.c_str(), target_.c_str()) != 0) done = fail(errno);
  if (done) {
    give_back_slot(slot_);
    temporary_.clear();
    // No later output of this run may replace it.
    if (placed) protected_files().insert_or_assign(made_, Protected{name_, 0, true});
  } else {
    release_temporary();
  }
  return done;
}

bool Output::put_in_place() {
  if (!replaces_ && give_name(fd_, target_)) return true;
  if (!replaces_ && errno != EEXIST) return fail(errno);
  // Over the earlier file: under a temporary name, renamed over it. No signal comes while the
  // temporary name is there, so none leaves it behind.
  const SignalsHeldOff held;
  std::string temporary;
  bool named = false;
  for (int attempt = 0; attempt < 100 && !named; ++attempt) {
    temporary = temporary_name(target_);
    named = give_name(fd_, temporary);
    if (!named && errno != EEXIST) break;
  }
  int error = errno;
  const bool renamed = named && ::rename(temporary.c_str(), target_.c_str()) == 0;
  if (named && !renamed) {
    error = errno;
    ::unlink(temporary.c_str());
  }
  return renamed || fail(error);
}

void Output::release_temporary() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  give_back_slot(slot_);
  temporary_.clear();
}

void Output::abandon() {
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  fd_ = -1;
  release_temporary();
  buffer_.clear();
}

bool writes_to_a_terminal(const std::string& name, const Rules& rules) {
  if (rules.name == Name::kGiven && is_standard_output(name, rules)) return ::isatty(STDOUT_FILENO) == 1;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  // Only the device itself can say whether it is a terminal; opened without becoming the
  // process's terminal and without waiting.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  return terminal;
}

void protect(const struct stat& info, const std::string& name) {
  if (S_ISREG(info.st_mode)) ++protected_files().try_emplace({info.st_dev, info.st_ino}, Protected{name}).first->second.openings;
}

void release(const struct stat& info) {
  const auto found = protected_files().find({info.st_dev, info.st_ino});
  if (found != protected_files().end() && --found->second.openings == 0) protected_files().erase(found);
}

Protection::~Protection() {
  for (const struct stat& info : files_) release(info);
}

void Protection::add(const struct stat& info, const std::string& name) {
  protect(info, name);
  files_.push_back(info);
}

void forget_protected() { protected_files().clear(); }

void use_signal_hooks(const SignalHooks& hooks) { signal_hooks = hooks; }

void remove_temporaries() noexcept {
  for (int i = 0; i < kSlots; ++i) {
    if (slot_used[i]) ::unlink(temporary_names[i]);
  }
}

}  // namespace writer
