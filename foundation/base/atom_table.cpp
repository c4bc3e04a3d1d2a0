/*
 * Interns texts through an open-addressing hash table whose slots point to records in an arena.
 * Both find and intern locate a text through slot_of; intern grows the table before it probes, so
 * the slot it finds is still the right one when the new record is stored. The process-wide table
 * and its start-up keys are built together in one function-local static, which both public
 * accessors go through.
 */
#include "atom_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "arena.h"
#include "hash_table.h"

namespace {

// The size test comes first so that memcmp never reads past the shorter text. Two empty texts
// match without memcmp, which requires valid pointers even for zero bytes.
bool same_text(const atom* record, substring text) {
    return static_cast<size_t>(record->length) == text.size() &&
           (text.size() == 0 || std::memcmp(record->bytes(), text.begin, text.size()) == 0);
}

// The zeroed memory from calloc reads as null pointers, and a null pointer marks a free slot.
const atom** new_slots(uint32_t capacity) {
    void* p = std::calloc(capacity, sizeof(const atom*));
    if (!p)
        throw std::bad_alloc();
    return static_cast<const atom**>(p);
}

} // namespace

atom_table::~atom_table() {
    std::free(m_slots);
}

// Needs a power-of-two capacity, so that the mask can stand in for a modulo, and at least one free
// slot, so that the loop ends for a text not in the table. The growing steps reach every slot:
// with capacity 8 and a first slot of 6 the probe visits 6, 7, 1, 4, 0, 5, 3, 2.
uint32_t atom_table::slot_of(substring text) const {
    uint32_t mask = m_capacity - 1;
    uint32_t slot = hash_table::hash(text) & mask;
    for (uint32_t step = 1; m_slots[slot] && !same_text(m_slots[slot], text); ++step)
        slot = (slot + step) & mask;
    return slot;
}

void atom_table::place(const atom* record) {
    m_slots[slot_of(record->text())] = record;
}

// Every record has to be placed again because the mask changes with the capacity. Only the slot
// array is replaced, so record pointers already handed out stay valid.
void atom_table::grow() {
    const atom** old = m_slots;
    uint32_t old_capacity = m_capacity;
    m_capacity = m_capacity ? m_capacity * 2 : 2;
    m_slots = new_slots(m_capacity);
    for (uint32_t i = 0; i < old_capacity; ++i)
        if (old[i])
            place(old[i]);
    std::free(old);
}

const atom* atom_table::find(substring text) const {
    return m_capacity == 0 ? nullptr : m_slots[slot_of(text)];
}

const atom* atom_table::intern(substring text) {
    // Grows when one more record would take the table past half full: with capacity 2 and one
    // record, 2 < 4 holds and the capacity becomes 4 before the second is added.
    if (m_capacity < 2 * static_cast<uint32_t>(m_used) + 2)
        grow();
    uint32_t slot = slot_of(text);
    if (m_slots[slot])
        return m_slots[slot];
    // Header and text share one allocation, since atom::bytes() expects the text right behind the
    // header.
    auto* record = static_cast<atom*>(m_arena->alloc_aligned(8, sizeof(atom) + text.size()));
    record->id = m_used;
    record->length = static_cast<int32_t>(text.size());
    if (text.size())
        std::memcpy(record + 1, text.begin, text.size());
    m_slots[slot] = record;
    ++m_used;
    return record;
}

void atom_table::copy_from(const atom_table& source, arena& records) {
    std::free(m_slots);
    m_slots = nullptr;
    m_capacity = 0;
    m_used = 0;
    m_arena = &records;
    if (source.m_capacity == 0)
        return;
    // Capacities are powers of two already, so the smallest one that holds the source's is its own.
    m_capacity = source.m_capacity;
    m_slots = new_slots(m_capacity);
    for (uint32_t i = 0; i < source.m_capacity; ++i) {
        if (source.m_slots[i]) {
            // Counting the shared records here makes the next new id follow theirs.
            place(source.m_slots[i]);
            ++m_used;
        }
    }
}

namespace {

struct startup_key {
    const char* name;
    const atom* startup_key_atoms::*member;
};

// In id order.
constexpr startup_key startup_key_table[] = {
    {"foreground", &startup_key_atoms::foreground},
    {"selectionForeground", &startup_key_atoms::selection_foreground},
    {"background", &startup_key_atoms::background},
    {"fontStyle", &startup_key_atoms::font_style},
    {"showInSymbolList", &startup_key_atoms::show_in_symbol_list},
    {"showInIndexedSymbolList", &startup_key_atoms::show_in_indexed_symbol_list},
    {"symbolTransformation", &startup_key_atoms::symbol_transformation},
    {"symbolIndexTransformation", &startup_key_atoms::symbol_index_transformation},
    {"showInIndexedReferenceList", &startup_key_atoms::show_in_indexed_reference_list},
    {"name", &startup_key_atoms::name},
    {"value", &startup_key_atoms::value},
    {"scope", &startup_key_atoms::scope},
    {"content", &startup_key_atoms::content},
    {"tabTrigger", &startup_key_atoms::tab_trigger},
    {"match", &startup_key_atoms::match},
    {"include", &startup_key_atoms::include},
    {"begin", &startup_key_atoms::begin},
    {"end", &startup_key_atoms::end},
    {"patterns", &startup_key_atoms::patterns},
    {"applyEndPatternLast", &startup_key_atoms::apply_end_pattern_last},
    {"captures", &startup_key_atoms::captures},
    {"beginCaptures", &startup_key_atoms::begin_captures},
    {"endCaptures", &startup_key_atoms::end_captures},
    {"contentName", &startup_key_atoms::content_name},
    {"fileTypes", &startup_key_atoms::file_types},
    {"repository", &startup_key_atoms::repository},
    {"scopeName", &startup_key_atoms::scope_name},
    {"firstLineMatch", &startup_key_atoms::first_line_match},
    {"foldingStartMarker", &startup_key_atoms::folding_start_marker},
    {"foldingStopMarker", &startup_key_atoms::folding_stop_marker},
    {"settings", &startup_key_atoms::settings},
    {"hidden", &startup_key_atoms::hidden},
    {"while", &startup_key_atoms::while_pattern},
    {"whileCaptures", &startup_key_atoms::while_captures},
};
// This compares counts only, so a field added without a row fails to compile, while the order of
// the rows must be kept by hand.
static_assert(sizeof startup_key_table / sizeof startup_key_table[0] ==
              sizeof(startup_key_atoms) / sizeof(const atom*));

// The member order matters: the table allocates from the arena and the keys point into it, so the
// arena is constructed first and destroyed last.
struct global_table {
    arena records;
    atom_table table{records};
    startup_key_atoms keys;

    global_table() {
        for (const startup_key& key : startup_key_table)
            keys.*key.member = table.intern(substring(key.name));
    }
};

global_table& the_global_table() {
    static global_table instance;
    return instance;
}

} // namespace

atom_table& global_atom_table() {
    return the_global_table().table;
}

const startup_key_atoms& startup_keys() {
    return the_global_table().keys;
}
