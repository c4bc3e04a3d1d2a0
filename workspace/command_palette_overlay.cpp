/*
 * Three small commands drive the open input, two functions compute syntax and snippet entries from
 * the focused text view, and the overlay ties them together. Showing collects the focus chain,
 * builds a data source from it, appends the computed entries and hands the source to a new
 * multi-step input that becomes the overlay's only added child. The source writes the remembered
 * text and caption straight into the overlay's members. A finished run sets a flag before closing,
 * and hiding reads that flag to decide whether the two are kept. Size and position are recomputed
 * by the overlay itself, which collapses to nothing while it has no input.
 */
#include "command_palette_overlay.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "atom_table.h"
#include "command.h"
#include "command_palette_data_source.h"
#include "dialog_panel_control.h"
#include "geometry.h"
#include "px_event.h"
#include "scope_selector.h"
#include "settings.h"
#include "snippet_manager.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "token_storage.h"
#include "ustring.h"
#include "widget_text_control.h"
#include "window.h"

namespace {

// Succeeds only for "by" equal to "lines" together with a boolean "forward". A missing "forward"
// is refused, not defaulted, and the output is left untouched on failure.
bool cpo_read_move(const value& args, bool& forward) {
    substring by;
    const value* f = args.find_key("forward");
    if (!args.get_string("by", by) || by != substring("lines") || !f || !f->is_bool())
        return false;
    forward = f->as_bool();
    return true;
}

class cpo_move_command final : public command {
public:
    explicit cpo_move_command(command_palette_overlay* o) : m_overlay(o) {}
    const char* name() const override { return "move"; }
    void run(const value& args) override {
        bool forward = false;
        if (cpo_read_move(args, forward) && m_overlay->input())
            m_overlay->input()->move_selection(forward);
    }
    // Looks at the arguments alone, so the command counts as enabled even with no input open;
    // run() tests for the input itself.
    bool is_enabled(const value& args) override {
        bool forward = false;
        return cpo_read_move(args, forward);
    }

private:
    command_palette_overlay* m_overlay;
};

class cpo_cancel_command final : public command {
public:
    explicit cpo_cancel_command(command_palette_overlay* o) : m_overlay(o) {}
    const char* name() const override { return "cancel"; }
    void run(const value&) override { m_overlay->hide(); }

private:
    command_palette_overlay* m_overlay;
};

class cpo_select_command final : public command {
public:
    explicit cpo_select_command(command_palette_overlay* o) : m_overlay(o) {}
    const char* name() const override { return "select"; }
    void run(const value&) override {
        if (multi_step_input_control* input = m_overlay->input()) {
            // Selecting is sent as an Enter key press, so it goes through the same code as the
            // real key.
            px_event enter;
            enter.type = px_event_key;
            enter.key = px_key_enter;
            enter.down = true;
            // Enter on the last step runs the command and closes the palette, which drops m_input.
            // This reference keeps the input alive until preview_event has returned.
            SP<control> keep(input);
            input->preview_event(enter);
        }
    }

private:
    command_palette_overlay* m_overlay;
};

// The last text view of the chain that is not a widget field.
dozudev_text_control* palette_text_view(const std::vector<SP<control>>& chain) {
    // Walks from the end of the chain, where the deepest control is. Widget fields derive from the
    // text control, so the second cast is needed to pass over them.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto* text = dynamic_cast<dozudev_text_control*>(it->get());
        if (text && !dynamic_cast<dozudev_widget_control*>(text) && text->view())
            return text;
    }
    return nullptr;
}

} // namespace

void palette_syntax_entries(const std::vector<SP<control>>& chain, const SyntaxFinder& finder,
                            command_palette_data_source& out) {
    if (!palette_text_view(chain))
        return;
    for (const SyntaxFinder::syntax_info& s : finder.syntaxes()) {
        if (s.hidden)
            continue;
        // A syntax without a name of its own gets the one the finder derives from its path.
        const std::string name = s.name.empty() ? finder.syntax_name(substring(s.path)) : s.name;
        const std::string caption = "Set Syntax: " + name;
        const std::string command = palette_syntax_command(substring(s.path));
        out.append_entry(substring(caption), substring(command), substring());
    }
}

void palette_snippet_entries(const std::vector<SP<control>>& chain, const SnippetManager* snippets,
                             command_palette_data_source& out) {
    dozudev_text_control* text = palette_text_view(chain);
    if (!text || !snippets)
        return;
    const TextBufferView& view = *text->view();
    std::string scope;
    if (!view.selection->selection.empty()) {
        // The scope is taken at the moving end of the first selection region. With no selection or
        // no scope there, the text stays empty and selectors are matched against that.
        const interned_scope* atom =
            view.buffer->storage().scope_at(view.selection->selection[0].b);
        if (atom)
            scope = atom->text().to_string();
    }
    // Each distinct selector is matched once per listing.
    std::unordered_map<std::string, bool> verdicts;
    for (const auto& [path, snippet] : snippets->snippets()) {
        // A snippet without a selector skips the matching and is listed everywhere.
        if (!snippet->scope.empty()) {
            auto found = verdicts.find(snippet->scope);
            if (found == verdicts.end())
                found =
                    verdicts
                        .emplace(snippet->scope, scope_selector_matches(substring(snippet->scope),
                                                                        substring(scope)))
                        .first;
            if (!found->second)
                continue;
        }
        const std::string caption = "Snippet: " + snippet->description;
        const std::string command = palette_snippet_command(substring(snippet->path));
        // The trigger is converted to a byte string first: "for" becomes "for,tab", and no trigger
        // gives an empty annotation.
        const std::string annotation = snippet->tab_trigger.empty()
                                           ? std::string()
                                           : ustring_to_string(snippet->tab_trigger) + ",tab";
        out.append_entry(substring(caption), substring(command), substring(annotation));
    }
}

bool command_palette_has_command(control& root, const command_loader* loader,
                                 command_palette_command_source* window_source,
                                 substring command_string) {
    std::vector<SP<control>> chain;
    root.collect_focus_chain(chain);
    // The source keeps references to these two, so it gets throwaway strings and no open palette's
    // memory is touched.
    std::string text, caption;
    command_palette_data_source source(std::move(chain), text, caption, nullptr, loader,
                                       window_source, nullptr);
    // The whole command string must agree: an entry with arguments is not found by its bare
    // command name.
    for (const command_palette_data_source::entry& e : source.entries())
        if (e.command == command_string)
            return true;
    return false;
}

command_palette_overlay::command_palette_overlay(text_control_environment& environment,
                                                 const command_loader* loader,
                                                 command_palette_command_source* window_source,
                                                 overlay_state* state)
    : m_environment(environment), m_loader(loader), m_window_source(window_source), m_state(state) {
}

command_palette_overlay::~command_palette_overlay() = default;

void command_palette_overlay::show(sheet*, const value& args) {
    window* w = get_window();
    if (!w || !w->root())
        return;
    // The bindings' lookup only fills its cache.
    m_key_bindings = const_cast<key_binding_set*>(w->key_bindings());
    std::vector<SP<control>> chain;
    w->root()->collect_focus_chain(chain);
    // The palette itself is not where its commands are looked up.
    auto self = std::find_if(chain.begin(), chain.end(),
                             [this](const SP<control>& c) { return c.get() == this; });
    // Drops the palette and everything below it, such as its own field. When the palette is not in
    // the chain, find_if gave end() and nothing is erased.
    chain.erase(self, chain.end());
    show_for_chain(std::move(chain), args);
}

void command_palette_overlay::show_for_chain(std::vector<SP<control>> chain, const value& args) {
    SP<control> keep(this);
    substring command_text;
    if (args.is_object())
        args.get_string("command", command_text);
    // The text is copied because it is compared again after the old input has been removed.
    const std::string wanted = command_text.to_string();
    bool text_given = false;
    if (const value* text = args.is_object() ? args.find_key("text") : nullptr;
        text && text->is_string()) {
        m_text = text->as_string();
        // The remembered caption belonged to the earlier text, so it must not steer the highlight
        // for the given one.
        m_caption.clear();
        text_given = true;
    }
    if (m_input) {
        // An open palette asked for nothing particular only takes the focus back. With a command
        // or a non-empty text, it is rebuilt from the new chain.
        if (wanted.empty() && m_text.empty()) {
            control::set_focus(m_input.get());
            return;
        }
        remove_input();
    }
    auto source = std::make_unique<command_palette_data_source>(
        std::move(chain), m_text, m_caption, m_key_bindings, m_loader, m_window_source, [this] {
            // Must be set before the hiding starts, since hide() clears the remembered text and
            // caption when it finds the flag unset.
            m_keep = true;
            if (handler* h = overlay_handler())
                h->hide_overlay();
            else
                hide();
        });
    // The chain was moved into the source, so it is read back from there.
    const std::vector<SP<control>>& lookup = source->focus_chain();
    palette_syntax_entries(lookup, m_environment.syntax_finder(), *source);
    palette_snippet_entries(lookup, m_environment.snippets, *source);
    value initial;
    if (!wanted.empty()) {
        if (const value* extra = args.find_key("args"); extra && extra->is_object())
            source->set_extra_args(*extra);
        // The index is searched after the computed entries were appended, so those can be started
        // at too. With duplicates the first wins; with no match `initial` stays null and the
        // palette opens on its entry list.
        for (size_t i = 0; i < source->entries().size(); ++i)
            if (source->entries()[i].command == substring(wanted)) {
                initial = value::construct_int(int64_t(i));
                break;
            }
    }
    text_control_environment& environment = m_environment;
    m_input = make_sp<multi_step_input_control>(
        std::move(source),
        [&environment] { return make_sp<plugin_text_widget_control>(environment, 0, nullptr); },
        m_state, initial, text_given);
    m_input->set_class("overlay_control");
    add_child(m_input.get());
    place();
    set_needs_layout();
    control::set_focus(m_input.get());
    if (parent())
        parent()->on_child_changed(*this);
}

void command_palette_overlay::remove_input() {
    // The member is emptied before the steps are cancelled, so a call back into the overlay finds
    // no input and cannot remove it twice. The local reference keeps the control alive through
    // remove_child.
    if (SP<multi_step_input_control> input = std::move(m_input)) {
        m_input = nullptr;
        input->cancel_steps();
        remove_child(input.get());
    }
}

void command_palette_overlay::hide() {
    SP<control> keep(this);
    // Hiding an empty palette returns before the clearing, so a text kept by the last run survives
    // a second hide().
    if (!m_input)
        return;
    if (!m_keep) {
        m_text.clear();
        m_caption.clear();
    }
    // The flag holds for one closing only; the next hide without a run clears the memory again.
    m_keep = false;
    remove_input();
    place();
    set_needs_layout();
    if (parent())
        parent()->on_child_changed(*this);
}

size_constraints command_palette_overlay::get_size_constraints() {
    if (!m_input)
        return size_constraints{};
    return m_input->size_constraints_for(parent() ? parent()->width() : 0);
}

void command_palette_overlay::place() {
    control* p = parent();
    if (!p)
        return;
    const double pw = p->width();
    const double ph = p->height();
    const vec2 preferred = get_size_constraints().preferred;
    // A parent 700 high gives 560, cut to 400 at scale 1; one 300 high gives 240.
    const double max_height = std::floor(std::min(ph * 4 / 5, dpi_scale_round(400)));
    const double h = m_input ? std::min(max_height, preferred.y) : 0;
    const double w = m_input ? preferred.x : 0;
    // In a parent 1000 wide, a palette 500 wide starts at 250. The top edge is kept as it was.
    const double x = (pw - w) * 0.5;
    const double top = frame().y0;
    // The frame is set only when something differs, so that repeated layout passes settle.
    if (frame().x0 != x || width() != w || height() != h)
        set_frame(rect{x, top, x + w, top + h});
}

void command_palette_overlay::layout() {
    // The parent's size may have changed since the last pass, so the palette fits itself first and
    // then gives the input its whole inside.
    place();
    if (m_input) {
        const rect inside{0, 0, width(), height()};
        if (m_input->frame() != inside)
            m_input->set_frame(inside);
    }
    control::layout();
}

void command_palette_overlay::on_child_changed(control& child) {
    // Only a change of the palette's own size concerns the pane: telling it of every change of
    // the child would lay the pane out again on every pass.
    const rect before = frame();
    place();
    if (frame() != before)
        control::on_child_changed(child);
}

void command_palette_overlay::add_commands(std::vector<command*>& out) {
    // Each command keeps a plain pointer to this overlay, so it must not be run after the overlay
    // is gone.
    out.push_back(new cpo_move_command(this));
    out.push_back(new cpo_cancel_command(this));
    out.push_back(new cpo_select_command(this));
    control::add_commands(out);
}
