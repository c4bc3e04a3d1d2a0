#pragma once
// Named events: process-wide events identified by a name and carrying a value, such as
// "did_write_file" (a buffer was saved; its value is {"file": path}) and "reload_file_settings".
// Listeners register per owner window (or with no owner) and are removed by owner when the window
// goes.
//
// An emission calls the listeners registered when it began, in registration order; a listener
// added during it is not called by it, and one removed during it (say because a callback closed
// its window) is not called afterwards.
//
// Thread-safety: UI thread only. Other threads use post_named_event.

#include <functional>

#include "substring.h"

class value;

void emit_named_event(substring name, const value& v);
void add_named_event_listener(const void* owner_window, substring name,
                              std::function<void(const value&)> callback);
// Removes every listener registered under the owner, for every event.
void remove_named_event_listeners(const void* owner_window);
// Emits a copy of the value on the UI thread, from ui_work_queue. Any thread.
void post_named_event(substring name, const value& v);
