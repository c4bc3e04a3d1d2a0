/*
 * Turns error reports into log lines and queued error boxes, and passes status text to a callback.
 * An error is logged at once on the calling thread; the repeat check and the post happen under one
 * lock, and the box opens when the queue runs the posted function. The manager and the box
 * function are process-wide atomic pointers.
 */
#include "notification_manager.h"

#include <atomic>
#include <cstdio>

#include "clock.h"
#include "lock.h"
#include "log.h"
#include "work_queue.h"

namespace {

// The release store pairs with the acquire load, so a thread that sees the pointer also sees the
// object it points to fully built.
std::atomic<NotificationManager*> g_manager{nullptr};
std::atomic<error_box_function> g_error_box{nullptr};

void show_error_box(const std::string& text) {
    if (error_box_function box = g_error_box.load(std::memory_order_acquire)) {
        box(text.c_str());
        return;
    }
    std::fprintf(stderr, "error: %s\n", text.c_str());
}

} // namespace

NotificationManager::NotificationManager(bool quiet, work_queue* boxes_to)
    : m_quiet(quiet), m_boxes_to(boxes_to ? boxes_to : &ui_work_queue) {
    new_critical_section(&m_lock);
}

NotificationManager::~NotificationManager() {
    m_status_callback = nullptr;
    delete_critical_section(&m_lock);
}

void NotificationManager::show_error(const std::string& text) {
    log_line() << "error: " << text;
    if (m_quiet)
        return;
    int64_t now = clock_now_ms();
    critical_section_guard guard(&m_lock);
    // With a box shown at 1000, the same text is dropped at 2999 and shown again at 3000. A
    // dropped report leaves the time alone, so a steady stream still opens a box every 2000 ms.
    if (text != m_last_message || now >= m_last_shown_time + repeat_interval_ms) {
        m_last_message = text;
        m_last_shown_time = now;
        // The function keeps its own copy of the text, as the caller's string may be gone when it
        // runs. Posting under the lock keeps the boxes in the order of the decisions.
        m_boxes_to->post_function([text] { show_error_box(text); }, 0);
    }
}

void NotificationManager::set_status(const std::string& text) {
    // Stored before the call, so status() already gives the new text inside the callback.
    m_status = text;
    if (m_status_callback)
        m_status_callback(m_status);
}

void NotificationManager::set_status_callback(std::function<void(const std::string&)> callback) {
    m_status_callback = std::move(callback);
}

NotificationManager* notification_manager() {
    return g_manager.load(std::memory_order_acquire);
}

void set_notification_manager(NotificationManager* manager) {
    g_manager.store(manager, std::memory_order_release);
}

void set_error_box_function(error_box_function box) {
    g_error_box.store(box, std::memory_order_release);
}
