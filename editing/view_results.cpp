#include "view_results.h"

#include <atomic>
#include <exception>
#include <optional>

#include "log.h"
#include "path.h"
#include "region_set.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "uregex.h"
#include "view_editing.h"

namespace {

std::atomic<bool> g_logging{false};

ustring setting_text(TextBufferView& view, const char* key) {
    substring s;
    if (view.view_settings && view.view_settings->get_string(substring(key), s))
        return substring_to_ustring(s);
    return ustring();
}

// The compiled pattern, or none (logged) when it does not compile.
std::optional<uregex> compile(const ustring& pattern, const char* setting) {
    try {
        return uregex_compile(pattern, uregex_compile_default);
    } catch (const std::exception& e) {
        log_line() << "error: " << e.what() << " from setting " << setting << ".";
        return std::nullopt;
    }
}

// The groups of the first match in the text; false when none (or when matching gave up).
bool match_groups(const ustring& text, const uregex& re, std::vector<usubstring>& groups) {
    groups.clear();
    try {
        return uregex_match_groups(text, groups, re);
    } catch (const std::exception& e) {
        log_line() << "error: " << e.what() << " while matching a result line.";
        return false;
    }
}

ustring group_text(const std::vector<usubstring>& groups, size_t i) {
    if (i >= groups.size())
        return ustring();
    return ustring(groups[i].begin, groups[i].end);
}

int32_t group_int(const std::vector<usubstring>& groups, size_t i) {
    if (i >= groups.size())
        return 0;
    return usubstring_to_int(groups[i]);
}

std::string resolve_path(TextBufferView& view, const ustring& name) {
    std::string file = from_native_path_string(ustring_to_string(name));
    if (!file.empty() && file[0] == '<')
        return file;
    std::string base;
    substring s;
    if (view.view_settings && view.view_settings->get_string(substring("result_base_dir"), s))
        base = from_native_path_string(s.to_string());
    if (base.empty() && !file.empty() && file[0] == '/')
        return path_join(substring(""), substring(file));
    if (base.empty())
        return file;
    return path_join(substring(base), substring(file));
}

ustring line_text(TextBufferView& view, int64_t point) {
    return view.buffer->substr(view_line_of_point(view, point));
}

} // namespace

void set_result_regex_logging(bool on) {
    g_logging = on;
}

bool view_parse_result_at(TextBufferView& view, int64_t point,
                          const view_result_callback& callback) {
    ustring fr = setting_text(view, "result_file_regex");
    ustring lr = setting_text(view, "result_line_regex");
    if (fr.empty()) {
        if (g_logging)
            log_line() << "no result_file_regex";
        return false;
    }
    std::optional<uregex> file_re = compile(fr, "result_file_regex");
    if (!file_re)
        return false;
    ustring text = line_text(view, point);
    std::vector<usubstring> groups;
    if (match_groups(text, *file_re, groups)) {
        ustring file = group_text(groups, 1);
        int32_t line = group_int(groups, 2);
        int32_t column = group_int(groups, 3);
        ustring message = groups.size() > 4 ? group_text(groups, 4) : text;
        std::string path = resolve_path(view, file);
        if (g_logging)
            log_line() << "found result file, line, col of [" << ustring_to_string(file) << "], ["
                       << line << "], [" << column << "] full path: " << path;
        if (callback)
            callback(path, line, column, message);
        return true;
    }
    if (lr.empty())
        return false;
    std::optional<uregex> line_re = compile(lr, "result_line_regex");
    if (!line_re || !match_groups(text, *line_re, groups))
        return false;
    int32_t line = group_int(groups, 1);
    int32_t column = group_int(groups, 2);
    ustring message = group_text(groups, 3);
    if (line == 0)
        return false;
    for (int64_t p = view_line_start(view, point);;) {
        ustring above = line_text(view, p);
        std::vector<usubstring> file_groups;
        if (match_groups(above, *file_re, file_groups)) {
            ustring file = group_text(file_groups, 1);
            std::string path = resolve_path(view, file);
            if (g_logging)
                log_line() << "found result file: " << ustring_to_string(file) << " line: " << line
                           << " col: " << column << " full path: " << path;
            if (callback)
                callback(path, line, column, message.empty() ? above : message);
            return true;
        }
        if (p == 0)
            return false;
        p = view_line_start(view, p - 1);
    }
}

bool view_goto_next_result(TextBufferView& view, bool forward, const view_result_callback& callback,
                           const std::function<void(const std::string&)>& status) {
    ustring fr = setting_text(view, "result_file_regex");
    if (fr.empty())
        return false;
    ustring lr = setting_text(view, "result_line_regex");
    const bool line_pattern = !lr.empty();
    std::optional<uregex> re =
        compile(line_pattern ? lr : fr, line_pattern ? "result_line_regex" : "result_file_regex");
    auto no_more = [&] {
        if (status)
            status("No more results");
        return false;
    };
    if (!re)
        return no_more();
    TextBuffer& buffer = *view.buffer;
    const RegionSet& selection = view.selection->selection;
    int64_t from = 0;
    if (!selection.empty())
        from = forward ? selection[selection.size() - 1].end() : selection[0].begin();
    // Each line is matched whole, so that "^" and look-behind see the line as it is; a match
    // counts when it lies after the selection's end (before its start backwards).
    std::optional<SelectionRegion> found;
    int64_t p = view_line_start(view, from);
    const int64_t size = buffer.size();
    std::vector<usubstring> matches;
    while (!found) {
        SelectionRegion line = view_line_of_point(view, p);
        ustring text = buffer.substr(line);
        matches.clear();
        try {
            uregex_find_all(*re, usubstring(text), matches);
        } catch (const std::exception& e) {
            log_line() << "error: " << e.what() << " while finding results.";
            return no_more();
        }
        const char32_t* base = text.data();
        if (forward) {
            for (const usubstring& m : matches) {
                int64_t a = line.begin() + (m.begin - base), b = line.begin() + (m.end - base);
                bool after = a > from || (a == from && (b > a || selection.empty() ||
                                                        selection[selection.size() - 1].empty()));
                if (after) {
                    found = SelectionRegion(a, b);
                    break;
                }
            }
            if (found || line.end() >= size)
                break;
            p = line.end() + 1;
        } else {
            for (size_t i = matches.size(); i-- > 0;) {
                int64_t a = line.begin() + (matches[i].begin - base);
                int64_t b = line.begin() + (matches[i].end - base);
                if (b < from || (b == from && a < b)) {
                    found = SelectionRegion(a, b);
                    break;
                }
            }
            if (found || line.begin() == 0)
                break;
            p = line.begin() - 1;
        }
    }
    if (!found)
        return no_more();
    buffer.begin_edit(substring());
    RegionSet chosen;
    chosen.add(*found);
    view_set_selection(view, std::move(chosen));
    buffer.end_edit(false, false);
    view_show_region(view, *found, true);
    return view_parse_result_at(view, found->begin(), callback);
}

void view_find_all_results(TextBufferView& view, std::vector<view_result>& out) {
    ustring fr = setting_text(view, "result_file_regex");
    if (fr.empty())
        return;
    ustring lr = setting_text(view, "result_line_regex");
    const bool line_pattern = !lr.empty();
    const char* setting = line_pattern ? "result_line_regex" : "result_file_regex";
    std::optional<uregex> re = compile(line_pattern ? lr : fr, setting);
    if (!re)
        return;
    TextBuffer& buffer = *view.buffer;
    std::vector<int64_t> starts;
    try {
        for (int64_t p = 0;;) {
            SelectionRegion line = view_line_of_point(view, p);
            ustring text = buffer.substr(line);
            std::vector<usubstring> matches;
            uregex_find_all(*re, usubstring(text), matches);
            for (const usubstring& m : matches)
                starts.push_back(line.begin() + (m.begin - text.data()));
            if (line.end() >= buffer.size())
                break;
            p = line.end() + 1;
        }
    } catch (const std::exception& e) {
        log_line() << "error: " << e.what() << " from setting " << setting << ".";
        return;
    }
    for (int64_t a : starts) {
        view_result r;
        view_parse_result_at(
            view, a,
            [&r](const std::string& path, int32_t line, int32_t column, const ustring& message) {
                r.path = path;
                r.line = line;
                r.column = column;
                r.message = message;
            });
        out.push_back(std::move(r));
    }
}
