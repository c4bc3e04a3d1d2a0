#pragma once
// Completion at the carets: what counts as the word being completed, how a chosen completion
// replaces it at every caret ("insert_completion"), and the commands that drive the text control's
// auto-complete list from key bindings. The list itself (candidates, window, history) belongs to
// the text control, which the commands reach through `completion_host`.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "selection_region.h"
#include "substring.h"
#include "ustring.h"
#include "value.h"

class command;
class text_command_host;
class TextBufferView;

// Request bits of a completion.
constexpr uint32_t completion_disable_auto_insert = 1;
constexpr uint32_t completion_exact = 2;
constexpr uint32_t completion_api_only = 4;

// What start_completion answers.
enum completion_result : int32_t {
    completion_shown = 0,
    completion_not_placed = 1,
    completion_inserted = 2,
    completion_nothing = 3,
};

// False for space, tab and LF; true for '-'; otherwise true unless the buffer's "word_separators"
// hold it.
bool is_completion_word_char(const TextBufferView& view, char32_t c);
// {start, point}: left over completion word characters, then right over any '-' at the start.
SelectionRegion completion_word_start(TextBufferView& view, int64_t point);
// The same start, the end extended right over word characters.
SelectionRegion completion_word_region(TextBufferView& view, int64_t point);
// The text before its trailing run of completion word characters ('-' at the run's start counts
// to the run): "$" for "$name", empty for a plain word.
ustring completion_lead(const TextBufferView& view, usubstring text);

// Replaces the word before every caret (reaching back over the trigger's lead when the text has
// it there) by `completion`, or, with a non-empty snippet, erases those words and inserts the
// snippet at every caret. Runs inside the caller's edit step.
void view_insert_completion(TextBufferView& view, usubstring trigger, usubstring snippet,
                            usubstring completion);

// The "index" argument: a whole number within the int32 range, else `fallback` (reals with a
// fraction, strings, huge values and the like).
int32_t completion_index_argument(const value& args, int32_t fallback);
// A row index taken modulo the row count (count > 0), so that no index lies outside the list.
int32_t completion_row_modulo(int64_t index, int32_t count);

// The text control's side of the completion commands.
class completion_host {
public:
    completion_host() : m_alive(std::make_shared<completion_host*>(this)) {}
    virtual ~completion_host() { *m_alive = nullptr; }
    completion_host(const completion_host&) = delete;
    completion_host& operator=(const completion_host&) = delete;
    // Points at the host while it lives, then at null: for work posted for later.
    std::shared_ptr<completion_host* const> alive() const { return m_alive; }

    virtual bool auto_complete_visible() = 0;
    // Moves the list's selection by `direction` rows, wrapping.
    virtual void auto_complete_select(int32_t direction) = 0;
    // Opens the list with the request bits.
    virtual void run_auto_complete(uint32_t flags) = 0;
    virtual void hide_auto_complete() = 0;
    // Commits the selected row and hides the list (when showing).
    virtual void commit_completion() = 0;
    // Commits when the list shows; otherwise asks at the carets and inserts the row at `index`
    // (-1: the best). The start_completion result.
    virtual int32_t insert_best_completion(int32_t index, uint32_t flags) = 0;
    virtual void hide_popup() {}

private:
    std::shared_ptr<completion_host*> m_alive;
};

// Appends the completion commands (the caller owns them): "auto_complete", "auto_complete_prev",
// "hide_auto_complete", "commit_completion", "insert_completion", "insert_best_completion",
// "replace_completion_with_tab", "replace_completion_with_auto_complete",
// "replace_completion_with_next_completion", "replace_completion_with_prev_completion" and
// "hide_popup". "hide_auto_complete" hides on the UI work queue's next turn, when the host is
// still alive.
void add_completion_commands(text_command_host& host, completion_host& completion,
                             std::vector<command*>& out);
