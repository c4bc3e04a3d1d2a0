#include "px_error_message_box.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> g_open_boxes{0};
px_error_box_hook g_hook;  // UI thread only, like the boxes

}  // namespace

void px_error_message_box(void* owner_window, const char* message) {
    if (!message)
        message = "";
    g_open_boxes.fetch_add(1);
    std::fprintf(stderr, "%s: %s\n", px_app_name, message);
    std::fflush(stderr);
    if (g_hook)
        g_hook(px_app_name, message, owner_window);
    g_open_boxes.fetch_sub(1);
}

int px_modal_box_count() { return g_open_boxes.load(); }

void px_set_error_message_box_hook(px_error_box_hook hook) { g_hook = std::move(hook); }
