#include "caret_stops.h"

#include <algorithm>

#include "case_folding.h"
#include "grapheme.h"
#include "substring.h"
#include "tag_search.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_services.h"

namespace {

bool is_blank(char32_t c) {
    return c == 0 || c == U'\t' || c == U'\n' || c == U' ';
}

// NUL always counts: the search through a NUL-terminated separator text finds the terminator.
bool is_separator(char32_t c, usubstring separators) {
    return c == 0 || std::find(separators.begin, separators.end, c) != separators.end;
}

bool is_upper(char32_t c) {
    return c != 0 && codepoint_to_lower(c) != c;
}
bool is_lower_ascii(char32_t c) {
    return c >= U'a' && c <= U'z';
}
bool is_opener(char32_t c) {
    return c == U'(' || c == U'[' || c == U'{';
}
bool is_closer(char32_t c) {
    return c == U')' || c == U']' || c == U'}';
}

char32_t closer_of(char32_t c) {
    return c == U'(' ? U')' : c == U'[' ? U']' : c == U'{' ? U'}' : 0;
}

char32_t opener_of(char32_t c) {
    return c == U')' ? U'(' : c == U']' ? U'[' : c == U'}' ? U'{' : 0;
}

bool is_regional_indicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

constexpr char32_t zero_width_joiner = 0x200D;

// One caret step from `p` (inside [0, size], not at the bound of the direction).
int64_t caret_step(TextBufferView& view, int64_t p, bool forward) {
    const TokenStorage& storage = view.buffer->storage();
    const int64_t size = storage.size();
    const RegionSet& folds = view.selection->folds->regions;
    if (forward) {
        ++p;
        if (p < size && is_regional_indicator(storage.char_at(p - 1)) &&
            is_regional_indicator(storage.char_at(p)))
            ++p;
        while (p < size) {
            char32_t c = storage.char_at(p);
            if (is_grapheme_extender(c))
                ++p;
            else if (c == zero_width_joiner && p + 1 != size)
                p += 2;
            else
                break;
        }
        p = std::min(p, size);
    } else {
        --p;
        if (p > 0 && is_regional_indicator(storage.char_at(p)) &&
            is_regional_indicator(storage.char_at(p - 1)))
            --p;
        while (p > 0) {
            if (is_grapheme_extender(storage.char_at(p)))
                --p;
            else if (p != 1 && storage.char_at(p - 1) == zero_width_joiner)
                p -= 2;
            else
                break;
        }
        p = std::max<int64_t>(p, 0);
    }
    // Inside a fold the caret goes to the fold's far side.
    const std::vector<SelectionRegion>& regions = folds.regions();
    auto after =
        std::upper_bound(regions.begin(), regions.end(), p,
                         [](int64_t v, const SelectionRegion& r) { return v < r.begin(); });
    if (after != regions.begin()) {
        const SelectionRegion& fold = *std::prev(after);
        if (fold.begin() < p && p < fold.end())
            p = forward ? fold.end() : fold.begin();
    }
    return p;
}

class editing_services final : public ViewEditingServices {
public:
    uint32_t classify_point(TextBufferView& view, usubstring separators,
                            int64_t position) override {
        return view_classify_point(view, separators, position);
    }
    int64_t find_by_class(TextBufferView& view, int64_t position, bool forward, uint32_t mask,
                          usubstring separators) override {
        return view_find_by_class(view, position, forward, mask, separators);
    }
    ustring regex_escape(const ustring& text) override { return ustring_regex_escape(text); }
    bool find_matching_tags(TextBuffer& buffer, int64_t position, int64_t limit,
                            SelectionRegion& open, SelectionRegion* close, bool flag) override {
        return view_find_matching_tags(buffer, position, limit, open, close, flag);
    }
};

} // namespace

uint32_t view_classify_point(TextBufferView& view, usubstring separators, int64_t p) {
    TokenStorage& storage = view.buffer->storage();
    const char32_t prev2 = storage.char_at(p - 2);
    const char32_t prev = storage.char_at(p - 1);
    const char32_t next = storage.char_at(p);
    const char32_t next2 = storage.char_at(p + 1);
    const bool prev_blank = is_blank(prev);
    const bool next_blank = is_blank(next);
    const bool prev_sep = is_separator(prev, separators);
    const bool next_sep = is_separator(next, separators);
    const bool prev_word = !prev_blank && !prev_sep;
    const bool next_word = !next_blank && !next_sep;

    uint32_t flags = 0;
    if (next_word && !prev_word)
        flags |= class_word_start;
    if (prev_word && !next_word)
        flags |= class_word_end;
    if ((next_sep && !prev_sep) || (prev_blank && next_sep && !next_blank))
        flags |= class_punctuation_start;
    if ((prev_sep && !next_sep) || (prev_sep && !prev_blank && next_blank))
        flags |= class_punctuation_end;

    const bool prev_upper = is_upper(prev);
    const bool prev2_upper = is_upper(prev2);
    const bool next_upper = is_upper(next);
    if ((next_upper && !prev_upper) ||
        (prev_upper && prev2_upper && !next_upper && next_word && !is_lower_ascii(next)) ||
        (prev_upper && prev2_upper && next_upper && is_lower_ascii(next2)))
        flags |= class_sub_word_start | class_sub_word_end;
    if (prev == U'_' && next_word && next != U'_')
        flags |= class_sub_word_start;
    if (next == U'_' && prev_word && prev != U'_')
        flags |= class_sub_word_end;

    if (prev == U'\n' || prev == 0)
        flags |= class_line_start;
    if (next == U'\n' || next == 0)
        flags |= class_line_end;
    if ((flags & class_line_start) && (flags & class_line_end))
        flags |= class_empty_line;
    if (prev_word && next_word)
        flags |= class_inside_word;
    if (next_sep && prev_blank)
        flags |= class_blank_then_separator;
    if (prev_sep && next_blank)
        flags |= class_separator_then_blank;

    if (is_opener(next) || (is_opener(prev) && next != closer_of(prev)) ||
        (prev == U',' && next != U',' && !next_blank))
        flags |= class_opening_side;
    if (is_closer(prev) || (is_closer(next) && prev != opener_of(next)) ||
        (next == U',' && prev != U',' && !prev_blank))
        flags |= class_closing_side;
    // Angle brackets are sides only outside source code.
    if ((prev == U'>' || next == U'<') && storage.score_selector(p, substring("-source")) != 0) {
        if (prev == U'>')
            flags |= class_closing_side;
        if (next == U'<')
            flags |= class_opening_side;
    }
    return flags;
}

int64_t view_find_by_class(TextBufferView& view, int64_t point, bool forward, uint32_t mask,
                           usubstring separators) {
    const int64_t size = view.buffer->size();
    const int64_t bound = forward ? size : 0;
    int64_t p = std::clamp<int64_t>(point, 0, size);
    if (p == bound)
        return p;
    do {
        p = caret_step(view, p, forward);
    } while (p != bound && !(view_classify_point(view, separators, p) & mask));
    return p;
}

int64_t view_caret_step(TextBufferView& view, int64_t point, bool forward) {
    const int64_t size = view.buffer->storage().size();
    point = std::clamp<int64_t>(point, 0, size);
    if (forward ? point == size : point == 0)
        return point;
    return caret_step(view, point, forward);
}

ustring ustring_regex_escape(const ustring& text) {
    static const char special[] = ".[]{}+*?|^$()-,=:!\\";
    ustring out;
    out.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80 && c != 0 &&
            std::find(special, special + sizeof(special) - 1, c) != special + sizeof(special) - 1)
            out += U'\\';
        out += c;
    }
    return out;
}

bool view_find_matching_tags(TextBuffer& buffer, int64_t point, int64_t limit,
                             SelectionRegion& open, SelectionRegion* close, bool flag) {
    tag_info o, c;
    if (!find_enclosing_tag_pair(buffer, point, limit, o, c, flag))
        return false;
    open = o.tag;
    if (close)
        *close = c.tag;
    return true;
}

void install_view_editing_services() {
    static editing_services services;
    set_view_editing_services(&services);
}
