/*
 * Classifies the points between characters by the text around them, and walks a caret from one
 * stop of a wanted class to the next. A caret_stop_finder answers the queries: find repeats step,
 * which keeps clusters and folds whole, and tests each landing with classes. Its text comes from a
 * window that fill_window copies out of the token storage through an iterator kept between
 * refills. The free functions build a finder for one query each, and editing_services hands them,
 * together with regex escaping and tag matching, to code that knows only the ViewEditingServices
 * interface.
 */
#include "caret_stops.h"

#include <algorithm>

#include "case_folding.h"
#include "grapheme.h"
#include "storage_char_iterator.h"
#include "substring.h"
#include "tag_search.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_services.h"

namespace {

// 0 is blank here and a line edge in classes, so a word beside a 0 ends there.
bool is_blank(char32_t c) {
    return c == 0 || c == U'\t' || c == U'\n' || c == U' ';
}

bool is_upper(char32_t c) {
    if (c < 128)
        return c >= U'A' && c <= U'Z';
    // A character is a capital when lowering changes it, so 'É' is one while digits and CJK are
    // not.
    return codepoint_to_lower(c) != c;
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

} // namespace

caret_stop_finder::caret_stop_finder(TextBufferView& view, usubstring separators)
    : m_storage(view.buffer->storage()), m_folds(view.selection->folds->regions),
      m_separators(separators), m_size(m_storage.size()) {
    // Two 64-bit words hold the ASCII separators: c >> 6 picks the word and c & 63 the bit, so '-'
    // (45) is bit 45 of word 0 and '|' (124) bit 60 of word 1.
    for (const char32_t* s = separators.begin; s != separators.end; ++s) {
        const char32_t c = *s;
        if (c < 128)
            m_ascii_separators[c >> 6] |= uint64_t(1) << (c & 63);
        else
            m_other_separators = true;
    }
}

// NUL always counts: the search through a NUL-terminated separator text finds the terminator.
bool caret_stop_finder::is_separator(char32_t c) const {
    if (c < 128)
        return (m_ascii_separators[c >> 6] >> (c & 63)) & 1;
    // The flag spares the linear search when every separator is ASCII.
    return m_other_separators &&
           std::find(m_separators.begin, m_separators.end, c) != m_separators.end;
}

// Refills the window so that it holds q. For a forward walk 16 code points before q are kept,
// since classes looks back as well; for a backward one q lands at index window_size - 16, with 15
// code points after it.
void caret_stop_finder::fill_window(int64_t q) {
    // Walks of up to this many code points forward (token by token) or a few back cost less than
    // a search of the storage.
    constexpr int64_t max_forward = 256;
    constexpr int64_t max_back = 16;
    // A read past the window's end is most likely a forward walk, one before its start a
    // backward one: the new window reaches further that way.
    const int64_t start =
        std::max<int64_t>(0, q < m_window_start ? q - (window_size - 16) : q - 16);
    const int64_t d = start - m_it.position();
    // The iterator is moved from where the last refill left it if the new start is near;
    // otherwise, and on first use, the storage is searched.
    if (!m_seated || d > max_forward || d < -max_back) {
        m_it = storage_char_iterator(m_storage.seek(start));
        m_seated = true;
    } else if (d > 0) {
        // start < size, so some token ahead holds it.
        while (start - m_it.position() >= m_it.run_end() - m_it.run_begin())
            m_it.next_run();
        while (m_it.position() < start)
            ++m_it;
    } else {
        while (m_it.position() > start)
            --m_it;
    }
    // The length is cut at the end of the text, so the copy loop ends before it would ask for a
    // run past the last token.
    const int64_t length = std::min(window_size, m_size - start);
    int64_t copied = 0;
    while (copied < length) {
        const char32_t* begin = m_it.run_begin();
        const int64_t run = m_it.run_end() - begin;
        const int64_t take = std::min(run, length - copied);
        // Tokens are short: a plain loop beats a call to copy.
        for (int64_t i = 0; i < take; ++i)
            m_window[copied + i] = begin[i];
        copied += take;
        // The iterator stays at the start of a token it copied only in part.
        if (take != run)
            break;
        m_it.next_run();
    }
    m_window_start = start;
    m_window_length = length;
}

// One caret step from `p`; at the end of the text in the direction it stays.
int64_t caret_stop_finder::step(int64_t p, bool forward) {
    const int64_t size = m_size;
    if (p < 0 || p > size)
        p = std::clamp<int64_t>(p, 0, size);
    if (forward ? p == size : p == 0)
        return p;
    auto text = [this](int64_t q) { return at(q); };
    if (forward) {
        ++p;
        // Two regional indicators form one flag, so the caret crosses both: with a flag at 2 and
        // 3, a step from 2 gives 4.
        if (p < size && is_regional_indicator(text(p - 1)) && is_regional_indicator(text(p)))
            ++p;
        // Extenders are swallowed one by one, a joiner together with the character it joins. For
        // an emoji at 4, a joiner at 5 and an emoji at 6, p goes from 5 to 7. A joiner that ends
        // the text has nothing to join and is not crossed.
        while (p < size) {
            char32_t c = text(p);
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
        if (p > 0 && is_regional_indicator(text(p)) && is_regional_indicator(text(p - 1)))
            --p;
        // The mirror of the forward loop: an extender leads back to its base, and a joiner before
        // p takes the character ahead of it too. The test for p == 1 keeps p - 2 from going below
        // zero.
        while (p > 0) {
            if (is_grapheme_extender(text(p)))
                --p;
            else if (p != 1 && text(p - 1) == zero_width_joiner)
                p -= 2;
            else
                break;
        }
        p = std::max<int64_t>(p, 0);
    }
    // Inside a fold the caret goes to the fold's far side.
    const std::vector<SelectionRegion>& regions = m_folds.regions();
    if (regions.empty())
        return p;
    // Finds the first fold beginning after p, so the one before it is the only fold that can hold
    // p. This relies on the folds being sorted and not overlapping.
    auto after =
        std::upper_bound(regions.begin(), regions.end(), p,
                         [](int64_t v, const SelectionRegion& r) { return v < r.begin(); });
    if (after != regions.begin()) {
        const SelectionRegion& fold = *std::prev(after);
        // Both comparisons are strict, as a fold's own ends are valid places. With a fold from 10
        // to 20, a forward step landing on 11 gives 20, a backward one landing on 19 gives 10.
        if (fold.begin() < p && p < fold.end())
            p = forward ? fold.end() : fold.begin();
    }
    return p;
}

// Returns all classes of the point between prev and next; several can hold at once. Only the two
// characters on each side, and for angle brackets the scope, are looked at.
uint32_t caret_stop_finder::classes(int64_t p) {
    const char32_t prev2 = at(p - 2);
    const char32_t prev = at(p - 1);
    const char32_t next = at(p);
    const char32_t next2 = at(p + 1);
    const bool prev_blank = is_blank(prev);
    const bool next_blank = is_blank(next);
    const bool prev_sep = is_separator(prev);
    const bool next_sep = is_separator(next);
    const bool prev_word = !prev_blank && !prev_sep;
    const bool next_word = !next_blank && !next_sep;

    uint32_t flags = 0;
    if (next_word && !prev_word)
        flags |= class_word_start;
    if (prev_word && !next_word)
        flags |= class_word_end;
    // The second half is needed because 0 is both blank and separator: a '(' after a 0 fails the
    // first test. The end class below mirrors this.
    if ((next_sep && !prev_sep) || (prev_blank && next_sep && !next_blank))
        flags |= class_punctuation_start;
    if ((prev_sep && !next_sep) || (prev_sep && !prev_blank && next_blank))
        flags |= class_punctuation_end;

    const bool prev_upper = is_upper(prev);
    const bool prev2_upper = is_upper(prev2);
    const bool next_upper = is_upper(next);
    // The three cases are camel|Case, FOO|1 and HTML|Parser. The last looks one character further,
    // so that the final capital goes with the lower case after it. Each sets both start and end,
    // as no character lies between the two sub-words.
    if ((next_upper && !prev_upper) ||
        (prev_upper && prev2_upper && !next_upper && next_word && !is_lower_ascii(next)) ||
        (prev_upper && prev2_upper && next_upper && is_lower_ascii(next2)))
        flags |= class_sub_word_start | class_sub_word_end;
    // In "snake_case" the start is 6, after the underscore, and the end 5, before it. In a run of
    // underscores only the outer edges count.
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

    // The point after an opener counts unless its own closer follows, so the middle of "()" is no
    // opening side. After a comma it counts only if no blank or further comma follows. The closing
    // side is the mirror image.
    if (is_opener(next) || (is_opener(prev) && next != closer_of(prev)) ||
        (prev == U',' && next != U',' && !next_blank))
        flags |= class_opening_side;
    if (is_closer(prev) || (is_closer(next) && prev != opener_of(next)) ||
        (next == U',' && prev != U',' && !prev_blank))
        flags |= class_closing_side;
    // Angle brackets are sides only outside source code.
    if ((prev == U'>' || next == U'<') && m_storage.score_selector(p, substring("-source")) != 0) {
        if (prev == U'>')
            flags |= class_closing_side;
        if (next == U'<')
            flags |= class_opening_side;
    }
    return flags;
}

// Steps before testing, so the starting point is never its own answer unless it is already the
// bound. The bound ends the search whatever its classes, and stops inside a cluster or fold are
// passed over.
int64_t caret_stop_finder::find(int64_t point, bool forward, uint32_t mask) {
    const int64_t bound = forward ? m_size : 0;
    int64_t p = std::clamp<int64_t>(point, 0, m_size);
    if (p == bound)
        return p;
    do {
        p = step(p, forward);
    } while (p != bound && !(classes(p) & mask));
    return p;
}

namespace {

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
    return caret_stop_finder(view, separators).classes(p);
}

int64_t view_find_by_class(TextBufferView& view, int64_t point, bool forward, uint32_t mask,
                           usubstring separators) {
    return caret_stop_finder(view, separators).find(point, forward, mask);
}

// The separators can be empty because step never classifies a point.
int64_t view_caret_step(TextBufferView& view, int64_t point, bool forward) {
    return caret_stop_finder(view, usubstring()).step(point, forward);
}

// Puts a backslash before each ASCII character listed in special, so "a.b" becomes "a\.b"; other
// characters are copied as they are. The - 1 leaves the literal's terminator out of the search.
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

// When no pair is found, open and close are left untouched. close may be null if the caller wants
// only the opening tag.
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
    // Static because only its address is handed over, and the object has to outlive this call.
    static editing_services services;
    set_view_editing_services(&services);
}
