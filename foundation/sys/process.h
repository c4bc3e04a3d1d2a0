#pragma once
// Child processes: start a program, wait for it, terminate it, and watch for its exit, by process
// id.
//
// A child is started from its argument vector as given (no shell, no command line to re-parse), so
// no argument can inject another. It inherits only descriptors 0-2, default signal dispositions
// and an empty signal mask. The process keeps a pidfd for every child it starts and addresses the
// child through it, so a waiting or killing call can never reach an unrelated process that reused
// the id; the child is reaped exactly once, by the first call that sees it end, and its end is
// remembered so that later waits still report it. Children that nobody waits for are reaped on
// the next start. An id that is not one of our children gets a pidfd opened at the call.
//
// Nothing else in the process may reap children (no SIG_IGN for SIGCHLD, no GLib child watch).
//
// Thread-safety: every function may be called from any thread.

#include <sys/types.h>

#include <cstdint>
#include <functional>

// Waits without time-out.
constexpr uint32_t wait_forever = 0xFFFFFFFFu;

// Starts `program` (an internal path, used as is: no search of PATH) with `argv[0..argc)` as its
// arguments; argv[0] becomes the child's own argument 0. Returns the process id, 0 on failure
// (missing or non-executable program, no arguments).
pid_t spawn_process(const char* program, int argc, const char* const* argv);

// 0 when the process has ended (also when it ended and was reaped earlier), 1 when the time-out
// passed first, 2 when the process cannot be found or the wait fails.
int wait_for_process(pid_t pid, uint32_t timeout_ms);

// Terminates the process at once (SIGKILL); nothing happens when it cannot be found or has ended.
void kill_process(pid_t pid);

// Starts a detached thread named "process_status" that calls `callback` once the process has ended
// (at once when it cannot be found). Returns when the thread has taken its arguments.
void watch_process_exit(pid_t pid, std::function<void()> callback);
