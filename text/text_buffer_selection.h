#pragma once
// TextBufferSelection: everything about one view that moves with the text when its buffer is
// edited: the selection, the snippet fields with their marks, the named region sets, the folds and
// the cache of the selected-word highlighting. The buffer creates it for a view
// (TextBuffer::add_selection_state), keeps a plain pointer to it in `selection_states` and calls
// on_edit for every insertion and erasure; a minimap's view shares the state of its main view.
//
// Invariants (check_invariant): the selection, field regions and folds keep RegionSet's order;
// marks are in position order; the field index names a field; the state is in its buffer's list.
//
// UI thread only, inside the buffer's edits.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "callback_list.h"
#include "fold_data.h"
#include "ref_counted.h"
#include "region_entry.h"
#include "region_set.h"
#include "snippet_fields.h"
#include "substring.h"
#include "token_storage.h"
#include "uregex.h"
#include "usubstring.h"

class TextBuffer;

class TextBufferSelection final : public ref_counted {
public:
    ~TextBufferSelection() override;

    // Moves every region and mark after an edit: delta > 0 is an insertion of delta code points at
    // `position`, delta < 0 the erasure of [position, position - delta). `applying_mirrors` is the
    // buffer's flag that is set while it regenerates field mirrors. Allocates nothing.
    void on_edit(int64_t position, int64_t delta, bool applying_mirrors);
    // Moves everything for a batch of edits (RegionSet::shift_for_edits) in one pass, as on_edit
    // would for each insertion and erasure made from the last edit to the first. Only without
    // snippet marks or field regions (batchable()), and not while mirrors are applied.
    void on_edits(const region_edit_list& edits);
    // Whether on_edits can stand for on_edit: snippet marks and field regions follow edits made
    // at the same position in an order of their own.
    bool batchable() const { return marks.empty() && field_regions.empty(); }

    // Selects the current field's placeholders and registers its transforms as the buffer's field
    // mirrors.
    void select_current_field();
    // Leaves snippet mode: no mirrors, marks, field regions or fields (one empty field remains).
    void clear_fields();
    // Leaves snippet mode when a selection region has left every field region.
    void check_fields();

    // The matches of `match_pattern` (a regular expression) around `region`, widened by the
    // pattern's length. Rebuilt after edits, pattern changes and when `region` does not meet the
    // region searched last; otherwise grown with the new part. The set lives in this object.
    const RegionSet& match_selection_regions(const SelectionRegion& region);
    // The same around several pieces (what one paint shows: of a long line only the columns in
    // view), each widened by the pattern's length; only the parts of the pieces not searched
    // since the last rebuild are searched. Rebuilt when the cover of the pieces does not meet
    // the region searched so far.
    const RegionSet& match_selection_regions(std::span<const SelectionRegion> pieces);

    // The named set under `name`, created empty when missing.
    region_entry& named_regions(substring name);
    // The named set under `name`, or null.
    region_entry* find_named_regions(substring name);

    // A number no other selection state of the process has had, so that undo snapshots find
    // their state again even when a new state reuses a dead one's address.
    uint64_t serial() const { return m_serial; }

    bool check_invariant(std::string* why = nullptr) const;

    // --- State, in the order the view model and the undo history read it ---
    SP<TextBuffer> buffer;
    // Starts as the one region (0, 0).
    RegionSet selection;
    // Tracked positions of snippet fields, in position order.
    std::vector<snippet_mark> marks;
    // Id of the next new mark; 0 when there are no snippet fields.
    int32_t next_mark_id = 0;
    snippet_field_list fields;
    // The text covered by all placeholders of the inserted snippets; grows as the user types.
    RegionSet field_regions;
    named_region_map regions;
    // Fired by the find panel after it changed the "find" set.
    callback_list region_listeners;
    SP<FoldData> folds;
    ustring match_pattern;
    uint8_t match_dirty = 0;
    RegionSet match_cache;
    // The cover of everything searched since the last rebuild, and the pieces searched.
    SelectionRegion match_searched{0, 0, -1.0};
    RegionSet match_searched_pieces;
    // Visual columns known along one long line (the status text's column), so that a caret on
    // a long line is counted from a nearby point. An edit drops the points after its position.
    struct column_cache {
        uint64_t storage = 0;
        int32_t tab_size = 0;
        int64_t line_start = -1;
        std::vector<TokenStorage::column_checkpoint> points;
    } columns;

private:
    friend class TextBuffer;
    explicit TextBufferSelection(SP<TextBuffer> owner);

    // Appends the matches of the pattern inside [begin, end] to match_cache.
    void find_matches(int64_t begin, int64_t end);

    uint64_t m_serial;
};

// True when both have the same length and each code point equals the byte at the same index read
// as a signed 8-bit value (so a byte of 0x80 or more never matches).
bool ustring_equals_bytes(const ustring& text, substring bytes);
