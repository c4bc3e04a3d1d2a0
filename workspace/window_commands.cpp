/*
 * Builds the named commands that act on one edit window and appends them to a list for the caller.
 * A command takes its arguments as a value object, reads them through small helpers that turn
 * absent entries into defaults, and then calls the window, its sheet list or a native dialog.
 * Captions, visibility and enabled state are worked out from the window's current state at the
 * moment of the call, so nothing here has to be refreshed when that state changes. Commands with
 * no arguments are plain functions wrapped in bound_command, while the rest are classes derived
 * from command. They refer to the window or its sheet list without owning it, so both must outlive
 * the commands.
 */
#include "window_commands.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "char_buffer.h"
#include "edit_window.h"
#include "line_ending.h"
#include "log.h"
#include "path.h"
#include "px_dialogs.h"
#include "px_gtk_window_geometry.h"
#include "px_shell.h"
#include "resource_loader.h"
#include "sheet_list.h"
#include "snippet_content.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "unicode.h"
#include "value.h"
#include "window.h"

// Leaves m_enabled empty, which is_enabled reads as "no condition".
bound_command::bound_command(const char* name, std::function<void()> run)
    : m_name(name), m_run(std::move(run)) {}

// Builds the command through the two-argument constructor and then adds the condition. The object
// comes from new and nothing here deletes it, so whoever receives the pointer takes over its
// lifetime.
bound_command* bound_command::bound_command_with_enabled(const char* name,
                                                         std::function<void()> run,
                                                         std::function<bool()> enabled) {
    auto* c = new bound_command(name, std::move(run));
    c->m_enabled = std::move(enabled);
    return c;
}

// The arguments are ignored. The test matters because calling an empty std::function throws
// std::bad_function_call.
void bound_command::run(const value&) {
    if (m_run)
        m_run();
}

// A command without a condition is enabled at all times; otherwise the condition is asked again on
// each call.
bool bound_command::is_enabled(const value&) {
    return !m_enabled || m_enabled();
}

namespace {

// Gives an empty string when args is not an object, so callers cannot tell an absent argument from
// one given as "" and treat both alike.
std::string arg_string(const value& args, const char* key) {
    std::string out;
    if (args.is_object())
        args.get_string_copy(substring(key), out);
    return out;
}

// Tells the caller whether the number was there, for commands that must not act on a default. The
// object test comes first, so get_int is not called on another kind of value.
bool arg_int(const value& args, const char* key, int32_t& out) {
    return args.is_object() && args.get_int(substring(key), out);
}

int32_t arg_int_or(const value& args, const char* key, int32_t fallback) {
    int32_t v = fallback;
    // The result is dropped on purpose: v already holds the fallback, and it stays there when
    // arg_int finds no object to read from.
    arg_int(args, key, v);
    return v;
}

// An absent flag counts as false, since v starts that way.
bool arg_bool(const value& args, const char* key) {
    bool v = false;
    if (args.is_object())
        args.get_bool(substring(key), v);
    return v;
}

// The paths of a "dirs" array, in internal form; non-strings are skipped.
std::vector<std::string> arg_paths(const value& args, const char* key) {
    std::vector<std::string> out;
    // Points at the array inside args rather than at a copy, so it is good only as long as args
    // is.
    const std::vector<value>* items = nullptr;
    if (!args.is_object() || !args.get_array(substring(key), items))
        return out;
    for (const value& v : *items)
        if (v.is_string())
            out.push_back(from_native_path(v.str()));
    return out;
}

// The returned pointer belongs to out, not to text, so a caller may pass a temporary string but
// must keep out alive and unchanged while it uses the caption. The text is appended, so anything
// already in out stays in front of it.
const char* put_caption(char_buffer& out, const std::string& text) {
    out.append(substring(text));
    return out.c_str();
}

// Null while the edit window has no window attached. Commands that change or query the native
// window test for this first.
px_window* native_of(edit_window& w) {
    return w.get_window() ? w.get_window()->native_window() : nullptr;
}

// Null when the active group has no suitable selection, so callers must test the result. Moving
// and revealing accept a preview sheet; cloning does not.
SP<sheet> active_sheet(edit_window& w, bool allow_preview) {
    return w.sheet_list().selected_sheet_in_group(w.sheet_list().active_group(), allow_preview);
}

// The base of the commands that act on one window; `Name` is the command's fixed name.
class window_command : public command {
public:
    // Keeps the name pointer without copying the characters, so name must outlive the command. The
    // string literals passed here do.
    window_command(edit_window& window, const char* name) : m_window(window), m_name(name) {}
    const char* name() const override { return m_name; }

protected:
    // A reference, not ownership: the window must still exist whenever a method of the command
    // runs.
    edit_window& m_window;
    const char* m_name;
};

// Leaving full screen also ends distraction free mode, but entering full screen does not start it.
class full_screen_command final : public window_command {
public:
    explicit full_screen_command(edit_window& w) : window_command(w, "toggle_full_screen") {}
    const char* caption(const value&, char_buffer& out) override {
        px_window* native = native_of(m_window);
        return put_caption(out, native && px_window_is_fullscreen(native) ? "Exit Full Screen"
                                                                          : "Enter Full Screen");
    }
    void run(const value&) override {
        px_window* native = native_of(m_window);
        // Read before the switch, because the later test needs the state the window had when the
        // command began. Without a native window this is false and the command does nothing.
        bool was = native && px_window_is_fullscreen(native);
        if (native)
            px_window_set_fullscreen(native, !was);
        if (was)
            m_window.set_distraction_free(false);
    }
};

// The distraction free flag decides and full screen follows it. A window that is already full
// screen but not distraction free stays full screen on the first run; the second run turns both
// off, even though full screen was on before the first.
class distraction_free_command final : public window_command {
public:
    explicit distraction_free_command(edit_window& w)
        : window_command(w, "toggle_distraction_free") {}
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out, m_window.is_distraction_free() ? "Exit Distraction Free Mode"
                                                               : "Enter Distraction Free Mode");
    }
    void run(const value&) override {
        bool on = !m_window.is_distraction_free();
        m_window.set_distraction_free(on);
        if (px_window* native = native_of(m_window))
            px_window_set_fullscreen(native, on);
    }
};

class prompt_open_file_command final : public window_command {
public:
    explicit prompt_open_file_command(edit_window& w) : window_command(w, "prompt_open_file") {}
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out, "Open File");
    }
    void run(const value& args) override {
        px_file_dialog_result chosen = px_open_file_dialog(
            native_of(m_window), {}, arg_string(args, "initial_directory"), true);
        // Cancelling the dialog leaves the window as it was.
        if (!chosen.chosen)
            return;
        // The dialog may return several paths. The active group is asked for again for each one,
        // so a file goes to the group that is active when its turn comes.
        for (const std::string& path : chosen.paths)
            m_window.open_file(substring(path), m_window.sheet_list().active_group(), 0);
    }
};

// The "${packages}/" resource named by an "open_file" argument, or false when it climbs out of
// the packages or cannot be read.
constexpr uint64_t max_packaged_text_size = 64u << 20;

// Expects rest without the "${packages}/" prefix. out is written only on success, so after a false
// result the caller's text is unchanged.
bool read_packaged_text(edit_window& w, const std::string& rest, ustring& out) {
    // Variables are expanded before the path is normalized and tested, so a ".." that comes from a
    // variable's value is seen by the test as well.
    std::string expanded;
    expand_variables(expanded, w.variables(false), substring(rest));
    char_buffer normal;
    // The test below looks only at the front of the path, so it depends on normalization having
    // folded any inner ".." first. It refuses "../x" and ".." but lets a name such as "..x"
    // through, because only a whole ".." component leads upwards.
    std::string relative = path_normalize(substring(expanded), normal).to_string();
    if (relative.empty() || relative[0] == '/' || relative == ".." ||
        relative.rfind("../", 0) == 0) {
        log_line() << "open_file: " << rest << " lies outside the packages";
        return false;
    }
    // Filled from below "Packages/" with a limit of 64 << 20, which is 67,108,864 bytes; when the
    // read fails, so does the whole function.
    char_buffer bytes;
    if (!w.environment().resources().read_file(substring("Packages/" + relative), bytes,
                                               max_packaged_text_size))
        return false;
    // Decodes first, because the line ending step works on the decoded characters.
    out = utf8_to_u32string(substring(bytes.data(), bytes.data() + bytes.size()));
    ustring_normalize_line_endings(out);
    return true;
}

// Opens "file" and, if its buffer turns out to be empty, fills it with starting text: either
// "contents", treated as a snippet, or the packaged resource that "file" names, taken word for
// word. Text already in the file is never replaced.
class open_file_command final : public window_command {
public:
    explicit open_file_command(edit_window& w) : window_command(w, "open_file") {}
    // Tests the expanded path, so the command is also disabled when "file" consists only of
    // variables that expand to nothing.
    bool is_enabled(const value& args) override { return !expanded_file(args).empty(); }
    void run(const value& args) override {
        // Kept as written, because the "${packages}/" prefix can only be recognised before the
        // variables are expanded. The file itself is opened through the expanded path.
        std::string given = arg_string(args, "file");
        std::string contents = arg_string(args, "contents");
        std::string path = expanded_file(args);
        SP<sheet> opened;
        if (!path.empty())
            opened = m_window.open_file(substring(path), m_window.sheet_list().active_group(), 0);
        // Stays false unless a packaged text was really read. It then selects which of the two
        // texts is checked for emptiness and inserted.
        bool plain = false;
        ustring packaged;
        // An array rather than a pointer, so sizeof counts its characters: 13 with the terminating
        // zero. Taking 1 away gives 12, and "${packages}/Default/a.txt" leaves "Default/a.txt". An
        // explicit "contents" takes precedence, and then the package is not read.
        static constexpr const char prefix[] = "${packages}/";
        if (given.rfind(prefix, 0) == 0 && contents.empty())
            plain = read_packaged_text(m_window, given.substr(sizeof prefix - 1), packaged);
        // Gives null both when no file was opened and when the sheet is not a text sheet; in
        // either case there is nothing to fill.
        auto* text = dynamic_cast<text_sheet*>(opened.get());
        if (!text || (plain ? packaged.empty() : contents.empty()) || !text->buffer())
            return;
        // The counted reference is copied into the lambda below, so the buffer stays alive until a
        // postponed insert has run.
        SP<TextBuffer> buffer(text->buffer());
        // A dirty buffer holds edits that should not be touched. One marked scratch is let
        // through, because its changes do not count as work to be saved.
        if (buffer->is_dirty() && !buffer->scratch())
            return;
        // Captures by value because it may run after this method has returned, when the local
        // strings are gone.
        auto insert = [buffer, contents, packaged, plain] {
            // Checked here rather than before the lambda is made, since the size means something
            // only after loading has finished. A file that has text on disk keeps it.
            if (buffer->size() != 0)
                return;
            if (plain) {
                // The text goes in before the buffer is made read-only, so that the insert is not
                // itself an edit of a read-only buffer.
                buffer->insert(0, usubstring(packaged), true);
                buffer->set_read_only(true);
                buffer->set_scratch(true);
            } else {
                // "contents" is written in snippet syntax, so it is turned into plain text before
                // it is decoded and inserted.
                std::string expanded = snippet_to_text(substring(contents), {});
                buffer->insert(0, utf8_to_u32string(substring(expanded)), false);
            }
            // Otherwise the first undo would take the starting text away again.
            buffer->clear_undo_history();
        };
        // While the file is loading, the insert waits for the load callback; a buffer that is
        // ready gets its text at once.
        if (buffer->loading())
            buffer->add_load_callback(nullptr, insert);
        else
            insert();
    }

private:
    // The path is brought into internal form before the variables are expanded, so the values of
    // the variables are inserted as they are.
    std::string expanded_file(const value& args) {
        std::string out;
        expand_variables(out, m_window.variables(false),
                         substring(from_native_path(substring(arg_string(args, "file")))));
        return out;
    }
};

// Meant to be listed several times with different "index" arguments: an item whose index is past
// the end of the history hides itself, so a menu can offer more places than there are files.
class open_recent_file_command final : public window_command {
public:
    explicit open_recent_file_command(edit_window& w) : window_command(w, "open_recent_file") {}
    bool is_visible(const value& args) override { return entry(args) != nullptr; }
    const char* caption(const value& args, char_buffer& out) override {
        // Null for an index without a file; the caption is then empty rather than an error.
        const std::string* e = entry(args);
        return put_caption(out, e ? to_native_path(substring(*e)) : std::string());
    }
    void run(const value& args) override {
        if (const std::string* e = entry(args)) {
            // Copied because e points into the window's history, and opening a file may reorder
            // that list while the path is still in use.
            std::string path = *e;
            m_window.open_file(substring(path), m_window.sheet_list().active_group(), 0);
        }
    }

private:
    // Returns a pointer into the history, usable only until the list changes. With three files, 0
    // to 2 give an entry, while 3, a negative index or an absent one (read as -1) gives null.
    const std::string* entry(const value& args) {
        int32_t index = arg_int_or(args, "index", -1);
        const auto& files = m_window.file_history();
        if (index < 0 || static_cast<size_t>(index) >= files.size())
            return nullptr;
        return &files[static_cast<size_t>(index)];
    }
};

class clear_recent_files_command final : public window_command {
public:
    explicit clear_recent_files_command(edit_window& w) : window_command(w, "clear_recent_files") {}
    bool is_enabled(const value&) override { return !m_window.file_history().empty(); }
    void run(const value&) override { m_window.clear_recent_files(); }
};

// Repeated runs walk down the history. With a, b and c listed and only a open, the first run opens
// b; once b is open, the next one opens c.
class reopen_last_file_command final : public window_command {
public:
    explicit reopen_last_file_command(edit_window& w) : window_command(w, "reopen_last_file") {}
    bool is_enabled(const value&) override { return !first_closed().empty(); }
    void run(const value&) override {
        // Searched again rather than remembered from is_enabled, since files may have been opened
        // or closed in between.
        std::string path = first_closed();
        if (!path.empty())
            m_window.open_file(substring(path), m_window.sheet_list().active_group(), 0);
    }

private:
    // Takes the history in its stored order and returns the first file that is not open in this
    // window, or an empty string when there is none.
    std::string first_closed() {
        for (const std::string& f : m_window.file_history())
            if (!m_window.find_open_file(substring(f)))
                return f;
        return std::string();
    }
};

class new_file_command final : public window_command {
public:
    explicit new_file_command(edit_window& w) : window_command(w, "new_file") {}
    void run(const value& args) override {
        std::string syntax = arg_string(args, "syntax");
        // An absent "syntax" is passed on as an empty string.
        m_window.new_file(m_window.sheet_list().active_group(), 0, substring(syntax));
    }
};

// Uses "file" exactly as given. Unlike open_file, it neither expands variables nor converts the
// path from its native form.
class open_file_from_nav_bar_command final : public window_command {
public:
    explicit open_file_from_nav_bar_command(edit_window& w)
        : window_command(w, "open_file_from_nav_bar") {}
    void run(const value& args) override {
        std::string path = arg_string(args, "file");
        if (!path.empty())
            m_window.open_file(substring(path), m_window.sheet_list().active_group(), 0);
    }
};

// A number as a group or tab position; one that no int32 holds names no position (-1).
int32_t position_of(const value& v) {
    if (v.is_integer()) {
        // The range is tested in 64 bits before narrowing, so 4294967296 becomes -1 instead of
        // wrapping round to position 0.
        int64_t i = v.as_int64();
        return i >= 0 && i <= INT32_MAX ? static_cast<int32_t>(i) : -1;
    }
    double d = v.as_double();
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    // The test also has to precede the cast, because converting an out-of-range double to int32_t
    // is undefined.
    if (!(d >= 0 && d < 2147483647.0))
        return -1;
    // Drops the fraction, so 1.9 names position 1.
    return static_cast<int32_t>(d);
}

// Reads [[group, index], ...]; false for anything else.
bool read_index_pairs(const value& args, std::vector<sheet_location>& out) {
    // On a false result out may already hold the pairs read before the bad one, so the caller must
    // not use it then.
    const std::vector<value>* items = nullptr;
    if (!args.is_object() || !args.get_array(substring("indices"), items))
        return false;
    for (const value& pair : *items) {
        if (!pair.is_array() || pair.as_array().size() != 2)
            return false;
        const value& group = pair.as_array()[0];
        const value& index = pair.as_array()[1];
        if (!group.is_number() || !index.is_number())
            return false;
        // A number that fits no position is kept as -1 and does not make the whole list invalid;
        // only a wrong shape or a wrong type does that.
        out.push_back(sheet_location{position_of(group), position_of(index)});
    }
    return true;
}

// All or nothing at the reading stage: one malformed pair means that no sheet is closed. The
// places are handed over together, so positions do not shift between separate calls.
class close_by_indices_command final : public window_command {
public:
    explicit close_by_indices_command(edit_window& w) : window_command(w, "close_by_indices") {}
    void run(const value& args) override {
        std::vector<sheet_location> places;
        if (read_index_pairs(args, places))
            m_window.close_by_indices(places);
    }
};

// close_by_index, close_to_right_by_index and close_others_by_index: "group" and "index" required.
class close_at_index_command final : public window_command {
public:
    // Chooses the action when the command is built, which lets one class serve three command
    // names.
    enum which { one, to_right, others };
    close_at_index_command(edit_window& w, const char* name, which kind)
        : window_command(w, name), m_kind(kind) {}
    void run(const value& args) override {
        int32_t group = 0;
        int32_t index = 0;
        // No defaults here: falling back to 0 would close sheets the caller never named.
        if (!arg_int(args, "group", group) || !arg_int(args, "index", index))
            return;
        if (m_kind == to_right)
            m_window.close_to_right(group, index);
        else if (m_kind == others)
            m_window.close_others(group, index);
        else
            close_one(group, index);
    }

private:
    void close_one(int32_t group, int32_t index) {
        class sheet_list& list = m_window.sheet_list();
        SP<sheet> s = list.sheet_at(group, index);
        if (!s)
            return;
        // Brings the sheet to the front before its prompt appears, so the user sees which one the
        // question is about.
        if (s->needs_save_prompt())
            list.focus_sheet(s);
        // The sheet is removed only after it agrees to close; a refusal leaves it in place.
        if (s->confirm_close(native_of(m_window)))
            list.remove_sheet(s, sheet_remove_notify | 1);
    }
    which m_kind;
};

class set_layout_command final : public window_command {
public:
    explicit set_layout_command(edit_window& w) : window_command(w, "set_layout") {}
    // The argument object is itself the layout, so there is no single key to look for and any
    // object is accepted here.
    bool is_enabled(const value& args) override { return args.is_object(); }
    // New groups get a transient empty file.
    void run(const value& args) override { m_window.set_layout_value(args, true); }
};

// Derives from command directly because it needs the sheet list and not the window. m_delta gives
// the direction, 1 forward and -1 back, and m_in_stack picks between moving within the stack and
// moving across sheets.
class view_cycle_command final : public command {
public:
    view_cycle_command(class sheet_list& list, const char* name, int32_t delta, bool in_stack)
        : m_list(list), m_name(name), m_delta(delta), m_in_stack(in_stack) {}
    const char* name() const override { return m_name; }
    void run(const value&) override {
        if (m_in_stack)
            m_list.select_next_in_stack(m_delta);
        else
            m_list.select_next_sheet(m_delta);
    }

private:
    class sheet_list& m_list;
    const char* m_name;
    int32_t m_delta;
    bool m_in_stack;
};

class toggle_side_bar_command final : public window_command {
public:
    explicit toggle_side_bar_command(edit_window& w) : window_command(w, "toggle_side_bar") {}
    // With neither open files nor folders to show, the command is disabled.
    bool is_enabled(const value&) override {
        return m_window.ui_state().show_open_files || m_window.has_folders();
    }
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out, m_window.ui_state().side_bar_visible ? "Hide Side Bar"
                                                                     : "Show Side Bar");
    }
    void run(const value&) override {
        // The stored flag is flipped first, and update_side_bar_visibility then brings the display
        // into line with it. The caption reads the same flag.
        m_window.ui_state().side_bar_visible = !m_window.ui_state().side_bar_visible;
        m_window.update_side_bar_visibility();
    }
};

class toggle_status_bar_command final : public window_command {
public:
    explicit toggle_status_bar_command(edit_window& w) : window_command(w, "toggle_status_bar") {}
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out,
                           m_window.status_bar_attached() ? "Hide Status Bar" : "Show Status Bar");
    }
    void run(const value&) override { m_window.toggle_status_bar(); }
};

class toggle_menu_command final : public window_command {
public:
    explicit toggle_menu_command(edit_window& w) : window_command(w, "toggle_menu") {}
    bool is_visible(const value&) override { return true; }
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out, m_window.is_menu_visible() ? "Hide Menu" : "Show Menu");
    }
    void run(const value&) override { m_window.toggle_menu(); }
};

class show_panel_command final : public window_command {
public:
    explicit show_panel_command(edit_window& w) : window_command(w, "show_panel") {}
    bool is_enabled(const value& args) override {
        // Disabled for a panel name the window does not know, which includes an absent one.
        return m_window.find_panel(substring(arg_string(args, "panel"))) != nullptr;
    }
    const char* caption(const value& args, char_buffer& out) override {
        std::string panel = arg_string(args, "panel");
        control* found = m_window.find_panel(substring(panel));
        // The find panels show their caption only (they have no panel type here yet).
        bool hide = found && found == m_window.shown_panel() && arg_bool(args, "toggle");
        std::string text = hide ? "Hide" : "Show";
        // Capitalises the first letter only. The cast to unsigned char is required because toupper
        // is undefined for negative values, which a plain char can hold for non-ASCII bytes. With
        // "toggle" set and the console already shown, "console" gives "Hide Console"; otherwise it
        // gives "Show Console".
        if (!panel.empty())
            panel[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(panel[0])));
        return put_caption(out, text + " " + panel);
    }
    void run(const value& args) override {
        // The whole argument object goes along with the name, so the window can read further
        // entries such as "toggle" itself.
        m_window.show_panel(substring(arg_string(args, "panel")), args);
    }
};

class hide_panel_command final : public window_command {
public:
    explicit hide_panel_command(edit_window& w) : window_command(w, "hide_panel") {}
    // "cancel" counts as false when it is absent.
    void run(const value& args) override { m_window.hide_panel(arg_bool(args, "cancel")); }
};

class remove_all_folders_command final : public window_command {
public:
    explicit remove_all_folders_command(edit_window& w) : window_command(w, "close_folder_list") {}
    bool is_enabled(const value&) override { return m_window.has_folders(); }
    void run(const value&) override {
        // The folders are removed only if the user confirms. The dialog hangs on the native
        // window.
        if (px_ok_cancel_dialog(native_of(m_window), "Remove all folders from project?",
                                "Confirm Remove Folders", "Remove"))
            m_window.remove_all_folders();
    }
};

// Removes the folders listed in "dirs" without asking, unlike close_folder_list.
class remove_folder_command final : public window_command {
public:
    explicit remove_folder_command(edit_window& w) : window_command(w, "remove_folder") {}
    void run(const value& args) override {
        for (const std::string& path : arg_paths(args, "dirs"))
            m_window.remove_folder(substring(path));
        // When the last folder has gone, the window also goes through the same step as removing
        // all folders at once, so both routes end in the same state.
        if (!m_window.has_folders())
            m_window.remove_all_folders();
    }
};

class open_dir_command final : public window_command {
public:
    explicit open_dir_command(edit_window& w) : window_command(w, "open_dir") {}
    bool is_enabled(const value& args) override { return !expanded_dir(args).empty(); }
    void run(const value& args) override {
        // A key binding, menu or plugin naming the program to start would start any program:
        // the folder always opens with the desktop's own handler.
        if (!arg_string(args, "file").empty())
            log_line() << "open_dir: the \"file\" argument is ignored; the folder opens with the "
                          "desktop's handler";
        std::string dir = expanded_dir(args);
        if (!dir.empty())
            m_window.services().open_folder(dir, std::string());
    }

private:
    // Expands variables but does no path conversion. is_enabled and run share it, so both judge
    // the same directory.
    std::string expanded_dir(const value& args) {
        std::string out;
        expand_variables(out, m_window.variables(false), substring(arg_string(args, "dir")));
        return out;
    }
};

class focus_group_command final : public window_command {
public:
    explicit focus_group_command(edit_window& w) : window_command(w, "focus_group") {}
    bool is_visible(const value& args) override {
        // Tests the upper bound only: with two groups, entries for 0 and 1 are shown and one for 2
        // is hidden.
        return arg_int_or(args, "group", -1) < m_window.sheet_list().group_count();
    }
    void run(const value& args) override { m_window.focus_group(arg_int_or(args, "group", -1)); }
};

class move_to_group_command final : public window_command {
public:
    explicit move_to_group_command(edit_window& w) : window_command(w, "move_to_group") {}
    // Like focus_group, this checks only the upper bound; run refuses negative groups itself.
    bool is_visible(const value& args) override {
        return arg_int_or(args, "group", -1) < m_window.sheet_list().group_count();
    }
    void run(const value& args) override {
        class sheet_list& list = m_window.sheet_list();
        int32_t group = arg_int_or(args, "group", -1);
        // Moving a sheet to the group it is already in is skipped too, since that would only take
        // it out and put it back.
        if (group < 0 || group >= list.group_count() || group == list.active_group())
            return;
        // This reference keeps the sheet alive between its removal from the old group and its
        // arrival in the new one.
        SP<sheet> s = active_sheet(m_window, true);
        if (!s)
            return;
        list.remove_sheet(s, 1);
        m_window.add_sheet(s, group, true, -1);
    }
};

// toggle_minimap, toggle_tabs, toggle_show_open_files.
class flag_toggle_command final : public window_command {
public:
    enum which { minimap, tabs, open_files };
    // shown is the caption used while the part is visible, so it names the opposite action, such
    // as "Hide Minimap"; hidden is the one used while it is not.
    flag_toggle_command(edit_window& w, const char* name, which flag, const char* shown,
                        const char* hidden)
        : window_command(w, name), m_flag(flag), m_shown(shown), m_hidden(hidden) {}
    const char* caption(const value&, char_buffer& out) override {
        return put_caption(out, get() ? m_shown : m_hidden);
    }
    void run(const value&) override {
        // Read once before any setter runs, so the new value is the opposite of what the window
        // showed at that moment.
        bool v = !get();
        if (m_flag == minimap)
            m_window.set_minimap_visible(v);
        else if (m_flag == tabs)
            m_window.set_tabs_visible(v);
        else
            m_window.set_open_files_visible(v);
    }

private:
    // Asks the window each time instead of keeping a copy, so the caption stays right when the
    // setting is changed by other means.
    bool get() const {
        return m_flag == minimap ? m_window.minimap_shown()
               : m_flag == tabs  ? m_window.tabs_shown()
                                 : m_window.open_files_shown();
    }
    which m_flag;
    const char* m_shown;
    const char* m_hidden;
};

// Stands for one tab of the active group. The entry is visible only while that tab exists, and its
// caption is the sheet's name.
class select_by_index_command final : public window_command {
public:
    explicit select_by_index_command(edit_window& w) : window_command(w, "select_by_index") {}
    bool is_visible(const value& args) override { return tab(args) != nullptr; }
    const char* caption(const value& args, char_buffer& out) override {
        if (SP<sheet> s = tab(args))
            return put_caption(out, s->name().to_string());
        // Without a tab to name, the caption of the base class is used.
        return command::caption(args, out);
    }
    void run(const value& args) override {
        // A non-null tab proves that "index" is present and not negative, so the -1 fallback below
        // is never the value that gets selected.
        if (tab(args))
            m_window.sheet_list().select_sheet(
                {m_window.sheet_list().active_group(), arg_int_or(args, "index", -1)}, true);
    }

private:
    // Null when "index" is absent or negative, or when sheet_at finds no sheet there. Visibility,
    // caption and run all go through here and so agree on the tab.
    SP<sheet> tab(const value& args) {
        int32_t index = 0;
        if (!arg_int(args, "index", index) || index < 0)
            return nullptr;
        return m_window.sheet_list().sheet_at(m_window.sheet_list().active_group(), index);
    }
};

// Looks only at the first entry of "dirs"; further ones are ignored.
class reveal_link_source_command final : public window_command {
public:
    explicit reveal_link_source_command(edit_window& w) : window_command(w, "reveal_link_source") {}
    bool is_visible(const value& args) override {
        std::vector<std::string> dirs = arg_paths(args, "dirs");
        // The emptiness test must come before front(), which is undefined on an empty vector.
        return m_window.has_folders() && !dirs.empty() &&
               m_window.is_linked_directory(substring(dirs.front()));
    }
    void run(const value& args) override {
        std::vector<std::string> dirs = arg_paths(args, "dirs");
        if (!dirs.empty())
            m_window.reveal_link_source(substring(dirs.front()));
    }
};

class reveal_in_side_bar_command final : public window_command {
public:
    explicit reveal_in_side_bar_command(edit_window& w) : window_command(w, "reveal_in_side_bar") {}
    bool is_enabled(const value&) override {
        SP<sheet> s = active_sheet(m_window, true);
        // A sheet without a file name has no place in the folder tree, so the command is disabled
        // for it.
        return m_window.has_folders() && s && !s->file_name().empty();
    }
    void run(const value&) override {
        if (SP<sheet> s = active_sheet(m_window, true)) {
            std::string path = s->file_name();
            m_window.reveal_in_side_bar(substring(path));
        }
    }
};

class resize_window_command final : public window_command {
public:
    explicit resize_window_command(edit_window& w) : window_command(w, "resize_window") {}
    void run(const value& args) override {
        px_window* native = native_of(m_window);
        if (!native)
            return;
        // Logical units: the platform scales them once by the window's scale.
        px_window_set_client_size(native, arg_int_or(args, "width", 800),
                                  arg_int_or(args, "height", 450));
    }
};

// Preview sheets do not count, so the command is disabled while only a preview is selected.
bool clone_file_enabled(edit_window& w) {
    return active_sheet(w, false) != nullptr;
}

void clone_file_run(edit_window& w) {
    SP<sheet> s = active_sheet(w, false);
    // Tested again although clone_file_enabled asks the same, because bound_command::run does not
    // check the condition before it calls this.
    if (!s)
        return;
    SP<sheet> copy = s->clone();
    // A sheet may decline to be cloned by returning null, and then nothing is added. Otherwise the
    // copy joins the active group.
    if (copy)
        w.add_sheet(copy, w.sheet_list().active_group(), true, -1);
}

} // namespace

// Appends to out and leaves what is already there. The commands are made with new and not freed
// here, so the caller must take charge of them. The numbers at the line ends count the commands in
// list order and have to be kept in step when one is added or removed.
void add_window_commands(edit_window& window, std::vector<command*>& out) {
    class sheet_list& list = window.sheet_list();
    edit_window* w = &window;
    // The outer lambda refers to out and is used only inside this function. The inner one lives on
    // in the command, so it holds copies of w and run. Taking a plain function pointer means that
    // only lambdas without captures can be passed.
    auto bound = [&out, w](const char* name, void (*run)(edit_window&)) {
        out.push_back(new bound_command(name, [w, run] { run(*w); }));
    };
    // The same with a condition, which is asked about this window every time the enabled state is
    // needed.
    auto bound_if = [&out, w](const char* name, void (*run)(edit_window&),
                              bool (*enabled)(edit_window&)) {
        out.push_back(bound_command::bound_command_with_enabled(
            name, [w, run] { run(*w); }, [w, enabled] { return enabled(*w); }));
    };
    out.push_back(new full_screen_command(window));                    // 1
    out.push_back(new distraction_free_command(window));               // 2
    out.push_back(new prompt_open_file_command(window));               // 3
    out.push_back(new open_file_command(window));                      // 4
    out.push_back(new open_recent_file_command(window));               // 5
    out.push_back(new clear_recent_files_command(window));             // 6
    out.push_back(new reopen_last_file_command(window));               // 7
    out.push_back(new new_file_command(window));                       // 8
    out.push_back(new open_file_from_nav_bar_command(window));         // 9
    bound_if("clone_file", clone_file_run, clone_file_enabled);        // 10
    bound("close_file", [](edit_window& e) { e.close_file(); });       // 11
    bound("close_window", [](edit_window& e) { e.close_window(); });   // 12
    bound("close", [](edit_window& e) { e.close(); });                 // 13
    bound("close_all", [](edit_window& e) { e.close_all(); });         // 14
    out.push_back(new close_by_indices_command(window));               // 15
    out.push_back(new close_at_index_command(window, "close_by_index", // 16
                                             close_at_index_command::one));
    out.push_back(new close_at_index_command(window, "close_to_right_by_index", // 17
                                             close_at_index_command::to_right));
    out.push_back(new close_at_index_command(window, "close_others_by_index", // 18
                                             close_at_index_command::others));
    bound("save_all", [](edit_window& e) { e.save_all(); });                     // 19
    out.push_back(new set_layout_command(window));                               // 20
    out.push_back(new view_cycle_command(list, "next_view", 1, false));          // 21
    out.push_back(new view_cycle_command(list, "prev_view", -1, false));         // 22
    out.push_back(new view_cycle_command(list, "next_view_in_stack", 1, true));  // 23
    out.push_back(new view_cycle_command(list, "prev_view_in_stack", -1, true)); // 24
    out.push_back(new toggle_side_bar_command(window));                          // 25
    out.push_back(new toggle_status_bar_command(window));                        // 26
    out.push_back(new toggle_menu_command(window));                              // 27
    out.push_back(new show_panel_command(window));                               // 28
    out.push_back(new hide_panel_command(window));                               // 29
    out.push_back(new remove_all_folders_command(window));                       // 30
    bound("prompt_add_folder", [](edit_window& e) { e.prompt_add_folder(); });   // 31
    out.push_back(new remove_folder_command(window));                            // 32
    bound_if(
        "refresh_folder_list", [](edit_window& e) { e.refresh_folder_list(); }, // 33
        [](edit_window& e) { return e.has_folders(); });
    out.push_back(new open_dir_command(window));                           // 34
    bound("save_project_as", [](edit_window& e) { e.save_project_as(); }); // 35
    // Enabled without a project file as well, as long as the window has folders.
    bound_if(
        "close_project", [](edit_window& e) { e.close_project(); }, // 36
        [](edit_window& e) { return !e.project_file().empty() || e.has_folders(); });
    bound("save_workspace_as", [](edit_window& e) { e.save_workspace_as(); }); // 37
    bound_if(
        "close_workspace", [](edit_window& e) { e.close_workspace(); }, // 38
        [](edit_window& e) { return !e.workspace_file().empty(); });
    bound("prompt_select_workspace", [](edit_window& e) { e.prompt_select_workspace(); }); // 39
    bound("save_project_and_workspace_as",                                                 // 40
          [](edit_window& e) { e.save_project_and_workspace_as(); });
    // Both directions share goto_result, with true for next and false for previous.
    bound_if(
        "next_result", [](edit_window& e) { e.goto_result(true); }, // 41
        [](edit_window& e) { return e.has_result_view(); });
    bound_if(
        "prev_result", [](edit_window& e) { e.goto_result(false); }, // 42
        [](edit_window& e) { return e.has_result_view(); });
    // The forced pair does the same as next_result and prev_result but carries no condition, so it
    // stays enabled when there is no result view.
    bound("force_next_result", [](edit_window& e) { e.goto_result(true); });  // 43
    bound("force_prev_result", [](edit_window& e) { e.goto_result(false); }); // 44
    out.push_back(new focus_group_command(window));                           // 45
    out.push_back(new move_to_group_command(window));                         // 46
    out.push_back(new flag_toggle_command(window, "toggle_minimap",           // 47
                                          flag_toggle_command::minimap, "Hide Minimap",
                                          "Show Minimap"));
    out.push_back(new flag_toggle_command(window, "toggle_tabs", flag_toggle_command::tabs, // 48
                                          "Hide Tabs", "Show Tabs"));
    out.push_back(new flag_toggle_command(window, "toggle_show_open_files", // 49
                                          flag_toggle_command::open_files, "Hide Open Files",
                                          "Show Open Files"));
    out.push_back(new select_by_index_command(window));                  // 50
    out.push_back(new reveal_link_source_command(window));               // 51
    out.push_back(new reveal_in_side_bar_command(window));               // 52
    out.push_back(new resize_window_command(window));                    // 53
    bound("focus_side_bar", [](edit_window& e) { e.focus_side_bar(); }); // 54
}
