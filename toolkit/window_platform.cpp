/*
 * Keeps each headless window as a record in one vector and answers from its fields. Calls look the
 * window up by its native pointer; for one that is not listed, setters leave the records alone and
 * getters return a default vec2.
 */
#include "window_platform.h"

#include <algorithm>

#include "headless_window.h"

headless_window_platform::~headless_window_platform() {
    destroy_all();
}

px_window* headless_window_platform::create(std::unique_ptr<px_window_event_handler> handler,
                                            px_window* owner, double width, double height,
                                            const char*, int32_t flags) {
    record r;
    // The pixel backing is at least 1 by 1, while client_size keeps what was asked: a 0 by 0
    // window reports 0 by 0.
    r.native =
        make_headless_window(std::max(1.0, width), std::max(1.0, height), 1.0, std::move(handler));
    r.native->owner = owner;
    r.client_size = {width, height};
    r.flags = flags;
    px_window* w = r.native.get();
    windows.push_back(std::move(r));
    return w;
}

// The result points into the vector, so it must not be kept across create or destroy.
headless_window_platform::record* headless_window_platform::find(px_window* w) {
    for (record& r : windows)
        if (r.native.get() == w)
            return &r;
    return nullptr;
}

void headless_window_platform::show(px_window* w, bool activate) {
    if (record* r = find(w)) {
        r->shown = true;
        r->activated = activate;
        if (activate)
            focused = w;
    }
}

void headless_window_platform::hide(px_window* w) {
    if (record* r = find(w))
        r->shown = false;
    if (focused == w)
        focused = nullptr;
}

void headless_window_platform::destroy(px_window* w) {
    auto it = std::find_if(windows.begin(), windows.end(),
                           [w](const record& r) { return r.native.get() == w; });
    if (it == windows.end())
        return;
    // The record goes before the handler hears of the close, so a nested destroy of the same
    // window finds nothing, and the local pointer keeps the window alive until the handler
    // returns.
    std::unique_ptr<px_window> native = std::move(it->native);
    windows.erase(it);
    if (focused == w)
        focused = nullptr;
    if (captured == w)
        captured = nullptr;
    if (native->handler) {
        px_event close;
        close.type = px_event_close;
        close.window = w;
        native->handler->handle_event(close);
    }
}

void headless_window_platform::destroy_all() {
    // Tests the vector afresh each round, since a close handler may itself destroy other windows.
    while (!windows.empty())
        destroy(windows.back().native.get());
}

vec2 headless_window_platform::client_size(px_window* w) {
    record* r = find(w);
    return r ? r->client_size : vec2{};
}

void headless_window_platform::set_client_size(px_window* w, double width, double height) {
    if (record* r = find(w)) {
        r->client_size = {width, height};
        // Rounds a fraction up to whole pixels: 100.2 gives 101, 100 stays 100.
        headless_backend(*w).resize(std::max(1, int32_t(width + 0.999)),
                                    std::max(1, int32_t(height + 0.999)));
    }
}

vec2 headless_window_platform::client_origin(px_window* w) {
    record* r = find(w);
    return r ? r->origin : vec2{};
}

void headless_window_platform::move(px_window* w, vec2 client_origin) {
    if (record* r = find(w))
        r->origin = client_origin;
}

void headless_window_platform::set_cursor_regions(px_window*,
                                                  std::vector<px_cursor_region> regions) {
    cursor_regions = std::move(regions);
}
