#pragma once
// Bookmarks and other named region sets of a view (toggle at the carets, step with wrap-around,
// captions for menus), the two tag operations (close the innermost open tag, fold the attribute
// text of every tag), and the commands over them: the bookmark commands, "close_tag",
// "fold_tag_attributes", and the pointer commands that hand their decoded arguments to the text
// control (context menu, drag selection, pasting the selection clipboard).
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "region_set.h"
#include "selection_region.h"
#include "text_command.h"

class TextBufferView;
struct region_entry;

region_entry& view_named_regions(TextBufferView& view, substring key);
bool view_has_named_region_index(TextBufferView& view, substring key, int64_t index);
// "Line " and the 1-based row of the region's lower end; empty for an index out of range.
std::string view_named_region_caption(TextBufferView& view, substring key, int64_t index);
// At every caret: removes the bookmarks it touches, or adds it when it touches none.
void view_toggle_bookmark(TextBufferView& view, substring key);
int64_t view_last_selection_start(TextBufferView& view);
void view_select_next_region(TextBufferView& view, const RegionSet& set);
void view_select_previous_region(TextBufferView& view, const RegionSet& set);
// Closes the innermost open tag at every caret; with insert_slash a "/" where none is open.
void view_close_tag(TextBufferView& view, bool insert_slash);
// Folds the attribute text of every tag of the buffer (self-closing slashes stay visible).
void view_fold_tag_attributes(TextBufferView& view);

// What the pointer commands ask of the text control; the control implements them (a host
// without a window does nothing). Points are window coordinates already scaled.
class pointer_command_target {
public:
    virtual ~pointer_command_target() = default;
    // (-1, -1): just below the line of the last selection region's caret end.
    virtual void show_context_menu(double x, double y) = 0;
    enum class drag_mode { characters, lines, words, columns };
    virtual void drag_select(int32_t x, int32_t y, int32_t button, drag_mode mode, bool additive,
                             bool subtractive, bool extend) = 0;
    // Pastes the selection clipboard at the window point, as one edit, and takes the focus.
    virtual void paste_selection_clipboard(int32_t x, int32_t y) = 0;
};

// The commands of this file, in table order; `pointer` may be null (the pointer commands then do
// nothing). The caller owns them. `ui_scale` multiplies event coordinates.
command* make_close_tag_command(text_command_host& host);
command* make_fold_tag_attributes_command(text_command_host& host);
command* make_bookmark_command(text_command_host& host, const char* name);
command* make_pointer_command(text_command_host& host, const char* name,
                              pointer_command_target* pointer, double ui_scale);
