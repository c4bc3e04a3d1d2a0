/*
 * Holds what bottom panels share: a stored height, a Tab cycle through their fields, and a first
 * child that fills them. Each Tab press collects the focus candidates afresh and finds the current
 * one through the parents' focused_child links. A child's change can raise the stored height but
 * does not lower it. The scroll areas further down recolour their text view when the view or the
 * theme reports a change.
 */
#include "dialog_panel_control.h"

#include <algorithm>
#include <cmath>

#include "class_info.h"
#include "px_event.h"
#include "settings.h"
#include "text_buffer_view.h"

// ---- dialog_panel_control ----

const class_info* dialog_panel_control::static_class_info() {
    static const class_info r{"dialog_panel_control", control_class_info(),
                              property_table::create()};
    return &r;
}

const class_info* dialog_panel_control::get_class_info() const {
    return static_class_info();
}

dialog_panel_control::dialog_panel_control() = default;
dialog_panel_control::~dialog_panel_control() = default;

bool dialog_panel_control::save_state(value_object& out) {
    out["height"] = value::construct_double(m_height);
    return true;
}

void dialog_panel_control::load_state(const value_object& in) {
    auto it = in.find(substring("height"));
    if (it == in.end())
        return;
    if (!it->second.is_number())
        return;
    double h = it->second.is_integer() ? double(it->second.as_int64()) : it->second.as_double();
    if (std::isfinite(h) && h >= 0)
        m_height = h;
}

void collect_focus_candidates(control& root, std::vector<control*>& out) {
    for (control* c = root.first_child(); c; c = c->next_sibling()) {
        // An invisible control takes its whole subtree out of the cycle, since its children are
        // not visited either.
        if (!c->visible())
            continue;
        if (c->accepts_focus())
            out.push_back(c);
        else
            collect_focus_candidates(*c, out);
    }
}

bool dialog_panel_control::preview_event(const px_event& event) {
    if (event.type != px_event_key || event.key != px_key_tab)
        return control::preview_event(event);
    // The release is consumed without moving the focus, so a press and its release make one step.
    if (!event.down)
        return true;
    std::vector<control*> candidates;
    collect_focus_candidates(*this, candidates);
    if (candidates.size() < 2)
        return false;
    // The candidate on the panel's focus path (also while the window itself lacks the focus).
    auto focused_in_panel = [this](control* c) {
        // Climbs from the candidate to the panel and demands that each parent names the child just
        // left as its focused child; one broken link or a missing parent means no.
        for (control* p = c->parent(); c != this; c = p, p = p->parent())
            if (!p || p->focused_child() != c)
                return false;
        return true;
    };
    size_t at = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (focused_in_panel(candidates[i])) {
            at = i;
            break;
        }
    }
    const size_t n = candidates.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with three
    // candidates, Shift+Tab at 0 gives (0 + 3 - 1) % 3 = 2, the last one.
    size_t next = (event.modifiers & px_mod_shift) ? (at + n - 1) % n : (at + 1) % n;
    control::set_focus(candidates[next]);
    return true;
}

void dialog_panel_control::on_child_changed(control& child) {
    // Zero means the window has not sized the panel yet, so it is left alone. Otherwise a height
    // of 40 under a minimum of 60 becomes 60, before the base class passes the change on.
    if (m_height != 0) {
        double minimum = get_size_constraints().min.y;
        if (m_height < minimum)
            m_height = minimum;
    }
    control::on_child_changed(child);
}

size_constraints dialog_panel_control::get_size_constraints() {
    if (control* c = first_child())
        return c->get_size_constraints();
    return {};
}

void dialog_panel_control::layout() {
    if (control* c = first_child())
        c->set_frame(rect{0, 0, width(), height()});
    control::layout();
}

// ---- plugin_text_widget_control ----

plugin_text_widget_control::plugin_text_widget_control(text_control_environment& environment,
                                                       int32_t option, SP<settings> layer)
    : dozudev_widget_control(environment, option != 0, std::move(layer)) {
    set_plugin_handler(std::make_unique<dozudev_text_control::handler>());
}

// ---- tinted scroll areas ----

dozudev_scroll_area_control::dozudev_scroll_area_control(dozudev_text_control* text,
                                                         scroll_target* target)
    : scroll_area_control(text, target), m_text(text) {
    set_class("scroll_area_control text_output_control");
    // The listener captures this and is filed under this; the destructor removes it by the same
    // key, or the view could call into a destroyed area.
    m_text->view()->add_changed_listener(this, [this] {
        retint();
        apply_scroll_bar_tint();
    });
}

dozudev_scroll_area_control::~dozudev_scroll_area_control() {
    m_text->view()->remove_listeners(this);
}

TextBufferView* dozudev_scroll_area_control::tinted_view() {
    return m_text->view().get();
}

void dozudev_scroll_area_control::retint() {
    // The old tint is undone first, so that the new one is not laid over it.
    restore_colors();
    dozudev_tinter::apply_tint();
    if (has_tint())
        m_text->invalidate_all();
}

void dozudev_scroll_area_control::on_theme_changed() {
    scroll_area_control::on_theme_changed();
    retint();
}

size_constraints output_scroll_area_control::get_size_constraints() {
    size_constraints c = dozudev_scroll_area_control::get_size_constraints();
    // At least one line of the text shows.
    if (control* text = content())
        c.min.y = std::max(c.min.y, text->get_size_constraints().min.y);
    // Computed after the minimum is raised: an area minimum of 10 and a text minimum of 18 give a
    // minimum of 18 and a preferred height of 108.
    c.preferred.y = 6 * c.min.y;
    return c;
}
