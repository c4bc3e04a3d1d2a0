#include "timer_scheduler.h"

#include <algorithm>
#include <limits>

#include "work_queue.h"

void timeout_work_proxy::fire() {
    if (!m_fn)
        return;
    // The call runs on a local copy holder: a cancel from inside it empties m_fn, never the
    // function object that is executing.
    std::function<void()> fn = std::move(m_fn);
    m_fn = nullptr;
    fn();
}

void work_queue_timer_scheduler::post(std::function<void()> fn, uint32_t delay_ms) {
    auto delay = static_cast<int32_t>(
        std::min<uint32_t>(delay_ms, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    m_queue->post_function(std::move(fn), delay);
}

SP<timeout_work_proxy> work_queue_timer_scheduler::schedule(std::function<void()> fn,
                                                            int32_t delay_ms) {
    SP<timeout_work_proxy> proxy = make_sp<timeout_work_proxy>(std::move(fn));
    m_queue->post_function([proxy] { proxy->fire(); }, delay_ms);
    return proxy;
}

void work_queue_timer_scheduler::cancel(const SP<timeout_work_proxy>& proxy) {
    if (proxy)
        proxy->cancel();
}
