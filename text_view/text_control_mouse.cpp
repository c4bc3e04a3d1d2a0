// The text control's mouse: presses that select and the drag handlers that follow them, the column
// selection, the I-beam, the primary selection, text dragged out and dropped in, the middle-button
// paste and the context menu with its spelling suggestions.
//
// Every point goes window -> text (less the text rectangle's origin) -> layout (times the view's
// scale) before the view is asked what lies under it, so that a zoomed view hits what it shows.

#include "text_control_mouse.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "arena.h"
#include "drag_handler.h"
#include "dropped_text.h"
#include "geometry.h"
#include "measuring_font.h"
#include "menus.h"
#include "px_clipboard.h"
#include "px_cursor.h"
#include "px_event.h"
#include "px_gtk_drag.h"
#include "px_gtk_menu.h"
#include "px_shared_data.h"
#include "resource_loader.h"
#include "scheme_globals.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "text_control_popup_window.h"
#include "token_storage.h"
#include "value_files.h"
#include "view_editing.h"
#include "view_results.h"
#include "window.h"

namespace {

// Turns presses, drags, drops and menu requests into changes of a view's selection and buffer. A
// selecting press opens an edit, sets the first selection and passes a drag handler to the window;
// the handler rebuilds the selection from the regions saved at the press, and its destructor
// closes the edit, so a whole drag is one edit. Named regions in the view's selection carry state
// between calls: "drag_area" marks text being dragged out, which drops must avoid and a move
// erases, and "primary" marks the text offered as the primary selection.
const substring drag_area_name("drag_area");
const substring primary_name("primary");

// Half-open on both axes: a point on x1 or y1 is outside, so two rectangles sharing an edge do not
// both claim it.
bool inside(const rect& r, vec2 p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

// Regions are stored under the key that region_names holds for the name, so a name not found there
// leaves nothing to erase.
void remove_named(TextBufferView& view, substring name) {
    if (const unsigned char* key = view.buffer->region_names().find(name))
        view.selection->regions.erase(key);
}

// Shared pointer tracking of the selecting drags: a move inside the control or a tick that finds
// the pointer outside it (or the view scrolled) re-selects up to the pointer.
class selection_drag_handler : public drag_handler {
public:
    selection_drag_handler(SP<dozudev_text_control> control, int32_t button, vec2 pointer)
        : m_control(std::move(control)), m_view(m_control->view()), m_button(button),
          m_last_pointer(pointer), m_last_viewport(m_view->viewport_position) {}

    int32_t on_pointer_event(const px_event& e) override {
        switch (e.type) {
        case px_event_key:
            // A real key ends the drag and still reaches its normal target; an event with key 0
            // leaves the drag running.
            return e.key != 0 ? drag_done_pass_on : drag_continue;
        case px_event_char:
            return drag_done_pass_on;
        case px_event_button:
            // A click count of 0 is a release. Only the button that began the drag ends it; other
            // button events are swallowed meanwhile.
            return e.button == m_button && e.clicks == 0 ? drag_done : drag_continue_handled;
        case px_event_move:
            m_last_pointer = e.position;
            // A move outside the control only records the pointer. on_tick then does the
            // selecting, so scrolling past an edge goes on while the pointer rests there.
            if (inside(m_control->visible_frame_in_window(), e.position))
                update(e.position);
            return drag_continue_handled;
        default:
            return drag_continue;
        }
    }

    void on_tick(double) override {
        // With the pointer inside and the view unscrolled, the last move already selected the
        // right text. A scroll puts other text under a still pointer, so that case falls through
        // to update.
        if (inside(m_control->visible_frame_in_window(), m_last_pointer) &&
            m_view->viewport_position == m_last_viewport)
            return;
        update(m_last_pointer);
    }

    int32_t cursor() override { return m_control->text_cursor(); }

protected:
    virtual void update(vec2 point) = 0;

    // The declaration order matters: m_view is initialised from m_control, and m_last_viewport
    // from m_view.
    SP<dozudev_text_control> m_control;
    SP<TextBufferView> m_view;
    int32_t m_button;
    vec2 m_last_pointer;
    vec2 m_last_viewport;
};

// Follows the pointer after a press that selects by characters, words or lines.
class text_drag_handler final : public selection_drag_handler {
public:
    struct press {
        vec2 point;
        int32_t button = 1;
        bool subtractive = false;
        bool extend = false;
        bool by_lines = false;
        bool by_words = false;
        // The regions that each update starts from. They do not change during the drag, which is
        // what lets the selection shrink again when the pointer comes back.
        RegionSet saved;
        // What the press itself selected: a caret, a word or a line. The dragged range covers it
        // in whichever direction the pointer goes.
        SelectionRegion initial;
    };

    // The base class is initialised before p is moved into m_press, so the button and point are
    // still there to be read.
    text_drag_handler(SP<dozudev_text_control> control, press p)
        : selection_drag_handler(std::move(control), p.button, p.point), m_press(std::move(p)) {
        m_anchor = m_control->text_point_under(m_press.point);
    }

    // Ends the edit that drag_select or drag_select_words began, so it runs once the last
    // reference to the handler goes, however the drag ended.
    ~text_drag_handler() override {
        TextBufferView& v = *m_view;
        bool command_mode = false;
        if (v.view_settings)
            v.view_settings->get_bool(substring("command_mode"), command_mode);
        if (command_mode) {
            // A caret never rests on the newline after a non-empty line in command mode.
            TextBuffer& b = *v.buffer;
            RegionSet fixed;
            for (SelectionRegion r : v.selection->selection) {
                int64_t g = r.a;
                // The bounds on g keep both lookups within the buffer. In "ab\ncd" a caret at 2
                // sits on the newline after b and moves to 1; in "a\n\nb" a caret at 2 is on an
                // empty line and stays.
                if (r.empty() && g > 0 && g < b.size() &&
                    b.substr(SelectionRegion(g - 1, g + 1)) != U"\n\n" &&
                    b.substr(SelectionRegion(g, g + 1)) == U"\n")
                    r = SelectionRegion(g - 1, g - 1);
                fixed.add(r);
            }
            fixed.set_change_count(v.selection->selection.change_count() + 1);
            v.buffer->break_glue();
            v.selection->selection = std::move(fixed);
        }
        v.buffer->end_edit(false, false);
    }

private:
    // Widens the initial region to what lies under the pointer and turns it so that its b end is
    // on the pointer's side. If the press took the word 4 to 7 with its anchor at 5, and the
    // pointer is over the word 0 to 3, the cover is 0 to 7 and the region becomes (7, 0).
    void update(vec2 point) override {
        TextBufferView& v = *m_view;
        int64_t a = m_control->text_point_under(point);
        SelectionRegion r(a, a);
        if (m_press.by_lines)
            r = view_full_line_of_point(v, a);
        else if (m_press.by_words)
            r = view_inner_word_region(v, a);
        SelectionRegion o = SelectionRegion::cover(m_press.initial, r);
        SelectionRegion region = m_anchor < a || (m_anchor == a && !m_press.initial.reversed())
                                     ? SelectionRegion(o.begin(), o.end())
                                     : SelectionRegion(o.end(), o.begin());
        // Extending measures from the last saved region instead of the pressed one. The cover is
        // kept if its b is at the pointer and reversed otherwise.
        if (m_press.extend && !m_press.saved.empty()) {
            SelectionRegion e = SelectionRegion::cover(m_press.saved.regions().back(), r);
            region = e.b == a ? e : SelectionRegion(e.b, e.a);
        }
        RegionSet next = m_press.saved;
        if (m_press.subtractive)
            next.subtract(region);
        else
            next.add(region);
        // Many moves stay within the same character, word or line; stopping here spares them the
        // scroll, the glue break and the notification.
        if (selection_regions_equal(next.regions(), v.selection->selection.regions()))
            return;
        // The steps of one drag share the change count set at the press, so they do not count as
        // separate changes.
        next.set_change_count(m_press.saved.change_count());
        v.buffer->break_glue();
        v.selection->selection = std::move(next);
        view_show_point(v, a, false, true);
        m_control->on_pointer_selection();
        // Taken after view_show_point, which may have scrolled; otherwise the next tick would take
        // that scroll for a new one and select again.
        m_last_viewport = v.viewport_position;
    }

    press m_press;
    int64_t m_anchor = 0;
};

// Follows the pointer after a press that selects a rectangle of columns.
class rect_drag_handler final : public selection_drag_handler {
public:
    rect_drag_handler(SP<dozudev_text_control> control, int32_t button, vec2 start, RegionSet saved,
                      bool subtractive, vec2 pointer)
        : selection_drag_handler(std::move(control), button, pointer), m_start(start),
          m_saved(std::move(saved)), m_subtractive(subtractive) {}

    // Ends the edit that drag_select_columns began.
    ~rect_drag_handler() override { m_view->buffer->end_edit(false, false); }

private:
    void update(vec2 point) override {
        TextBufferView& v = *m_view;
        // The pointer is converted anew on each update, while m_start was converted once at the
        // press and stays at its place in the layout when the view scrolls.
        vec2 q = m_control->text_to_layout(m_control->window_to_text(point));
        RegionSet next = m_saved;
        column_selection(v, m_start, q, m_subtractive, next, &m_hits);
        if (selection_regions_equal(next.regions(), v.selection->selection.regions()))
            return;
        next.set_change_count(m_saved.change_count());
        v.buffer->break_glue();
        v.selection->selection = std::move(next);
        view_show_point(v, v.text_point_at_layout(q), false, true);
        m_control->on_pointer_selection();
        m_last_viewport = v.viewport_position;
    }

    // In layout coordinates, unlike the window coordinates of the base class's pointer.
    vec2 m_start;
    RegionSet m_saved;
    bool m_subtractive;
    // Keeps the hits of lines already measured, so a growing rectangle only has to measure the
    // lines it gains.
    column_drag_hits m_hits;
};

// A press inside the selection: a move drags the text out, a release leaves a caret.
class drag_drop_helper final : public drag_handler {
public:
    drag_drop_helper(SP<dozudev_text_control> control, int32_t button, vec2 press)
        : m_control(std::move(control)), m_button(button), m_press(press) {}

    int32_t on_pointer_event(const px_event& e) override {
        if (e.type == px_event_button) {
            if (e.button != m_button || e.clicks != 0)
                return drag_continue_handled;
            TextBufferView& v = *m_control->view();
            // The caret goes where the button went down. This path opens its own edit, because
            // drag_select returned without opening one.
            int64_t p = m_control->text_point_under(m_press);
            v.buffer->begin_edit(substring());
            view_set_selection(v, RegionSet(SelectionRegion(p, p)));
            v.buffer->end_edit(false, false);
            return drag_done;
        }
        if (e.type == px_event_move) {
            // The first move is enough to start the drag, with no minimum distance. The drag has
            // ended when the call returns, so this handler is finished too.
            m_control->start_text_drag();
            return drag_done;
        }
        return drag_continue;
    }

private:
    SP<dozudev_text_control> m_control;
    int32_t m_button;
    vec2 m_press;
};

value string_value(const std::string& s) {
    return value::construct_from_string(s);
}

value make_menu_item(const std::string& caption, const char* command, value args) {
    value_object o;
    o["caption"] = string_value(caption);
    // Without a command the item is a caption alone and args is dropped, as for separators and the
    // "(No Suggestions)" line.
    if (command) {
        o["command"] = value::construct_from_string(std::string(command));
        o["args"] = std::move(args);
    }
    return value::construct_object_move(std::move(o));
}

} // namespace

// ---- pure pieces ----

column_drag_hits::column_drag_hits() = default;
// Destroying the unique_ptr in records needs the complete kept_hit_records type, which is
// available here.
column_drag_hits::~column_drag_hits() = default;

// Samples the left and right edge of the rectangle once per line from p1.y towards p2.y, turns
// each pair of hits into a region and adds it to, or subtracts it from, the regions passed in.
// With a line height of 20, p1.y = 10 and p2.y = 50, the samples are at 10, 30 and 50: three
// lines, six points.
void column_selection(TextBufferView& view, vec2 p1, vec2 p2, bool subtract, RegionSet& regions,
                      column_drag_hits* kept) {
    double line = view.line_height();
    // The loop below needs a positive step and finite ends to finish. Writing the test as !(line >
    // 0) also catches a NaN height.
    if (!(line > 0) || !std::isfinite(p1.y) || !std::isfinite(p2.y))
        return;
    double xl = std::min(p1.x, p2.x), xr = std::max(p1.x, p2.x);
    // Equal y values count as upwards; the loop still runs once, so a horizontal drag selects on
    // its one line.
    bool down = p1.y < p2.y;
    double step = down ? line : -line;
    // Both edges of every line, hit in one batch: each line is laid out once, not twice a line.
    std::vector<vec2> points;
    points.reserve(2 * (size_t(std::ceil(std::fabs(p2.y - p1.y) / line)) + 1));
    for (double y = p1.y; down ? y <= p2.y : y >= p2.y; y += step) {
        points.push_back({xl, y});
        points.push_back({xr, y});
    }
    std::vector<int64_t> hits;
    if (!kept) {
        hits = view.text_points_at_layout(points);
    } else {
        // The lines the last call hit keep their hits while the columns and the storage's
        // records stand: only the lines beyond them are hit.
        // New columns keep the storage's records, which hold every x of the lines they reached.
        column_drag_hits& k = *kept;
        if (!k.records)
            k.records = std::make_unique<kept_hit_records>();
        // A hit stays valid only for the same start, columns and step. Otherwise the positions are
        // dropped, while the records remain for measuring the new columns.
        if (!(k.start == p1 && k.left == xl && k.right == xr && k.step == step)) {
            k.hits.clear();
            k.start = p1;
            k.left = xl;
            k.right = xr;
            k.step = step;
        }
        // If three lines were hit before and the drag now spans five, 6 of the 10 points are known
        // and only 4 are asked for.
        size_t known = std::min(k.hits.size(), points.size());
        std::vector<vec2> rest(points.begin() + std::ptrdiff_t(known), points.end());
        std::vector<int64_t> fresh;
        if (!view.text_points_at_layout(rest, *k.records, fresh)) {
            // The text or the layout changed since: every line again.
            k.hits.clear();
            // With known at 0 the first call already asked for all the points, so fresh is
            // complete. Otherwise it covers only the tail, and the points before it have to be hit
            // again too.
            if (known > 0) {
                view.text_points_at_layout(points, *k.records, fresh);
                known = 0;
            }
        }
        // Only a longer run is stored. When the drag shrinks, the extra hits stay for when it
        // grows again, which is why just the first points.size() of them are copied out below.
        if (k.hits.size() < known + fresh.size()) {
            k.hits.resize(known);
            k.hits.insert(k.hits.end(), fresh.begin(), fresh.end());
        }
        hits.assign(k.hits.begin(), k.hits.begin() + std::ptrdiff_t(points.size()));
    }
    std::vector<SelectionRegion> collected;
    collected.reserve(hits.size() / 2);
    bool any_non_empty = false;
    for (size_t i = 0; i + 1 < hits.size(); i += 2) {
        int64_t l = hits[i], h = hits[i + 1];
        // The b end goes to the side the drag moved towards: with p1.x right of p2.x the region
        // runs from the right hit h to the left hit l.
        SelectionRegion r = p1.x > p2.x ? SelectionRegion(h, l) : SelectionRegion(l, h);
        any_non_empty = any_non_empty || !r.empty();
        collected.push_back(r);
    }
    for (const SelectionRegion& r : collected) {
        // A line too short to reach the columns gives the same hit twice and so an empty region.
        // Those are dropped when some line has text in the rectangle; if none has, they stay and
        // leave a caret on each line.
        if (any_non_empty && r.empty())
            continue;
        if (subtract)
            regions.subtract(r);
        else
            regions.add(r);
    }
}

// Walks the menu tree and puts event into the args of items that have a command. Missing args are
// created, an args object gains or replaces its "event" entry, and args of another type stay as
// they are. Children are visited whether or not their parent has a command.
void set_menu_event_args(value& items, const value& event) {
    if (!items.is_array())
        return;
    for (value& item : items.as_array()) {
        if (!item.is_object())
            continue;
        value_object& o = item.as_object();
        if (o.find(std::string("command")) != o.end()) {
            auto args = o.find(std::string("args"));
            if (args == o.end()) {
                value_object a;
                a["event"] = event;
                o["args"] = value::construct_object_move(std::move(a));
            } else if (args->second.is_object()) {
                args->second.as_object()["event"] = event;
            }
        }
        auto children = o.find(std::string("children"));
        if (children != o.end() && children->second.is_array())
            set_menu_event_args(children->second, event);
    }
}

// Puts the spelling items first and the menu file's items after them. A null spelling leaves out
// the spelling part, and file_items that is not an array adds nothing.
value context_menu_items(const value& file_items, const menu_spelling* spelling) {
    std::vector<value> out;
    if (spelling) {
        for (const std::string& s : spelling->suggestions) {
            value_object a;
            a["correction"] = string_value(s);
            // The word's bounds travel with the command, so the correction applies to this word
            // wherever the selection is.
            a["begin"] = value::construct_int(spelling->region.begin());
            a["end"] = value::construct_int(spelling->region.end());
            out.push_back(
                make_menu_item(s, "correct_spelling", value::construct_object_move(std::move(a))));
        }
        if (spelling->suggestions.empty())
            out.push_back(make_menu_item("(No Suggestions)", nullptr, value()));
        out.push_back(make_menu_item("-", nullptr, value()));
        for (const char* action : {"add_word", "ignore_word"}) {
            value_object a;
            a["word"] = string_value(spelling->word);
            // The first letter of the action picks the caption: for the word "teh" the two items
            // read "Add teh" and "Ignore teh".
            std::string caption =
                (action[0] == 'a' ? std::string("Add ") : std::string("Ignore ")) + spelling->word;
            out.push_back(
                make_menu_item(caption, action, value::construct_object_move(std::move(a))));
        }
        out.push_back(make_menu_item("-", nullptr, value()));
    }
    if (file_items.is_array())
        for (const value& item : file_items.as_array())
            out.push_back(item);
    return value::construct_array_move(std::move(out));
}

// ---- coordinates and the cursor ----

vec2 dozudev_text_control::window_to_text(vec2 window_point) {
    // The text rectangle is worked out from the current frame on each call, so a moved or resized
    // control needs no stored origin to be updated.
    rect f = frame_in_window();
    layout_rect r = m_view->centered_text_rect(text_offset(), {f.x0, f.y0, f.x1, f.y1});
    return {window_point.x - r.x0, window_point.y - r.y0};
}

vec2 dozudev_text_control::text_to_layout(vec2 text_point) const {
    // A zoom of zero or less counts as 1. At zoom 2 the text point (10, 5) becomes the layout
    // point (20, 10).
    double z = m_view->zoom_level > 0 ? double(m_view->zoom_level) : 1.0;
    return text_point * z;
}

int64_t dozudev_text_control::text_point_under(vec2 window_point) {
    return m_view->text_point_at_layout(text_to_layout(window_to_text(window_point)));
}

int32_t dozudev_text_control::text_cursor() const {
    return is_background_light() ? px_cursor_text : px_cursor_text_on_dark;
}

bool dozudev_text_control::get_cursor_at(vec2 point, int32_t& cursor) {
    // Tested first, because a press on selected text drags it instead of selecting, and the arrow
    // shows that before the press. The condition matches the one in drag_select.
    if (m_view->draw.drag_text &&
        m_view->is_point_in_selection(text_to_layout(window_to_text(point)))) {
        cursor = px_cursor_arrow;
    } else if (point.x - visible_frame_in_window().x0 > text_offset()) {
        cursor = text_cursor();
    } else {
        cursor = px_cursor_arrow;
    }
    return true;
}

bool dozudev_text_control::on_hover(vec2 point) {
    // While the pointer is over the popup, the text beneath it must not report a hover of its own.
    if (!m_handler || (m_popup && m_popup->hovered()))
        return false;
    TextBufferView& v = *m_view;
    vec2 layout = text_to_layout(window_to_text(point));
    int64_t o = v.text_point_at_layout(layout);
    // At the end of the buffer there is no character to read, so a space is measured instead.
    char32_t c = o < v.buffer->size() ? v.buffer->storage().char_at(o) : U' ';
    if (c == U'\t' || c == U'\n')
        c = U'x';
    MeasuringFont* font = v.draw.fonts[0];
    double w = font ? double(font->char_width(c)) : 0.0;
    int32_t zone = hover_text;
    // The hit is the nearest position, even far right of the text. If it lies at x 100 and the
    // character is 8 wide, a pointer at 115 is past the line's end and one at 106 is still on
    // text.
    if (layout.x - v.layout_point_of(o).x > w)
        zone = hover_past_line_end;
    else if (point.x - visible_frame_in_window().x0 <= text_offset())
        zone = hover_gutter;
    m_handler->on_hover(o, zone);
    return false;
}

// ---- presses ----

void dozudev_text_control::start_press_drag(SP<drag_handler> handler) {
    window* w = get_window();
    if (w)
        w->start_drag(std::move(handler));
    // Without a window nothing follows the pointer: dropping the handler closes the edit now.
}

void dozudev_text_control::on_pointer_selection() {
    on_selection_changed();
}

void dozudev_text_control::run_drag_select(const drag_select_request& request) {
    // Requests come in unscaled units and the drag methods take pixels: at a scale of 1.5, (100,
    // 40) becomes (150, 60). A scale of zero or less counts as 1.
    double s = ui_scale() > 0 ? ui_scale() : 1.0;
    vec2 point{request.x * s, request.y * s};
    switch (request.by) {
    case drag_select_by::words:
        drag_select_words(point, request.button, request.additive, request.subtractive);
        break;
    case drag_select_by::columns:
        drag_select_columns(point, request.button, request.additive, request.subtractive);
        break;
    // Characters and lines share one method. It is also the only one of the three that is given
    // extend.
    default:
        drag_select(point, request.button, request.additive, request.subtractive, request.extend,
                    request.by == drag_select_by::lines);
        break;
    }
}

void dozudev_text_control::drag_select(vec2 point, int32_t button, bool additive, bool subtractive,
                                       bool extend, bool by_lines) {
    TextBufferView& v = *m_view;
    vec2 p = window_to_text(point);
    if (!has_focus())
        control::set_focus(this);
    // Keeps the selection and leaves the decision to the helper: a move drags the text, a release
    // sets a caret. No edit has been opened at this point, so there is none to close on return.
    if (v.draw.drag_text && !by_lines && v.is_point_in_selection(text_to_layout(p))) {
        if (get_window())
            get_window()->start_drag(
                make_sp<drag_drop_helper>(SP<dozudev_text_control>(this), button, point));
        return;
    }
    RegionSet saved = v.selection->selection;
    int64_t h = v.text_point_at_layout(text_to_layout(p));
    SelectionRegion r(h, h);
    // A press in the gutter takes the whole line even without by_lines, and h moves to the line's
    // start, so that is the point scrolled into view.
    if (point.x < visible_frame_in_window().x0 + text_offset() || by_lines) {
        r = view_full_line_of_point(v, h);
        h = r.begin();
    }
    if (extend && !saved.empty()) {
        // The anchor becomes the end of the covering range away from the click.
        SelectionRegion c = SelectionRegion::cover(saved.regions().back(), r);
        // With a last region of 5 to 10, a click at 20 gives a cover of 5 to 20, which already
        // ends at the click. A click at 2 gives a cover of 2 to 10, turned into (10, 2) so that
        // the click is the moving end.
        r = c.b == r.a ? c : SelectionRegion(c.b, r.a);
    }
    // A plain press starts from an empty set whose change count is one higher. With a modifier the
    // old regions stay as the base to add to or subtract from.
    if (!subtractive && !additive && !extend) {
        int32_t n = saved.change_count() + 1;
        saved = RegionSet();
        saved.set_change_count(n);
    }
    // Left open on purpose: the drag handler's destructor has the matching end_edit.
    v.buffer->begin_edit(substring());
    RegionSet next = saved;
    if (subtractive)
        next.subtract(r);
    else
        next.add(r);
    next.set_change_count(saved.change_count());
    v.buffer->break_glue();
    v.selection->selection = std::move(next);
    view_show_point(v, h, false, true);
    text_drag_handler::press press;
    press.point = point;
    press.button = button;
    press.subtractive = subtractive;
    press.extend = extend;
    press.by_lines = by_lines;
    // Without r in it, since update adds or subtracts a range that covers the initial region
    // itself.
    press.saved = saved;
    press.initial = r;
    start_press_drag(make_sp<text_drag_handler>(SP<dozudev_text_control>(this), std::move(press)));
    on_pointer_selection();
}

void dozudev_text_control::drag_select_words(vec2 point, int32_t button, bool additive,
                                             bool subtractive) {
    TextBufferView& v = *m_view;
    rect f = frame_in_window();
    layout_rect r = v.centered_text_rect(text_offset(), {f.x0, f.y0, f.x1, f.y1});
    // The two branches open edits with different names and share the end_edit below. Subtracting
    // leaves a caret at the start of the buffer; otherwise everything is selected.
    if (r.x0 > point.x) {
        // A double click on the gutter.
        if (subtractive) {
            v.buffer->begin_edit(substring());
            view_set_selection(v, RegionSet(SelectionRegion(0, 0)));
        } else {
            v.buffer->begin_edit(substring("select_all"));
            view_select_all(v);
        }
        v.buffer->end_edit(false, false);
        on_pointer_selection();
        return;
    }
    int64_t g = text_point_under(point);
    // A double click on a line of build output or find results opens the place it names.
    if (view_open_result_at(v, g, result_opener))
        return;
    SelectionRegion w = view_word_region(v, g);
    v.buffer->begin_edit(substring());
    RegionSet next = v.selection->selection;
    if (subtractive) {
        next.subtract(w);
    } else {
        // As in drag_select, a plain double click drops the old regions and moves the change count
        // on by one.
        if (!additive) {
            int32_t n = next.change_count() + 1;
            next = RegionSet();
            next.set_change_count(n);
        }
        next.add(w);
    }
    v.buffer->break_glue();
    v.selection->selection = next;
    view_show_point(v, w.begin(), false, true);
    text_drag_handler::press press;
    press.point = point;
    press.button = button;
    press.subtractive = subtractive;
    press.by_words = true;
    // Unlike in drag_select, this set already has the word applied. That does no harm, because the
    // range update applies covers the same word.
    press.saved = next;
    press.initial = w;
    start_press_drag(make_sp<text_drag_handler>(SP<dozudev_text_control>(this), std::move(press)));
    on_pointer_selection();
}

void dozudev_text_control::drag_select_columns(vec2 point, int32_t button, bool additive,
                                               bool subtractive) {
    TextBufferView& v = *m_view;
    control::set_focus(this);
    vec2 p = window_to_text(point);
    v.buffer->begin_edit(substring());
    // Clears the old regions before saved is taken below, so the rectangle starts from nothing
    // unless it adds or subtracts.
    if (!additive && !subtractive) {
        RegionSet empty;
        empty.set_change_count(v.selection->selection.change_count() + 1);
        v.buffer->break_glue();
        v.selection->selection = std::move(empty);
    }
    vec2 start = text_to_layout(p);
    int64_t c = v.text_point_at_layout(start);
    view_show_point(v, c, false, true);
    // Taken before the caret at c is added. The caret shows at once, but is not part of the base
    // that later updates build the rectangle on.
    RegionSet saved = v.selection->selection;
    if (subtractive)
        v.selection->selection.subtract(SelectionRegion(c, c));
    else
        v.selection->selection.add(SelectionRegion(c, c));
    start_press_drag(make_sp<rect_drag_handler>(SP<dozudev_text_control>(this), button, start,
                                                std::move(saved), subtractive, point));
    on_pointer_selection();
}

// ---- the primary selection ----

void dozudev_text_control::claim_primary() {
    TextBufferView& v = *m_view;
    const RegionSet& s = v.selection->selection;
    // Carets alone offer no text, so they leave an earlier claim and its regions untouched. An
    // empty selection passes the same test.
    if (!get_window() ||
        std::all_of(s.begin(), s.end(), [](const SelectionRegion& r) { return r.empty(); }))
        return;
    // A separate copy, so that get_text can still answer with the claimed regions after the
    // selection has moved on.
    region_entry& e = v.selection->named_regions(primary_name);
    e.regions = s;
    e.regions.set_change_count(s.change_count());
    px_claim_primary_selection(this);
}

void dozudev_text_control::get_text(std::string& out) {
    region_entry* e = m_view->selection->find_named_regions(primary_name);
    if (!e)
        return;
    bool first = true;
    for (const SelectionRegion& r : e->regions) {
        if (!first)
            out += '\n';
        first = false;
        // The text is read from the buffer when it is asked for, not when it was claimed. Regions
        // are joined by a newline, with none after the last.
        out += ustring_to_string(m_view->buffer->substr(r));
    }
}

void dozudev_text_control::on_ownership_lost() {
    bool clear = true;
    if (m_view->view_settings) {
        const value* v = m_view->view_settings->get(substring("clear_selection"));
        // Clearing is the default; only a boolean value of the setting can change that, and other
        // types are ignored.
        if (v && v->is_bool())
            clear = v->as_bool();
    }
    if (!clear)
        return;
    TextBufferView& v = *m_view;
    RegionSet next;
    // Collapses to the larger end, whichever way the region runs: (4, 10) and (10, 4) both leave a
    // caret at 10.
    for (const SelectionRegion& r : v.selection->selection)
        next.add(SelectionRegion(r.end(), r.end()));
    v.buffer->begin_edit(substring("clear_selection"));
    view_set_selection(v, std::move(next));
    v.buffer->end_edit(false, false);
}

void dozudev_text_control::paste_primary_at(vec2 window_point) {
    std::string text;
    // Fetched before the buffer is edited, because this control may itself own the primary
    // selection, and get_text reads that from the buffer.
    px_get_primary_selection(&text);
    TextBufferView& v = *m_view;
    int64_t p = text_point_under(window_point);
    ustring u = dropped_text(text, "UTF8_STRING");
    v.buffer->begin_edit(substring());
    // The caret moves to the click even if nothing is pasted, as with an empty text or a read-only
    // buffer.
    view_set_selection(v, RegionSet(SelectionRegion(p, p)));
    if (!u.empty() && !v.buffer->read_only()) {
        int64_t n = v.buffer->insert(p, usubstring(u), false);
        // n is the inserted length: pasting 4 characters at 10 leaves the caret at 14.
        view_set_selection(v, RegionSet(SelectionRegion(p + n, p + n)));
    }
    v.buffer->end_edit(false, false);
}

bool dozudev_text_control::on_mouse_event(const px_event& event) {
    // The gutter only watches the move; the event is not consumed here and goes on to the other
    // handling.
    if (event.type == px_event_move)
        on_gutter_pointer(event);
    // X programs paste the primary selection where the middle button clicks.
    if (event.type == px_event_button && event.button == 3 && event.clicks == 1 &&
        (event.modifiers & px_mod_keyboard) == 0) {
        if (!has_focus())
            control::set_focus(this);
        paste_primary_at(event.position);
        return true;
    }
    return false;
}

// ---- dragging text out ----

void dozudev_text_control::start_text_drag() {
    TextBufferView& v = *m_view;
    std::string text;
    bool first = true;
    for (const SelectionRegion& r : v.selection->selection) {
        if (!first)
            text += '\n';
        first = false;
        text += ustring_to_string(v.buffer->substr(r));
    }
    // These references keep the control and the view alive until the drag is over, since both are
    // still used after it returns.
    SP<dozudev_text_control> keep(this);
    SP<TextBufferView> view = m_view;
    view->buffer->begin_edit(substring());
    // Recorded before the drag starts, because drop_text_at looks for it while the drag runs and
    // on_text_drag_end takes the text to erase from it.
    region_entry& area = view->selection->named_regions(drag_area_name);
    area.regions = view->selection->selection;
    int32_t effect = px_drag_none;
    // When system_drag is set it replaces the platform's drag. With neither it nor a native window
    // the effect stays none, and the text is not erased.
    if (system_drag) {
        effect = system_drag(text);
    } else if (window* w = get_window(); w && w->native_window()) {
        effect = px_start_text_drag(w->native_window(), text);
    }
    on_text_drag_end(effect);
    view->buffer->end_edit(false, false);
}

void dozudev_text_control::on_text_drag_end(int32_t effect) {
    TextBufferView& v = *m_view;
    if (effect == px_drag_move) {
        if (region_entry* area = v.selection->find_named_regions(drag_area_name)) {
            // A copy, so that erasing text cannot change the list while it is being walked.
            std::vector<SelectionRegion> regions = area->regions.regions();
            v.buffer->begin_edit(substring());
            // Runs from last to first, so that an erase does not shift the regions still to come:
            // with 2 to 5 and 10 to 12, erasing 10 to 12 first leaves 2 to 5 where it was.
            for (size_t i = regions.size(); i-- > 0;) {
                SelectionRegion r(regions[i].begin(), regions[i].end());
                v.buffer->erase(r);
            }
            v.buffer->end_edit(false, false);
        }
    }
    // Removed whatever the effect was; a mark left behind would make drop_text_at refuse later
    // drops in that range.
    remove_named(v, drag_area_name);
}

// ---- dropping text in ----

bool dozudev_text_control::accepts_os_drag(px_shared_data* data, int32_t effect) {
    // Remembered here because on_os_drag_over is not given the effects and chooses its answer from
    // this value.
    m_drop_effects = effect;
    return data && data->has_text();
}

int32_t dozudev_text_control::on_os_drag_enter(vec2 point, px_shared_data* data) {
    m_drop_caret_shown = true;
    return on_os_drag_over(point, data);
}

int32_t dozudev_text_control::on_os_drag_over(vec2 point, px_shared_data*) {
    m_drop_point = point;
    restart_caret_phase();
    mark_carets();
    // A move wins when the source allows both; a copy is the answer only if a move is not offered.
    if (m_drop_effects & px_drag_move)
        return px_drag_move;
    if (m_drop_effects & px_drag_copy)
        return px_drag_copy;
    return px_drag_none;
}

void dozudev_text_control::on_os_drag_leave(px_shared_data*) {
    m_drop_caret_shown = false;
    mark_carets();
}

bool dozudev_text_control::on_os_drop(vec2 point, px_shared_data* data) {
    m_drop_caret_shown = false;
    mark_carets();
    std::string bytes;
    // A failed read counts as empty text, so a partly filled string is not inserted.
    if (!data || !data->get_text(bytes))
        bytes.clear();
    return drop_text_at(point, dropped_text(bytes, "UTF8_STRING"));
}

bool dozudev_text_control::drop_text_at(vec2 window_point, const ustring& text) {
    TextBufferView& v = *m_view;
    vec2 layout = text_to_layout(window_to_text(window_point));
    // False means the drop was refused. Empty text or a read-only buffer returns true further down
    // without changing anything.
    if (v.is_point_in_selection(layout))
        return false;
    int64_t b = v.text_point_at_layout(layout);
    // Text dropped inside text being dragged out (through any view of the buffer) would be erased
    // with it when the drag ends as a move.
    for (TextBufferView* other : v.buffer->views()) {
        region_entry* area = other->selection->find_named_regions(drag_area_name);
        if (area && area->regions.contains(SelectionRegion(b, b)))
            return false;
    }
    if (text.empty() || v.buffer->read_only())
        return true;
    v.buffer->begin_edit(substring());
    int64_t n = v.buffer->insert(b, usubstring(text), false);
    // The dropped text ends up selected: 4 characters dropped at 10 give the region 10 to 14.
    view_set_selection(v, RegionSet(SelectionRegion(b, b + n)));
    v.buffer->end_edit(false, false);
    return true;
}

// ---- the context menu ----

void dozudev_text_control::run_context_menu(bool has_point, double x, double y) {
    double s = ui_scale() > 0 ? ui_scale() : 1.0;
    // The point (-1, -1) stands for no pointer position, and show_context_menu then opens the menu
    // at the caret.
    show_context_menu(has_point ? vec2{x * s, y * s} : vec2{-1, -1});
}

void dozudev_text_control::show_context_menu(vec2 point) {
    TextBufferView& v = *m_view;
    rect f = frame_in_window();
    layout_rect R = v.centered_text_rect(text_offset(), {f.x0, f.y0, f.x1, f.y1});
    if (point.x == -1 && point.y == -1) {
        int64_t end =
            v.selection->selection.empty() ? 0 : v.selection->selection.regions().back().b;
        // Dividing by the zoom undoes text_to_layout: at zoom 2 a layout point of (200, 80) is the
        // text point (100, 40), to which the text rectangle's origin is then added.
        vec2 at = v.layout_point_of(end) / (v.zoom_level > 0 ? double(v.zoom_level) : 1.0);
        point = {R.x0 + at.x, R.y0 + at.y + v.line_height() - 1};
    }
    control::set_focus(this);
    const char* file =
        setting_bool("is_widget", false) ? "Widget Context.lumarin-menu" : "Context.lumarin-menu";
    value items;
    // If the menu file does not load, no menu is shown and the observer is not called.
    if (!load_menu_file(substring(file), m_environment.resources(), items))
        return;
    double s = ui_scale() > 0 ? ui_scale() : 1.0;
    value_object event;
    // Commands get the point in unscaled units, the reverse of run_context_menu: at a scale of 2,
    // x = 300 is passed as 150.
    event["x"] = value::construct_double(point.x / s);
    event["y"] = value::construct_double(point.y / s);
    set_menu_event_args(items, value::construct_object_move(std::move(event)));
    menu_spelling spelling;
    bool misspelled = false;
    // Left of the text there is no word under the pointer, so a menu opened on the gutter has no
    // spelling items.
    if (point.x >= R.x0) {
        int64_t p = text_point_under(point);
        std::vector<ustring> suggestions;
        SelectionRegion word;
        if (v.buffer->misspelled_word_at(p, suggestions, word)) {
            misspelled = true;
            spelling.word = ustring_to_string(v.buffer->substr(word));
            spelling.region = word;
            for (const ustring& u : suggestions)
                spelling.suggestions.push_back(ustring_to_string(u));
        }
    }
    value menu = context_menu_items(items, misspelled ? &spelling : nullptr);
    // Called before the window check, so it sees the finished menu even when there is no native
    // window to show it in.
    if (context_menu_observer)
        context_menu_observer(menu);
    window* w = get_window();
    if (!w || !w->native_window())
        return;
    // Passed to parse_menu_items along with root, and kept alive until the call that shows the
    // menu has returned.
    arena strings(4096);
    ::menu_item root;
    parse_menu_items(menu, root, strings);
    px_window_show_context_menu(w->native_window(), point, root);
}
