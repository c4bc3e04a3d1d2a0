#include "sheet.h"

#include <utility>

void sheet::run_close_callbacks() {
    // A callback may add another; those run too, once.
    std::vector<std::function<void()>> callbacks = std::move(m_close_callbacks);
    m_close_callbacks.clear();
    for (auto& callback : callbacks)
        callback();
}

void sheet::set_label(substring label) {
    if (substring(m_label) == label)
        return;
    m_label = label.to_string();
    if (m_handler)
        m_handler->on_sheet_changed(*this);
}
