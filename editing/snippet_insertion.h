#pragma once
// Snippet insertion: every selection region of a view is replaced by an expansion of snippet
// content, and the expansion's fields become the view's live fields (marks, field list and field
// regions of its TextBufferSelection). The first field is selected; next_field and prev_field walk
// the fields; mirrors follow their field while it is the current one. A snippet inserted while
// another's fields are active takes the current field's place, so navigation continues with the
// outer snippet afterwards.

#include <cstdint>
#include <vector>

#include "snippet_content.h"
#include "snippet_fields.h"
#include "snippet_manager.h"
#include "text_buffer_view.h"
#include "text_command.h"

class TextBufferSelection;

// Inserts `content` at every selection region, as one undo step named "Insert Snippet". Content
// that does not parse inserts nothing.
void view_insert_snippet(TextBufferView& view, usubstring content, const snippet_variables& extra);
// The snippet at resource path `name`: a parse error is reported as "Error parsing content for
// snippet " + name + ": " + message and nothing is inserted; an unknown name does nothing.
void insert_snippet_by_name(TextBufferView& view, const SnippetManager& snippets, substring name,
                            const snippet_variables& extra, notification_target* errors = nullptr);

// The editor variables of one region (TM_SELECTED_TEXT, TM_LINE_INDEX, TM_LINE_NUMBER,
// TM_CURRENT_WORD, TM_CURRENT_LINE, TM_TAB_SIZE, TM_SOFT_TABS, TM_SCOPE).
void snippet_variables_for_region(TextBufferView& view, const SelectionRegion& region,
                                  snippet_variables& variables);
// The scope name (its full path, as text) at `point`; empty when the storage has none.
ustring snippet_scope_at(TextBuffer& buffer, int64_t point);
// Sets the "shellVariables" of the package preferences that apply to `scope` (TM_COMMENT_START
// and the like), overwriting names already set. Only a buffer whose metadata is the
// application's manager has them.
void add_shell_variables(TextBuffer& buffer, const ustring& scope, snippet_variables& variables);
// Every tab of the text becomes `tab_size` spaces (a fixed count); positions after a tab move.
void expand_snippet_tabs(snippet_expansion& expansion, int32_t tab_size);
// Adds the expansion's positions (already text offsets) to the tracked marks and its fields to
// `fields` (field i joins field i).
void merge_snippet_fields(const std::vector<int64_t>& positions,
                          const std::vector<snippet_expansion_field>& expansion_fields,
                          TextBufferSelection& state, snippet_field_list& fields);

// The field step: leaves the current field (its mirrors stop following it) and selects the field
// `direction` (+1 or -1) away.
void view_step_field(TextBufferView& view, int32_t direction);
bool view_has_next_field(const TextBufferView& view);
bool view_has_prev_field(const TextBufferView& view);
void view_clear_fields(TextBufferView& view);

// "insert_snippet" (by "name" through the host's snippet manager, or by "contents"; other string
// arguments except "platform" become variables), "next_field", "prev_field" and "clear_fields".
command* make_insert_snippet_command(text_command_host& host);
command* make_next_field_command(text_command_host& host);
command* make_prev_field_command(text_command_host& host);
command* make_clear_fields_command(text_command_host& host);
