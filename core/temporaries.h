// The temporary files of the process that an interrupted run must not leave
// behind. Each one is registered from its creation until it has been renamed
// or removed; remove_temporaries() unlinks those still registered, and may be
// called from a signal handler on any thread.
#pragma once

#include <atomic>
#include <string>

namespace pf {

// The registration of one temporary: a slot holding a copy of its name.
using TemporarySlot = std::atomic<char*>;

// Creates the file `name` names, its trailing "XXXXXX" replaced as mkostemp
// does (opened with `flags` besides O_RDWR), and registers it in `slot`.
// Returns the descriptor, or -1 with errno set; errno is EINTR once
// remove_temporaries() has run, after which no temporary is created.
// Signals are blocked meanwhile, so that no handler of this thread sees a
// file that exists but is not registered yet.
int create_temporary(std::string& name, int flags, TemporarySlot*& slot);

// The temporary of `slot` has been renamed or removed: it is no longer one
// to remove. A null slot is ignored.
void forget_temporary(TemporarySlot* slot) noexcept;

// Unlinks every registered temporary; a creation under way in another
// thread is waited for. Async-signal-safe (lock-free atomics, sched_yield
// and unlink): the last thing a process ending on a signal does before it
// ends. The names it removes stay registered nowhere, and no temporary is
// created after it.
void remove_temporaries() noexcept;

// Handlers for SIGTERM, SIGINT and SIGHUP that remove the temporaries and
// then end the process by the same signal, with the status a shell reports
// for it (128 + n). A signal ignored when the program starts (nohup, a
// background job of a script) stays ignored.
void remove_temporaries_on_signals();

}  // namespace pf
