#pragma once
// The view editing operations: free functions over one TextBufferView through which the text
// commands, snippets, the text control and the plugin bridge edit and query a view. Positions are
// code-point offsets (a position outside the text reads as NUL); regions are SelectionRegions,
// returned with xpos unset unless said otherwise.
//
// This header holds the positional vocabulary (lines, words, indentation levels, caret steps,
// scrolling a point into view), typing and deleting with automatic whitespace, the computed
// indentation with indent, unindent and reindent, the two undo operations, and the view's answer to
// key-binding context queries. The point classes and the class search are in caret_stops.h.
//
// Every operation that replaces the selection builds a fresh set, breaks the gluing of the next
// edit onto the last undo entry, and installs the set: moving the caret ends a typed run.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "caret_stops.h"
#include "context_condition.h"
#include "region_set.h"
#include "selection_region.h"
#include "ustring.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

// --- Lines, words and indentation ----------------------------------------------------------------
int64_t view_line_start(TextBufferView& view, int64_t point);
// The first line feed at or after the point, or the size.
int64_t view_line_end(TextBufferView& view, int64_t point);
// view_line_end, past the line feed when there is one.
int64_t view_full_line_end(TextBufferView& view, int64_t point);
SelectionRegion view_line_of_point(TextBufferView& view, int64_t point);
SelectionRegion view_full_line_of_point(TextBufferView& view, int64_t point);
SelectionRegion view_line_of_region(TextBufferView& view, const SelectionRegion& region);
SelectionRegion view_full_line_of_region(TextBufferView& view, const SelectionRegion& region);
// The spaces and tabs from the start of the point's line.
ustring view_line_indentation(TextBufferView& view, int64_t point);
// The leading run of spaces and tabs.
usubstring usubstring_leading_whitespace(usubstring text);
// view_find_by_class with the buffer's word separators.
int64_t view_step_by_class(TextBufferView& view, int64_t point, bool forward, uint32_t mask);
SelectionRegion view_word_region(TextBufferView& view, int64_t point);
SelectionRegion view_inner_word_region(TextBufferView& view, int64_t point);
// The cover of the word regions of both ends, oriented as the word region of a.
SelectionRegion view_word_cover(TextBufferView& view, const SelectionRegion& region);
// The indentation width from the position in whole tab stops, rounded up; `cross_blank_lines`
// lets a blank line take the level of the next non-blank one.
int32_t view_indent_level(TextBufferView& view, int64_t position, bool cross_blank_lines);
// The block of lines around the point indented at least as deep as the point's line.
SelectionRegion view_indented_region(TextBufferView& view, int64_t point);

// --- Caret steps -----------------------------------------------------------------------------
// Steps the caret by whole extended grapheme clusters (Unicode text segmentation: combining and
// spacing marks, Hangul syllable sequences, emoji modifiers and joiner sequences, flag pairs) and
// over folded regions, which count as one step.
class grapheme_iterator {
public:
    // Starts at `position`, clamped to the text.
    grapheme_iterator(TextBufferView& view, int64_t position, bool forward);
    int64_t position() const { return m_position; }
    // False at the bound (the text's end forward, 0 backward).
    bool at_bound() const { return m_position == m_bound; }
    // One step; nothing at the bound.
    void step();

private:
    TextBufferView& m_view;
    int64_t m_position;
    int64_t m_bound;
    bool m_forward;
};

// --- Scrolling ---------------------------------------------------------------------------------
struct view_rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
view_rect view_visible_rect(TextBufferView& view);
SelectionRegion view_visible_line_region(TextBufferView& view);
// Brings the point into view (unfolding it): the least scroll, or with `show_surrounds` to the
// vertical middle when it lies above or below.
void view_show_point(TextBufferView& view, int64_t point, bool show_surrounds, bool animate);
void view_show_point_at_center(TextBufferView& view, int64_t point, bool animate);
void view_show_point_at_top(TextBufferView& view, int64_t point);
void view_show_region(TextBufferView& view, const SelectionRegion& region, bool show_surrounds);
// Nothing when the caret end of some region is visible; otherwise shows the nearest one.
void view_show_regions(TextBufferView& view, const std::vector<SelectionRegion>& regions,
                       bool show_surrounds);
void view_show_selection(TextBufferView& view, bool show_surrounds);

// --- The selection -----------------------------------------------------------------------------
bool view_has_non_empty_selection(TextBufferView* view);
// Replaces the selection (see the top of this file).
void view_set_selection(TextBufferView& view, const RegionSet& regions);
// The same, taking the regions over instead of copying them.
void view_set_selection(TextBufferView& view, RegionSet&& regions);
void view_select_all(TextBufferView& view);
void view_select_region(TextBufferView& view, const SelectionRegion& region);
void view_clear_selection_xpos(TextBufferView& view);

// --- Typing, deleting and automatic whitespace ---------------------------------------------------
// Inserts one code point at `position`; a line feed with auto_indent also receives the line's
// indentation (one level more at the end of a line that opens a block) and records it in the
// "autows" regions. Returns the number of code points inserted.
int32_t view_insert_char(TextBufferView& view, int64_t position, char32_t ch);
// Types the text at every selection region (last first), replacing selected text.
void view_insert_text(TextBufferView& view, usubstring text);
// As view_insert_text, but the typed text replaces as many characters after an empty region
// (never past the line end).
void view_overwrite_text(TextBufferView& view, usubstring text);
// Inserts the text at every region of the live set (last first), replacing it; no automatic
// indentation.
void view_insert_text_at_regions(TextBufferView& view, RegionSet& regions, usubstring text);
void view_replace(TextBufferView& view, const SelectionRegion& region, usubstring text);
void view_erase_selection(TextBufferView& view);
// Where backspace at `position` starts erasing: one code point back, or the start of a fold it
// would land in. -1 before the text's start.
int64_t view_left_delete_start(TextBufferView& view, int64_t position);
void view_left_delete(TextBufferView& view, bool delete_to_tab_stop);
// Deletes from every caret to the end of its grapheme cluster (or erases the selection).
void view_right_delete(TextBufferView& view);
void view_reindent_auto_whitespace(TextBufferView& view);
void view_trim_auto_whitespace(TextBufferView& view);

// --- Computed indentation ------------------------------------------------------------------------
// The nearest line above the line starting at `line_start` that is neither blank nor unindented
// (preprocessor lines): its end, with its text in `text`; 0 and an empty text when none.
int64_t view_previous_indent_line(TextBufferView& view, int64_t line_start, ustring& text);
// The indentation the line of `position` should have.
ustring view_compute_indentation(TextBufferView& view, int64_t position, bool plain_only);
// Removes one trailing tab, else up to n trailing spaces.
void ustring_unindent(ustring& indentation, int32_t n);
void view_indent(TextBufferView& view, usubstring text);
void view_unindent(TextBufferView& view);
// Returns the change in length.
int64_t view_reindent_line(TextBufferView& view, const SelectionRegion& line, bool force);
void view_reindent(TextBufferView& view, bool single_line, bool force_indent);

// --- Undo ------------------------------------------------------------------------------------
// Undoes back to and including the newest entry that changed text (after rolling back the caret
// movements made since).
void view_undo(TextBufferView& view);
// Undoes exactly one entry, caret movements included.
void view_soft_undo(TextBufferView& view);

// --- Key-binding context ---------------------------------------------------------------------
enum class view_context_answer { no, yes, unknown };
// The view's answer to a context condition: "selection_empty", "num_selections",
// "preceding_text", "following_text", "text", "selector", "eol_selector", "last_command",
// "last_modifying_command", "has_next_field", "has_prev_field", "is_recording_macro" and any
// "setting." key. Other keys are unknown (the control and the plugin host answer them).
view_context_answer view_query_context(TextBufferView& view, const context_condition& condition);
