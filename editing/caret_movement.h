#pragma once
// Caret movement: every caret of a view moves to a target position, either collapsing its region
// there or extending it (the anchor stays). Vertical moves keep the layout x a caret had in the
// region's xpos, so a column survives short lines; horizontal and absolute moves forget it.
// Character steps take whole grapheme clusters and folds.
//
// Every mover shows the new selection (nearest caret, least scrolling) and then sets it.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <utility>

#include "usubstring.h"

class TextBufferView;

// --- Targets ----------------------------------------------------------------------------------
int64_t view_step_character(TextBufferView& view, int64_t p, bool forward);
// Forward: the end of p's line, or of the next line when p is a line end; backward likewise with
// line starts.
int64_t view_step_line_boundary(TextBufferView& view, int64_t p, bool forward);
// `lines` display lines up or down at the layout x `xpos` (the caret's own x when -1). With
// `clamp`, a move that cannot go on reaches the buffer's start or end.
int64_t view_step_lines(TextBufferView& view, int64_t p, int32_t lines, bool clamp, double xpos);
// Smart Home: the display line's start, then toggling between the first non-blank character and
// the line start.
std::pair<int64_t, double> view_line_begin_target(TextBufferView& view, int64_t p, double xpos);
// End: the display line's end, then the text line's end; xpos remembers "end of line".
std::pair<int64_t, double> view_line_end_target(TextBufferView& view, int64_t p, double xpos);
// The other side of the enclosing bracket pair (inside it, or outside with force_outer).
int64_t view_bracket_target(TextBufferView& view, int64_t p, bool force_outer);

// --- Movers -------------------------------------------------------------------------------------
void view_move_carets(TextBufferView& view, bool extend,
                      const std::function<int64_t(int64_t)>& target);
// Moves every caret to its next stop of the classes in `mask` (view_find_by_class); the carets
// share one walk over the text.
void view_move_carets_by_class(TextBufferView& view, bool extend, bool forward, uint32_t mask,
                               usubstring separators);
void view_move_carets_with_xpos(
    TextBufferView& view, bool extend,
    const std::function<std::pair<int64_t, double>(int64_t, double)>& target);
// Moves every caret `lines` display lines; returns whether the selection changed.
bool view_move_carets_vertically(TextBufferView& view, bool extend, bool backward, int32_t lines,
                                 bool clamp);
void view_move_to_file_start(TextBufferView& view, bool extend);
void view_move_to_file_end(TextBufferView& view, bool extend);

// --- Composite operations -------------------------------------------------------------------
// Without extend a selection collapses to its end in the direction instead of moving on.
void view_move_characters(TextBufferView& view, bool forward, bool extend);
bool view_move_lines(TextBufferView& view, bool forward, bool extend, bool move_to_limit);
// Moves the carets a page (at least one line) and scrolls the viewport by the same amount.
bool view_move_pages(TextBufferView& view, bool forward, bool extend);
// Every caret gains a neighbour one display line above (or below).
void view_add_lines_to_selection(TextBufferView& view, bool forward);
// Selects every region's whole lines; a whole-line selection grows by one line.
void view_select_whole_lines(TextBufferView& view, bool forward);
// Whether moving the carets one display line would change the selection.
bool view_can_move_vertically(TextBufferView& view, bool keep_anchor, bool backward);
// Scrolls by `amount` lines (positive: up) and `horizontal` advances of 'm'; a lone caret is
// kept on screen.
void view_scroll_lines(TextBufferView& view, float amount, float horizontal);
// Lines per page of the viewport: at least one.
int32_t view_lines_per_page(TextBufferView& view);
