#pragma once
// Operations that reshape the selection as a whole: growing every region to its word, lines,
// brackets, scope, tag or indented block; splitting regions into lines; joining lines; inverting
// the selection; keeping a single region.
//
// UI thread only.

#include <cstdint>
#include <functional>

#include "region_set.h"
#include "selection_region.h"
#include "text_buffer.h"

class TextBufferView;

void view_expand_to_words(TextBufferView& view);
// Every region becomes [its first line's start, `target` of its upper end]; `target` is
// buffer_full_line_end (lines with their newlines) or buffer_line_end.
void view_expand_to_lines(TextBufferView& view,
                          const std::function<int64_t(const TextBuffer&, int64_t)>& target);
bool buffer_is_open_bracket(const TextBuffer& buffer, bracket_kind_flags kinds, int64_t p);
bool buffer_is_close_bracket(const TextBuffer& buffer, bracket_kind_flags kinds, int64_t p);
// The inside of the enclosing pair, then the pair with its brackets, then outwards.
SelectionRegion view_bracket_expansion(TextBuffer& buffer, bracket_kind_flags kinds,
                                       const SelectionRegion& region);
void view_expand_to_brackets(TextBufferView& view, bracket_kind_flags kinds);
// The smaller of the enclosing scope and the bracket expansion (the brackets on a tie).
SelectionRegion view_scope_expansion(TextBufferView& view, const SelectionRegion& region);
void view_expand_to_scope(TextBufferView& view);
// The tag's contents, then the element, then the parent's contents; a region outside any tag
// leaves the selection.
void view_expand_to_tag(TextBufferView& view);
void view_expand_to_indentation(TextBufferView& view);

// The gaps between the regions; the whole buffer selected gives a caret at 0.
void view_invert_selection(TextBufferView& view);
void view_single_selection(TextBufferView& view);
// Appends the lines of `region` to `out`, without their newlines; no empty last piece.
void view_split_region_into_lines(const TextBuffer& buffer, const SelectionRegion& region,
                                  std::vector<SelectionRegion>& out);
void view_split_regions_into_lines(const TextBuffer& buffer, const RegionSet& regions,
                                   RegionSet& out);
void view_split_selection_into_lines(TextBufferView& view);
void view_lines_of_region(const TextBuffer& buffer, const SelectionRegion& region,
                          std::vector<SelectionRegion>& out);
// The lines the selection touches, each without its newline.
void view_selection_lines(TextBufferView& view, RegionSet& out);
// Joins every selected line (or the caret's line) with the next, leaving one space between them
// except after an opening bracket, a quote or a comma.
void view_join_lines(TextBufferView& view);
