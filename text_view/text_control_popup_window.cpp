/*
 * Ties a popup to a text control: works out where it goes on screen, frames it, and decides when
 * it goes away. The window class turns a text position or a given rectangle into an anchor and
 * passes it to show_at, at once or after set_ready(true). The control holds at most one popup,
 * saves the selection under the "popup" region name when showing it, and later compares against
 * that copy. Selection checks and pointer events then either place the popup again or hide it.
 */
#include "text_control_popup_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "auto_complete_host.h"
#include "auto_complete_window.h"
#include "measuring_font.h"
#include "px_event.h"
#include "render_context.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_popup_window.h"
#include "window.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

// Null means the control has no window_impl or its native window does not exist yet; the placement
// functions answer that by returning false.
window_platform* platform_of(const control& c) {
    auto* w = dynamic_cast<window_impl*>(c.get_window());
    return w && w->native_window() ? &w->platform() : nullptr;
}

rect moved(const rect& r, vec2 by) {
    return {r.x0 + by.x, r.y0 + by.y, r.x1 + by.x, r.y1 + by.y};
}

} // namespace

text_control_popup_window::text_control_popup_window(default_window_factory& factory,
                                                     dozudev_text_control& control,
                                                     int64_t position)
    : popup_window(factory), m_control(&control), m_view(control.view()), m_position(position) {
    // A one-pixel frame around the content.
    set_content_margin({1, 1, 1, 1});
}

text_control_popup_window::~text_control_popup_window() {
    // The deferred closure captures this, so it is dropped here. The hide callback is posted to
    // the work queue instead of being called from inside the destructor.
    m_deferred = nullptr;
    if (on_hide)
        ui_work_queue.post_function(std::move(on_hide), 0);
}

// Converts a layout point to a one-line-high screen rectangle, dividing by the zoom level, where
// zero or less counts as 1. With text.x0 = 50, layout x = 100, zoom 2 and shift 5, x is 50 + 50 -
// 5 = 95, and the rectangle spans 50 to 95.
rect text_control_popup_window::anchor_rect(vec2 layout_point, double shift) {
    window_platform* platform = platform_of(*m_control);
    vec2 origin =
        platform ? platform->client_origin(m_control->get_window()->native_window()) : vec2{};
    rect f = moved(m_control->frame_in_window(), origin);
    layout_rect text =
        m_view->centered_text_rect(m_control->text_offset(), {f.x0, f.y0, f.x1, f.y1});
    double zoom = m_view->zoom_level > 0 ? double(m_view->zoom_level) : 1.0;
    double x = text.x0 + layout_point.x / zoom - shift;
    double y = text.y0 + layout_point.y / zoom;
    return {std::min(text.x0, x), y, x, y + std::floor(m_view->line_height())};
}

rect text_control_popup_window::screen_rect() const {
    window* w = popup_native_window();
    auto* owner = dynamic_cast<window_impl*>(m_control->get_window());
    if (!w || !w->native_window() || !owner)
        return {};
    vec2 o = owner->platform().client_origin(w->native_window());
    vec2 s = owner->platform().client_size(w->native_window());
    return {o.x, o.y, o.x + s.x, o.y + s.y};
}

// The side used last time is tried first, so repeated placement does not flip the popup between
// sides while both fit. True means the request was accepted, possibly only stored until the popup
// is ready.
bool text_control_popup_window::place(const rect& anchor, int32_t first, int32_t second) {
    std::vector<int32_t> order{first, second};
    if (m_placement == second)
        std::swap(order[0], order[1]);
    window* owner = m_control->get_window();
    // Anchor and order are captured by value because the closure may run after this call returns.
    // Before readiness, a newer request replaces the stored one.
    auto run = [this, owner, anchor, order] { m_placement = show_at(owner, anchor, order); };
    if (m_ready)
        run();
    else
        m_deferred = std::move(run);
    return true;
}

// False when there is no native window or the anchor lies outside the visible frame; place_popup
// reacts by hiding, so scrolling the anchor out of view closes the popup.
bool text_control_popup_window::place_at_text() {
    window_platform* platform = platform_of(*m_control);
    if (!platform)
        return false;
    // The position is resolved once. A negative one takes b of the first selected region, or 0
    // without a selection. Later calls reuse the layout point, so moving the caret does not drag
    // the popup along, while scrolling still does through anchor_rect.
    if (!m_fixed) {
        if (m_position < 0) {
            const RegionSet& s = m_view->selection->selection;
            m_position = s.size() ? s[0].b : 0;
        }
        m_position = std::clamp<int64_t>(m_position, 0, m_view->buffer->size());
        m_point = m_view->layout_point_of(m_position);
        m_fixed = true;
    }
    rect anchor = anchor_rect(m_point, x_offset + content_margin().x0);
    vec2 origin = platform->client_origin(m_control->get_window()->native_window());
    rect visible = moved(m_control->visible_frame_in_window(), origin);
    // The extra pixel keeps an anchor that starts exactly on the bottom edge: with the edge at
    // 500, a top of 500 passes and 501 fails.
    visible.y1 += 1;
    if (!(anchor.x0 <= visible.x1 && anchor.x1 >= visible.x0 && anchor.y0 < visible.y1 &&
          anchor.y1 > visible.y0))
        return false;
    return place(anchor, text_popup_below, text_popup_above);
}

bool text_control_popup_window::place_beside(const rect& screen_rect) {
    if (!platform_of(*m_control))
        return false;
    return place(screen_rect, popup_right, popup_left);
}

void text_control_popup_window::set_ready(bool ready) {
    if (ready == m_ready)
        return;
    m_ready = ready;
    if (ready && m_deferred) {
        // Moved to a local and cleared before the call, so a stored placement runs once and
        // m_deferred is free again while it runs.
        std::function<void()> run = std::move(m_deferred);
        m_deferred = nullptr;
        run();
    }
}

void text_control_popup_window::draw(px_render_context& context, const rect&, vec2) {
    color background = make_color(255, 255, 255);
    m_control->background_color(background);
    box_border border;
    for (int i = 0; i < 4; ++i) {
        border.styles[i] = 1;
        border.widths[i] = 1;
        border.colors[i] = make_color(128, 128, 128);
    }
    context.draw_box({0, 0, width(), height()}, background, {}, border);
}

bool text_control_popup_window::on_pointer_enter() {
    m_hovered = true;
    return popup_window::on_pointer_enter();
}

bool text_control_popup_window::on_pointer_leave() {
    m_hovered = false;
    return popup_window::on_pointer_leave();
}

// ---- the text control's popup ----

void dozudev_text_control::show_popup(SP<text_control_popup_window> popup, int32_t flags) {
    // Runs before the null check, so passing a null popup simply closes the current one.
    hide_popup();
    if (!popup)
        return;
    if ((flags & popup_excludes_list) && m_auto_complete->auto_complete_visible())
        m_auto_complete->hide_auto_complete();
    region_entry& saved = m_view->selection->named_regions(substring("popup"));
    saved.regions = m_view->selection->selection;
    saved.flags = 0;
    m_popup = std::move(popup);
    m_popup_flags = flags;
    // Infinity makes the first distance measured in on_popup_pointer the minimum.
    m_popup_min_distance = std::numeric_limits<double>::infinity();
    place_popup();
}

void dozudev_text_control::hide_popup() {
    if (!m_popup)
        return;
    // Taking the pointer out of m_popup first makes a nested hide_popup return at once, while the
    // local keeps the window alive through the teardown.
    SP<text_control_popup_window> popup = std::move(m_popup);
    m_popup_flags = 0;
    for (const SP<control>& child : popup->children())
        popup->remove_child(child.get());
    popup->release_layers();
    popup->close();
    TextBufferSelection& selection = *m_view->selection;
    if (const unsigned char* key = selection.buffer->region_names().find(substring("popup")))
        selection.regions.erase(key);
}

void dozudev_text_control::place_popup() {
    if (!m_popup)
        return;
    bool list = m_auto_complete->auto_complete_visible();
    if ((m_popup_flags & popup_excludes_list) && list) {
        hide_popup();
        return;
    }
    rect r = list ? m_list_window->window_rect() : rect{};
    // Beside a visible list, the anchor is widened by 4 on both sides to leave a gap: a list from
    // 200 to 300 gives 196 to 304. An inverted list rectangle falls back to the text position.
    bool placed = list && r.x0 <= r.x1 ? m_popup->place_beside({r.x0 - 4, r.y0, r.x1 + 4, r.y1})
                                       : m_popup->place_at_text();
    if (!placed)
        hide_popup();
}

void dozudev_text_control::check_popups() {
    if (!m_popup)
        return;
    // Regions are compared index by index and must stay inside their saved counterpart. With 10 to
    // 20 saved, 12 to 15 keeps the popup and 12 to 21 hides it; a different region count or a
    // missing saved entry hides it too.
    if (m_popup_flags & popup_hide_on_selection_leave) {
        const region_entry* saved = m_view->selection->find_named_regions(substring("popup"));
        const RegionSet& now = m_view->selection->selection;
        bool left = !saved || saved->regions.size() != now.size();
        for (size_t i = 0; !left && i < now.size(); ++i) {
            const SelectionRegion& was = saved->regions[i];
            const SelectionRegion& is = now[i];
            left = !(was.begin() <= is.begin() && is.end() <= was.end());
        }
        if (left) {
            hide_popup();
            return;
        }
    }
    place_popup();
}

void dozudev_text_control::on_popup_pointer(const px_event& event) {
    if (!m_popup)
        return;
    const bool press = event.type == px_event_button || event.type == px_event_wheel;
    if (press && (m_popup_flags & (popup_hide_on_pointer_move | popup_hide_on_pointer_away))) {
        hide_popup();
        return;
    }
    if (event.type != px_event_move)
        return;
    if (m_popup_flags & popup_hide_on_pointer_move) {
        hide_popup();
        return;
    }
    if (!(m_popup_flags & popup_hide_on_pointer_away))
        return;
    window_platform* platform = platform_of(*this);
    window* popup_window = m_popup->popup_native_window();
    if (!platform || !popup_window || !popup_window->native_window())
        return;
    // The popup in the client coordinates of this control's window.
    vec2 origin = platform->client_origin(popup_window->native_window()) -
                  platform->client_origin(get_window()->native_window());
    vec2 size = platform->client_size(popup_window->native_window());
    vec2 p = event.position;
    // Each axis gives zero within the popup's span, otherwise the gap to the nearer edge. For a
    // span of 100 to 200, a pointer at 230 gives 30; with 40 on the other axis the distance is 50.
    double dx = std::max({origin.x - p.x, 0.0, p.x - (origin.x + size.x)});
    double dy = std::max({origin.y - p.y, 0.0, p.y - (origin.y + size.y)});
    if (dx == 0 && dy == 0)
        return;
    double d = std::hypot(dx, dy);
    if (d < m_popup_min_distance)
        m_popup_min_distance = d;
    const TextBufferView& v = *m_view;
    double m = v.draw.fonts[0] ? double(v.draw.fonts[0]->char_width(U'm')) : 0.0;
    // The pointer may approach freely but retreat from its closest point by only half the width of
    // an "m". With an 8 wide "m" and a closest distance of 20, the popup hides beyond 24. Without
    // a font the tolerance is zero.
    if (d > m_popup_min_distance + 0.5 * m)
        hide_popup();
}
