#pragma once
// command_palette_overlay: the overlay (name "command_palette") that lists every command the user
// can run where the focus is, under a caption, fuzzy-filtered by what the user types; choosing an
// entry runs its command, first asking step by step for the arguments of an input_command. After
// an entry ran, the next showing starts with the same text (selected) and the same entry
// highlighted; after it was hidden without running one it starts empty. UI thread only.

#include <string>

#include "multi_step_input_control.h"
#include "overlay_state.h"
#include "pane_container_control.h"

class SnippetManager;
class SyntaxFinder;
class command_loader;
class command_palette_command_source;
class command_palette_data_source;
class key_binding_set;
class text_control_environment;

class command_palette_overlay final : public overlay_control {
public:
    // The loader, window source and state are not owned; the source may be null.
    command_palette_overlay(text_control_environment& environment, const command_loader* loader,
                            command_palette_command_source* window_source, overlay_state* state);
    ~command_palette_overlay() override;

    multi_step_input_control* input() const { return m_input.get(); }
    const std::string& remembered_text() const { return m_text; }
    const std::string& remembered_caption() const { return m_caption; }
    // The window's key bindings, shown beside the entries; may be null.
    void set_key_bindings(key_binding_set* bindings) { m_key_bindings = bindings; }

    // ---- overlay_control ----
    std::string name() const override { return "command_palette"; }
    void show(sheet* s, const value& args) override;
    void hide() override;

    // ---- control ----
    size_constraints get_size_constraints() override;
    void layout() override;
    void on_child_changed(control& child) override;
    void add_commands(std::vector<command*>& out) override;

    // The focus chain the palette's entries are looked up along (tests give their own).
    void show_for_chain(std::vector<SP<control>> chain, const value& args);
    // The frame in the parent: centred, at most four fifths of its height and 400 high.
    void place();

private:
    void remove_input();

    text_control_environment& m_environment;
    const command_loader* m_loader;
    command_palette_command_source* m_window_source;
    overlay_state* m_state;
    key_binding_set* m_key_bindings = nullptr;
    std::string m_text;
    std::string m_caption;
    bool m_keep = false;
    SP<multi_step_input_control> m_input;
};

// The entries the palette computes from the deepest text view of the focus chain (widget fields
// do not count), appended unsorted after the listed ones. Syntaxes: one "Set Syntax: <name>" per
// syntax the finder knows that is not hidden, in the finder's order. Snippets: one
// "Snippet: <description>" per snippet without a scope selector or whose selector matches the
// scope at the first caret, in the manager's order, annotated "<trigger>,tab" when it has a
// trigger. The manager may be null.
void palette_syntax_entries(const std::vector<SP<control>>& chain, const SyntaxFinder& finder,
                            command_palette_data_source& out);
void palette_snippet_entries(const std::vector<SP<control>>& chain, const SnippetManager* snippets,
                             command_palette_data_source& out);

// Whether the palette of the window of `root` would offer an entry with exactly this command
// string, its focus chain as it is now (the computed syntax and snippet entries do not count).
bool command_palette_has_command(control& root, const command_loader* loader,
                                 command_palette_command_source* window_source,
                                 substring command_string);
