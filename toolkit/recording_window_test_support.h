/*
 * Holds a control tree as its window and keeps what the tree reports in public fields that nothing
 * here clears. set_root ties the tree to this object, and from then on dirty rects go both to a
 * list, as given, and to an in-memory native window, as whole pixels. Controls enter and leave the
 * animation list themselves, and tick steps those on it.
 */
#pragma once
// A window for tests of the control tree: it records what the tree asks of it (dirty rects,
// moved controls, animated controls, key-sequence resets, native focus requests) and answers
// its queries from fields the test sets.

#include <algorithm>
#include <cmath>
#include <vector>

#include "control.h"
#include "geometry.h"
#include "headless_window.h"
#include "window.h"

class recording_window : public window {
public:
    std::vector<rect> invalidated;
    std::vector<std::pair<rect, rect>> moved;
    std::vector<control*> animated;
    int key_sequence_resets = 0;
    int native_focus_requests = 0;
    bool focused = true;
    double scale = 1.0;
    // An in-memory native window, so that layers can be made and frames composed.
    std::unique_ptr<px_window> native_storage = make_headless_window(800, 600, 1);
    // Initialised from native_storage, so it must stay declared after it.
    px_window* native = native_storage.get();

    // Unlinks the tree, since a test may hold its controls longer than the window and they would
    // keep a dangling pointer to it.
    ~recording_window() override { set_root(nullptr); }

    void set_handler(window_handler*) override {}
    px_window_event_handler* event_handler() override { return nullptr; }
    void show() override {}
    void close() override {}
    void invalidate(const rect& r) override {
        if (r.empty())
            return;
        invalidated.push_back(r);
        // Rounded outwards so that partly covered pixels count: x from 0.4 to 10.2 becomes 0 to
        // 11. The list above keeps the exact rect.
        irect i = rect_to_irect_clamped(
            {std::floor(r.x0), std::floor(r.y0), std::ceil(r.x1), std::ceil(r.y1)});
        px_window_invalidate(native, i.x0, i.y0, i.x1, i.y1);
    }
    void invalidate_all() override {
        if (m_root)
            invalidate(m_root->frame());
    }
    void start_drag(SP<drag_handler>) override {}
    void cancel_drag() override {}
    bool is_dragging() const override { return false; }
    void invalidate_resize_handles() override {}
    void set_root(SP<control> root) override {
        // The old root is unlinked first, because the assignment below may drop the last reference
        // to it.
        if (m_root)
            m_root->set_window(nullptr);
        m_root = std::move(root);
        if (m_root)
            m_root->set_window(this);
    }
    control* root() const override { return m_root.get(); }
    void add_animated_control(control* c) override { animated.push_back(c); }
    void remove_animated_control(control* c) override {
        // Takes out one entry only; a control added twice stays listed once.
        auto it = std::find(animated.begin(), animated.end(), c);
        if (it != animated.end())
            animated.erase(it);
    }
    px_window* native_window() const override { return native; }
    void reset_key_sequence() override { ++key_sequence_resets; }
    bool has_focus() const override { return focused; }
    void on_control_moved(const rect& old_rect, const rect& new_rect) override {
        moved.emplace_back(old_rect, new_rect);
    }
    void set_key_bindings(const key_binding_set* b) override { m_keys = b; }
    const key_binding_set* key_bindings() const override { return m_keys; }
    void set_mouse_bindings(const pointer_binding_set* b) override { m_mouse = b; }
    const pointer_binding_set* mouse_bindings() const override { return m_mouse; }
    void focus_native_window() override { ++native_focus_requests; }
    double dpi_scale() const override { return scale; }

    // Steps every animated control, as the window's tick does, dropping those that finished.
    void tick(double seconds) {
        // Stepping may change the animated list, so the loop runs over a copy whose references
        // keep the controls alive. A control added during a step waits for the next tick.
        std::vector<SP<control>> copy;
        for (control* c : animated)
            copy.emplace_back(c);
        for (auto it = copy.rbegin(); it != copy.rend(); ++it)
            if (!(*it)->step_animations(seconds))
                remove_animated_control(it->get());
    }

private:
    SP<control> m_root;
    // Not owned: whoever sets the bindings keeps them alive while they may be asked for.
    const key_binding_set* m_keys = nullptr;
    const pointer_binding_set* m_mouse = nullptr;
};
