/*
 * Shows a fraction as the width of a child gauge. New values, set directly or delivered by a bound
 * pair of counters, pass through set_progress, which stores them and requests layout; layout then
 * turns the fraction into the gauge's frame.
 */
#include "progress_bar_control.h"

#include <algorithm>
#include <cmath>

#include "class_info.h"

const class_info* progress_bar_control::record() {
    static const class_info r{"progress_bar_control", themed_control::record(),
                              property_table::create()};
    return &r;
}
const class_info* progress_bar_control::get_class_info() const {
    return record();
}

progress_bar_control::progress_bar_control() : m_gauge(new themed_control) {
    m_gauge->set_class("progress_gauge_control");
    add_child(m_gauge.get());
    set_needs_layout();
}

// Members are destroyed in reverse order, which would drop the gauge before the binding. Resetting
// here ends the callback into this bar while the bar is still whole.
progress_bar_control::~progress_bar_control() {
    m_binding.reset();
}

void progress_bar_control::set_progress(float f) {
    // NaN is tested first because clamp would let it through, and NaN never equals the stored
    // value below.
    f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
    if (f == m_progress)
        return;
    m_progress = f;
    set_needs_layout();
}

void progress_bar_control::bind_progress(stream_source<std::pair<uint64_t, uint64_t>>* source) {
    auto binding = std::make_unique<fun_listener<std::pair<uint64_t, uint64_t>>>(
        [this](const std::pair<uint64_t, uint64_t>& counts) {
            // 0 / 0 is NaN (empty) and n / 0 infinity (full), both clamped by set_progress.
            set_progress(float(counts.first) / float(counts.second));
        });
    source->add_listener(binding.get());
    m_binding = std::move(binding);
    m_binding->on_value_changed();
}

void progress_bar_control::layout() {
    rect m = content_margin();
    // The right edge, counted from the bar's left: at width 206 with a right margin of 6, a
    // progress of 0.5 puts it at 100.
    double w = double(m_progress) * (width() - m.x1);
    m_gauge->set_frame({m.x0, m.y0, w, height() - m.y1});
}

size_constraints progress_bar_control::get_size_constraints() {
    size_constraints c = m_gauge->get_size_constraints();
    rect m = content_margin();
    vec2 grow{m.x0 + m.x1, m.y0 + m.y1};
    c.min = c.min + grow;
    c.max = c.max + grow;
    c.preferred = c.preferred + grow;
    return c;
}
