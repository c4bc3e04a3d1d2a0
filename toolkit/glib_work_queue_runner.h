#pragma once
// glib_work_queue_runner: the UI thread's runner of a work_queue, over GLib's main loop.
//
// A wake (any thread) arms one GLib source on the UI thread's GMainContext; a wake while one is
// outstanding does nothing. The step, run from that source or from the timer, clears the mark and,
// when its batch is empty, refills it with work_queue::take_due; it then runs the batch one item at
// a time from the front (run, delete, then the after-item hook), so that a nested main loop inside
// an item (a modal dialog) goes on with the rest of the same batch. When the batch is done and a
// next deadline was reported, a GLib timeout is set for max(0, deadline - clock_now_ms()) ms; it
// removes itself and runs the step again.
//
// Guarantees relied on by the whole system: items posted to the queue run on the UI thread, in
// queue order, never before their deadline.
//
// Thread-safety: wake() from any thread; everything else on the thread that runs the context.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "work_queue.h"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

class glib_work_queue_runner final : public work_queue_runner {
public:
    // Attaches to the queue. Its sources go on `context` (null: GLib's global default context).
    glib_work_queue_runner(work_queue* queue, GMainContext* context = nullptr);
    // Detaches from the queue and removes its sources. Items of an unfinished batch are deleted
    // without running; items still in the queue stay there.
    ~glib_work_queue_runner() override;
    glib_work_queue_runner(const glib_work_queue_runner&) = delete;
    glib_work_queue_runner& operator=(const glib_work_queue_runner&) = delete;

    void wake() override;

    // One step, as the wake source and the timer run it. UI thread.
    void run_step();

    // Runs after every item (the toolkit drains its deferred calls there). UI thread.
    void set_after_item(std::function<void()> hook) { m_after_item = std::move(hook); }

    GMainContext* context() const { return m_context; }
    // How many wakes armed the source (coalesced wakes do not count). For tests.
    uint64_t wakes() const { return m_wakes.load(); }
    // The deadline the pending timer waits for, 0 when none is set (for tests).
    int64_t timer_deadline() const { return m_timer ? m_timer_deadline : 0; }

private:
    static int on_wake_source(void* self);
    static int on_timer(void* self);
    void set_timer(int64_t deadline);
    void remove_timer();

    work_queue* m_queue;
    GMainContext* m_context;
    GSource* m_wake_source = nullptr;
    GSource* m_timer = nullptr;
    int64_t m_timer_deadline = 0;
    std::atomic<bool> m_wake_outstanding{false};
    std::atomic<uint64_t> m_wakes{0};
    std::vector<work_queue_entry> m_batch;
    size_t m_batch_position = 0;
    int64_t m_next_deadline = 0;
    std::function<void()> m_after_item;
};

// The toolkit's set-up of what the foundation needs from it: the calling thread becomes the UI
// thread, a glib_work_queue_runner drains ui_work_queue on `context` (null: GLib's default), and
// px_error_message_box becomes NotificationManager's error box. px_shutdown_ui_services undoes it.
void px_init_ui_services(GMainContext* context = nullptr);
void px_shutdown_ui_services();
// The runner installed by px_init_ui_services, or null.
glib_work_queue_runner* px_ui_queue_runner();
