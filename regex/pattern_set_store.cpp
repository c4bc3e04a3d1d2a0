// The stored form of a pattern set, as the compiled pattern-set cache keeps it (little-endian,
// every field u32 or i32, no padding), in this order:
//   entry count; per entry: byte length, UTF-8 bytes, flags, capture limit
//   instruction count; the instruction words
//   class count; per class: four ASCII bitmap words, category mask, range count, lo and hi of
//     each range
//   program slot count
//   slot-count count; each slot count (-1 for an entry left out)
//   max captures
//
// Cache files come from disk and are read back without compiling, so the reader trusts nothing:
// counts are checked against the bytes that remain before anything is sized by them, data that
// end early are rejected rather than read as zeros, the capture slot counts must be those of the
// entries' patterns (which are parsed again, without compiling), and the program must pass
// regex_validate_program before the set may run.

#include <algorithm>
#include <vector>

#include "arena.h"
#include "byte_buffer.h"
#include "byte_reader.h"
#include "program_validator.h"
#include "regex_limits.h"
#include "regex_parse.h"
#include "regex_pattern_set.h"
#include "regex_start_filter.h"

void regex_pattern_set::write(byte_buffer& out) const {
    out.write_u32(static_cast<uint32_t>(m_entries.size()));
    for (const regex_pattern_entry& e : m_entries) {
        out.write_string(e.pattern);
        out.write_i32(e.flags);
        out.write_i32(e.capture_limit);
    }
    out.write_u32(static_cast<uint32_t>(m_program.instructions.size()));
    for (uint32_t word : m_program.instructions)
        out.write_u32(word);
    out.write_u32(static_cast<uint32_t>(m_program.classes.size()));
    for (const char_class& c : m_program.classes) {
        for (uint32_t word : c.ascii)
            out.write_u32(word);
        out.write_u32(c.categories);
        out.write_u32(static_cast<uint32_t>(c.ranges.size()));
        for (const char_range& r : c.ranges) {
            out.write_u32(r.lo);
            out.write_u32(r.hi);
        }
    }
    out.write_u32(m_program.slot_count);
    out.write_u32(static_cast<uint32_t>(m_slot_counts.size()));
    for (int32_t slots : m_slot_counts)
        out.write_i32(slots);
    out.write_u32(m_max_captures);
}

bool regex_pattern_set::read(byte_reader& in) {
    clear();
    // A count may only promise as many items as the remaining bytes could hold.
    auto count = [&](size_t bytes_per_item, uint32_t limit) -> int64_t {
        uint32_t n = in.read_u32();
        if (in.overran() || n > limit || n > in.remaining() / bytes_per_item)
            return -1;
        return n;
    };
    auto fail = [&] {
        clear();
        return false;
    };

    int64_t entries = count(12, 0xFFFFFFFF);
    if (entries < 0)
        return fail();
    m_entries.resize(static_cast<size_t>(entries));
    for (regex_pattern_entry& e : m_entries) {
        in.read_string(e.pattern);
        e.flags = in.read_i32();
        e.capture_limit = in.read_i32();
    }

    int64_t words = count(4, k_regex_max_instructions);
    if (words < 0)
        return fail();
    m_program.instructions.resize(static_cast<size_t>(words));
    for (uint32_t& word : m_program.instructions)
        word = in.read_u32();

    int64_t classes = count(24, k_regex_operand_limit);
    if (classes < 0)
        return fail();
    m_program.classes.resize(static_cast<size_t>(classes));
    for (char_class& c : m_program.classes) {
        for (uint32_t& word : c.ascii)
            word = in.read_u32();
        c.categories = in.read_u32();
        int64_t ranges = count(8, k_code_point_end);
        if (ranges < 0)
            return fail();
        c.ranges.resize(static_cast<size_t>(ranges));
        for (char_range& r : c.ranges) {
            r.lo = in.read_u32();
            r.hi = in.read_u32();
        }
    }

    m_program.slot_count = in.read_u32();
    int64_t slot_counts = count(4, 0xFFFFFFFF);
    if (slot_counts < 0 || slot_counts != entries)
        return fail();
    m_slot_counts.resize(static_cast<size_t>(slot_counts));
    for (int32_t& slots : m_slot_counts)
        slots = in.read_i32();
    m_max_captures = in.read_u32();
    if (in.overran())
        return fail();

    // Every run sizes its capture slots by these counts, so they must be the entries' own: each
    // entry's is twice the groups its pattern has, and the program's twice the largest. (A larger
    // count would only cost memory, up to gigabytes per run for a tampered file.)
    if (m_program.slot_count != 2 * uint64_t(m_max_captures))
        return fail();
    uint32_t max_groups = 0;
    std::vector<char_class> scratch_classes;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        int32_t slots = m_slot_counts[i];
        if (slots == -1)
            continue;
        const regex_pattern_entry& e = m_entries[i];
        arena nodes(4096, 4096);
        int groups = 0;
        scratch_classes.clear();
        if (!regex_parse(e.pattern, e.flags, static_cast<uint32_t>(e.capture_limit), &groups,
                         scratch_classes, nodes, nullptr, nullptr, nullptr) ||
            slots != 2 * groups)
            return fail();
        max_groups = std::max(max_groups, static_cast<uint32_t>(groups));
    }
    if (max_groups != m_max_captures)
        return fail();
    if (!regex_validate_program(m_program, static_cast<uint32_t>(m_entries.size())))
        return fail();
    m_program.start_filter = regex_compute_start_filter(m_program);
    return true;
}
