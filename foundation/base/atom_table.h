#pragma once
// atom_table: interns names so that each distinct text has exactly one immutable record and equal
// names are equal record pointers. Records carry a sequential id (the order of interning), live in
// the table's arena and never move; a table may share records with the table it was copied from.
// The table stays at most half full.
//
// Thread-safety: a table belongs to one thread at a time. The process-wide table is created and
// filled with the start-up keys on first use (thread-safe) and only read afterwards.

#include <cstddef>
#include <cstdint>

#include "substring.h"

class arena;

// An interned name: {id, length, the bytes}, 8-byte aligned, no terminator. Records are made only
// by atom_table::intern.
struct atom {
    int32_t id;
    int32_t length;

    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    substring text() const { return substring(bytes(), bytes() + length); }
};

class atom_table {
public:
    // New records go to `records`, which must outlive the table and every user of its records.
    explicit atom_table(arena& records) : m_arena(&records) {}
    atom_table(const atom_table&) = delete;
    atom_table& operator=(const atom_table&) = delete;
    ~atom_table();

    // The record for `text`, created (with the next id) when the table has none.
    const atom* intern(substring text);
    // The record for `text`, or null; never creates one.
    const atom* find(substring text) const;

    // Replaces this table's contents with the records of `source` (shared, not copied): the
    // capacity becomes the smallest power of two at least the source's, the next id follows the
    // source's records, and new records go to `records`. The source's arena must outlive this
    // table.
    void copy_from(const atom_table& source, arena& records);

    uint32_t capacity() const { return m_capacity; }
    // The number of records, which is also the id of the next one.
    int32_t size() const { return m_used; }

private:
    void grow();
    // The slot holding `text`, else the empty slot where the probe for it ends (capacity > 0).
    uint32_t slot_of(substring text) const;
    void place(const atom* record);

    const atom** m_slots = nullptr;
    uint32_t m_capacity = 0;
    int32_t m_used = 0;
    arena* m_arena;
};

// The process-wide table, holding the start-up keys with ids 0 to 31. It lives until exit.
atom_table& global_atom_table();

// The start-up keys: the names of property-list documents, interned into global_atom_table in this
// order (ids 0 to 31) so that a reader compares a key with one pointer comparison.
struct startup_key_atoms {
    const atom* foreground;
    const atom* selection_foreground;
    const atom* background;
    const atom* font_style;
    const atom* show_in_symbol_list;
    const atom* show_in_indexed_symbol_list;
    const atom* symbol_transformation;
    const atom* symbol_index_transformation;
    const atom* show_in_indexed_reference_list;
    const atom* name;
    const atom* value;
    const atom* scope;
    const atom* content;
    const atom* tab_trigger;
    const atom* match;
    const atom* include;
    const atom* begin;
    const atom* end;
    const atom* patterns;
    const atom* apply_end_pattern_last;
    const atom* captures;
    const atom* begin_captures;
    const atom* end_captures;
    const atom* content_name;
    const atom* file_types;
    const atom* repository;
    const atom* scope_name;
    const atom* first_line_match;
    const atom* folding_start_marker;
    const atom* folding_stop_marker;
    const atom* settings;
    const atom* hidden;
    const atom* while_pattern;
    const atom* while_captures;
};

// The records of the start-up keys in global_atom_table (which this creates when needed).
const startup_key_atoms& startup_keys();
