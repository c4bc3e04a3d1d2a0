#pragma once
// async_file_system: reading, stat-ing, streaming and scanning files without blocking the UI
// thread. default_file_system runs each operation as a request on its io_thread_pool; the outcome
// reaches the caller's callback object twice, in this order:
//   1. the asynchronous step (on_..._async) on the single "io_compute" thread, for work such as
//      parsing that must stay off the UI thread;
//   2. the main step (on_...) on the main queue's thread (the UI thread).
// Every asynchronous step runs in the order results were produced, and the main steps run in the
// same order. A callback object handed to an operation is owned by its request from then on and is
// deleted on the main queue's thread after its last main step (or, for a request never executed,
// when the file system is destroyed).
//
// The *_result operations return a shared async_result at once instead; a worker fulfils it (and
// runs its continuation, if any, on that worker). Continue on the UI thread with
// px_main_thread_scheduler.
//
// Reads and streams open regular files only: a FIFO, device or directory fails at once instead of
// blocking a worker. No operation logs except the recursive scan ("scanning <root>",
// "scanned <root>"); failures come back as null bytes, a false flag or an empty optional.
//
// Paths are internal paths (UTF-8 bytes, any bytes allowed); priority is the pool's list 0-7, 0
// served first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async_result.h"
#include "file_system.h"
#include "substring.h"

class io_thread_pool;
class work_queue;

// A file_info whose path text it owns: copies point their path at their own text.
class owned_file_info {
public:
    explicit owned_file_info(const file_info& info) : m_text(info.path.to_string()), m_info(info) {
        repoint();
    }
    owned_file_info(const owned_file_info& other) : m_text(other.m_text), m_info(other.m_info) {
        repoint();
    }
    owned_file_info& operator=(const owned_file_info& other) {
        m_text = other.m_text;
        m_info = other.m_info;
        repoint();
        return *this;
    }
    const file_info& info() const { return m_info; }
    const file_info* operator->() const { return &m_info; }

private:
    void repoint() { m_info.path = substring(m_text); }

    std::string m_text;
    file_info m_info;
};

using async_string_result = async_result<std::optional<std::string>>;
using async_stat_result = async_result<std::optional<owned_file_info>>;
using async_path_result = async_result<std::string>;

// Each callback's two steps get the same arguments. Arguments live for the call only.
class read_file_callback {
public:
    virtual ~read_file_callback() = default;
    // bytes: null when the file could not be read (missing, not a regular file, larger than the
    // maximum or than memory can hold, changed under the read); an empty file gives a non-null
    // pointer and size 0. A file reporting a size of 0 (those of /proc) is read to its end.
    virtual void on_read_async(substring path, const char* bytes, size_t size);
    virtual void on_read(substring path, const char* bytes, size_t size);
};

class stat_file_callback {
public:
    virtual ~stat_file_callback() = default;
    virtual void on_stat_async(substring path, bool success, const file_info* info);
    virtual void on_stat(substring path, bool success, const file_info* info);
};

class stream_file_callback {
public:
    virtual ~stream_file_callback() = default;
    // One call per chunk, in order. bytes: null on failure (then length 0 and it is the last
    // chunk); a non-null pointer with length 0 for an empty range. offset counts from the file's
    // start.
    virtual void on_chunk_async(substring path, const char* bytes, size_t length, int64_t offset,
                                int64_t file_size);
    virtual void on_chunk(substring path, const char* bytes, size_t length, int64_t offset,
                          int64_t file_size);
};

class scan_single_dir_callback {
public:
    virtual ~scan_single_dir_callback() = default;
    // Entries' paths are member names. An unreadable directory gives no entries.
    virtual void on_scan_async(substring directory, const std::vector<file_info>& entries);
    virtual void on_scan(substring directory, const std::vector<file_info>& entries);
};

class scan_dir_callback {
public:
    virtual ~scan_dir_callback() = default;
    // On an io_worker, during the walk: whether to list inside this directory (its own entry is
    // kept either way). Must not touch UI state.
    virtual bool should_descend(const file_info& directory);
    // Entries' paths are full paths.
    virtual void on_scan_async(substring root, const std::vector<file_info>& entries);
    virtual void on_scan(substring root, const std::vector<file_info>& entries);
};

class resolve_path_callback {
public:
    virtual ~resolve_path_callback() = default;
    virtual void on_resolved_async(substring path, bool success, substring resolved);
    virtual void on_resolved(substring path, bool success, substring resolved);
};

// The most chunks of one stream read but not yet through their main step.
constexpr int stream_chunks_in_flight = 4;

class async_file_system {
public:
    virtual ~async_file_system() = default;

    virtual SP<async_string_result> read_file_result(substring path, int64_t max_size) = 0;
    virtual void read_file(substring path, std::unique_ptr<read_file_callback> callback,
                           int64_t max_size, int priority) = 0;
    // The record's path is owned by the result.
    virtual SP<async_stat_result> stat_file_result(substring path) = 0;
    virtual void stat_file(substring path, std::unique_ptr<stat_file_callback> callback,
                           int priority) = 0;
    // Streams bytes [start, min(start + length, size)) in chunks of at most chunk_size bytes;
    // length 0 means to the end. A start at or past the end gives one empty chunk. Reading stops
    // while stream_chunks_in_flight chunks wait for their main step, and goes on as they are
    // delivered, so a busy UI thread never has more than that many chunks queued.
    virtual void stream_file(substring path, int64_t start, int64_t length, int64_t chunk_size,
                             std::unique_ptr<stream_file_callback> callback, int priority) = 0;
    virtual void scan_single_dir(substring directory,
                                 std::unique_ptr<scan_single_dir_callback> callback,
                                 int priority) = 0;
    // list_directory_recursive(root, pattern, recurse) with the callback's descend filter; a
    // recursive scan logs one line before and one after the walk.
    virtual void scan_dir(substring root, substring pattern, bool recurse,
                          std::unique_ptr<scan_dir_callback> callback, int priority) = 0;
    // The link's target as written in it (one level), else the path itself.
    virtual SP<async_path_result> real_path_result(substring path) = 0;
    virtual void resolve_path(substring path, std::unique_ptr<resolve_path_callback> callback,
                              int priority) = 0;
    // stat_file_result, plus flag_link when the path is a directory reached through a link.
    virtual SP<async_stat_result> stat_file_link_result(substring path) = 0;

    virtual io_thread_pool* io_pool() = 0;
};

class default_file_system final : public async_file_system {
public:
    // Results are delivered to `main_queue` (the ui_work_queue in the editor, which runs two
    // workers; the indexing worker runs one). Single-folder scans also run on up to
    // `scan_helpers` helper threads of the pool beside the workers: a catalogue's first scan lists
    // and states a whole tree, a system call per member, and keeps that many more cores busy.
    // -1 takes default_scan_helpers().
    explicit default_file_system(work_queue* main_queue, int worker_count = 2,
                                 int scan_helpers = -1);
    // The cores less two, at most 4, or none on a machine of fewer than four cores.
    static int default_scan_helpers();
    // Destroys the pool: queued requests are dropped and their callbacks never called.
    ~default_file_system() override;

    SP<async_string_result> read_file_result(substring path, int64_t max_size) override;
    void read_file(substring path, std::unique_ptr<read_file_callback> callback, int64_t max_size,
                   int priority) override;
    SP<async_stat_result> stat_file_result(substring path) override;
    void stat_file(substring path, std::unique_ptr<stat_file_callback> callback,
                   int priority) override;
    void stream_file(substring path, int64_t start, int64_t length, int64_t chunk_size,
                     std::unique_ptr<stream_file_callback> callback, int priority) override;
    void scan_single_dir(substring directory, std::unique_ptr<scan_single_dir_callback> callback,
                         int priority) override;
    void scan_dir(substring root, substring pattern, bool recurse,
                  std::unique_ptr<scan_dir_callback> callback, int priority) override;
    SP<async_path_result> real_path_result(substring path) override;
    void resolve_path(substring path, std::unique_ptr<resolve_path_callback> callback,
                      int priority) override;
    SP<async_stat_result> stat_file_link_result(substring path) override;
    io_thread_pool* io_pool() override { return m_pool.get(); }

private:
    std::unique_ptr<io_thread_pool> m_pool;
};
