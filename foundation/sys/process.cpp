#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "clock.h"
#include "thread.h"

extern char** environ;

namespace {

// One child we started. The pidfd stays open until the child is reaped; after that only the fact
// that it ended is kept.
struct child_record {
    int pidfd = -1;
    bool reaped = false;
};

std::mutex g_children_lock;
std::map<pid_t, child_record> g_children;

// Reaps the child when it has ended; true when it is (now or before) reaped. Lock held.
bool reap_if_ended_locked(child_record& child) {
    if (child.reaped)
        return true;
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd), &info,
               WEXITED | WNOHANG) != 0) {
        // ECHILD: someone reaped it behind our back; it has ended either way.
        if (errno != ECHILD)
            return false;
    } else if (info.si_pid == 0) {
        return false;
    }
    close(child.pidfd);
    child.pidfd = -1;
    child.reaped = true;
    return true;
}

// A descriptor to wait on or signal: a duplicate of our child's pidfd (so that a concurrent reap
// closing the original cannot pull it away), or a new pidfd for another process. -1 when the
// process cannot be found; *ended is set when it is our child and already reaped.
int acquire_pidfd(pid_t pid, bool* ended, bool* ours) {
    *ended = false;
    *ours = false;
    if (pid <= 0)
        return -1;
    {
        std::lock_guard<std::mutex> guard(g_children_lock);
        auto it = g_children.find(pid);
        if (it != g_children.end()) {
            *ours = true;
            if (reap_if_ended_locked(it->second)) {
                *ended = true;
                return -1;
            }
            return fcntl(it->second.pidfd, F_DUPFD_CLOEXEC, 0);
        }
    }
    return pidfd_open(pid, 0);
}

// Reaps our child after its pidfd reported the end.
void reap(pid_t pid) {
    std::lock_guard<std::mutex> guard(g_children_lock);
    auto it = g_children.find(pid);
    if (it != g_children.end())
        reap_if_ended_locked(it->second);
}

// Reaps every child that ended without anybody waiting for it.
void reap_ended_children() {
    std::lock_guard<std::mutex> guard(g_children_lock);
    for (auto& [pid, child] : g_children)
        reap_if_ended_locked(child);
}

// 0 ended, 1 time-out, 2 failure.
int poll_pidfd(int fd, uint32_t timeout_ms) {
    int64_t deadline = timeout_ms == wait_forever ? 0 : clock_now_ms() + timeout_ms;
    for (;;) {
        int wait_ms = -1;
        if (timeout_ms != wait_forever) {
            int64_t left = deadline - clock_now_ms();
            wait_ms = static_cast<int>(left < 0 ? 0 : left);
        }
        pollfd p{fd, POLLIN, 0};
        int n = poll(&p, 1, wait_ms);
        if (n > 0)
            return 0;
        if (n == 0)
            return 1;
        if (errno != EINTR)
            return 2;
    }
}

struct watch_arguments {
    pid_t pid;
    std::function<void()> callback;
};

uint32_t watch_thread(void* raw) {
    std::unique_ptr<watch_arguments> arguments(static_cast<watch_arguments*>(raw));
    set_thread_name_for_debugger("process_status");
    bool ended = false, ours = false;
    int fd = acquire_pidfd(arguments->pid, &ended, &ours);
    if (fd >= 0) {
        poll_pidfd(fd, wait_forever);
        close(fd);
        if (ours)
            reap(arguments->pid);
    }
    if (arguments->callback)
        arguments->callback();
    return 0;
}

} // namespace

pid_t spawn_process(const char* program, int argc, const char* const* argv) {
    if (!program || argc < 1 || !argv)
        return 0;
    reap_ended_children();

    std::vector<char*> args;
    args.reserve(static_cast<size_t>(argc) + 1);
    for (int i = 0; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i] ? argv[i] : ""));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The child gets the standard streams only, whatever the parent has open without
    // close-on-exec, and starts with default signal handling and nothing blocked.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // Registered under the lock, so no waiter can look the id up before its pidfd exists.
    std::lock_guard<std::mutex> guard(g_children_lock);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program, &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return 0;
    // Until it is reaped the child stays ours (a zombie at worst), so the pidfd names exactly it.
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return 0;
    }
    child_record& child = g_children[pid];
    if (child.pidfd >= 0)
        close(child.pidfd);
    child = child_record{pidfd, false};
    return pid;
}

int wait_for_process(pid_t pid, uint32_t timeout_ms) {
    bool ended = false, ours = false;
    int fd = acquire_pidfd(pid, &ended, &ours);
    if (ended)
        return 0;
    if (fd < 0)
        return 2;
    int outcome = poll_pidfd(fd, timeout_ms);
    close(fd);
    if (outcome == 0 && ours)
        reap(pid);
    return outcome;
}

void kill_process(pid_t pid) {
    bool ended = false, ours = false;
    int fd = acquire_pidfd(pid, &ended, &ours);
    if (fd < 0)
        return;
    pidfd_send_signal(fd, SIGKILL, nullptr, 0);
    close(fd);
}

void watch_process_exit(pid_t pid, std::function<void()> callback) {
    // The thread owns its copy of the arguments from the start, so the caller need not wait.
    auto* arguments = new watch_arguments{pid, std::move(callback)};
    thread_handle thread = create_thread(&watch_thread, arguments);
    if (!thread) {
        delete arguments;
        return;
    }
    close_handle_at(&thread);
}
