#pragma once
// Copy, cut and paste between a view and a clipboard service (clipboard_service.h), with the
// private record (clipboard_record.h) that lets a paste know the text is whole lines, which
// syntax it came from and its indentation.
//
// Copy puts the selected texts joined by LF (empty carets copy their whole lines). Paste puts
// whole lines above the carets' lines, spreads one line per caret when the counts match,
// re-indents a block on request, and in an empty buffer picks up the syntax.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "clipboard_service.h"
#include "ustring.h"
#include "usubstring.h"

class TextBufferView;

// What a paste asks of the world around the view; every hook may be left empty.
struct paste_hooks {
    // Whether the syntax path names a registered syntax: a record's syntax is applied only then
    // (any program can offer a record). Empty: no syntax is applied.
    std::function<bool(const std::string& path)> syntax_registered;
    // The syntax a first line selects (empty: none).
    std::function<std::string(usubstring line)> syntax_for_first_line;
    // Switches the view to a syntax; empty: the view setting "syntax" is set and its listeners
    // told.
    std::function<void(const std::string& path)> apply_syntax;
    // Runs "detect_indentation" after a paste into an empty buffer.
    std::function<void()> detect_indentation;
    // The indentation a new line at the position would get; empty: none.
    std::function<ustring(int64_t position)> compute_indentation;
};

// Where "Copied 6 characters" goes; empty: the notification manager's status.
using clipboard_status_fn = std::function<void(const std::string& text)>;

// Copies the selection; returns the number of characters copied (0 when nothing was).
int64_t view_copy_to_clipboard(TextBufferView& view, clipboard_kind kind,
                               const clipboard_status_fn& status = {});
// Copies, then erases the selection (an empty caret's whole line).
void view_cut_to_clipboard(TextBufferView& view, const clipboard_status_fn& status = {});
// Pastes from the clipboard at every selection region; `multi_line` false pastes the first line.
void view_paste_text(TextBufferView& view, clipboard_kind kind, bool indent, bool multi_line,
                     const paste_hooks& hooks);

// The hooks the paste commands use; the program installs its own (syntax finder, indentation).
const paste_hooks& installed_paste_hooks();
void set_paste_hooks(paste_hooks hooks);

// The longest run of leading blanks every non-blank line shares.
ustring common_leading_blanks(const std::vector<ustring>& lines);
// The lines re-indented: the common blanks replaced by `indentation` (not on the first line
// unless `first_line_too`).
ustring reindent_pasted_lines(const std::vector<ustring>& lines, size_t common,
                              const ustring& indentation, bool first_line_too);
