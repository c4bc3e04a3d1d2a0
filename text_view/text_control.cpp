/*
 * Connects a text buffer and its view to the control tree: it listens to both, turns their changes
 * into repaints, layout and measuring, and passes typed characters, commands and input-method text
 * on as edits. Each paint records what it was drawn with, and later changes are compared with that
 * record to repaint some rows instead of the whole control. Carets are child controls brought up
 * to date in layout(); changes only set flags for it. One-shot timers drive the caret's blinking
 * and the lexing in idle time, and re-arm themselves while there is work.
 */
#include "text_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "auto_complete_host.h"
#include "auto_complete_window.h"
#include "char_buffer.h"
#include "class_info.h"
#include "clock.h"
#include "command.h"
#include "command_map.h"
#include "completion_commands.h"
#include "edge_shadow.h"
#include "font_factory.h"
#include "html_popup_window.h"
#include "input_logging.h"
#include "layer.h"
#include "log.h"
#include "measuring_font.h"
#include "minimap_control.h"
#include "px_canvas.h"
#include "px_event.h"
#include "px_runtime.h"
#include "px_shell.h"
#include "px_window.h"
#include "render_context.h"
#include "scheme_globals.h"
#include "settings.h"
#include "styler.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_control_folds.h"
#include "text_draw_context.h"
#include "timer_scheduler.h"
#include "token_storage.h"
#include "unicode_font.h"
#include "view_editing.h"
#include "window.h"

namespace {

// Stands for an open bottom edge of the gutter until it is cut to the dirty rectangle.
constexpr double largest = std::numeric_limits<double>::max();
constexpr uint32_t input_client_flags = 96;
constexpr uint32_t scroll_position_flags = 4096;

color rgba_of(const float_color& c) {
    return color_from_float_color(c);
}

// Rounds to the nearest device pixel, halves upwards: 10.3 at scale 2 becomes floor(21.1) / 2 =
// 10.5.
double snap(double v, double scale) {
    return std::floor(v * scale + 0.5) / scale;
}

double advance_of(MeasuringFont* font, char32_t c) {
    return font ? double(font->char_width(c)) : 0.0;
}

// The first byte of the code point's UTF-8 form.
uint32_t first_utf8_byte(char32_t cp) {
    if (cp < 0x80)
        return cp;
    // For U+00E9 this gives 0xc0 | 3 = 0xc3. The later branches likewise put the topmost bits of
    // the code point behind the length marker.
    if (cp < 0x800)
        return 0xc0 | (cp >> 6);
    if (cp < 0x10000)
        return 0xe0 | (cp >> 12);
    return 0xf0 | (cp >> 18);
}

std::string utf8_of(char32_t cp) {
    return ustring_to_string(ustring(1, cp));
}

} // namespace

// ---- construction ----

dozudev_text_control::dozudev_text_control(SP<TextBufferView> view,
                                           text_control_environment& environment)
    : m_view(std::move(view)), m_environment(environment) {
    // The listeners are registered under `this`, so that the destructor can take them all off at
    // once. Several of them use m_auto_complete, which is made further down, and so rely on not
    // being called before it exists.
    TextBuffer& buffer = *m_view->buffer;
    buffer.add_load_callback(this, [this] {
        forget_selection_rows();
        control::invalidate_all();
        ask_parent_to_measure();
        mark_carets();
        m_auto_complete->on_loaded();
        // A large file arrives as plain text: its lexing goes on in idle time.
        schedule_idle_lex(idle_lex_delay_ms);
    });
    // Row repainting comes first and compares the new text with what was last painted; the
    // phantoms are laid out again after every edit, as their places follow the text.
    buffer.add_modified_listener(this, [this] {
        invalidate_modified_rows();
        m_needs_phantom_layout = true;
        set_needs_layout();
        schedule_idle_lex(idle_lex_delay_ms);
        ask_parent_to_measure();
        m_auto_complete->on_modified();
        check_popups();
    });
    buffer.add_selection_modified_listener(this, [this] {
        on_selection_changed();
        m_auto_complete->on_selection_changed();
        check_popups();
    });
    // A saved buffer closes the list: the save may have changed the text under it.
    buffer.add_phantoms_listener(this, [this] {
        forget_selection_rows();
        drop_phantom_wrappers();
        m_needs_phantom_layout = true;
        set_needs_layout();
    });
    buffer.add_post_save_listener(this, [this] { m_auto_complete->hide_auto_complete(); });
    // A single slot rather than a listener list, so the destructor empties it by hand.
    m_view->viewport_listener = [this](vec2 position, bool animate) {
        ask_parent_to_measure();
        if (m_scroller)
            m_scroller->scroll_to(position, animate, true);
    };
    m_view->add_changed_listener(this, [this] { on_view_changed(); });
    m_view->add_fold_listener(this, [this] {
        forget_selection_rows();
        control::invalidate_all();
        mark_carets();
        ask_parent_to_measure();
    });
    // Remembered so that on_view_changed() can tell a real switch of the caret state from other
    // changes to the view.
    m_inverse_caret_cache = m_view->draw.inverse_caret_state;
    m_auto_complete = std::make_unique<auto_complete_host>(*this, m_environment);
    m_list_window = std::make_unique<auto_complete_window_presenter>(*this);
    // The host holds a bare pointer to the list window, so the destructor drops the host first.
    m_auto_complete->set_presenter(m_list_window.get());
    color bg;
    if (background_color(bg)) {
        m_background_cache = bg;
        set_file_tone(bg);
    }
}

// The view and its buffer are shared and may outlive the control, so each callback that captured
// `this` has to be taken off here. The plugin handler's listeners are registered under the
// handler's own address and are removed before the handler goes.
dozudev_text_control::~dozudev_text_control() {
    hide_popup();
    m_auto_complete.reset();
    m_list_window.reset();
    px_release_primary_selection(this);
    m_view->viewport_listener = nullptr;
    m_view->buffer->remove_listeners(this);
    m_view->remove_listeners(this);
    if (m_handler)
        m_view->buffer->remove_listeners(m_handler.get());
    m_handler.reset();
    // The timer callbacks hold a bare `this`; a timer left running would call into a destroyed
    // control.
    if (m_blink_timer)
        m_blink_timer->cancel();
    m_blink_timer = nullptr;
    if (m_lex_timer)
        m_lex_timer->cancel();
    m_lex_timer = nullptr;
}

void dozudev_text_control::schedule_idle_lex(int32_t delay_ms) {
    // Every change starts the wait again: slices run only while the buffer rests.
    if (m_lex_timer)
        m_lex_timer->cancel();
    m_lex_timer = nullptr;
    // With nothing left to lex no timer is set, and this is where the chain of slices ends.
    if (!m_view->buffer->storage().lexing_pending())
        return;
    auto fn = [this] { on_idle_lex(); };
    m_lex_timer = m_schedule ? m_schedule(fn, delay_ms) : px_schedule_timeout(fn, delay_ms);
}

void dozudev_text_control::on_idle_lex() {
    // The timer has fired, so its handle is dropped before a new one is set.
    m_lex_timer = nullptr;
    TextBuffer& buffer = *m_view->buffer;
    TokenStorage& storage = buffer.storage();
    // While the buffer loads no slice runs; the load callback schedules the lexing again.
    if (buffer.loading() || !storage.lexing_pending())
        return;
    // Together with `to` below, the stretch of text this slice has lexed.
    int64_t from = storage.first_pending_position();
    // The slice keeps to its time, so that a key or a paint waiting behind it waits little.
    TokenStorage::lex_time_bound bound;
    bound.seconds = idle_lex_slice_ms / 1000.0;
    // A clock set on the control takes the place of the steady clock; both count in seconds.
    if (m_clock)
        bound.clock = m_clock;
    else
        bound.clock = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    // Stops at the budget or at the time bound, so one call may leave text pending.
    storage.lex_pending(idle_lex_budget, bound);
    int64_t to = storage.lexing_pending() ? storage.first_pending_position() : storage.size();
    // The tiles keep about a view's height of rows beyond the visible ones.
    SelectionRegion visible = m_view->visible_region();
    int64_t margin = visible.end() - visible.begin() + 1;
    // New scopes may take other fonts, so the rows of the selection may have moved too.
    forget_selection_rows();
    // Repaints only when the slice touched the view or a view's length around it. With 1000 to
    // 1999 visible the margin is 1000, so a slice from 2500 repaints and one from 3500 does not.
    if (from <= visible.end() + margin && to >= visible.begin() - margin)
        control::invalidate_all();
    // Sets the next slice, or nothing when the text is done.
    schedule_idle_lex(idle_lex_step_ms);
}

const class_info* dozudev_text_control::static_class_info() {
    static const class_info info{"dozudev_text_control", control_class_info(),
                                 property_table::create()};
    return &info;
}

const class_info* dozudev_text_control::get_class_info() const {
    return static_class_info();
}

void dozudev_text_control::set_plugin_handler(std::unique_ptr<handler> h) {
    TextBuffer& buffer = *m_view->buffer;
    // The old handler's listeners hold its bare pointer, so they go before the assignment below
    // destroys it. Passing null just removes the handler.
    if (m_handler)
        buffer.remove_listeners(m_handler.get());
    m_handler = std::move(h);
    if (!m_handler)
        return;
    // Registered under the handler's address, not the control's, so that these listeners can be
    // removed without touching the control's own.
    handler* p = m_handler.get();
    buffer.add_modified_listener(p, [p] { p->on_modified(); });
    buffer.add_selection_modified_listener(p, [p] { p->on_selection_modified(); });
    buffer.add_post_save_listener(p, [p] { p->on_post_save(); });
    buffer.add_load_callback(p, [p] { p->on_load(); });
}

std::string dozudev_text_control::buffer_text() {
    return ustring_to_string(m_view->buffer->text());
}

bool settings_syntax_equals(const settings& layer, substring path) {
    substring syntax;
    // A layer without a syntax counts as having an empty one, so it equals an empty path.
    if (!layer.get_string(substring("syntax"), syntax))
        syntax = substring();
    return syntax == path;
}

// ---- helpers ----

double dozudev_text_control::now() const {
    return m_clock ? m_clock() : double(clock_now_ms()) / 1000.0;
}

const SchemeGlobals* dozudev_text_control::scheme() const {
    // The view's own styler goes before the storage's. If the view's styler has no scheme the
    // result is null, and the storage's is not tried; callers must have defaults for null.
    auto* styler = dynamic_cast<Styler*>(m_view->draw.scheme.get());
    if (!styler)
        styler = dynamic_cast<Styler*>(m_view->buffer->storage().styler());
    return styler && styler->scheme() ? &styler->scheme()->globals() : nullptr;
}

bool dozudev_text_control::setting_bool(const char* key, bool fallback) const {
    bool v = fallback;
    if (m_view->view_settings)
        m_view->view_settings->get_bool(substring(key), v);
    return v;
}

void dozudev_text_control::ask_parent_to_measure() {
    if (control* p = parent())
        p->on_child_changed(*this);
}

void dozudev_text_control::mark_carets() {
    // Only sets flags: several changes before the next layout cost one update of the carets.
    m_needs_caret_layout = true;
    set_needs_layout();
}

void dozudev_text_control::restart_caret_phase() {
    m_caret_phase_start = now();
}

void dozudev_text_control::on_selection_changed() {
    claim_primary();
    restart_caret_phase();
    mark_carets();
    invalidate_selection_rows();
    invalidate_caret_match_rows();
}

// Gathers what decides where and how the text is painted. Without `with_matches` the bracket and
// tag fields stay empty, which spares the search when only the geometry is compared.
dozudev_text_control::painted_state dozudev_text_control::current_painted_state(bool with_matches) {
    TextBufferView& v = *m_view;
    painted_state state;
    state.known = true;
    state.text_offset = text_offset();
    // Only the left edge is wanted, so the rectangle has no height.
    state.text_x = v.centered_text_rect(state.text_offset, {0, 0, frame().width(), 0}).x0;
    state.content_height = v.renderer->content_size().y;
    state.placeholder = v.buffer->size() == 0 && !placeholder.empty();
    const SchemeGlobals* g = scheme();
    if (g && m_view->draw.draw_shadows && g->shadow_width >= 1) {
        // The same conditions as in draw_over_children(): a left shadow once scrolled to the
        // right, a right one while unwrapped text goes on. The two must agree, or a shadow could
        // appear or go without a repaint.
        double x = v.viewport_position.x;
        state.shadow_left = x > 0;
        state.shadow_right = !v.draw.word_wrap && x < v.scroll_limit().x;
    }
    if (with_matches) {
        const TextBufferView::caret_matches& m = v.matches_around_caret();
        state.bracket = m.bracket;
        state.tag = m.tag;
        state.tag_2 = m.tag_2;
    }
    return state;
}

// Repaints the full width from the row of `from` to the row of `to`. With a border of 1 and rows
// 20 high the strip reaches 1 + 2 + 5 = 8 beyond the rows on both sides.
void dozudev_text_control::invalidate_text_rows(int64_t from, int64_t to) {
    TextBufferView& v = *m_view;
    const SchemeGlobals* g = scheme();
    double border = g ? std::clamp(double(g->selection_border_width), 0.0, 4.0) : 1.0;
    // Glyphs reach past their line's box (descenders, marks), outlines past their rows.
    double pad = border + 2 + std::ceil(v.line_height() / 4);
    // draw() moves the text down by the same half border, so the strips have to move with it.
    double j = g ? std::floor(g->selection_border_width / 2.0) : 0;
    double y0 = v.renderer->text_to_layout(from).y;
    double y1 = from == to ? y0 : v.renderer->text_to_layout(to).y;
    control::invalidate({0, y0 + j - pad, frame().width(), y1 + v.line_height() + j + pad});
}

void dozudev_text_control::invalidate_caret_match_rows() {
    TextBufferView& v = *m_view;
    // Before a first paint, or after a loading one, there is no record to compare with.
    if (!m_painted.known || !v.renderer || v.buffer->loading())
        return;
    painted_state now = current_painted_state(true);
    auto same = [](const SelectionRegion& a, const SelectionRegion& b) {
        return a.a == b.a && a.b == b.b;
    };
    if (same(now.bracket, m_painted.bracket) && same(now.tag, m_painted.tag) &&
        same(now.tag_2, m_painted.tag_2))
        return;
    // A bracket pair is marked at its two brackets, a tag over its name.
    for (const painted_state* state : {&m_painted, &now}) {
        const SelectionRegion& b = state->bracket;
        if (!b.empty()) {
            // The end is exclusive: for a pair covering [10, 25) these are the rows of positions
            // 10 and 24. The rows between them are left alone. Old and new pairs are both
            // repainted, the old ones to remove their marks.
            invalidate_text_rows(b.begin(), b.begin());
            invalidate_text_rows(b.end() - 1, b.end() - 1);
        }
        for (const SelectionRegion* t : {&state->tag, &state->tag_2})
            if (!t->empty())
                invalidate_text_rows(t->begin(), t->end());
    }
}

// Chooses the smallest repaint for the last edit: the edited lines, everything from them to the
// bottom, or the whole control when something far from the edit may have changed.
void dozudev_text_control::invalidate_modified_rows() {
    TextBufferView& v = *m_view;
    TextBuffer& buffer = *v.buffer;
    const TextBuffer::text_modification& m = buffer.last_modification();
    if (!m.changed)
        return;
    const RegionSet& sel = v.selection->selection;
    bool selected_text = false;
    for (const SelectionRegion& r : sel)
        selected_text = selected_text || !r.empty();
    // The occurrences of a selected word and the active guides lie anywhere; a zoomed view draws
    // scaled.
    bool whole =
        m.whole || !m_painted.known || !v.renderer || buffer.loading() ||
        (v.draw.match_selection && (selected_text || !v.selection->match_pattern.empty())) ||
        (v.draw.indent_guide_flags & (indent_guide_draw_active | indent_guide_draw_active_stack)) ||
        (v.zoom_level > 0 && v.zoom_level != 1.0);
    painted_state now;
    // The state reads the renderer, so it is taken only after the tests above have found one.
    if (!whole) {
        now = current_painted_state(false);
        // A change in any of these alters rows far from the edit: a wider gutter, for instance,
        // moves the text of every row sideways.
        whole = now.text_offset != m_painted.text_offset || now.text_x != m_painted.text_x ||
                now.placeholder != m_painted.placeholder ||
                now.shadow_left != m_painted.shadow_left ||
                now.shadow_right != m_painted.shadow_right;
    }
    if (whole) {
        forget_selection_rows();
        control::invalidate_all();
        return;
    }
    TokenStorage& storage = buffer.storage();
    const int64_t size = storage.size();
    // Both ends are brought into the present text, and the end is kept from falling before the
    // start.
    const int64_t begin = std::clamp<int64_t>(m.begin, 0, size);
    const int64_t end = std::clamp<int64_t>(m.end, begin, size);
    auto line_start = [&storage](int64_t p) {
        int32_t row = 0;
        storage.row_of(p, row);
        return storage.find_row_start(row);
    };
    auto line_end = [&storage, size](int64_t p) {
        int32_t row = 0;
        storage.row_of(p, row);
        // A negative row start means there is no next row. Otherwise the position before it is the
        // line feed: in "ab\ncd" the line of position 1 ends at 3 - 1 = 2.
        int64_t next = storage.find_row_start(row + 1);
        return next < 0 ? size : next - 1;
    };
    int64_t from = line_start(begin);
    int64_t to = line_end(end);
    // Guides on blank lines follow the indentation of the lines around them.
    if (v.draw.indent_guide_flags & indent_guide_draw_normal) {
        auto blank = [&storage](int64_t a, int64_t b) {
            for (int64_t p = a; p < b; ++p) {
                char32_t c = storage.char_at(p);
                if (c != U' ' && c != U'\t')
                    return false;
            }
            return true;
        };
        // Limits the search in each direction, so an edit within a long run of blank lines stays
        // cheap.
        constexpr int most_lines = 256;
        for (int k = 0; k < most_lines && from > 0; ++k) {
            // `from - 1` is the line feed that ends the line above, so [above, from - 1) is that
            // line's text without it. An empty line counts as blank.
            int64_t above = line_start(from - 1);
            if (!blank(above, from - 1))
                break;
            from = above;
        }
        for (int k = 0; k < most_lines && to < size; ++k) {
            // `to` lies on a line feed here, so the next line starts at to + 1.
            int64_t below = line_end(to + 1);
            if (!blank(to + 1, below))
                break;
            to = below;
        }
    }
    // Rows below move when lines come or go or wrap anew; their tokens may change when the lexer
    // leaves the edited lines in another state (the line after them is queued) or lexing is due
    // within the view.
    bool to_bottom = m.line_feeds || now.content_height != m_painted.content_height;
    if (storage.lexing_pending()) {
        int64_t pending = storage.first_pending_position();
        if (pending <= to + 1 || pending <= v.visible_region().end()) {
            to_bottom = true;
            // The rows from the first pending line on may change their tokens, even where that
            // line lies above the edit.
            from = std::min(from, line_start(pending));
        }
    }
    if (to_bottom) {
        const SchemeGlobals* g = scheme();
        double border = g ? std::clamp(double(g->selection_border_width), 0.0, 4.0) : 1.0;
        double j = g ? std::floor(g->selection_border_width / 2.0) : 0;
        // The same padding above the row as in invalidate_text_rows(). The bottom is at least y0,
        // so the rectangle is not turned over when the edit lies below the frame.
        double y0 =
            v.renderer->text_to_layout(from).y + j - border - 2 - std::ceil(v.line_height() / 4);
        control::invalidate({0, y0, frame().width(), std::max(frame().height(), y0)});
    } else {
        invalidate_text_rows(from, to);
    }
    invalidate_caret_match_rows();
    // The selection's rows above the change stand; those below it were repainted with it.
    m_selection_rows_size = v.renderer->content_size();
}

// Repaints the rows the selection was last seen on and the rows it is on now, then keeps the new
// ones for the next change. Without the old rows, a selection that moved away would leave its
// picture behind.
void dozudev_text_control::invalidate_selection_rows() {
    TextBufferView& v = *m_view;
    const RegionSet& sel = v.selection->selection;
    // Beyond this many regions, one repaint of the control costs less than finding their rows.
    constexpr size_t most_regions = 256;
    bool has_text = false;
    for (const SelectionRegion& r : sel)
        has_text = has_text || !r.empty();
    vec2 size = v.renderer ? v.renderer->content_size() : vec2{};
    // The old rows stand only over the same layout. Other occurrences of a selected word and the
    // active indent guides are drawn far from the selection's rows; a zoomed view draws scaled.
    bool whole =
        !m_selection_rows_known || !v.renderer || size.x != m_selection_rows_size.x ||
        size.y != m_selection_rows_size.y || sel.size() > most_regions ||
        (v.draw.match_selection && (has_text || m_selection_had_text)) ||
        (v.draw.indent_guide_flags & (indent_guide_draw_active | indent_guide_draw_active_stack)) ||
        (v.zoom_level > 0 && v.zoom_level != 1.0) || v.buffer->loading() ||
        frame().width() != m_selection_rows_width;
    // Worked out even when the whole control is repainted, because the next change needs them as
    // its old rows.
    std::vector<std::pair<double, double>> rows;
    if (v.renderer && !v.buffer->loading() && sel.size() <= most_regions) {
        // A row's span, widened by what an outline, a rounded corner or an empty region's mark
        // draws beyond it.
        const SchemeGlobals* g = scheme();
        double border = g ? std::clamp(double(g->selection_border_width), 0.0, 4.0) : 1.0;
        double pad = border + 2;
        double height = v.line_height();
        double j = g ? std::floor(g->selection_border_width / 2.0) : 0;
        for (const SelectionRegion& r : sel) {
            // One span per region, from its first row to its last; an empty region has a single
            // row, so one lookup is enough.
            double y0 = v.renderer->text_to_layout(r.begin()).y;
            double y1 = r.empty() ? y0 : v.renderer->text_to_layout(r.end()).y;
            rows.emplace_back(y0 + j - pad, y1 + height + j + pad);
        }
        // Sorted by their tops, the spans are merged in place: (0,30), (25,50), (80,100) become
        // (0,50) and (80,100). Many carets on one row thus cost one repaint of it.
        std::sort(rows.begin(), rows.end());
        size_t kept = 0;
        for (const auto& row : rows) {
            if (kept > 0 && row.first <= rows[kept - 1].second)
                rows[kept - 1].second = std::max(rows[kept - 1].second, row.second);
            else
                rows[kept++] = row;
        }
        rows.resize(kept);
    } else {
        whole = true;
    }
    if (whole) {
        control::invalidate_all();
    } else {
        double w = frame().width();
        for (const auto& row : m_selection_rows)
            control::invalidate({0, row.first, w, row.second});
        for (const auto& row : rows)
            control::invalidate({0, row.first, w, row.second});
    }
    m_selection_rows = std::move(rows);
    // With too many regions the rows stay unknown, and the next change repaints the whole control.
    m_selection_rows_known = v.renderer && !v.buffer->loading() && sel.size() <= most_regions;
    m_selection_had_text = has_text;
    m_selection_rows_size = size;
    m_selection_rows_width = frame().width();
}

void dozudev_text_control::on_view_changed() {
    forget_selection_rows();
    control::invalidate_all();
    // The blinking starts over only when the inverse state really switched, not on each change of
    // the view.
    if (m_view->draw.inverse_caret_state != m_inverse_caret_cache) {
        restart_caret_phase();
        m_inverse_caret_cache = m_view->draw.inverse_caret_state;
    }
    mark_carets();
    color bg;
    // The tone and the scroll bars depend on the background alone, so other changes of the view
    // leave them as they are.
    if (background_color(bg) && bg != m_background_cache) {
        m_background_cache = bg;
        set_file_tone(bg);
        if (m_scroller)
            m_scroller->refresh_bar_style();
    }
    ask_parent_to_measure();
    if (m_popup) {
        // A colour scheme change restyles an HTML popup in place.
        if (auto* html = dynamic_cast<html_popup_window*>(m_popup.get()))
            html->update_style();
        // The text under the popup may have moved, so its place is worked out again.
        place_popup();
    }
}

// A copy of what a command could change in the picture, taken before it runs and compared in
// invalidate_all(). The regions are copied whole, since the command changes the originals.
dozudev_text_control::command_state dozudev_text_control::current_command_state() const {
    const TextBufferView& v = *m_view;
    command_state state;
    // Copying many regions costs more than one repaint of the control.
    constexpr size_t most_regions = 4096;
    // Only the sets that draw something: a style or highlight in the text, or a gutter icon
    // (others, such as the record of automatic indentation, mark text for the commands).
    auto drawn = [](const region_entry& e) {
        return e.icon ||
               (!(e.flags & region_hidden) && (e.scope || (e.flags & region_highlight_style)));
    };
    size_t count = v.selection->field_regions.size();
    for (const auto& [key, entry] : v.selection->regions)
        if (drawn(entry))
            count += entry.regions.size();
    // `known` is still false here, so the caller skips the comparison and repaints.
    if (count > most_regions)
        return state;
    state.known = true;
    for (const auto& [key, entry] : v.selection->regions)
        if (drawn(entry))
            state.regions.emplace(key, entry);
    state.fields = v.selection->field_regions.regions();
    state.find_highlight = v.find_highlight;
    state.overwrite = v.overwrite;
    return state;
}

// While a command runs, a request that would change nothing drawn since the command began is
// dropped. Code that must repaint whatever the command state says calls control::invalidate_all()
// instead.
void dozudev_text_control::invalidate_all() {
    if (m_command_state.known) {
        command_state now = current_command_state();
        // The sizes are compared before the loop below, which walks both maps in step and tests
        // only the first for its end.
        bool same = now.known && now.find_highlight == m_command_state.find_highlight &&
                    now.overwrite == m_command_state.overwrite &&
                    selection_regions_equal(now.fields, m_command_state.fields) &&
                    now.regions.size() == m_command_state.regions.size();
        for (auto a = now.regions.begin(), b = m_command_state.regions.begin();
             same && a != now.regions.end(); ++a, ++b)
            same = a->first == b->first && region_entries_equal(a->second, b->second);
        if (same)
            return;
    }
    control::invalidate_all();
    // The minimap draws the same regions and find highlights, through a view that shares them.
    if (minimap)
        minimap->invalidate_all();
}

void dozudev_text_control::set_status(const std::string& text) {
    m_view->set_status("text_control", text);
}

// ---- geometry ----

double dozudev_text_control::text_offset() {
    // The distance from the control's left edge to the text. With a gutter 40 wide, a margin of 4
    // and no scaling, fold buttons give 40 + 4 + 13 = 57; without them it is 40 + 4 + 1 = 45.
    const ViewDrawSettings& d = m_view->draw;
    double offset = d.margin;
    if (d.gutter) {
        FontFactory* f = m_view->font_factory;
        auto scaled = [f](double v) { return f ? f->dpi_scale_round(v) : std::round(v); };
        offset = m_view->renderer->gutter_width(d.line_numbers != 0) + d.margin +
                 (d.fold_buttons ? scaled(13) + scaled(0) : scaled(1));
    }
    return snap(offset, dpi_scale());
}

size_constraints dozudev_text_control::get_size_constraints() {
    size_constraints s;
    const ViewDrawSettings& d = m_view->draw;
    vec2 content = m_view->renderer->content_size();
    double line = m_view->line_height();
    // Unwrapped text gets room for two more wide characters beyond its longest row; wrapped text
    // needs none.
    double m = d.word_wrap ? 0.0 : 2 * advance_of(d.fonts[0], U'M');
    double border = 1;
    if (const SchemeGlobals* g = scheme())
        border = std::max(1, g->selection_border_width);
    s.min = {0, std::ceil(line + border)};
    s.preferred.x = std::ceil(text_offset() + std::max(0.0, content.x + m));
    double p;
    // Lets the last line scroll up to the top. With content of 1000, rows of 20 and a view of 400
    // the height is 1380, so the furthest scroll is 980, where the last line starts.
    if (d.scroll_past_end)
        p = std::max(0.0, content.y - line + m_view->viewport_size.y);
    else
        p = m_view->viewport_size.y == 0 ? 0.0 : std::max(0.0, content.y);
    s.preferred.y = std::ceil(p);
    return s;
}

std::unique_ptr<layer> dozudev_text_control::create_layer(layer* parent_layer) {
    // The tile sizes come from the viewport, so there is no layer before the control has one.
    if (m_view->viewport_size.x == 0 && m_view->viewport_size.y == 0)
        return nullptr;
    window* w = get_window();
    if (!w || !w->native_window())
        return control::create_layer(parent_layer);
    // Up to 1024 wide a single column of tiles covers the view; beyond that it is cut into about
    // four. A width of 1600 gives tiles of 400 in 4 columns.
    double b = text_offset() + m_view->viewport_size.x;
    int32_t tw = b > 1024 ? int32_t(std::ceil(b / 4)) : int32_t(b);
    if (tw < 1)
        tw = 16;
    // Sixteen lines a tile, but never more than the larger of 2,048 device pixels and one line:
    // a large line padding would otherwise make tiles of hundreds of megabytes.
    double line = std::trunc(m_view->line_height());
    int32_t th;
    if (line < 1) {
        th = 16;
    } else {
        // At scale 2 the cap is 1024: rows of 20 give tiles of 320, while rows of 100 would give
        // 1600 and are cut to 1024.
        double cap = std::max(std::floor(2048 / std::max(1.0, dpi_scale())), line);
        th = int32_t(std::min(16 * line, cap));
    }
    int32_t cols = int32_t(std::ceil(b / tw));
    // One row more than fits, because a scrolled view can show part of a tile at both its top and
    // its bottom. A view of 900 with tiles of 320 takes 3 + 1 rows.
    int32_t rows = int32_t(std::ceil(m_view->viewport_size.y / th)) + 1;
    return std::make_unique<tiled_layer>(w->native_window(), tw, th, std::max(1, cols), rows,
                                         z_order());
}

// ---- scrolling ----

void dozudev_text_control::on_viewport_changed(const rect& current, const rect& final_rect) {
    (void)final_rect;
    TextBufferView& v = *m_view;
    // The view's own width leaves out the gutter and margin.
    double text_width = std::max(0.0, current.width() - text_offset());
    vec2 size{text_width, current.height()};
    vec2 origin{current.x0, current.y0};
    bool wraps_at_edge = v.draw.word_wrap && v.draw.wrap_width == 0;
    // A call that changes nothing ends here, which keeps it from asking for another measure; the
    // minimap is still brought in step.
    if (v.viewport_size == size && v.text_width == float(text_width) &&
        v.viewport_position == origin && v.shown_position == origin) {
        if (minimap)
            minimap->sync_scroll();
        return;
    }
    vec2 old = v.viewport_size;
    v.viewport_size = size;
    v.set_viewport_width(float(text_width));
    v.viewport_position = origin;
    v.shown_position = origin;
    if (minimap)
        minimap->sync_scroll();
    // The preferred size depends on the view's height, and on its width when the text wraps at the
    // edge. The first real size counts as a change too.
    bool measure = (!current.empty() && old.x == 0 && old.y == 0) || old.y != size.y ||
                   (wraps_at_edge && old.x != size.x);
    if (measure)
        ask_parent_to_measure();
    mark_carets();
    // create_layer() derives the tiles from the viewport, so a new size in whole units needs new
    // layers. Scrolling alone keeps them.
    if ((std::floor(old.x) != std::floor(size.x) || std::floor(old.y) != std::floor(size.y)) &&
        get_layer())
        release_layers();
    // The list and the popup stay by their text, or go when it scrolled out of sight.
    if (m_auto_complete->auto_complete_visible() && !m_list_window->reshow())
        m_auto_complete->hide_auto_complete();
    else if (m_popup)
        place_popup();
}

// Ties the scroll position to the text: the start of the line at `p` is kept as a named region and
// the rest as an offset. If p.y is 105 and the line starts at 100, the offset is 5; should the
// line's start later lie at 300, scroll_position() gives 305.
void dozudev_text_control::set_scroll_position(vec2 p) {
    TextBufferView& v = *m_view;
    int64_t point = v.text_point_at_layout(p);
    int64_t start = view_line_start(v, point);
    vec2 at = v.layout_point_of(start);
    m_scroll_offset = p - at;
    region_entry& e = v.selection->named_regions(substring("scroll_position"));
    e.regions = RegionSet(SelectionRegion(start, start));
    e.flags = scroll_position_flags;
}

vec2 dozudev_text_control::scroll_position() const {
    region_entry* e = m_view->selection->find_named_regions(substring("scroll_position"));
    // Without a stored place the answer is where the view stands now.
    if (!e || e->regions.empty())
        return m_view->viewport_position;
    return m_view->layout_point_of(e->regions.regions().back().begin()) + m_scroll_offset;
}

vec2 dozudev_text_control::line_step() const {
    return {advance_of(m_view->draw.fonts[0], U'm'), m_view->line_height()};
}

bool dozudev_text_control::scrolls_horizontally() const {
    return !(m_view->draw.word_wrap && m_view->draw.wrap_width == 0);
}

bool dozudev_text_control::is_background_light() const {
    const SchemeGlobals* g = scheme();
    if (!g)
        return true;
    float_color b = g->background;
    // One channel at half or more is enough to count as light, so pure red does. Without a scheme
    // the answer is light as well, which fits the white that background_color() then gives.
    return !(b.r < 0.5f && b.g < 0.5f && b.b < 0.5f);
}

bool dozudev_text_control::background_color(color& out) const {
    const SchemeGlobals* g = scheme();
    out = g ? rgba_of(g->background) : make_color(255, 255, 255);
    return true;
}

// ---- painting ----

void dozudev_text_control::draw_gutter(Canvas* canvas, const layout_rect& dirty,
                                       const layout_rect& gutter, bool focused,
                                       std::vector<layout_rect>* line_highlights) {
    m_view->draw_gutter(canvas, gutter, dirty, m_view->draw.line_numbers != 0, focused,
                        line_highlights);
}

void dozudev_text_control::draw(px_render_context& context, const rect& dirty, vec2 /*offset*/) {
    TextBufferView& v = *m_view;
    const SchemeGlobals* g = scheme();
    SchemeGlobals defaults;
    if (!g)
        g = &defaults;
    double t = text_offset();
    double x = v.viewport_position.x;
    // Where the gutter's colour ends and the text background begins.
    double e = t - frame().x0;
    FontFactory* f = v.font_factory;
    auto scaled = [f](double value) { return f ? f->dpi_scale_round(value) : std::round(value); };
    if (!v.draw.fold_buttons)
        e -= scaled(1);
    color background = rgba_of(g->background);
    color gutter = rgba_of(g->gutter);
    // The dirty rectangle stands for the whole plane: the raster cannot take infinite edges.
    if (gutter == background) {
        context.draw_box(dirty, background, {}, {});
    } else {
        // The dirty rectangle is cut at `e`, and each side is painted only if it has any width.
        if (dirty.x1 > e)
            context.draw_box({std::max(e, dirty.x0), dirty.y0, dirty.x1, dirty.y1}, background, {},
                             {});
        if (dirty.x0 < e)
            context.draw_box({dirty.x0, dirty.y0, std::min(e, dirty.x1), dirty.y1}, gutter, {}, {});
    }

    TextBuffer& buffer = *v.buffer;
    if (buffer.loading()) {
        double start = buffer.load_start_time();
        // The bar waits half a second, so that a quick load does not flash it.
        if (start > 0 && now() - start > 0.5) {
            const rect& fr = frame();
            double y = std::floor(fr.y0 + fr.height() * 0.5);
            double w = std::floor(fr.width() * 0.75);
            double bx = std::floor(fr.x0 + (fr.width() - w) * 0.5);
            double h = scaled(2);
            color sel = rgba_of(g->selection.background);
            // A fifth of the selection colour over four fifths of the background, per channel: 200
            // over 100 gives 40 + 80 = 120.
            auto mix = [&](int shift) {
                return uint8_t(0.2 * ((sel >> shift) & 0xff) +
                               0.8 * ((background >> shift) & 0xff));
            };
            color track = make_color(mix(0), mix(8), mix(16), mix(24));
            context.draw_box({bx, y, bx + w, y + h}, track, {}, {});
            context.draw_box({bx, y, bx + w, y + h}, sel, {}, {});
        }
        // The callback holds a reference of its own, so the control lives at least until it has
        // run. Each paint during loading asks for the next one this way, until the load is over.
        SP<dozudev_text_control> self(this);
        px_schedule_timeout([self] { self->control::invalidate_all(); }, 16);
        // What was painted is not the text, so the next change must not be measured against it.
        m_painted.known = false;
        return;
    }

    // A large file's text shown far past where the lexing has got is coloured ahead of it, with
    // about a view's height of rows around (the tiles keep some); when this paint covers less
    // than the view, the rest is painted again.
    if (buffer.storage().has_plain_text()) {
        SelectionRegion shown = v.visible_region();
        int64_t margin = shown.end() - shown.begin() + 1;
        bool lexed = buffer.storage().lex_ahead(shown.begin() - margin, shown.end() + margin);
        if (lexed && (dirty.y0 > v.viewport_position.y ||
                      dirty.y1 < v.viewport_position.y + v.viewport_size.y)) {
            forget_selection_rows();
            control::invalidate_all();
        }
    }
    bool focused = has_focus();
    px_canvas canvas(context, false);
    context.save_state();
    // Half the selection's border. The invalidating methods add the same shift to their rows, so a
    // change here has to be made there too.
    double j = std::floor(g->selection_border_width / 2.0);
    std::vector<layout_rect> highlights;
    layout_rect dirty_l{dirty.x0, dirty.y0, dirty.x1, dirty.y1};
    if (v.draw.gutter) {
        context.save_state();
        // Moves the gutter along with the horizontal scroll, so that it stays at the left edge of
        // the view.
        context.translate(x, j);
        layout_rect gr{x, 0, x + t, largest};
        gr.x0 = std::max(gr.x0, dirty.x0);
        gr.x1 = std::min(gr.x1, dirty.x1);
        gr.y0 = std::max(gr.y0, dirty.y0);
        gr.y1 = std::min(gr.y1, dirty.y1);
        // With line highlighting on, the gutter is drawn even outside the dirty part, because that
        // call also fills `highlights`, which the text below needs.
        if (!gr.empty() || v.draw.highlight_line)
            draw_gutter(&canvas, dirty_l, gr, focused, &highlights);
        context.restore_state();
    }
    layout_rect whole{0, 0, frame().width(), frame().height()};
    layout_rect r = v.centered_text_rect(t, whole);
    // Keeps scrolled text from running over the gutter. When not scrolled, the clip opens by `j`
    // to the left, leaving room for the outline of a selection at the line start.
    context.clip_rect({x + t - (x == 0 ? j : 0), dirty.y0, std::max(dirty.x1, x + t), dirty.y1});
    context.translate(r.x0 + 1, j);
    // The block of an empty region is painted here, under the text, with the alpha of its caret
    // control. That is why on_blink_tick() repaints this control as well in the inverse state.
    if (v.draw.inverse_caret_state) {
        for (const caret_entry& c : m_carets) {
            if (!c.caret || c.caret->shape != caret_shape_block_empty)
                continue;
            const rect& cf = c.caret->frame();
            color sel = rgba_of(g->selection.background);
            sel = (sel & 0x00ffffffu) | (color(color_alpha(c.caret->caret_color)) << 24);
            context.draw_box({cf.x0 - r.x0, cf.y0, cf.x1 - r.x0 - 1, cf.y1}, sel, {}, {});
        }
    }
    // The highlights came in the gutter's coordinates and are moved to those of the text.
    for (layout_rect& h : highlights) {
        h.x0 -= r.x0;
        h.x1 = r.x1;
    }
    if (buffer.size() > 0 || placeholder.empty()) {
        // The same dirty rectangle, seen from the origin set by the translation above.
        layout_rect clip{dirty.x0 - (r.x0 + 1), dirty.y0 - j, dirty.x1 - (r.x0 + 1), dirty.y1 - j};
        v.draw_text(&canvas, clip, focused, &highlights);
    } else if (auto* font = dynamic_cast<UnicodeFont*>(v.draw.fonts[0])) {
        font->draw_text(&canvas, {v.renderer->content_size().x, v.draw.line_padding_top},
                        usubstring(placeholder), rgba_of(g->rulers), false, 0);
    }
    context.restore_state();
    // What later changes are measured against to repaint only the rows they alter.
    m_painted = current_painted_state(true);
    // A fold marker's image is read on first use: until it is there, paint again.
    if (take_fold_markers_waiting()) {
        SP<dozudev_text_control> self(this);
        px_schedule_timeout([self] { self->control::invalidate_all(); }, 50);
    }
}

void dozudev_text_control::draw_over_children(px_render_context& context, const rect& /*dirty*/) {
    const SchemeGlobals* g = scheme();
    if (!g)
        return;
    int32_t s = m_view->draw.draw_shadows ? g->shadow_width : 0;
    if (s < 1)
        return;
    TextBufferView& v = *m_view;
    double x = v.viewport_position.x;
    layout_rect r = v.centered_text_rect(text_offset(), {0, 0, frame().width(), frame().height()});
    // Both ends of the gradient share one colour and differ only in alpha, half against none, so
    // the shadow fades without a change of hue.
    color rgb = rgba_of(g->shadow) & 0x00ffffffu;
    color dark = rgb | 0x80000000u;
    color clear = rgb;
    context.save_state();
    context.translate(x, 0);
    if (x > 0)
        draw_edge_shadow(context, {r.x0, r.y0, r.x0 + s, r.y1}, dark, clear, s);
    if (!v.draw.word_wrap && x < v.scroll_limit().x) {
        double w = v.viewport_size.x + r.x0;
        draw_edge_shadow(context, {w - s, r.y0, w, r.y1}, clear, dark, s);
    }
    context.restore_state();
}

// ---- layout and carets ----

void dozudev_text_control::layout() {
    control::layout();
    // Each flag is cleared before its work, so a request made during the work holds for the next
    // layout. An update of the carets brings the phantoms along.
    if (m_needs_caret_layout) {
        m_needs_caret_layout = false;
        update_carets();
        m_needs_phantom_layout = true;
    }
    if (m_needs_phantom_layout) {
        m_needs_phantom_layout = false;
        layout_phantoms();
    }
}

double dozudev_text_control::blink_period() const {
    double period = m_view->draw.caret_blink_interval;
    // Zero in the settings means the system's period.
    if (period == 0)
        period = m_system_period ? m_system_period() : px_caret_blink_period();
    return period;
}

// One entry per region whose caret end is in view, in the order of the selection. The caret
// controls themselves are matched to the entries in update_carets().
std::vector<caret_entry> dozudev_text_control::focused_caret_entries(double scale) {
    std::vector<caret_entry> out;
    TextBufferView& v = *m_view;
    // Either setting alone changes the caret's form; both together cancel out and give the bar
    // again.
    bool block = (v.overwrite != 0) != (v.draw.inverse_caret_state != 0);
    double zoom = 1.0;
    layout_rect visible{v.viewport_position.x * zoom, v.viewport_position.y * zoom,
                        (v.viewport_position.x + v.viewport_size.x) * zoom,
                        (v.viewport_position.y + v.viewport_size.y) * zoom};
    SelectionRegion shown = v.renderer->region_in_rect(visible);
    const RegionSet& sel = v.selection->selection;
    int64_t size = v.buffer->size();
    // Finds the first region reaching into the shown text by binary search, so a selection of many
    // regions costs little more than those in view.
    auto first = std::lower_bound(sel.begin(), sel.end(), shown.begin(),
                                  [](const SelectionRegion& r, int64_t p) { return r.end() < p; });
    for (auto it = first; it != sel.end() && it->begin() <= shown.end(); ++it) {
        const SelectionRegion& region = *it;
        // A long region may cross the view while its caret end lies outside it.
        if (!shown.intersects_or_meets_empty(SelectionRegion(region.b, region.b)))
            continue;
        int64_t p = region.b;
        // A block stands on a character, so after a forward selection it covers the last selected
        // one: from 5 to 9 it is at 8, from 9 back to 5 at 5.
        if (block && region.a < region.b)
            p = region.b - 1;
        vec2 at = v.renderer->text_to_layout(p);
        char32_t c = p >= size ? U' ' : v.buffer->storage().char_at(p);
        // A block over a tab or a line feed takes the width of an ordinary letter.
        if (c == U'\t' || c == U'\n')
            c = U'x';
        caret_entry e;
        // Counted in the whole selection, not among the visible regions, so that it names the same
        // region after scrolling.
        e.region_index = int32_t(it - sel.begin());
        e.width = snap(advance_of(v.draw.fonts[0], c), scale);
        e.empty = region.empty();
        e.position = {snap(at.x, scale), snap(at.y, scale)};
        out.push_back(std::move(e));
    }
    return out;
}

// Works out where carets belong, reuses the controls of the last time, then sets frame, colour and
// shape and starts or stops the blinking. It runs from layout() after mark_carets().
void dozudev_text_control::update_carets() {
    TextBufferView& v = *m_view;
    std::vector<caret_entry> entries;
    // The drop caret comes before the focus test: it replaces the ordinary carets and also shows
    // in a control without focus.
    if (!v.buffer->loading() && m_drop_caret_shown) {
        // During a drag over the control one caret marks where a drop would go, unless the pointer
        // is over the selection (a drop there is refused).
        vec2 layout = text_to_layout(window_to_text(m_drop_point));
        if (!v.is_point_in_selection(layout)) {
            double scale = dpi_scale();
            vec2 at = v.layout_point_of(v.text_point_at_layout(layout));
            caret_entry e;
            e.region_index = 0;
            e.width = 0;
            e.empty = true;
            e.position = {snap(at.x, scale), snap(at.y, scale)};
            entries.push_back(std::move(e));
        }
    } else if (!v.buffer->loading() && has_focus()) {
        entries = focused_caret_entries(dpi_scale());
    }
    // Reuse the caret controls of the same regions.
    size_t next = 0;
    // Both lists rise by region index and are walked in step. With old carets for 0, 1, 2 and new
    // entries for 1 and 2, the first control is removed and the other two are kept.
    for (caret_entry& old : m_carets) {
        if (!old.caret)
            continue;
        while (next < entries.size() && entries[next].region_index < old.region_index)
            ++next;
        if (next < entries.size() && entries[next].region_index == old.region_index &&
            !entries[next].caret)
            entries[next].caret = old.caret;
        else
            remove_child(old.caret.get());
    }
    double period = blink_period();
    caret_style_kind style = v.draw.caret_style;
    double t = now();
    const SchemeGlobals* g = scheme();
    SchemeGlobals defaults;
    if (!g)
        g = &defaults;
    double line = v.draw.fonts[0] ? double(v.draw.fonts[0]->height()) : 0.0;
    // Negative padding shortens the caret and positive padding adds nothing: a height of 20 with
    // -2 above and 3 below gives 18.
    double h_caret = line + std::min(0.0, double(v.draw.line_padding_top)) +
                     std::min(0.0, double(v.draw.line_padding_bottom));
    layout_rect r = v.centered_text_rect(text_offset(), {0, 0, frame().width(), frame().height()});
    double border = std::floor(g->selection_border_width / 2.0);
    bool block = (v.overwrite != 0) != (v.draw.inverse_caret_state != 0);
    // One alpha for all carets, from one common start, so they blink together.
    uint8_t alpha = caret_alpha(t, m_caret_phase_start, period, style);
    color base = rgba_of(g->caret) & 0x00ffffffu;
    for (caret_entry& e : entries) {
        double x = r.x0 + e.position.x;
        double y = e.position.y + border;
        int32_t shape = caret_shape_bar;
        // The underline is the form of overwriting alone; the inverse state alone gives a block,
        // and an empty region has its own kind because draw() paints that one below the text.
        if (block)
            shape = !v.draw.inverse_caret_state
                        ? caret_shape_underline
                        : (e.empty ? caret_shape_block_empty : caret_shape_block);
        int32_t w = v.draw.caret_extra_width + 1;
        rect f;
        if (shape == caret_shape_bar)
            f = {x, y - v.draw.caret_extra_top, x + w, y + h_caret + v.draw.caret_extra_bottom};
        else if (shape == caret_shape_underline)
            f = {x, y + h_caret - 1, x + e.width + 1, y + h_caret + 1};
        else
            f = {x, y, x + e.width + 1, y + h_caret};
        if (!e.caret) {
            e.caret = make_sp<caret_control>();
            e.caret->set_frame(f);
            add_child(e.caret.get());
        } else if (!(e.caret->frame() == f)) {
            // Repaints the old place before the frame moves; afterwards that place could no longer
            // be found.
            e.caret->invalidate_all();
            e.caret->set_frame(f);
        }
        caret_control& c = *e.caret;
        color col = base | color(alpha) << 24;
        bool changed = c.caret_color != col || c.stroke_width != w || c.shape != shape;
        c.caret_color = col;
        c.stroke_width = w;
        c.text_offset = text_offset();
        c.shape = shape;
        // A layer of its own lets a single blinking caret change without its surroundings. The
        // block of an empty region cannot have one, since its picture is part of the control's own
        // painting.
        bool own = entries.size() == 1 && style != caret_style_kind::solid &&
                   shape != caret_shape_block_empty;
        if (c.own_layer && !own && c.get_layer())
            c.release_layers();
        c.own_layer = own;
        if (changed)
            c.invalidate_all();
    }
    m_carets = std::move(entries);
    // A running timer is left alone when the carets only move.
    bool wanted = period > 0 && style != caret_style_kind::solid && !m_carets.empty();
    if (wanted && !m_blink_timer) {
        // Waits until the alpha is next due to change, rather than for a fixed step.
        double delay = caret_next_change(t, m_caret_phase_start, period, style);
        auto fn = [this] { on_blink_tick(); };
        int32_t ms = int32_t(std::lround(delay * 1000));
        m_blink_timer = m_schedule ? m_schedule(fn, ms) : px_schedule_timeout(fn, ms);
    } else if (!wanted && m_blink_timer) {
        m_blink_timer->cancel();
        m_blink_timer = nullptr;
    }
    layout_fold_buttons();
}

void dozudev_text_control::on_blink_tick() {
    double period = blink_period();
    caret_style_kind style = m_view->draw.caret_style;
    double t = now();
    uint8_t alpha = caret_alpha(t, m_caret_phase_start, period, style);
    for (caret_entry& e : m_carets) {
        // Carets already at this alpha need no repaint.
        if (!e.caret || color_alpha(e.caret->caret_color) == alpha)
            continue;
        e.caret->caret_color = (e.caret->caret_color & 0x00ffffffu) | color(alpha) << 24;
        e.caret->invalidate_all();
        if (m_view->draw.inverse_caret_state)
            control::invalidate(e.caret->frame());
    }
    if (m_blink_timer)
        m_blink_timer->cancel();
    m_blink_timer = nullptr;
    // The timer fires once and is set again here. Without focus the chain ends, and the next
    // update_carets() that wants blinking starts it anew.
    if (style != caret_style_kind::solid && period > 0 && has_focus()) {
        double delay = caret_next_change(t, m_caret_phase_start, period, style);
        auto fn = [this] { on_blink_tick(); };
        int32_t ms = int32_t(std::lround(delay * 1000));
        m_blink_timer = m_schedule ? m_schedule(fn, ms) : px_schedule_timeout(fn, ms);
    }
}

// ---- activation ----

void dozudev_text_control::on_window_changed() {
    control::on_window_changed();
    m_auto_complete->hide_auto_complete();
}

void dozudev_text_control::on_activated() {
    control::on_activated();
    control::invalidate_all();
    m_view->activated_listeners.fire();
    if (m_handler)
        m_handler->on_activated();
    restart_caret_phase();
    mark_carets();
}

void dozudev_text_control::on_deactivated() {
    control::on_deactivated();
    // Text still being composed is erased, not kept, and the handler hears of the deactivation
    // only afterwards.
    cancel_composition();
    control::invalidate_all();
    if (m_handler)
        m_handler->on_deactivated();
    m_auto_complete->on_deactivated();
    if (m_popup_flags & popup_hide_on_deactivate)
        hide_popup();
    mark_carets();
}

void dozudev_text_control::on_scale_changed() {
    control::on_scale_changed();
    forget_selection_rows();
    m_needs_caret_layout = true;
}

// ---- character input ----

bool dozudev_text_control::type_character(char32_t code_point) {
    TextBufferView& v = *m_view;
    TextBuffer& buffer = *v.buffer;
    // A refused character is reported as not handled and leaves the buffer alone; a read-only
    // buffer, an empty selection set and command mode all refuse.
    if (buffer.loading() || buffer.read_only() || v.selection->selection.empty() ||
        setting_bool("command_mode", false))
        return false;
    uint32_t c = first_utf8_byte(code_point);
    // Keeps out the control characters below 32, except the tab. Beyond ASCII the first byte is at
    // least 0xc0, so such characters pass.
    if (!(c > 31 || c == 9))
        return false;
    std::string text = utf8_of(code_point);
    value_object members;
    members["characters"] = value::construct_from_string(text);
    value args = value::construct_object_move(std::move(members));
    char_buffer name_buffer;
    // The edit is named like the command that would have typed the same character, with the
    // character as its argument.
    substring command =
        format_command_string(substring(v.overwrite ? "overwrite" : "insert"), args, name_buffer);
    // The completion host is told before and after the edit, so it sees the text in both states.
    m_auto_complete->before_typed(code_point);
    buffer.begin_edit(command);
    ustring typed(1, code_point);
    if (v.overwrite)
        view_overwrite_text(v, usubstring(typed));
    else
        view_insert_text(v, usubstring(typed));
    buffer.end_edit(true, false);
    m_auto_complete->after_typed(code_point);
    return true;
}

bool dozudev_text_control::on_event(const px_event& event) {
    // The popup sees every event first but does not consume it; only then do the mouse handling
    // and typing get their turn.
    on_popup_pointer(event);
    if (on_mouse_event(event))
        return true;
    if (event.type == px_event_char)
        return type_character(char32_t(event.code_point));
    return control::on_event(event);
}

bool dozudev_text_control::accepts_text_input() {
    TextBuffer& buffer = *m_view->buffer;
    if (buffer.loading() || buffer.read_only() || setting_bool("command_mode", false))
        return false;
    // Saying yes also opens a tentative input in the buffer, which on_input_sequence_end() keeps
    // and on_input_sequence_cancel() drops.
    buffer.begin_tentative_input();
    return true;
}

bool dozudev_text_control::on_input_sequence_end() {
    m_view->buffer->keep_tentative_input();
    return true;
}

bool dozudev_text_control::on_input_sequence_cancel() {
    m_view->buffer->drop_tentative_input();
    control::invalidate_all();
    return true;
}

void dozudev_text_control::toggle_overwrite() {
    m_view->overwrite = m_view->overwrite ? 0 : 1;
    restart_caret_phase();
    mark_carets();
}

const SnippetManager* dozudev_text_control::snippet_manager() {
    return m_environment.snippets;
}

SpellingManager* dozudev_text_control::spelling_manager() {
    return m_environment.spelling_manager;
}

// ---- commands and context ----

void dozudev_text_control::add_commands(std::vector<command*>& out) {
    if (m_handler)
        m_handler->add_commands(out);
    bool is_widget = setting_bool("is_widget", false);
    add_text_commands(*this, is_widget, out);
    add_completion_commands(*this, *m_auto_complete, out);
    // After the table's rows of the same names, so that these are the ones mapped.
    out.push_back(make_drag_select_command(this));
    out.push_back(make_context_menu_command(this));
    control::add_commands(out);
}

command* dozudev_text_control::find_command(substring name) {
    return control::find_command(name);
}

bool dozudev_text_control::run_command(substring name, const value& args) {
    std::string current_name = name.to_string();
    value current_args = args;
    // The pairs of name and arguments already seen. If a plugin turns A into B and B back into A,
    // the second A is found here and the call ends as handled with nothing run.
    std::set<std::pair<std::string, value>> tried;
    for (int32_t rewrites = 0;; ++rewrites) {
        if (!tried.insert({current_name, current_args}).second)
            return true;
        command* c = find_command(substring(current_name));
        // Tested in every round, so a command put in by the plugin must exist and be enabled as
        // well.
        if (!c || !c->is_enabled(current_args))
            return false;
        if (!m_handler)
            break;
        handler::rewritten_command next =
            m_handler->on_text_command(substring(current_name), current_args);
        // An empty name means that the plugin leaves the command as it is.
        if (next.name.empty())
            break;
        // A plugin that keeps inventing new names would never repeat a pair.
        if (rewrites >= max_command_rewrites) {
            log_line() << "plugin rewrote command " << current_name << " " << max_command_rewrites
                       << " times; nothing runs";
            return true;
        }
        current_name = std::move(next.name);
        current_args = std::move(next.args);
        if (log_commands_enabled)
            log_line() << "plugin rewritten command: " << current_name;
    }
    command* c = find_command(substring(current_name));
    // A command may run another one. The outer state is set aside so that the inner command is
    // compared with its own start, and it is put back afterwards.
    command_state outer = std::move(m_command_state);
    m_command_state = current_command_state();
    c->run(current_args);
    m_command_state = std::move(outer);
    // The handler is tested again here, after the command has run, rather than relying on the
    // earlier test.
    if (m_handler)
        m_handler->on_post_text_command(substring(current_name), current_args);
    return true;
}

bool dozudev_text_control::query_context(const context_condition& q) {
    substring key = q.key;
    auto compare = [&q](const value& fact) {
        // Only the two equality operators are known for these facts; any other one answers no.
        if (q.oper == context_condition::equal)
            return fact == q.operand;
        if (q.oper == context_condition::not_equal)
            return !(fact == q.operand);
        return false;
    };
    if (key == substring("auto_complete_visible"))
        return compare(value::construct_from_bool(m_auto_complete->auto_complete_visible()));
    if (key == substring("popup_visible"))
        return compare(value::construct_from_bool(m_popup != nullptr));
    if (key == substring("auto_complete_primed"))
        return compare(value::construct_from_bool(false));
    // The control's own facts come first, then the view's, then the plugin's. With a handler set,
    // its answer is final and the base control is not asked.
    view_context_answer a = view_query_context(*m_view, q);
    if (a != view_context_answer::unknown)
        return a == view_context_answer::yes;
    if (m_handler)
        return m_handler->on_query_context(q);
    return control::query_context(q);
}

// ---- the input client ----

SelectionRegion dozudev_text_control::clamp_range(px_text_range range) const {
    int64_t size = m_view->buffer->size();
    // Ends outside the text are pulled in and put in order: in a text of 10, a range from 12 to -3
    // becomes 0 to 10.
    int64_t a = std::clamp<int64_t>(range.start, 0, size);
    int64_t b = std::clamp<int64_t>(range.end, 0, size);
    if (a > b)
        std::swap(a, b);
    return SelectionRegion(a, b);
}

bool dozudev_text_control::has_composition() {
    // The mere presence of the entry counts, so cancel_composition() and an empty
    // set_composition() erase it instead of just emptying it.
    return m_view->selection->find_named_regions(substring("input_client")) != nullptr;
}

px_text_range dozudev_text_control::composition_range() {
    region_entry* e = m_view->selection->find_named_regions(substring("input_client"));
    if (!e || e->regions.empty())
        return {};
    // With several regions the input method is told of the last one only.
    const SelectionRegion& r = e->regions.regions().back();
    return {r.begin(), r.end()};
}

px_text_range dozudev_text_control::selection_range() {
    const RegionSet& s = m_view->selection->selection;
    if (s.empty())
        return {};
    const SelectionRegion& r = s.regions().back();
    return {r.begin(), r.end()};
}

void dozudev_text_control::cancel_composition() {
    TextBufferView& v = *m_view;
    region_entry* e = v.selection->find_named_regions(substring("input_client"));
    if (!e)
        return;
    TextBuffer& buffer = *v.buffer;
    buffer.begin_edit(substring());
    // A copy, because the erasing below changes the regions the entry holds. Made the selection,
    // it tells view_erase_selection() what to delete.
    RegionSet composed = e->regions;
    v.selection->selection = composed;
    if (!buffer.loading() && !buffer.read_only()) {
        buffer.begin_edit(substring());
        view_erase_selection(v);
        buffer.end_edit(true, false);
        if (!v.selection->selection.empty())
            view_show_selection(v, false);
    }
    // Removed after the text, still inside the outer edit; from here on has_composition() says no.
    const unsigned char* key = buffer.region_names().find(substring("input_client"));
    v.selection->regions.erase(key);
    buffer.end_edit(false, false);
}

void dozudev_text_control::insert_text(std::string_view text, px_text_range range) {
    TextBufferView& v = *m_view;
    SelectionRegion r = clamp_range(range);
    // A range with a negative end inserts nothing, although clamp_range() has already turned it
    // into a valid one.
    if (range.start < 0 || range.end < 0)
        return;
    ustring u = substring_to_ustring(substring(text.data(), text.data() + text.size()));
    v.buffer->begin_edit(substring());
    view_replace(v, r, usubstring(u));
    v.buffer->end_edit(false, false);
}

void dozudev_text_control::set_composition(std::string_view text, px_text_range cursor) {
    TextBufferView& v = *m_view;
    TextBuffer& buffer = *v.buffer;
    ustring u = substring_to_ustring(substring(text.data(), text.data() + text.size()));
    buffer.begin_edit(substring());
    // If a composition is under way, its text is selected first, so the new text takes its place
    // instead of being added behind it.
    if (region_entry* e = v.selection->find_named_regions(substring("input_client")))
        v.selection->selection = e->regions;
    std::vector<SelectionRegion> regions = v.selection->selection.regions();
    // Goes backwards, so that a replacement does not shift the regions still to be done.
    for (size_t i = regions.size(); i-- > 0;) {
        view_replace(v, v.selection->selection[i], usubstring(u));
        v.selection->selection.bump_change_count();
    }
    region_entry& composition = v.selection->named_regions(substring("input_client"));
    // The regions left by the replacements are recorded as the composition, before the selection
    // is moved to the cursor inside it.
    composition.regions = v.selection->selection;
    composition.flags = input_client_flags;
    // The cursor lies inside the composed text, its ends ordered.
    int64_t n = int64_t(u.size());
    // For a composed text of 3 characters, a cursor from 1 to 9 becomes 1 to 3.
    int64_t s = std::clamp<int64_t>(cursor.start, 0, n);
    int64_t e = std::clamp<int64_t>(cursor.end, 0, n);
    if (s > e)
        std::swap(s, e);
    RegionSet moved;
    for (const SelectionRegion& r : v.selection->selection)
        moved.add(SelectionRegion(r.begin() + s, r.begin() + e));
    moved.set_change_count(v.selection->selection.change_count());
    v.selection->selection = moved;
    // An empty text ends the composition, so the entry goes too.
    if (u.empty()) {
        const unsigned char* key = buffer.region_names().find(substring("input_client"));
        v.selection->regions.erase(key);
    }
    buffer.end_edit(false, false);
}

std::string dozudev_text_control::text_in_range(px_text_range range) {
    if (range.start < 0 || range.end < 0)
        return {};
    return ustring_to_string(m_view->buffer->substr(clamp_range(range)));
}

// Turns a window point into one relative to the text by taking off the centred text rectangle's
// corner, then asks the view for the nearest text point.
int64_t dozudev_text_control::text_point_at(vec2 window_point) {
    rect f = frame_in_window();
    layout_rect r = m_view->centered_text_rect(text_offset(), {f.x0, f.y0, f.x1, f.y1});
    vec2 p{window_point.x - r.x0, window_point.y - r.y0};
    return m_view->text_point_at_layout(p);
}

rect dozudev_text_control::caret_rect(int64_t point) {
    TextBufferView& v = *m_view;
    int64_t p = std::clamp<int64_t>(point, 0, v.buffer->size());
    vec2 at = v.renderer->text_to_layout(p);
    double zoom = v.zoom_level > 0 ? v.zoom_level : 1.0;
    layout_rect r = v.centered_text_rect(text_offset(), {0, 0, frame().width(), frame().height()});
    rect f = frame_in_window();
    double x = at.x / zoom + r.x0 + f.x0;
    // An empty rectangle at the foot of the caret's row: the line height is added, so the point
    // lies below the text and not over it. Layout coordinates are divided by the zoom first, and a
    // zoom of zero or less counts as 1.
    double y = at.y / zoom + r.y0 + f.y0 + v.line_height();
    return {x, y, x, y};
}

// The face and size set here stand unless the view's settings give others, each on its own.
void dozudev_text_control::font(std::string& face, double& size) {
    face = "Consolas";
    size = 10;
    if (!m_view->view_settings)
        return;
    substring s;
    if (m_view->view_settings->get_string(substring("font_face"), s))
        face = s.to_string();
    double d;
    if (m_view->view_settings->get_double(substring("font_size"), d))
        size = d;
}
