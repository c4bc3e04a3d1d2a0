#pragma once
// An editing session without a window: the shipped packages (syntaxes, preference metadata, the
// default settings and key map) mounted from a folder, and one buffer with a view and a headless
// command host over them. The `lumarin_edit` tool, the editing tests, fuzzers and benchmarks run
// commands and key presses through it exactly as the text control would.
//
// UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "key_bindings.h"
#include "notification_manager.h"
#include "ref_counted.h"
#include "settings.h"
#include "syntax_lexer.h"
#include "text_command.h"
#include "value.h"

class MetaInfoManager;
class SpellingRegistry;
class SyntaxFinder;
class SyntaxLoader;
class TextBuffer;
class TextBufferView;
class resource_loader;

// The packages folder (one sub-folder per package, as in the source tree) mounted at "Packages/",
// with a cache folder at "Cache/".
class shipped_packages {
public:
    // `extra_folders` are mounted at "Packages/" after the shipped ones (test packages).
    shipped_packages(const std::string& packages_folder, const std::string& cache_folder,
                     const std::vector<std::string>& extra_folders = {});
    ~shipped_packages();
    shipped_packages(const shipped_packages&) = delete;
    shipped_packages& operator=(const shipped_packages&) = delete;

    // The syntax path for a file: by its name, else by its first line; plain text otherwise.
    std::string syntax_path_for(const std::string& file_name, const ustring& first_line);
    // "Packages/Default/Preferences.lumarin-settings" (null when missing or broken).
    const value& preferences() const { return m_preferences; }
    key_binding_set& key_map() { return m_key_map; }
    // The compiled syntax of a path, kept for the packages' lifetime (sessions come and go).
    SP<SyntaxLexer> compiled_syntax(const std::string& path);

    resource_loader& tree() { return *m_tree; }
    SyntaxLoader& loader() { return *m_loader; }
    MetaInfoManager& meta() { return *m_meta; }
    // What failed to load (a broken key map or settings file).
    std::vector<std::string> errors;

private:
    class recorder;
    std::unique_ptr<recorder> m_recorder;
    std::unique_ptr<resource_loader> m_tree;
    std::unique_ptr<SyntaxFinder> m_finder;
    std::unique_ptr<SyntaxLoader> m_loader;
    std::unique_ptr<MetaInfoManager> m_meta;
    value m_preferences;
    key_binding_set m_key_map;
    std::vector<std::pair<std::string, SP<SyntaxLexer>>> m_syntaxes;
};

class edit_session {
public:
    // A buffer holding `text`, with the syntax the file name (or first line) selects, and a view
    // whose settings layer lies over the default preferences. `spelling` (may be null) is the
    // buffer's spelling registry, as the application's manager is the editor's buffers'.
    edit_session(shipped_packages& packages, const std::string& file_name, const ustring& text,
                 SpellingRegistry* spelling = nullptr);
    ~edit_session();
    edit_session(const edit_session&) = delete;
    edit_session& operator=(const edit_session&) = delete;

    // Runs a command by name; false when there is none or it is disabled.
    bool run(const std::string& name, const value& args = value());
    // Presses one key ("enter", "ctrl+z", "(", "a"): the last binding of the key map whose key
    // and context match runs; a character key without a binding types the character. False
    // when nothing ran.
    bool press(const std::string& key);
    // Sets a view setting and applies it (tab_size, auto_indent, auto_match_enabled, ...).
    void set_setting(const std::string& key, const value& v);

    TextBuffer& buffer() { return *m_buffer; }
    TextBufferView& view() { return *m_view; }
    const SP<TextBufferView>& view_ref() const { return m_view; }
    headless_text_host& host() { return *m_host; }
    ustring text() const;
    // Runs the UI work that is due (the view's change notifications), as the UI loop would.
    static size_t run_ui_work();
    const std::string& syntax_path() const { return m_syntax_path; }

private:
    shipped_packages& m_packages;
    SP<TextBuffer> m_buffer;
    SP<TextBufferView> m_view;
    SP<settings> m_layer;
    std::unique_ptr<headless_text_host> m_host;
    std::string m_syntax_path;
};

// Installs key names for reading key maps when no program installed its own (the toolkit's
// names for the keys of typing and moving, and single characters).
void install_session_key_names();

// Stand-ins for commands that other parts of the editor provide (registered before the built-in
// table, so a built-in command of the same name replaces them): "move" by characters,
// "insert_snippet" with contents holding $0 and $SELECTION, and "run_macro_file" for the macros
// of the Default package.
std::vector<command*> make_session_commands(text_command_host& host, shipped_packages& packages);
