/*
 * Turns lines of a view into file locations by running regular expressions taken from the view's
 * settings. view_parse_result_at does the reading: it tries the file pattern on the line, then the
 * line pattern followed by a climb to the nearest file line above. Opening, stepping and listing
 * each settle on a position, pass it to that function and receive the location through its
 * callback. Settings are read afresh on every call, so a changed pattern takes effect at once. The
 * state kept between calls is the logging switch and the set of bad patterns already reported.
 */
#include "view_results.h"

#include <exception>
#include <mutex>
#include <set>

#include "log.h"
#include "notification_manager.h"
#include "path.h"
#include "regex_error.h"
#include "region_set.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "uregex.h"
#include "view_editing.h"
#include "view_find.h"

bool result_regex_logging = false;

namespace {

// Callers take an empty result as "not configured", so a value of the wrong type behaves like a
// missing one.
ustring setting_ustring(TextBufferView& view, const char* key) {
    if (!view.view_settings)
        return {};
    const value* v = view.view_settings->get(substring(key));
    if (!v || !v->is_string())
        return {};
    return string_to_ustring(v->as_string());
}

// A bad pattern from the settings is said once per pattern and setting, not at every key press.
void log_bad_pattern_once(const std::string& setting, const ustring& pattern,
                          const std::string& why) {
    // Lives as long as the process and has no lock, so it depends on calls staying on one thread.
    // The key joins setting and pattern, so the same bad pattern under the other setting is logged
    // separately.
    static std::set<std::string> said;
    const std::string key = setting + '\n' + ustring_to_string(pattern);
    if (!said.insert(key).second)
        return;
    log_line() << "error: " << why << " from setting " << setting << ".";
}

// The first match of the setting's pattern in `text`, with its groups; false for no match and
// for a pattern that does not compile or exhausts the engine (logged once).
bool match_setting(const ustring& pattern, const char* setting, const ustring& text,
                   std::vector<usubstring>& groups) {
    groups.clear();
    try {
        const uregex re = uregex_compile(pattern, uregex_compile_flags(0));
        return uregex_match_groups(text, groups, re);
    } catch (const std::exception& e) {
        log_bad_pattern_once(setting, pattern, e.what());
        // A throw may come after some groups were stored; clearing them keeps false paired with an
        // empty list.
        groups.clear();
        return false;
    }
}

// Makes trailing groups optional: an index the pattern does not have reads as empty text, which
// the number conversions turn into 0.
ustring group(const std::vector<usubstring>& groups, size_t i) {
    return i < groups.size() ? groups[i].to_ustring() : ustring();
}

std::string resolve_path(TextBufferView& view, const ustring& name) {
    const std::string file = from_native_path_string(ustring_to_string(name));
    // Names such as "<untitled 1>" stand for no file on disk, so they must return before the base
    // folder is joined on.
    if (!file.empty() && file[0] == '<')
        return file;
    std::string base;
    if (view.view_settings) {
        const value* v = view.view_settings->get(substring("result_base_dir"));
        if (v && v->is_string())
            base = from_native_path_string(v->as_string());
    }
    // Without a base folder a relative name stays relative (joining it to nothing would make it
    // absolute under the root).
    if (base.empty())
        return file;
    // With base "/home/me/proj", "src/a.c" becomes "/home/me/proj/src/a.c", while the absolute
    // "/abs/b.c" stays as it is.
    return path_join(substring(base), substring(file));
}

ustring line_text(TextBufferView& view, int64_t position) {
    return view.buffer->substr(view_line_of_point(view, position));
}

} // namespace

// The file pattern is required even when a line pattern is set, since the climb needs it to
// recognise file lines. A null callback is allowed and turns the call into a plain test.
bool view_parse_result_at(TextBufferView& view, int64_t position, const result_callback& callback) {
    const ustring text = line_text(view, position);
    const ustring file_regex = setting_ustring(view, "result_file_regex");
    const ustring line_regex = setting_ustring(view, "result_line_regex");
    if (file_regex.empty()) {
        if (result_regex_logging)
            log_line() << "no result_file_regex";
        return false;
    }
    std::vector<usubstring> groups;
    if (match_setting(file_regex, "result_file_regex", text, groups)) {
        const ustring file = group(groups, 1);
        const int32_t line = usubstring_to_int(usubstring(group(groups, 2)));
        const int32_t column = usubstring_to_int(usubstring(group(groups, 3)));
        // Group 0 is the whole match, so a size above 4 means that the pattern has a fourth
        // capture. That capture is used even when empty; only patterns without one fall back to
        // the full line.
        const ustring message = groups.size() > 4 ? group(groups, 4) : text;
        const std::string path = resolve_path(view, file);
        if (result_regex_logging)
            log_line() << "found result file, line, col of [" << ustring_to_string(file) << "], ["
                       << ustring_to_string(group(groups, 2)) << "], ["
                       << ustring_to_string(group(groups, 3)) << "] full path: " << path;
        if (callback)
            callback(path, line, column, message);
        return true;
    }
    if (line_regex.empty())
        return false;
    if (!match_setting(line_regex, "result_line_regex", text, groups))
        return false;
    // There is no file capture in the line pattern, so line, column and message sit one group
    // earlier than above.
    const int32_t line = usubstring_to_int(usubstring(group(groups, 1)));
    const int32_t column = usubstring_to_int(usubstring(group(groups, 2)));
    const ustring line_message = group(groups, 3);
    // Zero covers both a literal 0 and a line group that captured nothing; neither names a place
    // in a file.
    if (line == 0)
        return false;
    int32_t row = 0, col = 0;
    view.buffer->storage().rowcol(position, row, col);
    // For "  13:4: second" two rows below "src/a.c:", the climb passes the row between, matches
    // the header and reports src/a.c, 13, 4. The starting row is tried again, but it has already
    // failed the file pattern. Running past row 0 means that no file line stands above.
    for (; row >= 0; --row) {
        const int64_t start = view.buffer->storage().find_row_start(row);
        const ustring candidate = line_text(view, start);
        std::vector<usubstring> file_groups;
        if (!match_setting(file_regex, "result_file_regex", candidate, file_groups))
            continue;
        const ustring file = group(file_groups, 1);
        const std::string path = resolve_path(view, file);
        if (result_regex_logging)
            log_line() << "found result file: " << ustring_to_string(file) << " line: " << line
                       << " col: " << column << " full path: " << path;
        if (callback)
            callback(path, line, column, line_message.empty() ? candidate : line_message);
        return true;
    }
    return false;
}

bool view_open_result_at(
    TextBufferView& view, int64_t position,
    const std::function<void(const std::string& path, int32_t line, int32_t column)>& opener) {
    if (!opener)
        return false;
    std::string path;
    int32_t line = 0, column = 0;
    // The callback runs before the parse returns, so the locals are filled by the time path is
    // tested. A match whose path comes out empty is refused here, though the parse itself
    // succeeded.
    if (!view_parse_result_at(view, position,
                              [&](const std::string& p, int32_t l, int32_t c, const ustring&) {
                                  path = p;
                                  line = l;
                                  column = c;
                              }) ||
        path.empty())
        return false;
    opener(path, line, column);
    return true;
}

bool view_goto_next_result(TextBufferView& view, bool forward, const result_callback& callback) {
    return view_goto_next_result(view, forward, callback, [](const std::string& status) {
        if (NotificationManager* manager = notification_manager())
            manager->set_status(status);
    });
}

bool view_goto_next_result(TextBufferView& view, bool forward, const result_callback& callback,
                           const std::function<void(const std::string&)>& status) {
    const ustring file_regex = setting_ustring(view, "result_file_regex");
    if (file_regex.empty())
        return false;
    const ustring line_regex = setting_ustring(view, "result_line_regex");
    // When a line pattern exists, stepping stops on its matches and passes over the file lines.
    const ustring& pattern = line_regex.empty() ? file_regex : line_regex;
    const uint32_t options = find_regex | find_case_sensitive | (forward ? 0u : find_reverse);
    if (!view_find_next_from_selection(view, RegionSet(), usubstring(pattern), options)) {
        if (status)
            status("No more results");
        return false;
    }
    const RegionSet& selection = view.selection->selection;
    // The successful search has moved the selection, and its last region marks the line to parse.
    // This can still return false without a status message, for instance on a numbered line with
    // no file line above it.
    return view_parse_result_at(view, selection[selection.size() - 1].a, callback);
}

void view_find_all_results(TextBufferView& view, std::vector<view_result>& out) {
    const ustring file_regex = setting_ustring(view, "result_file_regex");
    if (file_regex.empty())
        return;
    const ustring line_regex = setting_ustring(view, "result_line_regex");
    const bool use_line = !line_regex.empty();
    const ustring& pattern = use_line ? line_regex : file_regex;
    // Must follow the same choice as `pattern`, so that a logged error names the setting that
    // holds the bad pattern.
    const char* setting = use_line ? "result_line_regex" : "result_file_regex";
    RegionSet matches;
    try {
        // Searches the whole buffer before anything is appended, so a throw leaves `out` as the
        // caller passed it. Earlier contents of `out` are never cleared.
        view.buffer->storage().find_all(pattern, TokenStorage::search_regex, matches);
    } catch (const std::exception& e) {
        log_bad_pattern_once(setting, pattern, e.what());
        return;
    }
    for (const SelectionRegion& m : matches) {
        view_result r;
        // The return value is ignored on purpose of the count: a match that does not resolve keeps
        // the defaults and is still appended, so records correspond one to one with matches.
        view_parse_result_at(
            view, m.a,
            [&r](const std::string& path, int32_t line, int32_t column, const ustring& message) {
                r.path = path;
                r.line = line;
                r.column = column;
                r.message = message;
            });
        out.push_back(std::move(r));
    }
}
