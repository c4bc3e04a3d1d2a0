/*
 * Picks a side of the anchor for a popup and shows it there in a native window. show_at() measures
 * the content, compares each placement's wanted corner with its clamped one, and takes the
 * smallest shift that leaves the anchor uncovered. It then moves the existing window or creates
 * one whose content is the popup itself. m_window is cleared by close() or, when the window goes
 * away by other means, by the watch.
 */
#include "popup_window.h"

#include <cmath>
#include <limits>

#include "px_gtk_window.h"
#include "window_impl.h"
#include "window_platform.h"

// Forgets the popup's window once it is destroyed, so that the next show_at makes a new one.
class popup_window::window_watch final : public window_handler {
public:
    explicit window_watch(popup_window& popup) : m_popup(popup) {}
    bool close_requested(window&) override { return true; }
    void window_destroyed(window& w) override {
        // Compared first, so that the end of an earlier window does not make the popup forget a
        // newer one.
        if (m_popup.m_window == &w)
            m_popup.m_window = nullptr;
    }

private:
    popup_window& m_popup;
};

vec2 popup_placement_position(vec2 size, const rect& a, int32_t placement,
                              window_platform* clamp_to) {
    double w = size.x, h = size.y;
    vec2 p;
    switch (placement) {
    case popup_below:
        p = {a.x0, a.y1};
        break;
    case popup_below_from_right:
        p = {a.x1, a.y1};
        break;
    case popup_right:
        p = {a.x1, a.y0};
        break;
    case popup_right_ending_top:
        p = {a.x1, a.y0 - h};
        break;
    case popup_above:
        p = {a.x0, a.y0 - h};
        break;
    case popup_above_left:
        p = {a.x0 - w, a.y0 - h};
        break;
    case popup_left_from_bottom:
        p = {a.x0 - w, a.y1};
        break;
    default:
        p = {a.x0 - w, a.y0};
        break;
    }
    if (!clamp_to)
        return p;
    // The monitor is looked up at the wanted corner, not at the anchor; when none is found the
    // corner stays unclamped.
    px_monitor_hit m = clamp_to->monitor_at(p);
    if (!m.found)
        return p;
    p.x = std::max(p.x, m.bounds.x0);
    if (p.x + w > m.bounds.x1)
        p.x = m.bounds.x1 - w;
    p.y = std::max(p.y, m.bounds.y0);
    if (p.y + h > m.bounds.y1)
        p.y = m.bounds.y1 - h;
    return p;
}

popup_window::popup_window(default_window_factory& factory)
    : m_factory(factory), m_watch(std::make_unique<window_watch>(*this)) {}

popup_window::~popup_window() {
    close();
}

void popup_window::close() {
    if (window* w = m_window) {
        // Cleared and detached before closing, so that the window's destruction does not call back
        // into a popup that may itself be in its destructor.
        m_window = nullptr;
        w->set_handler(nullptr);
        w->close();
    }
}

int32_t popup_window::show_at(window* owner, const rect& anchor,
                              const std::vector<int32_t>& placements) {
    if (placements.empty())
        return -1;
    set_frame({0, 0, get_size_constraints().preferred.x, get_size_constraints().preferred.y});
    run_pending_layout();
    // Read again after the layout, which ran at the first preferred size and may have changed what
    // the content asks for.
    vec2 size = get_size_constraints().preferred;
    window_platform& platform = m_factory.platform();

    int32_t result = placements.front();
    double best = std::numeric_limits<double>::infinity();
    for (int32_t k : placements) {
        vec2 p = popup_placement_position(size, anchor, k, nullptr);
        vec2 q = popup_placement_position(size, anchor, k, &platform);
        // Touching edges count as apart, since a popup placed directly below its anchor shares an
        // edge with it.
        bool apart = q.x + size.x <= anchor.x0 || q.x >= anchor.x1 || q.y + size.y <= anchor.y0 ||
                     q.y >= anchor.y1;
        if (!apart)
            continue;
        double d = std::hypot(p.x - q.x, p.y - q.y);
        // Strictly less, so the earlier placement wins a tie.
        if (d < best) {
            result = k;
            best = d;
        }
    }
    vec2 q = popup_placement_position(size, anchor, result, &platform);

    if (m_window && m_window->native_window()) {
        px_window* native = m_window->native_window();
        platform.set_client_size(native, size.x, size.y);
        platform.move(native, q);
        set_frame({0, 0, size.x, size.y});
        return result;
    }
    double s = owner ? owner->dpi_scale() : 1;
    if (!(s > 0))
        s = 1;
    // Rounds up to whole device pixels: a width of 101 at scale 1.5 is 151.5 pixels, so 152, which
    // is 101.33 units.
    double w = std::ceil(s * size.x) / s, h = std::ceil(s * size.y) / s;
    window* made = m_factory.create_owned_window(
        owner, w, h, "", px_window_dialog | px_window_popup, SP<control>(this));
    // The chosen placement is returned even when no window could be made; popup_native_window() is
    // then null.
    if (!made)
        return result;
    m_window = made;
    made->set_handler(m_watch.get());
    if (px_window* native = made->native_window()) {
        // Moved before it is shown, so it does not first appear elsewhere.
        platform.move(native, q);
        if (platform.initialised())
            platform.show(native, false);
    }
    return result;
}
