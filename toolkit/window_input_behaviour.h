#pragma once
// window_aspect: one input behaviour of a window. A window offers every event to its aspects in a
// fixed order; the first whose handle_event returns true takes it, and every later aspect is told
// through on_event_handled. UI thread only.

struct px_event;

class window_aspect {
public:
    virtual ~window_aspect() = default;
    virtual bool handle_event(const px_event& event) = 0;
    virtual void on_event_handled(const px_event& /*event*/) {}
};
