#include "glib_work_queue_runner.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <memory>

#include "clock.h"
#include "glib_fd_watch.h"
#include "log.h"
#include "notification_manager.h"
#include "px_error_message_box.h"

namespace {

// A source that is ready exactly when its ready time says so; the wake arms it with ready time 0
// (g_source_set_ready_time may be called from any thread and wakes the context).
gboolean dispatch_wake(GSource* source, GSourceFunc callback, gpointer user_data) {
    g_source_set_ready_time(source, -1);
    return callback(user_data);
}

GSourceFuncs g_wake_funcs = {nullptr, nullptr, dispatch_wake, nullptr, nullptr, nullptr};

// A plain pointer: a static owner would be destroyed at exit in no fixed order with ui_work_queue,
// which it detaches from. px_shutdown_ui_services deletes it.
glib_work_queue_runner* g_ui_runner = nullptr;

void show_error_box(const char* message) {
    px_error_message_box(nullptr, message);
}

} // namespace

glib_work_queue_runner::glib_work_queue_runner(work_queue* queue, GMainContext* context)
    : m_queue(queue), m_context(context ? context : g_main_context_default()) {
    g_main_context_ref(m_context);
    m_wake_source = g_source_new(&g_wake_funcs, sizeof(GSource));
    g_source_set_callback(m_wake_source, &glib_work_queue_runner::on_wake_source, this, nullptr);
    // A nested loop inside an item must be able to run the step again.
    g_source_set_can_recurse(m_wake_source, TRUE);
    g_source_set_ready_time(m_wake_source, -1);
    g_source_attach(m_wake_source, m_context);
    m_queue->set_runner(this);
    // Items pushed before the runner existed woke nobody.
    wake();
}

glib_work_queue_runner::~glib_work_queue_runner() {
    m_queue->set_runner(nullptr);
    remove_timer();
    g_source_destroy(m_wake_source);
    g_source_unref(m_wake_source);
    g_main_context_unref(m_context);
}

void glib_work_queue_runner::wake() {
    if (m_wake_outstanding.exchange(true))
        return;
    m_wakes.fetch_add(1);
    g_source_set_ready_time(m_wake_source, 0);
}

int glib_work_queue_runner::on_wake_source(void* self) {
    static_cast<glib_work_queue_runner*>(self)->run_step();
    return G_SOURCE_CONTINUE;
}

int glib_work_queue_runner::on_timer(void* raw) {
    auto* self = static_cast<glib_work_queue_runner*>(raw);
    self->remove_timer();
    self->run_step();
    return G_SOURCE_REMOVE;
}

void glib_work_queue_runner::run_step() {
    m_wake_outstanding.store(false);
    bool continued_batch = m_batch_position < m_batch.size();
    if (!continued_batch) {
        m_batch.clear();
        m_batch_position = 0;
        m_queue->take_due(m_batch, &m_next_deadline);
    }
    while (m_batch_position < m_batch.size()) {
        // Moved out first: a nested step may refill the batch while this item runs.
        std::unique_ptr<work_item> item = std::move(m_batch[m_batch_position++].item);
        try {
            item->run();
        } catch (const std::exception& e) {
            // Nothing may unwind through the main loop's C frames.
            log_line() << "work item failed: " << e.what();
        } catch (...) {
            log_line() << "work item failed";
        }
        item.reset();
        if (m_after_item)
            m_after_item();
    }
    m_batch.clear();
    m_batch_position = 0;
    // A step that only finished a batch (inside a nested loop) consumed the wake of whatever was
    // pushed meanwhile without taking it from the queue: wake again so that the next iteration
    // does, instead of leaving it until some later push.
    if (continued_batch)
        wake();
    if (m_next_deadline != 0) {
        set_timer(m_next_deadline);
        m_next_deadline = 0;
    }
}

void glib_work_queue_runner::set_timer(int64_t deadline) {
    remove_timer();
    int64_t delay = std::max<int64_t>(0, deadline - clock_now_ms());
    m_timer = g_timeout_source_new(static_cast<guint>(std::min<int64_t>(delay, G_MAXUINT)));
    m_timer_deadline = deadline;
    g_source_set_callback(m_timer, &glib_work_queue_runner::on_timer, this, nullptr);
    g_source_set_can_recurse(m_timer, TRUE);
    g_source_attach(m_timer, m_context);
}

void glib_work_queue_runner::remove_timer() {
    if (!m_timer)
        return;
    g_source_destroy(m_timer);
    g_source_unref(m_timer);
    m_timer = nullptr;
    m_timer_deadline = 0;
}

void px_init_ui_services(GMainContext* context) {
    set_ui_thread_to_current();
    delete g_ui_runner;
    g_ui_runner = new glib_work_queue_runner(&ui_work_queue, context);
    set_error_box_function(show_error_box);
    px_install_fd_watch(context);
}

void px_shutdown_ui_services() {
    px_uninstall_fd_watch();
    set_error_box_function(nullptr);
    delete g_ui_runner;
    g_ui_runner = nullptr;
}

glib_work_queue_runner* px_ui_queue_runner() {
    return g_ui_runner;
}
