#pragma once
// The command palette's steps. multi_step_input_data_source is what the multi-step input control
// asks for one step at a time; command_palette_data_source is the palette's: its first step lists
// the palette entries (the command lists' entries whose command is visible and enabled where the
// focus is, and the window's own), and a chosen input_command then asks for its arguments through
// its handlers, one step each, until none is left and the command runs. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "command_input.h"
#include "command_palette_command_source.h"
#include "control.h"
#include "fuzzy_match.h"
#include "value.h"

class command_loader;
class key_binding_set;

class multi_step_input_data_source {
public:
    enum step_kind : int32_t { text_step = 0, list_step = 1, no_step = 2, back_step = 3 };

    virtual ~multi_step_input_data_source() = default;
    // Describes the next step after the committed values (values[0] is the entry index).
    virtual int32_t step(const std::vector<value>& values, input_step& out) = 0;
    // The text shown for a completed step.
    virtual std::string describe(const value& v, substring text) = 0;
    virtual value value_of_row(const std::vector<value>& values, int32_t item, substring text) = 0;
    virtual input_preview preview(const std::vector<value>& values) = 0;
    virtual bool validate(const std::vector<value>& values) = 0;
    virtual void cancel_step(const std::vector<value>& values) = 0;
    virtual void confirm(const std::vector<value>& values) = 0;
    // The steps are complete: texts holds what was typed in each step.
    virtual void run(const std::vector<std::string>& texts, const std::vector<value>& values) = 0;
    // The row of an item, or null for the list's default row.
    virtual SP<control> create_row(const std::vector<value>& values, const fuzzy_query& query,
                                   bool fold, int32_t item, substring text) = 0;
};

// The right-hand text of a palette row: at most 31 bytes, cut at a code point boundary.
substring palette_right_text(substring text);
// The command strings of the computed entries: arguments written as JSON, so that any path or
// name reads back unchanged.
std::string palette_syntax_command(substring syntax_path);
std::string palette_snippet_command(substring snippet_name);

class command_palette_data_source final : public multi_step_input_data_source {
public:
    using done_function = std::function<void()>;

    // `text` and `caption` are the palette's remembered ones, updated when a command runs or the
    // entry step is cancelled. The key bindings, loader and window source may be null.
    command_palette_data_source(std::vector<SP<control>> focus_chain, std::string& text,
                                std::string& caption, key_binding_set* key_bindings,
                                const command_loader* loader,
                                command_palette_command_source* window_source, done_function done);
    ~command_palette_data_source() override;

    // The commands of that name along the focus chain, deepest first.
    std::vector<command*> find_commands(substring name) const;
    // The first of them that is an input_command; null when none.
    input_command* find_input_command(size_t entry) const;
    // Appends an entry (the palette's syntax and snippet entries, unsorted).
    void append_entry(substring caption, substring command, substring annotation);
    // Arguments merged into the chosen entry's ("args" given with "command").
    void set_extra_args(const value& args) { m_extra_args = args; }

    struct entry {
        substring caption;
        substring command;
    };
    const std::vector<entry>& entries() const { return m_entries; }
    const std::vector<substring>& annotations() const { return m_annotations; }
    const std::vector<SP<control>>& focus_chain() const { return m_focus_chain; }
    size_t handler_count() const { return m_handlers.size(); }

    // ---- multi_step_input_data_source ----
    int32_t step(const std::vector<value>& values, input_step& out) override;
    std::string describe(const value& v, substring text) override;
    value value_of_row(const std::vector<value>& values, int32_t item, substring text) override;
    input_preview preview(const std::vector<value>& values) override;
    bool validate(const std::vector<value>& values) override;
    void cancel_step(const std::vector<value>& values) override;
    void confirm(const std::vector<value>& values) override;
    void run(const std::vector<std::string>& texts, const std::vector<value>& values) override;
    SP<control> create_row(const std::vector<value>& values, const fuzzy_query& query, bool fold,
                           int32_t item, substring text) override;

private:
    // The entry's arguments with the extra ones merged in; `name` gets the command name. False
    // when the command string does not parse.
    bool entry_args(size_t entry, substring& name, value& args) const;
    // The entry named by values[0], or -1.
    int32_t entry_of(const std::vector<value>& values) const;
    std::string right_text(size_t entry, substring item_text);

    std::vector<SP<control>> m_focus_chain;
    std::string& m_text;
    std::string& m_caption;
    key_binding_set* m_key_bindings;
    done_function m_done;
    value m_extra_args;
    arena m_arena{4096};
    std::vector<entry> m_entries;
    std::vector<substring> m_annotations;
    std::vector<std::unique_ptr<command_input_handler>> m_handlers;
};

// A palette row: the item text up to its first tab on the left, with its matches marked, and the
// right-hand text (after the tab, the annotation or the key binding) on the right.
class command_name_grid_control final : public control {
public:
    command_name_grid_control(substring left, const match_mask& marks, std::string right);
    const std::string& right_text() const { return m_right; }
    substring left_text() const { return m_left; }

    void layout() override;
    size_constraints get_size_constraints() override;
    void on_theme_changed() override;

private:
    substring m_left;
    std::string m_right;
    SP<control> m_left_label;
    SP<control> m_right_label;
};
