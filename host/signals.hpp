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

}  // namespace host::signals
