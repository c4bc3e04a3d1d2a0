#pragma once
// Caret stops: the positions of a view as the editing operations see them. The classes of a
// point (word, punctuation and sub-word boundaries, line ends, bracket sides), the search for the
// next point of given classes, and the regular-expression escaping of text. The view model
// reaches them through the services that install_view_editing_services() installs.

#include <cstdint>

#include "selection_region.h"
#include "storage_char_iterator.h"
#include "usubstring.h"

class RegionSet;
class TextBuffer;
class TextBufferView;
class TokenStorage;

// Class bits of a point.
constexpr uint32_t class_word_start = 0x1;
constexpr uint32_t class_word_end = 0x2;
constexpr uint32_t class_punctuation_start = 0x4;
constexpr uint32_t class_punctuation_end = 0x8;
constexpr uint32_t class_sub_word_start = 0x10;
constexpr uint32_t class_sub_word_end = 0x20;
constexpr uint32_t class_line_start = 0x40;
constexpr uint32_t class_line_end = 0x80;
constexpr uint32_t class_empty_line = 0x100;
constexpr uint32_t class_inside_word = 0x200;
constexpr uint32_t class_blank_then_separator = 0x400;
constexpr uint32_t class_separator_then_blank = 0x800;
constexpr uint32_t class_opening_side = 0x1000;
constexpr uint32_t class_closing_side = 0x2000;

// The classes of `point` from the two characters before it and the two from it (a position
// outside the text reads as NUL). `separators` are the word separators.
uint32_t view_classify_point(TextBufferView& view, usubstring separators, int64_t point);
// From `point`, stepping by caret steps (whole grapheme clusters, over folds) in the direction:
// the first position whose classes share a bit with `mask`, or the end of the text in that
// direction. The point itself is never tested.
int64_t view_find_by_class(TextBufferView& view, int64_t point, bool forward, uint32_t mask,
                           usubstring separators);
// One caret step from `point`: a whole grapheme cluster, a regional-indicator pair or a joiner
// sequence, and a whole fold when the step lands inside one; clamped to [0, size].
int64_t view_caret_step(TextBufferView& view, int64_t point, bool forward);

// The stops of one view as view_find_by_class finds them, for many carets at once: the code
// points are read through one iterator that walks on from the last place read, so carets taken in
// text order (a multi-caret move) cost no search of the storage for each. Valid until the buffer
// or the view's folds change.
class caret_stop_finder {
public:
    caret_stop_finder(TextBufferView& view, usubstring separators);

    // view_find_by_class, view_classify_point and view_caret_step.
    int64_t find(int64_t point, bool forward, uint32_t mask);
    uint32_t classes(int64_t point);
    int64_t step(int64_t point, bool forward);

private:
    // The code point at `q`; NUL outside the text.
    char32_t at(int64_t q) {
        if (q < 0 || q >= m_size)
            return 0;
        if (uint64_t(q - m_window_start) >= uint64_t(m_window_length))
            fill_window(q);
        return m_window[q - m_window_start];
    }
    // Copies the text around `q` into the window, walking the iterator there.
    void fill_window(int64_t q);
    bool is_separator(char32_t c) const;

    TokenStorage& m_storage;
    const RegionSet& m_folds;
    usubstring m_separators;
    // The ASCII separators as bits (NUL among them), and whether any other is listed.
    uint64_t m_ascii_separators[2] = {1, 0};
    bool m_other_separators = false;
    int64_t m_size;
    storage_char_iterator m_it;
    bool m_seated = false;
    // A copy of the text from m_window_start: the reads of a caret's steps and classes mostly land
    // in it.
    static constexpr int64_t window_size = 64;
    char32_t m_window[window_size];
    int64_t m_window_start = 0;
    int64_t m_window_length = 0;
};

// A copy of `text` with a backslash before each ASCII character of ".[]{}+*?|^$()-,=:!\".
ustring ustring_regex_escape(const ustring& text);
// The tags of the innermost pair around `point` (find_enclosing_tag_pair); `close` may be null.
bool view_find_matching_tags(TextBuffer& buffer, int64_t point, int64_t limit,
                             SelectionRegion& open, SelectionRegion* close, bool flag);

// Installs these as the view model's editing services (once; later calls do nothing new).
void install_view_editing_services();
