#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "digest_test_support.h"
#include "thread.h"

namespace {

using digest_test::temp_folder;

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return spawn_process(args[0].c_str(), static_cast<int>(argv.size()), argv.data());
}

bool proc_entry_exists(pid_t pid) {
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

} // namespace

// Arguments reach the child exactly as given: nothing is quoted, split, expanded or globbed.
TEST(ChildProcess, ArgumentsArriveExactly) {
    temp_folder dir;
    std::string out = (dir.path() / "out").string();
    const std::vector<std::string> arguments = {
        "plain", "with blank",  "\"quoted\"", "it's",      "back\\slash",          "$(touch pwned)",
        "*",     "line\nbreak", "",           "ünï©ødé ✓", "--shell=/bin/sh -c x", "trailing\\"};
    std::vector<std::string> argv = {"/bin/sh", "-c", "printf '%s\\0' \"$@\" > \"$0\"", out};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = spawn(argv);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for_process(pid, 10000), 0);
    std::string expected;
    for (const std::string& a : arguments)
        expected += a + '\0';
    EXPECT_EQ(read_all(out), expected);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ChildProcess, ChildInheritsOnlyTheStandardStreams) {
    temp_folder dir;
    std::string out = (dir.path() / "fds").string();
    // A descriptor the parent leaves open across exec on purpose: the child must still not see it.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // The child's standard output is ours, pointed at a file for the while.
    fflush(stdout);
    int saved_stdout = dup(1);
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    pid_t pid = spawn({"/bin/sh", "-c", "ls /proc/$$/fd"});
    int waited = pid > 0 ? wait_for_process(pid, 10000) : -1;
    dup2(saved_stdout, 1);
    close(saved_stdout);
    close(leaked);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waited, 0);
    EXPECT_EQ(read_all(out), "0\n1\n2\n");
}

TEST(ChildProcess, ChildStartsWithDefaultSignalsAndNoMask) {
    temp_folder dir;
    std::string out = (dir.path() / "status").string();
    // The parent ignores and blocks a signal; the child must not inherit either.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &old);
    pid_t pid =
        spawn({"/bin/sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/$$/status > \"$0\"; :", out});
    sigaction(SIGUSR1, &old, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_for_process(pid, 10000), 0);
    std::string status = read_all(out);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
    // Bit 10 (SIGUSR1) must be clear among the ignored signals.
    size_t at = status.find("SigIgn:\t");
    ASSERT_NE(at, std::string::npos);
    unsigned long long ignored = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGUSR1 - 1)), 0u) << status;
}

TEST(ChildProcess, MissingProgramGivesZero) {
    EXPECT_EQ(spawn({"/nonexistent/program"}), 0);
    // No search of PATH: a bare name is a relative path, not a command.
    EXPECT_EQ(spawn({"sh"}), 0);
    EXPECT_EQ(spawn_process("/bin/true", 0, nullptr), 0);
}

TEST(ChildProcess, KillEndsTheChildAndReapsIt) {
    pid_t pid = spawn({"/bin/sleep", "1000"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for_process(pid, 0), 1);
    kill_process(pid);
    EXPECT_EQ(wait_for_process(pid, 100), 0);
    // Reaped: no zombie left behind under our id.
    EXPECT_FALSE(proc_entry_exists(pid));
    // The end is remembered: later waits still report it, and a kill is harmless.
    EXPECT_EQ(wait_for_process(pid, 0), 0);
    kill_process(pid);
}

TEST(ChildProcess, UnknownProcessesAndOtherProcesses) {
    EXPECT_EQ(wait_for_process(0, 0), 2);
    EXPECT_EQ(wait_for_process(-5, 0), 2);
    // An id far above any the kernel hands out.
    EXPECT_EQ(wait_for_process(4194303, 0), 2);
    kill_process(4194303);
    // Our own process is not a child: it is opened at the call and still running.
    EXPECT_EQ(wait_for_process(getpid(), 0), 1);
}

TEST(ChildProcess, ExitIsReportedOnTheStatusThread) {
    pid_t pid = spawn({"/bin/sh", "-c", "exit 3"});
    ASSERT_GT(pid, 0);
    std::promise<std::string> watched;
    watch_process_exit(pid, [&] {
        char name[16];
        get_thread_name(name, sizeof name);
        watched.set_value(name);
    });
    auto result = watched.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), "process_status");
    EXPECT_EQ(wait_for_process(pid, 0), 0);
    EXPECT_FALSE(proc_entry_exists(pid));

    std::promise<void> gone;
    watch_process_exit(4194303, [&] { gone.set_value(); });
    EXPECT_EQ(gone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(ChildProcess, ChildrenNobodyWaitsForAreReapedOnTheNextStart) {
    pid_t first = spawn({"/bin/true"});
    ASSERT_GT(first, 0);
    // Give it time to end; nobody waits for it.
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(first) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z ") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_t second = spawn({"/bin/true"});
    ASSERT_GT(second, 0);
    EXPECT_FALSE(proc_entry_exists(first));
    EXPECT_EQ(wait_for_process(second, 10000), 0);
}
