#pragma once
// Test helpers for packages: files with fixed times in a private temporary folder, zip packages
// built with the system's zip, and the outputs of outside tools. Header-only.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "async_file_system.h"
#include "char_buffer.h"
#include "digest_test_support.h"
#include "file_system.h"
#include "json.h"
#include "notification_manager.h"
#include "resource_loader.h"
#include "substring.h"
#include "value.h"
#include "watch_test_support.h"

namespace resource_test {

using digest_test::output_of;
using digest_test::temp_folder;

namespace fs = std::filesystem;

// Keeps the error texts a loader shows to the user.
class recording_target : public notification_target {
public:
    void show_error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// A fixed time on an even second (zip keeps local times to two seconds).
constexpr time_t fixed_time = 1700000000;

// Writes `text` to `path` (creating its folders) and sets its modification time.
inline void write_text(const fs::path& path, const std::string& text, time_t when = fixed_time) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    struct utimbuf times {
        when, when
    };
    utime(path.c_str(), &times);
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shell_quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Runs a shell command; true when it exits 0.
inline bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Zips the contents of `folder` (recursively, names relative to it) into `archive` with the
// given extra zip options ("-0" stored, "-fz" zip64...). No extra attributes, so that the zip's
// times are its local DOS times.
inline void zip_folder(const fs::path& folder, const fs::path& archive,
                       const std::string& options = "") {
    fs::remove(archive);
    ASSERT_TRUE(run("cd " + shell_quoted(folder) + " && zip -q -r -X " + options + " " +
                    shell_quoted(archive) + " ."));
}

// Zips `folder` into `archive` again as a reproducible packer would: members stored (a same-size
// edit then keeps every offset and the archive's size), with their files' fixed times, and the
// archive given back the time it had, so that neither the archive's size and time nor a member's
// size and time tell the rebuilt package from the old one. Only the content (and the CRC-32s)
// differ.
inline void rezip_keeping_size_and_time(const fs::path& folder, const fs::path& archive) {
    struct stat before {};
    ASSERT_EQ(::stat(archive.c_str(), &before), 0);
    zip_folder(folder, archive, "-0 -D");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(archive.c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Writes a zip package whose members are each `size` zero bytes, deflated by Python's zipfile to
// a few KB: members that inflate to far more than their archive.
inline void zip_of_zeros(const fs::path& archive, const std::vector<std::string>& members,
                         uint64_t size) {
    fs::create_directories(archive.parent_path());
    std::string names;
    for (const std::string& m : members)
        names += " '" + m + "'";
    ASSERT_TRUE(run("python3 -c \"import sys, zipfile\n"
                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "    for name in sys.argv[3:]: z.writestr(name, bytes(int(sys.argv[2])))\" " +
                    shell_quoted(archive) + " " + std::to_string(size) + names));
}

// The output's lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A member and file name order: ASCII case folded, ties by bytes (identity stays byte-exact).
inline int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

// A value from JSON text (the test fails when it does not parse).
inline value json_value(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// The writer's compact form.
inline std::string compact_json(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

// Mounts `list` and returns once the mount's callback ran, running `loop` meanwhile when given
// (a tree with a file system loads on the I/O pool and the UI queue).
inline void mount_and_wait(resource_loader& tree, const mount_list& list,
                           watch_test::headless_ui_loop* loop) {
    bool done = false;
    tree.mount(list, [&](resource_loader&) { done = true; });
    if (loop) {
        ASSERT_TRUE(loop->run_until([&] { return done; }));
    }
    ASSERT_TRUE(done);
}

// An asynchronous file system that passes everything to a real one, except that while holding
// it keeps file reads back: each is read at once but delivered only by release(), latest first,
// both steps on the calling thread. So a test sees reads finish in the reverse of their order.
class held_reads_file_system final : public async_file_system {
public:
    explicit held_reads_file_system(async_file_system* real) : m_real(real) {}

    void hold(bool on) { m_holding = on; }
    size_t held() const { return m_held.size(); }
    // Delivers every held read, the last requested first.
    void release_in_reverse() {
        while (!m_held.empty()) {
            held_read r = std::move(m_held.back());
            m_held.pop_back();
            const char* bytes = r.ok ? r.bytes.data() : nullptr;
            size_t size = r.ok ? r.bytes.size() : 0;
            r.callback->on_read_async(r.path, bytes, size);
            r.callback->on_read(r.path, bytes, size);
        }
    }

    void read_file(substring path, std::unique_ptr<read_file_callback> callback, int64_t max_size,
                   int priority) override {
        if (!m_holding) {
            m_real->read_file(path, std::move(callback), max_size, priority);
            return;
        }
        held_read r;
        r.path = path.to_string();
        char_buffer bytes;
        r.ok = read_whole_file(path, bytes, max_size);
        r.bytes = bytes.to_string();
        r.callback = std::move(callback);
        m_held.push_back(std::move(r));
    }
    SP<async_string_result> read_file_result(substring path, int64_t max_size) override {
        return m_real->read_file_result(path, max_size);
    }
    SP<async_stat_result> stat_file_result(substring path) override {
        return m_real->stat_file_result(path);
    }
    void stat_file(substring path, std::unique_ptr<stat_file_callback> callback,
                   int priority) override {
        m_real->stat_file(path, std::move(callback), priority);
    }
    void stream_file(substring path, int64_t start, int64_t length, int64_t chunk_size,
                     std::unique_ptr<stream_file_callback> callback, int priority) override {
        m_real->stream_file(path, start, length, chunk_size, std::move(callback), priority);
    }
    void scan_single_dir(substring directory, std::unique_ptr<scan_single_dir_callback> callback,
                         int priority) override {
        m_real->scan_single_dir(directory, std::move(callback), priority);
    }
    void scan_dir(substring root, substring pattern, bool recurse,
                  std::unique_ptr<scan_dir_callback> callback, int priority) override {
        m_real->scan_dir(root, pattern, recurse, std::move(callback), priority);
    }
    SP<async_path_result> real_path_result(substring path) override {
        return m_real->real_path_result(path);
    }
    void resolve_path(substring path, std::unique_ptr<resolve_path_callback> callback,
                      int priority) override {
        m_real->resolve_path(path, std::move(callback), priority);
    }
    SP<async_stat_result> stat_file_link_result(substring path) override {
        return m_real->stat_file_link_result(path);
    }
    io_thread_pool* io_pool() override { return m_real->io_pool(); }

private:
    struct held_read {
        std::string path;
        bool ok = false;
        std::string bytes;
        std::unique_ptr<read_file_callback> callback;
    };
    async_file_system* m_real;
    bool m_holding = false;
    std::vector<held_read> m_held;
};

} // namespace resource_test
