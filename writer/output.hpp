// The one way the toolkit writes a file: converted pictures, self-displaying files, PNG pictures
// and frames, the adapter's state. Whatever goes wrong, an earlier file of that name stays as it
// was and nothing is left half-written beside it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace writer {

// Where a name comes from. A name the user gave is written as the user would expect of any
// tool: a regular file is replaced as a whole, a link leads to the file it names, a device or a
// FIFO is written directly, and /dev/stdout is the process's own standard output. A name the toolkit makes
// inside a folder of its own (frames, batch pictures) is its own: a regular file of that name is
// replaced, anything else there (a link, a FIFO, a device, a folder) is refused, never followed.
enum class Name { kGiven, kInFolder };

struct Rules {
  Name name = Name::kGiven;
  bool dash_is_standard_output = false;  // "-" names standard output, as a host option's value
  mode_t new_mode = 0666;      // a new file's permissions, before the umask
  bool add_execute = false;    // a program: an existing file's mode gains x where it has r
};

class Output {
 public:
  Output() = default;
  Output(Output&& other) noexcept;
  Output& operator=(Output&& other) noexcept;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();  // unless committed: the new file goes and the earlier one stays

  // False, with error() and reason() set, when `name` can't or mustn't be written; nothing has
  // been touched then.
  bool open(const std::string& name, const Rules& rules = {});
  // Buffered; false once any write failed (every later one fails too).
  bool write(const void* data, std::size_t size);
  bool flush();
  // Puts the file in place: every byte written out, closed, renamed over the earlier file.
  // False on any failure, and the earlier file is as it was.
  bool commit();
  // Gives up: the new file is removed (what went to a device or FIFO stays sent).
  void abandon();

  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  int error() const { return error_; }             // an errno value, for messages that take one
  const std::string& reason() const { return reason_; }  // what went wrong, in words

 private:
  bool fail(int error, std::string reason = {});
  bool send(const std::uint8_t* data, std::size_t size);
  // Names the unnamed new file as the target, replacing the earlier file.
  bool put_in_place();
  void release_temporary();

  std::string name_;
  std::string target_;     // the name the new file takes, or empty when written directly
  std::string temporary_;  // the named file being written, or empty when it has no name yet or is written directly
  bool replaces_ = false;  // an earlier file has the target's name
  std::pair<dev_t, ino_t> made_{};  // the new file
  int fd_ = -1;
  bool owns_fd_ = true;    // standard output stays open
  int slot_ = -1;          // in the table the signal cleanup reads
  int error_ = 0;
  std::string reason_;
  std::vector<std::uint8_t> buffer_;
};

// Whether writing `name` by `rules` would write to a terminal: standard output by any of its
// names while it is one, or a terminal device by any name (/dev/tty, /dev/pts/N, a link).
bool writes_to_a_terminal(const std::string& name, const Rules& rules = {});

// Files being read: an output that is the same file as one of these (same device and inode,
// through links and hard links) is refused before anything is written.
// Only regular files count: a device or a FIFO read and written is no file lost.
// The stand-in's streams protect what a program reads for the rest of its run (its outputs and
// the host's --state may not replace a file it has read and closed); forget_protected() ends a
// run's list. The host's own readers protect a file while they have it open (a Protection, or
// protect() and release(), counted: a file named twice stays protected until both let it go),
// so that a file made later in the same inode is never taken for it.
void protect(const struct stat& info, const std::string& name);
void release(const struct stat& info);
void forget_protected();

// The files named protected for as long as it lasts.
class Protection {
 public:
  Protection() = default;
  ~Protection();
  Protection(const Protection&) = delete;
  Protection& operator=(const Protection&) = delete;
  void add(const struct stat& info, const std::string& name);

 private:
  std::vector<struct stat> files_;
};

// How the writer has its temporaries removed when a signal ends the process: the signal module
// of whoever links it (the writer sits beneath the stand-in PC and the host alike). While a
// temporary is being written a cleanup is registered through `add`, and taken back through
// `remove` once none is.
struct SignalHooks {
  int (*add)(void (*cleanup)(void*), void* context);
  void (*remove)(int handle);
};
void use_signal_hooks(const SignalHooks& hooks);

// Removes every new file now being written. Safe in a signal handler: for the cleanup that runs
// when a signal ends the process.
void remove_temporaries() noexcept;

}  // namespace writer
