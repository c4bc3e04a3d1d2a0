#pragma once
// The small positional vocabulary that caret movement, selection operations and the clipboard
// share: line ends, setting the selection, scrolling a point into view, words and indented blocks.
//
// Setting the selection always builds a fresh region set, breaks the gluing of the next edit onto
// the last undo group (so a caret move ends a run of typing), and bumps the selection's change
// count. Region sets of many regions are built in bulk: sorted first, then merged in one pass,
// since adding regions out of order one by one moves the tail each time.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "region_set.h"
#include "selection_region.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

int64_t buffer_line_start(const TextBuffer& buffer, int64_t point);
// The first LF at or after the point, or the size.
int64_t buffer_line_end(const TextBuffer& buffer, int64_t point);
// buffer_line_end, plus one when there is a LF there.
int64_t buffer_full_line_end(const TextBuffer& buffer, int64_t point);

// The regions merged as a RegionSet would merge them, built in O(n log n).
RegionSet region_set_in_bulk(std::vector<SelectionRegion> regions);
// Makes `regions` the view's selection (see above).
void selection_apply(TextBufferView& view, const RegionSet& regions);
void selection_apply(TextBufferView& view, std::vector<SelectionRegion> regions);

// Scrolls the least amount (or, with `surrounds`, to the middle) that shows the point, unfolding
// it first.
void selection_show_point(TextBufferView& view, int64_t point, bool surrounds, bool animate);
void selection_show_region(TextBufferView& view, const SelectionRegion& region, bool surrounds);
// Nothing when some region's caret is visible; otherwise shows the nearest one.
void selection_show_regions(TextBufferView& view, const std::vector<SelectionRegion>& regions,
                            bool surrounds);
// The text of the whole lines the viewport shows.
SelectionRegion selection_visible_line_region(TextBufferView& view);

// The word (or run of punctuation) at the point; empty on an empty line.
SelectionRegion selection_word_region(TextBufferView& view, int64_t point);
SelectionRegion selection_word_cover(TextBufferView& view, const SelectionRegion& region);
// The block of lines around the point indented at least as deep as its line (blank lines take the
// level of the next line); empty at the line start when the line is not indented.
SelectionRegion selection_indented_region(TextBufferView& view, int64_t point);
