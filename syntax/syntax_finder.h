#pragma once
// SyntaxFinder: which syntax definition applies to a file, by its name and (compound) extension,
// by its first line, or by an explicit path.
//
// Every "*.tmLanguage" and "*.lumarin-syntax" of the resource tree is registered: its display
// name, base scope, first-line pattern, file extensions and hidden flag. A ".lumarin-syntax" next
// to a ".tmLanguage" of the same folder and stem supersedes it. What the definitions say is kept in
// the syntax summary ("Cache/Default/Syntax Summary.cache"), trusted while the list of definition
// files, their modification times and their content tags (resource_loader::content_tag: what a
// zip member or a just-changed loose file is known by besides its time) are unchanged and it was
// made by this build's readers, so a start with the same packages parses no definition. The
// extensions users assign live in each syntax's settings file ("<stem>.lumarin-settings", keys
// "extensions" and "hidden_extensions"), registered after all the definitions, so they win.
//
// A rescan runs whenever a definition or a settings file changes. The finder publishes a 64-bit
// change value (an observable): the first 8 bytes of the MD5 of the summary's digest and the
// settings' digest; listeners hear of it after a rescan that changed it.
//
// Threads: every query takes the finder's lock and may run on any thread. Rescans and listener
// calls run on the thread of the resource tree's notifications (the UI thread). The finder's lock
// is never held while another syntax lock is taken.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ref_counted.h"
#include "stream_source.h"
#include "string_hash_map.h"
#include "substring.h"
#include "syntax_resolution.h"
#include "usubstring.h"

struct cache_key;

class menu_loader;
class onig_pattern;
class resource_loader;
class settings_loader;
struct critical_section;

// What the summary records of one definition file; an empty path marks a file that did not read.
struct syntax_summary_entry {
    std::string path;
    std::string name;
    std::string scope;
    std::string first_line_match;
    std::vector<std::string> extensions;
    bool hidden = false;
};

// A summary file's contents: the definition files with their modification times and content
// tags, then one entry per file.
struct syntax_summary {
    std::vector<std::string> files;
    std::vector<uint64_t> times;
    std::vector<uint64_t> content_tags;
    std::vector<syntax_summary_entry> entries;
};

// The summary's body (little-endian; strings as u32 length + bytes).
std::string encode_syntax_summary(const syntax_summary& summary);
// False for a body that is truncated, overlong or otherwise malformed (then `out` is not to be
// used). Counts are checked against the bytes left before anything is allocated.
bool decode_syntax_summary(substring body, syntax_summary& out);
// The first 8 bytes of the MD5 of `bytes`, read as a little-endian word.
uint64_t md5_word(substring bytes);
// A UTF-8 text with every code point mapped to lower case; empty for text that is not UTF-8.
std::string fold_extension(substring text);
// The major mode an Emacs mode line in `line` names ("-*- mode: sh -*-", "-*- C++ -*-"), in ASCII
// lower case without a "-mode" suffix; empty when the line names none.
std::string emacs_major_mode(substring line);

class SyntaxFinder {
public:
    static constexpr uint32_t summary_magic = 0x38ED4338;
    // Raise when the summary's body changes; the cache's maker version also carries the
    // definition readers' version (summary_key).
    static constexpr uint32_t summary_format_version = 1;
    // What the summary cache file must have been written for.
    static cache_key summary_key();
    static constexpr const char* summary_path = "Cache/Default/Syntax Summary.cache";
    static constexpr const char* plain_text_path = "Packages/Text/Plain text.tmLanguage";

    struct extension_entry {
        std::string extension;
        bool hidden = false;
        friend bool operator==(const extension_entry&, const extension_entry&) = default;
    };
    // One registered syntax, for the file dialogs: its name (empty: show the path's stem) and its
    // extensions in registration order.
    struct syntax_info {
        std::string path;
        std::string name;
        bool hidden = false;
        std::vector<extension_entry> extensions;
    };

    // Watches `resources` for definition and settings files and rescans once. `settings` and
    // `menus` may be null: without settings no assigned extensions are known; without menus no
    // syntax menu is built. All three must outlive the finder.
    SyntaxFinder(resource_loader* resources, settings_loader* settings = nullptr,
                 menu_loader* menus = nullptr);
    ~SyntaxFinder();
    SyntaxFinder(const SyntaxFinder&) = delete;
    SyntaxFinder& operator=(const SyntaxFinder&) = delete;

    // find_syntax_by_file_name, or the plain-text syntax's path when nothing matches.
    std::string syntax_for_file_name(substring name) const;
    // The syntax for a file name or path by its whole name, then by ever shorter extensions
    // ("x.tar.gz", "tar.gz", "gz"); empty when none matches.
    std::string find_syntax_by_file_name(substring name) const;
    // The syntax a file's first line chooses. `text` is the first line, optionally followed by
    // '\n' and the second. An Emacs mode line ("-*- mode: python -*-", "-*- Python -*-") on the
    // first line, or on the second after a "#!" line, picks the syntax whose display name is the
    // mode's (through a table of mode aliases, case-insensitively), else the one owning the mode
    // as an extension. Otherwise the last registered first-line rule whose pattern occurs in the
    // first line; empty when none does.
    std::string syntax_for_first_line(usubstring text) const;
    // The path itself when registered; else its ".lumarin-syntax" twin when that is registered;
    // else the path unchanged.
    std::string resolve_syntax_path(substring path) const;
    bool is_registered(substring path) const;
    // The display name, else the file stem of the path.
    std::string syntax_name(substring path) const;
    // The base scope, else empty.
    std::string syntax_scope(substring path) const;
    // Base scope -> syntax path (a later syntax with the same scope replaces an earlier one).
    syntax_scope_table scope_table() const;
    // Every registered syntax, by path.
    std::vector<syntax_info> syntaxes() const;
    // The owner of an extension: exact, then lower-cased, then through the folded table.
    std::string lookup_extension(substring extension) const;

    // Makes files with `extension` open with `syntax_path` from now on: registers it and moves it,
    // in the user's copies of the settings files, from its old owner's "extensions" to the new
    // owner's. Needs a settings loader for the lasting part. Nothing for an empty extension.
    void assign_extension(substring extension, substring syntax_path);

    // Reads the definitions (or the summary) and the settings files again.
    void rescan();

    // The change value; listeners are called after a rescan that changed it.
    stream_source<uint64_t>& change_source() { return m_change; }
    uint64_t change_value() const { return m_change.get(); }
    // Times the summary was generated rather than read (tests and benchmarks).
    uint64_t summary_generations() const { return m_summary_generations; }

private:
    struct syntax_record {
        std::string name;
        bool hidden = false;
        std::vector<extension_entry> extensions;
    };
    struct first_line_rule {
        SP<onig_pattern> pattern;
        std::string path;
    };

    // Under the lock.
    void clear_tables();
    void register_extension(const std::string& path, const std::string& extension, bool hidden);
    std::string lookup_extension_locked(substring extension) const;
    std::string find_by_file_name_locked(substring name) const;
    // The syntax of an Emacs major mode name (lower case), or empty.
    std::string syntax_for_mode_locked(const std::string& mode) const;
    // The summary for the sorted file records: read from the cache when it matches, else
    // generated and written. Sets `digest` to the digest of its body.
    syntax_summary load_syntax_summary(const std::vector<std::string>& files,
                                       const std::vector<uint64_t>& times,
                                       const std::vector<uint64_t>& content_tags, uint64_t& digest);
    void register_entry(const syntax_summary_entry& entry);
    // Registers the extensions of every syntax's settings file; the digest of what was read.
    uint64_t register_settings_extensions(const std::vector<std::string>& files);
    // Builds the syntax menu from the definition files and the summary's names.
    void build_menu(const std::vector<std::string>& files,
                    const std::vector<syntax_summary_entry>& entries);

    resource_loader* m_resources;
    settings_loader* m_settings;
    menu_loader* m_menus;
    critical_section* m_lock = nullptr;

    string_hash_map<std::string> m_extensions;
    string_hash_map<std::string> m_folded_extensions;
    string_hash_map<syntax_record> m_syntaxes;
    syntax_scope_table m_scopes;
    string_hash_map<std::string> m_names;
    string_hash_map<std::string> m_scope_by_syntax;
    std::vector<first_line_rule> m_first_line_rules;

    observable<uint64_t> m_change{0};
    uint64_t m_summary_generations = 0;
};

// The settings file of a syntax file: its stem with ".lumarin-settings"
// ("Packages/Markdown/Markdown.lumarin-syntax" -> "Markdown.lumarin-settings").
std::string syntax_settings_file_name(substring syntax_path);
