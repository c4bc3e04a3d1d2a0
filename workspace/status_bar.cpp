/*
 * Lays out the status bar as a one-row grid of panel switcher, text, progress label and element
 * buttons, and keeps each part current through listeners. set_sheet moves the text listeners from
 * the old sheet to the new one, and every change of sheet, selection, status or message ends in
 * update_text, which builds the whole line again. Elements announce their own changes, and
 * refresh_element then puts their button into the grid or takes it out. The free functions at the
 * end load a menu file and open it at a control; the panel switcher builds its menu from the
 * panels instead.
 */
#include "status_bar.h"

#include <algorithm>
#include <cctype>

#include "app_window.h"
#include "button_control.h"
#include "control_animation.h"
#include "label_control.h"
#include "log.h"
#include "notification_manager.h"
#include "progress_controller.h"
#include "px_gtk_menu.h"
#include "render_context.h"
#include "settings.h"
#include "sheet.h"
#include "stream_source.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "value_files.h"
#include "window.h"
#include "work_queue.h"

std::string compose_status_text(const std::map<std::string, std::string>& values,
                                const std::string& position, const std::string& message) {
    std::string text;
    for (const auto& [key, v] : values) {
        text += v;
        text += ", ";
    }
    text += position;
    if (!message.empty()) {
        if (!text.empty())
            text += "; ";
        text += message;
    }
    return text;
}

namespace {

// "my_panel" -> "My Panel".
std::string words_of(const std::string& name) {
    std::string out;
    bool start = true;
    for (char c : name) {
        if (c == '_') {
            out += ' ';
            start = true;
            continue;
        }
        // Only the first letter of a word changes, the rest keep their case. The cast is needed
        // because toupper is undefined for negative char values.
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    return out;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool less_nocase(const panel_switcher_entry& a, const panel_switcher_entry& b) {
    return std::lexicographical_compare(a.caption.begin(), a.caption.end(), b.caption.begin(),
                                        b.caption.end(), [](char x, char y) {
                                            return std::tolower(static_cast<unsigned char>(x)) <
                                                   std::tolower(static_cast<unsigned char>(y));
                                        });
}

// Steps the progress label once per animation tick while tasks remain.
class update_progress_animation final : public control_animation {
public:
    // Shared by property_name and the lookup in the status_bar constructor, so a running animation
    // is found and not added twice.
    static constexpr const char* name = "update_progress";
    explicit update_progress_animation(status_bar& bar) : m_bar(bar) {}
    substring property_name() const override { return substring(name); }
    bool step(double time_seconds) override { return m_bar.update_progress(time_seconds); }

private:
    status_bar& m_bar;
};

} // namespace

// Sorts the panels into two groups, each ordered by caption without regard to case. With console,
// find, output.exec and output.my_panel and a panel shown, the result is Hide Panel, a separator,
// Console, a separator, Find, a separator, Build Results, Output: My Panel. An entry with the
// caption "-" is a separator and has no command.
std::vector<panel_switcher_entry>
panel_switcher_entries(const std::vector<panel_switcher_panel>& panels, bool a_panel_is_shown) {
    std::vector<panel_switcher_entry> first;
    std::vector<panel_switcher_entry> output;
    for (const panel_switcher_panel& p : panels) {
        if (p.unlisted || (p.name == "output.find_results" && p.empty))
            continue;
        std::string caption = p.name;
        std::string extra;
        bool in_output = false;
        if (p.name == "console") {
            caption = "Console";
            extra = ", \"toggle\": true";
        } else if (p.name == "find") {
            caption = "Find";
            extra = ", \"reverse\": false";
        } else if (p.name == "find_in_files") {
            caption = "Find in Files";
        } else if (p.name == "replace") {
            caption = "Replace";
            extra = ", \"reverse\": false";
        } else if (p.name == "output.find_results") {
            // Stays in the first group although its name begins with "output.", so this test must
            // come before the prefix test below.
            caption = "Find Results";
        } else if (p.name == "output.exec") {
            caption = "Build Results";
            in_output = true;
        } else if (p.name.rfind("output.", 0) == 0) {
            // Skips the 7 characters of "output.", so output.my_panel becomes "Output: My Panel".
            caption = "Output: " + words_of(p.name.substr(7));
            in_output = true;
        }
        // The extra arguments carry their own leading comma, so the console gives show_panel
        // {"panel": "console", "toggle": true}.
        panel_switcher_entry e{caption,
                               "show_panel {\"panel\": " + json_string(p.name) + extra + "}"};
        (in_output ? output : first).push_back(std::move(e));
    }
    std::stable_sort(first.begin(), first.end(), less_nocase);
    std::stable_sort(output.begin(), output.end(), less_nocase);
    std::vector<panel_switcher_entry> out;
    if (a_panel_is_shown) {
        out.push_back({"Hide Panel", "hide_panel"});
        out.push_back({"-", ""});
    }
    for (size_t i = 0; i < first.size(); ++i) {
        out.push_back(first[i]);
        if (i == 0)
            out.push_back({"-", ""});
    }
    if (!output.empty()) {
        out.push_back({"-", ""});
        out.insert(out.end(), output.begin(), output.end());
    }
    return out;
}

status_bar::status_bar(app_window& window, SP<settings> window_settings,
                       SP<progress_controller> progress, services s)
    : m_window(window), m_window_settings(std::move(window_settings)),
      m_progress(std::move(progress)), m_services(std::move(s)) {
    set_class("status_bar");
    m_elements = make_status_bar_elements(m_services.syntax_name);
    // Columns 0, 1 and 2 hold the switcher, the text and the progress label, and element i has
    // column 3 + i. With four elements that makes 7 columns. Only column 1 has a weight, so the
    // text takes the spare width.
    int32_t columns = static_cast<int32_t>(m_elements.size()) + 3;
    m_grid = make_sp<grid_container_control>(1, columns);
    // Spacing and margins come from the theme's button margins; until a theme gives them, the
    // facts are kept apart by the grid.
    m_grid->set_inside_spacing(plain_spacing);
    m_grid->set_outside_vspacing(0);
    m_grid->set_outside_hspacing(plain_spacing / 2);
    m_grid->row_weights.assign(1, 1.0f);
    m_grid->column_weights.assign(static_cast<size_t>(columns), 0.0f);
    m_grid->column_weights[1] = 1.0f;

    for (size_t i = 0; i < m_elements.size(); ++i) {
        // The menu name decides which boolean setting can hide the element; a null gate means that
        // no setting does. m_gates, m_buttons and m_elements share one index.
        substring menu(m_elements[i]->menu_name());
        m_gates.push_back(menu == substring("Encoding.lumarin-menu")       ? "show_encoding"
                          : menu == substring("Line Endings.lumarin-menu") ? "show_line_endings"
                                                                           : nullptr);
        SP<button_control> button = make_sp<button_control>();
        button->set_class("status_button");
        SP<label_control> caption = make_sp<label_control>(std::string());
        caption->set_color(plain_text);
        button->add_child(caption.get());
        control* self = this;
        button->set_callback([this, i, self] {
            const char* name = m_elements[i]->menu_name();
            if (*name && m_services.show_menu)
                m_services.show_menu(*m_buttons[i], name);
            (void)self;
        });
        m_buttons.push_back(button);
        auto watcher = std::make_unique<observer>([this, i] { refresh_element(i); });
        m_elements[i]->add_listener(watcher.get());
        m_element_observers.push_back(std::move(watcher));
    }
    if (m_window_settings)
        m_window_settings->add_change_listener(this, [this] {
            for (size_t i = 0; i < m_elements.size(); ++i)
                refresh_element(i);
        });

    m_switcher = make_sp<button_control>();
    m_switcher->set_class("panel_button_control");
    m_switcher->tooltip = "Switch Panel";
    m_switcher->set_callback([this] { show_panel_switcher(); });
    m_grid->add(m_switcher.get(), 0, 0, grid_container_control::align_left);

    m_text = make_sp<label_control>(std::string());
    m_text->set_color(plain_text);
    SP<themed_container_control> holder = make_sp<themed_container_control>();
    holder->set_class("status_container");
    holder->add_child(m_text.get());
    m_grid->add(holder.get(), 0, 1, grid_container_control::align_left);
    update_text();

    m_progress_label = make_sp<progress_label_control>();
    m_progress_label->set_color(plain_text);
    m_progress_label->run_command = m_services.run_command;
    m_grid->add(m_progress_label.get(), 0, 2, 0);
    if (m_progress) {
        // Tasks may already be running when the bar is made, and tasks_changed would not report
        // those. Later changes start the animation only if none is running.
        if (!m_progress->tasks().empty())
            add_animation(std::make_unique<update_progress_animation>(*this));
        m_progress->tasks_changed = [this] {
            if (!find_animation(substring(update_progress_animation::name)))
                add_animation(std::make_unique<update_progress_animation>(*this));
        };
    }
    for (size_t i = 0; i < m_elements.size(); ++i)
        refresh_element(i);
    add_child(m_grid.get());
    set_needs_layout();
}

status_bar::~status_bar() {
    if (m_progress)
        m_progress->tasks_changed = nullptr;
    // Takes the listeners off the sheet's view and buffer, which may outlive the bar. The elements
    // hear of the null sheet here and can still call refresh_element, so their observers go only
    // afterwards.
    set_sheet(nullptr);
    if (m_window_settings)
        m_window_settings->remove_change_listener(this);
    m_element_observers.clear();
}

void status_bar::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    context.draw_box(rect{0, 0, width(), height()}, color(plain_fill), corner_radii{},
                     box_border{});
    themed_container_control::draw(context, dirty, offset);
}

void status_bar::set_sheet(const SP<sheet>& s) {
    if (s.get() == m_sheet.get())
        return;
    // The old listeners must go before m_sheet is replaced, as the old view is reached through it.
    // A sheet that is not a text sheet has none.
    if (auto* old = dynamic_cast<text_sheet*>(m_sheet.get())) {
        if (SP<TextBufferView> v = old->view()) {
            if (v->buffer)
                v->buffer->remove_listeners(this);
            v->status_listeners.remove_owner(this);
        }
    }
    m_sheet = s;
    if (auto* now = dynamic_cast<text_sheet*>(m_sheet.get())) {
        if (SP<TextBufferView> v = now->view()) {
            v->buffer->add_selection_modified_listener(this, [this] { update_text(); });
            v->buffer->add_load_callback(this, [this] { update_text(); });
            v->status_listeners.add(this, [this] { update_text(); });
        }
    }
    update_text();
    for (auto& e : m_elements)
        e->set_sheet(m_sheet);
}

// With no sheet, or one that is not a text sheet, only the message remains.
void status_bar::update_text() {
    std::map<std::string, std::string> values;
    std::string position;
    if (auto* text = dynamic_cast<text_sheet*>(m_sheet.get())) {
        if (SP<TextBufferView> v = text->view()) {
            values = v->status;
            position = v->status_text();
        }
    }
    m_text->set_text(compose_status_text(values, position, m_message));
}

const std::string& status_bar::text() const {
    return m_text->text();
}

void status_bar::show_message(const std::string& text) {
    // Makes the timers of earlier messages stale. If B replaces A, A's timer still holds
    // generation 1 while the bar is at 2, so it leaves B alone. An empty text clears the message
    // at once and starts no timer.
    ++m_generation;
    if (!text.empty()) {
        weak_ref<status_bar> weak(this);
        int64_t generation = m_generation;
        ui_work_queue.post_function(
            [weak, generation] {
                status_bar* bar = weak.get_unsafe();
                if (!bar || bar->m_generation != generation)
                    return;
                bar->m_message.clear();
                bar->update_text();
            },
            message_duration_ms);
    }
    // Showing the same message again changes no text, but the new timer above has already extended
    // its time.
    if (text == m_message)
        return;
    m_message = text;
    update_text();
}

void status_bar::on_window_activated() {
    NotificationManager* manager = notification_manager();
    if (!manager)
        return;
    // The manager keeps the callback, so it holds a weak reference and does nothing once the bar
    // is gone.
    weak_ref<status_bar> weak(this);
    manager->set_status_callback([weak](const std::string& text) {
        if (status_bar* bar = weak.get_unsafe())
            bar->show_message(text);
    });
}

bool status_bar::update_progress(double now_seconds) {
    if (!m_progress)
        return false;
    return m_progress_label->update(*m_progress, now_seconds);
}

bool status_bar::gate_open(size_t i) const {
    // An element without a gate, or a bar without settings, counts as open.
    bool open = true;
    if (m_gates[i] && m_window_settings)
        m_window_settings->get_bool(substring(m_gates[i]), open);
    return open;
}

std::string status_bar::element_text(size_t i) const {
    return gate_open(i) ? m_elements[i]->get() : std::string();
}

bool status_bar::element_shown(size_t i) const {
    return m_buttons[i]->parent() != nullptr;
}

// Being a child of the grid is the only record of whether an element is shown, and the parent
// checks make repeated calls harmless. An element returns to its own column, so the others keep
// their places. m_buttons keeps a removed button alive for its next use.
void status_bar::refresh_element(size_t i) {
    std::string text = element_text(i);
    button_control& button = *m_buttons[i];
    button.set_text(text);
    if (!text.empty() && !button.parent())
        m_grid->add(&button, 0, static_cast<int32_t>(3 + i), 0);
    else if (text.empty() && button.parent())
        m_grid->remove(&button);
}

std::vector<panel_switcher_entry> status_bar::panel_switcher_menu() const {
    std::vector<panel_switcher_panel> panels;
    if (m_services.panels) {
        panels = m_services.panels();
    } else {
        // Names alone carry no flags, so no panel is left out on this path, not even empty find
        // results.
        for (const std::string& name : m_window.panel_names())
            panels.push_back({name, false, false});
    }
    return panel_switcher_entries(panels, m_window.shown_panel() != nullptr);
}

void status_bar::show_panel_switcher() {
    std::vector<panel_switcher_entry> entries = panel_switcher_menu();
    window* w = m_switcher->get_window();
    px_window* native = w ? w->native_window() : nullptr;
    if (!native)
        return;
    // Holds the strings that the menu items refer to. It is declared before root and so is
    // destroyed after it.
    arena strings(4096);
    menu_item root;
    for (const panel_switcher_entry& e : entries) {
        menu_item item;
        item.caption = arena_copy_cstring(substring(e.caption), strings);
        item.command = arena_copy_cstring(substring(e.command), strings);
        root.children.push_back(std::move(item));
    }
    // The menu opens at the button's left end on its y1 edge: a frame from (10, 700) to (34, 722)
    // gives (10, 722).
    rect f = m_switcher->frame_in_window();
    px_window_show_context_menu(native, vec2{f.x0, f.y1}, root);
}

// Returns false when the file cannot be loaded or is not a list, and out is then left untouched.
// Without a menu loader the parsed items are used unexpanded.
bool load_status_menu(resource_loader& resources, const menu_loader* menus, const char* menu_name,
                      menu_item& out, arena& strings) {
    value items;
    if (!load_menu_file(substring(menu_name), resources, items))
        return false;
    if (!items.is_array()) {
        log_line() << "status bar menu " << menu_name << " is not a list of items";
        return false;
    }
    menu_item parsed;
    parse_menu_items(items, parsed, strings);
    menu_item expanded;
    if (menus)
        menus->expand(parsed, expanded, strings);
    else
        expanded = std::move(parsed);
    // A file whose only top item is a submenu shows the entries of that submenu directly. The item
    // is moved to a local first, because assigning to expanded.children destroys the element that
    // owned the new list.
    if (expanded.children.size() == 1) {
        menu_item only = std::move(expanded.children.front());
        expanded.children = std::move(only.children);
    }
    out = std::move(expanded);
    return true;
}

void show_status_menu(resource_loader& resources, const menu_loader* menus, control& at,
                      const char* menu_name) {
    // An element without a menu has an empty name, and the call then does nothing, as it does for
    // a control outside a native window.
    if (!menu_name || !*menu_name)
        return;
    window* w = at.get_window();
    px_window* native = w ? w->native_window() : nullptr;
    if (!native)
        return;
    arena strings(4096);
    menu_item root;
    if (!load_status_menu(resources, menus, menu_name, root, strings))
        return;
    rect f = at.frame_in_window();
    px_window_show_context_menu(native, vec2{f.x0, f.y1}, root);
}
