/*
 * Moves text between a view's selection and a clipboard service, along with a private record that
 * tells a later paste whether the text is whole lines, which blanks stood before it and which
 * syntax it had. Copy builds the text and the record; cut runs copy first and then erases. Paste
 * reads both back, normalizes line ends and takes one of four routes: whole lines above the
 * carets' lines, one line per region, a re-indented block, or the plain text at the regions. The
 * hooks given to paste also let an empty buffer pick up a syntax.
 */
#include "clipboard_ops.h"

#include <algorithm>
#include <vector>

#include "clipboard_record.h"
#include "line_ending.h"
#include "notification_manager.h"
#include "selection_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "value.h"
#include "view_editing.h"

namespace {

bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t';
}

// True for empty text as well, so a caret at column 0 counts as having only blanks before it.
bool all_blank(usubstring text) {
    return std::all_of(text.begin, text.end, is_blank);
}

void set_status(const clipboard_status_fn& status, const std::string& text) {
    if (status)
        status(text);
    else if (NotificationManager* m = notification_manager())
        m->set_status(text);
}

// Created at first use and not destroyed, so the hooks stay usable during program exit. The object
// stays the same one: set_paste_hooks assigns into it, and references handed out earlier see the
// new hooks.
paste_hooks& hooks_slot() {
    static paste_hooks* hooks = new paste_hooks;
    return *hooks;
}

std::string count_text(const char* verb, int64_t count) {
    return std::string(verb) + " " + std::to_string(count) +
           (count == 1 ? " character" : " characters");
}

std::string view_string_setting(TextBufferView& view, const char* key) {
    substring s;
    if (view.view_settings && view.view_settings->get_string(substring(key), s))
        return std::string(s.begin, s.end);
    return {};
}

bool view_bool_setting(TextBufferView& view, const char* key, bool fallback) {
    bool v = fallback;
    if (view.view_settings)
        view.view_settings->get_bool(substring(key), v);
    return v;
}

// Each empty region replaced by its whole line, newline included.
RegionSet copy_regions(TextBufferView& view) {
    const TextBuffer& buffer = *view.buffer;
    std::vector<SelectionRegion> out;
    for (const SelectionRegion& r : view.selection->selection) {
        if (r.empty())
            out.emplace_back(buffer_line_start(buffer, r.b), buffer_full_line_end(buffer, r.b));
        else
            out.push_back(r);
    }
    return region_set_in_bulk(std::move(out));
}

void apply_syntax(TextBufferView& view, const paste_hooks& hooks, const std::string& path) {
    if (hooks.apply_syntax) {
        hooks.apply_syntax(path);
        return;
    }
    if (!view.view_settings)
        return;
    view.view_settings->set(substring("syntax"), value::construct_from_string(path));
    view.view_settings->notify_changed();
}

// Gives one more line than there are line feeds: "a\nb\n" becomes "a", "b" and "", and an empty
// text one empty line. view_paste_text relies on this when it counts lines without splitting.
std::vector<ustring> split_lines(const ustring& text) {
    std::vector<ustring> lines;
    size_t start = 0;
    for (;;) {
        size_t lf = text.find(U'\n', start);
        if (lf == ustring::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

} // namespace

const paste_hooks& installed_paste_hooks() {
    return hooks_slot();
}

void set_paste_hooks(paste_hooks hooks) {
    hooks_slot() = std::move(hooks);
}

int64_t view_copy_to_clipboard(TextBufferView& view, clipboard_kind kind,
                               const clipboard_status_fn& status) {
    const RegionSet& selection = view.selection->selection;
    if (selection.empty())
        return 0;
    const TextBuffer& buffer = *view.buffer;
    // One non-empty region is enough to make this false, and the empty carets then add nothing:
    // regions 0-3 and 8-8 copy 3 characters.
    bool whole_lines =
        std::all_of(selection.begin(), selection.end(), [](auto& r) { return r.empty(); });
    RegionSet regions = whole_lines ? copy_regions(view) : selection;
    ustring text;
    for (const SelectionRegion& r : regions) {
        if (r.empty())
            continue;
        // Whole lines end in their own line feed already: another one between them would
        // copy blank lines that were never there.
        if (!text.empty() && !(whole_lines && text.back() == U'\n'))
            text += U'\n';
        text += buffer.substr(r);
    }
    // The buffer's last line may have no line feed of its own. Carets on "a\n" and on a final "b"
    // copy "a\nb\n", 4 characters; a caret on an empty last line copies a lone line feed.
    if (whole_lines && (text.empty() || text.back() != U'\n'))
        text += U'\n';
    int64_t count = int64_t(text.size());
    // Other programs here expect LF line ends, so the text goes out as it is.
    if (!text.empty()) {
        clipboard_record record;
        record.whole_lines = whole_lines;
        // A selection that starts after leading blanks loses them on its first line only. They are
        // recorded here so that paste can put them back before comparing the indentation of the
        // lines.
        if (selection.size() == 1) {
            int64_t lo = selection[0].begin();
            ustring before = buffer.substr(SelectionRegion(buffer_line_start(buffer, lo), lo));
            if (all_blank(usubstring(before)))
                record.indentation = ustring_to_string(before);
        }
        record.syntax = view_string_setting(view, "syntax");
        current_clipboard_service().write(kind, ustring_to_string(text),
                                          write_clipboard_record(record));
        if (kind == clipboard_kind::system)
            set_status(status, count_text("Copied", count));
    }
    return count;
}

void view_cut_to_clipboard(TextBufferView& view, const clipboard_status_fn& status) {
    // Copy has to see the selection before it is widened to whole lines: it recognizes a
    // whole-line copy by all regions being empty, and the record would otherwise describe an
    // ordinary selection.
    int64_t count = view_copy_to_clipboard(view, clipboard_kind::system, status);
    TextBuffer& buffer = *view.buffer;
    view_set_selection(view, copy_regions(view));
    if (!buffer.read_only() && !buffer.loading()) {
        // Last first: erasing a region leaves the ones before it where they are.
        std::vector<SelectionRegion> regions = view.selection->selection.regions();
        for (size_t i = regions.size(); i-- > 0;)
            buffer.erase(regions[i]);
    }
    if (count != 0)
        set_status(status, count_text("Cut", count));
}

// Compares characters, not widths, so a tab against a space ends the common run. Blank lines are
// left out: "    a", "" and "      b" share 4 blanks. With no other lines the result is empty.
ustring common_leading_blanks(const std::vector<ustring>& lines) {
    bool first = true;
    ustring common;
    for (const ustring& line : lines) {
        if (all_blank(usubstring(line)))
            continue;
        size_t n = 0;
        while (n < line.size() && is_blank(line[n]))
            ++n;
        if (first) {
            common = line.substr(0, n);
            first = false;
            continue;
        }
        size_t k = 0;
        while (k < common.size() && k < n && common[k] == line[k])
            ++k;
        common.resize(k);
    }
    return common;
}

// With 4 common blanks and a tab as the indentation, "    if" and "      x" become "if" and a tab,
// two spaces and "x", so relative depth is kept. The first line goes without the tab unless
// `first_line_too`, for a caret that already has its indentation before it.
ustring reindent_pasted_lines(const std::vector<ustring>& lines, size_t common,
                              const ustring& indentation, bool first_line_too) {
    ustring out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const ustring& line = lines[i];
        bool last = i + 1 == lines.size();
        // Empty lines get no indentation. An empty last line only stands for the line feed that
        // ended the text, which the line before it has already written.
        if (line.empty()) {
            if (last)
                break;
            out += U'\n';
            continue;
        }
        if (i != 0 || first_line_too)
            out += indentation;
        // A blank line took no part in finding `common` and may be shorter than it; such a line
        // keeps the new indentation alone.
        if (line.size() > common)
            out.append(line, common, ustring::npos);
        if (!last)
            out += U'\n';
    }
    return out;
}

void view_paste_text(TextBufferView& view, clipboard_kind kind, bool indent, bool multi_line,
                     const paste_hooks& hooks) {
    // Holds a reference to the view for the whole paste, which calls out to hooks.
    SP<TextBufferView> keep(&view);
    TextBuffer& buffer = *view.buffer;
    std::string raw_text, raw_record;
    current_clipboard_service().read(kind, raw_text, raw_record);
    // Bad sequences arrive as U+FFFD already; the decoding cannot fail on what is left.
    ustring text = substring_to_ustring(substring(raw_text));
    if (text.empty())
        return;
    clipboard_record record;
    read_clipboard_record(raw_record, record);
    ustring indentation = substring_to_ustring(substring(record.indentation));
    bool whole_lines = record.whole_lines;
    bool is_widget = view_bool_setting(view, "is_widget", false);

    // Settled before any text goes in, while the buffer still counts as empty. A buffer with a
    // source keeps its syntax, and so does a widget.
    if (buffer.size() == 0 && !record.syntax.empty() && !buffer.source() && !is_widget &&
        hooks.syntax_registered && hooks.syntax_registered(record.syntax))
        apply_syntax(view, hooks, record.syntax);

    ustring_normalize_line_endings(text);
    bool was_empty = buffer.size() == 0;
    // Text that starts with a line feed becomes empty here. Clearing whole_lines also keeps the
    // text.back() call further down from running on it.
    if (!multi_line) {
        size_t lf = text.find(U'\n');
        if (lf != ustring::npos)
            text.resize(lf);
        whole_lines = false;
    }
    std::vector<SelectionRegion> regions = view.selection->selection.regions();
    if (!whole_lines && indent && regions.size() == 1) {
        int64_t b = regions[0].b;
        ustring before = buffer.substr(SelectionRegion(buffer_line_start(buffer, b), b));
        // Restores the blanks the copy left behind. Take "if x" copied from column 4, followed by
        // a line with 6 blanks: without them the common run would be 0 and the second line would
        // keep all 6 on top of its new indentation. With them it is 4, and the second line stays 2
        // deeper.
        if (all_blank(usubstring(before)))
            text = indentation + text;
    }
    // Whole lines end with a line feed; a record from elsewhere may say so of text that does not,
    // which would otherwise run into the line it lands on.
    if (whole_lines && text.back() != U'\n')
        text += U'\n';
    RegionSet& selection = view.selection->selection;
    // The lines are taken apart only where they are used one by one: a plain paste of a large
    // text is inserted as it is.
    const size_t line_count = size_t(std::count(text.begin(), text.end(), U'\n')) + 1;
    // Two selections copied as "x\ny" go back one to each of two regions. A single region is
    // excluded, since one line for one region would match too and skip the re-indenting below.
    const bool spread_lines = line_count == selection.size() && selection.size() > 1;
    std::vector<ustring> lines;
    if (whole_lines || spread_lines || indent)
        lines = split_lines(text);
    if (whole_lines) {
        // Drops the empty piece after the final line feed, so "a\nb\n" counts as 2 lines and can
        // spread over 2 carets.
        if (lines.size() >= 2 && lines.back().empty())
            lines.pop_back();
        bool spread = lines.size() == selection.size();
        for (size_t i = selection.size(); i-- > 0;) {
            int64_t at = buffer_line_start(buffer, selection[i].begin());
            if (spread) {
                ustring line = lines[i] + U'\n';
                buffer.insert(at, usubstring(line), false);
            } else {
                buffer.insert(at, usubstring(text), false);
            }
        }
        view_show_regions(view, selection.regions(), false);
    } else if (spread_lines) {
        for (size_t i = selection.size(); i-- > 0;) {
            // Taken by value, because the erase and the insert move the selection it comes from.
            SelectionRegion r = selection[i];
            buffer.erase(r);
            buffer.insert(r.begin(), usubstring(lines[i]), false);
        }
        view_show_regions(view, selection.regions(), false);
    } else if (indent) {
        ustring common = common_leading_blanks(lines);
        for (size_t i = selection.size(); i-- > 0;) {
            SelectionRegion r = selection[i];
            int64_t lo = r.begin();
            ustring prefix = buffer.substr(SelectionRegion(buffer_line_start(buffer, lo), lo));
            bool first_line_too = false;
            // At column 0 there is nothing to line up with, so the hook supplies the indentation
            // and the first line needs it too. Otherwise the text before the caret already indents
            // the first line, and adding it again would double it.
            if (prefix.empty()) {
                prefix = hooks.compute_indentation ? hooks.compute_indentation(lo) : ustring();
                first_line_too = true;
            }
            int64_t inserted;
            // A caret after other text on its line offers no indentation to copy, so the text goes
            // in unchanged.
            if (all_blank(usubstring(prefix))) {
                ustring block = reindent_pasted_lines(lines, common.size(), prefix, first_line_too);
                inserted = buffer.insert(lo, usubstring(block), false);
            } else {
                inserted = buffer.insert(lo, usubstring(text), false);
            }
            // The region moved past the inserted text; its old content goes.
            SelectionRegion old(lo + inserted, lo + inserted + r.size());
            buffer.erase(old);
        }
        view_show_regions(view, selection.regions(), false);
    } else {
        // The operation moves the set it is given along; the selection moves with the buffer.
        RegionSet targets = selection;
        view_insert_text_at_regions(view, targets, usubstring(text));
        view_show_regions(view, selection.regions(), false);
    }

    // Uses the state from before the insertion, as the buffer is normally no longer empty by now.
    if (was_empty && !is_widget) {
        if (view_bool_setting(view, "detect_indentation", false) &&
            kind != clipboard_kind::selection && hooks.detect_indentation)
            hooks.detect_indentation();
        // The first line that is not empty.
        size_t start = 0;
        while (start < text.size() && text[start] == U'\n')
            ++start;
        if (start < text.size() && hooks.syntax_for_first_line) {
            size_t lf = text.find(U'\n', start);
            usubstring line(text.data() + start,
                            text.data() + (lf == ustring::npos ? text.size() : lf));
            std::string found = hooks.syntax_for_first_line(line);
            // This runs even if the record has already supplied a syntax, and a different answer
            // from the first line replaces it. An equal one is skipped, which spares a needless
            // switch.
            if (!found.empty() && found != view_string_setting(view, "syntax"))
                apply_syntax(view, hooks, found);
        }
    }
}
