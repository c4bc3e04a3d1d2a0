#pragma once
// What caret movement, selection operations and the clipboard share beside the view operations:
// line ends of a buffer, and building many regions at once.
//
// Region sets of many regions are built in bulk: sorted first, then merged in one pass, since
// adding regions out of order one by one moves the set's tail each time (quadratic).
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
// Makes the regions, built in bulk, the view's selection (view_set_selection).
void selection_apply(TextBufferView& view, std::vector<SelectionRegion> regions);
