#pragma once
// log_message_router: the application's main log listener. It registers itself for every log
// line while it lives and hands each line, on the UI thread, to its delivery function and to the
// downstream listeners (console panels) in registration order: at once for a line logged there;
// a line logged on any other thread is copied into one list of waiting lines (so one thread's
// lines keep their order), and a single item on the UI queue hands them over in batches of at
// most max_batch_lines lines or max_batch_bytes bytes per UI turn, posting itself again while
// lines wait. A flood of logging from workers thus costs the UI thread a bounded slice per turn
// instead of one queue item per line. Lines still waiting when the router is destroyed are
// dropped.
//
// Until stop_keeping (the end of loading) it also keeps the lines, so that a console panel made
// during start-up can be given every line since the start (replay_kept_lines). Only the newest
// max_kept_lines are kept, so a start that never finishes loading does not grow without bound.
//
// Thread-safety: construct, destroy, add or remove listeners, replay and stop on the UI thread;
// on_log from any thread.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "console_log_source.h"
#include "log.h"

class work_queue;

class log_message_router : public log_listener, public console_log_source {
public:
    using delivery = std::function<void(const log_record& record, const std::string& text)>;

    // All a console shows.
    static constexpr size_t max_kept_lines = 3000;
    // The most lines, and bytes of text, handed over from other threads in one UI turn (at least
    // one line is).
    static constexpr size_t max_batch_lines = 3000;
    static constexpr size_t max_batch_bytes = size_t(1) << 20;

    explicit log_message_router(delivery deliver = nullptr, work_queue* ui_queue = nullptr);
    ~log_message_router() override;
    log_message_router(const log_message_router&) = delete;
    log_message_router& operator=(const log_message_router&) = delete;

    void on_log(log_record record, const char* text) override;

    // A downstream listener, not owned; it must be removed before it goes.
    void add_listener(log_listener* listener) override;
    void remove_listener(log_listener* listener) override;
    // Hands the listener every kept line, oldest first.
    void replay_kept_lines(log_listener& listener) override;
    // Drops the kept lines and keeps none from now on.
    void stop_keeping();
    bool keeping() const;
    size_t kept_count() const;
    // Lines logged on other threads not yet handed over.
    size_t waiting_count() const;

private:
    struct kept_line {
        log_record record;
        std::string text;
    };
    struct shared_state {
        delivery deliver;
        bool alive = true; // UI thread only, as everything below
        bool keeping = true;
        std::deque<kept_line> kept;
        std::vector<log_listener*> listeners;
        // Lines from other threads, guarded by the mutex; drain_posted: an item that hands them
        // over is on the UI queue.
        mutable std::mutex waiting_mutex;
        std::deque<kept_line> waiting;
        bool drain_posted = false;
    };
    static void deliver(shared_state& state, const log_record& record, const std::string& text);
    // Hands over one batch of waiting lines; posts itself again while more wait.
    static void drain(const std::shared_ptr<shared_state>& state, work_queue* ui_queue);

    std::shared_ptr<shared_state> m_state;
    work_queue* m_ui_queue;
};
