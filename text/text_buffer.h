#pragma once
// TextBuffer: the document of the editor, one open file or unsaved text shared by every view that
// shows it. It owns the text (a TokenStorage), the undo history and the buffer-level settings, and
// keeps the selection states of its views. Every change of the text goes through insert, erase,
// replace and apply_edits (many of them at once): each is an undoable edit step, moves every
// region any view keeps (selections, folds, named regions, snippet fields and marks, field
// mirrors) so they stay on the same text, and re-lexes the touched lines.
//
// Edit steps nest; the outermost becomes one undo entry (undo_history.h; the step, undo and redo
// operations are defined in undo_history.cpp). Edits, undo and redo on a read-only or loading
// buffer are ignored.
//
// Reference counted (SP). UI thread only: the listener lists tolerate changes made from inside
// their own callbacks on that thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arena.h"
#include "buffer_source.h"
#include "callback_list.h"
#include "encoding.h"
#include "field_mirror.h"
#include "indent_rules.h"
#include "interned_string_set.h"
#include "ref_counted.h"
#include "selection_region.h"
#include "spelling.h"
#include "spelling_listener.h"
#include "substring.h"
#include "syntax_lexer.h"
#include "undo_history.h"
#include "usubstring.h"

class PhantomObject;
struct atom;
class settings;
struct token_scope_run;
class TextBufferSelection;
class TextBufferView;
class TokenStorage;

// What TextBuffer::display_name shows, combined with |.
enum display_name_flags : int32_t {
    display_name_base = 0,
    // The file's full path instead of its base name.
    display_name_full_path = 0x1,
    // " \u2022" when the buffer is dirty (never for a scratch buffer).
    display_name_dirty_mark = 0x2,
    // The name of an unsaved buffer instead of "untitled".
    display_name_buffer_name = 0x4,
    // " (encoding)" when the encoding is known.
    display_name_encoding = 0x8,
    // The full path in the platform's form.
    display_name_native_path = 0x10,
};
constexpr display_name_flags operator|(display_name_flags a, display_name_flags b) {
    return display_name_flags(int32_t(a) | int32_t(b));
}

// Kinds of brackets, combined with |: the buffer's bracket_kinds or a caller's own set.
enum bracket_kind_flags : int32_t {
    bracket_kinds_none = 0,
    // "(" ")"
    bracket_round = 0x1,
    // "[" "]"
    bracket_square = 0x2,
    // "{" "}"
    bracket_brace = 0x4,
    // "<" ">"
    bracket_angle = 0x8,
};
constexpr bracket_kind_flags operator|(bracket_kind_flags a, bracket_kind_flags b) {
    return bracket_kind_flags(int32_t(a) | int32_t(b));
}

class TextBuffer final : public SpellingListener, public ref_counted {
public:
    // An empty buffer whose storage lexes with `plain_text_syntax` and is styled by
    // `default_styler` (may be null). `meta_info` feeds the indentation rules and `spelling`
    // (may be null) is told about the buffer until it dies; both must outlive it.
    TextBuffer(SP<SyntaxLexer> plain_text_syntax, SP<StyleCache> default_styler,
               MetaInfoSource* meta_info = nullptr, SpellingRegistry* spelling = nullptr);
    ~TextBuffer() override;

    int32_t id() const { return m_id; }

    // A new selection state for a view, registered in `selection_states` until it dies. The state
    // holds an SP of the buffer, so the buffer must already be held by one.
    SP<TextBufferSelection> add_selection_state();

    // --- Text access (no side effects on the text) --------------------------------------------
    int64_t size() const;
    // The text of the region, normalised and clamped to the text.
    ustring substr(const SelectionRegion& region) const;
    ustring text() const;
    // The row of the region's end minus the row of its begin.
    int32_t row_span(const SelectionRegion& region) const;
    // The start of `row` (negative: 0) plus `column` (negative: 0), capped at the size; a row past
    // the last gives the size. The column is not limited to the row's length.
    int64_t text_point(int32_t row, int32_t column) const;
    // Every token from the one holding the region's lower end through the first reaching its
    // upper end (the region clamped to the text), each with its extent and scope; lexes as far as
    // needed. None when the region starts at the end of the text.
    std::vector<token_scope_run> tokens_in_region(const SelectionRegion& region) const;

    // --- Edits: the only way the text changes ---------------------------------------------------
    // Inserts `text` at `position` (clamped to the text) and returns the number of code points
    // inserted: tabs are expanded to spaces unless `raw` or translate_tabs_to_spaces is off.
    int64_t insert(int64_t position, usubstring text, bool raw);
    // Erases the region, normalised and clamped to the text; the caller's region is rewritten to
    // that extent. An empty extent is no step at all.
    void erase(SelectionRegion& region);
    // Replaces the region (normalised and clamped; empty inserts) by `text`, tab-expanded as
    // insert does. Returns the inserted length minus the replaced length.
    int64_t replace(SelectionRegion& region, usubstring text, bool raw);

    // One edit of a batch: `text` goes in at `begin`, then the text of [begin, end) that now
    // follows it goes.
    struct edit {
        int64_t begin = 0;
        int64_t end = 0;
        usubstring text;
    };
    // Makes the edits (in text order: strictly increasing begins, each end at or before the next
    // begin, all within the text) with the result of making them one at a time from the last to
    // the first, each an insert (tab-expanded unless `raw`) then an erase: the same text, undo
    // records and change count, and every region moved as those steps would move it, but each
    // region moved once for the whole batch. `inserted` (when given) receives the code points
    // inserted per edit. False, with nothing done, when the batch cannot stand for those steps:
    // no edit step is open, the edits are out of order or outside the text, snippet marks, field
    // regions or field mirrors are in play, or the buffer is read-only or loading.
    bool apply_edits(std::span<const edit> edits, bool raw,
                     std::vector<int64_t>* inserted = nullptr);
    // Makes room in the open edit step for `count` more changes, for a caller about to make that
    // many edits one at a time (replace all), so the record does not grow by copying itself as
    // they come. Nothing when no step is open.
    void reserve_changes(size_t count);
    // apply_edits with `text` replacing each of `regions` (a selection's regions, in text order):
    // typing at many carets, without a list of edits as long as the carets.
    bool apply_text_at(std::span<const SelectionRegion> regions, usubstring text, bool raw);

    // --- Listeners: (owner key, callback); the owner removes them before it dies ---------------
    void add_load_first_callback(const void* owner, std::function<void()> callback);
    void add_load_callback(const void* owner, std::function<void()> callback);
    void add_post_save_listener(const void* owner, std::function<void()> callback);
    void add_modified_listener(const void* owner, std::function<void()> callback);
    void add_selection_modified_listener(const void* owner, std::function<void()> callback);
    void add_status_listener(const void* owner, std::function<void()> callback);
    void add_phantoms_listener(const void* owner, std::function<void()> callback);
    // Removes the owner's entries from all nine lists.
    void remove_listeners(const void* owner);

    // The indentation rules, ready for the storage's current syntax: a syntax other than the one
    // of the last call empties their per-scope answers (scope ids name another syntax's scopes).
    IndentRules& indent_rules();

    // --- Field mirrors -------------------------------------------------------------------------
    // Appends a dirty mirror.
    void add_field_mirror(const SelectionRegion& source, const SelectionRegion& target,
                          const uregex& regex, const ustring& format, uregex_replace_options flags,
                          bool target_stays);
    // Regenerates every dirty mirror's target; run when an outermost step ends.
    void update_field_mirrors();

    // Places `object` (owned from now on) at `region` under `key` with the next phantom id, tells
    // the phantom listeners and returns the id.
    int32_t add_phantom(const atom* key, const SelectionRegion& region,
                        std::unique_ptr<PhantomObject> object, uint8_t layout_kind);

    // --- Words, brackets and spelling around a position (text_buffer_queries.cpp) --------------
    // The storage's word list with the buffer's "word_separators" (its first '-' removed).
    void extract_words(int64_t caret, size_t min_length, std::vector<usubstring>& out,
                       arena& words_arena);
    // The pair of brackets of the kinds in `kinds` that encloses `position` (clamped), from the
    // opening bracket to after the closing one, both within `max_distance` of the position; a
    // bracket at or right before the position selects its own pair. Brackets in comments and
    // strings do not count. {0, 0} when none is found.
    SelectionRegion find_enclosing_brackets(int64_t position, bracket_kind_flags kinds,
                                            int64_t max_distance);
    // The bracket depth at the end of the region (normalised and clamped), all enabled kinds
    // alike. When it is positive `out_position` becomes the last unmatched opening bracket, when
    // negative the closing bracket where the depth first reached its lowest; at 0 it is untouched.
    int32_t bracket_balance(const SelectionRegion& region, bracket_kind_flags kinds,
                            int64_t& out_position);
    // Whether a misspelled word holds `position` (its last code point does; the position after it
    // does not): its extent goes to `word`, and the spell checker's suggestions are appended.
    bool misspelled_word_at(int64_t position, std::vector<ustring>& suggestions,
                            SelectionRegion& word);

    // SpellingListener: the dictionaries' added or ignored words changed.
    void on_dictionary_changed() override;

    // --- Edit steps and the undo history (undo_history.cpp) -------------------------------------
    // Opens a step named by a command string (name, blank, JSON arguments), or nests in the open
    // one.
    void begin_edit(substring command);
    // Closes a step. `glue` lets the next step be glued onto this one; `force` records the step
    // even when it changed nothing.
    void end_edit(bool glue, bool force);
    // Redoes entries up to and including one that changed text.
    void redo();
    // Undo or redo exactly one entry. Nothing while a step is open.
    void soft_undo();
    void soft_redo();
    // Deletes every entry and, when a step is open, starts its entry afresh so that the steps
    // still open close normally.
    void clear_undo_history();
    // The text can no longer reach the saved state by undo or redo.
    void mark_dirty();
    // Whether the text differs from the saved state.
    bool is_dirty() const;
    undo_command_info top_undo_command() const;
    undo_command_info top_redo_command() const;
    undo_command_info top_soft_undo_command() const;
    undo_command_info top_soft_redo_command() const;
    // The plugin API's view of the history: index > 0 counts redo entries, index <= 0 the parked
    // and undo entries, newest first.
    undo_command_info command_history(int32_t index, bool modifying_only) const;
    // The commands recorded since macro_mark (each `repeat` times); clears the mark.
    std::vector<std::string> macro_commands();
    // Merges the entries above glue_mark into one entry of the command "sequence".
    void glue_marked_entries();
    // Tentative typing while a key sequence is pending: commits the parked entries, records the
    // undo depth as the input mark and starts the typing in an entry of its own (the gluing flag
    // is saved and cleared).
    void begin_tentative_input();
    // The sequence was plain typing: when gluing was armed at the mark, the first entry after the
    // mark joins the entry before it if they are under the gluing interval apart and the earlier
    // one accepts it. Clears the mark; nothing without one.
    void keep_tentative_input();
    // The sequence became a key binding: undoes every entry above the mark, newest first, and
    // clears it; nothing without one.
    void drop_tentative_input();
    int32_t tentative_input_mark() const { return m_undo.input_mark; }
    // Rolls the parked caret movements back.
    void undo_parked();
    // Moves the parked entries onto the undo stack and discards the redo stack.
    void commit_parked();

    // Checks the storage, every selection state and the undo history. Tests call it after every
    // step.
    bool check_invariant(std::string* why = nullptr) const;

    // --- State -----------------------------------------------------------------------------------
    // The text itself, for reading, lexing, layouts and styles. Its text changes only through
    // insert, erase and replace above, which keep every region and the undo history in step.
    TokenStorage& storage() { return *m_storage; }
    const TokenStorage& storage() const { return *m_storage; }
    // The name of an unsaved buffer.
    const std::string& name() const { return m_name; }
    void set_name(std::string name) { m_name = std::move(name); }
    // Seconds of the monotonic clock when the running load began; 0 when idle.
    double load_start_time() const { return m_load_start_time; }
    // Encoding used when detection fails.
    encoding_id fallback_encoding() const { return m_fallback_encoding; }
    void set_fallback_encoding(encoding_id encoding) { m_fallback_encoding = encoding; }
    // A load is running: edits, undo and redo are ignored until it completes.
    bool loading() const { return m_loading; }
    // Test seam: the state of a running load without one, begun at `start` seconds (0: unset).
    void set_loading_for_testing(bool loading, double start = 0) {
        m_loading = loading;
        m_load_start_time = start;
    }
    // Undo and redo replay every change on its own, moving the regions each time, as they did
    // before runs of changes were replayed in one pass.
    void set_replay_one_by_one_for_testing(bool on) { m_replay_one_by_one = on; }
    // Edits at this many places or more at once (apply_edits, and undo and redo replaying a batch)
    // record their changes in blocks (UndoChangeBlock); 0 restores the usual number.
    void set_block_records_from_for_testing(size_t count) {
        m_block_records_from = count > 0 ? count : block_records_from;
    }
    bool read_only() const { return m_read_only; }
    void set_read_only(bool read_only) { m_read_only = read_only; }
    bool scratch() const { return m_scratch; }
    void set_scratch(bool scratch) { m_scratch = scratch; }
    // The views showing the buffer (not owned; each view holds an SP of the buffer and detaches
    // itself before it dies).
    const std::vector<TextBufferView*>& views() const { return m_views; }
    void attach_view(TextBufferView* view);
    void detach_view(TextBufferView* view);
    // Not owned; each state removes itself when it dies.
    const std::vector<TextBufferSelection*>& selection_states() const { return m_selection_states; }
    const ustring& word_separators() const { return m_word_separators; }
    void set_word_separators(ustring separators) { m_word_separators = std::move(separators); }
    bool auto_indent() const { return m_auto_indent; }
    bool smart_indent() const { return m_smart_indent; }
    bool indent_to_bracket() const { return m_indent_to_bracket; }
    bool trim_automatic_white_space() const { return m_trim_automatic_white_space; }
    bool translate_tabs_to_spaces() const { return m_translate_tabs_to_spaces; }
    void set_translate_tabs_to_spaces(bool on) { m_translate_tabs_to_spaces = on; }
    bool use_tab_stops() const { return m_use_tab_stops; }
    void set_use_tab_stops(bool on) { m_use_tab_stops = on; }
    int32_t tab_size() const { return m_tab_size; }
    // Clamped to [1, 1024].
    void set_tab_size(int32_t size);
    // Names, scopes and icons of the views' named region sets.
    interned_string_set& region_names() { return m_region_names; }
    const std::vector<FieldMirror>& field_mirrors() const { return m_field_mirrors; }
    // The undo history, for reading; it changes through the edit step and undo operations.
    const UndoHistory& undo_history() const { return m_undo; }
    // The next step starts an undo entry of its own instead of being glued onto the last one.
    void break_glue() { m_undo.glue_armed = false; }
    // The text as it is now is the saved state.
    void mark_clean() { m_undo.clean_count = m_undo.undo_stack.text_entry_count(); }
    // Macro recording and gluing start at the current end of the undo stack.
    void set_macro_mark() { m_undo.macro_mark = static_cast<int32_t>(m_undo.undo_stack.size()); }
    // The glue mark counts the parked caret movements too: gluing commits them first.
    void set_glue_mark() {
        m_undo.glue_mark =
            static_cast<int32_t>(m_undo.undo_stack.size() + m_undo.parked_stack.size());
    }
    void clear_glue_mark() { m_undo.glue_mark = -1; }
    // Incremented by every insert, erase and replace (undo and redo included).
    int32_t change_count() const { return m_change_count; }
    // The bracket kinds that count (1 round, 2 square, 4 braces, 8 angle).
    bracket_kind_flags bracket_kinds() const { return m_bracket_kinds; }
    // Tells the modified listeners (after an undo loop, which changes text in several steps).
    void fire_modified_listeners();
    // What the text changes told to the modified listeners changed: the smallest range of the
    // text as it is now that holds every inserted code point and the place of every erasure, and
    // whether a line feed went in or out. `whole`: the text was replaced wholesale (a load or a
    // reset), so nothing of the old text stands. Valid while the modified listeners run, and
    // after them until the next text change.
    struct text_modification {
        bool changed = false;
        bool whole = false;
        int64_t begin = 0;
        int64_t end = 0;
        bool line_feeds = false;
    };
    const text_modification& last_modification() const { return m_last_modification; }

    // --- File state and settings (buffer_file_state.cpp) -----------------------------------------
    // Where the text comes from and goes to; none for a buffer that never had a file.
    BufferSource* source() const { return m_source.get(); }
    // Applies a view's settings ("tab_size", "default_line_ending", "fallback_encoding", ...).
    void apply_settings(const SP<settings>& layer);
    // Replaces the source (no load) and fires source_changed_listeners.
    void set_source(std::unique_ptr<BufferSource> new_source);
    // Empties the buffer and starts filling it from `new_source`; edits are ignored until the
    // load completes. The buffer must be held by an SP.
    void load_from_source(std::unique_ptr<BufferSource> new_source);
    void cancel_load();
    // Installs the storage a load filled (none when the file could not be opened) and fires the
    // load callbacks. Called by the source on the UI thread.
    void finish_load(std::unique_ptr<TokenStorage> loaded);
    // A reload of a buffer with text reads the file into `text` (its line ends made LF) instead
    // of a storage: only what differs from the buffer's text is replaced. `loaded` is the empty
    // storage of that load, carrying the file's encoding, line endings and syntax (none when the
    // file could not be opened). Called by the source on the UI thread.
    void finish_reload(std::unique_ptr<TokenStorage> loaded, ustring text);
    // The syntax the buffer was made with (compiled from the start): a load whose syntax is not
    // compiled yet brings its text in with it, so that the text never waits for a compile.
    const SP<SyntaxLexer>& plain_text_syntax() const { return m_plain_text_syntax; }
    // The load just finished brought its text in with the plain-text syntax while `syntax` was
    // still compiling on the reader: from here until adopt_compiled_syntax, syntax_to_follow()
    // names it. UI thread.
    void follow_syntax(SP<SyntaxLexer> syntax);
    // The syntax the text waits for (see follow_syntax); null once the text has it, or when a
    // settings change chose another syntax meanwhile. A render or a test that needs the text
    // coloured waits until this is null. UI thread.
    SyntaxLexer* syntax_to_follow() const;
    // The reader compiled `syntax` after the load that followed it: the text is lexed with it
    // at once, unless another load or a settings change chose a syntax meanwhile. UI thread.
    void adopt_compiled_syntax(SP<SyntaxLexer> syntax);
    // The running load is such a reload.
    bool reloading_in_place() const { return m_loading && m_reload_in_place; }
    void fire_load_callbacks();
    // Empties the buffer and forgets its file and undo history.
    void reset(bool notify);
    // Reads the file again as an undoable "revert"; nothing without a source, while loading or
    // inside an edit step.
    void reload();
    // Writes the file. False (with a message and a save_error_kind) when nothing was written; a
    // failed save leaves the buffer dirty and fires no post-save event.
    // encoding_undefined keeps the file's encoding.
    bool save(encoding_id encoding, const save_options& options, std::string* message = nullptr,
              save_error_kind* error_kind = nullptr);
    std::string display_name(display_name_flags flags) const;
    // The session properties of the buffer.
    void write_properties(const SP<settings>& properties) const;
    void read_properties(const SP<settings>& properties);

private:
    friend class TextBufferSelection;

    // apply_edits over `count` edits, the k-th given by edit_at(k).
    template <class EditAt>
    bool apply_edits_with(size_t count, const EditAt& edit_at, bool raw,
                          std::vector<int64_t>* inserted);

    // Moves every region of every selection state, then the field mirrors: d > 0 inserts d code
    // points at p, d < 0 erases [p, p - d).
    void shift_regions(int64_t p, int64_t d);
    // Before an edit touching `region`: drops mirrors whose target it overlaps, dirties those
    // whose source it meets.
    void check_mirrors(const SelectionRegion& region);
    // `text` as insert and replace put it at `position`: tab-expanded into `expanded` when the
    // settings ask for it and the edit is not raw, otherwise `text` itself.
    usubstring expand_tabs_at(int64_t position, usubstring text, bool raw, ustring& expanded) const;
    // Appends an undo record of the change when an entry is open.
    void record_change(const SelectionRegion& region, int64_t replaced_begin, int64_t replaced_end);
    // Before the storage replaces [lo, hi) by `text`: widens the extent the next modified
    // listeners are told of.
    void note_modification(int64_t lo, int64_t hi, usubstring text);
    // Hands the extent noted since the last call to last_modification, then tells the modified
    // listeners.
    void fire_modified();

    // undo_history.cpp
    std::unique_ptr<UndoSnapshot> snapshot() const;
    // Whether snapshot() would now equal `snap` (undo_snapshots_equal), without taking it.
    bool state_matches(const UndoSnapshot& snap) const;
    std::unique_ptr<UndoEntry> new_entry(substring command, int64_t time);
    void apply_entry(const UndoEntry& entry);
    // Replaces each change's extent by its text, from the last change to the first.
    void replay_changes(const UndoEntry& entry);
    void move_entry(UndoStack& from, UndoStack& to);

    // The selector of brackets that count, ready for the storage's current syntax.
    cached_selector& bracket_selector();
    // The reload that empties the buffer and loads the whole file again into a new storage.
    void reload_whole();
    // Its first half: the "revert" step that empties the buffer, completed by the load's text.
    void begin_whole_revert();

    int32_t m_id;
    SP<SyntaxLexer> m_plain_text_syntax;
    SP<SyntaxLexer> m_syntax_to_follow;
    std::string m_name;
    double m_load_start_time = 0;
    encoding_id m_fallback_encoding = encoding_windows_1252;
    bool m_loading = false;
    // The running load is a reload that replaces only what changed (finish_reload).
    bool m_reload_in_place = false;
    bool m_read_only = false;
    bool m_scratch = false;
    std::vector<TextBufferView*> m_views;
    std::vector<TextBufferSelection*> m_selection_states;
    std::unique_ptr<TokenStorage> m_storage;
    ustring m_word_separators;
    bool m_auto_indent = true;
    bool m_smart_indent = true;
    bool m_indent_to_bracket = false;
    bool m_trim_automatic_white_space = true;
    bool m_translate_tabs_to_spaces = false;
    bool m_use_tab_stops = true;
    int32_t m_tab_size = 4;
    arena m_region_name_arena{4096, 4096};
    interned_string_set m_region_names{m_region_name_arena};
    std::vector<FieldMirror> m_field_mirrors;
    bool m_applying_mirrors = false;
    bool m_replay_one_by_one = false;
    // A batch of at least m_block_records_from changes is being recorded: record_change puts what
    // it can into a block.
    static constexpr size_t block_records_from = 64;
    size_t m_block_records_from = block_records_from;
    bool m_record_blocks = false;
    // Where a batch of edits (apply_edits, or the undo and redo of one) moves the regions: kept
    // from batch to batch, so that typing at many carets and taking it back reuse its memory.
    region_edit_list m_region_edits;
    UndoHistory m_undo;
    int32_t m_change_count = 0;
    // The last phantom id given out.
    int32_t m_phantom_id = 0;
    callback_list m_load_first_callbacks;
    callback_list m_load_callbacks;
    callback_list m_pre_save_listeners;
    callback_list m_post_save_listeners;
    callback_list m_modified_listeners;
    // The text changes since the modified listeners last ran, and those they were last told of.
    text_modification m_pending_modification;
    text_modification m_last_modification;
    callback_list m_selection_modified_listeners;
    callback_list m_source_changed_listeners;
    // Name, encoding, line endings or spelling state changed.
    callback_list m_status_listeners;
    callback_list m_phantom_listeners;
    bracket_kind_flags m_bracket_kinds = bracket_round;
    std::unique_ptr<BufferSource> m_source;
    // The read-only state the buffer had before a load that could not read its whole file made
    // it read-only; restored by the next complete load.
    std::optional<bool> m_read_only_before_failed_read;
    SpellingRegistry* m_spelling;
    cached_selector m_bracket_selector;
    // The syntax whose scope ids the selector's verdicts are for; null before the first query.
    const SyntaxLexer* m_bracket_syntax = nullptr;
    IndentRules m_indent_rules;
};

// The next id of the process-wide counter that buffers and views take their ids from (the first is
// 1). Any thread.
int32_t next_text_object_id();

// Every tab of `text` becomes spaces: up to the next multiple of `tab_size` counted from
// `start_column` with tab stops, exactly `tab_size` without; a line feed resets the column.
ustring expand_tabs(usubstring text, int32_t tab_size, int64_t start_column, bool use_tab_stops);

// Closes an edit step when it goes out of scope: commands open the step themselves and let the
// guard close it.
class buffer_edit_scope {
public:
    buffer_edit_scope(SP<TextBuffer> buffer, bool glue, bool force)
        : m_buffer(std::move(buffer)), m_glue(glue), m_force(force) {}
    ~buffer_edit_scope() {
        if (m_buffer)
            m_buffer->end_edit(m_glue, m_force);
    }
    buffer_edit_scope(const buffer_edit_scope&) = delete;
    buffer_edit_scope& operator=(const buffer_edit_scope&) = delete;

private:
    SP<TextBuffer> m_buffer;
    bool m_glue;
    bool m_force;
};
