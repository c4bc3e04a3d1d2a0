#pragma once
// goto_anything_file_handler: what the goto anything overlay needs of its window: the sheets and
// files to choose from, opening and focusing sheets, the bracket around a showing during which
// previews do not reorder the focus stack, and the window's find text. The add-on implements it.
//
// UI thread only.

#include <string>
#include <vector>

#include "ref_counted.h"
#include "substring.h"
#include "ustring.h"

class goto_anything_file_list;
class sheet;

// One row of the file list: an open sheet (full path empty when it has no file) or a file of the
// window's folders (no sheet).
struct goto_anything_entry {
    std::string display;
    std::string full;
    SP<sheet> open;
};

class goto_anything_file_handler {
public:
    virtual ~goto_anything_file_handler() = default;
    // The active group's sheets in focus-stack order (most recent first).
    virtual std::vector<SP<sheet>> sheets_in_stack_order() = 0;
    // Every file of the window's folders; the same list while the folders do not change (null:
    // no folders).
    virtual SP<goto_anything_file_list> folder_files() = 0;
    // Until the matching end_preview, selecting sheets leaves the focus stack as it is.
    virtual void begin_preview() = 0;
    // Opens the file in the active group, as its transient preview when `preview`.
    virtual void open_file(substring full_path, bool preview) = 0;
    // Focuses the sheet; a preview sheet becomes the active group's preview again.
    virtual void focus_sheet(const SP<sheet>& s) = 0;
    virtual void end_preview() = 0;
    // Makes `text` the window's find text (so that find next goes on from a word search).
    virtual void set_find_text(const ustring& text) = 0;
};

// A file of one of the window's folders: its folder's label, its path under the folder ('/'
// separated) and its full path.
struct goto_anything_folder_file {
    std::string label;
    std::string relative;
    std::string full;
};
