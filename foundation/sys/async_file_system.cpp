/*
 * Carries out file reads, stats, streams, folder listings and path resolving on a worker pool. For
 * the callback form, a default_file_system method wraps the path and the callback in a request and
 * submits it; a worker runs execute(), which packs the outcome into a payload and hands it to
 * send(), and the request's deliver() then passes that payload to the callback once in the async
 * step and once in the main step. The forms returning a result run a small function on a worker
 * and fulfil a shared async_result instead. Streams differ in that one request sends many payloads
 * and submits itself again after a pause.
 */
#include "async_file_system.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "arena.h"
#include "io_thread_pool.h"
#include "log.h"

// Both steps of each callback do nothing unless overridden, so an implementation needs just the
// step it cares about.
void read_file_callback::on_read_async(substring, const char*, size_t) {}
void read_file_callback::on_read(substring, const char*, size_t) {}
void stat_file_callback::on_stat_async(substring, bool, const file_info*) {}
void stat_file_callback::on_stat(substring, bool, const file_info*) {}
void stream_file_callback::on_chunk_async(substring, const char*, size_t, int64_t, int64_t) {}
void stream_file_callback::on_chunk(substring, const char*, size_t, int64_t, int64_t) {}
void scan_single_dir_callback::on_scan_async(substring, const std::vector<file_info>&) {}
void scan_single_dir_callback::on_scan(substring, const std::vector<file_info>&) {}
// With no override a recursive scan goes into each folder it meets.
bool scan_dir_callback::should_descend(const file_info&) {
    return true;
}
void scan_dir_callback::on_scan_async(substring, const std::vector<file_info>&) {}
void scan_dir_callback::on_scan(substring, const std::vector<file_info>&) {}
void resolve_path_callback::on_resolved_async(substring, bool, substring) {}
void resolve_path_callback::on_resolved(substring, bool, substring) {}

namespace {

// Reads exactly n bytes at offset; false on an error or when the file ends first (it shrank).
bool read_exactly(int fd, char* out, size_t n, int64_t offset) {
    // pread may give fewer bytes than asked, so the loop moves on by what came: of 100 bytes at
    // offset 0, a first read of 60 leaves 40 to read at offset 60. Its explicit offset leaves the
    // descriptor's own position alone.
    while (n > 0) {
        ssize_t got = pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0) {
            // A signal interrupted the call before it read anything; the same read is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false;
        out += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Owned bytes of a read: null for a failure, a valid pointer (possibly to zero bytes) otherwise.
using byte_block = std::unique_ptr<char[]>;

// At least one byte is allocated even for n = 0, so null is left to mean failure. The bytes are
// not initialised; the caller has to fill them before sending them on.
byte_block allocate_bytes(size_t n) {
    return byte_block(new char[std::max<size_t>(n, 1)]);
}

// One outcome of a request: the request's deliver(payload, async) runs in both steps.
template <class Request> class request_result final : public result_helper {
public:
    using payload = typename Request::payload;
    // Owns the payload for both steps, so pointers a callback receives point into this object and
    // last no longer than it does. A callback that needs the bytes later has to copy them.
    request_result(Request* request, payload p) : m_request(request), m_payload(std::move(p)) {}
    void deliver_async() override { m_request->deliver(m_payload, true); }
    void deliver_main() override { m_request->deliver(m_payload, false); }

private:
    Request* m_request; // kept alive by the base's reference
    payload m_payload;
};

// Takes the request twice: the typed pointer to call deliver() on, and the counted reference that
// keeps it alive until the result is done. When the caller moves its last reference in here, the
// request may be gone by the time this returns, so execute() must not touch members afterwards.
template <class Request>
void send(Request* request, typename Request::payload p, io_worker_context& context,
          SP<io_request> reference) {
    result_helper::post(std::make_unique<request_result<Request>>(request, std::move(p)), context,
                        std::move(reference));
}

// The part every callback request shares: its own copy of the path and the owned callback.
template <class Callback> class callback_request : public io_request {
public:
    // The path is copied because the request runs after the submitting call has returned, when the
    // caller's characters may be gone.
    callback_request(substring path, std::unique_ptr<Callback> callback)
        : m_path(path.to_string()), m_callback(std::move(callback)) {}
    // A view into m_path, good for as long as the request lives.
    substring path() const { return substring(m_path); }

protected:
    std::string m_path;
    std::unique_ptr<Callback> m_callback;
};

class read_file_request final : public callback_request<read_file_callback> {
public:
    // Bytes as read_file_to_string reads them (files of /proc to their end, sizes memory cannot
    // hold refused); no value when the read failed.
    using payload = std::optional<std::string>;
    read_file_request(substring path, std::unique_ptr<read_file_callback> callback,
                      int64_t max_size)
        : callback_request(path, std::move(callback)), m_max_size(max_size) {}

    void execute(io_worker_context& context, SP<io_request>& self) override {
        // Starts as a present, empty string so that the file is read straight into it; a failed
        // read turns it into no value.
        payload p(std::in_place);
        if (!read_file_to_string(path(), *p, m_max_size))
            p.reset();
        send(this, std::move(p), context, std::move(self));
    }
    void deliver(const payload& p, bool async) {
        // Callbacks tell the outcomes apart by the pointer: an empty file gives a non-null pointer
        // with size 0, a failed read gives null with size 0.
        const char* bytes = p ? p->data() : nullptr; // an empty string's data is not null
        size_t size = p ? p->size() : 0;
        if (async)
            m_callback->on_read_async(path(), bytes, size);
        else
            m_callback->on_read(path(), bytes, size);
    }

private:
    int64_t m_max_size;
};

class stat_file_request final : public callback_request<stat_file_callback> {
public:
    struct payload {
        file_info info;
        bool success = false;
    };
    using callback_request::callback_request;

    void execute(io_worker_context& context, SP<io_request>& self) override {
        payload p;
        p.success = ::stat_file(path(), p.info);
        send(this, std::move(p), context, std::move(self));
    }
    // The info pointer is non-null even when the stat failed, so a callback has to look at the
    // success flag before using it.
    void deliver(const payload& p, bool async) {
        if (async)
            m_callback->on_stat_async(path(), p.success, &p.info);
        else
            m_callback->on_stat(path(), p.success, &p.info);
    }
};

// Reads a range of a file in chunks, with one request serving the whole stream. Position, end and
// descriptor are members, so execute() can stop when too many chunks wait and carry on from the
// same place when the pool runs it again.
class stream_file_request final : public callback_request<stream_file_callback> {
public:
    struct payload {
        byte_block bytes;
        size_t length = 0;
        int64_t offset = 0;
        int64_t file_size = 0;
    };
    // Negative starts and lengths become 0, and a length of 0 means up to the end of the file. The
    // chunk size is at least 1, since with 0 the position would never advance and the stream would
    // never end.
    stream_file_request(substring path, std::unique_ptr<stream_file_callback> callback,
                        int64_t start, int64_t length, int64_t chunk_size, int priority)
        : callback_request(path, std::move(callback)), m_start(std::max<int64_t>(0, start)),
          m_length(std::max<int64_t>(0, length)), m_chunk_size(std::max<int64_t>(1, chunk_size)),
          m_priority(priority) {}
    // Covers a stream dropped part way, such as one paused when the pool went. execute() sets m_fd
    // back to -1 after closing, so the descriptor is not closed twice.
    ~stream_file_request() override {
        if (m_fd >= 0)
            close(m_fd);
    }

    // Runs until the stream ends or stream_chunks_in_flight chunks wait for their main step; the
    // main step that frees a place submits the request again, and it goes on from there. So a
    // busy UI thread holds at most that many chunks, however long the file.
    void execute(io_worker_context& context, SP<io_request>& self) override {
        // Just the first run opens the file; a resumed run goes straight to the loop.
        if (!m_opened) {
            m_opened = true;
            // Kept for deliver(), which gets no context but has to find the pool to resume.
            m_pool_alive = context.pool->alive();
            m_fd = open_regular_file(path(), &m_size);
            if (m_fd < 0) {
                // Counted like a real chunk, because the main step takes one off for each payload
                // sent. The empty payload reaches the callback as a null chunk with length and
                // file size 0.
                m_in_flight.fetch_add(1);
                send(this, payload{}, context, std::move(self));
                return;
            }
            // The range is clamped to the file; a start at or past its end leaves one empty chunk.
            m_current = std::min(m_start, m_size);
            // With a size of 100, start 90 and length 50 end at 100, while start 20 and length 30
            // end at 50. Comparing the length with what is left, not adding it first, keeps a huge
            // length from overflowing.
            m_end =
                (m_length == 0 || m_length > m_size - m_current) ? m_size : m_current + m_length;
        }
        for (;;) {
            {
                // Checking the count and setting m_paused happen under the lock that deliver()
                // holds to lower the count. Otherwise the last waiting chunk could finish between
                // the two, see no pause, and leave the stream stopped for good.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_in_flight.load() >= stream_chunks_in_flight) {
                    // The request stays alive without this run's reference, because each chunk in
                    // flight holds one of its own.
                    m_paused = true;
                    return;
                }
                m_in_flight.fetch_add(1);
            }
            // A whole chunk or what is left: a range of 10 bytes with chunks of 4 gives 4, 4 and
            // 2. An empty range gives n = 0 and so one non-null chunk of length 0.
            size_t n = static_cast<size_t>(std::min(m_chunk_size, m_end - m_current));
            payload p;
            p.bytes = allocate_bytes(n);
            p.length = n;
            p.offset = m_current;
            p.file_size = m_size;
            if (n > 0 && !read_exactly(m_fd, p.bytes.get(), n, m_current)) {
                // The file shrank or failed under the read: a null chunk ends the stream.
                p.bytes.reset();
                p.length = 0;
                // Moving the end to the current position makes this chunk the last one.
                m_end = m_current;
            }
            m_current += static_cast<int64_t>(p.length);
            // Kept in a local because after the last send the request may already be destroyed, so
            // m_current and m_end can't be read again.
            bool last = m_current >= m_end;
            if (last) {
                // Closed before the send for the same reason; it also means the file is no longer
                // open here when the callback sees the last chunk.
                close(m_fd);
                m_fd = -1;
            }
            // Earlier chunks take a fresh reference, as this run still needs the request; the last
            // one hands over the run's own.
            send(this, std::move(p), context, last ? std::move(self) : SP<io_request>(this));
            if (last)
                return;
        }
    }
    void deliver(const payload& p, bool async) {
        // The async step frees no place. The count goes down in the main step alone, after
        // on_chunk has returned, so a slow callback there holds back the reading.
        if (async) {
            m_callback->on_chunk_async(path(), p.bytes.get(), p.length, p.offset, p.file_size);
            return;
        }
        m_callback->on_chunk(path(), p.bytes.get(), p.length, p.offset, p.file_size);
        bool resume = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_in_flight.fetch_sub(1);
            // Read and cleared together under the lock, so one pause leads to one new submit, even
            // if further chunks finish before the request runs again.
            resume = m_paused;
            m_paused = false;
        }
        // The pool lives on this thread's watch: it is destroyed here too, or already gone.
        if (io_thread_pool* pool = resume ? *m_pool_alive : nullptr)
            pool->submit(SP<io_request>(this), m_priority);
    }

private:
    int64_t m_start;
    int64_t m_length;
    int64_t m_chunk_size;
    int m_priority;
    // Touched by one worker at a time: the request is on a list, or executing, never both.
    bool m_opened = false;
    // -1 while no file is open.
    int m_fd = -1;
    int64_t m_size = 0;
    // The next byte to read; m_end is the first byte past the range, and the stream is over when
    // the two meet.
    int64_t m_current = 0;
    int64_t m_end = 0;
    // Leads to the pool's pointer, which is checked for null before use because the pool may go
    // before the last chunk is delivered.
    std::shared_ptr<io_thread_pool* const> m_pool_alive;
    // Chunks sent whose main step has not run, and whether the reading stopped for them.
    std::mutex m_lock;
    std::atomic<int> m_in_flight{0};
    bool m_paused = false;
};

// A listing and the arena its names or paths live in. A tree's scan has many single-folder
// listings in flight at once, most of them a few kilobytes of names: their arena starts at a page
// (every fresh page costs a fault), a whole tree's paths at 64 KiB.
struct listing {
    // The arena sits behind a unique_ptr so that moving the listing into a result does not move
    // the arena itself; the entries' names go on pointing into it.
    explicit listing(size_t first_block) : names(std::make_unique<arena>(first_block)) {}
    std::unique_ptr<arena> names;
    std::vector<file_info> entries;
};

class scan_single_dir_request final : public callback_request<scan_single_dir_callback> {
public:
    using payload = listing;
    using callback_request::callback_request;

    void execute(io_worker_context& context, SP<io_request>& self) override {
        listing l(4096);
        scan_single_directory(path(), l.entries, *l.names);
        send(this, std::move(l), context, std::move(self));
    }
    // Lets the pool's scan helpers take this request too. The other requests here do not override
    // it, so a long read or stream doesn't gain that permission here.
    bool helpers_may_run() const override { return true; }
    void deliver(const payload& l, bool async) {
        if (async)
            m_callback->on_scan_async(path(), l.entries);
        else
            m_callback->on_scan(path(), l.entries);
    }
};

// Lists a whole tree within one execute() and delivers it as one listing, unlike the single-folder
// request above.
class scan_dir_request final : public callback_request<scan_dir_callback> {
public:
    using payload = listing;
    scan_dir_request(substring root, substring pattern, bool recurse,
                     std::unique_ptr<scan_dir_callback> callback)
        : callback_request(root, std::move(callback)), m_pattern(pattern.to_string()),
          m_recurse(recurse) {}

    void execute(io_worker_context& context, SP<io_request>& self) override {
        if (m_recurse)
            log_line() << "scanning " << m_path;
        listing l(64 * 1024);
        // should_descend is called from here, on the worker and before either delivery step, so an
        // override must not rely on the main thread. The callback travels as a plain pointer
        // because the lambda captures nothing.
        list_directory_recursive(
            path(), substring(m_pattern), m_recurse,
            [](const file_info& entry, void* callback) {
                return static_cast<scan_dir_callback*>(callback)->should_descend(entry);
            },
            m_callback.get(), l.entries, *l.names);
        if (m_recurse)
            log_line() << "scanned " << m_path;
        send(this, std::move(l), context, std::move(self));
    }
    void deliver(const payload& l, bool async) {
        if (async)
            m_callback->on_scan_async(path(), l.entries);
        else
            m_callback->on_scan(path(), l.entries);
    }

private:
    std::string m_pattern;
    bool m_recurse;
};

class resolve_path_request final : public callback_request<resolve_path_callback> {
public:
    using payload = std::string;
    using callback_request::callback_request;

    void execute(io_worker_context& context, SP<io_request>& self) override {
        std::string resolved;
        real_path_append(path(), resolved);
        send(this, std::move(resolved), context, std::move(self));
    }
    // The flag is true in both steps; whatever real_path_append left in the string is passed on as
    // the answer.
    void deliver(const payload& resolved, bool async) {
        if (async)
            m_callback->on_resolved_async(path(), true, substring(resolved));
        else
            m_callback->on_resolved(path(), true, substring(resolved));
    }
};

// Computes a value from the path on a worker and fulfils a shared result with it.
template <class T, class Compute> class bound_io_request final : public pure_io_request {
public:
    // The async_result exists from construction on, so it can be handed to the caller before a
    // worker has run anything.
    bound_io_request(substring path, Compute compute)
        : m_path(path.to_string()), m_compute(std::move(compute)),
          m_promise(make_sp<async_result<T>>()) {}
    const SP<async_result<T>>& result() const { return m_promise; }
    void run() override { m_promise->fulfil(m_compute(substring(m_path))); }

private:
    std::string m_path;
    Compute m_compute;
    SP<async_result<T>> m_promise;
};

template <class T, class Compute>
SP<async_result<T>> submit_bound(io_thread_pool& pool, substring path, Compute compute) {
    // T is named by the caller, since it can't be deduced from the arguments; the compute
    // function's type is.
    auto* request = new bound_io_request<T, Compute>(path, std::move(compute));
    SP<io_request> held(request);
    // Fetched before the submit: once `held` is moved away, a worker may run and release the
    // request at any moment, and `request` can't be used any more.
    SP<async_result<T>> result = request->result();
    pool.submit(std::move(held), 0);
    return result;
}

// No value when the stat fails. With detect_links, a folder's flags are passed on to
// read_reparse_point for completion; plain files skip that extra call.
std::optional<owned_file_info> stat_owned(substring path, bool detect_links) {
    file_info info;
    if (!::stat_file(path, info))
        return std::nullopt;
    if (detect_links && info.is_directory())
        read_reparse_point(path, &info.flags, nullptr);
    return owned_file_info(info);
}

} // namespace

// A negative helper count asks for the default, while 0 is kept and means no helpers.
default_file_system::default_file_system(work_queue* main_queue, int worker_count, int scan_helpers)
    : m_pool(std::make_unique<io_thread_pool>(
          main_queue, worker_count, scan_helpers < 0 ? default_scan_helpers() : scan_helpers)) {}

// Leaves two cores free and stops at four helpers: 4 cores give 2, 5 give 3, and 6 or more give 4.
// hardware_concurrency may return 0 when the count is unknown; the test for fewer than 4 catches
// that before the unsigned subtraction could wrap round.
int default_file_system::default_scan_helpers() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores < 4 ? 0 : static_cast<int>(std::min(4u, cores - 2));
}

// Defined here, where io_thread_pool is a complete type, as the unique_ptr needs to delete it.
default_file_system::~default_file_system() = default;

SP<async_string_result> default_file_system::read_file_result(substring path, int64_t max_size) {
    // max_size is captured by value because the function runs on a worker after this call has
    // returned. A failed read gives no value, an empty file an empty string.
    return submit_bound<std::optional<std::string>>(
        *m_pool, path, [max_size](substring p) -> std::optional<std::string> {
            std::string bytes;
            if (!read_file_to_string(p, bytes, max_size))
                return std::nullopt;
            return bytes;
        });
}

void default_file_system::read_file(substring path, std::unique_ptr<read_file_callback> callback,
                                    int64_t max_size, int priority) {
    // The request takes over the callback, which is destroyed together with it.
    m_pool->submit(make_sp<read_file_request>(path, std::move(callback), max_size), priority);
}

SP<async_stat_result> default_file_system::stat_file_result(substring path) {
    return submit_bound<std::optional<owned_file_info>>(
        *m_pool, path, [](substring p) { return stat_owned(p, false); });
}

void default_file_system::stat_file(substring path, std::unique_ptr<stat_file_callback> callback,
                                    int priority) {
    m_pool->submit(make_sp<stat_file_request>(path, std::move(callback)), priority);
}

void default_file_system::stream_file(substring path, int64_t start, int64_t length,
                                      int64_t chunk_size,
                                      std::unique_ptr<stream_file_callback> callback,
                                      int priority) {
    // The priority is given twice: to the pool for the first run, and to the request for the times
    // it submits itself again.
    m_pool->submit(make_sp<stream_file_request>(path, std::move(callback), start, length,
                                                chunk_size, priority),
                   priority);
}

void default_file_system::scan_single_dir(substring directory,
                                          std::unique_ptr<scan_single_dir_callback> callback,
                                          int priority) {
    m_pool->submit(make_sp<scan_single_dir_request>(directory, std::move(callback)), priority);
}

void default_file_system::scan_dir(substring root, substring pattern, bool recurse,
                                   std::unique_ptr<scan_dir_callback> callback, int priority) {
    m_pool->submit(make_sp<scan_dir_request>(root, pattern, recurse, std::move(callback)),
                   priority);
}

SP<async_path_result> default_file_system::real_path_result(substring path) {
    // The result is a plain string, not an optional, so a caller gets the text and no separate
    // sign of failure.
    return submit_bound<std::string>(*m_pool, path, [](substring p) {
        std::string resolved;
        real_path_append(p, resolved);
        return resolved;
    });
}

void default_file_system::resolve_path(substring path,
                                       std::unique_ptr<resolve_path_callback> callback,
                                       int priority) {
    m_pool->submit(make_sp<resolve_path_request>(path, std::move(callback)), priority);
}

SP<async_stat_result> default_file_system::stat_file_link_result(substring path) {
    // Same as stat_file_result, but a folder is also checked for being a link, at the price of a
    // second look at the path.
    return submit_bound<std::optional<owned_file_info>>(
        *m_pool, path, [](substring p) { return stat_owned(p, true); });
}
