// The process's one answer to signals that end it: work that must happen first (the terminal
// given back, a half-written temporary removed) runs, and then the signal ends the process as it
// would have without us, so the parent sees the same status.
#pragma once

namespace host::signals {

// Async-signal-safe work: it may only make async-signal-safe calls (write, unlink, tcsetattr…).
using Cleanup = void (*)(void* context);

// Registers `cleanup`, run with `context` when a signal whose default action ends the process
// arrives (crashes included), newest first, before the process ends by that signal. The
// handlers are installed while at least one cleanup is registered; a signal the process was
// started with ignored stays ignored. Returns a handle for remove_cleanup, or -1 when all slots
// are taken.
int add_cleanup(Cleanup cleanup, void* context);
void remove_cleanup(int handle);

// Job control: when the process is told to stop (SIGTSTP, SIGTTIN, SIGTTOU), `leave` runs with
// `context` (the terminal given back to the shell), then the process stops as the default action
// would stop it; when it is continued (SIGCONT, after those or after SIGSTOP), `resume` runs (the
// terminal taken again, everything drawn anew). Both async-signal-safe, as cleanups are. The
// handlers are installed while at least one pair is registered. Returns a handle for
// remove_job_control, or -1 when all slots are taken.
int add_job_control(Cleanup leave, Cleanup resume, void* context);
void remove_job_control(int handle);

}  // namespace host::signals
