#pragma once
// The undo history of a TextBuffer: what an undo entry records and the three stacks that hold
// entries. The operations that open and close edit steps, undo, redo and glue are members of
// TextBuffer (text_buffer.h) and are defined in undo_history.cpp.
//
// Every change of a buffer's text or of its views' selections happens inside an edit step; steps
// nest, and the outermost step becomes one `UndoEntry`: the inverse of each text change in compact
// form and a snapshot of every view's selection state as it was before the step. Entries live on
// the undo stack, the redo stack, and the parked stack, which keeps caret movements made after an
// undo from discarding the redo history.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "field_mirror.h"
#include "interned_string_set.h"
#include "region_entry.h"
#include "region_set.h"
#include "selection_region.h"
#include "snippet_fields.h"
#include "substring.h"
#include "usubstring.h"

class TextBufferSelection;

// The text of an undo change, kept small because the history keeps every erased text. The stored
// form is UTF-8: up to 12 bytes inside the object, 13 to 63 bytes raw on the heap, 64 bytes and
// more compressed with zlib (at its fastest level from 1 MiB). Text that UTF-8 cannot carry (a
// surrogate or a value above U+10FFFF, which the text model may hold) is stored the same way as its
// raw 32-bit code units, so nothing is ever lost. Sizes beyond the 32-bit fields move into a header
// in front of the heap bytes. 16 bytes; move-only.
class CompactText {
public:
    static constexpr uint32_t compressed_bit = 0x80000000u;
    static constexpr uint32_t utf32_bit = 0x40000000u;
    static constexpr uint32_t large_bit = 0x20000000u;
    static constexpr uint32_t length_mask = 0x1FFFFFFFu;
    static constexpr uint32_t raw_marker = 0xFFFFFFFFu;
    static constexpr size_t inline_capacity = 12;
    static constexpr size_t compress_threshold = 64;

    // Calls `visit` on consecutive pieces of a text, in order. May be called more than once.
    using piece_walker = std::function<void(const std::function<void(usubstring)>& visit)>;

    CompactText() = default;
    explicit CompactText(usubstring text) { assign(text); }
    CompactText(CompactText&& other) noexcept;
    CompactText& operator=(CompactText&& other) noexcept;
    CompactText(const CompactText&) = delete;
    CompactText& operator=(const CompactText&) = delete;
    ~CompactText() { release(); }

    void assign(usubstring text);
    // The concatenation of the pieces `walk` visits (walked twice), without gathering them first.
    void assign_pieces(const piece_walker& walk);
    // The text as it was given.
    ustring to_ustring() const;

    // The stored form's byte length with its flag bits, as laid out.
    uint32_t length_field() const { return m_length; }
    // The byte length of the stored form.
    uint64_t stored_length() const;
    // For the heap forms: the uncompressed byte length of a compressed form, raw_marker for a raw
    // one. 0 for the inline form.
    uint32_t uncompressed_length_field() const;
    bool compressed() const { return (m_length & compressed_bit) != 0; }
    bool utf32() const { return (m_length & utf32_bit) != 0; }
    bool is_inline() const;
    bool empty() const { return m_length == 0; }
    // Heap bytes owned by the object.
    size_t heap_bytes() const;

    // Test seam: forms whose sizes reach `limit` take the large form, as sizes beyond the 32-bit
    // fields do. 0 restores the real limit.
    static void set_small_form_limit_for_testing(uint64_t limit);

private:
    void release();
    ustring inflate_text(const unsigned char* data, uint64_t stored, uint64_t uncompressed) const;
    unsigned char* heap_pointer() const;
    void set_heap(uint32_t length_field, uint32_t uncompressed_field, unsigned char* data);
    // Keeps `n` (1 to compress_threshold - 1) encoded bytes: inline when they fit, else raw on the
    // heap.
    void take_small(const unsigned char* bytes, size_t n, uint32_t flags);

    // Bits 0-28: the stored length (unless large_bit); 29: large; 30: UTF-32; 31: compressed.
    uint32_t m_length = 0;
    // Inline bytes, or {uncompressed length (u32), heap pointer} copied in and out with memcpy.
    alignas(4) unsigned char m_payload[12] = {};
};
static_assert(sizeof(CompactText) == 16);

// The extent of an undo change: a region's two ends without its column (xpos), which a record
// never needs; 16 bytes where a SelectionRegion takes 24, for every change the history keeps.
struct UndoExtent {
    int64_t a = 0;
    int64_t b = 0;

    UndoExtent() = default;
    UndoExtent(int64_t a_, int64_t b_) : a(a_), b(b_) {}
    explicit UndoExtent(const SelectionRegion& r) : a(r.a), b(r.b) {}
    UndoExtent& operator=(const SelectionRegion& r) {
        a = r.a;
        b = r.b;
        return *this;
    }
    operator SelectionRegion() const { return SelectionRegion(a, b); }
    int64_t begin() const { return a < b ? a : b; }
    int64_t end() const { return a < b ? b : a; }
    bool reversed() const { return a > b; }
    bool operator==(const UndoExtent&) const = default;
};

struct UndoChange {
    // The extent of the text as it is after the change. A negative begin marks the place of a
    // block of changes (UndoChangeBlock): `region.b` is its index in the entry's blocks.
    UndoExtent region;
    // The text the region replaced.
    CompactText text;

    bool is_block() const { return region.a < 0; }
};
static_assert(sizeof(UndoChange) == 32);

// A run of changes made at many places at once (typing at many carets, its undo and redo) kept as
// one block instead of a record each: per change, the distance of its begin from the previous
// change's and its extent's length, in variable-length bytes that read backwards as well as
// forwards, and one text shared by every change of the block that replaced any. About two bytes a
// change where a record takes 32. Every extent runs forward, and the replaced texts are short.
class UndoChangeBlock {
public:
    // The longest replaced text a block keeps.
    static constexpr size_t text_limit = 16;

    size_t size() const { return m_count; }
    // Bytes owned by the block.
    size_t heap_bytes() const { return m_bytes.capacity() + m_text.capacity() * sizeof(char32_t); }
    // The text every change with replaced text replaced.
    usubstring text() const { return usubstring(m_text); }
    // Whether a change that replaced `replaced` can join the block: nothing replaced, or the
    // block's text (which the first replaced text becomes), within text_limit.
    bool accepts(usubstring replaced) const {
        return replaced.empty() ||
               (replaced.size() <= text_limit && (!m_has_text || replaced == usubstring(m_text)));
    }
    // Appends a change (after accepts gave true); `region` runs forward.
    void append(const UndoExtent& region, usubstring replaced);
    // The record merge of typing: an insertion at or inside the last change when that replaced
    // nothing extends it by `region`'s size. Whether it did.
    bool extend_last_insertion(const UndoExtent& region);
    // Calls visit(region, replaced) for every change, from the last appended to the first.
    template <class Visit> void for_each_backward(const Visit& visit) const;

private:
    void put(uint64_t v);

    std::vector<unsigned char> m_bytes;
    ustring m_text;
    bool m_has_text = false;
    size_t m_count = 0;
    // The last change: its begin, length, whether it replaced text, and where its length starts.
    int64_t m_last_a = 0;
    int64_t m_last_length = 0;
    bool m_last_replaced = false;
    size_t m_last_length_offset = 0;
};

// Turns a buffer's recording into blocks on or off for a scope, as it was after.
class block_recording {
public:
    block_recording(bool& flag, bool on) : m_flag(flag), m_saved(flag) { flag = on; }
    ~block_recording() { m_flag = m_saved; }
    block_recording(const block_recording&) = delete;
    block_recording& operator=(const block_recording&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

template <class Visit> void UndoChangeBlock::for_each_backward(const Visit& visit) const {
    // Each number ends at a byte below 0x80 and continues through bytes above: reading back from
    // a number's end, its first byte follows the previous number's end.
    size_t end = m_bytes.size();
    auto take_back = [this, &end] {
        size_t start = end - 1;
        while (start > 0 && (m_bytes[start - 1] & 0x80u))
            --start;
        uint64_t v = 0;
        for (size_t i = end; i-- > start;)
            v = (v << 7) | (m_bytes[i] & 0x7Fu);
        end = start;
        return v;
    };
    int64_t a = m_last_a;
    const usubstring shared(m_text);
    for (size_t k = 0; k < m_count; ++k) {
        const uint64_t length = take_back();
        const uint64_t zigzag = take_back();
        const bool replaced = (length & 1u) != 0;
        const auto n = static_cast<int64_t>(length >> 1);
        visit(UndoExtent(a, a + n), replaced ? shared : usubstring());
        const int64_t delta =
            static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1u);
        a -= delta;
    }
}

// A selection as undo keeps it: per region the distance of its first end from the previous
// region's and the distance between its ends, in variable-length bytes, with the xpos only where
// one is set, and the set's change count. A few bytes a region where a RegionSet takes 24, for the
// selection of every step, however many carets it has.
class UndoRegionList {
public:
    UndoRegionList() = default;
    explicit UndoRegionList(const RegionSet& set) { assign(set); }
    void assign(const RegionSet& set);
    // Makes `set` the set as it was given, xpos and change count included, in the memory `set`
    // holds: restoring a large selection over the one it replaces takes no fresh memory.
    void restore_into(RegionSet& set) const;
    size_t size() const { return m_count; }
    // Same number of regions and, pair by pair, the same a and b (xpos is not compared).
    bool same_regions(const std::vector<SelectionRegion>& regions) const;
    bool same_regions(const UndoRegionList& other) const;

private:
    class reader;

    std::vector<unsigned char> m_bytes;
    size_t m_count = 0;
    int32_t m_change_count = 0;
};

// The part of one selection state that undo restores.
struct ViewUndoState {
    // Only used to find the state again, together with its serial.
    TextBufferSelection* state = nullptr;
    uint64_t serial = 0;
    UndoRegionList selection;
    std::vector<snippet_mark> marks;
    int32_t next_mark_id = 0;
    snippet_field_list fields;
    RegionSet field_regions;
    // Without the sets "input_client", "scroll_position", "find" and "primary".
    named_region_map regions;
};

struct UndoSnapshot {
    std::vector<FieldMirror> mirrors;
    std::vector<ViewUndoState> views;
};

// Same mirrors and, per view, the same state object, selection and field regions (a and b), marks,
// next mark id, fields and named sets.
bool undo_snapshots_equal(const UndoSnapshot& x, const UndoSnapshot& y);

struct UndoEntry {
    std::unique_ptr<UndoSnapshot> before;
    // The snapshot taken before the entry's most recent step when a glued step replaced it; null
    // while that is `before`, and once the entry is closed (a step glued onto it takes its own).
    std::unique_ptr<UndoSnapshot> latest_own;
    std::vector<UndoChange> changes;
    // A record of the buffer's command_strings, or null for the empty command.
    const unsigned char* command = nullptr;
    // The text of a command built by gluing typing together. Such a string is unique to its entry,
    // so it is kept here rather than interned, which would keep every intermediate string.
    std::string glued_command;
    int32_t repeat = 1;
    // clock_now_ms when the entry was created; 0 for entries made by undo, redo and gluing.
    int64_t time = 0;

    // The blocks of changes that entries of `changes` stand for (UndoChange::is_block).
    std::vector<std::unique_ptr<UndoChangeBlock>> blocks;

    const UndoSnapshot& latest() const { return latest_own ? *latest_own : *before; }
    bool has_changes() const { return !changes.empty(); }
    // The number of changes, each change of a block counted.
    size_t change_count() const;
    // Calls visit(region, replaced text) for every change, the changes of blocks included, from
    // the last to the first: the order in which undo replays them.
    void
    for_each_change_backward(const std::function<void(const UndoExtent&, usubstring)>& visit) const;
    // Moves every change of `other` (blocks included) after this entry's changes, or before them
    // with `in_front`.
    void take_changes(UndoEntry& other, bool in_front);
    // The command string; valid while the entry and the buffer live.
    substring command_text() const;
};

class UndoStack {
public:
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    int32_t text_entry_count() const { return m_text_entry_count; }
    UndoEntry& back() { return *m_entries.back(); }
    const UndoEntry& back() const { return *m_entries.back(); }
    UndoEntry& operator[](size_t i) { return *m_entries[i]; }
    const UndoEntry& operator[](size_t i) const { return *m_entries[i]; }

    void push(std::unique_ptr<UndoEntry> entry);
    std::unique_ptr<UndoEntry> pop();
    void clear();
    // Pushes every entry of `other`, oldest first, and empties it.
    void append_all(UndoStack& other);
    // Appends `change` to `entry` when the stack holds it, keeping the count of text entries;
    // false when it does not.
    bool append_change(const UndoEntry* entry, UndoChange change);

private:
    std::vector<std::unique_ptr<UndoEntry>> m_entries;
    int32_t m_text_entry_count = 0;
};

// The undo state a buffer keeps.
struct UndoHistory {
    UndoHistory() : command_strings(command_arena) {}

    arena command_arena{4096, 4096};
    // The command strings of entries, interned so that entries of one command share a record.
    interned_string_set command_strings;
    UndoStack undo_stack;
    UndoStack parked_stack;
    UndoStack redo_stack;
    std::unique_ptr<UndoEntry> open_entry;
    // Nesting depth of open steps; an entry is open exactly when it is above 0.
    int32_t edit_depth = 0;
    // The step that closed last allows the next one to be glued onto it.
    bool glue_armed = false;
    // undo_stack's text_entry_count at which the text equals the file; -1 when unreachable.
    int32_t clean_count = 0;
    int32_t macro_mark = -1;
    int32_t glue_mark = -1;
    int32_t input_mark = -1;
    // glue_armed when input_mark was taken.
    bool input_saved_glue = false;
    bool last_change_by_undo = false;
    // The "revert" entry of a reload whose load has not finished: the load's text completes it.
    const UndoEntry* pending_revert = nullptr;
};

// Glues a step of `command` onto `entry` (the newest entry, within the time limit) when it may be:
// typing of the same "insert" or "overwrite" command (not a blank or line feed after other text),
// or an identical command string (a repeat). Returns whether it did.
bool undo_entry_try_merge(UndoEntry& entry, substring command);

// A caption or history answer: the command string and its repeat count; empty and 0 when none.
struct undo_command_info {
    std::string command;
    int32_t repeat = 0;

    friend bool operator==(const undo_command_info&, const undo_command_info&) = default;
};
