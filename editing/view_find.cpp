#include "view_find.h"

#include <algorithm>

#include "case_folding.h"
#include "notification_manager.h"
#include "regex_error.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "unicode_category.h"
#include "view_editing.h"

namespace {

void post_status(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->set_status(text);
}

void clear_status() {
    post_status(std::string());
}

constexpr SelectionRegion no_match{-1, -1};

bool found(const SelectionRegion& r) {
    return r.a != -1;
}

std::string not_found_message(const find_pattern& pattern, bool in_selection) {
    std::string text =
        "Unable to find " + escape_newlines_and_tabs(ustring_to_string(pattern.pattern));
    if (in_selection)
        text += " in selection";
    return text;
}

// Every match, inside the regions when there are any, with its replacement when asked.
void collect_matches(const TokenStorage& storage, const RegionSet& regions,
                     const find_pattern& pattern, RegionSet& out, const ustring* format,
                     std::vector<ustring>* replacements) {
    if (regions.empty())
        storage.find_all(pattern.pattern, pattern.flags, out, format, replacements);
    else
        storage.find_all_in_regions(pattern.pattern, pattern.flags, regions.regions(), out, format,
                                    replacements);
}

// The one replacement of the match chosen out of many (the search output holds one per match
// and only the chosen match is replaced).
void keep_replacement(std::vector<ustring>& all, size_t index, std::vector<ustring>* out) {
    if (out && index < all.size())
        out->push_back(std::move(all[index]));
}

// Where replace all leaves a region, from the matches (in text order) and the code points each
// replacement put in. Text before a match stays; after it, it moves by what the replacements
// before it added. An end inside a match or at its end goes after its replacement, and one at a
// non-empty match's start before it, so a region keeps the text it held, grown or shrunk by the
// replacements inside it (an insertion alone would land before a region that starts there). An
// empty match at a region's edge is inside it when the matches were searched for inside the
// regions; otherwise its text lands outside, and a caret there goes after it.
class replacement_moves {
public:
    // `inserted` holds one entry per match and one more; it becomes the sums before each match,
    // in place (a replace all of a million matches makes no second array).
    replacement_moves(const std::vector<SelectionRegion>& matches, std::vector<int64_t>&& inserted)
        : m_matches(matches), m_before(std::move(inserted)) {
        int64_t sum = 0;
        for (size_t k = 0; k < matches.size(); ++k) {
            const int64_t added = m_before[k] - matches[k].size();
            m_before[k] = sum;
            sum += added;
        }
        m_before[matches.size()] = sum;
    }

    RegionSet apply(const RegionSet& regions, bool inside) const {
        RegionSet out;
        for (const SelectionRegion& r : regions) {
            const int64_t begin = move(r.begin(), r.empty() ? caret : region_begin, inside);
            const int64_t end = move(r.end(), r.empty() ? caret : region_end, inside);
            out.add(r.reversed() ? SelectionRegion(end, begin) : SelectionRegion(begin, end));
        }
        return out;
    }

private:
    enum end_kind { caret, region_begin, region_end };

    int64_t move(int64_t p, end_kind kind, bool inside) const {
        const auto it =
            std::upper_bound(m_matches.begin(), m_matches.end(), p,
                             [](int64_t v, const SelectionRegion& m) { return v < m.begin(); });
        if (it == m_matches.begin())
            return p;
        auto k = static_cast<size_t>(it - m_matches.begin()) - 1;
        // An empty match right before a match at the same place puts its text in first: an end
        // there goes by the empty match's rule, not past its text.
        if (k > 0 && m_matches[k].begin() == p && m_matches[k - 1].empty() &&
            m_matches[k - 1].begin() == p)
            --k;
        const int64_t lo = m_matches[k].begin();
        const int64_t hi = m_matches[k].end();
        const int64_t new_lo = lo + m_before[k];
        const int64_t after = new_lo + (m_before[k + 1] - m_before[k]) + (hi - lo);
        if (p > hi)
            return p + m_before[k + 1];
        if (p > lo)
            return after;
        if (lo < hi)
            return new_lo;
        switch (kind) {
        case region_begin:
            return inside ? new_lo : after;
        case region_end:
            return inside ? after : new_lo;
        case caret:
            break;
        }
        return after;
    }

    const std::vector<SelectionRegion>& m_matches;
    // m_before[k]: what the replacements before the k-th add to a position after them.
    std::vector<int64_t> m_before;
};

SelectionRegion last_selection_or_end(TextBufferView& view, bool reverse) {
    const RegionSet& selection = view.selection->selection;
    if (!selection.empty())
        return selection[selection.size() - 1];
    const int64_t p = reverse ? view.buffer->size() : 0;
    return {p, p};
}

// Selects one region inside an edit of its own and brings it into view.
void select_in_edit(TextBufferView& view, const SelectionRegion& region) {
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring(""));
    view_set_selection(view, RegionSet(region));
    view_show_region(view, region, true);
    buffer.end_edit(false, false);
}

// The simple case variants come from the folding orbit: the lower case is the folding itself
// (title-case letters fold to it as well), the upper case the smallest upper-case member.
char32_t orbit_member(char32_t cp, int32_t category) {
    char32_t best = 0;
    char32_t c = cp;
    for (int guard = 0; guard < 8; ++guard) {
        if (unicode_general_category(c) == category && (best == 0 || c < best))
            best = c;
        c = codepoint_other_case(c);
        if (c == cp)
            break;
    }
    return best;
}

} // namespace

char32_t codepoint_simple_upper(char32_t cp) {
    if (cp < 0x80)
        return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    if (unicode_general_category(cp) == uc_Lu)
        return cp;
    if (cp == 0x131) // dotless i has no folding, only a mapping
        return 'I';
    const char32_t upper = orbit_member(cp, uc_Lu);
    return upper ? upper : cp;
}

char32_t codepoint_simple_lower(char32_t cp) {
    if (cp < 0x80)
        return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    if (unicode_general_category(cp) == uc_Ll)
        return cp;
    if (cp == 0x130) // capital I with dot above has no simple folding, only a mapping
        return 'i';
    // Of several lower-case members (s and long s) the folding is the ordinary one.
    const char32_t folded = codepoint_to_lower(cp);
    if (unicode_general_category(folded) == uc_Ll)
        return folded;
    const char32_t lower = orbit_member(cp, uc_Ll);
    return lower ? lower : cp;
}

bool codepoint_is_upper(char32_t cp) {
    const int32_t g = unicode_general_category(cp);
    return g == uc_Lu || g == uc_Lt;
}

bool codepoint_is_lower(char32_t cp) {
    return unicode_general_category(cp) == uc_Ll;
}

find_pattern build_find_pattern(usubstring text, bool regex, bool case_sensitive, bool whole_word) {
    find_pattern out;
    uint32_t flags = case_sensitive ? 0u : uint32_t(TokenStorage::search_ignore_case);
    if (!regex && !whole_word)
        flags |= TokenStorage::search_literal;
    out.flags = TokenStorage::search_flags(flags);
    ustring body = text.to_ustring();
    if (whole_word && !regex)
        body = ustring_regex_escape(body);
    if (whole_word)
        out.pattern = U"\\b" + body + U"\\b";
    else
        out.pattern = std::move(body);
    return out;
}

std::string escape_newlines_and_tabs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

SelectionRegion view_find_forward(TextBufferView& view, const RegionSet& regions,
                                  const find_pattern& pattern, int64_t position, bool inclusive,
                                  bool wrap, const ustring* format,
                                  std::vector<ustring>* replacements) {
    const TokenStorage& storage = view.buffer->storage();
    if (regions.empty()) {
        const int64_t size = storage.size();
        // A search that would start past the end finds nothing there; only wrap goes round.
        const int64_t start = inclusive ? position : position + 1;
        SelectionRegion m = no_match;
        if (start <= size)
            m = storage.find(pattern.pattern, pattern.flags, start, format, replacements);
        if (!found(m) && position != 0 && wrap) {
            m = storage.find(pattern.pattern, pattern.flags, 0, format, replacements);
            if (found(m))
                post_status("Wrapped past end of file");
        }
        return found(m) ? m : no_match;
    }
    RegionSet all;
    std::vector<ustring> formatted;
    collect_matches(storage, regions, pattern, all, format, format ? &formatted : nullptr);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].begin() > position) {
            keep_replacement(formatted, i, replacements);
            return all[i];
        }
    }
    if (wrap && !all.empty()) {
        post_status("Wrapped past end of selection");
        keep_replacement(formatted, 0, replacements);
        return all[0];
    }
    return no_match;
}

SelectionRegion view_find_backward(TextBufferView& view, const RegionSet& regions,
                                   const find_pattern& pattern, int64_t position, bool wrap,
                                   const ustring* format, std::vector<ustring>* replacements) {
    RegionSet all;
    std::vector<ustring> formatted;
    collect_matches(view.buffer->storage(), regions, pattern, all, format,
                    format ? &formatted : nullptr);
    for (size_t i = all.size(); i-- > 0;) {
        if (all[i].begin() < position) {
            keep_replacement(formatted, i, replacements);
            return all[i];
        }
    }
    if (wrap && !all.empty()) {
        post_status(regions.empty() ? "Wrapped past end of file" : "Wrapped past end of selection");
        keep_replacement(formatted, all.size() - 1, replacements);
        return all[all.size() - 1];
    }
    return no_match;
}

SelectionRegion view_find(TextBufferView& view, const RegionSet& regions, usubstring text,
                          int64_t position, bool inclusive, const find_request& request) {
    clear_status();
    const uint32_t o = request.options;
    const find_pattern pattern =
        build_find_pattern(text, o & find_regex, o & find_case_sensitive, o & find_whole_word);
    SelectionRegion m = no_match;
    try {
        if (o & find_reverse)
            m = view_find_backward(view, regions, pattern, position, o & find_wrap, request.format,
                                   request.replacements);
        else
            m = view_find_forward(view, regions, pattern, position, inclusive, o & find_wrap,
                                  request.format, request.replacements);
    } catch (const RegexError& e) {
        post_status(e.what());
        return no_match;
    }
    if (!found(m))
        post_status(not_found_message(pattern, !regions.empty()));
    return m;
}

bool view_find_next_from_selection(TextBufferView& view, const RegionSet& regions, usubstring text,
                                   uint32_t options) {
    const bool reverse = options & find_reverse;
    const SelectionRegion sel = last_selection_or_end(view, reverse);
    const int64_t c = reverse ? sel.begin() : sel.end();
    find_request request;
    request.options = options;
    SelectionRegion m;
    if (options & find_caret_only) {
        m = view_find(view, regions, text, c, false, request);
        m = {m.a, m.a};
    } else {
        m = view_find(view, regions, text, c, true, request);
        if (m.a == sel.a && m.b == sel.b)
            m = view_find(view, regions, text, c, false, request);
    }
    if (!found(m))
        return false;
    select_in_edit(view, m);
    return true;
}

bool view_find_at_and_select(TextBufferView& view, const RegionSet& regions, usubstring text,
                             int64_t position, bool inclusive, uint32_t options) {
    find_request request;
    request.options = options;
    SelectionRegion m = view_find(view, regions, text, position, inclusive, request);
    if (!found(m))
        return false;
    if (options & find_caret_only)
        m = {m.a, m.a};
    select_in_edit(view, m);
    return true;
}

bool view_find_all(TextBufferView& view, const RegionSet& regions, usubstring text,
                   uint32_t options) {
    clear_status();
    const find_pattern pattern = build_find_pattern(
        text, options & find_regex, options & find_case_sensitive, options & find_whole_word);
    RegionSet all;
    try {
        collect_matches(view.buffer->storage(), regions, pattern, all, nullptr, nullptr);
    } catch (const RegexError& e) {
        post_status(e.what());
        return false;
    }
    if (all.empty()) {
        post_status(not_found_message(pattern, !regions.empty()));
        return false;
    }
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring(""));
    const size_t count = all.size();
    // The matches move into the selection, which then shows them: no copy of a million regions.
    view_set_selection(view, std::move(all));
    post_status(count == 1 ? std::string("Found 1 match")
                           : "Found " + std::to_string(count) + " matches");
    view_show_selection(view, true);
    buffer.end_edit(false, false);
    return true;
}

ustring preserve_case_replacement(const TextBuffer& buffer, const SelectionRegion& match,
                                  const ustring& replacement) {
    const ustring matched = buffer.substr(match);
    ustring out = replacement;
    bool upper_seen = false;
    bool lower_seen = false;
    const size_t n = std::min(matched.size(), out.size());
    for (size_t i = 0; i < n; ++i) {
        if (codepoint_is_upper(matched[i])) {
            out[i] = codepoint_simple_upper(out[i]);
            upper_seen = true;
        } else if (codepoint_is_lower(matched[i])) {
            out[i] = codepoint_simple_lower(out[i]);
            lower_seen = true;
        }
    }
    if (out.size() > matched.size() && upper_seen != lower_seen) {
        for (size_t i = matched.size(); i < out.size(); ++i)
            out[i] = lower_seen ? codepoint_simple_lower(out[i]) : codepoint_simple_upper(out[i]);
    }
    return out;
}

void buffer_replace_match(TextBuffer& buffer, const SelectionRegion& match,
                          const ustring& replacement, bool preserve_case) {
    SelectionRegion region = match;
    if (preserve_case) {
        const ustring adapted = preserve_case_replacement(buffer, match, replacement);
        buffer.replace(region, usubstring(adapted), true);
    } else {
        buffer.replace(region, usubstring(replacement), true);
    }
}

void view_replace_next(TextBufferView& view, const RegionSet& regions, usubstring text,
                       const ustring& format, uint32_t options) {
    const bool reverse = options & find_reverse;
    const SelectionRegion sel = last_selection_or_end(view, reverse);
    const int64_t size = view.buffer->size();
    int64_t start;
    const ustring pattern_text = text.to_ustring();
    const bool lookbehind =
        (options & find_regex) && (pattern_text.find(U"(?<=") != ustring::npos ||
                                   pattern_text.find(U"(?<!") != ustring::npos);
    if (lookbehind) {
        find_request probe;
        probe.options = (options ^ find_reverse) & ~uint32_t(find_wrap);
        const SelectionRegion first = view_find(view, regions, text, -1, false, probe);
        start = found(first) ? first.a : reverse ? size : 0;
    } else {
        start = reverse ? sel.begin() + 1 : sel.begin() - 1;
    }
    std::vector<ustring> replacements;
    find_request request;
    request.options = options;
    request.format = &format;
    request.replacements = &replacements;
    const SelectionRegion m = view_find(view, regions, text, start, false, request);
    if (found(m) && m.a == sel.a && m.b == sel.b && !replacements.empty()) {
        TextBuffer& buffer = *view.buffer;
        buffer.begin_edit(substring(""));
        buffer_replace_match(buffer, m, reverse ? replacements.back() : replacements.front(),
                             options & find_preserve_case);
        view_show_point(view, m.begin(), true, true);
        view_find_next_from_selection(view, regions, text, options);
        buffer.end_edit(false, false);
    } else if (found(m)) {
        TextBuffer& buffer = *view.buffer;
        buffer.begin_edit(substring(""));
        view_set_selection(view, RegionSet(m));
        view_show_region(view, m, true);
        buffer.end_edit(false, false);
    }
}

void view_replace_all(TextBufferView& view, const RegionSet& regions, usubstring text,
                      const ustring& format, uint32_t options, substring area_name) {
    clear_status();
    // `regions` may be the area itself, which is emptied while the text changes.
    const bool in_regions = !regions.empty();
    const find_pattern pattern = build_find_pattern(
        text, options & find_regex, options & find_case_sensitive, options & find_whole_word);
    RegionSet all;
    // A literal search puts the format in unchanged at every match, so the matches alone are
    // collected and each takes the format itself, instead of a copy of it per match.
    const bool literal = pattern.flags & TokenStorage::search_literal;
    std::vector<ustring> replacements;
    try {
        collect_matches(view.buffer->storage(), regions, pattern, all, literal ? nullptr : &format,
                        literal ? nullptr : &replacements);
    } catch (const RegexError& e) {
        post_status(e.what());
        return;
    }
    if (all.empty()) {
        post_status(not_found_message(pattern, !regions.empty()));
        return;
    }
    TextBuffer& buffer = *view.buffer;
    buffer.begin_edit(substring(""));
    if (options & find_preserve_case) {
        for (size_t i = 0; i < all.size(); ++i) {
            const ustring& written = i < replacements.size() ? replacements[i] : format;
            ustring adapted = preserve_case_replacement(buffer, all[i], written);
            if (i < replacements.size())
                replacements[i] = std::move(adapted);
            else
                replacements.push_back(std::move(adapted));
        }
    }
    // The selection and the area are set from where they were once the text has changed: each
    // replacement would move all their regions (quadratic after a find all) and by the insertion
    // rules, which put the replacement of a region's first letters before it.
    const RegionSet selection = view.selection->selection;
    region_entry* area =
        area_name.empty() ? nullptr : view.selection->find_named_regions(area_name);
    const RegionSet area_regions = area ? area->regions : RegionSet();
    view_set_selection(view, RegionSet(SelectionRegion(0, 0)));
    if (area)
        area->regions = RegionSet();
    // What each replacement put in, and one more entry for the moves' sums.
    std::vector<int64_t> inserted(all.size() + 1, 0);
    {
        // One replacement at a time from the last, each at positions the ones after it left
        // alone; the storage splices the lines and lexes them once, when they are next read.
        token_edit_batch batch(buffer.storage(), all.size());
        buffer.reserve_changes(all.size());
        for (size_t i = all.size(); i-- > 0;) {
            SelectionRegion region = all[i];
            const ustring& replacement = i < replacements.size() ? replacements[i] : format;
            inserted[i] = buffer.replace(region, usubstring(replacement), true) + region.size();
        }
    }
    const replacement_moves moves(all.regions(), std::move(inserted));
    view_set_selection(view, moves.apply(selection, in_regions));
    if (area)
        area->regions = moves.apply(area_regions, true);
    buffer.end_edit(false, false);
    const size_t count = all.size();
    post_status(count == 1 ? std::string("Made 1 replacement")
                           : "Made " + std::to_string(count) + " replacements");
}
