#pragma once
// How the foundation asks the UI loop to watch a descriptor: the toolkit installs functions that
// add a source to the UI thread's main loop, calling `ready` on the UI thread whenever the
// descriptor is readable. Without them (headless tools, tests), the owner of the descriptor is
// polled by whoever runs the UI queue.
//
// Thread-safety: install before the first watch; add and remove on the UI thread.

struct ui_fd_watch_functions {
    // Returns a handle for remove, or null when the descriptor cannot be watched.
    void* (*add)(int fd, void (*ready)(void* data), void* data) = nullptr;
    void (*remove)(void* handle) = nullptr;
};

// Filled by the editor's wiring (wire_editor, app/program_wiring.h) through the toolkit.
void set_ui_fd_watch_functions(const ui_fd_watch_functions& functions);
const ui_fd_watch_functions& get_ui_fd_watch_functions();
