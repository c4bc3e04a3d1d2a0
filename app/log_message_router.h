#pragma once
// log_message_router: the application's main log listener. It registers itself for every log
// line while it lives and hands each line to its delivery function on the UI thread: at once for
// a line logged there, as a copy posted to the UI queue for a line logged on any other thread.
// A copy still queued when the router is destroyed is dropped.
//
// Thread-safety: construct, destroy and deliver on the UI thread; on_log from any thread.

#include <functional>
#include <memory>
#include <string>

#include "log.h"

class work_queue;

class log_message_router : public log_listener {
public:
    using delivery = std::function<void(const log_record& record, const std::string& text)>;

    explicit log_message_router(delivery deliver, work_queue* ui_queue = nullptr);
    ~log_message_router() override;
    log_message_router(const log_message_router&) = delete;
    log_message_router& operator=(const log_message_router&) = delete;

    void on_log(log_record record, const char* text) override;

private:
    struct shared_state {
        delivery deliver;
        bool alive = true; // UI thread only
    };
    std::shared_ptr<shared_state> m_state;
    work_queue* m_ui_queue;
};
