#include "px_runtime.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "glib_work_queue_runner.h"
#include "work_queue.h"

namespace {

// The UI services on a private context: the loop runs headless, as the tests of the layers above
// run it.
class PxRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = g_main_context_new();
        px_init_ui_services(m_context);
        px_ui_queue_runner()->set_after_item([] { px_run_deferred_calls(); });
        // Bounds a broken loop: a test that hangs fails instead.
        m_guard = g_timeout_source_new(30000);
        g_source_set_callback(
            m_guard,
            [](gpointer) -> gboolean {
                ADD_FAILURE() << "loop did not end";
                px_quit_loops(-99);
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        g_source_attach(m_guard, m_context);
    }
    void TearDown() override {
        g_source_destroy(m_guard);
        g_source_unref(m_guard);
        px_shutdown_ui_services();
        ui_work_queue.clear();
        g_main_context_unref(m_context);
    }
    GMainContext* m_context = nullptr;
    GSource* m_guard = nullptr;
};

class fake_loop_window final : public px_loop_window {
public:
    explicit fake_loop_window(std::vector<std::string>* log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void flush_mouse_move() override { m_log->push_back(m_name + " flush"); }
    void idle() override {
        m_log->push_back(m_name + " idle");
        if (on_idle)
            on_idle();
    }
    std::function<void()> on_idle;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

} // namespace

// With nothing else happening, a timed item comes from the queue's timer, on time. Lateness under
// a loaded machine is retried; earliness never is.
TEST_F(PxRuntime, TimedItemRunsOnTimeWithNoInput) {
    int64_t best_lateness = INT64_MAX;
    for (int attempt = 0; attempt < 6 && best_lateness > 30; ++attempt) {
        int64_t due = clock_now_ms() + 500;
        int64_t ran_at = 0;
        ui_work_queue.post_function(
            [&] {
                ran_at = clock_now_ms();
                px_leave_loop();
            },
            500);
        px_message_loop();
        ASSERT_GE(ran_at, due);
        best_lateness = std::min(best_lateness, ran_at - due);
    }
    EXPECT_LE(best_lateness, 30);
}

TEST_F(PxRuntime, TwoPushesFromAThreadGiveOneWake) {
    glib_work_queue_runner* runner = px_ui_queue_runner();
    // Nothing pending: the first push arms the wake, the second finds it armed.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    uint64_t before = runner->wakes();
    std::vector<int> ran;
    std::thread pusher([&] {
        ui_work_queue.post_function([&] { ran.push_back(1); }, 0);
        ui_work_queue.post_function(
            [&] {
                ran.push_back(2);
                px_leave_loop();
            },
            0);
    });
    pusher.join();
    EXPECT_EQ(runner->wakes(), before + 1);
    px_message_loop();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(runner->wakes(), before + 1);
}

// A modal level inside a work item returns the code it was closed with; the outer level goes on
// with the rest of its batch and returns its own code.
TEST_F(PxRuntime, ModalLevelReturnsItsOwnExitCode) {
    std::vector<std::string> order;
    int32_t modal_result = 0;
    ui_work_queue.post_function(
        [&] {
            order.push_back("open modal");
            ++px_modal_depth;
            ui_work_queue.post_function(
                [&] {
                    order.push_back("close modal");
                    px_set_loop_exit_code(7);
                    px_leave_loop();
                },
                10);
            modal_result = px_message_loop();
            --px_modal_depth;
            order.push_back("modal returned");
            // Posted only now: a fixed delay could fall due before the modal level's own close on a
            // loaded machine, and the outer exit would end the modal level instead.
            ui_work_queue.post_function(
                [&] {
                    px_set_loop_exit_code(3);
                    px_leave_loop();
                },
                0);
        },
        0);
    ui_work_queue.post_function([&] { order.push_back("outer goes on"); }, 0);
    EXPECT_EQ(px_message_loop(), 3);
    EXPECT_EQ(modal_result, 7);
    // The outer batch continues inside the modal level, as a native modal loop would run it.
    EXPECT_EQ(order, (std::vector<std::string>{"open modal", "outer goes on", "close modal",
                                               "modal returned"}));
    EXPECT_EQ(px_loop_depth(), 0);
}

TEST_F(PxRuntime, LevelWithoutAnExitCodeReturnsMinusOne) {
    ui_work_queue.post_function([] { px_leave_loop(); }, 0);
    EXPECT_EQ(px_message_loop(), -1);
}

// A quit inside a nested level ends it and every enclosing level, each with the quit code.
TEST_F(PxRuntime, QuitEndsEveryLevel) {
    int32_t inner = 99;
    bool after_inner = false;
    ui_work_queue.post_function(
        [&] {
            px_set_loop_exit_code(5);
            ui_work_queue.post_function(
                [] {
                    px_set_loop_exit_code(7);
                    px_quit_loops(0);
                },
                0);
            inner = px_message_loop();
            after_inner = true;
        },
        0);
    EXPECT_EQ(px_message_loop(), 0);
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(after_inner);
    // The quit belongs to the levels it ended: a new loop runs normally.
    ui_work_queue.post_function([] { px_leave_loop(); }, 0);
    EXPECT_EQ(px_message_loop(), -1);
}

// Window calls deferred while a modal level is open wait for it to close; plain deferred calls
// run at once.
TEST_F(PxRuntime, DeferredWindowCallsWaitForTheModalLevel) {
    std::vector<std::string> order;
    ui_work_queue.post_function(
        [&] {
            ++px_modal_depth;
            ui_work_queue.post_function(
                [&] {
                    px_defer_window_call([&] { order.push_back("window call"); });
                    px_defer_call([&] { order.push_back("plain call"); });
                },
                0);
            ui_work_queue.post_function(
                [&] {
                    order.push_back("modal closes");
                    px_leave_loop();
                },
                20);
            px_message_loop();
            --px_modal_depth;
            order.push_back("depth lowered");
            // Posted only once the modal level is over, never on a fixed delay that a loaded
            // machine could let fall due inside it.
            ui_work_queue.post_function([&] { px_leave_loop(); }, 0);
        },
        0);
    px_message_loop();
    EXPECT_EQ(order, (std::vector<std::string>{"plain call", "modal closes", "depth lowered",
                                               "window call"}));
}

TEST_F(PxRuntime, DeferredLanesDrainInOrderWithCallsPushedWhileDraining) {
    std::vector<int> order;
    px_defer_window_call([&] { order.push_back(3); });
    px_defer_call([&] {
        order.push_back(1);
        px_defer_call([&] { order.push_back(2); });
    });
    px_defer_window_call([&] {
        order.push_back(4);
        // A window call that opens a modal dialog stops the draining of the window lane.
        ++px_modal_depth;
    });
    px_defer_window_call([&] { order.push_back(5); });
    px_run_deferred_calls();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    --px_modal_depth;
    px_run_deferred_calls();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

// Moves are flushed for every window at the end of a batch; idle work runs only when nothing is
// ready. A window that goes away during the walk is skipped.
TEST_F(PxRuntime, WindowsAreFlushedThenIdle) {
    std::vector<std::string> log;
    fake_loop_window a(&log, "a"), b(&log, "b");
    px_register_loop_window(&a);
    px_register_loop_window(&b);
    a.on_idle = [&] {
        px_unregister_loop_window(&b);
        px_leave_loop();
    };
    ui_work_queue.post_function([&] { log.push_back("item"); }, 0);
    px_message_loop();
    px_unregister_loop_window(&a);
    EXPECT_EQ(log, (std::vector<std::string>{"item", "a flush", "b flush", "a idle"}));
}

TEST_F(PxRuntime, CancelledTimeoutRunsNothing) {
    std::vector<std::string> ran;
    SP<timeout_work_proxy> kept = px_schedule_timeout([&] { ran.push_back("kept"); }, 5);
    SP<timeout_work_proxy> cancelled = px_schedule_timeout([&] { ran.push_back("cancelled"); }, 5);
    px_schedule_timeout([&] { ran.push_back("dropped handle"); }, 5);
    cancelled->cancel();
    ui_work_queue.post_function([] { px_leave_loop(); }, 40);
    px_message_loop();
    EXPECT_EQ(ran, (std::vector<std::string>{"kept", "dropped handle"}));
}

TEST(PxScale, FromGdkScaleFactorAndResolution) {
    struct {
        int32_t factor;
        double dpi;
        double scale;
    } cases[] = {
        {1, 96, 1}, {2, 96, 2}, {1, 144, 1.5}, {2, 144, 3},    {1, 96.000000000001, 1},
        {1, -1, 1}, {1, 0, 1},  {0, 96, 1},    {3, 120, 3.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.dpi);
        EXPECT_DOUBLE_EQ(px_scale_from_gdk(c.factor, c.dpi), c.scale);
    }
    EXPECT_EQ(px_scale_from_gdk(1, 96.000000000001), 1.0);
}
