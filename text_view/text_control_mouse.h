#pragma once
// The pieces of the text control's mouse handling that stand on their own: the column selection
// of a rectangle, and the context menu's items with the spelling suggestions in front. The press
// operations, drag handlers, drops and the primary selection are members of the control
// (text_control_mouse.cpp).
//
// UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "region_set.h"
#include "selection_region.h"
#include "value.h"
#include "vec2.h"

class TextBufferView;
class kept_hit_records;

// What a column drag keeps from one pointer move to the next: the hits of both edges of every line
// from the press, and the token storage's records of the lines laid out for them. They stand while
// the text, the layout and the columns stay as they are, so that a move hits only the lines it
// adds; anything else hits every line again.
struct column_drag_hits {
    column_drag_hits();
    ~column_drag_hits();

    std::unique_ptr<kept_hit_records> records;
    vec2 start;
    double left = 0;
    double right = 0;
    double step = 0;
    // Left and right edge of each line in turn, from the start's line on.
    std::vector<int64_t> hits;
};

// Adds (or subtracts) one region per line between the layout points p1 and p2, from the x of one
// to the x of the other, reversed when p1 lies right of p2. Empty regions are left out when any
// line reaches the columns; when none does they stay as carets. With `kept`, the hits of the last
// call through it are used again where they still stand.
void column_selection(TextBufferView& view, vec2 p1, vec2 p2, bool subtract, RegionSet& regions,
                      column_drag_hits* kept = nullptr);

// Puts the event into the arguments of every item that has a command, children included: no
// "args" becomes {"event": event}; an object gets its "event" replaced; other "args" stay.
void set_menu_event_args(value& items, const value& event);

// A misspelled word under the pointer.
struct menu_spelling {
    std::string word; // UTF-8
    SelectionRegion region;
    std::vector<std::string> suggestions; // UTF-8, best first
};

// The menu: the suggestions ("correct_spelling"), or "(No Suggestions)" when there are none, "-",
// "Add " and "Ignore " the word, "-", then the file's items; the file's items alone without a
// misspelling. A file value that is not an array gives its items as none.
value context_menu_items(const value& file_items, const menu_spelling* spelling);
