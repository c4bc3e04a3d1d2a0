/*
 * Sorts file patterns into three kinds and matches file names and paths against them without
 * regard to case. The kind is fixed when a pattern is made and decides the work done later: a
 * suffix pattern needs one comparison at the end of the name, a name pattern runs the glob matcher
 * on the name, and a path pattern runs it on folder and name joined. The filter and the list
 * functions build on these matches, and the value functions at the end make pattern lists from
 * arrays of strings.
 */
#include "file_pattern.h"

#include "char_buffer.h"
#include "value.h"

// The glob matcher backtracks only to the latest "*", which is enough for whole-text matching:
// an earlier "*" never needs to take more text once a later one has matched, because the later
// one can absorb it instead.

namespace {

// The second and later bytes of a UTF-8 character.
bool is_continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

bool ends_with_nocase(substring text, substring suffix) {
    // The size check must come first, or the subtraction would reach before the start of a shorter
    // text.
    return suffix.size() <= text.size() &&
           substring(text.end - suffix.size(), text.end).compare_nocase(suffix) == 0;
}

} // namespace

file_pattern make_file_pattern(substring text) {
    file_pattern p;
    p.text = text.to_string();
    if (text.find_first_of("/")) {
        p.kind = file_pattern_path;
    } else if (text.size() <= 1 || text[0] != '*') {
        p.kind = file_pattern_name;
    } else {
        p.kind = file_pattern_suffix;
        for (const char* c = text.begin + 1; c != text.end; ++c)
            if (*c == '*' || *c == '?')
                p.kind = file_pattern_name;
    }
    return p;
}

bool glob_match_nocase(substring pattern, substring text) {
    if (pattern.empty())
        return true;
    const size_t pn = pattern.size();
    const size_t tn = text.size();
    size_t p = 0;
    size_t t = 0;
    size_t star = SIZE_MAX; // pattern index of the latest "*"
    size_t star_text = 0;   // text index where that "*" began, plus what it has taken
    while (t < tn) {
        // Tested before the literal comparison, so that a star in the pattern keeps its meaning
        // when the text holds one as well.
        if (p < pn && pattern[p] == '*') {
            if (p + 1 == pn)
                return true;
            star = p++;
            // The star takes nothing at first and grows only when the rest fails to match.
            star_text = t;
            continue;
        }
        if (p < pn) {
            if (pattern[p] == '?') {
                ++t;
                // '?' takes a whole UTF-8 character: "caf?" matches "café", whose last letter is
                // two bytes.
                while (t < tn && is_continuation(text[t]))
                    ++t;
                ++p;
                continue;
            }
            if (ascii_lower(pattern.begin[p]) == ascii_lower(text.begin[t])) {
                ++p;
                ++t;
                continue;
            }
        }
        // Reached on a mismatch or when the pattern ran out before the text. Without a star there
        // is nothing left to try.
        if (star == SIZE_MAX)
            return false;
        // Lets the star take one more byte and starts again behind it. With "*ab" on "aab" the
        // first try fails at the second a, and the retry from index 1 matches.
        p = star + 1;
        t = ++star_text;
    }
    // The text is used up, so only stars, which may take nothing, can remain: "a*" matches "a".
    while (p < pn && pattern[p] == '*')
        ++p;
    return p == pn;
}

// A suffix pattern must come with its leading star, which is dropped here unread. An empty one
// leaves an empty suffix, which fits every name.
bool file_pattern_matches(substring pattern, bool not_suffix, substring name) {
    if (!not_suffix)
        return ends_with_nocase(name,
                                substring(pattern.begin + (pattern.empty() ? 0 : 1), pattern.end));
    return glob_match_nocase(pattern, name);
}

bool any_file_pattern_matches(const std::vector<file_pattern>& patterns, substring name) {
    for (const file_pattern& p : patterns)
        if (file_pattern_matches(p.text, p.kind != file_pattern_suffix, name))
            return true;
    return false;
}

bool file_pattern_matches_path(const file_pattern& pattern, substring name, substring folder_path) {
    substring text(pattern.text);
    if (pattern.kind == file_pattern_suffix)
        return ends_with_nocase(name, substring(text.begin + 1, text.end));
    if (pattern.kind != file_pattern_path)
        return glob_match_nocase(text, name);
    char_buffer full;
    full.append(folder_path);
    full.push_back('/');
    full.append(name);
    if (!text.empty() && text[0] != '/' && text[0] != '*') {
        char_buffer anywhere;
        anywhere.append("*/");
        anywhere.append(text);
        anywhere.push_back('*');
        return glob_match_nocase(anywhere.str(), full.str());
    }
    return glob_match_nocase(text, full.str());
}

bool any_file_pattern_matches_path(const std::vector<file_pattern>& patterns, substring name,
                                   substring folder_path) {
    for (const file_pattern& p : patterns)
        if (file_pattern_matches_path(p, name, folder_path))
            return true;
    return false;
}

bool include_exclude_filter::accepts(substring name, substring folder_path) const {
    // An empty include list admits everything, and an exclude match wins over an include match.
    if (!include.empty() && !any_file_pattern_matches_path(include, name, folder_path))
        return false;
    return !any_file_pattern_matches_path(exclude, name, folder_path);
}

bool value_to_file_patterns(const value& array, std::vector<file_pattern>& out) {
    out.clear();
    if (!array.is_array())
        return false;
    const std::vector<value>& elements = array.as_array();
    out.reserve(elements.size());
    for (const value& e : elements) {
        if (!e.is_string())
            return false;
        out.push_back(make_file_pattern(e.str()));
    }
    return true;
}

bool value::to_file_patterns(std::vector<file_pattern>& out) const {
    return value_to_file_patterns(*this, out);
}

bool value::get_file_patterns(substring key, std::vector<file_pattern>& out) const {
    const value* member = find_key(key);
    // A missing key leaves `out` as it was, while a member of the wrong type empties it.
    if (!member)
        return false;
    return value_to_file_patterns(*member, out);
}
