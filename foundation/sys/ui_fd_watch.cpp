#include "ui_fd_watch.h"

namespace {

ui_fd_watch_functions g_functions;

} // namespace

void set_ui_fd_watch_functions(const ui_fd_watch_functions& functions) {
    g_functions = functions;
}

const ui_fd_watch_functions& get_ui_fd_watch_functions() {
    return g_functions;
}
