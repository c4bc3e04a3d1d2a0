/*
 * Drives default_file_system against real files in a temporary folder and checks what its
 * callbacks and shared results receive. The test thread stands in for the UI thread: run_until
 * runs the fixture's main queue until a condition holds, while workers and the io_compute thread
 * fill in the results. Recording callbacks copy what they are handed into objects the test owns,
 * so those objects must outlive the callbacks. Expected contents come from literals, from
 * generated bytes or from tools such as cat, tail and sha256sum, so the reader is not checked
 * against itself. Two tests also destroy a file system with work pending and then drain the queue.
 */
#include "async_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "digest_test_support.h"
#include "io_thread_pool.h"
#include "log.h"
#include "queue_runner.h"
#include "thread.h"

namespace {

using digest_test::output_of;
using digest_test::temp_folder;
namespace fs = std::filesystem;

// Linux thread names take at most 16 bytes with their terminator, so the buffer holds any of them
// whole.
std::string thread_name() {
    char name[16];
    get_thread_name(name, sizeof name);
    return name;
}

// Copies through iterators over the whole string, so zero bytes inside the text are written too.
void write_async_text(const fs::path& path, const std::string& text) {
    digest_test::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// The test thread plays the UI thread: it owns the main queue and runs it.
class AsyncFileSystemTest : public ::testing::Test {
protected:
    // Runs due main-queue work on the calling thread and sleeps between rounds until done() holds
    // or 60 seconds pass. The condition is tested again right after run_due, so a result that has
    // just arrived costs no extra wait. ASSERT_TRUE returns from this helper only: after a timeout
    // the failure is recorded and the calling test carries on.
    void run_until(const std::function<bool()>& done) {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            int64_t next = m_ui.run_due();
            if (done())
                break;
            // A next time of 0 is taken as nothing scheduled, and the wait then ends after 100 ms
            // at the latest. That bound matters for conditions such as ready() on a shared result,
            // which a worker fulfils without the main queue having to run anything.
            m_ui.wait(next == 0 ? clock_now_ms() + 100 : next);
        }
        ASSERT_TRUE(done());
    }

    // Declared before m_ui, which keeps a pointer to it, so the queue is built first and destroyed
    // last. As a fixture member it also outlives each file system made inside a test body, which
    // lets a test drain results after the pool is gone.
    work_queue m_main_queue;
    basic_queue_runner m_ui{&m_main_queue};
    temp_folder m_dir;
};

// sha256sum's digests of the files named in `list` (one path a line), keyed by file name.
std::map<std::string, std::string> sha256sums(const fs::path& list) {
    // Keyed by bare file name so that digests of originals and of their copies in another folder
    // can be looked up by the same key. A file sha256sum cannot read gets no entry, since its
    // error goes to /dev/null; callers use that absence to mean unreadable.
    std::map<std::string, std::string> sums;
    std::istringstream lines(
        output_of("xargs -d '\\n' sha256sum < '" + list.string() + "' 2>/dev/null"));
    // Each output line is 64 hex digits, two separator characters and then the path, which
    // therefore starts at index 66.
    for (std::string line; std::getline(lines, line);)
        sums[fs::path(line.substr(66)).filename().string()] = line.substr(0, 64);
    return sums;
}

// What one read delivered, step by step.
struct read_outcome {
    bool present = false; // bytes non-null
    std::string bytes;    // small reads only
    int async_calls = 0;
    int main_calls = 0;
};

// Shared by all the callbacks of one test. The lock guards the map and the two order lists, which
// both the io_compute thread and the UI thread change; the counters are atomic because they are
// touched outside it. ui and mirror are read without the lock, so set them before the first read
// is queued.
struct read_log {
    std::mutex lock;
    // Keyed by path, so several reads of one path add their calls to a single entry.
    std::map<std::string, read_outcome> outcomes;
    std::vector<std::string> async_order;
    std::vector<std::string> main_order;
    std::atomic<int> wrong_thread{0};
    std::atomic<int> destroyed_off_ui{0};
    // Raised by each callback's constructor and lowered by its destructor. Back at 0 it means that
    // the callbacks have not only run but are gone, so nothing points at this log any more.
    std::atomic<int> alive{0};
    std::thread::id ui;
    std::string mirror; // folder for copies of what was read, or empty
};

class recording_read final : public read_file_callback {
public:
    explicit recording_read(read_log* log) : m_log(log) { m_log->alive.fetch_add(1); }
    // alive is lowered last: once a waiting test sees 0, destroyed_off_ui already has its final
    // value.
    ~recording_read() override {
        if (std::this_thread::get_id() != m_log->ui)
            m_log->destroyed_off_ui.fetch_add(1);
        m_log->alive.fetch_sub(1);
    }
    // Records the first step and stores whether bytes came, which on_read later compares with its
    // own arguments. The bytes have to be copied here because they live for the call only.
    void on_read_async(substring path, const char* bytes, size_t size) override {
        if (thread_name() != "io_compute")
            m_log->wrong_thread.fetch_add(1);
        std::lock_guard<std::mutex> guard(m_log->lock);
        read_outcome& o = m_log->outcomes[path.to_string()];
        ++o.async_calls;
        o.present = bytes != nullptr;
        if (bytes) {
            // Larger contents are not kept in memory; they are compared through the digests of
            // their mirror copies.
            if (size <= 1024)
                o.bytes.assign(bytes, size);
            // A copy beside the original, for an outside tool to compare.
            if (!m_log->mirror.empty()) {
                // The copy keeps the original's file name, because sha256sums matches the two by
                // that name.
                std::string copy =
                    m_log->mirror + "/" + fs::path(path.to_string()).filename().string();
                FILE* f = std::fopen(copy.c_str(), "wb");
                std::fwrite(bytes, 1, size, f);
                std::fclose(f);
            }
        }
        m_log->async_order.push_back(path.to_string());
    }
    void on_read(substring path, const char* bytes, size_t) override {
        if (std::this_thread::get_id() != m_log->ui)
            m_log->wrong_thread.fetch_add(1);
        std::lock_guard<std::mutex> guard(m_log->lock);
        read_outcome& o = m_log->outcomes[path.to_string()];
        ++o.main_calls;
        // present was set by the asynchronous step, so this checks that both steps saw the same
        // outcome. It also fails if the main step of a successful read comes first, as present
        // would still be false.
        EXPECT_EQ(o.present, bytes != nullptr) << path.view();
        m_log->main_order.push_back(path.to_string());
    }

private:
    read_log* m_log;
};

// An owned copy of one on_chunk call, since the bytes passed to it do not outlive the call.
// present keeps a failure (null bytes) apart from an empty range, both of which have an empty
// string.
struct chunk {
    bool present;
    std::string bytes;
    int64_t offset;
    int64_t file_size;
};

// Overrides the main step alone, so the vector is touched only on the thread that runs the main
// queue and needs no lock.
class recording_stream final : public stream_file_callback {
public:
    explicit recording_stream(std::vector<chunk>* chunks) : m_chunks(chunks) {}
    void on_chunk(substring, const char* bytes, size_t length, int64_t offset,
                  int64_t file_size) override {
        m_chunks->push_back({bytes != nullptr, bytes ? std::string(bytes, length) : std::string(),
                             offset, file_size});
    }

private:
    std::vector<chunk>* m_chunks;
};

} // namespace

// Each case expects exactly one call of each step, on success and on failure alike. A failed read
// leaves the recorded bytes empty, hence the empty text in those rows.
TEST_F(AsyncFileSystemTest, ReadEdgeCases) {
    write_async_text(m_dir.path() / "empty", "");
    write_async_text(m_dir.path() / "ten", "0123456789");
    ASSERT_EQ(mkfifo((m_dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(m_dir.path() / "folder");
    fs::create_symlink(m_dir.path() / "ten", m_dir.path() / "link");
    fs::create_symlink(m_dir.path() / "nowhere", m_dir.path() / "dangling");
    struct read_case {
        const char* name;
        int64_t max_size;
        bool present;
        const char* bytes;
    };
    const read_case cases[] = {
        {"empty", 100, true, ""},
        {"ten", 10, true, "0123456789"}, // exactly the maximum
        {"ten", 9, false, ""},           // one byte over
        {"missing", 100, false, ""},
        {"fifo", 100, false, ""}, // would block a worker for ever if opened for reading
        {"folder", 100, false, ""},
        {"link", 100, true, "0123456789"},
        {"dangling", 100, false, ""},
        {"ten/below-a-file", 100, false, ""},
    };
    read_log log;
    log.ui = std::this_thread::get_id();
    {
        // This file system serves all the cases, while each case gets its own read_log. The file
        // "ten" is read with a maximum of 10 and again of 9, and in one log both reads would be
        // counted under the same path.
        default_file_system files(&m_main_queue, 2);
        for (const read_case& c : cases) {
            // One file system per case keeps the outcome keyed by path unambiguous.
            read_log one;
            one.ui = log.ui;
            std::string path = (m_dir.path() / c.name).string();
            files.read_file(path, std::make_unique<recording_read>(&one), c.max_size, 3);
            // Waits for the callback's destruction and not just for its main step, because the
            // callback holds a pointer to the log that goes out of scope with this iteration.
            run_until([&] { return one.alive.load() == 0; });
            SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.max_size));
            const read_outcome& o = one.outcomes[path];
            EXPECT_EQ(o.async_calls, 1);
            EXPECT_EQ(o.main_calls, 1);
            EXPECT_EQ(o.present, c.present);
            EXPECT_EQ(o.bytes, c.bytes);
            EXPECT_EQ(one.wrong_thread.load(), 0);
        }
    }
}

// Files of /proc report a size of 0 and read to their end (as cat reads them) under the maximum;
// a sparse file larger than memory and swap fails the read instead of ending the process.
TEST_F(AsyncFileSystemTest, ReadsOfFilesWithNoSizeOrMoreThanMemoryCanHold) {
    const std::string version = output_of("cat /proc/version");
    ASSERT_FALSE(version.empty());
    struct sysinfo info;
    ASSERT_EQ(sysinfo(&info), 0);
    // sysinfo counts memory in units of mem_unit bytes. The widening to 64 bits comes before the
    // addition and multiplication so that they cannot wrap in a narrower type.
    const uint64_t memory = (uint64_t(info.totalram) + info.totalswap) * info.mem_unit;
    const std::string sparse = (m_dir.path() / "sparse").string();
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending with ftruncate leaves a hole, so the file takes hardly any disk space whatever its
    // length. With 16 GiB of memory and 2 GiB of swap, for example, it reports 19 GiB.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(memory + (uint64_t(1) << 30))), 0);
    close(fd);
    struct read_case {
        std::string path;
        int64_t max_size;
        bool present;
        std::string bytes;
    };
    // The reported size of 0 says nothing about the limit for /proc/version, so the rows at
    // exactly its length and one byte less show that the maximum applies to the bytes really read.
    // The sparse file gets INT64_MAX so that the maximum cannot be what makes it fail.
    const read_case cases[] = {
        {"/proc/version", 1 << 20, true, version},
        {"/proc/version", static_cast<int64_t>(version.size()), true, version},
        {"/proc/version", static_cast<int64_t>(version.size()) - 1, false, ""},
        {sparse, INT64_MAX, false, ""},
    };
    default_file_system files(&m_main_queue, 2);
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.path + " max " + std::to_string(c.max_size));
        read_log one;
        one.ui = std::this_thread::get_id();
        files.read_file(c.path, std::make_unique<recording_read>(&one), c.max_size, 3);
        SP<async_string_result> shared = files.read_file_result(c.path, c.max_size);
        // Both conditions are needed: a worker fulfils the shared result, while the callback
        // finishes on the main queue, and neither implies the other.
        run_until([&] { return one.alive.load() == 0 && shared->ready(); });
        const read_outcome& o = one.outcomes[c.path];
        EXPECT_EQ(o.main_calls, 1);
        EXPECT_EQ(o.present, c.present);
        EXPECT_EQ(o.bytes, c.bytes);
        EXPECT_EQ(shared->get().has_value(), c.present);
        EXPECT_EQ(shared->get().value_or(""), c.bytes);
    }
}

TEST_F(AsyncFileSystemTest, StreamEdgeCases) {
    write_async_text(m_dir.path() / "ten", "0123456789");
    write_async_text(m_dir.path() / "empty", "");
    struct stream_case {
        const char* name;
        int64_t start, length, chunk_size;
        std::vector<chunk> expected;
    };
    // The expected offset counts from the start of the file, not of the range. For start 3, length
    // 4 and chunk size 3 the end is min(7, 10) = 7, giving "345" at 3 and then "6" at 6. A start
    // of 25 in a file of ten bytes is reported as offset 10, the file's size.
    const std::vector<stream_case> cases = {
        {"ten", 0, 0, 4, {{true, "0123", 0, 10}, {true, "4567", 4, 10}, {true, "89", 8, 10}}},
        {"empty", 0, 0, 4, {{true, "", 0, 0}}},
        {"missing", 0, 0, 4, {{false, "", 0, 0}}},
        // A start offset reads from there; the end is min(start + length, size).
        {"ten", 3, 4, 3, {{true, "345", 3, 10}, {true, "6", 6, 10}}},
        {"ten", 7, 100, 2, {{true, "78", 7, 10}, {true, "9", 9, 10}}},
        {"ten", 6, 0, 100, {{true, "6789", 6, 10}}},
        // At or past the end: one empty chunk.
        {"ten", 10, 5, 4, {{true, "", 10, 10}}},
        {"ten", 25, 0, 4, {{true, "", 10, 10}}},
    };
    default_file_system files(&m_main_queue, 2);
    for (const stream_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.start) + " length " +
                     std::to_string(c.length));
        std::vector<chunk> chunks;
        files.stream_file((m_dir.path() / c.name).string(), c.start, c.length, c.chunk_size,
                          std::make_unique<recording_stream>(&chunks), 1);
        size_t want = c.expected.size();
        run_until([&] { return chunks.size() >= want; });
        // Has to be an ASSERT: the loop below indexes chunks up to want, which would run past the
        // vector if the wait had timed out.
        ASSERT_EQ(chunks.size(), want);
        for (size_t i = 0; i < want; ++i) {
            EXPECT_EQ(chunks[i].present, c.expected[i].present) << i;
            EXPECT_EQ(chunks[i].bytes, c.expected[i].bytes) << i;
            EXPECT_EQ(chunks[i].offset, c.expected[i].offset) << i;
            EXPECT_EQ(chunks[i].file_size, c.expected[i].file_size) << i;
        }
    }
}

// A stream whose main steps do not run (a busy UI thread) stops reading once a few chunks wait;
// each chunk delivered lets it read one more, and the whole file still arrives, in order.
TEST_F(AsyncFileSystemTest, AStreamKeepsABoundedNumberOfChunksInFlight) {
    std::string bytes(1 << 20, '\0');
    // i * 7 alone repeats every 256 bytes and would make all chunks alike. Adding i / 4096 gives
    // chunk n a first byte of n modulo 256, so the 256 chunks all differ and a swapped or repeated
    // one shows in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096);
    write_async_text(m_dir.path() / "megabyte", bytes);
    // read is atomic because the io_compute thread raises it while the test thread polls it.
    // received and offsets change only in the main step, on the test thread.
    struct counting_stream final : public stream_file_callback {
        std::atomic<int>* read;
        std::string* received;
        std::vector<int64_t>* offsets;
        void on_chunk_async(substring, const char*, size_t, int64_t, int64_t) override {
            read->fetch_add(1);
        }
        void on_chunk(substring, const char* b, size_t length, int64_t offset, int64_t) override {
            received->append(b, length);
            offsets->push_back(offset);
        }
    };
    std::atomic<int> read{0};
    std::string received;
    std::vector<int64_t> offsets;
    default_file_system files(&m_main_queue, 2);
    auto callback = std::make_unique<counting_stream>();
    callback->read = &read;
    callback->received = &received;
    callback->offsets = &offsets;
    files.stream_file((m_dir.path() / "megabyte").string(), 0, 0, 4096, std::move(callback), 1);
    // The main queue is not run: nothing is consumed.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // give_up is one 30-second deadline shared by this wait, the delivery loop and the wait on the
    // second stream further down.
    while (read.load() < stream_chunks_in_flight && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reaching the bound does not show that reading stopped there; the pause gives a fifth chunk
    // time to turn up if the bound were not kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(read.load(), stream_chunks_in_flight);
    EXPECT_LE(m_main_queue.size(), static_cast<size_t>(stream_chunks_in_flight));
    // One main step at a time: never more than the bound ahead of what was delivered.
    int most_ahead = 0;
    // 1 MiB in chunks of 4096 bytes makes 256 chunks.
    while (offsets.size() < 256 && std::chrono::steady_clock::now() < give_up) {
        m_ui.run_due();
        // Counts the chunks past their asynchronous step but not yet delivered. offsets grows only
        // inside run_due on this thread, so it cannot move while the difference is taken.
        most_ahead = std::max(most_ahead, read.load() - static_cast<int>(offsets.size()));
        m_ui.wait(clock_now_ms() + 100);
    }
    EXPECT_LE(most_ahead, stream_chunks_in_flight);
    ASSERT_EQ(offsets.size(), 256u);
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(offsets[i], static_cast<int64_t>(i * 4096)) << i;
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte each.
    EXPECT_TRUE(received == bytes);

    // The file system goes while a stream waits for its consumer: the stream ends there, and its
    // callback dies on this thread once what was queued has run.
    struct dying_stream final : public stream_file_callback {
        std::atomic<int>* read;
        int* delivered;
        std::thread::id* destroyed_on;
        ~dying_stream() override { *destroyed_on = std::this_thread::get_id(); }
        void on_chunk_async(substring, const char*, size_t, int64_t, int64_t) override {
            read->fetch_add(1);
        }
        void on_chunk(substring, const char*, size_t, int64_t, int64_t) override { ++*delivered; }
    };
    // The first stream has delivered all its chunks by now, so from here the counter belongs to
    // the second stream alone.
    read.store(0);
    int delivered = 0;
    // A default thread id stands for no thread, so the final comparison also fails if the callback
    // is never destroyed.
    std::thread::id destroyed_on;
    {
        default_file_system going(&m_main_queue, 2);
        auto dying = std::make_unique<dying_stream>();
        dying->read = &read;
        dying->delivered = &delivered;
        dying->destroyed_on = &destroyed_on;
        going.stream_file((m_dir.path() / "megabyte").string(), 0, 0, 4096, std::move(dying), 1);
        while (read.load() < stream_chunks_in_flight && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs what the destroyed file system left on the main queue; destroyed_on may be set only
    // during this loop, so it is checked afterwards.
    while (m_main_queue.size() > 0)
        m_ui.run_due();
    EXPECT_LE(delivered, stream_chunks_in_flight);
    EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

TEST_F(AsyncFileSystemTest, StreamedRangesEqualTailAndHead) {
    // The fixed seed gives the same ranges on every run, and the SCOPED_TRACE below prints the
    // ones that fail.
    std::mt19937 rng(1961);
    const size_t size = 300000;
    digest_test::write_file(m_dir.path() / "data", digest_test::random_bytes(size, 7));
    std::string path = (m_dir.path() / "data").string();
    default_file_system files(&m_main_queue, 2);
    for (int round = 0; round < 40; ++round) {
        // Starts reach up to 99 bytes past the end, so the clamped, empty case can come up among
        // the random ones too.
        int64_t start = static_cast<int64_t>(rng() % (size + 100));
        // Every fifth round forces length 0, meaning to the end; a random length may also be 0 and
        // is treated the same way below.
        int64_t length = round % 5 == 0 ? 0 : static_cast<int64_t>(rng() % (size / 2));
        int64_t chunk_size = 1 + static_cast<int64_t>(rng() % 70000);
        SCOPED_TRACE("start " + std::to_string(start) + " length " + std::to_string(length) +
                     " chunk " + std::to_string(chunk_size));
        std::vector<chunk> chunks;
        files.stream_file(path, start, length, chunk_size,
                          std::make_unique<recording_stream>(&chunks), round % 8);
        int64_t end =
            length == 0 ? static_cast<int64_t>(size) : std::min<int64_t>(size, start + length);
        // The number of chunks is not computed beforehand, so the stream counts as finished when
        // its last chunk ends at the range's end. The emptiness test must come first because
        // back() on an empty vector is undefined.
        run_until([&] {
            return !chunks.empty() &&
                   chunks.back().offset + static_cast<int64_t>(chunks.back().bytes.size()) >=
                       std::max<int64_t>(end, std::min<int64_t>(start, size));
        });
        std::string joined;
        // A start past the end is reported at the file's size. From there each chunk must begin
        // where the one before it ended, so a gap or an overlap fails even if the joined bytes
        // happen to match.
        int64_t expected_offset = std::min<int64_t>(start, size);
        for (const chunk& c : chunks) {
            ASSERT_TRUE(c.present);
            EXPECT_EQ(c.offset, expected_offset);
            EXPECT_LE(static_cast<int64_t>(c.bytes.size()), chunk_size);
            expected_offset += static_cast<int64_t>(c.bytes.size());
            joined += c.bytes;
        }
        // head -c 0 prints nothing, so a length of 0 ("to the end") is left to tail alone.
        std::string command = "tail -c +" + std::to_string(start + 1) + " '" + path + "'";
        // tail counts bytes from 1, hence start + 1 above: start 5 and length 3 become tail -c +6
        // piped to head -c 3, which prints bytes 5 to 7. A start past the end prints nothing, like
        // the one empty chunk.
        if (length != 0)
            command += " | head -c " + std::to_string(length);
        EXPECT_EQ(joined, output_of(command));
    }
}

TEST_F(AsyncFileSystemTest, StatScanAndResolve) {
    write_async_text(m_dir.path() / "b.py", "12345");
    write_async_text(m_dir.path() / "A.PY", "x");
    fs::create_directories(m_dir.path() / "sub" / "deep");
    write_async_text(m_dir.path() / "sub" / "deep" / "c.py", "");
    write_async_text(m_dir.path() / "sub" / "d.txt", "");
    fs::create_directory_symlink(m_dir.path() / "sub", m_dir.path() / "sublink");
    std::string root = m_dir.path().string();

    struct stat_capture final : public stat_file_callback {
        stat_capture(bool* success, file_info* info, std::string* path)
            : m_success(success), m_info(info), m_path(path) {}
        // The path text is copied separately because the record's path refers to text that lives
        // for this call only. Afterwards the test uses the copied record for its size and takes
        // the path from the string.
        void on_stat(substring, bool success, const file_info* info) override {
            *m_success = success;
            *m_info = *info;
            *m_path = info->path.to_string();
        }
        bool* m_success;
        file_info* m_info;
        std::string* m_path;
    };
    struct scan_capture final : public scan_dir_callback {
        scan_capture(std::vector<std::string>* paths, bool* done) : m_paths(paths), m_done(done) {}
        // Called on a worker during the walk, hence the check that this is not the io_compute
        // thread. The slash in the suffix makes the whole name match, so a folder called
        // "knee-deep" would still be entered.
        bool should_descend(const file_info& dir) override {
            EXPECT_NE(thread_name(), "io_compute");
            return !dir.path.view().ends_with("/deep");
        }
        void on_scan(substring, const std::vector<file_info>& entries) override {
            for (const file_info& e : entries)
                m_paths->push_back(e.path.to_string());
            *m_done = true;
        }
        std::vector<std::string>* m_paths;
        bool* m_done;
    };
    struct log_capture final : public log_listener {
        // The scan's lines are logged off the test thread, so the list needs a lock.
        void on_log(log_record, const char* text) override {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(text);
        }
        std::mutex lock;
        std::vector<std::string> lines;
    } logged;
    // The listener is a local object registered by address, so it has to be removed before this
    // function returns.
    add_log_listener(&logged);

    default_file_system files(&m_main_queue, 2);
    bool success = false;
    file_info info;
    std::string info_path;
    files.stat_file(root + "/b.py", std::make_unique<stat_capture>(&success, &info, &info_path), 0);
    run_until([&] { return success; });
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info_path, root + "/b.py");

    // The recursive scan refuses "deep": its own entry stays, its contents do not.
    std::vector<std::string> paths;
    bool done = false;
    files.scan_dir(root + "/sub", "", true, std::make_unique<scan_capture>(&paths, &done), 2);
    run_until([&] { return done; });
    // Whole vectors are compared, so the order of the entries counts as well as their names.
    EXPECT_EQ(paths, (std::vector<std::string>{root + "/sub/d.txt", root + "/sub/deep"}));

    // Without recursion: the root's members that match the pattern, in any letter case; no log.
    paths.clear();
    done = false;
    files.scan_dir(root, "*.py", false, std::make_unique<scan_capture>(&paths, &done), 2);
    run_until([&] { return done; });
    // "sub" is absent because its name does not match, and the c.py below it because the scan
    // stays in the root.
    EXPECT_EQ(paths, (std::vector<std::string>{root + "/A.PY", root + "/b.py"}));
    remove_log_listener(&logged);
    // Exactly these two lines are expected, so the stat and the scan without recursion must have
    // logged nothing. The list is read without its lock because the listener has been removed.
    EXPECT_EQ(logged.lines,
              (std::vector<std::string>{"scanning " + root + "/sub", "scanned " + root + "/sub"}));

    // The shared results own their record's path; the link flag only with link detection.
    SP<async_stat_result> plain = files.stat_file_result(root + "/sublink");
    SP<async_stat_result> linked = files.stat_file_link_result(root + "/sublink");
    SP<async_stat_result> missing = files.stat_file_result(root + "/missing");
    SP<async_path_result> target = files.real_path_result(root + "/sublink");
    SP<async_path_result> itself = files.real_path_result(root + "/b.py");
    run_until([&] {
        return plain->ready() && linked->ready() && missing->ready() && target->ready() &&
               itself->ready();
    });
    ASSERT_TRUE(plain->get().has_value());
    ASSERT_TRUE(linked->get().has_value());
    // The mask keeps the two flags of interest and drops the rest, so equality here proves that
    // the link flag is absent as well as that the directory flag is set.
    EXPECT_EQ((*plain->get())->flags & 3u, file_info::flag_directory);
    EXPECT_EQ((*linked->get())->flags & 3u, file_info::flag_directory | file_info::flag_link);
    // The copy constructor points the path at the copy's own text. A memberwise copy would leave
    // it pointing into the string of the result released on the next line.
    std::optional<owned_file_info> copy = plain->get();
    plain = nullptr; // the record's path must outlive the result it came from
    EXPECT_EQ(copy->info().path.view(), root + "/sublink");
    EXPECT_FALSE(missing->get().has_value());
    // The link was created with an absolute target, so the text written in it is already the full
    // path.
    EXPECT_EQ(target->get(), root + "/sub");
    EXPECT_EQ(itself->get(), root + "/b.py");
}

// Many files of many kinds read at once: every callback exactly once, its two steps on their
// threads in one order, and the bytes equal to what sha256sum reads.
TEST_F(AsyncFileSystemTest, TwentyThousandFilesAtRandomPriorities) {
    constexpr int file_count = 20000;
    std::mt19937 rng(20000);
    std::vector<std::string> paths;
    std::map<std::string, std::string> kinds;
    // File contents are random slices of this one block, which saves generating fresh bytes for
    // each file.
    std::vector<char> pool_bytes(256 * 1024 + 1);
    for (char& c : pool_bytes)
        c = static_cast<char>(rng());
    std::string readable_list;
    for (int i = 0; i < file_count; ++i) {
        std::string path = (m_dir.path() / ("f" + std::to_string(i))).string();
        paths.push_back(path);
        // Of 100 values, 0 to 2 give a missing file, 3 and 4 a FIFO, 5 to 7 a file with mode 0,
        // and the other 92 an ordinary file.
        unsigned kind = rng() % 100;
        if (kind < 3) {
            kinds[path] = "missing";
        } else if (kind < 5) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            kinds[path] = "fifo";
        } else {
            // Sizes spread evenly over the orders of magnitude from 0 to 256 KiB.
            double u = std::uniform_real_distribution<double>(0, 1)(rng);
            // An even u gives sizes even on a logarithmic scale: u = 0 yields 0, u = 0.5 yields
            // 512 - 1 = 511, and u close to 1 yields nearly 256 KiB.
            size_t size = static_cast<size_t>(std::pow(256.0 * 1024 + 1, u)) - 1;
            // The block is one byte longer than the largest size, so the divisor is at least 1 and
            // the slice ends inside the block.
            size_t offset = rng() % (pool_bytes.size() - size);
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(pool_bytes.data() + offset, 1, size, f);
            std::fclose(f);
            if (kind < 8) {
                chmod(path.c_str(), 0);
                kinds[path] = "unreadable";
            } else {
                kinds[path] = "file";
            }
            // FIFOs are left off the list because sha256sum would wait for a writer on them;
            // missing files have nothing to digest. Both then lack an expected digest, which marks
            // them as reads that must fail.
            readable_list += path + '\n';
        }
    }
    // What an outside reader gets (root may read a mode-0 file; others may not).
    write_async_text(m_dir.path() / "list", readable_list);
    std::map<std::string, std::string> expected = sha256sums(m_dir.path() / "list");

    read_log log;
    log.ui = std::this_thread::get_id();
    fs::create_directory(m_dir.path() / "mirror");
    log.mirror = (m_dir.path() / "mirror").string();
    {
        default_file_system files(&m_main_queue, 2);
        // The maximum of 1 MiB is above the largest file, so no read here fails for its size.
        for (const std::string& path : paths)
            files.read_file(path, std::make_unique<recording_read>(&log), 1 << 20,
                            static_cast<int>(rng() % 8));
        run_until([&] { return log.alive.load() == 0; });
    }
    EXPECT_EQ(log.wrong_thread.load(), 0);
    EXPECT_EQ(log.destroyed_off_ui.load(), 0);
    EXPECT_EQ(log.async_order.size(), paths.size());
    // Priorities decide the order in which requests are served, so neither list need follow the
    // order of queuing; what must hold is that the two steps agree with each other.
    EXPECT_EQ(log.async_order, log.main_order);
    std::string mirrored_list;
    for (const std::string& path : paths)
        if (log.outcomes[path].present)
            mirrored_list += log.mirror + "/" + fs::path(path).filename().string() + '\n';
    write_async_text(m_dir.path() / "mirrored", mirrored_list);
    std::map<std::string, std::string> got = sha256sums(m_dir.path() / "mirrored");
    int mismatches = 0;
    for (const std::string& path : paths) {
        const read_outcome& o = log.outcomes[path];
        ASSERT_EQ(o.async_calls, 1) << path;
        ASSERT_EQ(o.main_calls, 1) << path;
        std::string name = fs::path(path).filename().string();
        auto sum = expected.find(name);
        bool readable = sum != expected.end();
        // Presence must match in both directions, and present bytes must have the original's
        // digest. got[name] gives an empty string for a copy without a digest, which counts as a
        // mismatch.
        if (o.present != readable || (readable && got[name] != sum->second)) {
            // Only the first four mismatches are printed in full; the count still covers them all.
            if (++mismatches < 5)
                ADD_FAILURE() << path << " (" << kinds[path] << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The pool is destroyed while requests wait on its lists and results wait on both queues; then
// the UI queue runs. Callbacks die on the UI thread, each once; nothing is touched after the pool
// is gone (ASan) and nothing leaks (LSan).
TEST_F(AsyncFileSystemTest, ShutdownWithWorkInFlight) {
    std::string small = (m_dir.path() / "small").string();
    write_async_text(small, "abc");
    read_log log;
    log.ui = std::this_thread::get_id();

    // Overrides neither step: it watches the callback's lifetime only, checking the destroying
    // thread and counting live objects.
    struct ui_only_stream final : public stream_file_callback {
        explicit ui_only_stream(std::thread::id ui, std::atomic<int>* alive)
            : m_ui(ui), m_alive(alive) {
            m_alive->fetch_add(1);
        }
        ~ui_only_stream() override {
            EXPECT_EQ(std::this_thread::get_id(), m_ui);
            m_alive->fetch_sub(1);
        }
        std::thread::id m_ui;
        std::atomic<int>* m_alive;
    };
    std::atomic<int> streams_alive{0};
    {
        default_file_system files(&m_main_queue, 2);
        for (int i = 0; i < 2000; ++i) {
            files.read_file(small, std::make_unique<recording_read>(&log), 100, i % 8);
            // Twenty streams join the 2000 reads. With chunks of one byte each has three to
            // deliver, so a stream can be cut off partway.
            if (i % 100 == 0)
                files.stream_file(small, 0, 0, 1,
                                  std::make_unique<ui_only_stream>(log.ui, &streams_alive), i % 8);
        }
        // Let some results reach the main queue before the pool goes. A loaded machine may not
        // have run a single request after a fixed sleep, so wait for the first one.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Nothing runs the main queue in this block, so whatever a worker's result puts there
        // stays until after the pool is destroyed.
        while (m_main_queue.size() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Some callbacks must still be alive here, or the draining below would have nothing to destroy
    // and the test would prove nothing about results that outlive the pool.
    EXPECT_GT(log.alive.load(), 0);
    m_ui.run_due();
    while (m_main_queue.size() > 0)
        m_ui.run_due();
    EXPECT_EQ(log.alive.load(), 0);
    EXPECT_EQ(streams_alive.load(), 0);
    EXPECT_EQ(log.destroyed_off_ui.load(), 0);
    EXPECT_EQ(log.async_order, log.main_order);
    // All the reads share one path and so one entry, whose totals cover the whole run: equal
    // counts mean that no result had its first step without its second.
    for (auto& [path, o] : log.outcomes) {
        EXPECT_EQ(o.async_calls, o.main_calls);
    }
}
