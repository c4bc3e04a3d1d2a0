// The asynchronous file system delivering to the UI thread's GLib loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "async_file_system.h"
#include "digest_test_support.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "px_main_thread_scheduler.h"

TEST(AsyncFileSystemUi, ReadFileResultContinuesOnTheUiThread) {
    digest_test::temp_folder dir;
    std::string path = (dir.path() / "settings").string();
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the read starts.
    std::ofstream(path) << "{\"font_size\": 12}";
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    px_main_thread_scheduler scheduler(&queue);
    const std::thread::id ui = std::this_thread::get_id();

    default_file_system files(&queue, 2);
    bool on_ui = false;
    auto length = scheduler.then(files.read_file_result(path, 1 << 20),
                                 [&](const std::optional<std::string>& bytes) {
                                     on_ui = std::this_thread::get_id() == ui;
                                     // -1 marks a read without a result, which an empty file's
                                     // size of 0 could not.
                                     return bytes ? static_cast<int>(bytes->size()) : -1;
                                 });
    auto missing =
        scheduler.then(files.read_file_result(path + ".missing", 1 << 20),
                       [](const std::optional<std::string>& bytes) { return bytes.has_value(); });
    // The continuations need this thread's loop to turn, so the test pumps it until both futures
    // are ready instead of blocking on get().
    ASSERT_TRUE(loop.pump_until([&] { return length->ready() && missing->ready(); }));
    EXPECT_TRUE(on_ui);
    // The text {"font_size": 12} is 17 bytes long.
    EXPECT_EQ(length->get(), 17);
    EXPECT_FALSE(missing->get());
}

// Callback objects may hold UI objects: they must die on the UI thread, after their main step,
// also when the file system goes away with work still in flight.
TEST(AsyncFileSystemUi, CallbacksDieOnTheUiThreadAcrossShutdown) {
    digest_test::temp_folder dir;
    std::string path = (dir.path() / "a").string();
    std::ofstream(path) << "abc";
    test_main_loop loop;
    work_queue queue;
    glib_work_queue_runner runner(&queue, loop.context());
    const std::thread::id ui = std::this_thread::get_id();
    // The counters are plain ints without a lock, which works only while creation, delivery and
    // destruction all stay on the UI thread; the destructor checks its own part of that.
    struct ui_callback final : public read_file_callback {
        ui_callback(std::thread::id ui, int* alive, int* delivered)
            : m_ui(ui), m_alive(alive), m_delivered(delivered) {
            ++*m_alive;
        }
        ~ui_callback() override {
            EXPECT_EQ(std::this_thread::get_id(), m_ui);
            --*m_alive;
        }
        void on_read(substring, const char* bytes, size_t size) override {
            EXPECT_EQ(std::string(bytes, size), "abc");
            ++*m_delivered;
        }
        std::thread::id m_ui;
        int* m_alive;
        int* m_delivered;
    };
    // Declared outside the inner scope, as callbacks may still write to them after the file system
    // is gone.
    int alive = 0, delivered = 0;
    {
        default_file_system files(&queue, 2);
        for (int i = 0; i < 500; ++i)
            files.read_file(path, std::make_unique<ui_callback>(ui, &alive, &delivered), 16, i % 8);
        // Leaving the scope once at least 50 of the 500 reads have been delivered destroys the
        // file system while others may still be under way.
        ASSERT_TRUE(loop.pump_until([&] { return delivered >= 50; }));
    }
    // Callbacks left over may still need the loop in order to die on this thread; the queue and
    // its runner outlive the scope, so pumping goes on until none is alive.
    ASSERT_TRUE(loop.pump_until([&] { return alive == 0; }));
    // Only a lower bound holds, since how many more reads get through depends on timing.
    EXPECT_GE(delivered, 50);
}
