/*
 * Shows the tabs of one sheet group and passes what the user does with them to the sheet list. The
 * header owns a tab set, fed by the group's data source, and a handler that turns tab events into
 * list calls; the list then stays the one place where sheets are selected, closed or moved.
 * build_layout shows the tab set bare or in a scrolling strip with arrows and a dropdown, and is
 * run again when the preference changes. The tab set, the data source and the preferences hold
 * plain links back to the header's objects, which the destructor has to cut.
 */
#include "sheet_tab_header_control.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "arena.h"
#include "button_control.h"
#include "class_info.h"
#include "group_data_source.h"
#include "layout_containers.h"
#include "log.h"
#include "menus.h"
#include "property_impl.h"
#include "px_gtk_menu.h"
#include "resource_loader.h"
#include "scroll_area_control.h"
#include "tab_strip_properties.h"
#include "theme_rule.h"
#include "value_files.h"
#include "window.h"

namespace {

// Null when there is no control or it is not in a window yet; callers that show a menu give up in
// that case.
px_window* native_of(control* c) {
    window* w = c ? c->get_window() : nullptr;
    return w ? w->native_window() : nullptr;
}

// The modifier blended over the accent colour, as a tab's close button combines them.
color blend_accent(color accent, color modifier) {
    float_color f = color_blend(float_color_from_color(accent), float_color_from_color(modifier));
    // Clamps first, as a blend may leave 0..1, then rounds by adding a half: 0.5 * 255 + 0.5 gives
    // 128. The result is widened to color before the shifts below, which put red in the lowest
    // byte and alpha in the highest: opaque red is 0xFF0000FF.
    auto byte = [](float c) {
        return static_cast<color>(static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255 + 0.5f));
    };
    return byte(f.r) | byte(f.g) << 8 | byte(f.b) << 16 | byte(f.a) << 24;
}

// Distance of one arrow click, before DPI scaling.
constexpr double scroll_step = 150;
constexpr double hold_speed = 400;

} // namespace

// Walks the menu to any depth and overwrites each "group" and "index" member, whatever it held.
// Nothing is added: with group 1 and index 3, {"args": {"index": -1}} becomes {"args": {"index":
// 3}} and gets no "group". Plain values are left alone.
void set_tab_menu_arguments(value& menu, int32_t group, int32_t index) {
    if (menu.is_array()) {
        for (value& item : menu.as_array())
            set_tab_menu_arguments(item, group, index);
    } else if (menu.is_object()) {
        for (auto& [key, member] : menu.as_object()) {
            if (key == "group")
                member = value::construct_int(group);
            else if (key == "index")
                member = value::construct_int(index);
            else
                set_tab_menu_arguments(member, group, index);
        }
    }
}

// ---- sheet_tab_control ----

const class_info* sheet_tab_control::record() {
    // Built once on the first call, after the base class's record, and kept for the life of the
    // program, so the pointer returned stays good.
    static const class_info r = [] {
        using self = sheet_tab_control;
        class_info info{"sheet_tab_control", tab_control::record(), property_table::create()};
        // The default of -1 lies outside apply_accent's range, so no layer is tinted.
        info.properties->add(std::make_unique<property_impl<self, int32_t>>(
            "accent_tint_index", &self::accent_tint_index, &self::set_accent_tint_index, -1));
        info.properties->add(std::make_unique<property_impl<self, color>>(
            "accent_tint_modifier", &self::accent_tint_modifier, &self::set_accent_tint_modifier,
            color(0)));
        return info;
    }();
    return &r;
}

const class_info* sheet_tab_control::get_class_info() const {
    return record();
}

sheet_tab_control::sheet_tab_control(tabset_control* owner, control* content)
    : tab_control(owner, content) {
    // Takes the class name of an ordinary tab, so rules written for "tab_control" match this type
    // too.
    set_class("tab_control");
}

// Index and modifier may arrive in either order: each setter applies both, and until the index is
// in range the tint is skipped. An unchanged value returns early and costs no repaint.
void sheet_tab_control::set_accent_tint_index(int32_t index) {
    if (index == m_accent_tint_index)
        return;
    m_accent_tint_index = index;
    apply_accent();
}

void sheet_tab_control::set_accent_tint_modifier(color modifier) {
    if (modifier == m_accent_tint_modifier)
        return;
    m_accent_tint_modifier = modifier;
    apply_accent();
}

// Reads `accent` at the time of the call. That is a plain field, so assigning it does not retint a
// layer by itself.
void sheet_tab_control::apply_accent() {
    // The index comes from a property and can be any number, so it is checked against the layers
    // before use.
    if (m_accent_tint_index >= 0 && m_accent_tint_index < layer_count)
        layer(m_accent_tint_index)->set_tint(blend_accent(accent, m_accent_tint_modifier));
    invalidate_all();
}

// ---- pane_tabset_handler ----

pane_tabset_handler::pane_tabset_handler(SP<sheet_list> list, int32_t group, control* focus_target,
                                         resource_loader* resources)
    : m_list(std::move(list)), m_group(group), m_focus_target(focus_target),
      m_resources(resources) {}

// The list does the selecting; the handler only adds its group to the tab's index and moves the
// focus to the pane's target.
void pane_tabset_handler::on_tab_selected(int32_t index) {
    if (index < 0)
        return;
    // A local reference keeps the list alive for the whole call, whatever the list's handlers do
    // in it.
    SP<sheet_list> keep = m_list;
    keep->select_sheet(sheet_location{m_group, index}, true);
    if (m_focus_target)
        control::set_focus(m_focus_target);
}

void pane_tabset_handler::on_tab_close(int32_t index) {
    if (index < 0)
        return;
    SP<sheet_list> keep = m_list;
    // Held by a strong reference, so the sheet outlives its own removal from the list.
    SP<sheet> s = keep->sheet_at(m_group, index);
    if (!s)
        return;
    // The question is asked over the sheet it is about.
    if (s->needs_save_prompt())
        keep->focus_sheet(s);
    // A refusal leaves the tab as it was. Removal goes by the sheet and not by the index, which
    // could name another tab if the list changed while the question was open.
    if (s->confirm_close(native_of(m_focus_target)))
        keep->remove_sheet(s, sheet_remove_notify);
}

// False means that there is nothing to show: no loader, or a menu file that did not load. On
// success `out` is already aimed at the clicked tab.
bool pane_tabset_handler::tab_menu(int32_t index, value& out) const {
    if (!m_resources || !load_menu_file(substring("Tab Context.lumarin-menu"), *m_resources, out))
        return false;
    set_tab_menu_arguments(out, m_group, index);
    return true;
}

void pane_tabset_handler::on_tab_context_menu(vec2 point, int32_t index) {
    value menu;
    if (!tab_menu(index, menu))
        return;
    px_window* native = native_of(m_focus_target);
    if (!native)
        return;
    // Holds the strings of the parsed items. Declared before `root`, it is destroyed after it, so
    // no item outlives its text.
    arena strings;
    menu_item root;
    parse_menu_items(menu, root, strings);
    // A menu file without items opens no empty popup.
    if (root.children.empty())
        return;
    px_window_show_context_menu(native, point, root);
}

void pane_tabset_handler::on_tab_dropped_outside(vec2 point, drag_data* data) {
    sheet* carried = dragged_sheet(data);
    if (!carried)
        return;
    // The sheet may have left the list when the drag began, so a reference is taken before any
    // handler runs.
    SP<sheet> s(carried);
    SP<sheet_list> keep = m_list;
    // Once a handler takes the sheet, the others are not called. If none does, it is added back at
    // the end of this group, but only when the list does not hold it already, so it cannot show up
    // twice.
    bool taken = false;
    keep->ask_handlers([&](sheet_list::handler& h) {
        if (!taken)
            taken = h.on_sheet_dropped_outside(*s, point);
    });
    // Nobody made a window for it: the tab comes back where the pointer left.
    if (!taken && !keep->sheet_index(s.get()))
        keep->add_sheet(s, m_group, true, -1);
}

// List and group are copied into locals and the lambda does not capture `this`, so the call needs
// nothing from the handler once it has begun.
void pane_tabset_handler::on_double_click() {
    SP<sheet_list> keep = m_list;
    int32_t group = m_group;
    keep->ask_handlers([group](sheet_list::handler& h) { h.on_new_file_requested(group); });
}

// ---- pane_tabset_control ----

pane_tabset_control::pane_tabset_control(default_window_factory& factory,
                                         SP<table_data_source> tabs,
                                         sheet_tab_header_control* owner)
    : tabset_control(factory, std::move(tabs)), m_owner(owner) {}

// Called for each new tab with its label as content; state that the label carries is copied over,
// so the tab's own rules and close button can use it.
SP<tab_control> pane_tabset_control::create_tab_control(control* content) {
    SP<sheet_tab_control> tab = make_sp<sheet_tab_control>(this, content);
    if (content) {
        // Only these two marks are passed on; other attributes of the content stay with the
        // content.
        uint64_t marks = content->attributes() & (attribute_dirty | attribute_transient);
        if (marks)
            tab->add_attributes(marks, false);
        // Content of another type leaves the tab with its default tint and accent.
        if (auto* label = dynamic_cast<tab_label_control*>(content)) {
            tab->set_tint(label->background);
            tab->accent = label->accent;
            // A tab may have no close button. Where there is one, the accent has to be set before
            // apply_accent_tint, which blends with it.
            if (tab_close_button* close = tab->close_button()) {
                close->accent_color = label->accent;
                close->apply_accent_tint();
            }
        }
    }
    return tab;
}

// ---- sheet_tab_header_control ----

const class_info* sheet_tab_header_control::record() {
    static const class_info r = [] {
        using self = sheet_tab_header_control;
        class_info info{"sheet_tab_header_control", themed_control::record(),
                        property_table::create()};
        // The properties land in the setters at the end of the file, which pass them to the tab
        // set.
        add_tab_strip_properties<self>(*info.properties);
        return info;
    }();
    return &r;
}

const class_info* sheet_tab_header_control::get_class_info() const {
    return record();
}

// Order counts: the handler exists before the tab set gets its pointer, the tab set has its tabs
// before one is selected, and both are complete before build_layout places them.
sheet_tab_header_control::sheet_tab_header_control(default_window_factory& factory,
                                                   SP<sheet_list> list, int32_t group,
                                                   control* focus_target,
                                                   resource_loader* resources,
                                                   SP<settings> preferences)
    : m_list(std::move(list)), m_group(group), m_preferences(std::move(preferences)) {
    set_class("tabset_control");
    // Uses m_list, as the `list` argument has been moved from by now.
    m_handler = std::make_unique<pane_tabset_handler>(m_list, group, focus_target, resources);
    m_tabset = make_sp<pane_tabset_control>(
        factory, SP<table_data_source>(m_list->data_source(group)), this);
    m_tabset->set_handler(m_handler.get());
    // The tab set subscribed to the source and made a slot for every existing tab.
    SP<sheet> selected = m_list->selected_sheet_in_group(group, false);
    // The group's selection is brought over to the new tab set; a selected sheet that the list
    // cannot place selects nothing here.
    if (std::optional<sheet_location> at = m_list->sheet_index(selected.get()))
        m_tabset->select_tab(at->index, tab_select_quiet);
    if (m_preferences)
        m_preferences->get_bool("enable_tab_scrolling", m_scrolling);
    build_layout();
    if (m_preferences) {
        // Runs on any change of the preferences, so the value is compared first; otherwise each
        // unrelated change would rebuild the arrows and the grid. `on` starts as true, which is
        // what counts when get_bool stores nothing.
        m_preferences->add_change_listener(this, [this] {
            bool on = true;
            m_preferences->get_bool("enable_tab_scrolling", on);
            if (on == m_scrolling)
                return;
            m_scrolling = on;
            build_layout();
        });
    }
}

// Tab set, list and preferences are shared objects that can outlive the header, so each link to
// something it owns is taken back here.
sheet_tab_header_control::~sheet_tab_header_control() {
    if (m_preferences)
        m_preferences->remove_change_listener(this);
    // Cleared only while it is still this tab set: another header may have subscribed to the same
    // source by now, and its link must stay.
    if (group_data_source* source = m_list->data_source(m_group))
        if (source->get_subscriber() == m_tabset.get())
            source->set_subscriber(nullptr);
    // The tab set keeps a plain pointer to the handler, which is destroyed together with the
    // header.
    m_tabset->set_handler(nullptr);
}

// Runs once from the constructor and then only when the setting has really changed, so each branch
// starts either from nothing or from the other branch's layout.
void sheet_tab_header_control::build_layout() {
    if (m_scrolling) {
        // The tab set has to leave its old parent before the scroll area takes it. On the first
        // run it has none.
        if (m_tabset->parent() == this)
            remove_child(m_tabset.get());
        m_area = make_sp<scroll_area_control>(m_tabset.get(), m_tabset.get());
        m_area->show_scroll_bars = false;
        m_grid = make_sp<grid_container_control>(1, 4);
        m_grid->row_weights = {1.0f};
        // Columns are left arrow, right arrow, strip and dropdown. Only the strip takes spare
        // width; the buttons keep their own size.
        m_grid->column_weights = {0.0f, 0.0f, 1.0f, 0.0f};
        m_grid->set_outside_spacing(0);
        m_left = make_sp<button_control>();
        m_left->set_class("scroll_tabs_left_button");
        m_right = make_sp<button_control>();
        m_right->set_class("scroll_tabs_right_button");
        m_dropdown = make_sp<button_control>();
        m_dropdown->set_class("show_tabs_dropdown_button");
        m_left->set_callback([this] { scroll_strip(-dpi_scale_round(scroll_step), true); });
        m_right->set_callback([this] { scroll_strip(dpi_scale_round(scroll_step), true); });
        // Multiplied by the time reported, so the speed while holding does not depend on how often
        // the callback comes.
        m_left->set_drag_callback([this](double seconds) {
            scroll_strip(-dpi_scale_round(hold_speed) * seconds, false);
        });
        m_right->set_drag_callback(
            [this](double seconds) { scroll_strip(dpi_scale_round(hold_speed) * seconds, false); });
        m_dropdown->set_callback([this] { show_dropdown(); });
        m_grid->add(m_left.get(), 0, 0, 0);
        m_grid->add(m_right.get(), 0, 1, 0);
        m_grid->add(m_area.get(), 0, 2, 0);
        m_grid->add(m_dropdown.get(), 0, 3, 0);
        add_child(m_grid.get());
    } else {
        // Null on the first run. Later the tab set is taken out of the area before the area is
        // released, so it does not keep a parent that no longer exists; m_tabset keeps it alive in
        // between.
        if (m_grid) {
            remove_child(m_grid.get());
            if (m_area)
                m_area->remove_child(m_tabset.get());
        }
        m_grid = nullptr;
        m_area = nullptr;
        m_left = m_right = m_dropdown = nullptr;
        add_child(m_tabset.get());
    }
    set_needs_layout();
    invalidate_all();
    // The two layouts can differ in height, so the parent has to measure again. During
    // construction there is no parent to tell.
    if (parent())
        parent()->on_child_changed(*this);
}

// Moves relative to the current position and leaves y alone: at scale 1, a left click at x = 400
// asks for 250. In the plain layout there is no area, and nothing happens.
void sheet_tab_header_control::scroll_strip(double delta, bool /*animate*/) {
    if (!m_area)
        return;
    vec2 p = m_tabset->scroll_position();
    m_area->apply_scroll_position(vec2{p.x + delta, p.y}, true);
}

// Pairs of caption and tab index, the index as decimal text because a menu gives its choice back
// as a string; choose_dropdown_item parses it. An unknown group gives an empty list.
std::vector<std::pair<std::string, std::string>> sheet_tab_header_control::dropdown_items() const {
    std::vector<std::pair<std::string, std::string>> items;
    const sheet_group* g = m_list->group(m_group);
    if (!g)
        return items;
    for (size_t i = 0; i < g->sheets.size(); ++i)
        items.emplace_back(g->sheets[i]->name().to_string(), std::to_string(i));
    return items;
}

void sheet_tab_header_control::choose_dropdown_item(substring text) {
    // The whole text must be a number: "" fails to parse, "2x" stops short of the end, and "-1"
    // parses but is negative. The sheet is then looked up again, as the tab may have closed while
    // the menu was open.
    int32_t index = -1;
    std::string_view digits = text.view();
    const char* last = digits.data() + digits.size();
    auto [end, error] = std::from_chars(digits.data(), last, index);
    if (error != std::errc() || end != last || index < 0 || !m_list->sheet_at(m_group, index))
        return;
    SP<sheet_list> keep = m_list;
    keep->select_sheet(sheet_location{m_group, index}, true);
    // Selecting alone need not make the tab visible when the strip is scrolled away from it.
    m_tabset->scroll_tab_into_view(index);
}

// Works only in the scrolling layout, the one that has the button.
void sheet_tab_header_control::show_dropdown() {
    px_window* native = native_of(this);
    if (!native || !m_dropdown)
        return;
    // Owns the captions and commands that the items point to. Like `root` and the delegate it
    // lives until this function returns, so the menu has to report its choice before then.
    arena strings;
    menu_item root;
    std::vector<std::pair<std::string, std::string>> items = dropdown_items();
    for (const auto& [caption, index] : items) {
        menu_item item;
        item.caption = arena_copy_cstring(substring(caption), strings);
        item.command = arena_copy_cstring(substring(index), strings);
        root.children.push_back(std::move(item));
    }
    // The menu's choice comes back as the item's command text: the tab's index.
    class chooser final : public px_menu_delegate {
    public:
        explicit chooser(sheet_tab_header_control* h) : header(h) {}
        void on_item_chosen(const char* command, px_window*) override {
            header->choose_dropdown_item(substring(command));
        }
        // Leaves the state as the menu passed it in.
        void item_state(const char*, px_window*, px_menu_item_state&) override {}
        sheet_tab_header_control* header;
    } delegate(this);
    // The menu opens at the button's lower left corner, in window coordinates.
    rect f = m_dropdown->frame_in_window();
    // Choosing a tab runs list code that could drop the header; this reference holds it until the
    // menu call has returned.
    SP<control> keep(this);
    px_show_context_menu(native, vec2{f.x0, f.y1}, root, &delegate);
}

// Exactly one of grid and tab set is the direct child, and it fills the header. Its frame is set
// before the base class's layout runs.
void sheet_tab_header_control::layout() {
    control* child = m_grid ? static_cast<control*>(m_grid.get()) : m_tabset.get();
    child->set_frame(rect{0, 0, width(), height()});
    control::layout();
}

size_constraints sheet_tab_header_control::get_size_constraints() {
    control* child = m_grid ? static_cast<control*>(m_grid.get()) : m_tabset.get();
    size_constraints c = child->get_size_constraints();
    // The minimum width is dropped so that a pane can be narrower than its tabs need; the height
    // still comes from the child.
    c.min.x = 0;
    return c;
}

void sheet_tab_header_control::on_child_changed(control& child) {
    set_needs_layout();
    control::on_child_changed(child);
    // The pane places the header at its preferred height: a strip that grows or shrinks (its
    // tab height eased in by the theme) is measured again.
    if (control* p = parent())
        p->on_child_changed(*this);
}

// Here and in the setters below the value is stored and handed to the tab set. That object stays
// the same in both layouts, so build_layout has nothing to apply again.
void sheet_tab_header_control::set_tab_width(double w) {
    m_tab_width = w;
    m_tabset->set_tab_width(w);
}
void sheet_tab_header_control::set_tab_min_width(double w) {
    m_tab_min_width = w;
    m_tabset->set_tab_min_width(w);
}
void sheet_tab_header_control::set_tab_height(double h) {
    m_tab_height = h;
    m_tabset->set_tab_height(h);
}
void sheet_tab_header_control::set_tab_overlap(double o) {
    m_tab_overlap = o;
    m_tabset->set_tab_overlap(o);
}
// Goes to the tab set as well, which does the switching; the header itself only remembers the
// value.
void sheet_tab_header_control::set_mouse_wheel_switch(bool on) {
    m_wheel = on;
    m_tabset->set_mouse_wheel_switch(on);
}
