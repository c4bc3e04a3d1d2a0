/*
 * Arranges a group's tab strip, its selected sheet and at most one overlay, and moves the focus
 * between them. Commands look an overlay up by name and pass it to show_overlay, which replaces,
 * refocuses or closes what is shown. Hiding gives the focus back to the sheet if the overlay had
 * it. The sheet container feeds activation and modifier releases back into the shared sheet list.
 * Overlay calls may come back into the pane, so m_overlay is updated before an overlay's hide or
 * show is called.
 */
#include "pane_container_control.h"

#include <cmath>

#include "command.h"
#include "context_condition.h"
#include "edit_window.h"
#include "layer.h"
#include "px_event.h"
#include "px_window.h"
#include "sheet_tab_header_control.h"
#include "window.h"

namespace {

class show_overlay_command final : public command {
public:
    explicit show_overlay_command(pane_container_control* pane) : m_pane(pane) {}
    const char* name() const override { return "show_overlay"; }
    void run(const value& args) override {
        if (overlay_control* o = find(args))
            m_pane->show_overlay(o, args);
    }
    bool is_enabled(const value& args) override { return find(args) != nullptr; }

private:
    // Null when the arguments have no string "overlay" or when nothing is registered under that
    // name. Running the command then does nothing, and it reports itself disabled.
    overlay_control* find(const value& args) const {
        substring name;
        if (!args.get_string("overlay", name))
            return nullptr;
        return m_pane->find_overlay(name);
    }
    pane_container_control* m_pane;
};

class hide_overlay_command final : public command {
public:
    explicit hide_overlay_command(pane_container_control* pane) : m_pane(pane) {}
    const char* name() const override { return "hide_overlay"; }
    void run(const value&) override { m_pane->hide_overlay(); }
    bool is_enabled(const value&) override { return m_pane->shown_overlay() != nullptr; }

private:
    pane_container_control* m_pane;
};

} // namespace

// ---- sheet_container_control ----

sheet_container_control::sheet_container_control(SP<sheet_list> list, int32_t group)
    : m_list(std::move(list)), m_group(group) {
    set_class("sheet_container_control");
}

void sheet_container_control::show(control* content) {
    if (content == m_content.get())
        return;
    // The old control may have been given to another parent in the meantime; it is removed only
    // while it is still a child here.
    if (m_content && m_content->parent() == this)
        remove_child(m_content.get());
    m_content = SP<control>(content);
    if (m_content) {
        // The theme is handed over before the control joins the tree, and only if this container
        // has one already.
        if (get_theme())
            m_content->set_theme(get_theme());
        add_child(m_content.get());
        m_content->set_frame(rect{0, 0, width(), height()});
        control::set_focus(m_content.get(), this);
    }
    set_needs_layout();
    invalidate_all();
}

void sheet_container_control::layout() {
    if (m_content)
        m_content->set_frame(rect{0, 0, width(), height()});
    control::layout();
}

// Both cases look at the event without claiming more than they need: a key release still goes on
// to the base class, and a click is consumed only while there is no content to receive it.
bool sheet_container_control::on_event(const px_event& event) {
    // Cycling with a modifier held reorders the stack only once every modifier is up.
    if (event.type == px_event_key && !event.down && (event.modifiers & px_mod_keyboard) == 0)
        m_list->touch_active();
    if (event.type == px_event_button && event.button == 1 && event.clicks == 1 && !m_content) {
        control::set_focus(this);
        return true;
    }
    return themed_control::on_event(event);
}

// Makes the list follow the focus: activating the container selects its group's sheet, or the
// group's preview when no sheet is selected. A group with neither still becomes the active one.
void sheet_container_control::on_activated() {
    // The local reference keeps the list alive through the calls below, whatever they lead to.
    SP<sheet_list> keep = m_list;
    SP<sheet> s = keep->selected_sheet_in_group(m_group, false);
    if (!s) {
        if (const sheet_group* g = keep->group(m_group))
            s = g->preview;
    }
    if (s)
        keep->set_selected(m_group, s, false);
    else
        keep->set_active_group(m_group);
    themed_control::on_activated();
}

// ---- pane_container_control ----

pane_container_control::pane_container_control(edit_window* window, SP<sheet_list> list,
                                               int32_t group, SP<sheet_tab_header_control> tabs)
    : m_window(window), m_list(std::move(list)), m_group(group), m_tabs(std::move(tabs)) {
    set_class("pane_container_control");
    m_container = make_sp<sheet_container_control>(m_list, group);
    add_child(m_container.get());
    control::set_focus(m_container.get(), this);
}

pane_container_control::~pane_container_control() {
    // Overlays are shared and can outlive the pane, so their pointer back to it is cleared.
    for (auto& [name, overlay] : m_overlays)
        overlay->set_overlay_handler(nullptr);
}

void pane_container_control::show_tabs(bool shown) {
    if (!m_tabs || shown == tabs_shown())
        return;
    if (shown)
        add_child(m_tabs.get());
    else
        remove_child(m_tabs.get());
    set_needs_layout();
}

// The strip's parent is the only record of whether it is shown, so there is no separate flag to
// keep in step.
bool pane_container_control::tabs_shown() const {
    return m_tabs && m_tabs->parent() == this;
}

void pane_container_control::register_overlay(SP<overlay_control> overlay) {
    if (!overlay)
        return;
    overlay->set_overlay_handler(this);
    m_overlays[overlay->name()] = std::move(overlay);
}

std::unique_ptr<layer> overlay_control::create_layer(layer* parent_layer) {
    window* w = get_window();
    // A separate surface needs a native window and a positive size; without them the ordinary
    // layer is used.
    if (width() <= 0 || height() <= 0 || !w || !w->native_window())
        return control::create_layer(parent_layer);
    return std::make_unique<basic_layer>(w->native_window(), frame().size(), z_order(),
                                         is_opaque());
}

overlay_control* pane_container_control::find_overlay(substring name) const {
    // The map's transparent comparison allows a lookup by view, without building a string.
    auto it = m_overlays.find(name.view());
    return it == m_overlays.end() ? nullptr : it->second.get();
}

SP<sheet> pane_container_control::selected_sheet() const {
    return m_list->selected_sheet_in_group(m_group, true);
}

// Showing the overlay that is already up works as a toggle: without the focus it is shown again,
// with the focus it is hidden unless keep_on_reshow says otherwise. A different overlay replaces
// the current one.
void pane_container_control::show_overlay(overlay_control* overlay, const value& args) {
    if (!overlay)
        return;
    // The references keep the pane and the overlay alive until the end, even if a call below drops
    // the last other one.
    SP<control> keep(this);
    SP<overlay_control> o(overlay);
    if (o == m_overlay) {
        if (focused_child() != o.get()) {
            o->show(selected_sheet().get(), args);
        } else if (!o->keep_on_reshow(args)) {
            hide_overlay();
        }
        return;
    }
    if (m_overlay) {
        SP<overlay_control> old = std::move(m_overlay);
        // Emptied before old->hide(), so a hide_overlay call made from there finds nothing shown
        // and returns at once.
        m_overlay = nullptr;
        remove_child(old.get());
        old->hide();
    }
    o->set_z_order(-1);
    add_child(o.get());
    // Set before show, so code reached from it already sees this overlay as the one shown.
    m_overlay = o;
    o->show(selected_sheet().get(), args);
    set_needs_layout();
}

void pane_container_control::hide_overlay() {
    if (!m_overlay)
        return;
    SP<control> keep(this);
    SP<overlay_control> o = std::move(m_overlay);
    // As when replacing an overlay, the member is cleared first so that a nested call to
    // hide_overlay ends immediately.
    m_overlay = nullptr;
    // Has to be read before the overlay is hidden and removed, since either may change the focused
    // child. If the focus was elsewhere, it is left there.
    bool had_focus = focused_child() == o.get();
    o->hide();
    remove_child(o.get());
    set_needs_layout();
    if (had_focus) {
        // A sheet still loading joins the container once it has loaded, and takes the focus
        // from the container then: until it does, the focus waits there.
        SP<sheet> s = selected_sheet();
        control* shown = s ? s->get_control() : nullptr;
        // The sheet's control gets the focus only if it really stands in this pane's container;
        // otherwise the container takes it.
        if (shown && shown->parent() == m_container.get())
            control::set_focus(shown);
        else
            control::set_focus(m_container.get());
    }
}

void pane_container_control::layout() {
    double top = 0;
    if (tabs_shown()) {
        top = m_tabs->get_size_constraints().preferred.y;
        m_tabs->set_frame(rect{0, 0, width(), top});
    }
    m_container->set_frame(rect{0, top, width(), height()});
    if (m_overlay) {
        // The overlay decides its own size; layout only moves it. In a container 1001 wide, an
        // overlay 600 wide would start at 200.5, which is rounded down to 200.
        vec2 size{m_overlay->width(), m_overlay->height()};
        double x = std::floor((m_container->width() - size.x) / 2);
        m_overlay->set_frame(rect{x, top, x + size.x, top + size.y});
    }
    control::layout();
}

void pane_container_control::on_child_changed(control& child) {
    // A child's change can alter the strip's height or the overlay's size, and both feed into the
    // positions set by layout.
    set_needs_layout();
    control::on_child_changed(child);
}

void pane_container_control::add_commands(std::vector<command*>& out) {
    out.push_back(new show_overlay_command(this));
    out.push_back(new hide_overlay_command(this));
    control::add_commands(out);
}

bool pane_container_control::query_context(const context_condition& condition) {
    if (condition.key != substring("overlay_visible"))
        return control::query_context(condition);
    // Operators other than these two make the condition false whether or not an overlay is shown.
    if (condition.oper != context_condition::equal &&
        condition.oper != context_condition::not_equal)
        return false;
    // An operand that is not a boolean counts as false, so equality with it holds while no overlay
    // is shown.
    bool want = condition.operand.is_bool() && condition.operand.as_bool();
    bool equal = (m_overlay != nullptr) == want;
    return condition.oper == context_condition::equal ? equal : !equal;
}

bool pane_container_control::on_event(const px_event& event) {
    if (event.type == px_event_drop_file && m_window) {
        SP<control> keep(this);
        // The group under the drop becomes the focused one before the path is opened. Without a
        // window the drop goes to the base class instead.
        m_window->focus_group(m_group);
        m_window->open_file_or_folder(event.path, event.multiple ? 0 : 0x20000);
        return true;
    }
    return control::on_event(event);
}
