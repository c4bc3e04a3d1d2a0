/*
 * Lines buttons up from left to right at their preferred sizes and marks the two ends of the row.
 * A click goes through the observable: the button's callback flips the value and notifies, and the
 * button's own observer then sets or clears the selected attribute, so other listeners and other
 * ways of changing the value stay in step. Changes that can affect the row's size travel upward
 * through the parent's on_child_changed.
 */
#include "icon_button_panel.h"

#include <algorithm>

#include "class_info.h"
#include "property_impl.h"
#include "theme_rule.h"

const class_info* icon_toggle_button_control::record() {
    // The registered name differs from the C++ class name, so a search for one does not find the
    // other.
    static const class_info r{"icon_button_control", button_control::record(),
                              property_table::create()};
    return &r;
}
const class_info* icon_toggle_button_control::get_class_info() const {
    return record();
}

icon_toggle_button_control::icon_toggle_button_control(observable<bool>* source)
    : m_state_source(source), m_state_observer(std::make_unique<observer>()) {
    m_state_observer->set_callback([this] { update_state(); });
    source->add_listener(m_state_observer.get());
    // The listener hears later notifications only, so the starting value is read here.
    update_state();
}

icon_toggle_button_control::~icon_toggle_button_control() {
    // The observer's callback captures this, so it is dropped while the button is still whole.
    m_state_observer.reset();
}

void icon_toggle_button_control::update_state() {
    if (m_state_source->get())
        add_attributes(attribute_selected, true);
    else
        remove_attributes(attribute_selected, true);
}

const class_info* icon_button_panel::record() {
    static const class_info r = [] {
        using self = icon_button_panel;
        class_info info{"icon_button_panel", control_class_info(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, double>>(
            "spacing", &self::spacing, &self::set_spacing, 0.0));
        return info;
    }();
    return &r;
}
const class_info* icon_button_panel::get_class_info() const {
    return record();
}

icon_button_panel::icon_button_panel() {
    set_class("icon_button_group");
}

void icon_button_panel::set_spacing(double spacing) {
    // Compared after rounding, so two requests that round alike cause no layout. The getter
    // returns the rounded value, not the one passed in.
    double s = dpi_scale_round(spacing);
    if (s == m_spacing)
        return;
    m_spacing = s;
    set_needs_layout();
    // Spacing is part of the preferred width, so the parent has to hear of it as well.
    if (control* p = parent())
        p->on_child_changed(*this);
}

icon_toggle_button_control* icon_button_panel::add_toggle_button(const char* icon_class,
                                                                 observable<bool>* value,
                                                                 std::string tooltip,
                                                                 std::string command_name) {
    SP<icon_toggle_button_control> b(new icon_toggle_button_control(value));
    // Captures the observable but not the button, so the button holds no reference to itself.
    b->set_callback([value] {
        bool now = !value->get();
        value->set(now);
        value->notify_listeners();
    });
    b->tooltip = std::move(tooltip);
    b->command_name = std::move(command_name);
    add_button(icon_class, b.get());
    // The panel holds the button as a child from here on; the caller gets a plain pointer.
    return b.get();
}

void icon_button_panel::add_button(const char* icon_class, button_control* button) {
    SP<themed_control> icon(new themed_control);
    icon->set_class(icon_class);
    button->add_child(icon.get());
    add_child(button);
    // Children run front to back, which for equal z order is the order of adding.
    std::vector<SP<control>> row = children();
    // All children are renewed because an addition changes the old end. A lone button has both
    // marks; after a second one the first keeps left and loses right, and the new one gets right.
    for (size_t i = 0; i < row.size(); ++i) {
        control* c = row[i].get();
        bool first = i == 0, last = i + 1 == row.size();
        if (first)
            c->add_attributes(attribute_left, true);
        else
            c->remove_attributes(attribute_left, true);
        if (last)
            c->add_attributes(attribute_right, true);
        else
            c->remove_attributes(attribute_right, true);
    }
    if (control* p = parent())
        p->on_child_changed(*this);
}

size_constraints icon_button_panel::get_size_constraints() {
    double w = 0, h = 0;
    int32_t n = 0;
    for (const SP<control>& c : children()) {
        vec2 p = c->get_size_constraints().preferred;
        w += p.x;
        h = std::max(h, p.y);
        ++n;
    }
    // Gaps lie only between buttons: three of width 20 with spacing 4 need 60 + 8 = 68. An empty
    // row is 0 by 0.
    if (n > 1)
        w += m_spacing * (n - 1);
    size_constraints s;
    // Equal minimum, maximum and preferred sizes give the row a fixed size.
    s.min = s.max = s.preferred = {w, h};
    return s;
}

void icon_button_panel::layout() {
    std::vector<SP<control>> row = children();
    double x = 0;
    for (const SP<control>& c : row) {
        vec2 p = c->get_size_constraints().preferred;
        c->set_frame({x, 0, x + p.x, p.y});
        // Must add up as in get_size_constraints: widths of 20 with spacing 4 start at 0, 24 and
        // 48 and end at 68. The spacing added after the last button is not used.
        x += p.x + m_spacing;
    }
}

void icon_button_panel::on_child_changed(control&) {
    // A panel that has no size yet asks for no layout of its own, but the parent is still told,
    // since the preferred size may have changed.
    if (width() != 0 || height() != 0)
        set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}
