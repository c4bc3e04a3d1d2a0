#include "log_message_router.h"

#include "work_queue.h"

log_message_router::log_message_router(delivery deliver, work_queue* ui_queue)
    : m_state(std::make_shared<shared_state>(shared_state{std::move(deliver)})),
      m_ui_queue(ui_queue ? ui_queue : &ui_work_queue) {
    add_log_listener(this);
}

log_message_router::~log_message_router() {
    // After this no thread is inside on_log; copies already posted find the state dead.
    remove_log_listener(this);
    m_state->alive = false;
}

void log_message_router::on_log(log_record record, const char* text) {
    if (is_ui_thread()) {
        if (m_state->deliver)
            m_state->deliver(record, std::string(text));
        return;
    }
    m_ui_queue->post_function(
        [state = m_state, record, copy = std::string(text)] {
            if (state->alive && state->deliver)
                state->deliver(record, copy);
        },
        0);
}
