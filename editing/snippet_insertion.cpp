/*
 * Turns snippet content into buffer text plus numbered marks that keep track of its fields. For
 * each selected region the path is: gather variables, expand, erase, adjust tabs and line breaks,
 * insert, then record marks. While the text is being adjusted, positions are offsets into the
 * expansion; they become buffer offsets just before the insertion. Fields from the separate
 * regions collect in one list, which is installed after the loop, so one step moves through all
 * carets together. The commands at the end work on that installed list through the view's
 * TextBufferSelection.
 */
#include "snippet_insertion.h"

#include <algorithm>

#include "meta_info_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "token_storage.h"
#include "unicode.h"
#include "value.h"
#include "view_editing.h"

namespace {

ustring decimal(int64_t n) {
    std::string s = std::to_string(n);
    return ustring(s.begin(), s.end());
}

// A null `errors` falls back to the global notification manager; if that is null too, the message
// is dropped.
void report(notification_target* errors, const std::string& text) {
    if (!errors)
        errors = notification_manager();
    if (errors)
        errors->show_error(text);
}

// "\t" in a mirror's format becomes spaces when tabs are translated; "\n" a line feed and the
// indentation, so that mirrored lines line up with the inserted ones.
void adjust_mirror_formats(snippet_expansion& e, const TextBuffer& buffer,
                           const ustring& indentation) {
    bool tabs = buffer.translate_tabs_to_spaces() && buffer.tab_size() >= 1;
    // A negative tab size is raised to 0 first, as the cast to size_t would turn it into a huge
    // length.
    ustring spaces(size_t(std::max(buffer.tab_size(), 0)), U' ');
    ustring line_break = U"\n" + indentation;
    for (snippet_expansion_field& f : e.fields)
        for (snippet_expansion_mirror& m : f.mirrors) {
            if (tabs)
                ustring_replace_all(m.format, U"\\t", spaces);
            // The format still holds a backslash followed by a letter here, not a real control
            // character, so the two-character sequence is what gets replaced.
            ustring_replace_all(m.format, U"\\n", line_break);
        }
}

// Writes the indentation after every line feed; positions after each moved right.
void indent_lines(snippet_expansion& e, const ustring& indentation) {
    if (indentation.empty() || e.text.find(U'\n') == ustring::npos)
        return;
    ustring out;
    out.reserve(e.text.size() + indentation.size() * 4);
    // Positions are compared with the length of the output, not of the input, because earlier
    // rounds have already shifted them. With "a\nb\nc" and two blanks, the positions of b and c
    // start as 2 and 4. The first line feed makes them 4 and 6, the second is reached at output
    // length 6 and moves c to 8.
    for (char32_t c : e.text) {
        out.push_back(c);
        if (c != U'\n')
            continue;
        int64_t at = int64_t(out.size());
        // A position exactly at the start of a line moves too, so a field that opens a line begins
        // after the indentation.
        for (int64_t& p : e.positions)
            if (p >= at)
                p += int64_t(indentation.size());
        out += indentation;
    }
    e.text = std::move(out);
}

// Flags the current field's marks. Only a placeholder's end is flagged: text typed where a
// placeholder's two marks meet (an emptied or empty field) must land between them, so the start
// stays before it and the end moves after it; flagging both would push the start past the text
// and the field would lose what is typed into it.
void mark_current_field(TextBufferSelection& state) {
    state.fields.mark_current(state.marks);
    const snippet_field_list& list = state.fields;
    if (list.current < 0 || size_t(list.current) >= list.fields.size())
        return;
    for (const auto& [start, end] : list.fields[size_t(list.current)].placeholders) {
        int64_t i = snippet_marks::index_of(state.marks, start);
        // The test compares mark ids, not offsets: a placeholder that uses one mark for both ends
        // keeps its flag, since that mark is also its end.
        if (i >= 0 && start != end)
            state.marks[size_t(i)].current = 0;
    }
}

} // namespace

// Works in output coordinates like indent_lines, but a position right at a tab stays in front of
// the spaces. For "\tx\tz" and width 4, the field around x goes from 1-2 to 4-5 at the first tab;
// the second tab sits at output offset 5, so the field's end stays there. A width of 0 removes the
// tab and pulls later positions back by one.
void expand_snippet_tabs(snippet_expansion& e, int32_t tab_size) {
    if (e.text.find(U'\t') == ustring::npos)
        return;
    int64_t width = std::max(tab_size, 0);
    ustring out;
    for (char32_t c : e.text) {
        if (c != U'\t') {
            out.push_back(c);
            continue;
        }
        int64_t at = int64_t(out.size());
        for (int64_t& p : e.positions)
            if (p > at)
                p += width - 1;
        out.append(size_t(width), U' ');
    }
    e.text = std::move(out);
}

// Expansion regions name their ends by index into `positions`. Since ids are handed out in that
// order, index k becomes mark id `base + k`: with next_mark_id at 7 and three positions, region
// (0,2) becomes marks 7 and 9.
void merge_snippet_fields(const std::vector<int64_t>& positions,
                          const std::vector<snippet_expansion_field>& expansion_fields,
                          TextBufferSelection& state, snippet_field_list& fields) {
    if (positions.empty())
        return;
    std::vector<snippet_mark>& marks = state.marks;
    // The new marks go in as one block behind marks at or before the first position. The binary
    // search relies on `marks` being sorted by position.
    auto at = std::upper_bound(marks.begin(), marks.end(), positions.front(),
                               [](int64_t p, const snippet_mark& m) { return p < m.position; });
    int32_t base = state.next_mark_id;
    std::vector<snippet_mark> added;
    for (int64_t p : positions)
        added.push_back(snippet_mark{p, state.next_mark_id++, 0});
    marks.insert(at, added.begin(), added.end());
    for (size_t i = 0; i < expansion_fields.size(); ++i) {
        // The list grows only when this expansion has more fields than earlier ones. Three carets
        // with "<${1:a}|$1>$0" leave six placeholders in the first field, two from each caret.
        if (fields.fields.size() < i + 1)
            fields.resize(i + 1);
        snippet_field& field = fields.fields[i];
        for (auto [a, b] : expansion_fields[i].regions)
            field.placeholders.emplace_back(base + a, base + b);
        for (const snippet_expansion_mirror& m : expansion_fields[i].mirrors) {
            snippet_transform t;
            t.source_start = base + m.source.first;
            t.source_end = base + m.source.second;
            t.target_start = base + m.region.first;
            t.target_end = base + m.region.second;
            t.regex = m.regex;
            t.format = m.format;
            t.options = m.options;
            field.transforms.push_back(std::move(t));
        }
    }
}

// Reads the buffer as it stands, so it has to run before the region is erased. TM_LINE_INDEX
// counts from 0 and TM_LINE_NUMBER from 1: a caret four characters into the first line gives 4 and
// 1.
void snippet_variables_for_region(TextBufferView& view, const SelectionRegion& region,
                                  snippet_variables& variables) {
    TextBuffer& buffer = *view.buffer;
    int64_t begin = region.begin();
    int64_t line_start = view_line_start(view, begin);
    variables[U"TM_SELECTED_TEXT"] = buffer.substr(region);
    variables[U"TM_LINE_INDEX"] = decimal(begin - line_start);
    variables[U"TM_LINE_NUMBER"] = decimal(buffer.row_span(SelectionRegion(0, begin)) + 1);
    variables[U"TM_CURRENT_WORD"] = buffer.substr(view_word_region(view, begin));
    variables[U"TM_CURRENT_LINE"] = buffer.substr(view_line_of_point(view, begin));
    variables[U"TM_TAB_SIZE"] = decimal(buffer.tab_size());
    variables[U"TM_SOFT_TABS"] = buffer.translate_tabs_to_spaces() ? U"YES" : U"NO";
    variables[U"TM_SCOPE"] = snippet_scope_at(buffer, begin);
}

ustring snippet_scope_at(TextBuffer& buffer, int64_t point) {
    const interned_scope* scope = buffer.storage().scope_at(point);
    if (!scope)
        return ustring();
    // Interned scopes end with a blank that is no part of the name.
    substring text = scope->text();
    // The emptiness test must come first, because `end[-1]` on an empty range would read before
    // its start.
    while (!text.empty() && text.end[-1] == ' ')
        --text.end;
    return utf8_to_u32string(text);
}

void add_shell_variables(TextBuffer& buffer, const ustring& scope, snippet_variables& variables) {
    // Only the application's metadata (every package's preferences) knows the variables.
    const auto* meta = dynamic_cast<const MetaInfoManager*>(buffer.indent_rules().source());
    if (!meta)
        return;
    const std::string scope_text = ustring_to_string(scope);
    for (const auto& [name, text] :
         meta->shell_variables_for_scope(substring("shellVariables"), substring(scope_text)))
        variables[utf8_to_u32string(substring(name))] = utf8_to_u32string(substring(text));
}

void view_insert_snippet(TextBufferView& view, usubstring content, const snippet_variables& extra) {
    if (view.buffer->read_only() || view.buffer->loading())
        return;
    {
        // Parsed ahead of begin_edit so that malformed content returns without opening an edit.
        // The tree is thrown away; expand_snippet works from the content again.
        snippet_tree check;
        if (parse_snippet_content(content, check) != snippet_parse_ok)
            return;
    }
    TextBuffer& buffer = *view.buffer;
    TextBufferSelection& state = *view.selection;
    buffer.begin_edit(substring("Insert Snippet"));
    // A copy, which the end of each round shifts by hand to keep the regions still to come in step
    // with the edited text.
    RegionSet regions = state.selection;
    buffer.break_glue();
    snippet_field_list new_fields;
    RegionSet highlight;
    for (size_t i = 0; i < regions.size(); ++i) {
        const SelectionRegion region = regions[i];
        // Later names win: the shell variables of the scope, then the editor's, then the
        // selection, then the caller's.
        snippet_variables variables = extra;
        variables[U"SELECTION"] = buffer.substr(region);
        snippet_variables_for_region(view, region, variables);
        add_shell_variables(buffer, snippet_scope_at(buffer, region.b), variables);

        snippet_expansion e;
        // A failed expansion, for instance one that grows too large, skips the region before
        // anything is erased, so its text survives.
        if (!expand_snippet(content, variables, e))
            continue;
        SelectionRegion erased(region.begin(), region.end());
        buffer.erase(erased);
        const int64_t point = region.begin();
        // Tabs are expanded before the indentation is added, so tabs in the indentation taken from
        // the line are kept as they are.
        if (buffer.translate_tabs_to_spaces() && buffer.tab_size() >= 1)
            expand_snippet_tabs(e, buffer.tab_size());
        const ustring indentation = view_line_indentation(view, point);
        indent_lines(e, indentation);
        adjust_mirror_formats(e, buffer, indentation);
        for (int64_t& p : e.positions)
            if (p >= 0)
                p += point;
        const int64_t inserted = buffer.insert(point, e.text, false);
        // The last field, where the caret ends up, is left out of the highlighted regions. Plain
        // text without fields of its own has just that one and highlights nothing.
        for (size_t f = 0; f + 1 < e.fields.size(); ++f)
            for (auto [a, b] : e.fields[f].regions)
                highlight.add(SelectionRegion(e.positions[size_t(a)], e.positions[size_t(b)]));
        // The start is requested after the end, so that it has the last say when both do not fit
        // in the view.
        view_show_point(view, point + inserted, false, true);
        view_show_point(view, point, false, true);
        // Marks are added after the insertion because the positions are already final offsets;
        // tracked earlier, they could be moved by the insertion itself.
        merge_snippet_fields(e.positions, e.fields, state, new_fields);
        // Only the net difference moves later regions. If 5-8 is replaced by 7 characters, the
        // change is 4 and a caret at 10 goes to 14; with 1 character it is -2, treated as erasing
        // 5-7, and the caret goes to 8.
        const int64_t change = inserted - erased.size();
        if (change > 0)
            regions.shift_for_insert(point, change, true, false);
        else if (change < 0)
            regions.shift_for_erase(SelectionRegion(point, point - change), false);
    }
    buffer.break_glue();
    state.fields.replace_current(new_fields);
    mark_current_field(state);
    state.select_current_field();
    for (const SelectionRegion& r : highlight)
        state.field_regions.add(r);
    // Both calls come before end_edit, so whatever they change belongs to the same edit as the
    // insertion.
    view_trim_auto_whitespace(view);
    view_reindent_auto_whitespace(view);
    buffer.end_edit(false, false);
}

// Parses here only to get the error code, since view_insert_snippet drops malformed content
// silently.
void insert_snippet_by_name(TextBufferView& view, const SnippetManager& snippets, substring name,
                            const snippet_variables& extra, notification_target* errors) {
    const Snippet* snippet = snippets.find(name);
    if (!snippet)
        return;
    ustring content = utf8_to_u32string(substring(snippet->content));
    snippet_tree tree;
    int32_t code = parse_snippet_content(content, tree);
    if (code != snippet_parse_ok) {
        report(errors, "Error parsing content for snippet " + name.to_string() + ": " +
                           snippet_error_message(code));
        return;
    }
    view_insert_snippet(view, content, extra);
}

bool view_has_next_field(const TextBufferView& view) {
    const snippet_field_list& f = view.selection->fields;
    // The cast comes before the addition, so a current of -1 wraps to 0 and counts as standing
    // before the first field.
    return size_t(f.current) + 1 < f.fields.size();
}

bool view_has_prev_field(const TextBufferView& view) {
    return view.selection->fields.current != 0;
}

void view_clear_fields(TextBufferView& view) {
    view.selection->clear_fields();
}

// Does no range check: the caller must first ask view_has_next_field or view_has_prev_field, as
// field_command does. Flags are reset before the selection is taken from the new current field.
void view_step_field(TextBufferView& view, int32_t direction) {
    TextBufferSelection& state = *view.selection;
    view.buffer->break_glue();
    state.fields.current += direction;
    mark_current_field(state);
    state.select_current_field();
    if (!state.selection.empty())
        view_show_region(view, state.selection[state.selection.size() - 1], false);
}

namespace {

class insert_snippet_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "insert_snippet"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        if (!args.is_object())
            return;
        snippet_variables variables;
        for (const auto& [key, member] : args.as_object()) {
            // The reserved keys are skipped so that they never turn into variables; a number such
            // as "n": 3 is skipped as well, and $n then expands to nothing.
            if (key == "name" || key == "contents" || key == "platform" || !member.is_string())
                continue;
            variables[utf8_to_u32string(substring(key))] =
                utf8_to_u32string(substring(member.as_string()));
        }
        substring text;
        // A string "name" settles the choice: "contents" is not used as a fallback, even when the
        // snippet is unknown or the host has no manager.
        if (args.get_string("name", text)) {
            if (const SnippetManager* snippets = host()->snippet_manager())
                insert_snippet_by_name(*view, *snippets, text, variables);
        } else if (args.get_string("contents", text)) {
            view_insert_snippet(*view, utf8_to_u32string(text), variables);
        }
    }
};

// One class serves three commands, told apart by direction: 1 steps forward, -1 steps back and 0
// clears the fields.
class field_command final : public text_command {
public:
    field_command(text_command_host* host, const char* name, int32_t direction)
        : text_command(host), m_name(name), m_direction(direction) {}
    const char* name() const override { return m_name; }
    bool is_enabled(const value&) override {
        SP<TextBufferView> view = current_view();
        if (!view)
            return false;
        if (m_direction > 0)
            return view_has_next_field(*view);
        if (m_direction < 0)
            return view_has_prev_field(*view);
        return view_has_next_field(*view) || view_has_prev_field(*view);
    }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        if (m_direction == 0) {
            view_clear_fields(*view);
            return;
        }
        // Checked again here so that running the command directly cannot step outside the list.
        if (m_direction > 0 ? !view_has_next_field(*view) : !view_has_prev_field(*view))
            return;
        view_step_field(*view, m_direction);
        // Reaching the last field ends the navigation: the fields are cleared while its text stays
        // selected, and stepping back is no longer possible.
        if (m_direction > 0 && !view_has_next_field(*view))
            view_clear_fields(*view);
    }

private:
    // Only the pointer is kept, so the name must outlive the command; the factories below pass
    // string literals.
    const char* m_name;
    int32_t m_direction;
};

} // namespace

command* make_insert_snippet_command(text_command_host& host) {
    return new insert_snippet_command(&host);
}
command* make_next_field_command(text_command_host& host) {
    return new field_command(&host, "next_field", 1);
}
command* make_prev_field_command(text_command_host& host) {
    return new field_command(&host, "prev_field", -1);
}
command* make_clear_fields_command(text_command_host& host) {
    return new field_command(&host, "clear_fields", 0);
}
