#pragma once
// Caret stops: the positions of a view as the editing operations see them. The classes of a
// point (word, punctuation and sub-word boundaries, line ends, bracket sides), the search for the
// next point of given classes, and the regular-expression escaping of text. The view model
// reaches them through the services that install_view_editing_services() installs.

#include <cstdint>

#include "selection_region.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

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
// A copy of `text` with a backslash before each ASCII character of ".[]{}+*?|^$()-,=:!\".
ustring ustring_regex_escape(const ustring& text);
// The tags of the innermost pair around `point` (find_enclosing_tag_pair); `close` may be null.
bool view_find_matching_tags(TextBuffer& buffer, int64_t point, int64_t limit,
                             SelectionRegion& open, SelectionRegion* close, bool flag);

// Installs these as the view model's editing services (once; later calls do nothing new).
void install_view_editing_services();
