#pragma once
// Text commands: every editing action on a text view (typing, deleting, moving, undo, clipboard,
// macros, snippets) is a named command run by a key binding, a menu, a macro or a plugin with JSON
// arguments. A `text_command` wraps its body in one edit step of the view's buffer, so that one run
// is one undo entry named by the command string; commands that work on the undo history itself
// derive from `command` directly and open no step.
//
// The commands see the text control only through `text_command_host`: the control sits above this
// library, so it implements the host; `headless_text_host` serves tools and tests without a window.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "ref_counted.h"
#include "substring.h"
#include "ustring.h"
#include "value.h"

class SnippetManager;
class SyntaxFinder;
class pointer_command_target;
class SpellingManager;
class char_buffer;
class TextBuffer;
class TextBufferView;

// What the commands need of the text control they were made for.
class text_command_host {
public:
    virtual ~text_command_host() = default;
    // The view the control shows; a control always has one.
    virtual SP<TextBufferView> current_view() = 0;
    // False for single-line inputs: typed and appended text is cut at its first line feed.
    virtual bool is_multi_line() = 0;
    // The control's command of that name, or null.
    virtual command* find_command(substring name) = 0;
    // Shows a status message (undo and redo name what they did).
    virtual void set_status(const std::string& text) = 0;
    // Repaints the whole control after a command ran.
    virtual void invalidate_all() {}
    // Flips the view's overwrite mode.
    virtual void toggle_overwrite() {}
    // The snippets "insert_snippet" looks names up in; none until the application made them.
    virtual const SnippetManager* snippet_manager() { return nullptr; }
    // The added and ignored words "add_word" and "ignore_word" change; none until the application
    // made it.
    virtual SpellingManager* spelling_manager() { return nullptr; }
    // The control's pointer entry points (context menu, drag selection, selection-clipboard
    // paste) that the pointer commands call; none without a window.
    virtual pointer_command_target* pointer_target() { return nullptr; }
    // The factor event coordinates in command arguments are multiplied by.
    virtual double ui_scale() { return 1.0; }
    // Gives the current view a syntax (its settings stack and "syntax"); by default the view
    // setting "syntax" is set and its listeners told.
    virtual void apply_syntax(const std::string& path);
    // The finder "assign_file_type" binds extensions in; none without the application's.
    virtual SyntaxFinder* syntax_finder() { return nullptr; }
    // Reads a resource ("Packages/...") of at most `max_size` bytes: through the "res://" URL
    // scheme unless the host has a tree of its own.
    virtual bool read_resource(substring path, char_buffer& out, uint64_t max_size);
};

// A command that runs on the host's current view inside one edit step of its buffer.
class text_command : public command {
public:
    explicit text_command(text_command_host* host) : m_host(host) {}

    // Opens a step named by the command string, runs the body, closes the step (also when the
    // body throws: a step left open would swallow every later command and disable undo) and
    // repaints.
    void run(const value& args) final;
    virtual void run_on_view(const SP<TextBufferView>& view, const value& args) = 0;
    // Record the step even when it changed nothing (copy and cut, which repeat and macros read).
    virtual bool records_without_changes() const { return false; }
    // Whether the next step may be glued onto this one.
    virtual bool merges_with_next() const { return true; }

    text_command_host* host() const { return m_host; }
    SP<TextBufferView> current_view() const;

private:
    text_command_host* m_host;
};

// A text command whose body is a function of the view; the arguments are ignored.
class bound_text_command final : public text_command {
public:
    using body_fn = std::function<void(TextBufferView&)>;
    // `name` is a static string; `body` is never empty.
    bound_text_command(text_command_host* host, const char* name, body_fn body)
        : text_command(host), m_name(name), m_body(std::move(body)) {}
    const char* name() const override { return m_name; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override;

private:
    const char* m_name;
    body_fn m_body;
};

// A command bound to a function of the current view that opens no edit step of its own (the
// undo-history commands must not create an undo entry themselves).
class xbound_command final : public command {
public:
    using body_fn = std::function<void(TextBufferView&)>;
    xbound_command(const char* name, text_command_host* host, body_fn body)
        : m_name(name), m_host(host), m_body(std::move(body)) {}
    const char* name() const override { return m_name; }
    void run(const value& args) override;

private:
    const char* m_name;
    text_command_host* m_host;
    body_fn m_body;
};

// --- Argument readers: anything of another kind counts as missing
// --------------------------------- A string member decoded from UTF-8 (invalid UTF-8 gives an
// empty text).
bool value_get_member_ustring(const value& args, substring key, ustring& out);
// An integer member, or a real one truncated toward zero (saturated to the 64-bit range).
bool value_get_member_int64(const value& args, substring key, int64_t& out);
// A bool member.
bool value_get_member_bool(const value& args, substring key, bool& out);
ustring ustring_concat(const ustring& a, const ustring& b);

// --- Registration -----------------------------------------------------------------------------
// Appends the text control's built-in commands in their fixed order (text_command_table.cpp);
// `is_widget` leaves out those that make no sense in single-line and panel inputs. The caller owns
// the new objects. Later commands of a name replace earlier ones when the caller maps them.
void add_text_commands(text_command_host& host, bool is_widget, std::vector<command*>& out);

// The names the table registers (built rows only), in table order; for fuzzers and tools.
std::vector<const char*> text_command_names(bool is_widget);

// --- A host without a window
// ---------------------------------------------------------------------- Owns a view and the
// command table built for it; records status texts.
class headless_text_host final : public text_command_host {
public:
    using extra_commands_fn = std::function<std::vector<command*>(text_command_host& host)>;
    // Registers the built-in commands (with the view's "is_widget" setting). The commands that
    // `extra` makes (plugins) come first, so that a built-in command replaces one of the same
    // name.
    explicit headless_text_host(SP<TextBufferView> view, bool multi_line = true,
                                const extra_commands_fn& extra = {});
    ~headless_text_host() override;
    headless_text_host(const headless_text_host&) = delete;
    headless_text_host& operator=(const headless_text_host&) = delete;

    SP<TextBufferView> current_view() override;
    bool is_multi_line() override { return m_multi_line; }
    command* find_command(substring name) override;
    void set_status(const std::string& text) override { statuses.push_back(text); }
    void toggle_overwrite() override;
    const SnippetManager* snippet_manager() override { return snippets; }
    SpellingManager* spelling_manager() override { return spelling; }
    bool read_resource(substring path, char_buffer& out, uint64_t max_size) override;

    // Runs a command by name when it exists and is enabled; false otherwise.
    bool run_command(substring name, const value& args);

    std::vector<std::string> statuses;
    // Not owned; may be null.
    const SnippetManager* snippets = nullptr;
    SpellingManager* spelling = nullptr;
    // Reads resources when set (a session's own tree); else the "res://" scheme.
    std::function<bool(substring path, char_buffer& out, uint64_t max_size)> resource_reader;

private:
    SP<TextBufferView> m_view;
    bool m_multi_line;
    std::vector<std::unique_ptr<command>> m_commands;
    std::vector<std::pair<std::string, command*>> m_by_name;
};
