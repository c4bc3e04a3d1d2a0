// table_control's behaviour towards the user: selecting rows by clicks and flags, keeping the
// keyboard moves on rows the handler accepts, the "move" and "move_to" commands, and reordering
// rows by dragging them within the table through the source's drag protocol.

#include <algorithm>
#include <cmath>

#include "animation_settings.h"
#include "clock.h"
#include "command.h"
#include "position_animation.h"
#include "px_event.h"
#include "table_control.h"
#include "value.h"
#include "window.h"

namespace {

// Keyframe times are in seconds, so the 0.12 added to this value further down is a glide of 120
// ms.
double now_seconds() {
    return static_cast<double>(clock_now_ms()) / 1000.0;
}

// "move": by lines, pages or characters, forward or back; both arguments required.
class table_move_command : public command {
public:
    explicit table_move_command(table_control* table) : m_table(table) {}
    const char* name() const override { return "move"; }
    // Both arguments must be present with the right type, and "by" must be one of the three known
    // words; anything else, such as "words", counts as disabled.
    bool is_enabled(const value& args) override {
        std::string by;
        bool forward = false;
        if (!args.get_string_copy("by", by) || !args.get_bool("forward", forward))
            return false;
        if (by == "lines")
            return m_table->can_move_by_lines(forward);
        if (by == "pages")
            return m_table->can_move_by_pages();
        if (by == "characters")
            return m_table->can_move_by_characters();
        return false;
    }
    // Reads the arguments again instead of relying on an earlier is_enabled(). An unknown "by"
    // falls through every branch and changes nothing.
    void run(const value& args) override {
        std::string by;
        bool forward = false;
        if (!args.get_string_copy("by", by) || !args.get_bool("forward", forward))
            return;
        if (by == "lines")
            m_table->move_by_lines(forward);
        else if (by == "pages")
            m_table->move_by_pages(forward);
        else if (by == "characters" && forward)
            m_table->move_right();
        else if (by == "characters")
            m_table->move_left();
    }

private:
    table_control* m_table;
};

// "move_to": the first or the last row. "extend" has no effect on a table.
class table_move_to_command : public command {
public:
    explicit table_move_to_command(table_control* table) : m_table(table) {}
    const char* name() const override { return "move_to"; }
    bool is_enabled(const value&) override { return true; }
    void run(const value& args) override {
        std::string to;
        if (!args.get_string_copy("to", to))
            return;
        // Line and file targets mean the same here, so six words come down to two moves. An
        // unknown word is ignored.
        if (to == "bol" || to == "hardbol" || to == "bof")
            m_table->move_to_first();
        else if (to == "eol" || to == "hardeol" || to == "eof")
            m_table->move_to_last();
    }

private:
    table_control* m_table;
};

} // namespace

void table_control::add_commands(std::vector<command*>& out) {
    out.push_back(new table_move_command(this));
    out.push_back(new table_move_to_command(this));
    themed_control::add_commands(out);
}

// ---- selection ----

void table_control::select(int32_t a, int32_t flags) {
    int32_t mode = (flags & select_scroll_minimal) ? 0 : 2;
    bool animate = !(flags & select_immediate);
    // Comes before any change, so a refused row leaves the old selection in place even when
    // select_clear is set.
    if (m_handler && !m_handler->is_selectable(a))
        return;
    // Only the ranges go here. The anchor has to survive, because a clearing extend still measures
    // from it, and the row controls are brought up to date further down.
    if (flags & select_clear)
        m_selection.ranges.clear();
    // Reached with a selected row only when select_clear was not given, as clearing has just
    // emptied the ranges. The row stays selected, the anchor stays where it was and the handler
    // hears nothing.
    if (m_selection.contains(a) && !(flags & (select_deselect | select_extend))) {
        if (flags & select_scroll)
            scroll_to_row(a, mode, animate);
        return;
    }
    bool extending = (flags & select_extend) != 0;
    // A row outside the table selects nothing but still runs the steps below: select_clear on row
    // 40 of 20 empties the selection and resets the anchor to -1.
    bool in_range = a >= 0 && a < m_source->size();
    if (in_range) {
        if (extending && m_anchor_row == -1) {
            // Nothing to extend from: only the clearing (when asked) takes effect.
            for (size_t i = 0; i < m_slots.size(); ++i)
                if (m_slots[i].row)
                    m_slots[i].row->set_selected(
                        m_selection.contains(m_first_slot_row + static_cast<int32_t>(i)), animate);
            if ((flags & select_clear) && m_handler)
                m_handler->on_selection_changed(-1);
            return;
        }
        // Ranges are half-open. With the anchor at 5 and a at 2, an extend covers 2 up to but not
        // including 6, so both end rows are in it.
        int32_t start = a, end = a + 1;
        if (extending) {
            start = std::min(m_anchor_row, a);
            end = std::max(m_anchor_row, a) + 1;
        }
        if (flags & select_deselect) {
            m_selection.remove(start, end);
        } else {
            // Takes back the previous extension first, so that it can shrink. Anchor 3 extended to
            // 6 gives 3 to 6; extending to 4 then removes those rows and adds 3 and 4, even
            // without select_clear.
            if (extending && m_extend_end_row != -1)
                m_selection.remove(std::min(m_anchor_row, m_extend_end_row),
                                   std::max(m_anchor_row, m_extend_end_row) + 1);
            m_selection.add(start, end);
        }
    }
    // Slot i shows row m_first_slot_row + i. A slot can be empty, for instance while its control
    // is being dragged, hence the check.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].row)
            m_slots[i].row->set_selected(
                m_selection.contains(m_first_slot_row + static_cast<int32_t>(i)), animate);
    // An extend keeps the anchor and remembers its far end for the next one. A plain select moves
    // the anchor and forgets the extension; select_keep_anchor leaves both alone.
    if (extending) {
        m_extend_end_row = in_range ? a : -1;
    } else if (!(flags & select_keep_anchor)) {
        m_extend_end_row = -1;
        // A row that does not exist cannot anchor anything.
        m_anchor_row = (flags & select_deselect) || !in_range ? -1 : a;
    }
    if (flags & select_scroll)
        scroll_to_row(a, mode, animate);
    // Reports the item of selected_row(), which is the anchor's row when there is one and so not
    // necessarily the row just passed in.
    if (m_handler && !(flags & select_quiet))
        m_handler->on_selection_changed(row_to_item(selected_row()));
    // Makes a difference only after select_extend or select_keep_anchor, where the block above
    // left the anchor elsewhere. It runs after the handler was told, so that call still used the
    // old anchor.
    if ((flags & select_anchor_if_selected) && m_selection.contains(a))
        m_anchor_row = a;
}

// Reduces a selection of many rows to one: the anchor if set, else the start of the first range,
// else -1. The result is capped at the last row, which also gives -1 for an empty source.
int32_t table_control::selected_row() {
    int32_t r = -1;
    if (m_anchor_row != -1)
        r = m_anchor_row;
    else if (!m_selection.ranges.empty())
        r = m_selection.ranges.front().start;
    int32_t size = m_source->size();
    if (r >= size)
        r = size - 1;
    return r;
}

// Drops the anchor and the extension with the ranges, so a later select_extend finds nothing to
// extend from. The handler is not told.
void table_control::clear_selection() {
    m_selection.ranges.clear();
    m_anchor_row = m_extend_end_row = -1;
    for (row_slot& s : m_slots)
        if (s.row)
            s.row->set_selected(false, true);
}

// ---- keyboard moves ----

void table_control::move_by_lines(bool forward) {
    int32_t n = m_source->size();
    // With nothing selected this is -1, so a forward move tries row 0 first, while a backward move
    // reaches -2 and stops at once.
    int32_t b = selected_row();
    for (;;) {
        b += forward ? 1 : -1;
        // Running off either end while skipping refused rows leaves the selection as it was.
        if (b < 0 || b >= n)
            return;
        if (!m_handler || m_handler->is_selectable(b)) {
            select(b, select_flags_line_move);
            return;
        }
    }
}

void table_control::move_by_pages(bool forward) {
    int32_t n = m_source->size();
    // Before a row is measured (or while rows want no height) a page has no row count.
    if (n <= 0 || !(m_row_height > 0))
        return;
    // Counts whole rows only: a view of 100 units with rows of 12 gives 8.33, so a page is 8 rows.
    double page = std::trunc(m_viewport.height() / m_row_height);
    // Added in 64 bits so that a large page cannot overflow before the clamp. Row 15 plus 8 is 23,
    // which the clamp turns into 19 in a table of 20.
    int64_t b = int64_t{selected_row()} + static_cast<int64_t>(forward ? page : -page);
    b = std::clamp<int64_t>(b, 0, n - 1);
    if (m_handler) {
        int32_t steps = 0;
        // Searches downwards for both directions. Paging up from row 3 clamps to 0, and if 0 and 1
        // are refused it lands on 2.
        while (b < n && !m_handler->is_selectable(static_cast<int32_t>(b)) && steps < n) {
            ++b;
            ++steps;
        }
        // No acceptable row from here to the end: return before the scroll as well, so the view
        // does not move without the selection.
        if (b >= n || steps >= n)
            return;
    }
    // Scrolls by the full page height, 96 units in the example of 8 rows of 12, even when the
    // clamp made the row itself move less.
    if (m_scroller)
        m_scroller->scroll_by({0, page * m_row_height * (forward ? 1 : -1)}, switches_on());
    select(static_cast<int32_t>(b), select_flags_page_move);
}

void table_control::move_to_first() {
    int32_t n = m_source->size();
    // An empty table, or one where every row is refused, ends the loop without touching the
    // selection.
    for (int32_t r = 0; r < n; ++r) {
        if (!m_handler || m_handler->is_selectable(r)) {
            select(r, select_flags_page_move);
            return;
        }
    }
}

void table_control::move_to_last() {
    for (int32_t r = m_source->size() - 1; r >= 0; --r) {
        if (!m_handler || m_handler->is_selectable(r)) {
            select(r, select_flags_page_move);
            return;
        }
    }
}

// ---- pointer ----

bool table_control::on_event(const px_event& event) {
    // Releases carry a click count of 0, so this matches presses only. With focus_on_click set, a
    // left press arriving here is used up for the focus before the handler sees it.
    if (event.type == px_event_button && event.clicks != 0 && event.button == 1 && focus_on_click) {
        set_focus(this);
        return true;
    }
    if (m_handler && m_handler->on_event(row_to_item(selected_row()), event))
        return true;
    return themed_control::on_event(event);
}

void table_control::on_row_pressed(table_row& row_control, const px_event& event) {
    // Event positions are relative to the window, so the table's own top is taken off first.
    int32_t row = row_at_y(event.position.y - frame_in_window().y0);
    if (row == -1)
        return;
    bool selected = m_selection.contains(row);
    bool right = event.button == 2;
    bool ctrl = (event.modifiers & px_mod_ctrl) != 0;
    bool shift = (event.modifiers & px_mod_shift) != 0;
    // True lets the press clear the other rows. It is false only for a right press on a selected
    // row, so a context click inside rows 3 to 6 leaves all four selected.
    bool keep = right ? !selected : true;
    // False only for ctrl without shift on a selected row, the one case where a press takes a row
    // out.
    bool pick = shift ? true : !(selected && ctrl);
    // A plain press gives clear and anchor_if_selected, ctrl on a free row only
    // anchor_if_selected, ctrl on a selected row only deselect, shift gives clear and extend, and
    // shift with ctrl only extend.
    int32_t flags = (pick ? 0 : select_deselect) | (ctrl ? 0 : (keep ? select_clear : 0)) |
                    (shift ? select_extend : 0) | (!shift && pick ? select_anchor_if_selected : 0);
    int32_t item = row_to_item(row);
    // The handler's code runs during the calls below and may release the table, which is still
    // used after them.
    SP<table_control> keep_alive(this);
    if (!m_handler || m_handler->should_select(item, event))
        select(row, flags);
    // Every press the handler does not take starts a pointer drag, although a row moves only once
    // the pointer has travelled far enough. The control is looked up again because select() may
    // have changed what the slot holds.
    if ((!m_handler || !m_handler->on_row_clicked(item, event)) && get_window())
        get_window()->start_drag(make_sp<table_row_drag_handler>(
            this, row, slot_control(row) ? slot_control(row) : &row_control, event.position,
            event.button));
    // Uses the state from before the press: the first click on a row only selects it, and a click
    // on a row already selected takes the focus.
    if (selected && event.clicks == 1 && event.button == 1 && focus_on_click)
        set_focus(this);
}

// ---- row dragging ----

void table_control::start_row_drag(int32_t row, vec2 point) {
    // A null payload means the row cannot be dragged. m_drag_row then stays -1, which is how the
    // drag handler sees that nothing started.
    std::unique_ptr<drag_data> payload = m_source->create_drag_data(row);
    if (!payload)
        return;
    table_row* c = slot_control(row);
    if (!c) {
        // The source has already handed out a payload, so it must hear the end of it even though
        // no drag begins.
        m_source->drag_cancelled(payload.get());
        return;
    }
    // The drop row starts as the row itself, so letting go without reaching another row counts as
    // a cancelled drag.
    m_drag_row = m_drop_row = row;
    // Moving the control out leaves its slot empty, so the loops over the slots skip it while the
    // pointer places it.
    m_dragged_control = std::move(m_slots[row - m_first_slot_row].row);
    // In front of the other rows while it moves over them.
    m_dragged_control->set_z_order(-1);
    m_drag_payload = std::move(payload);
    // Where inside the row it was grabbed: pressing at 41 on a row starting at 36 gives 5. Without
    // it the row's top would jump to the pointer.
    m_grab_offset = point - m_dragged_control->frame().origin();
}

void table_control::move_row_drag(vec2 point) {
    if (!m_dragged_control)
        return;
    table_row& c = *m_dragged_control;
    rect f = c.frame();
    double y = point.y - m_grab_offset.y;
    c.set_frame({f.x0, y, f.x1, y + f.height()});
    if (!(m_row_height > 0))
        return;
    // The middle of the dragged row decides. With rows of 12 and its top at 84, (6 + 84) / 12 is
    // 7.5, so it is over row 7.
    double t = std::trunc((f.height() * 0.5 + y) / m_row_height);
    int32_t size = m_source->size();
    // Clamped while still a double, since converting a value outside the int32_t range would be
    // undefined.
    int32_t d = static_cast<int32_t>(std::clamp<double>(t, -1, std::max(size - 1, -1)));
    // The source may answer with another row. A result outside the table keeps the last drop row.
    if (d >= 0)
        d = m_source->drop_position(d, m_drag_payload.get());
    if (d >= 0 && d < size && d != m_drop_row) {
        m_drop_row = d;
        reflow_rows_for_drag();
    }
}

// Works out where each row belongs while one is lifted out: rows below the dragged one close its
// hole, then rows from the drop place on make room. Dragging 3 to 7 moves rows 4 to 7 up by one
// height and leaves row 8 where it was. With both rows at -1 the two shifts cancel out, which
// sends every row home.
void table_control::reflow_rows_for_drag() {
    double now = now_seconds();
    double h = m_row_height;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].row)
            continue;
        table_row& w = *m_slots[i].row;
        int32_t r = m_first_slot_row + static_cast<int32_t>(i);
        double target = r * h;
        if (m_drag_row < r)
            target -= h;
        if ((m_drag_row >= m_drop_row && r >= m_drop_row) ||
            (m_drag_row < m_drop_row && r > m_drop_row))
            target += h;
        position_animation* running = find_position_animation(&w, position_animation::axis_y);
        // Compares with where a running glide will end, not with the current frame, so a row
        // already on its way gets no second keyframe.
        double last = running ? running->last_value(w.frame().y0) : w.frame().y0;
        if (last == target)
            continue;
        if (!switches_on()) {
            // A glide begun before animations were switched off would otherwise go on moving the
            // row away from the frame set here.
            w.remove_animation("position.y");
            rect f = w.frame();
            w.set_frame({f.x0, target, f.x1, target + f.height()});
        } else if (running) {
            running->add_keyframe(now + 0.12, target);
        } else {
            auto a = std::make_unique<position_animation>(&w, position_animation::axis_y,
                                                          position_animation::smoothstep);
            a->add_keyframe(now, w.frame().y0);
            a->add_keyframe(now + 0.12, target);
            w.add_animation(std::move(a));
        }
    }
}

namespace {

// Puts the dragged control back into its row's slot, or out of the table when the row has none.
void put_back(table_control& table, SP<table_row>& dragged, std::vector<SP<table_row>*> slot) {
    // Undoes the -1 set when the drag began.
    dragged->set_z_order(0);
    // The list is empty when the row has scrolled out of the slots. An occupied slot means another
    // control now shows the row, so this one leaves the table.
    if (!slot.empty() && slot[0] && !*slot[0])
        *slot[0] = std::move(dragged);
    else
        table.remove_child(dragged.get());
    dragged = nullptr;
}

} // namespace

void table_control::finish_row_drag() {
    if (m_drag_row == -1)
        return;
    if (m_drop_row < 0) {
        cancel_row_drag();
        return;
    }
    // Read before put_back(), as this is where the row was let go and where its final glide
    // starts.
    vec2 origin = m_dragged_control ? m_dragged_control->frame().origin() : vec2{};
    int32_t a = m_drag_row, b = m_drop_row;
    std::unique_ptr<drag_data> p = std::move(m_drag_payload);
    if (m_dragged_control) {
        int32_t i = a - m_first_slot_row;
        std::vector<SP<table_row>*> slot;
        if (i >= 0 && i < slot_count())
            slot.push_back(&m_slots[i].row);
        put_back(*this, m_dragged_control, slot);
    }
    // Reset before the source is called and before the reflow. From here on cancel_row_drag()
    // returns at once, so the drag handler's destructor cannot cancel a finished drag.
    m_drag_row = m_drop_row = -1;
    m_grab_offset = {};
    SP<table_control> keep_alive(this);
    begin_changes();
    bool was_selected = false;
    if (a == b) {
        reflow_rows_for_drag();
        m_source->drag_cancelled(p.get());
    } else {
        // Must be read before remove_row(), after which index a no longer means the dragged row.
        was_selected = m_selection.contains(a);
        m_source->remove_row(a);
        // The index counts with the row already taken out: dropping row 3 at 7 puts it right after
        // the old row 7.
        m_source->drop(b, p.get());
    }
    end_changes();
    if (a != b) {
        if (was_selected && b >= 0 && b < m_source->size()) {
            // Restored directly and not through select(), so the handler is neither asked nor
            // told.
            m_selection.add(b, b + 1);
            m_anchor_row = b;
        }
        // Looked up only after end_changes(), and null when the drop row has no slot.
        if (table_row* w = slot_control(b)) {
            if (was_selected)
                w->set_selected(true, false);
            // From where it was let go to its place.
            double to = w->frame().y0;
            if (switches_on()) {
                double now = now_seconds();
                rect f = w->frame();
                w->set_frame({f.x0, origin.y, f.x1, origin.y + f.height()});
                auto an = std::make_unique<position_animation>(w, position_animation::axis_y,
                                                               position_animation::smoothstep);
                an->add_keyframe(now, origin.y);
                an->add_keyframe(now + 0.12, to);
                w->add_animation(std::move(an));
            }
        }
        // The payload lives until this call. Each one ends in exactly one drag_completed() or
        // drag_cancelled().
        m_source->drag_completed(p.get());
    }
}

// Does nothing without a drag, so it can be called however a pointer drag ends.
void table_control::cancel_row_drag() {
    if (m_drag_row == -1)
        return;
    if (m_dragged_control) {
        int32_t i = m_drag_row - m_first_slot_row;
        std::vector<SP<table_row>*> slot;
        if (i >= 0 && i < slot_count())
            slot.push_back(&m_slots[i].row);
        put_back(*this, m_dragged_control, slot);
    }
    m_drag_row = m_drop_row = -1;
    m_grab_offset = {};
    std::unique_ptr<drag_data> p = std::move(m_drag_payload);
    reflow_rows_for_drag();
    m_source->drag_cancelled(p.get());
}

// ---- table_row_drag_handler ----

table_row_drag_handler::table_row_drag_handler(table_control* table, int32_t pressed_row,
                                               control* pressed_control, vec2 press_point,
                                               int32_t button)
    : m_table(table), m_pressed_row(pressed_row), m_pressed_control(pressed_control),
      m_press_point(press_point), m_button(button) {}

// Whatever ends the pointer drag, be it Escape, a table without a window or the window dropping
// the handler, an open row drag is cancelled here.
table_row_drag_handler::~table_row_drag_handler() {
    m_table->cancel_row_drag();
}

int32_t table_row_drag_handler::on_pointer_event(const px_event& event) {
    if (!m_table->get_window())
        return drag_done_pass_on;
    if (event.type == px_event_key || event.type == px_event_char) {
        // Escape acts when the key comes up. Its press and all other keys are swallowed, so typing
        // does nothing during a drag.
        if (event.type == px_event_key && !event.down && event.key == px_key_escape)
            return drag_done;
        return drag_continue_handled;
    }
    vec2 origin = m_table->frame_in_window().origin();
    if (event.type == px_event_move) {
        if (m_button != 1)
            return drag_continue_handled;
        if (m_table->drag_row() == -1) {
            vec2 d = event.position - m_press_point;
            // A move shorter than 3 units is still a click: (2, 2) is about 2.83 and does not
            // count. m_tried makes sure the source is asked for a payload only once per press.
            if (!m_tried && std::hypot(d.x, d.y) >= 3) {
                m_tried = true;
                // Starts from the press point so that the grab offset is right, then catches up
                // with the pointer.
                m_table->start_row_drag(m_pressed_row, m_press_point - origin);
                if (m_table->drag_row() != -1)
                    m_table->move_row_drag(event.position - origin);
            }
        } else {
            m_table->move_row_drag(event.position - origin);
        }
        return drag_continue_handled;
    }
    if (event.type == px_event_button) {
        if (event.clicks != 0 || event.button != m_button)
            return drag_continue_handled;
        if (m_table->drag_row() != -1) {
            m_table->finish_row_drag();
            return drag_done;
        }
        int32_t r = m_table->row_at_y(event.position.y - origin.y);
        // Without a drag, a release on the same row and the same control is reported as a click.
        // This is a second call after the one on the press; its click count of 0 tells them apart.
        if (r == m_pressed_row && r != -1 && m_table->slot_control(r) == m_pressed_control.get() &&
            m_table->handler())
            m_table->handler()->on_row_clicked(m_table->row_to_item(r), event);
        return drag_done;
    }
    return drag_continue;
}
