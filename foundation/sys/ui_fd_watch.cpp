/*
 * Keeps the live watches in one list beside the installed functions, so that a swap can detach
 * each from the old functions and attach it to the new.
 */
#include "ui_fd_watch.h"

#include <algorithm>
#include <vector>

struct ui_fd_watch {
    int fd;
    void (*ready)(void*);
    void* data;
    void* handle; // from the installed functions; null while none watch it
};

namespace {

ui_fd_watch_functions g_functions;
std::vector<ui_fd_watch*> g_watches;

void attach(ui_fd_watch* watch) {
    watch->handle =
        g_functions.add ? g_functions.add(watch->fd, watch->ready, watch->data) : nullptr;
}

void detach(ui_fd_watch* watch) {
    if (watch->handle && g_functions.remove)
        g_functions.remove(watch->handle);
    watch->handle = nullptr;
}

} // namespace

void set_ui_fd_watch_functions(const ui_fd_watch_functions& functions) {
    // Runs before the assignment below, because a handle can only go back to the remove function
    // of the set that made it.
    for (ui_fd_watch* watch : g_watches)
        detach(watch);
    g_functions = functions;
    for (ui_fd_watch* watch : g_watches)
        attach(watch);
}

const ui_fd_watch_functions& get_ui_fd_watch_functions() {
    return g_functions;
}

ui_fd_watch* add_ui_fd_watch(int fd, void (*ready)(void* data), void* data) {
    auto* watch = new ui_fd_watch{fd, ready, data, nullptr};
    attach(watch);
    g_watches.push_back(watch);
    return watch;
}

void remove_ui_fd_watch(ui_fd_watch* watch) {
    if (!watch)
        return;
    detach(watch);
    // Leaves the list before the delete; otherwise the next swap would detach through a freed
    // pointer.
    g_watches.erase(std::remove(g_watches.begin(), g_watches.end(), watch), g_watches.end());
    delete watch;
}
