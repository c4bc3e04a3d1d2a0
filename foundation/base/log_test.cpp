/*
 * Drives the logging functions from outside: lines go in through log_line, log_write or
 * log_dispatch, and test listeners or a debug sink record what comes out. The listener list, the
 * debug flag and the sink are process-wide, so a test that changes them puts them back before it
 * finishes. The last tests hold one thread inside on_log with promises and futures while another
 * thread removes a listener.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Owns copies of the strings because the text given to on_log is valid only during the call.
// on_log fills this by position, so the order of the fields matters: function, file, text, number.
struct line {
    std::string function, file, text;
    int32_t number;
};

// Collects what it receives; thread-safe.
class collecting_listener : public log_listener {
public:
    void on_log(log_record record, const char* text) override {
        // Dispatch calls listeners without holding the log lock, so several logging threads can be
        // in here at once.
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back({record.function, record.file, text, record.line});
        EXPECT_EQ(record.reserved, 0);
    }
    // Returns a copy made under the lock, so the caller can walk it without holding the lock.
    std::vector<line> lines() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<line> m_lines;
};

// Registers a listener for one scope.
struct scoped_listener {
    explicit scoped_listener(log_listener* l) : l(l) { add_log_listener(l); }
    // In the tests the listener is declared before its scoped_listener, so this runs first and
    // unregisters the listener while it still exists.
    ~scoped_listener() { remove_log_listener(l); }
    log_listener* l;
};

// At namespace scope because a sink is a plain function pointer, and a lambda that converts to one
// cannot capture a local vector.
std::vector<std::string> g_debug_lines;

} // namespace

TEST(Log, ListenersReceiveEveryLineWithItsOrigin) {
    collecting_listener listener;
    scoped_listener reg(&listener);
    add_log_listener(&listener); // a second registration is ignored
    log_line() << "value " << 42 << ' ' << 1.5;
    log_line() << "";
    log_line("crawl", "index/crawler.cpp", 311) << "indexing";
    // These four calls each carry one null text and must be dropped. The first three stop in
    // log_write, the last in log_dispatch, so the count below stays at 3.
    log_write(nullptr, "", 0, "x");
    log_write("", nullptr, 0, "x");
    log_write("", "", 0, nullptr);
    log_dispatch(log_record{"", "", 0, 0}, nullptr);
    std::vector<line> got = listener.lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "value 42 1.5");
    EXPECT_EQ(got[0].function, "");
    EXPECT_EQ(got[0].number, 0);
    EXPECT_EQ(got[1].text, ""); // an empty line is still a line
    EXPECT_EQ(got[2].function, "crawl");
    EXPECT_EQ(got[2].file, "index/crawler.cpp");
    EXPECT_EQ(got[2].number, 311);
}

TEST(Log, DebugMirrorOnlyWithTheFlag) {
    g_debug_lines.clear();
    set_debug_output_sink([](const char* text) { g_debug_lines.push_back(text); });
    // The sink is already set but the flag is still off, so log_write skips the mirror.
    log_line() << "quiet";
    EXPECT_TRUE(g_debug_lines.empty());
    set_debug_logging(true);
    log_line() << "loud";
    log_line("run", "src\\app\\main.cc", 7) << "text";
    // Flag and sink outlive the test, so both are reset before the checks, where a failed ASSERT
    // would leave early.
    set_debug_logging(false);
    set_debug_output_sink(nullptr);
    ASSERT_EQ(g_debug_lines.size(), 2u);
    // The origin ":0" is padded with 63 blanks to 65 characters; one more blank separates it from
    // the text.
    EXPECT_EQ(g_debug_lines[0], ":0" + std::string(63, ' ') + " loud\n");
    // "main.cc:7   run" has 15 characters: 8 up to the colon, 3 for the left-aligned line number,
    // a blank and 3 for the name. That leaves 65 - 15 = 50 blanks of padding.
    EXPECT_EQ(g_debug_lines[1], "main.cc:7   run" + std::string(65 - 15, ' ') + " text\n");
}

TEST(Log, OriginFormatTable) {
    std::string long_function(200, 'f');
    // expected holds the origin before padding; the loop below adds the blanks. In the last row
    // "x.cc:1   " takes 9 characters, so 118 of the 200 letters fit in the 127 bytes.
    struct {
        const char* function;
        const char* file;
        int32_t line;
        std::string expected;
    } cases[] = {
        {"fn", "a\\b\\c.cc", 7, "c.cc:7   fn"},
        {"fn", "foundation/log.cpp", 12, "log.cpp:12  fn"},
        {"fn", "plain.cc", 1234, "plain.cc:1234 fn"},
        {"", "", 0, ":0  "},
        {long_function.c_str(), "x.cc", 1, "x.cc:1   " + long_function.substr(0, 127 - 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        char out[128];
        format_log_origin(c.function, c.file, c.line, out);
        std::string expected = c.expected;
        if (expected.size() < 65)
            expected.resize(65, ' ');
        // An origin that already fills 127 bytes gets no separating blank, as in the last row.
        if (expected.size() < 127)
            expected.push_back(' ');
        EXPECT_EQ(std::string(out), expected);
        EXPECT_LE(std::strlen(out), 127u);
    }
}

TEST(Log, LinesFromManyThreadsAllArrive) {
    collecting_listener listener;
    scoped_listener reg(&listener);
    constexpr int threads = 8, per_thread = 500;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            // One thread finishes dispatching a line before it starts the next, which is what
            // makes the order check below valid.
            for (int i = 0; i < per_thread; ++i)
                log_line() << "t" << t << " " << i;
        });
    for (std::thread& t : pool)
        t.join();
    std::vector<line> got = listener.lines();
    ASSERT_EQ(got.size(), static_cast<size_t>(threads * per_thread));
    // next[t] is the number expected next from thread t. Lines of different threads may interleave
    // freely, so order is checked per thread.
    std::vector<int> next(threads, 0);
    for (const line& l : got) {
        int t = 0, i = 0;
        ASSERT_EQ(std::sscanf(l.text.c_str(), "t%d %d", &t, &i), 2);
        EXPECT_EQ(i, next[t]++) << "each thread's lines arrive in its order";
    }
}

TEST(Log, ListenerMayRemoveItselfLogAndAddOthersFromItsCall) {
    collecting_listener late;
    struct self_removing : log_listener {
        collecting_listener* late;
        int calls = 0;
        void on_log(log_record, const char* text) override {
            ++calls;
            // This listener is still registered when it logs "inner", so it is called again for
            // that line. Without this return the calls would nest without end.
            if (std::strcmp(text, "inner") == 0)
                return;
            // Added before "inner" is logged: that nested dispatch takes a fresh copy of the list
            // and so reaches late.
            add_log_listener(late);
            log_line() << "inner"; // logging from a listener must not deadlock
            // Its own "outer" call is still running, so the slot has calls == 1. Removal finds
            // that one call on this thread's stack and returns instead of waiting for itself.
            remove_log_listener(this);
        }
    } first;
    first.late = &late;
    add_log_listener(&first);
    log_line() << "outer";
    log_line() << "after";
    // late lives on this test's stack and must leave the list before the test returns.
    remove_log_listener(&late);
    EXPECT_EQ(first.calls, 2); // "outer", then "inner" from inside its own call
    std::vector<line> got = late.lines();
    // Added during the dispatch of "outer": it hears "inner" and "after", not "outer".
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "inner");
    EXPECT_EQ(got[1].text, "after");
}

// A listener removed and destroyed on one thread while another thread's dispatch is under way
// (with that listener still ahead in its copy of the list) is never called afterwards.
TEST(Log, RemovedAndDestroyedListenerIsNotCalledByARunningDispatch) {
    std::promise<void> first_entered, release_first;
    std::shared_future<void> release = release_first.get_future().share();
    struct blocking : log_listener {
        std::promise<void>* entered;
        std::shared_future<void> release;
        void on_log(log_record, const char*) override {
            // A promise can be set only once, so just one line may reach this listener.
            entered->set_value();
            release.wait();
        }
    } first;
    first.entered = &first_entered;
    first.release = release;
    auto* second = new collecting_listener;
    // Registration order matters: first must block while second is still ahead in the dispatch's
    // copy of the list.
    add_log_listener(&first);
    add_log_listener(second);

    std::thread logger([] { log_line() << "racing"; });
    ASSERT_EQ(first_entered.get_future().wait_for(std::chrono::seconds(30)),
              std::future_status::ready);
    remove_log_listener(second); // returns at once: nobody is inside it
    delete second;               // ASan reports a use after free if it is still called
    // The dispatch now goes on to second's slot, finds it marked removed and skips it without
    // touching the deleted listener.
    release_first.set_value();
    logger.join();
    remove_log_listener(&first);
}

// Removing a listener waits while another thread is inside its on_log.
TEST(Log, RemovalWaitsForACallInProgress) {
    std::promise<void> entered, release_call;
    std::shared_future<void> release = release_call.get_future().share();
    std::atomic<bool> call_finished{false};
    struct blocking : log_listener {
        std::promise<void>* entered;
        std::shared_future<void> release;
        std::atomic<bool>* finished;
        void on_log(log_record, const char*) override {
            entered->set_value();
            release.wait();
            // The last action of the call, so a remover that sees true knows on_log had done its
            // work.
            finished->store(true);
        }
    } listener;
    listener.entered = &entered;
    listener.release = release;
    listener.finished = &call_finished;
    add_log_listener(&listener);
    std::thread logger([] { log_line() << "slow"; });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        remove_log_listener(&listener);
        removed.store(true);
        // Checked straight after removal returns. If removal did not wait, the flag could still be
        // false here.
        EXPECT_TRUE(call_finished.load()) << "removal returned while the call was running";
    });
    // Give the remover a moment to block; the outcome must be the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must come before the joins: the logger waits for this release, and the remover may be
    // waiting for the logger's call to end.
    release_call.set_value();
    remover.join();
    logger.join();
    EXPECT_TRUE(removed.load());
}
