/*
 * Runs real threads to check both ways of giving up a handle, and the cut applied to thread names.
 * State passes through the void* argument to objects on the test's stack, so each test waits for
 * its thread, by joining or through a promise, before reading results.
 */
#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

uint32_t set_flag(void* arg) {
    static_cast<std::atomic<int>*>(arg)->store(1);
    // The value goes unchecked: wait_and_close_handle reports only whether the join worked.
    return 7;
}

struct name_probe {
    const char* name;
    char seen[32];
};

// Setting and reading both happen on the new thread because each call acts on its caller, which
// also leaves the test runner's own name alone.
uint32_t name_and_read(void* arg) {
    auto* probe = static_cast<name_probe*>(arg);
    set_thread_name_for_debugger(probe->name);
    get_thread_name(probe->seen, sizeof probe->seen);
    return 0;
}

} // namespace

TEST(Thread, WaitAndCloseJoinsAThreadThatAlreadyEnded) {
    std::atomic<int> flag{0};
    thread_handle h = create_thread(set_flag, &flag);
    ASSERT_NE(h, nullptr);
    // Let it finish first: the wait must still succeed at once.
    for (int i = 0; i < 5000 && flag.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(wait_and_close_handle(h));
    EXPECT_EQ(flag.load(), 1);
    EXPECT_FALSE(wait_and_close_handle(nullptr));
}

TEST(Thread, ClosedHandleLetsTheThreadRunOn) {
    std::promise<void> go;
    std::promise<void> done;
    struct ctx {
        std::promise<void>* go;
        std::promise<void>* done;
        std::shared_future<void> go_future;
    } c{&go, &done, go.get_future().share()};
    thread_handle h = create_thread(
        [](void* raw) -> uint32_t {
            auto* c = static_cast<ctx*>(raw);
            c->go_future.wait();
            c->done->set_value();
            return 0;
        },
        &c);
    ASSERT_NE(h, nullptr);
    close_handle_at(&h);
    EXPECT_EQ(h, nullptr);
    close_handle_at(&h); // null is ignored
    // The thread stays blocked on go until after the handle is closed, so reaching done shows that
    // it ran on without an owner.
    go.set_value();
    // The time limit turns a thread that never finishes into a failed check here.
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(Thread, NamesAreCutToFifteenBytesOnACharacterBoundary) {
    struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"io_worker", "io_worker"},
        {"file_read_thread", "file_read_threa"},
        {"index_builder", "index_builder"},
        {"exactly15bytes!", "exactly15bytes!"},
        // "é" is two bytes at offsets 14 and 15: it must go whole.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        name_probe probe{c.name, {}};
        thread_handle h = create_thread(name_and_read, &probe);
        ASSERT_NE(h, nullptr);
        // The join also makes the thread's plain writes to probe.seen visible, so no atomic is
        // needed.
        ASSERT_TRUE(wait_and_close_handle(h));
        EXPECT_STREQ(probe.seen, c.expected);
        // Checks the computed length against the name the system stored: "file_read_thread" has 16
        // bytes and keeps 15, while the split two-byte character brings the cut down to 14.
        EXPECT_EQ(thread_name_length(c.name), static_cast<int>(std::strlen(c.expected)));
    }
}
