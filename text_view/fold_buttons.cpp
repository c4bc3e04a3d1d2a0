/*
 * Walks the rows of the view for lines that head a deeper block or a fold, and turns a click on
 * such a line's button into a fold or an unfold. The point that fold_button_lines reports is the
 * start of the block, which fold_button_region and toggle_fold_button take to find the region
 * again. The fade is a separate small state machine driven by pointer moves and animation steps,
 * with the time passed in by the caller.
 */
#include "fold_buttons.h"

#include <algorithm>
#include <cmath>

#include "text_buffer.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"

namespace {

// The begin is exclusive and the end inclusive: a fold from 10 to 20 hides rows that start at 11
// to 20, while a row starting at 10 still shows.
bool inside_fold(const RegionSet& folds, int64_t start) {
    for (const SelectionRegion& f : folds)
        if (f.begin() < start && start <= f.end())
            return true;
    return false;
}

bool fold_starts_at(const RegionSet& folds, int64_t p) {
    for (const SelectionRegion& f : folds)
        if (f.begin() == p)
            return true;
    return false;
}

} // namespace

std::vector<fold_button_line> fold_button_lines(TextBufferView& view, double y0, double y1) {
    std::vector<fold_button_line> out;
    TextBuffer& buffer = *view.buffer;
    int64_t size = buffer.size();
    RegionSet folds = view.folded_regions();
    int64_t first = view.text_point_at_layout({0, std::max(0.0, y0)});
    int32_t row = 0, col = 0;
    buffer.storage().rowcol(first, row, col);
    for (int32_t r = row;; ++r) {
        int64_t start = buffer.text_point(r, 0);
        if (r > row && start >= size)
            break;
        if (inside_fold(folds, start))
            continue;
        double y = view.layout_point_of(start).y;
        if (y > y1)
            break;
        int64_t end = view_line_end(view, start);
        // A line that reaches the end of the text has no line below it, so it cannot head a block.
        if (end >= size)
            break;
        int64_t next = end + 1;
        bool folded = fold_starts_at(folds, end);
        if (folded || view_indent_level(view, next, true) > view_indent_level(view, start, false))
            out.push_back({y, next, folded});
    }
    return out;
}

SelectionRegion fold_button_region(TextBufferView& view, int64_t point) {
    SelectionRegion r = view_indented_region(view, point);
    // Both ends move back by one: a block from 10 to 30 folds 9 to 29. The clamps keep a block at
    // 0 from going negative or reversed.
    int64_t a = std::max<int64_t>(0, r.begin() - 1);
    int64_t b = std::max<int64_t>(a, r.end() - 1);
    return SelectionRegion(a, b);
}

void toggle_fold_button(TextBufferView& view, int64_t point, bool expanded) {
    if (expanded) {
        SelectionRegion r = fold_button_region(view, point);
        if (!r.empty())
            view.fold(r);
        return;
    }
    // The line above the block, with its newline.
    int64_t header = view_line_start(view, std::max<int64_t>(0, point - 1));
    view.unfold(view_full_line_of_point(view, header));
}

bool fold_fade::on_move(bool in_gutter, vec2 velocity, double now) {
    if (!in_gutter) {
        if (m_state == arming) {
            m_state = hidden;
        } else if (m_state == shown) {
            m_state = fading;
            m_time = now;
            return true;
        }
        return false;
    }
    if (m_state == shown)
        return false;
    double speed = std::hypot(velocity.x, velocity.y);
    // A slow move shows the buttons at once, from any other state; a speed of exactly 0 does not
    // count as slow.
    if (speed != 0 && speed < slow_speed) {
        m_state = shown;
        return false;
    }
    if (m_state == arming) {
        // Another fast move restarts the delay without asking for a second animation.
        m_time = now;
        return false;
    }
    m_state = arming;
    m_time = now;
    return true;
}

bool fold_fade::on_leave(double now) {
    if (m_state == shown) {
        m_state = fading;
        m_time = now;
        return true;
    }
    if (m_state == arming)
        m_state = hidden;
    return false;
}

double fold_fade::opacity(double now, bool fade_enabled) const {
    if (!fade_enabled)
        return 1;
    switch (m_state) {
    case shown:
        return 1;
    case fading: {
        // Smoothstep of the time left: a quarter through the fade c is 0.75 and the opacity about
        // 0.84.
        double c = std::max(0.0, 1 - (now - m_time) / fade_time);
        return c * c * (3 - 2 * c);
    }
    default:
        return 0;
    }
}

bool fold_fade::step(double now, bool fade_enabled) {
    if (m_state == arming && now > m_time + arm_delay)
        m_state = shown;
    if (!fade_enabled)
        return false;
    // Arming has opacity 0 too, so without the exception the delay would end in hidden.
    if (opacity(now, true) == 0 && m_state != arming)
        m_state = hidden;
    return m_state == arming || m_state == fading;
}
