/*
 * Checks the file-system primitives, the batched statx and the write stream on real files, and
 * judges the results by independent means: find, cat, stat and the standard library. The fixture
 * gives each of its tests a new temporary directory, and the helpers above it read, write and list
 * files without going through the code under test. Steps that change the user or the file-size
 * limit run in a forked child, which reports back through its exit status alone. The umask, the
 * current directory, the inode switch and the batching switch belong to the whole process, so
 * tests that change them put them back and must not overlap within one process.
 */
#include "file_system.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "digest_test_support.h"
#include "file_write_stream.h"
#include "statx_batch.h"

namespace {

namespace fs = std::filesystem;

// Shares its name with the function under test but takes a single argument, so the call's argument
// count decides which one runs. It reads through ifstream and returns an empty string for a
// missing file as well as for an empty one.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates and rewrites an existing file, so its inode, mode and hard links stay. The stream
// closes on return, so the bytes are in the file before the caller's next step.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Follows links and keeps the setuid, setgid and sticky bits as well as the permissions. A failed
// stat gives 0, the same as a file of mode 0.
mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in a directory, for checking that no temporary file was left behind.
std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    // The iterator leaves out "." and ".." but reports other dot names, so a leftover
    // ".<pid><n>.tmp" shows up in the set.
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs `body` in a child process (as the unprivileged user "nobody" when we are root, so that
// permission checks apply) and returns its exit status.
template <typename F> int run_in_child(bool drop_privileges, F body) {
    // Empties the stdio buffers first; otherwise the child would start with a copy of the pending
    // output and could print it a second time.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (drop_privileges && geteuid() == 0) {
            // The group goes first: once the user is no longer root, setgid would be refused. Exit
            // status 99 tells a failed drop apart from a body that returned false.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        }
        // _exit skips destructors and exit handlers, so the child cannot run the fixture's
        // TearDown and delete the directory the parent still uses. Only this status reaches the
        // parent; a gtest failure recorded inside the body would be lost, so bodies return a bool.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal yields 100, which no caller can mistake for success (0), a false
    // body (1) or a failed drop (99).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Runs `body` in a child process whose files may not grow past 1000 bytes: a write beyond that
// fails with EFBIG instead of raising SIGXFSZ.
template <typename F> int run_with_size_limit(F body) {
    return run_in_child(false, [&] {
        signal(SIGXFSZ, SIG_IGN);
        // Lowers the hard limit too, which an unprivileged process cannot raise again. Doing it in
        // the child leaves the parent free to write large files.
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        return body();
    });
}

// Runs `command` through the shell and returns its standard output. The text is pasted in
// unquoted, so callers quote their paths. The exit status is dropped: a failing command just
// returns what it printed. Standard error is discarded, or collected in *errors when that is
// given.
std::string run_command(const std::string& command, std::string* errors = nullptr) {
    std::string err_file;
    if (errors) {
        err_file = (fs::temp_directory_path() / "lumarin_fs_test_err_XXXXXX").string();
        // mkstemp replaces the X's inside the string itself, so err_file holds the real name
        // afterwards. The descriptor is not needed, because the shell opens the file again by name
        // for the redirection.
        int fd = mkstemp(err_file.data());
        if (fd < 0)
            return std::string();
        close(fd);
    }
    // The redirection is appended at the end, so in a pipeline or a list of commands it would
    // cover the last one alone. The callers here pass single commands.
    std::string full = command + (errors ? " 2>" + err_file : " 2>/dev/null");
    FILE* pipe = popen(full.c_str(), "r");
    std::string out;
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    // Appends by count and not as a C string, so the NUL bytes that separate find's records
    // survive.
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete when it is read below.
    pclose(pipe);
    if (errors) {
        *errors = read_whole_file(err_file);
        unlink(err_file.c_str());
    }
    return out;
}

// Treats the separator as a terminator: "a\0b\0" split at NUL gives {"a", "b"} with no empty last
// part, while an empty part in the middle is kept, and empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

// What find says of one entry.
struct found {
    bool directory = false; // after following links
    bool link = false;      // the entry itself
    int64_t size = 0;
    int64_t mtime = 0; // FILETIME units
};

// find's "%T@" (seconds with a fraction) in FILETIME units.
int64_t filetime_from_find(const std::string& text) {
    // Without a dot, npos makes substr take the whole text as seconds, and the fraction becomes
    // "".
    size_t dot = text.find('.');
    int64_t seconds = std::stoll(text.substr(0, dot));
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    // Seven digits of a second are exactly 100-nanosecond units. Zeros are added first so that
    // short fractions scale properly: "5" becomes "5000000", and "9999999990" is cut to "9999999".
    // Cutting instead of rounding matches filetime_from_unix, which drops the rest too.
    fraction = (fraction + "0000000").substr(0, 7);
    return filetime_from_unix(seconds, 0) + std::stoll(fraction);
}

// Owns one temporary directory per test. Tests name files through path(), and find_entries
// supplies the expected listing that the scan and walk tests compare with.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lumarin_fs_XXXXXX").string();
        // mkdtemp fills in the X's in place, so the name may be copied to m_root only after this
        // call. A fatal failure in SetUp keeps gtest from running the test body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        chmod(m_root.c_str(), 0777); // reachable for the unprivileged child processes
    }
    void TearDown() override {
        // A test can leave a folder at mode 0555, from which a user other than root cannot delete
        // members, so the owner's permissions come back before the removal.
        run_command("chmod -R u+rwx '" + m_root + "'");
        // The error_code overload reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

    // The members find lists under `dir` (links followed, like our walk); loop entries that find
    // reports on stderr instead are added as linked directories.
    std::map<std::string, found> find_entries(const std::string& dir, const std::string& options,
                                              const char* pattern = "") {
        // Two runs are needed because one cannot tell both things: -L gives the type, size and
        // time of what a link leads to but hides that it is a link, and -P tells which entries are
        // links. The results are joined by full path. -mindepth 1 leaves out `dir` itself.
        std::string errors;
        // The C locale fixes the wording of the loop message parsed below and makes find handle
        // names as plain bytes, which the name that is not UTF-8 needs. Records end in NUL because
        // a name may hold a newline.
        std::string followed = run_command("LC_ALL=C find -L '" + dir + "' -mindepth 1 " + options +
                                               " -printf '%p\\t%y\\t%s\\t%T@\\0'",
                                           &errors);
        std::string own = run_command("LC_ALL=C find -P '" + dir + "' -mindepth 1 " + options +
                                      " -printf '%p\\t%y\\0'");
        std::map<std::string, found> result;
        for (const std::string& record : split(followed, '\0')) {
            std::vector<std::string> f = split(record, '\t');
            if (f.size() != 4)
                continue;
            found& entry = result[f[0]];
            entry.directory = f[1] == "d";
            entry.size = std::stoll(f[2]);
            entry.mtime = filetime_from_find(f[3]);
        }
        for (const std::string& line : split(errors, '\n')) {
            // find: File system loop detected; 'X' is part of the same file system loop as 'Y'.
            size_t a = line.find("detected; '");
            size_t b = line.find("' is part of");
            if (a == std::string::npos || b == std::string::npos)
                continue;
            // 11 is the length of "detected; '", so the text from a + 11 up to the closing quote
            // at b is the path of the looping entry.
            std::string loop = line.substr(a + 11, b - a - 11);
            // find only warns about a loop entry and does not apply the -iname of `options` to it,
            // so the same pattern is applied here, ignoring case in the same way. A nonzero
            // fnmatch result means no match; an empty pattern keeps the entry. Callers must pass
            // the pattern that `options` holds.
            if (*pattern && fnmatch(pattern, fs::path(loop).filename().c_str(), FNM_CASEFOLD))
                continue;
            found& entry = result[loop];
            entry.directory = true;
            entry.size = -1; // not compared
        }
        // Links as find sees them without following (only for entries reachable that way).
        for (const std::string& record : split(own, '\0')) {
            std::vector<std::string> f = split(record, '\t');
            // The count check keeps operator[] from adding an entry that the first listing did not
            // have.
            if (f.size() == 2 && f[1] == "l" && result.count(f[0]))
                result[f[0]].link = true;
        }
        return result;
    }

    // Builds a tree with hidden files, links of every kind, a link cycle, a name that is not
    // valid UTF-8 and names that differ only in case.
    void make_sample_tree() {
        fs::create_directories(path("tree/src/deep"));
        fs::create_directories(path("tree/.config"));
        fs::create_directories(path("outside"));
        write_file(path("tree/src/main.py"), "print(1)\n");
        // The upper-case extension is matched by "*.py" only when case is ignored.
        write_file(path("tree/src/deep/util.PY"), "x = 2\n");
        write_file(path("tree/src/readme.txt"), "hello");
        write_file(path("tree/.hidden"), "h");
        write_file(path("tree/.config/settings.py"), "{}");
        write_file(path("tree/Case.txt"), "upper");
        write_file(path("tree/case.txt"), "lower");
        // The '-' is no hex digit, so it ends the \xfe escape. Neither byte can occur in valid
        // UTF-8, so a listing that converted or dropped such names would differ from find's.
        write_file(path("tree/\xff\xfe-bad.py"), "not utf-8 name");
        write_file(path("outside/linked.py"), "outside");
        // Relative link targets are resolved from the folder holding the link, so this one leads
        // to tree/src/main.py.
        symlink("src/main.py", path("tree/file_link.py").c_str());
        // Leads out of the tree to its sibling folder, so linked.py can be met in a walk only as
        // tree/dir_link/linked.py.
        symlink("../outside", path("tree/dir_link").c_str());
        symlink("missing", path("tree/dangling").c_str());
        // From tree/src, ".." is the tree itself. The link therefore points at its own ancestor,
        // and a walk that followed it blindly would go on through tree/src/up/src/up.
        symlink("..", path("tree/src/up").c_str());
    }

    // Has no trailing '/', because path() puts one in.
    std::string m_root;
};

} // namespace

TEST_F(FileSystemTest, ReadWholeFileRespectsTheMaximum) {
    write_file(path("f"), "0123456789");
    char_buffer buffer;
    // The file has 10 bytes: a maximum of 9 refuses it and 10 lets it through, so the bound is
    // inclusive.
    EXPECT_FALSE(read_whole_file(path("f"), buffer, 9));
    EXPECT_EQ(buffer.size(), 0u);
    ASSERT_TRUE(read_whole_file(path("f"), buffer, 10));
    EXPECT_EQ(buffer.to_string(), "0123456789");
    // Starts with old text to show that a failed read empties the string and does not leave
    // earlier content that looks like a result.
    std::string text = "stale";
    EXPECT_FALSE(read_file_to_string(path("f"), text, 5));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(read_file_to_string(path("f"), text, 100));
    EXPECT_EQ(text, "0123456789");

    write_file(path("empty"), "");
    // A size of 0 under a maximum of 0 is a success with no bytes, unlike a failure, which also
    // leaves the string empty; the return value tells them apart.
    EXPECT_TRUE(read_file_to_string(path("empty"), text, 0));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(read_whole_file(path("missing"), buffer, 100));
    EXPECT_FALSE(read_whole_file(m_root, buffer, 1 << 20));

    // A large file crosses the buffer's inline capacity.
    std::string big(100000, 'x');
    // The letters repeat every 26 bytes, which divides no power of two, so a block of such a size
    // that was dropped, repeated or misplaced would shift the sequence and show in the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    write_file(path("big"), big);
    ASSERT_TRUE(read_whole_file(path("big"), buffer, 1 << 20));
    EXPECT_EQ(buffer.to_string(), big);
}

// Files of /proc report a size of 0, yet hold text: they read to their end, as cat reads them, and
// the caller's maximum still holds.
TEST_F(FileSystemTest, FilesReportingNoSizeReadToTheirEndUnderTheMaximum) {
    struct stat st;
    ASSERT_EQ(stat("/proc/version", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    const std::string expected = digest_test::output_of("cat /proc/version");
    ASSERT_FALSE(expected.empty());
    char_buffer buffer;
    ASSERT_TRUE(read_whole_file("/proc/version", buffer, 1 << 20));
    EXPECT_EQ(buffer.to_string(), expected);
    std::string text;
    // The exact length as the maximum still succeeds and one byte less fails. The reported size of
    // 0 passes any cap, so the cap has to be applied to the bytes really read.
    ASSERT_TRUE(read_file_to_string("/proc/version", text, static_cast<int64_t>(expected.size())));
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(
        read_file_to_string("/proc/version", text, static_cast<int64_t>(expected.size()) - 1));
    EXPECT_EQ(text, "");
    // A cap of 0 refuses this file because it holds bytes, whereas the empty regular file in the
    // test above passes the same cap.
    EXPECT_FALSE(read_whole_file("/proc/version", buffer, 0));
    EXPECT_EQ(buffer.size(), 0u);
    // Longer than one piece of the reader: every mapping of this process.
    ASSERT_TRUE(read_file_to_string("/proc/self/maps", text, INT64_MAX));
    EXPECT_GT(text.size(), 1000u);
    EXPECT_NE(text.find("[stack]"), std::string::npos);
    // The process's own file-creation mask, which atomic writes rely on, comes from there too.
    mode_t old_mask = umask(027);
    ASSERT_TRUE(write_bytes_to_file(path("private"), "x", 1, write_atomic));
    umask(old_mask);
    ASSERT_EQ(stat(path("private").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A file larger than memory and swap together (a sparse one here) fails the read; it never
// reaches the allocator, whose failure would end the process.
TEST_F(FileSystemTest, ASizeMemoryCannotHoldFailsTheRead) {
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    // sysinfo counts in units of mem_unit bytes, so the sum is multiplied by it to get bytes.
    const uint64_t memory = (uint64_t(info.totalram) + info.totalswap) * info.mem_unit;
    EXPECT_TRUE(size_fits_in_memory(1 << 20));
    EXPECT_FALSE(size_fits_in_memory(memory + 1));
    int fd = open(path("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate makes a hole: the file reports 1 GiB more than memory and swap
    // together but takes up no blocks for it.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(memory + (uint64_t(1) << 30))), 0);
    close(fd);
    char_buffer buffer;
    // With the cap at INT64_MAX the caller's maximum cannot be what refuses the file, which leaves
    // the memory check.
    EXPECT_FALSE(read_whole_file(path("sparse"), buffer, INT64_MAX));
    EXPECT_EQ(buffer.size(), 0u);
    std::string text;
    EXPECT_FALSE(read_file_to_string(path("sparse"), text, INT64_MAX));
    EXPECT_EQ(text, "");
}

// A FIFO would block a reader thread forever waiting for a writer.
TEST_F(FileSystemTest, ReadWholeFileRefusesAFifo) {
    // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang here
    // and the test would not end.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    std::string text;
    EXPECT_FALSE(read_file_to_string(path("fifo"), text, 100));
}

TEST_F(FileSystemTest, FopenExclusiveAndCloseOnExec) {
    FILE* f = fopen_utf8(path("x").c_str(), "wbx");
    ASSERT_NE(f, nullptr);
    // Without close-on-exec, a program started by the process while the stream is open would
    // inherit the descriptor.
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    std::fputs("abc", f);
    std::fclose(f);
    // The name exists now, so the exclusive mode returns null. The "abc" read next shows that the
    // refused call did not truncate the file.
    EXPECT_EQ(fopen_utf8(path("x").c_str(), "wbx"), nullptr);
    EXPECT_EQ(read_whole_file(path("x")), "abc");

    f = fopen_utf8(path("x").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(fcntl(fileno(f), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(file_size(f), 3);
    EXPECT_EQ(std::fgetc(f), 'a'); // file_size leaves the position at the start
    std::fclose(f);
}

TEST_F(FileSystemTest, PlainAndAtomicWrites) {
    // The flag values run from 0 to 3 and name the files out0 to out3. Each gets 5, then 7, then 0
    // bytes, so a file is created, grown and cut to nothing; a write that forgot to cut would
    // leave "second!" behind.
    for (uint32_t flags : {0u, write_durable, write_atomic, write_atomic | write_durable}) {
        SCOPED_TRACE(flags);
        std::string target = path("out" + std::to_string(flags));
        ASSERT_TRUE(write_bytes_to_file(target, "first", 5, flags));
        EXPECT_EQ(read_whole_file(target), "first");
        ASSERT_TRUE(write_bytes_to_file(target, "second!", 7, flags));
        EXPECT_EQ(read_whole_file(target), "second!");
        ASSERT_TRUE(write_bytes_to_file(target, "", 0, flags));
        EXPECT_EQ(read_whole_file(target), "");
    }
    EXPECT_EQ(names_in(m_root), (std::set<std::string>{"out0", "out1", "out2", "out3"}));
}

// The file a stream replaces is let go after the rename (closed off the writer's thread, so that
// freeing its blocks does not hold the commit): no descriptor of it stays open. (Without
// write_durable: a durable stream over 8 MB also hands its bytes to the disk as it goes, which
// the saves of the kill test and the save bench check, at a cost in fsync time too high here.)
TEST_F(FileSystemTest, AtomicStreamReplacesAndLetsGoOfTheOldFile) {
    std::string target = path("large");
    write_file(target, std::string(1 << 16, 'o'));
    struct stat old_file;
    ASSERT_EQ(stat(target.c_str(), &old_file), 0);
    std::string piece(1 << 16, 'n');
    {
        file_write_stream out(target, write_atomic);
        for (int i = 0; i < 16; ++i) {
            // Marks the first byte of each 64 KiB piece with its own letter, 'a' to 'p', so the
            // check at every multiple of 65536 below finds a piece that is lost or out of order.
            piece[0] = static_cast<char>('a' + i % 26);
            ASSERT_TRUE(out.write(piece.data(), piece.size()));
        }
        ASSERT_TRUE(out.commit());
    }
    struct stat new_file;
    ASSERT_EQ(stat(target.c_str(), &new_file), 0);
    // A different inode proves that the name now leads to another file. A rewrite in place would
    // have kept the old one.
    EXPECT_NE(new_file.st_ino, old_file.st_ino);
    EXPECT_EQ(new_file.st_size, 16 << 16);
    std::string bytes = read_whole_file(target);
    ASSERT_EQ(bytes.size(), size_t(16) << 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[size_t(i) << 16], static_cast<char>('a' + i % 26)) << i;
    EXPECT_EQ(names_in(m_root), (std::set<std::string>{"large"}));

    // Stat on a /proc/self/fd entry reaches the open file even after its name is gone, so the
    // replaced file can be recognised by inode and device together; an inode number alone is
    // unique only within one device. Entries that fail to stat are passed over.
    auto holds_old_file = [&] {
        for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat st;
            if (stat(entry.path().c_str(), &st) == 0 && st.st_ino == old_file.st_ino &&
                st.st_dev == old_file.st_dev)
                return true;
        }
        return false;
    };
    // The old file is closed on another thread at no fixed time, so the test polls every 5 ms for
    // up to 30 seconds. The check after the loop decides, so running into the deadline counts as a
    // failure.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (holds_old_file() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(holds_old_file());
}

TEST_F(FileSystemTest, AtomicWriteKeepsThePermissions) {
    write_file(path("private"), "secret");
    chmod(path("private").c_str(), 0600);
    ASSERT_TRUE(write_bytes_to_file(path("private"), "new secret", 10, write_atomic));
    EXPECT_EQ(mode_of(path("private")), 0600u);
    EXPECT_EQ(read_whole_file(path("private")), "new secret");

    write_file(path("script"), "#!/bin/sh\n");
    // The first case cannot tell a copied mode from the temporary file's own 0600, since both are
    // the same. 0751 differs from that and from a new file's default, so it can only come from the
    // old target.
    chmod(path("script").c_str(), 0751);
    ASSERT_TRUE(write_bytes_to_file(path("script"), "#!/bin/sh\ntrue\n", 15, write_atomic));
    EXPECT_EQ(mode_of(path("script")), 0751u);

    // A new file gets the ordinary mode of a created file, not the temporary file's 0600.
    mode_t mask = umask(022);
    ASSERT_TRUE(write_bytes_to_file(path("fresh"), "x", 1, write_atomic));
    umask(mask);
    EXPECT_EQ(mode_of(path("fresh")), 0644u);
}

TEST_F(FileSystemTest, AtomicWriteKeepsTheOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    write_file(path("theirs"), "old");
    // The replacement is created by root, so without the step that copies the owner the file would
    // end up belonging to root after the rename.
    ASSERT_EQ(chown(path("theirs").c_str(), 65534, 65534), 0);
    chmod(path("theirs").c_str(), 0640);
    ASSERT_TRUE(write_bytes_to_file(path("theirs"), "new", 3, write_atomic));
    struct stat st;
    ASSERT_EQ(stat(path("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileSystemTest, AtomicWriteThroughSymbolicLinks) {
    fs::create_directories(path("real"));
    write_file(path("real/target.txt"), "old");
    ASSERT_EQ(symlink("real/target.txt", path("link1").c_str()), 0);
    // link2 holds an absolute target and link1 a relative one, so the chain needs both kinds
    // resolved, the relative one from link1's own folder and not from the current directory.
    ASSERT_EQ(symlink(path("link1").c_str(), path("link2").c_str()), 0);

    ASSERT_TRUE(write_bytes_to_file(path("link2"), "new", 3, write_atomic));
    EXPECT_TRUE(fs::is_symlink(path("link1")));
    EXPECT_TRUE(fs::is_symlink(path("link2")));
    EXPECT_EQ(read_whole_file(path("real/target.txt")), "new");
    // The temporary file was made beside the real target, and nothing was left over.
    EXPECT_EQ(names_in(path("real")), (std::set<std::string>{"target.txt"}));

    // A dangling link creates its target.
    ASSERT_EQ(symlink("real/created.txt", path("dangling").c_str()), 0);
    ASSERT_TRUE(write_bytes_to_file(path("dangling"), "made", 4, write_atomic));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    EXPECT_EQ(read_whole_file(path("real/created.txt")), "made");

    // A cycle of links fails without writing anything.
    ASSERT_EQ(symlink("cycle_b", path("cycle_a").c_str()), 0);
    ASSERT_EQ(symlink("cycle_a", path("cycle_b").c_str()), 0);
    EXPECT_FALSE(write_bytes_to_file(path("cycle_a"), "x", 1, write_atomic));
}

TEST_F(FileSystemTest, AtomicWriteKeepsHardLinksShared) {
    write_file(path("one"), "old");
    ASSERT_EQ(link(path("one").c_str(), path("two").c_str()), 0);
    ASSERT_TRUE(write_bytes_to_file(path("two"), "new content", 11, write_atomic));
    // Reading through the other name shows that the shared inode was written. A rename onto "two"
    // would have left "one" with the old text and a link count of 1.
    EXPECT_EQ(read_whole_file(path("one")), "new content");
    EXPECT_EQ(fs::hard_link_count(path("one")), 2u);
}

TEST_F(FileSystemTest, AtomicWriteTakesTheNextFreeTemporaryName) {
    char name[64];
    // Builds the first name the writer will try, from this process's own pid: for pid 4660 it is
    // ".12340.tmp", the pid 1234 in hex followed by the digit 0.
    std::snprintf(name, sizeof name, ".%x0.tmp", static_cast<unsigned>(getpid()));
    write_file(path(name), "someone else's");
    write_file(path("target"), "old");
    ASSERT_TRUE(write_bytes_to_file(path("target"), "new", 3, write_atomic));
    EXPECT_EQ(read_whole_file(path("target")), "new");
    EXPECT_EQ(read_whole_file(path(name)), "someone else's");
    EXPECT_EQ(names_in(m_root).size(), 2u);

    // Occupies the digits 1 to 9 as well, so none of the ten names is free and the write must fail
    // without touching the target. The 11 names at the end are these ten and the target.
    for (int n = 1; n < 10; ++n) {
        std::snprintf(name, sizeof name, ".%x%d.tmp", static_cast<unsigned>(getpid()), n);
        write_file(path(name), "taken");
    }
    EXPECT_FALSE(write_bytes_to_file(path("target"), "newer", 5, write_atomic));
    EXPECT_EQ(read_whole_file(path("target")), "new");
    EXPECT_EQ(names_in(m_root).size(), 11u);
}

// A folder that takes no temporary file: a writable file in it is rewritten in place, a file the
// user may not write stays refused, and nothing is left beside either.
TEST_F(FileSystemTest, AtomicWriteInReadOnlyDirectoryWritesInPlace) {
    fs::create_directories(path("locked"));
    write_file(path("locked/file"), "old content");
    write_file(path("locked/theirs"), "old");
    chmod(path("locked/file").c_str(), 0666);
    chmod(path("locked/theirs").c_str(), 0644);
    // Comes after the files are made, because a user other than root could not create them in a
    // folder of mode 0555.
    chmod(path("locked").c_str(), 0555);
    std::string target = path("locked/file");
    std::string theirs = path("locked/theirs");
    // Root may write whatever the mode bits say, so the folder's 0555 has an effect only in an
    // unprivileged child. The file's 0666 lets that user write it.
    int status = run_in_child(true, [&] {
        return write_bytes_to_file(target, "new", 3, write_atomic | write_durable) &&
               (geteuid() == 0 || !write_bytes_to_file(theirs, "x", 1, write_atomic));
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole_file(target), "new");
    EXPECT_EQ(read_whole_file(theirs), "old");
    EXPECT_EQ(names_in(path("locked")), (std::set<std::string>{"file", "theirs"}));
}

// Writes in place reserve the new length before touching the file: when the disk (here the
// file-size limit) cannot hold the new bytes, the old ones stay whole.
TEST_F(FileSystemTest, InPlaceWriteThatDoesNotFitLeavesTheFileWhole) {
    fs::create_directories(path("locked"));
    write_file(path("plain"), "old content");
    write_file(path("linked"), "old content");
    ASSERT_EQ(link(path("linked").c_str(), path("second_link").c_str()), 0);
    write_file(path("locked/file"), "old content");
    // The write may run as another user in the child, who needs write permission; otherwise it
    // would be refused before the disk limit matters.
    for (const char* name : {"plain", "linked", "locked/file"})
        chmod(path(name).c_str(), 0666);
    chmod(path("locked").c_str(), 0555);
    struct write_case {
        const char* name;
        uint32_t flags;
    };
    // The rows reach the in-place write by different ways: no atomic flag, a second hard link, and
    // a folder that takes no temporary file.
    for (write_case c :
         {write_case{"plain", 0u}, write_case{"plain", write_durable},
          write_case{"linked", write_atomic}, write_case{"locked/file", write_atomic}}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
        std::string target = path(c.name);
        // Sets the limit itself instead of using run_with_size_limit, which keeps the user's
        // privileges: as root the locked folder would accept a temporary file and the last row
        // would not write in place.
        int status = run_in_child(true, [&] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string big(5000, 'x');
            // Cleared first so that EFBIG afterwards must come from this call. A refusal for
            // another reason, such as EACCES, makes the body return false and the test fail.
            errno = 0;
            bool failed = !write_bytes_to_file(target, big.data(), big.size(), c.flags);
            return failed && errno == EFBIG;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_whole_file(target), "old content");
    }
    EXPECT_EQ(read_whole_file(path("second_link")), "old content");
    EXPECT_EQ(names_in(path("locked")), (std::set<std::string>{"file"}));
}

TEST_F(FileSystemTest, AtomicWriteRefusesAFileTheUserMayNotWrite) {
    write_file(path("readonly"), "old");
    // Renaming over a file needs write permission on the folder alone, and the test's folder is
    // open to everyone. Without a check of the target itself, an atomic write would replace this
    // read-only file.
    chmod(path("readonly").c_str(), 0444);
    std::string target = path("readonly");
    int status =
        run_in_child(true, [&] { return !write_bytes_to_file(target, "new", 3, write_atomic); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole_file(target), "old");
    EXPECT_EQ(names_in(m_root), (std::set<std::string>{"readonly"}));
}

// A write that fails half way (here: the file-size limit) leaves the target and no temporary.
TEST_F(FileSystemTest, FailedAtomicWriteLeavesTheTargetAlone) {
    write_file(path("target"), "old content");
    std::string target = path("target");
    int status = run_with_size_limit([&] {
        // The 5000 bytes exceed the child's limit of 1000, which holds for the temporary file as
        // well, so the failure comes before any rename.
        std::string big(5000, 'x');
        return !write_bytes_to_file(target, big.data(), big.size(), write_atomic);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole_file(target), "old content");
    EXPECT_EQ(names_in(m_root), (std::set<std::string>{"target"}));
}

// The same rules in pieces: the bytes reach the target only at commit, whole; a stream that is
// dropped or fails part way leaves the target and no temporary file.
TEST_F(FileSystemTest, StreamedWritesInPieces) {
    write_file(path("target"), "old content");
    write_file(path("linked"), "old content");
    ASSERT_EQ(link(path("linked").c_str(), path("second_link").c_str()), 0);
    // An empty piece must change nothing, and the 70000-byte one is far larger than its
    // neighbours. Joined they make 4 + 0 + 70000 + 5 = 70009 bytes.
    const std::vector<std::string> pieces = {"new ", "", std::string(70000, 'n'), " end\n"};
    std::string joined;
    for (const std::string& p : pieces)
        joined += p;
    struct row {
        const char* name;
        const char* file;
        uint32_t flags;
        bool temporary; // the pieces go into a temporary file beside the target
    } rows[] = {
        {"atomic", "target", write_atomic, true},
        {"atomic and durable", "target", write_atomic | write_durable, true},
        {"a new file", "fresh", write_atomic, true},
        {"hard links, in place", "linked", write_atomic, false},
        {"plain", "target", 0u, false},
    };
    // The rows build on each other: "target" starts a later row with what the earlier one
    // committed, and "fresh" does not exist before its row, so `before` is empty and the content
    // checks are skipped there.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string target = path(r.file);
        std::string before = fs::exists(target) ? read_whole_file(target) : std::string();
        std::set<std::string> names = names_in(m_root);
        {
            // Dropped half way.
            file_write_stream out(target, r.flags);
            ASSERT_TRUE(out.write(pieces[0].data(), pieces[0].size()));
            // One extra name shows that the temporary file exists from the first write on. For the
            // in-place rows the count stays the same, and neither the folder nor the target shows
            // the piece yet.
            EXPECT_EQ(names_in(m_root).size(), names.size() + (r.temporary ? 1 : 0));
        }
        // The stream was destroyed without a commit at the end of the block, and its destructor
        // has to have removed the temporary file by now.
        EXPECT_EQ(names_in(m_root), names);
        if (!before.empty()) {
            EXPECT_EQ(read_whole_file(target), before);
        }
        file_write_stream out(target, r.flags);
        for (const std::string& p : pieces) {
            ASSERT_TRUE(out.write(p.data(), p.size()));
            if (!before.empty()) {
                EXPECT_EQ(read_whole_file(target), before);
            }
        }
        ASSERT_TRUE(out.commit());
        EXPECT_EQ(read_whole_file(target), joined);
        // Adds "fresh" in its own row and changes nothing for names that were already there.
        names.insert(r.file);
        EXPECT_EQ(names_in(m_root), names);
    }
    EXPECT_EQ(read_whole_file(path("second_link")), joined);

    // A write that fails part way (the file-size limit) ends the stream: the next write and the
    // commit fail too, the target keeps its bytes, no temporary file is left.
    write_file(path("target"), "old content");
    std::string target = path("target");
    int status = run_with_size_limit([&] {
        // The limit is 1000 bytes: the first 600 fit, and the second piece would reach 1200 and
        // fails.
        std::string piece(600, 'x');
        file_write_stream out(target, write_atomic | write_durable);
        bool first = out.write(piece.data(), piece.size());
        errno = 0;
        bool second = out.write(piece.data(), piece.size());
        bool too_big = errno == EFBIG;
        bool third = out.write("y", 1);
        bool committed = out.commit();
        // errno must still be EFBIG after the failed commit, so a caller that looks only at the
        // commit learns the first cause. The one-byte write fails although the stream has already
        // reported its error once.
        return first && !second && too_big && !third && !committed && errno == EFBIG;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole_file(target), "old content");
    EXPECT_EQ(names_in(m_root),
              (std::set<std::string>{"target", "fresh", "linked", "second_link"}));

    // A directory in the way: refused at the first write, nothing made.
    fs::create_directories(path("dir"));
    file_write_stream into_dir(path("dir"), write_atomic);
    errno = 0;
    // The stream's constructor returns no result, so the first write is where the caller hears of
    // the directory. The later commit must fail too.
    EXPECT_FALSE(into_dir.write("x", 1));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(into_dir.commit());
    EXPECT_TRUE(fs::is_empty(path("dir")));
}

TEST_F(FileSystemTest, ReparsePointsAreSymbolicLinks) {
    write_file(path("plain"), "x");
    ASSERT_EQ(symlink("plain", path("link").c_str()), 0);
    ASSERT_EQ(symlink("/nowhere/at/all", path("dangling").c_str()), 0);

    uint32_t flags = 0;
    std::string target = "unchanged";
    // A plain file is a success that leaves both outputs alone, so callers have to set them
    // beforehand.
    EXPECT_TRUE(read_reparse_point(path("plain"), &flags, &target));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(target, "unchanged");

    EXPECT_TRUE(read_reparse_point(path("link"), &flags, &target));
    EXPECT_EQ(flags, file_info::flag_link);
    EXPECT_EQ(target, "plain");
    EXPECT_TRUE(read_reparse_point(path("dangling"), nullptr, &target));
    // The target's text comes back although nothing exists there; the link alone is read.
    EXPECT_EQ(target, "/nowhere/at/all");
    EXPECT_FALSE(read_reparse_point(path("missing"), &flags, &target));

    std::string real;
    EXPECT_TRUE(real_path_append(path("link"), real));
    // The relative text is returned as it stands, not joined with the link's folder.
    EXPECT_EQ(real, "plain");
    // The function appends when the path is no link, so old text has to be cleared before the next
    // call.
    real.clear();
    EXPECT_TRUE(real_path_append(path("plain"), real));
    EXPECT_EQ(real, path("plain"));
}

// Whether this kernel lets the process make an io_uring (a sandbox may refuse it).
bool io_uring_available() {
    unsigned char params[120] = {};
    // Uses the raw system call to ask for a ring with one entry. The parameter block is zeroed
    // because the kernel reads flags from it, and it also writes the ring's layout back into it.
    // Success returns a descriptor, which is closed at once.
    long fd = syscall(__NR_io_uring_setup, 1, params);
    if (fd < 0)
        return false;
    close(static_cast<int>(fd));
    return true;
}

TEST_F(FileSystemTest, StatxBatchAgreesWithStatxOneByOne) {
    fs::create_directories(path("many/sub"));
    std::vector<std::string> names;
    // More members than a ring holds, so slots are reused across rounds.
    for (int i = 0; i < 300; ++i) {
        // Every fiftieth name gets a leading dot, which makes 6 hidden files, from ".f0" to
        // ".f250".
        std::string name = (i % 50 == 0 ? "." : "") + std::string("f") + std::to_string(i);
        write_file(path("many/" + name), std::string(static_cast<size_t>(i % 37), 'x'));
        // The first value is the access time, the second the modification time. The latter differs
        // by 7 seconds from file to file, so a record stored in the wrong slot shows. Its
        // 999999999 nanoseconds also test that the fraction is cut to 9999999 units and not
        // rounded up to a whole second.
        struct timespec times[2] = {{1000000000 + i, 123456789}, {1500000000 + i * 7, 999999999}};
        utimensat(AT_FDCWD, path("many/" + name).c_str(), times, 0);
        names.push_back(name);
    }
    names.push_back("sub");
    // This name and the empty one do not exist in the folder, so their slots must carry an error
    // while their neighbours succeed.
    names.push_back("missing");
    names.push_back("");
    symlink("f1", path("many/link").c_str());
    symlink("nowhere", path("many/dangling").c_str());
    names.push_back("link");
    names.push_back("dangling");
    // The pointers lead into the strings of `names`, so that vector must not change from here on.
    std::vector<const char*> pointers;
    for (const std::string& n : names)
        pointers.push_back(n.c_str());

    set_statx_batch_enabled(true);
    int dir_fd = open(path("many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir_fd, 0);
    const unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO;
    // The rows differ in following links: "dangling" is an error in the first and a valid record
    // of the link itself in the second.
    const int rows[] = {AT_STATX_SYNC_AS_STAT, AT_STATX_SYNC_AS_STAT | AT_SYMLINK_NOFOLLOW};
    for (int flags : rows) {
        SCOPED_TRACE(flags);
        std::vector<struct statx> records(names.size());
        // Starts the results at 1, which is neither success (0) nor a negative errno, so a slot
        // that the batch never filled fails the comparison.
        std::vector<int> results(names.size(), 1);
        bool batched = statx_batch(dir_fd, pointers.data(), names.size(), flags, mask,
                                   records.data(), results.data());
        // Where the kernel or a sandbox refuses a ring, the batch must say so by returning false;
        // the row then ends, as there are no records to compare.
        EXPECT_EQ(batched, io_uring_available());
        if (!batched)
            continue;
        for (size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(names[k]);
            struct statx one;
            // Brings the single call to the batch's form: 0, or the negated errno.
            int rc = statx(dir_fd, pointers[k], flags, mask, &one) == 0 ? 0 : -errno;
            ASSERT_EQ(results[k], rc);
            if (rc != 0)
                continue;
            EXPECT_EQ(records[k].stx_mode, one.stx_mode);
            EXPECT_EQ(records[k].stx_size, one.stx_size);
            EXPECT_EQ(records[k].stx_ino, one.stx_ino);
            EXPECT_EQ(records[k].stx_mtime.tv_sec, one.stx_mtime.tv_sec);
            EXPECT_EQ(records[k].stx_mtime.tv_nsec, one.stx_mtime.tv_nsec);
        }
    }
    close(dir_fd);

    // A folder's scan gives the same entries stated in batches, one by one, and on two threads at
    // once (each io_worker has its own ring), and find agrees with them.
    auto scan_sorted = [&](std::vector<file_info>& out, arena& storage) {
        scan_single_directory(path("many"), out, storage);
        // Sorting by the names' bytes lets the lists be compared position by position without
        // relying on the order in which the folder is read.
        std::sort(out.begin(), out.end(), [](const file_info& a, const file_info& b) {
            return a.path.view() < b.path.view();
        });
    };
    // The entries' paths point into these arenas, which therefore have to outlive the vectors.
    // Each scan has its own, as two of them run at the same time.
    arena one_names, batch_names, other_names;
    std::vector<file_info> one_by_one, batched, beside;
    // The switch is changed only while no scan runs: off for the reference list, then on before
    // the second thread starts, and off again after the join.
    set_statx_batch_enabled(false);
    scan_sorted(one_by_one, one_names);
    set_statx_batch_enabled(true);
    std::thread other([&] { scan_sorted(beside, other_names); });
    scan_sorted(batched, batch_names);
    other.join();
    set_statx_batch_enabled(false);
    std::map<std::string, found> expected = find_entries(path("many"), "-maxdepth 1");
    // 300 files, "sub", "link" and "dangling". The names "missing" and "" were only asked for,
    // never created.
    ASSERT_EQ(one_by_one.size(), 303u);
    for (const std::vector<file_info>* list : {&batched, &beside}) {
        ASSERT_EQ(list->size(), one_by_one.size());
        for (size_t k = 0; k < one_by_one.size(); ++k) {
            const file_info& a = one_by_one[k];
            const file_info& b = (*list)[k];
            SCOPED_TRACE(a.path.to_string());
            EXPECT_EQ(a.path.view(), b.path.view());
            EXPECT_EQ(a.flags, b.flags);
            EXPECT_EQ(a.size, b.size);
            EXPECT_EQ(a.modification_time, b.modification_time);
            EXPECT_EQ(a.creation_time, b.creation_time);
            EXPECT_EQ(a.file_index, b.file_index);
            EXPECT_EQ(a.volume_serial, b.volume_serial);
            const found& f = expected[path("many/") + b.path.to_string()];
            EXPECT_EQ(b.is_directory(), f.directory);
            EXPECT_EQ(b.is_link(), f.link);
            EXPECT_EQ(b.is_hidden(), b.path[0] == '.');
            if (!f.directory && !f.link) {
                EXPECT_EQ(b.size, f.size);
                EXPECT_EQ(b.modification_time, f.mtime);
            }
        }
    }
}

TEST_F(FileSystemTest, ScanSingleDirectoryEqualsFind) {
    make_sample_tree();
    std::string dir = path("tree");
    arena names;
    std::vector<file_info> entries;
    scan_single_directory(dir, entries, names);
    std::map<std::string, found> expected = find_entries(dir, "-maxdepth 1");
    // Equal counts, together with the lookup of each name below, show that both listings hold the
    // same members.
    ASSERT_EQ(entries.size(), expected.size());
    for (const file_info& entry : entries) {
        std::string name = entry.path.to_string();
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.count(dir + "/" + name), 1u);
        const found& f = expected[dir + "/" + name];
        EXPECT_EQ(entry.is_directory(), f.directory);
        EXPECT_EQ(entry.is_link(), f.link);
        EXPECT_EQ(entry.is_hidden(), name[0] == '.');
        if (!f.directory) {
            EXPECT_EQ(entry.size, f.size);
            EXPECT_EQ(entry.modification_time, f.mtime);
        }
        struct stat st;
        // stat follows links, so a linked directory is expected to carry the inode and device of
        // the folder it leads to. Entries that are not directories keep 0.
        if (entry.is_directory() && stat((dir + "/" + name).c_str(), &st) == 0) {
            EXPECT_EQ(entry.file_index, st.st_ino);
            EXPECT_EQ(entry.volume_serial, st.st_dev);
        } else {
            EXPECT_EQ(entry.file_index, 0u);
        }
    }

    set_ignore_inodes(true);
    entries.clear();
    scan_single_directory(dir, entries, names);
    // Switched back before the checks, so that a failing one cannot leave inodes off for later
    // tests.
    set_ignore_inodes(false);
    for (const file_info& entry : entries)
        EXPECT_EQ(entry.file_index, 0u);

    entries.clear();
    scan_single_directory(path("missing"), entries, names);
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileSystemTest, ListDirectoryRecursiveEqualsFind) {
    make_sample_tree();
    std::string root = path("tree");
    // The find options must say the same as the pattern and the recurse flag of their row. The
    // pattern is stated twice because find_entries also needs it for loop entries.
    const struct {
        const char* pattern;
        bool recurse;
        const char* find_options;
    } cases[] = {
        {"", true, ""},
        {"*.py", true, "-iname '*.py'"},
        {"*.py", false, "-maxdepth 1 -iname '*.py'"},
        {"", false, "-maxdepth 1"},
        {"CASE.*", true, "-iname 'CASE.*'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.recurse ? " recursive" : ""));
        arena paths;
        std::vector<file_info> entries;
        // The trailing '/' of the root is dropped.
        list_directory_recursive(root + "/", c.pattern, c.recurse, nullptr, nullptr, entries,
                                 paths);
        std::map<std::string, found> expected = find_entries(root, c.find_options, c.pattern);
        // A set would hide a path listed twice, but its size and the lookup of each entry together
        // show that no path is missing and none is extra.
        std::set<std::string> listed;
        for (size_t i = 0; i < entries.size(); ++i) {
            const file_info& entry = entries[i];
            std::string p = entry.path.to_string();
            SCOPED_TRACE(p);
            listed.insert(p);
            if (i > 0) {
                // Less or equal, because "Case.txt" and "case.txt" compare as 0 when case is
                // ignored.
                EXPECT_LE(entries[i - 1].path.compare_nocase(entry.path), 0);
            }
            auto it = expected.find(p);
            ASSERT_NE(it, expected.end());
            EXPECT_EQ(entry.is_directory(), it->second.directory);
            EXPECT_EQ(entry.is_link(), it->second.link);
            EXPECT_EQ(entry.is_hidden(), fs::path(p).filename().string()[0] == '.');
            // Directory sizes are left out, since find_entries gives a looping link a size of -1.
            if (!it->second.directory) {
                EXPECT_EQ(entry.size, it->second.size);
            }
        }
        EXPECT_EQ(listed.size(), expected.size());
    }
}

TEST_F(FileSystemTest, ListDirectoryRecursiveAsksBeforeDescending) {
    make_sample_tree();
    arena paths;
    std::vector<file_info> entries;
    int asked = 0;
    list_directory_recursive(
        path("tree"), "", true,
        [](const file_info& entry, void* context) {
            // The filter is a plain function pointer, so the lambda can capture nothing and counts
            // through the context pointer. It refuses tree/src and linked directories.
            ++*static_cast<int*>(context);
            return !substring(entry.path).ends_with("/src") && !entry.is_link();
        },
        &asked, entries, paths);
    std::set<std::string> listed;
    for (const file_info& e : entries)
        listed.insert(e.path.to_string());
    // A refused directory is still listed; the filter decides only about its contents. As src is
    // not entered, "deep" and "up" are never met, which is why the filter is asked three times and
    // not more.
    EXPECT_TRUE(listed.count(path("tree/src")));
    EXPECT_FALSE(listed.count(path("tree/src/main.py")));
    EXPECT_TRUE(listed.count(path("tree/.config/settings.py")));
    EXPECT_FALSE(listed.count(path("tree/dir_link/linked.py")));
    EXPECT_EQ(asked, 3); // src, .config, dir_link
}

TEST_F(FileSystemTest, StatFile) {
    write_file(path("file"), "12345");
    write_file(path(".dotfile"), "");
    file_info info;
    // Kept in a variable because the record's path points into the caller's string; a temporary
    // from path() would be gone after the statement, and the pointer check below needs it.
    std::string p = path("file");
    ASSERT_TRUE(stat_file(p, info));
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(info.path.begin, p.data());
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.modification_time, filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.file_index, 0u);

    ASSERT_TRUE(stat_file(m_root, info));
    // The same record is used again: the flags go from none to directory to hidden alone, so each
    // call has to replace them and not add to the old ones.
    EXPECT_EQ(info.flags, file_info::flag_directory);
    ASSERT_TRUE(stat_file(path(".dotfile"), info));
    EXPECT_EQ(info.flags, file_info::flag_hidden);

    file_info untouched;
    untouched.size = 42;
    EXPECT_FALSE(stat_file(path("missing"), untouched));
    EXPECT_EQ(untouched.size, 42);

    // 1970-01-01 and 1601-01-01 in FILETIME units.
    EXPECT_EQ(filetime_from_unix(0, 0), 116444736000000000LL);
    EXPECT_EQ(filetime_from_unix(-11644473600LL, 0), 0);
    // One second is 10000000 units and 999999999 ns are 9999999 whole units, together 19999999;
    // the remaining 99 ns are dropped.
    EXPECT_EQ(filetime_from_unix(1, 999999999), 116444736000000000LL + 19999999);
}

TEST_F(FileSystemTest, Directories) {
    EXPECT_FALSE(create_directories("relative/path"));
    ASSERT_TRUE(create_directories(path("a/b/c")));
    EXPECT_TRUE(path_is_directory(path("a/b/c")));
    EXPECT_FALSE(create_directories(path("a/b/c")));
    // The trailing '/' does not count as one more directory, and "a/b" being there already is no
    // failure: the result concerns "d" alone.
    EXPECT_TRUE(create_directories(path("a/b/d/")));
    EXPECT_TRUE(path_is_directory(path("a/b/d")));

    EXPECT_TRUE(make_directory(path("m")));
    EXPECT_FALSE(make_directory(path("m")));
    write_file(path("m/f"), "x");
    EXPECT_TRUE(path_is_file(path("m/f")));
    EXPECT_FALSE(path_is_directory(path("m/f")));
    EXPECT_FALSE(path_is_file(path("m")));
    EXPECT_FALSE(path_is_file(path("nothing")));
    EXPECT_FALSE(remove_directory(path("m"))); // not empty
    EXPECT_TRUE(remove_file(path("m/f")));
    EXPECT_FALSE(remove_file(path("m/f")));
    EXPECT_TRUE(remove_directory(path("m")));

    write_file(path("from"), "moved");
    write_file(path("to"), "replaced");
    EXPECT_TRUE(move_file_replace(path("from"), path("to")));
    EXPECT_EQ(read_whole_file(path("to")), "moved");
    // The source went away with the first move. The failing call must leave "to" in place.
    EXPECT_FALSE(move_file_replace(path("from"), path("to")));

    std::string old_dir = get_current_directory();
    set_current_directory(path("a/b"));
    // The system reports the current directory with links resolved, so the expected path is made
    // canonical in case the temporary directory is reached through a link.
    EXPECT_EQ(get_current_directory(), fs::canonical(path("a/b")).string());
    set_current_directory(old_dir);
    EXPECT_EQ(get_current_directory(), old_dir);
}

TEST_F(FileSystemTest, RemoveDirectoryRecursiveNeverEntersLinks) {
    make_sample_tree();
    ASSERT_EQ(symlink(path("outside/linked.py").c_str(), path("tree/src/outside_file").c_str()), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), path("tree/src/deep/outside_dir").c_str()), 0);
    remove_directory_recursive(path("tree"));
    // symlink_status looks at the name itself. A plain exists() follows links and would also say
    // no for a link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
    EXPECT_EQ(read_whole_file(path("outside/linked.py")), "outside");

    // A link given as the root is removed; what it points to stays.
    ASSERT_EQ(symlink(path("outside").c_str(), path("root_link").c_str()), 0);
    remove_directory_recursive(path("root_link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("root_link"))));
    EXPECT_EQ(read_whole_file(path("outside/linked.py")), "outside");
}

TEST_F(FileSystemTest, RemoveDirectoryRecursiveStaysInsideWhenADirectoryBecomesALink) {
    // While the walk removes the many files of "a", another thread swaps "b" for a link to a
    // folder outside holding files of the same names.
    constexpr int file_count = 3000;
    // Gives names of fixed width, "f0000" to "f2999", that fit the 16-byte buffer.
    auto name_of = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        return std::string(name);
    };
    fs::create_directories(path("tree/a"));
    fs::create_directories(path("tree/b"));
    fs::create_directories(path("outside"));
    for (int i = 0; i < file_count; ++i) {
        write_file(path("tree/a/" + name_of(i)), "a");
        write_file(path("tree/b/" + name_of(i)), "b");
        // The outside folder repeats the first 100 names of "b", so deleting by path through the
        // swapped-in link would hit these files.
        if (i < 100)
            write_file(path("outside/" + name_of(i)), "outside");
    }
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        std::string first = path("tree/a/" + name_of(0));
        // Spins until the first file of "a" is gone, the sign that the walk has reached that
        // folder. `done` ends the wait should the swap come too late.
        while (!done && access(first.c_str(), F_OK) == 0) {
        }
        if (done)
            return;
        // The link is made only when the rename worked; if the walk removed "b" first, there is
        // nothing to swap.
        if (rename(path("tree/b").c_str(), path("moved_b").c_str()) == 0)
            symlink(path("outside").c_str(), path("tree/b").c_str());
    });
    remove_directory_recursive(path("tree"));
    // Set after the removal returns and before the join, so the thread cannot outlive the test or
    // change the tree during the checks.
    done = true;
    swapper.join();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(read_whole_file(path("outside/" + name_of(i))), "outside") << name_of(i);
    // Whatever the interleaving, nothing of the tree but the swapped-in link could remain.
    EXPECT_FALSE(fs::exists(path("tree/a")));
}
