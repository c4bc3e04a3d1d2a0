#pragma once
// How the foundation asks the UI loop to watch a descriptor: the toolkit installs functions that
// add a source to the UI thread's main loop, calling `ready` on the UI thread whenever the
// descriptor is readable. Without them (headless tools, tests), the owner of the descriptor is
// polled by whoever runs the UI queue.
//
// Watches outlive the functions they were made with: installing other functions (or none, when
// the UI loop is torn down) moves every watch from the old loop to the new one, so that no source
// is left on a loop that is gone.
//
// Thread-safety: UI thread only.

struct ui_fd_watch_functions {
    // Returns a handle for remove, or null when the descriptor cannot be watched.
    void* (*add)(int fd, void (*ready)(void* data), void* data) = nullptr;
    void (*remove)(void* handle) = nullptr;
};

// Filled by the editor's wiring (wire_editor, app/program_wiring.h) through the toolkit; emptied
// by the toolkit before its loop goes away.
void set_ui_fd_watch_functions(const ui_fd_watch_functions& functions);
const ui_fd_watch_functions& get_ui_fd_watch_functions();

struct ui_fd_watch;
// Watches `fd` through whatever functions are installed now and later. Never null.
ui_fd_watch* add_ui_fd_watch(int fd, void (*ready)(void* data), void* data);
void remove_ui_fd_watch(ui_fd_watch* watch);
