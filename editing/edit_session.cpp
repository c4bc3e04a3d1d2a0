/*
 * Runs text buffers with their commands, settings and key bindings without a display.
 * shipped_packages mounts the package folders, reads the default preferences and key map, and
 * keeps compiled syntaxes by path; sessions hold it by reference, so it must outlive them. An
 * edit_session builds a buffer, a settings layer, a view and a command host on top of each other.
 * A key press is looked up in the key map and becomes a command on that host, and a macro command
 * finds further commands through the same host. Work queued for the UI runs only when the session
 * drains the queue.
 */
#include "edit_session.h"

#include <algorithm>

#include "char_buffer.h"
#include "grapheme_clusters.h"
#include "json.h"
#include "key_code_hooks.h"
#include "log.h"
#include "meta_info_manager.h"
#include "px_event.h"
#include "resource_loader.h"
#include "syntax_finder.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_scope_selectors.h"
#include "token_storage.h"
#include "unicode.h"
#include "view_editing.h"
#include "work_queue.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

bool read_json_resource(resource_loader& tree, const char* path, value& out, std::string& error) {
    char_buffer text;
    // The last argument caps the size at 16 << 20, which is 16777216 bytes. Here and below, error
    // is written only on failure, so callers can reuse one string.
    if (!tree.read_file(substring(path), text, 16 << 20)) {
        error = std::string(path) + ": cannot be read";
        return false;
    }
    int32_t line = 0;
    int32_t column = 0;
    const char* message = nullptr;
    // Positions come back counted from zero and are shown counted from one.
    if (!parse_json(text.str(), out, &line, &column, &message)) {
        error = std::string(path) + ": " + (message ? message : "bad JSON") + " at line " +
                std::to_string(line + 1) + " column " + std::to_string(column + 1);
        return false;
    }
    return true;
}

// --- Key names -----------------------------------------------------------------------------

struct named_key {
    const char* name;
    int32_t code;
};

// Searched in both directions, from name to code and back, with the first match winning. The
// function keys are counted up from px_key_f1, so f3 is that code plus 2.
constexpr named_key session_keys[] = {
    {"backspace", px_key_backspace},
    {"tab", px_key_tab},
    {"enter", px_key_enter},
    {"escape", px_key_escape},
    {"space", px_key_space},
    {"delete", px_key_delete},
    {"keypad_enter", px_key_keypad_enter},
    {"up", px_key_up},
    {"down", px_key_down},
    {"right", px_key_right},
    {"left", px_key_left},
    {"insert", px_key_insert},
    {"home", px_key_home},
    {"end", px_key_end},
    {"pageup", px_key_pageup},
    {"pagedown", px_key_pagedown},
    {"f2", px_key_f1 + 1},
    {"f3", px_key_f1 + 2},
};

// Named keys go first; any other name must be exactly one character, which is then its own code,
// so "(" gives 40. A longer unknown name or invalid text of another length gives 0.
int32_t session_key_code(substring name) {
    for (const named_key& k : session_keys)
        if (name == substring(k.name))
            return k.code;
    const ustring one = utf8_to_u32string(name);
    return one.size() == 1 ? static_cast<int32_t>(one[0]) : 0;
}

// Codes outside the table, characters among them, give an empty string. That string lies in the
// caller's buffer and lasts no longer than the buffer does.
const char* session_key_name(int32_t code, char (&buffer)[5]) {
    for (const named_key& k : session_keys)
        if (k.code == code)
            return k.name;
    buffer[0] = 0;
    return buffer;
}

// --- Stand-in commands ---------------------------------------------------------------------

// "move" by characters (optionally extending): collapses a selection toward the direction or
// steps an empty region by one grapheme cluster.
class move_characters_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "move"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        substring by;
        // Any other unit, such as a move by words or lines, leaves the selection as it is.
        if (!args.is_object() || !args.get_string("by", by) || !(by == substring("characters")))
            return;
        bool forward = false;
        bool extend = false;
        value_get_member_bool(args, "forward", forward);
        value_get_member_bool(args, "extend", extend);
        // Gathered in a separate set, so the selection does not change while the loop walks over
        // it.
        RegionSet moved;
        for (SelectionRegion r : view->selection->selection) {
            // Without extend, a selection only collapses and no step is taken: 3 to 7 becomes a
            // caret at 7 going forward and at 3 going back.
            if (!extend && !r.empty()) {
                const int64_t p = forward ? r.end() : r.begin();
                moved.add(SelectionRegion(p, p));
                continue;
            }
            // Steps from b, the moving end. Extending keeps a where it was, so repeated moves grow
            // or shrink the selection around one fixed point.
            grapheme_iterator it(*view, r.b, forward);
            it.step();
            moved.add(SelectionRegion(extend ? r.a : it.position(), it.position()));
        }
        view_set_selection(*view, moved);
        view_show_selection(*view, false);
    }
};

// "insert_snippet" for the pairs of the key map: "contents" where "$0" marks the caret,
// "$SELECTION" stands for the selected text and "${0:$SELECTION}" selects it afterwards;
// a backslash takes the next character literally.
class pair_snippet_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "insert_snippet"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        ustring contents;
        if (!value_get_member_ustring(args, "contents", contents))
            return;
        TextBuffer& buffer = *view->buffer;
        if (buffer.read_only() || buffer.loading())
            return;
        RegionSet& selection = view->selection->selection;
        // Filled by index from the back, so the slots after i already hold final regions when
        // region i is handled.
        std::vector<SelectionRegion> placed(selection.size());
        // Goes from the last region to the first, because an edit shifts everything behind it: the
        // regions still to come keep their offsets.
        for (size_t i = selection.size(); i-- > 0;) {
            // selection refers to the view's own set and is not a copy, so the index is tested
            // again before each use.
            if (i >= selection.size())
                continue;
            const SelectionRegion r = selection[i];
            // Taken before the replacement, which removes this text from the buffer.
            const ustring selected = buffer.substr(r);
            ustring text;
            int64_t field_begin = -1;
            int64_t field_end = -1;
            for (size_t k = 0; k < contents.size(); ++k) {
                const usubstring rest(contents.data() + k, contents.data() + contents.size());
                // Tested before the markers, so a backslash followed by "$0" puts a plain "$0"
                // into the text. A backslash at the very end has nothing to escape and is inserted
                // itself.
                if (contents[k] == U'\\' && k + 1 < contents.size()) {
                    text += contents[++k];
                } else if (rest.starts_with(U"${0:$SELECTION}")) {
                    field_begin = static_cast<int64_t>(text.size());
                    text += selected;
                    field_end = static_cast<int64_t>(text.size());
                    // The marker is 15 characters long; 14 are skipped here and the loop adds the
                    // last. The 9 and the 1 in the branches below follow the same rule.
                    k += 14;
                } else if (rest.starts_with(U"$SELECTION")) {
                    text += selected;
                    k += 9;
                } else if (rest.starts_with(U"$0")) {
                    field_begin = field_end = static_cast<int64_t>(text.size());
                    k += 1;
                } else {
                    text += contents[k];
                }
            }
            // The buffer gets a copy, so r still holds the bounds from before the edit, which
            // start and delta need.
            SelectionRegion target = r;
            buffer.replace(target, text, false);
            const int64_t start = r.begin();
            // Contents without a caret marker leave the caret behind the inserted text.
            if (field_begin < 0)
                field_begin = field_end = static_cast<int64_t>(text.size());
            // With "(${0:$SELECTION})" on the region 4 to 7, the text is five characters, the
            // field is 1 to 4, and the new selection is 5 to 8.
            placed[i] = SelectionRegion(start + field_begin, start + field_end);
            // Earlier regions are untouched; later ones moved with the text.
            const int64_t delta = static_cast<int64_t>(text.size()) - r.size();
            // In the same example delta is 5 - 3 = 2, so each region behind this one moves on by
            // 2.
            for (size_t j = i + 1; j < placed.size(); ++j)
                placed[j] = SelectionRegion(placed[j].a + delta, placed[j].b + delta);
        }
        RegionSet next;
        for (const SelectionRegion& r : placed)
            next.add(r);
        // The new carets go in before the next three calls, which are handed nothing but the view;
        // scrolling to the selection comes last, when the text has settled.
        view_set_selection(*view, next);
        view_trim_auto_whitespace(*view);
        view_reindent_auto_whitespace(*view);
        view_show_selection(*view, false);
    }
};

// "run_macro_file" for macros shipped in the packages: a JSON array of {"command", "args"} run
// in order inside this command's edit, so the macro is one undo step.
class macro_file_command final : public text_command {
public:
    // Keeps only a reference to the packages, which have to live as long as the command.
    macro_file_command(text_command_host* host, shipped_packages& packages)
        : text_command(host), m_packages(packages) {}
    const char* name() const override { return "run_macro_file"; }
    void run_on_view(const SP<TextBufferView>&, const value& args) override {
        substring file;
        if (!args.is_object() || !args.get_string("file", file))
            return;
        std::string path = file.to_string();
        if (path.starts_with("res://"))
            path.erase(0, 6);
        value steps;
        std::string error;
        // A macro that cannot be read is logged and nothing is run; the caller gets no error back.
        if (!read_json_resource(m_packages.tree(), path.c_str(), steps, error)) {
            log_line() << error;
            return;
        }
        if (!steps.is_array())
            return;
        for (const value& step : steps.as_array()) {
            substring name;
            // An entry without a command name is passed over, and the ones after it still run.
            if (!step.is_object() || !step.get_string("command", name))
                continue;
            value step_args;
            step.get("args", step_args);
            // Looked up through the host, so a macro can use whatever commands the host knows.
            // Whether one is enabled is asked just before it runs, since an earlier step may have
            // changed the answer.
            command* c = host()->find_command(name);
            if (c && c->is_enabled(step_args))
                c->run(step_args);
        }
    }

private:
    shipped_packages& m_packages;
};

} // namespace

void install_session_key_names() {
    // Probe: an installed function knows "enter" without logging.
    static bool installed = false;
    // The key name functions are set for the whole process, so later shipped_packages objects find
    // the flag set and do nothing.
    if (!installed) {
        set_key_code_name_functions(session_key_code, session_key_name);
        installed = true;
    }
}

// Nothing here keeps or deletes these objects; they are handed to the host by the callback in the
// edit_session constructor.
std::vector<command*> make_session_commands(text_command_host& host, shipped_packages& packages) {
    return {new move_characters_command(&host), new pair_snippet_command(&host),
            new macro_file_command(&host, packages)};
}

// --- shipped_packages ----------------------------------------------------------------------------

class shipped_packages::recorder final : public notification_target {
public:
    explicit recorder(std::vector<std::string>& errors) : m_errors(errors) {}
    // Collects in the same list that the constructor writes to, so problems found by the syntax
    // loader or the metadata show up next to unreadable settings.
    void show_error(const std::string& text) override { m_errors.push_back(text); }

private:
    std::vector<std::string>& m_errors;
};

shipped_packages::shipped_packages(const std::string& packages_folder,
                                   const std::string& cache_folder,
                                   const std::vector<std::string>& extra_folders)
    : m_recorder(std::make_unique<recorder>(errors)) {
    // Has to come before the key map is read below, whose key names are resolved through the
    // installed functions.
    install_session_key_names();
    // What a program without a display wires up: bracket and scope queries of the buffers need
    // the scope selectors, the view its word and tag helpers.
    install_text_scope_selectors();
    install_view_editing_services();
    m_tree = std::make_unique<resource_loader>([](substring) { return nocase_then_bytes; },
                                               ".lumarin-package");
    // The extra folders share the "Packages/" prefix with the shipped ones, so their files are
    // addressed by the same kind of path.
    mount_list mounts{{"Packages/", packages_folder}};
    for (const std::string& folder : extra_folders)
        mounts.emplace_back("Packages/", folder);
    mounts.emplace_back("Cache/", cache_folder);
    m_tree->mount(mounts);
    // The finder, the loader and the metadata all get the tree itself, so it is mounted before
    // they are built, and the loader also needs the finder.
    m_finder = std::make_unique<SyntaxFinder>(m_tree.get());
    m_loader = std::make_unique<SyntaxLoader>(m_tree.get(), m_finder.get(), m_recorder.get());
    m_meta = std::make_unique<MetaInfoManager>(*m_tree, m_recorder.get());
    std::string error;
    // A file that cannot be read adds an error but does not stop construction: the preferences
    // then keep their default value, and the key map below stays without these bindings.
    if (!read_json_resource(*m_tree, "Packages/Default/Preferences.lumarin-settings", m_preferences,
                            error))
        errors.push_back(error);
    value key_map;
    if (read_json_resource(*m_tree, "Packages/Default/Default.lumarin-keymap", key_map, error))
        m_key_map.add_from_value(key_map);
    else
        errors.push_back(error);
}

shipped_packages::~shipped_packages() = default;

std::string shipped_packages::syntax_path_for(const std::string& file_name,
                                              const ustring& first_line) {
    const std::string plain = "Packages/Text/Plain text.tmLanguage";
    std::string path = m_finder->syntax_for_file_name(substring(file_name));
    // Plain text counts as no real answer, so the first line gets a say: a file named "build" that
    // starts with "#!/bin/sh" can still get a shell syntax. If the line says nothing either, the
    // result of the name stands.
    if (path.empty() || path == plain) {
        std::string by_line = m_finder->syntax_for_first_line(first_line);
        if (!by_line.empty())
            path = by_line;
    }
    return path.empty() ? plain : path;
}

SP<SyntaxLexer> shipped_packages::compiled_syntax(const std::string& path) {
    // A known path returns the same shared syntax object, so sessions for one language compile it
    // once.
    for (const auto& [known, syntax] : m_syntaxes)
        if (known == path)
            return syntax;
    SP<Syntax> syntax = m_loader->get_syntax(path);
    {
        // The guard covers the test and the compilation together and is released at the end of the
        // block, before the syntax is stored. The loader may hand back one that is already
        // compiled.
        lexing_guard guard(syntax.get());
        if (!syntax->is_compiled())
            syntax->compile();
    }
    m_syntaxes.emplace_back(path, syntax);
    return syntax;
}

// --- edit_session --------------------------------------------------------------------------

edit_session::edit_session(shipped_packages& packages, const std::string& file_name,
                           const ustring& text, SpellingRegistry* spelling)
    : m_packages(packages) {
    // Starts with the plain text syntax, because the real one is only known once the name and the
    // first line have been looked at.
    m_buffer = make_sp<TextBuffer>(packages.loader().plain_text_syntax(), nullptr, &packages.meta(),
                                   spelling);
    // If there is no line feed, find returns npos and the whole text is taken as the first line.
    m_syntax_path = packages.syntax_path_for(file_name, text.substr(0, text.find(U'\n')));
    m_buffer->storage().set_syntax(packages.compiled_syntax(m_syntax_path));
    m_buffer->insert(0, text, true);
    // The initial text went in as an edit. Clearing the history keeps undo from removing it, and
    // the buffer then counts as unmodified.
    m_buffer->clear_undo_history();
    m_buffer->mark_clean();

    value_object defaults;
    // Preferences that are not an object, for instance after a failed read, leave the defaults
    // empty.
    if (packages.preferences().is_object())
        defaults = packages.preferences().as_object();
    SP<settings> preferences = settings::settings_from_map(std::move(defaults));
    // Session settings are written to this layer and the defaults are its parent, so a key that is
    // not set here is looked up there. The packages' own preferences are not touched.
    m_layer = make_sp<settings>();
    m_layer->add_parent(preferences);
    m_view = make_sp<TextBufferView>(m_buffer, nullptr);
    m_view->set_settings(m_layer);
    // Drains what setting up the buffer and view has queued, before the host is built on them.
    run_ui_work();
    m_host =
        std::make_unique<headless_text_host>(m_view, true, [&packages](text_command_host& host) {
            return make_session_commands(host, packages);
        });
    // Lets commands read files by resource path through the package tree. Like the callback above,
    // it captures packages by reference.
    m_host->resource_reader = [&packages](substring path, char_buffer& out, uint64_t max_size) {
        return packages.tree().read_file(path, out, max_size);
    };
}

edit_session::~edit_session() {
    // The host uses the view, so it goes first. The queue is then drained while the buffer and the
    // view still exist, as members are destroyed only after this body.
    m_host.reset();
    run_ui_work();
}

// Takes the due entries out in one batch before running them, so work queued by an entry waits for
// the next call. A result of 0 means that nothing was due.
size_t edit_session::run_ui_work() {
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (work_queue_entry& entry : due)
        entry.item->run();
    return due.size();
}

bool edit_session::run(const std::string& name, const value& args) {
    return m_host->run_command(substring(name), args);
}

// The value goes into the layer first, since applying the settings reads from it; the work this
// queues is done before the call returns.
void edit_session::set_setting(const std::string& key, const value& v) {
    m_layer->set(substring(key), v);
    m_view->apply_settings();
    run_ui_work();
}

ustring edit_session::text() const {
    return m_buffer->text();
}

bool edit_session::press(const std::string& key) {
    binding_key pressed;
    // A name that cannot be parsed counts as not handled, which a script run lists as skipped.
    if (!parse_key(substring(key), pressed))
        return false;
    const std::vector<key_binding>& bindings = m_packages.key_map().bindings();
    // Searched from the end, so a binding that comes later in the key map wins over an earlier one
    // for the same key.
    for (size_t i = bindings.size(); i-- > 0;) {
        const key_binding& b = bindings[i];
        // Bindings of several keys in a row are passed over: each press is handled alone and
        // nothing is remembered between presses.
        if (b.key_count != 1)
            continue;
        const binding_key& k = b.keys[0];
        // A character of -1 in a binding stands for any character, but only for a press without
        // modifiers, so "a" can match it and "ctrl+a" cannot.
        const bool any_character =
            k.character == -1 && pressed.character > 0 && pressed.modifiers == 0;
        if (!(k == pressed) && !any_character)
            continue;
        bool holds = true;
        for (const context_condition& c : b.context) {
            // Every condition must be answered with yes; any other answer rules the binding out. A
            // binding without conditions applies everywhere.
            if (view_query_context(*m_view, c) != view_context_answer::yes) {
                holds = false;
                break;
            }
        }
        if (!holds)
            continue;
        substring name;
        value args;
        // The first binding that fits decides. If its command cannot be parsed or does not run,
        // the result is false and earlier bindings are not tried.
        if (!parse_command_string(substring(b.command), name, args))
            return false;
        return m_host->run_command(name, args);
    }
    // A key that types a character when nothing is bound to it.
    const int32_t typed = pressed.character > 0              ? pressed.character
                          : pressed.key_code == px_key_space ? U' '
                                                             : 0;
    // Space is handled as a named key, so it is turned into its character above. With modifiers
    // held nothing is typed, and an unbound "ctrl+a" returns false.
    if (typed > 0 && pressed.modifiers == 0) {
        const char32_t c = static_cast<char32_t>(typed);
        value_object args;
        args["characters"] =
            value::construct_from_string(usubstring_to_string(usubstring(&c, &c + 1)));
        // Typing goes through the same command path as a binding: an unbound "a" runs "insert"
        // with "characters" set to "a".
        return m_host->run_command("insert", value::construct_object_move(std::move(args)));
    }
    return false;
}
