/*
 * Converts window flags to and from a keyed value through one table, and computes a sliding
 * position on demand: move_to records endpoints and times, x_at interpolates between them.
 */
#include "window_ui_state.h"

#include <cmath>

namespace {

struct flag_key {
    const char* key;
    bool window_ui_state::*flag;
};

// Both conversions loop over this table, so a flag without a row is neither written nor read.
constexpr flag_key flag_keys[] = {
    {"side_bar_visible", &window_ui_state::side_bar_visible},
    {"show_minimap", &window_ui_state::show_minimap},
    {"show_tabs", &window_ui_state::show_tabs},
    {"status_bar_visible", &window_ui_state::status_bar_visible},
    {"menu_visible", &window_ui_state::menu_visible},
    {"show_open_files", &window_ui_state::show_open_files},
};

} // namespace

value ui_state_to_value(const window_ui_state& state) {
    value_object map;
    for (const flag_key& f : flag_keys)
        map.emplace(f.key, value::construct_from_bool(state.*f.flag));
    return value::construct_object_move(std::move(map));
}

window_ui_state ui_state_from_value(const value& v, const window_ui_state& fallback) {
    window_ui_state state = fallback;
    if (!v.is_object())
        return state;
    for (const flag_key& f : flag_keys) {
        const value* found = v.find_key(substring(f.key));
        if (found && found->is_bool())
            state.*f.flag = found->as_bool();
    }
    return state;
}

double side_bar_slide::x_at(double now) const {
    // Zero-length slides, such as set() leaves, end here, so the division below never divides by
    // zero.
    if (now >= m_end_time || m_end_time <= m_start_time)
        return m_to;
    if (now <= m_start_time)
        return m_from;
    double t = (now - m_start_time) / (m_end_time - m_start_time);
    return m_from + (m_to - m_from) * t;
}

void side_bar_slide::move_to(double target, double now, bool animate) {
    // Read before the fields x_at depends on are overwritten.
    double current = x_at(now);
    if (!animate) {
        set(target);
        return;
    }
    m_from = current;
    m_to = target;
    m_start_time = now;
    // From 0 to -250 takes 250 / 1250 = 0.2 s; halfway through, x_at gives -125.
    m_end_time = now + std::fabs(current - target) / pixels_per_second;
}
