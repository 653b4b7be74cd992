// Signal handlers that run the registered cleanups and then let the signal end the process.
#include "common/signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

namespace host::signals {

namespace {

// Signals that are sent (kill, the terminal, the kernel's limits) and end the process by their
// default action. Job control (below) and SIGWINCH/SIGCHLD/SIGURG don't end it.
constexpr std::array kSentSignals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                     SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS,  SIGTRAP,   SIGSTKFLT, SIGPWR, SIGIO};
// Signals whose default action stops the process and that may be caught.
constexpr std::array kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};
// Faults: a fault recurs when the handler returns, so these go back to whoever handled them
// before (the default action, or a sanitizer's report).
constexpr std::array kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

constexpr int kSlots = 8;
struct Slot {
  Cleanup cleanup;
  void* context;
};
// Written with every handled signal blocked, read by the handlers.
volatile sig_atomic_t slot_used[kSlots] = {};
Slot slots[kSlots];

struct JobControl {
  Cleanup leave, resume;
  void* context;
};
volatile sig_atomic_t job_slot_used[kSlots] = {};
JobControl job_slots[kSlots];
// Set while a stop handler resumes the process itself, so that the SIGCONT that continued it
// doesn't resume it a second time.
volatile sig_atomic_t resumed_by_stop_handler = 0;

struct sigaction previous[NSIG];
bool installed[NSIG];
int registered = 0;
int job_control_registered = 0;

// A static stack for the handlers, so that even a stack overflow gets its cleanups run.
alignas(16) char handler_stack[64 * 1024];
bool own_stack = false;

void run_cleanups() {
  for (int slot = kSlots - 1; slot >= 0; --slot) {
    if (!slot_used[slot]) continue;
    slot_used[slot] = 0;  // once only, even if another signal arrives meanwhile
    slots[slot].cleanup(slots[slot].context);
  }
}

void on_sent_signal(int signal_number) {
  run_cleanups();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered with the default action once this handler returns
}

void on_crash_signal(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  run_cleanups();
  ::sigaction(signal_number, &previous[signal_number], nullptr);
  // A fault happens again when the handler returns; a signal that was sent has to be sent again.
  if (info == nullptr || info->si_code <= 0) ::raise(signal_number);
  errno = saved_errno;
}

void run_leave() {
  for (int slot = kSlots - 1; slot >= 0; --slot) {
    if (job_slot_used[slot]) job_slots[slot].leave(job_slots[slot].context);
  }
}

void run_resume() {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (job_slot_used[slot]) job_slots[slot].resume(job_slots[slot].context);
  }
}

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  run_leave();
  // Stop by the default action: the signal, sent again while blocked in this handler, is let in
  // with the default action; the process stops there until it is continued.
  struct sigaction stopping {}, ours {};
  stopping.sa_handler = SIG_DFL;
  sigemptyset(&stopping.sa_mask);
  ::sigaction(signal_number, &stopping, &ours);
  ::raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
  ::sigaction(signal_number, &ours, nullptr);
  resumed_by_stop_handler = 1;
  run_resume();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  if (resumed_by_stop_handler) {
    resumed_by_stop_handler = 0;
  } else {
    run_resume();  // stopped by SIGSTOP, which no handler sees, or continued while running
  }
  errno = saved_errno;
}

std::vector<int> handled_signals() {
  std::vector<int> numbers(kSentSignals.begin(), kSentSignals.end());
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
  numbers.insert(numbers.end(), kCrashSignals.begin(), kCrashSignals.end());
  return numbers;
}

bool is_crash(int signal_number) {
  for (const int crash : kCrashSignals) {
    if (crash == signal_number) return true;
  }
  return false;
}

// Called with every signal blocked: the handler is set and the one before it read in one call,
// and an ignored signal's SIG_IGN is put back before any signal can come.
void install(int number) {
  struct sigaction action {};
  sigfillset(&action.sa_mask);  // one pass of the hooks, not interleaved with another handler
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  if (is_crash(number)) {
    action.sa_sigaction = on_crash_signal;
    action.sa_flags |= SA_SIGINFO;
  } else if (number == SIGCONT) {
    action.sa_handler = on_continue;
  } else if (number == SIGTSTP || number == SIGTTIN || number == SIGTTOU) {
    action.sa_handler = on_stop_signal;
  } else {
    action.sa_handler = on_sent_signal;
  }
  struct sigaction before {};
  if (::sigaction(number, &action, &before) != 0) return;
  // A signal that was ignored (nohup, a parent ignoring SIGPIPE, a shell without job control
  // ignoring SIGTSTP) stays ignored.
  if (before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO)) {
    ::sigaction(number, &before, nullptr);
    return;
  }
  previous[number] = before;
  installed[number] = true;
}

void uninstall(int number) {
  if (!installed[number]) return;
  ::sigaction(number, &previous[number], nullptr);
  installed[number] = false;
}

void install_all() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    own_stack = ::sigaltstack(&stack, nullptr) == 0;
  }
  for (const int number : handled_signals()) install(number);
}

void uninstall_all() {
  for (const int number : handled_signals()) uninstall(number);
  if (own_stack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    own_stack = false;
  }
}

// Keeps the handled signals out while the slots change.
class Blocked {
 public:
  Blocked() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~Blocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

int add_cleanup(Cleanup cleanup, void* context) {
  Blocked blocked;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot_used[slot]) continue;
    // A newer cleanup runs first, so it takes a slot above every used one.
    bool above_all = true;
    for (int higher = slot + 1; higher < kSlots; ++higher) above_all = above_all && !slot_used[higher];
    if (!above_all) continue;
    slots[slot] = {cleanup, context};
    slot_used[slot] = 1;
    if (registered++ == 0) install_all();
    return slot;
  }
  return -1;
}

void remove_cleanup(int handle) {
  if (handle < 0 || handle >= kSlots) return;
  Blocked blocked;
  if (!slot_used[handle]) return;
  slot_used[handle] = 0;
  if (--registered == 0) uninstall_all();
}

int add_job_control(Cleanup leave, Cleanup resume, void* context) {
  Blocked blocked;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (job_slot_used[slot]) continue;
    job_slots[slot] = {leave, resume, context};
    job_slot_used[slot] = 1;
    if (job_control_registered++ == 0) {
      for (const int number : kStopSignals) install(number);
      install(SIGCONT);
    }
    return slot;
  }
  return -1;
}

void remove_job_control(int handle) {
  if (handle < 0 || handle >= kSlots) return;
  Blocked blocked;
  if (!job_slot_used[handle]) return;
  job_slot_used[handle] = 0;
  if (--job_control_registered == 0) {
    for (const int number : kStopSignals) uninstall(number);
    uninstall(SIGCONT);
  }
}

}  // namespace host::signals
