#pragma once
// console_log_source: where a window's console gets its log lines (the application's log router),
// delivered on the UI thread. UI thread only.

#include "log.h"

class console_log_source {
public:
    virtual ~console_log_source() = default;
    // Listeners are not owned; each is removed before it goes.
    virtual void add_listener(log_listener* listener) = 0;
    virtual void remove_listener(log_listener* listener) = 0;
    // Hands the listener the lines kept since start-up (none once loading finished).
    virtual void replay_kept_lines(log_listener& listener) = 0;
};
