/*
 * Finds the syntax definition for a file, from its name, its first line or a mode line, and keeps
 * the tables this needs. rescan() rebuilds the tables under m_lock: it collects the definition
 * files, takes their headers from a cached summary or by reading the files, registers them, adds
 * the extensions from settings and builds the menu. Lookups take the same lock, and the helpers
 * ending in _locked expect it to be held. After the lock is released, a digest of summary and
 * settings decides whether listeners are told. assign_extension() changes the tables and the
 * user's settings together.
 */
#include "syntax_finder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "arena.h"
#include "cache_file.h"
#include "case_folding.h"
#include "char_buffer.h"
#include "file_system.h"
#include "lock.h"
#include "log.h"
#include "md5.h"
#include "onig_pattern.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "settings_loader.h"
#include "syntax_definition_cache.h"
#include "syntax_menu.h"
#include "unicode.h"
#include "ustring.h"
#include "value.h"

// ---- summary body ----

namespace {

// Low byte first whatever the machine's byte order, as body_reader::word expects: 0x01020304
// becomes 04 03 02 01.
void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

void put_u64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// The length goes first, so a string may hold any byte, including zero. It is stored in 32 bits,
// which a longer string would not fit.
void put_string(std::string& out, substring s) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out.append(s.begin, s.size());
}

void put_strings(std::string& out, const std::vector<std::string>& list) {
    put_u32(out, static_cast<uint32_t>(list.size()));
    for (const std::string& s : list)
        put_string(out, s);
}

// Reads the body front to back; any read past the end sets `failed` and yields zeros.
class body_reader {
public:
    // Keeps pointers into `body` and copies nothing, so the bytes must outlive the reader.
    explicit body_reader(substring body) : m_at(body.begin), m_end(body.end) {}
    bool failed() const { return m_failed; }
    bool at_end() const { return m_at == m_end; }

    // Reads 1 to 8 bytes, low byte first. Failure is lasting: once set, later calls return 0
    // without moving, so a caller can read a whole group of fields and check failed() once.
    uint64_t word(int bytes) {
        if (m_failed || m_end - m_at < bytes) {
            m_failed = true;
            return 0;
        }
        uint64_t v = 0;
        // The cast through unsigned char matters where char is signed: a byte 0xFF would otherwise
        // widen to all ones and spoil the higher bytes.
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(m_at[i])) << (8 * i);
        m_at += bytes;
        return v;
    }
    // A count of items each taking at least `min_item_size` bytes: more than the bytes left
    // allow fails, so a damaged count never makes a large allocation.
    uint32_t count(size_t min_item_size) {
        // The product below is taken in 64 bits, so a large count cannot wrap round to a small
        // one. With 20 bytes left, a count of 2 items of 8 bytes passes (16) and 3 fails (24).
        const uint32_t n = static_cast<uint32_t>(word(4));
        if (!m_failed &&
            static_cast<uint64_t>(n) * min_item_size > static_cast<uint64_t>(m_end - m_at))
            m_failed = true;
        return m_failed ? 0 : n;
    }
    // count(1) has already made sure that n bytes are left, so the copy needs no check of its own.
    std::string string() {
        const uint32_t n = count(1);
        if (m_failed)
            return std::string();
        std::string s(m_at, n);
        m_at += n;
        return s;
    }
    // Four bytes is the least a string can take, its length alone. After a failure n is 0 and
    // `out` ends up empty.
    void strings(std::vector<std::string>& out) {
        const uint32_t n = count(4);
        out.clear();
        out.reserve(n);
        for (uint32_t i = 0; i < n && !m_failed; ++i)
            out.push_back(string());
    }

private:
    const char* m_at;
    const char* m_end;
    bool m_failed = false;
};

// Gives a view into `path`: the whole of it when there is no '/', and an empty one when it ends in
// '/'.
substring file_name_of(substring path) {
    const char* slash = path.end;
    while (slash != path.begin && slash[-1] != '/')
        --slash;
    return substring(slash, path.end);
}

// The path without the extension of its file name.
substring without_extension(substring path) {
    // Searching the file name alone keeps a dot in a folder from counting: "a.b/c" is returned
    // whole, while "a.b/c.d" gives "a.b/c".
    const substring name = file_name_of(path);
    for (const char* p = name.end; p != name.begin; --p)
        if (p[-1] == '.')
            return substring(path.begin, p - 1);
    return path;
}

// Cuts the last extension only: "Packages/X/a.b.c" gives "a.b".
std::string file_stem(substring path) {
    const substring name = file_name_of(path);
    return without_extension(name).to_string();
}

// `extension` comes without its dot. The size test asks for at least one byte more than the
// extension, which makes the look at the byte before it valid.
bool has_extension(substring path, substring extension) {
    return path.size() > extension.size() &&
           substring(path.end - extension.size(), path.end) == extension &&
           path.end[-static_cast<ptrdiff_t>(extension.size()) - 1] == '.';
}

// The strings of a settings list; a missing key or another kind gives none.
std::vector<std::string> string_list(const settings& s, substring key) {
    std::vector<std::string> out;
    const value* v = s.get(key);
    if (v && v->is_array())
        for (const value& item : v->as_array())
            if (item.is_string())
                out.push_back(item.as_string());
    return out;
}

// Entry i is file i's, or the empty entry of a file that did not read.
bool entries_match_files(const syntax_summary& summary) {
    // Guards a summary read from the cache, since register_entry() trusts the path in an entry:
    // one that names another file would register a syntax that was never found.
    if (summary.entries.size() != summary.files.size())
        return false;
    for (size_t i = 0; i < summary.files.size(); ++i)
        if (!summary.entries[i].path.empty() && summary.entries[i].path != summary.files[i])
            return false;
    return true;
}

void put_list(std::string& out, const std::vector<std::string>& list) {
    put_strings(out, list);
}

} // namespace

// decode_syntax_summary() reads the fields in this same order. A change of the layout needs a new
// summary_format_version, which is part of the cache key, so that bodies in the old layout are not
// taken.
std::string encode_syntax_summary(const syntax_summary& summary) {
    std::string out;
    put_strings(out, summary.files);
    put_u32(out, static_cast<uint32_t>(summary.times.size()));
    for (uint64_t t : summary.times)
        put_u64(out, t);
    put_u32(out, static_cast<uint32_t>(summary.content_tags.size()));
    for (uint64_t t : summary.content_tags)
        put_u64(out, t);
    put_u32(out, static_cast<uint32_t>(summary.entries.size()));
    for (const syntax_summary_entry& e : summary.entries) {
        put_string(out, e.path);
        put_string(out, e.name);
        put_string(out, e.scope);
        put_string(out, e.first_line_match);
        out.push_back(e.hidden ? 1 : 0);
        put_strings(out, e.extensions);
    }
    return out;
}

// On false, `out` may be partly filled; load_syntax_summary() then overwrites all of its fields.
bool decode_syntax_summary(substring body, syntax_summary& out) {
    body_reader in(body);
    in.strings(out.files);
    const uint32_t times = in.count(8);
    out.times.clear();
    out.times.reserve(times);
    for (uint32_t i = 0; i < times && !in.failed(); ++i)
        out.times.push_back(in.word(8));
    const uint32_t tags = in.count(8);
    out.content_tags.clear();
    out.content_tags.reserve(tags);
    for (uint32_t i = 0; i < tags && !in.failed(); ++i)
        out.content_tags.push_back(in.word(8));
    // An entry takes at least four string lengths, the hidden byte and an extension count.
    const uint32_t entries = in.count(21);
    out.entries.clear();
    out.entries.reserve(entries);
    for (uint32_t i = 0; i < entries && !in.failed(); ++i) {
        syntax_summary_entry e;
        e.path = in.string();
        e.name = in.string();
        e.scope = in.string();
        e.first_line_match = in.string();
        // The writer puts only 0 or 1 here, so another value means the body is damaged, even if
        // its lengths happen to fit.
        const uint64_t hidden = in.word(1);
        if (hidden > 1)
            return false;
        e.hidden = hidden == 1;
        in.strings(e.extensions);
        out.entries.push_back(std::move(e));
    }
    // Bytes left after the last entry count as damage too, not only a body that is too short.
    return !in.failed() && in.at_end();
}

// Works on code points and not bytes, so letters outside ASCII are folded as well. Each code point
// maps to exactly one, which is why the result is sized in advance.
std::string fold_extension(substring text) {
    const ustring code_points = utf8_to_u32string(text);
    if (code_points.empty())
        return std::string();
    ustring lower(code_points.size(), U'\0');
    for (size_t i = 0; i < code_points.size(); ++i)
        lower[i] = codepoint_to_lower(code_points[i]);
    return utf32_to_string(lower);
}

// The folder plays no part: two syntaxes with the same stem in different packages share one
// settings file, as "Packages/A/C.tmLanguage" and "Packages/B/C.lumarin-syntax" both give
// "C.lumarin-settings".
std::string syntax_settings_file_name(substring syntax_path) {
    return file_stem(syntax_path) + ".lumarin-settings";
}

// ---- SyntaxFinder ----

SyntaxFinder::SyntaxFinder(resource_loader* resources, settings_loader* settings,
                           menu_loader* menus)
    : m_resources(resources), m_settings(settings), m_menus(menus) {
    // Comes first because the listener added below and the rescan() at the end both need the lock.
    new_critical_section(&m_lock);
    if (m_resources) {
        // Settings files are watched beside the definitions because their extension lists also
        // feed the tables.
        std::vector<file_pattern> patterns{make_file_pattern("*.lumarin-settings"),
                                           make_file_pattern("*.tmLanguage"),
                                           make_file_pattern("*.lumarin-syntax")};
        m_resources->add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                                   std::move(patterns), [this] { rescan(); }));
    }
    rescan();
}

// The listener holds `this` and calls rescan(), so it is removed before the tables and the lock it
// would use are gone.
SyntaxFinder::~SyntaxFinder() {
    if (m_resources)
        m_resources->remove_and_delete_change_listener(this);
    clear_tables();
    delete_critical_section(&m_lock);
}

// Takes no lock itself: rescan() calls it with the lock held, and the destructor after the
// listener is removed. A new table filled by rescan() has to be cleared here too, or entries of
// deleted files would stay.
void SyntaxFinder::clear_tables() {
    m_extensions.clear();
    m_folded_extensions.clear();
    m_syntaxes.clear();
    m_scopes.clear();
    m_names.clear();
    m_scope_by_syntax.clear();
    m_first_line_rules.clear();
}

// Differs from find_syntax_by_file_name() only when nothing matches: that one returns an empty
// string, this one the plain text syntax.
std::string SyntaxFinder::syntax_for_file_name(substring name) const {
    std::string path = find_syntax_by_file_name(name);
    return path.empty() ? std::string(plain_text_path) : path;
}

std::string SyntaxFinder::find_syntax_by_file_name(substring name) const {
    critical_section_guard guard(&m_lock);
    return find_by_file_name_locked(name);
}

std::string SyntaxFinder::find_by_file_name_locked(substring name) const {
    // Tries the whole name first and then ever shorter endings, so the most specific entry wins.
    // "a.tar.gz" is looked up as "a.tar.gz", "tar.gz" and "gz"; "Makefile" just as itself; and
    // ".bashrc" also just as itself, since a leading dot is no separator.
    substring n = file_name_of(name);
    for (;;) {
        std::string found = lookup_extension_locked(n);
        if (!found.empty())
            return found;
        // The next separator: a '.' past the first character that is neither the last character
        // nor followed by another '.'.
        const char* separator = nullptr;
        for (const char* p = n.begin + 1; p < n.end; ++p) {
            if (*p == '.' && p + 1 < n.end && p[1] != '.') {
                separator = p;
                break;
            }
        }
        if (!separator)
            return std::string();
        // The rest is at least one character long and shorter than before, so the loop ends.
        n = substring(separator + 1, n.end);
    }
}

std::string SyntaxFinder::lookup_extension(substring extension) const {
    critical_section_guard guard(&m_lock);
    return lookup_extension_locked(extension);
}

std::string SyntaxFinder::lookup_extension_locked(substring extension) const {
    // Exact spelling goes first, which lets "C" and "c" belong to different syntaxes.
    if (const std::string* s = m_extensions.find_value(extension))
        return *s;
    const std::string lower = fold_extension(extension);
    if (lower.empty())
        return std::string();
    // The lower-case form is tried among the exact spellings before the folded ones: a file ending
    // in "H" finds an entry "h" here, ahead of whatever the folded table has.
    if (const std::string* s = m_extensions.find_value(lower))
        return *s;
    // Reached when the entry itself has capitals: with "Rakefile" registered, "rakefile" is found
    // only in this table.
    if (const std::string* s = m_folded_extensions.find_value(lower))
        return *s;
    return std::string();
}

namespace {

// Removes spaces and tabs only. The result is a view into the argument, so the text behind it has
// to stay alive.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Changes A to Z and leaves other bytes alone, so UTF-8 text stays valid and the locale has no
// effect.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Emacs mode names whose syntax goes by another name here.
struct mode_alias {
    // Must be lower case and without "-mode", because emacs_major_mode() delivers it in that form
    // and the comparison is exact.
    const char* mode;
    const char* syntax_name;
};
// A mode needs a row only when it differs from the display name by more than case: "python" finds
// "Python" without one. The first matching row is used.
constexpr mode_alias mode_aliases[] = {
    {"sh", "Shell Script"},
    {"shell-script", "Shell Script"},
    {"bash", "Shell Script"},
    {"bash-ts", "Shell Script"},
    {"zsh", "Shell Script"},
    {"ksh", "Shell Script"},
    {"c++", "C++"},
    {"c++-ts", "C++"},
    {"cpp", "C++"},
    {"c-ts", "C"},
    {"js", "JavaScript"},
    {"js2", "JavaScript"},
    {"js-jsx", "JavaScript"},
    {"rjsx", "JavaScript"},
    {"js-ts", "JavaScript"},
    {"javascript", "JavaScript"},
    {"typescript-ts", "TypeScript"},
    {"ts", "TypeScript"},
    {"makefile", "Makefile"},
    {"makefile-gmake", "Makefile"},
    {"makefile-automake", "Makefile"},
    {"makefile-bsdmake", "Makefile"},
    {"makefile-imake", "Makefile"},
    {"gnumakefile", "Makefile"},
    {"make", "Makefile"},
    {"python-ts", "Python"},
    {"conf", "INI"},
    {"conf-unix", "INI"},
    {"conf-windows", "INI"},
    {"conf-space", "INI"},
    {"nxml", "XML"},
    {"sgml", "XML"},
    {"mhtml", "HTML"},
    {"web", "HTML"},
    {"html-ts", "HTML"},
    {"gfm", "Markdown"},
    {"go-ts", "Go"},
    {"rust-ts", "Rust"},
    {"css-ts", "CSS"},
    {"java-ts", "Java"},
    {"dockerfile-ts", "Dockerfile"},
    {"yaml-ts", "YAML"},
    {"cmake-ts", "CMake"},
    {"toml-ts", "TOML"},
    {"text", "Plain Text"},
    {"fundamental", "Plain Text"},
};

} // namespace

std::string emacs_major_mode(substring line) {
    const std::string_view text = line.view();
    const size_t open = text.find("-*-");
    if (open == std::string_view::npos)
        return std::string();
    // Starting after the three opening characters keeps the two marks from overlapping: in "-*-*-"
    // a search from the next character would find a second mark inside the first.
    const size_t close = text.find("-*-", open + 3);
    if (close == std::string_view::npos)
        return std::string();
    std::string_view body = text.substr(open + 3, close - open - 3);
    std::string_view mode;
    // A colon anywhere between the marks selects the form with variables; without one, the text up
    // to a ';' is the mode.
    if (body.find(':') == std::string_view::npos) {
        // "-*- Python -*-" names the mode alone.
        mode = trimmed(body.substr(0, body.find(';')));
    } else {
        // "-*- coding: utf-8; mode: sh -*-": the first "mode" variable.
        while (!body.empty()) {
            const size_t end = body.find(';');
            std::string_view item = body.substr(0, end);
            // Moves past the item before looking at it, so the loop ends even if no item is a
            // mode. An item without a colon is skipped.
            body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
            const size_t colon = item.find(':');
            if (colon != std::string_view::npos &&
                ascii_lower(trimmed(item.substr(0, colon))) == "mode") {
                mode = trimmed(item.substr(colon + 1));
                break;
            }
        }
    }
    // Lower case comes before the suffix test, so "Python-Mode" gives "python" as well. A mode
    // that is just "-mode" is left as it is, since cutting it would leave nothing.
    std::string out = ascii_lower(mode);
    // Some write the mode's function name ("python-mode").
    if (out.size() > 5 && out.ends_with("-mode"))
        out.resize(out.size() - 5);
    // Two words between the marks are not a mode name, so such a line counts as having none.
    if (out.find_first_of(" \t") != std::string::npos)
        return std::string();
    return out;
}

// Turns the mode into a display name through mode_aliases and looks for a syntax of that name:
// "sh" becomes "Shell Script", compared as "shell script". The caller holds m_lock.
std::string SyntaxFinder::syntax_for_mode_locked(const std::string& mode) const {
    std::string name = mode;
    for (const mode_alias& alias : mode_aliases) {
        if (mode == alias.mode) {
            name = alias.syntax_name;
            break;
        }
    }
    const std::string folded = fold_extension(name);
    if (folded.empty())
        return std::string();
    // By display name; of two syntaxes with the same name the first path, so the answer never
    // depends on the table's layout.
    std::string found;
    for (const auto& entry : m_names) {
        // Hidden syntaxes are passed over in the search by name. The extension lookup at the end
        // makes no such test.
        const syntax_record* record = m_syntaxes.find_value(entry.key);
        if (record && record->hidden)
            continue;
        if (fold_extension(entry.value) == folded && (found.empty() || entry.key < found))
            found = entry.key;
    }
    if (!found.empty())
        return found;
    // Uses the mode as written and not its alias, so "sh" can still be found as an extension when
    // no syntax is called "Shell Script".
    return lookup_extension_locked(mode);
}

std::string SyntaxFinder::syntax_for_first_line(usubstring text) const {
    // Without a newline this is text.end, and the whole text is the first line.
    const char32_t* line_end = std::find(text.begin, text.end, U'\n');
    const usubstring line(text.begin, line_end);
    // An Emacs mode line on the first line, or on the second after a "#!" line, is the author's
    // own choice and goes before any pattern.
    std::string mode = emacs_major_mode(substring(usubstring_to_string(line)));
    // The second line counts only when the first starts with "#!" and has no mode of its own. The
    // test against text.end makes sure there is a newline to step over below.
    if (mode.empty() && line.size() >= 2 && line.begin[0] == U'#' && line.begin[1] == U'!' &&
        line_end != text.end) {
        const char32_t* second_end = std::find(line_end + 1, text.end, U'\n');
        mode =
            emacs_major_mode(substring(usubstring_to_string(usubstring(line_end + 1, second_end))));
    }
    // Taken only now, because finding the mode needs nothing but the text.
    critical_section_guard guard(&m_lock);
    if (!mode.empty()) {
        // A mode that no syntax answers to is not final: the patterns below still get their turn.
        std::string found = syntax_for_mode_locked(mode);
        if (!found.empty())
            return found;
    }
    onig_region region;
    // Backwards, so of several matching rules the one registered last wins, as the last
    // registration also wins for an extension.
    for (auto it = m_first_line_rules.rbegin(); it != m_first_line_rules.rend(); ++it) {
        onig_match match;
        match.region = region.get();
        try {
            // Searches within the first line only, and anywhere in it, so a pattern meant for the
            // start has to say so with '^'.
            if (onig_pattern_search(line.begin, line.end, line.begin, line.end, match, it->pattern))
                return it->path;
        } catch (const oniguruma::regex_error& e) {
            // A search past the engine's bounds counts as no match.
            log_line() << "regex error: " << e.what();
        }
    }
    return std::string();
}

std::string SyntaxFinder::resolve_syntax_path(substring path) const {
    critical_section_guard guard(&m_lock);
    if (m_syntaxes.contains(path))
        return path.to_string();
    // Serves paths that still name a ".tmLanguage" superseded by a ".lumarin-syntax":
    // "Packages/C/C.tmLanguage" gives "Packages/C/C.lumarin-syntax" if that one is registered.
    const std::string twin = without_extension(path).to_string() + ".lumarin-syntax";
    // The size comparison is false for a path without an extension, which therefore gets no twin.
    if (without_extension(path).size() < path.size() && m_syntaxes.contains(twin))
        return twin;
    // An unknown path comes back unchanged, so the result does not show whether the syntax exists;
    // is_registered() does.
    return path.to_string();
}

bool SyntaxFinder::is_registered(substring path) const {
    critical_section_guard guard(&m_lock);
    return m_syntaxes.contains(path);
}

std::string SyntaxFinder::syntax_name(substring path) const {
    critical_section_guard guard(&m_lock);
    // Definitions without a name have no row in m_names, so they and unknown paths go by their
    // file stem.
    if (const std::string* name = m_names.find_value(path))
        return *name;
    return file_stem(path);
}

std::string SyntaxFinder::syntax_scope(substring path) const {
    critical_section_guard guard(&m_lock);
    const std::string* scope = m_scope_by_syntax.find_value(path);
    return scope ? *scope : std::string();
}

// Returns a copy made under the lock, which the caller can use while a rescan replaces the table.
syntax_scope_table SyntaxFinder::scope_table() const {
    critical_section_guard guard(&m_lock);
    return m_scopes;
}

std::vector<SyntaxFinder::syntax_info> SyntaxFinder::syntaxes() const {
    std::vector<syntax_info> out;
    {
        critical_section_guard guard(&m_lock);
        for (const auto& n : m_syntaxes)
            out.push_back({n.key, n.value.name, n.value.hidden, n.value.extensions});
    }
    // Sorted by path because the table has no useful order, and after the lock is released because
    // `out` is already a copy.
    std::sort(out.begin(), out.end(),
              [](const syntax_info& a, const syntax_info& b) { return a.path < b.path; });
    return out;
}

void SyntaxFinder::register_extension(const std::string& path, const std::string& extension,
                                      bool hidden) {
    // The last registration takes the extension, in both tables. The record of the earlier syntax
    // still lists it, so syntaxes() can show one extension under two syntaxes. The caller holds
    // m_lock.
    m_extensions.find_or_insert(extension) = path;
    m_folded_extensions.find_or_insert(fold_extension(extension)) = path;
    syntax_record& record = m_syntaxes.find_or_insert(path);
    // An entry that is already in the record, as when settings repeat an extension of the
    // definition, is not added again.
    const extension_entry entry{extension, hidden};
    if (std::find(record.extensions.begin(), record.extensions.end(), entry) ==
        record.extensions.end())
        record.extensions.push_back(entry);
}

void SyntaxFinder::rescan() {
    uint64_t summary_digest = 0;
    uint64_t settings_digest = 0;
    {
        // Held from clearing to the menu, so that a lookup from another thread waits and does not
        // see half-filled tables.
        critical_section_guard guard(&m_lock);
        clear_tables();

        // Every definition file, ordered by path without extension (ASCII letters folded), so
        // that the files of one folder and stem stand together, the ".tmLanguage" first.
        std::vector<file_info> records;
        arena record_paths;
        if (m_resources) {
            // The order of these two searches matters: the stable sort keeps it for equal keys,
            // which puts the ".tmLanguage" right before its twin.
            m_resources->find_files("*.tmLanguage", records, record_paths);
            m_resources->find_files("*.lumarin-syntax", records, record_paths);
        }
        std::stable_sort(
            records.begin(), records.end(), [](const file_info& a, const file_info& b) {
                return without_extension(a.path).compare_nocase(without_extension(b.path)) < 0;
            });
        // A ".lumarin-syntax" supersedes the ".tmLanguage" of the same folder and stem.
        std::vector<std::string> files;
        std::vector<uint64_t> times;
        std::vector<uint64_t> tags;
        // Looking one record ahead is enough because of the sort. For "a.tmLanguage" followed by
        // "a.lumarin-syntax" only the second is kept. The three lists grow together, so index i
        // means the same file in each.
        for (size_t i = 0; i < records.size(); ++i) {
            if (i + 1 < records.size() && has_extension(records[i].path, "tmLanguage") &&
                without_extension(records[i].path) == without_extension(records[i + 1].path))
                continue;
            files.push_back(records[i].path.to_string());
            times.push_back(static_cast<uint64_t>(records[i].modification_time));
            tags.push_back(m_resources->content_tag(records[i].path, records[i]));
        }

        const syntax_summary summary = load_syntax_summary(files, times, tags, summary_digest);
        // Entries are registered before the settings, and register_extension() overwrites, so an
        // extension in a settings file wins over one in a definition.
        for (const syntax_summary_entry& entry : summary.entries)
            register_entry(entry);
        if (m_settings)
            settings_digest = register_settings_extensions(files);
        if (m_menus)
            build_menu(files, summary.entries);
    }

    // Both digests through MD5: a change of either always changes the value, and without
    // settings the value still follows the definitions.
    std::string both;
    put_u64(both, summary_digest);
    put_u64(both, settings_digest);
    const uint64_t value = md5_le64(both.data(), both.size());
    // Compared and announced with the lock released, so listeners do not run inside it. A rescan
    // that ends in the same summary and settings tells nobody, although the tables were rebuilt.
    if (value != m_change.get()) {
        m_change.set(value);
        m_change.notify_listeners();
    }
}

void SyntaxFinder::register_entry(const syntax_summary_entry& entry) {
    // An empty path marks a file that failed to read; its place in the list exists only to keep
    // the indices in step.
    if (entry.path.empty())
        return;
    const substring name = file_name_of(entry.path);
    if (name == substring("HTML.tmLanguage") || name == substring("HTML (Rails).tmLanguage")) {
        log_line() << "ignoring deprecated syntax definition: " << entry.path;
        return;
    }
    for (const std::string& e : entry.extensions)
        register_extension(entry.path, e, false);
    // Makes a record even for a definition without extensions, which is what lets is_registered()
    // and the menu know it.
    syntax_record& record = m_syntaxes.find_or_insert(entry.path);
    record.name = entry.name;
    record.hidden = entry.hidden;
    if (!entry.scope.empty()) {
        // When two definitions share a scope, the later one takes it here, while m_scope_by_syntax
        // still gives the scope for both.
        m_scopes.find_or_insert(entry.scope) = entry.path;
        m_scope_by_syntax.find_or_insert(entry.path) = entry.scope;
    }
    if (!entry.first_line_match.empty()) {
        try {
            SP<onig_pattern> pattern;
            // An invalid pattern costs the definition only its first-line rule: the error is
            // logged and its extensions, scope and name stay registered.
            onig_pattern_compile(pattern, entry.first_line_match, 0);
            m_first_line_rules.push_back({pattern, entry.path});
        } catch (const oniguruma::regex_error& e) {
            log_line() << "unable to parse firstLineMatch \"" << entry.first_line_match
                       << "\":" << e.what();
        }
    }
    if (!entry.name.empty())
        m_names.find_or_insert(entry.path) = entry.name;
}

// Registers both extension lists of each file and returns a digest of them, so that a change in
// settings alone also reaches the listeners. Of two files that list the same extension, the later
// in `files` gets it.
uint64_t SyntaxFinder::register_settings_extensions(const std::vector<std::string>& files) {
    std::string digested;
    for (const std::string& path : files) {
        SP<settings> s = m_settings->load_settings_sync(syntax_settings_file_name(path));
        const std::vector<std::string> hidden =
            s ? string_list(*s, "hidden_extensions") : std::vector<std::string>();
        const std::vector<std::string> shown =
            s ? string_list(*s, "extensions") : std::vector<std::string>();
        for (const std::string& e : hidden)
            register_extension(path, e, true);
        for (const std::string& e : shown)
            register_extension(path, e, false);
        // Lengths and counts are written with the text, so lists such as "ab" and "a", "b" cannot
        // give the same bytes.
        put_string(digested, path);
        put_list(digested, shown);
        put_list(digested, hidden);
    }
    return md5_le64(digested.data(), digested.size());
}

cache_key SyntaxFinder::summary_key() {
    cache_key key;
    // Joins both versions so that raising either makes old summaries a miss: format 3 with reader
    // 2 would give 0x30002. The reader version must stay below 65536 to keep out of the upper
    // half.
    key.version = (summary_format_version << 16) | syntax_definition_reader_version;
    return key;
}

syntax_summary SyntaxFinder::load_syntax_summary(const std::vector<std::string>& files,
                                                 const std::vector<uint64_t>& times,
                                                 const std::vector<uint64_t>& content_tags,
                                                 uint64_t& digest) {
    syntax_summary summary;
    if (m_resources) {
        char_buffer body;
        // The key says nothing about the files; their paths, times and tags are in the body and
        // are compared here. One difference is enough to read all the headers again.
        if (read_cache_file(*m_resources, summary_path, summary_magic, summary_key(), body) &&
            decode_syntax_summary(body.str(), summary) && summary.files == files &&
            summary.times == times && summary.content_tags == content_tags &&
            entries_match_files(summary)) {
            // Taken from the stored body, which is what encode_syntax_summary() made, so a summary
            // from the cache has the digest it had when it was generated and causes no
            // notification.
            digest = md5_le64(body.data(), body.size());
            return summary;
        }
    }

    log_line() << "generating syntax summary";
    ++m_summary_generations;
    // A refused body may have left parts of itself in `summary`, so each list is set anew or
    // cleared.
    summary.files = files;
    summary.times = times;
    summary.content_tags = content_tags;
    summary.entries.clear();
    // Empty because the real scope table is filled from this very summary and does not exist yet.
    const syntax_scope_table no_scopes;
    for (const std::string& path : files) {
        syntax_summary_entry entry;
        try {
            ResolvedSyntax header;
            load_resolved_syntax(*m_resources, path, no_scopes, header, nullptr, true);
            entry.path = path;
            entry.name = std::move(header.name);
            entry.scope = std::move(header.scope);
            entry.first_line_match = std::move(header.first_line_match);
            entry.extensions = std::move(header.file_extensions);
            entry.hidden = header.hidden;
        } catch (const std::exception& e) {
            log_line() << "error parsing lexer: " << path << ": " << e.what();
            // Drops whatever was set before the error and leaves the path empty, the mark of a
            // file that did not read.
            entry = syntax_summary_entry();
        }
        // Pushed for failed files too, so entry i stays with file i. The failure is cached with
        // the rest, and the file is not tried again until the list of files, a time or a tag
        // changes.
        summary.entries.push_back(std::move(entry));
    }
    const std::string body = encode_syntax_summary(summary);
    digest = md5_le64(body.data(), body.size());
    if (m_resources)
        write_cache_file(*m_resources, summary_path, summary_magic, summary_key(), body);
    return summary;
}

void SyntaxFinder::build_menu(const std::vector<std::string>& files,
                              const std::vector<syntax_summary_entry>& entries) {
    // Shown: the registered syntaxes (not the failed or ignored ones) that are not hidden.
    (void)entries;
    // The callback reads m_syntaxes without locking, because rescan() holds m_lock during the
    // call. Returning false marks a path that has no record.
    build_syntax_menu(*m_menus, files, [this](substring path, syntax_menu_info& info) {
        const syntax_record* record = m_syntaxes.find_value(path);
        if (!record)
            return false;
        info.display_name = record->name;
        info.hidden = record->hidden;
        return true;
    });
}

void SyntaxFinder::assign_extension(substring extension, substring syntax_path) {
    if (extension.empty())
        return;
    critical_section_guard guard(&m_lock);
    const std::string e = extension.to_string();
    const std::string path = syntax_path.to_string();
    log_line() << "Assigning " << e << " to syntax " << path;
    // Looked up before register_extension() overwrites the answer; it tells whose settings list
    // has to give the extension up.
    const std::string old = lookup_extension_locked(e);
    register_extension(path, e, false);
    if (!m_settings)
        return;
    // Moves the extension between lists: with "h" in the old syntax's "h", "c", that list becomes
    // "c" and "h" is added to the new one. If old and new are the same, it is removed and added
    // again, so it does not appear twice.
    if (!old.empty()) {
        const std::string name = syntax_settings_file_name(old);
        SP<settings> s = m_settings->load_settings_sync(name);
        const value* list = s->get("extensions");
        if (list && list->is_array()) {
            std::vector<value> items = list->as_array();
            for (auto it = items.begin(); it != items.end(); ++it) {
                // Compares the exact spelling. The old syntax may have been found by folding, and
                // then its "h" stays in the list when "H" is assigned.
                if (it->is_string() && it->as_string() == e) {
                    items.erase(it);
                    break;
                }
            }
            s->set("extensions", value::construct_array_move(std::move(items)));
            s->notify_changed();
            m_settings->save_user_settings(name);
        }
    }
    const std::string name = syntax_settings_file_name(path);
    SP<settings> s = m_settings->load_settings_sync(name);
    // Starts from the list already there, so earlier assignments and items that are not strings
    // are kept.
    std::vector<value> items;
    const value* list = s->get("extensions");
    if (list && list->is_array())
        items = list->as_array();
    items.push_back(value::construct_from_string(e));
    s->set("extensions", value::construct_array_move(std::move(items)));
    s->notify_changed();
    m_settings->save_user_settings(name);
}
