// The Pike machine. Method and guarantees:
//
// Two thread lists are kept: C, the threads at the current character in priority order, and X,
// those that consumed it. A step seeds a new thread at the start instruction (last, so earlier
// starts keep priority), then runs every thread of C until it consumes, fails or matches. A split
// writes the lower-priority copy just below the read position of C, so it runs next, before the
// rest of C: the order of execution is the order a backtracking matcher would try.
//
// Every instruction is executed at most once per step: a thread that reaches an instruction some
// thread of higher priority already executed in this step is dropped, since everything it could
// still do that one does first. This keeps the work per character bounded by the program size,
// bounds the forks written below the read position by the number of instructions (the headroom of
// the list), and makes loops that could go round without consuming (a repeated body that matches
// empty, or a damaged program) terminate.
//
// A thread that matches drops every thread after it in C; the scan ends once a match is known and
// no thread of higher priority is left.

#include "pike_machine.h"

#include <cstring>

#include "char_class.h"
#include "regex_instruction.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_scratch.h"
#include "regex_start_filter.h"
#include "unicode.h"
#include "unicode_category.h"

namespace {

// Look-ahead bodies nest at most as deep as the parser allows groups to, and stored programs are
// checked for the same bound; this only backs those checks up.
constexpr int k_max_lookahead_depth = k_regex_max_nesting;

constexpr uint32_t k_not_a_character = 0xFFFFFFFF;

// The position flags of the step over character c.
inline uint32_t character_flags(uint32_t c, bool w, uint32_t previous, bool previous_word,
                                bool at_text_start) {
    return (w != previous_word ? pf_word_boundary : 0) | (c == '\n' ? pf_line_end : 0) |
           (previous == '\n' ? pf_line_start : 0) | (at_text_start ? pf_text_start : 0);
}

// The position flags of the final step at the range end.
inline uint32_t range_end_flags(uint32_t previous, bool previous_word, bool at_text_start,
                                bool at_text_end) {
    return pf_line_end | (previous_word ? pf_word_boundary : 0) |
           (previous == '\n' && !at_text_end ? pf_line_start : 0) |
           (at_text_start ? pf_text_start | pf_line_start : 0) | (at_text_end ? pf_text_end : 0);
}

template <class CharT> struct thread {
    uint32_t pc;
    uint32_t head; // newest capture-log entry, or k_no_capture
    const CharT* start;
    const CharT* end_mark;
};
static_assert(sizeof(thread<char>) == sizeof(thread<char32_t>));

template <class CharT> struct thread_list {
    thread<CharT>* base; // slot 0; N slots of headroom lie below it
    uint32_t* sparse;    // instruction -> slot
    uint32_t count;

    bool has(uint32_t pc) const {
        uint32_t slot = sparse[pc];
        return slot < count && base[slot].pc == pc;
    }
    void add(const thread<CharT>& t) {
        sparse[t.pc] = count;
        base[count++] = t;
    }
};

// Two lists of (headroom N + N threads), their sparse indexes, and the instruction marks.
size_t buffer_bytes(uint32_t n) {
    return 2 * (2 * size_t(n) * sizeof(thread<char>)) + 3 * size_t(n) * sizeof(uint32_t);
}

inline int category_of(uint32_t c) {
    return c < 128 ? 29 : unicode_general_category(static_cast<char32_t>(c));
}

template <class CharT>
bool run_entry(regex_scratch& scratch, const regex_program_view& program,
               uint32_t start_instruction, int run_flags, const CharT* range_begin,
               const CharT* range_end, const CharT* text_begin, const CharT* text_end,
               pike_match<CharT>& result, int depth);

template <class CharT> class machine {
public:
    machine(regex_scratch& scratch, regex_capture_log& log, const regex_program_view& program,
            uint32_t start, int run_flags, const CharT* range_begin, const CharT* range_end,
            const CharT* text_begin, const CharT* text_end, uint32_t initial_head, int depth)
        : m_scratch(scratch), m_log(log), m_program(program), m_start(start),
          m_run_flags(run_flags), m_range_begin(range_begin), m_range_end(range_end),
          m_text_begin(text_begin), m_text_end(text_end), m_initial_head(initial_head),
          m_depth(depth) {
        uint32_t n = program.count;
        scratch.reserve_threads(n, buffer_bytes(n));
        auto* threads = static_cast<thread<CharT>*>(scratch.thread_buffer);
        uint32_t cap = scratch.thread_capacity;
        auto* sparse = reinterpret_cast<uint32_t*>(threads + 4 * size_t(cap));
        m_current = {threads + cap, sparse, 0};
        m_next = {threads + 3 * size_t(cap), sparse + cap, 0};
        m_marks = sparse + 2 * size_t(cap);
    }

    // The walker over the range; fills `result` and returns whether something matched.
    bool run(pike_match<CharT>& result);

private:
    // One step at position p with character c; true when the scan should stop.
    bool step(uint32_t c, uint32_t flags, int category, const CharT* p);
    void add_next(const thread<CharT>& t, uint32_t pc) {
        // A consuming instruction is often followed by a jump to code that other paths share:
        // entering the list at the jump's target lets those threads meet now, one per state,
        // instead of one per copy of the consuming instruction. A few jumps at most: a loop of
        // jumps is left to the step, whose marks stop it.
        for (int k = 0; k < 4 && regex_opcode_of(m_program.words[pc]) == op_jump; ++k)
            pc = regex_operand_of(m_program.words[pc]);
        // A thread that cannot act at the next character would only die there.
        if (m_next_rows && !m_next_rows->may_act_at(pc, m_next_character))
            return;
        if (!m_next.has(pc))
            m_next.add({pc, t.head, t.start, t.end_mark});
    }
    bool word(uint32_t c, int category) const { return m_program.classes[0].contains(c, category); }
    uint32_t previous_character() const;
    // Whether the body of the look-behind at `pc`, n characters long, matches from n characters
    // before p (false when fewer precede p in the text).
    bool looks_behind(uint32_t pc, uint32_t n, const CharT* p);
    // The position n characters before p, or null when the text holds fewer.
    const CharT* back_from(const CharT* p, uint32_t n) const;
    // The character before p (p after the text start); k_not_a_character when the bytes there
    // are no valid UTF-8, which a run would stop at.
    uint32_t character_before(const CharT* p) const;
    const CharT* skip_unstartable(const CharT* p) const;
    // The character at p (before the range end): utf_ok, utf_incomplete when the range ends
    // inside it, or utf_invalid.
    int read_character(const CharT* p, uint32_t& c, const CharT*& next) const;

    regex_scratch& m_scratch;
    regex_capture_log& m_log;
    const regex_program_view& m_program;
    uint32_t m_start;
    int m_run_flags;
    const CharT* m_range_begin;
    const CharT* m_range_end;
    const CharT* m_text_begin;
    const CharT* m_text_end;
    uint32_t m_initial_head;
    int m_depth;
    thread_list<CharT> m_current;
    thread_list<CharT> m_next;
    uint32_t* m_marks;
    pike_match<CharT>* m_result = nullptr;
    // The instruction rows and the character of the next step, while that character is known.
    const regex_start_filter* m_next_rows = nullptr;
    uint32_t m_next_character = 0;
};

template <class CharT>
bool machine<CharT>::step(uint32_t c, uint32_t flags, int category, const CharT* p) {
    regex_scratch& s = m_scratch;
    if (++s.generation == 0) {
        std::memset(m_marks, 0, size_t(s.thread_capacity) * sizeof(uint32_t));
        s.generation = 1;
    }
    const uint32_t generation = s.generation;
    pike_match<CharT>& result = *m_result;
    const bool anchored = (m_run_flags & pike_anchored) != 0;

    if (!result.matched && (!anchored || p == m_range_begin) && !m_current.has(m_start)) {
        // A new thread runs last; one that can neither consume c nor match is left out.
        const regex_start_filter* filter = m_program.start_filter;
        uint32_t seed_flags = flags;
        if (p == m_range_begin && (m_run_flags & pike_guard_empty_start))
            seed_flags |= pf_empty_at_guard;
        if (m_start != 0 || !filter || !filter->seed_active || filter->may_seed(seed_flags, c)) {
            if (m_start == 0 && filter && filter->has_seed_leaves()) {
                // Past the tree at the start (what c and the position decide), straight to the
                // instructions that can act at c; one an older thread holds runs there first.
                const uint32_t* leaf;
                const uint32_t* last;
                filter->seed_leaves_at(flags, c, leaf, last);
                for (; leaf != last; ++leaf)
                    if (!m_current.has(*leaf))
                        m_current.add({*leaf, m_initial_head, p, nullptr});
            } else {
                m_current.add({m_start, m_initial_head, p, nullptr});
            }
        }
    }

    const uint32_t* words = m_program.words;
    thread<CharT>* list = m_current.base;
    m_next_rows = nullptr;
    if constexpr (sizeof(CharT) == 4) {
        // Code points: the next step's character is at hand (the range end's step reads 0).
        if (p < m_range_end && m_program.start_filter &&
            !m_program.start_filter->instruction_row.empty()) {
            m_next_rows = m_program.start_filter;
            m_next_character = p + 1 < m_range_end ? static_cast<uint32_t>(p[1]) : 0;
        }
    }
    const regex_start_filter* split_rows =
        m_program.start_filter && !m_program.start_filter->instruction_row.empty()
            ? m_program.start_filter
            : nullptr;
    ptrdiff_t read = 0;
    ptrdiff_t stop = m_current.count;
    while (read < stop) {
        thread<CharT> t = list[read++];
        uint32_t pc = t.pc;
        for (;;) {
            if (m_marks[pc] == generation)
                break;
            m_marks[pc] = generation;
            const uint32_t w = words[pc];
            const uint32_t operand = regex_operand_of(w);
            switch (regex_opcode_of(w)) {
            case op_char:
                if (c == operand)
                    add_next(t, pc + 1);
                goto next_thread;
            case op_test_char:
                if (c != operand)
                    goto next_thread;
                ++pc;
                continue;
            case op_any:
                add_next(t, pc + 1);
                goto next_thread;
            case op_any_but_newline:
                if (c != '\n')
                    add_next(t, pc + 1);
                goto next_thread;
            case op_test_not_newline:
                if (c == '\n')
                    goto next_thread;
                ++pc;
                continue;
            case op_class:
                if (m_program.classes[operand].contains(c, category))
                    add_next(t, pc + 1);
                goto next_thread;
            case op_test_class:
                if (!m_program.classes[operand].contains(c, category))
                    goto next_thread;
                ++pc;
                continue;
            case op_jump_table: {
                uint32_t d = c - regex_first_of(w);
                if (d >= regex_second_of(w))
                    goto next_thread;
                pc += 1 + d;
                continue;
            }
            case op_jump_table_or_next: {
                uint32_t d = c - regex_first_of(w);
                uint32_t n = regex_second_of(w);
                pc += 1 + (d < n ? d : n);
                continue;
            }
            case op_assert: {
                uint32_t f = flags;
                if (p == t.start) {
                    f |= pf_empty;
                    if (t.start == m_range_begin && (m_run_flags & pike_guard_empty_start))
                        f |= pf_empty_at_guard;
                }
                if ((f & regex_first_of(w)) != regex_second_of(w))
                    goto next_thread;
                ++pc;
                continue;
            }
            case op_lookahead: {
                // The body runs from here to the range end, also when that is empty: a body
                // such as `$` can match there.
                if (m_depth >= k_max_lookahead_depth)
                    goto next_thread;
                if (m_program.start_filter && !m_program.start_filter->body_may_act(pc, c))
                    goto next_thread;
                uint32_t saved = m_log.count;
                pike_match<CharT> body;
                machine nested(s.spare(), m_log, m_program, pc + 1, m_run_flags | pike_anchored, p,
                               m_range_end, m_text_begin, m_text_end, t.head, m_depth + 1);
                if (!nested.run(body)) {
                    m_log.count = saved;
                    goto next_thread;
                }
                t.head = body.capture_head;
                pc = operand;
                continue;
            }
            case op_negative_lookahead: {
                if (m_depth >= k_max_lookahead_depth)
                    goto next_thread;
                if (m_program.start_filter && !m_program.start_filter->body_may_act(pc, c)) {
                    pc = operand;
                    continue;
                }
                pike_match<CharT> body;
                if (run_entry(s.spare(), m_program, pc + 1, m_run_flags | pike_anchored, p,
                              m_range_end, m_text_begin, m_text_end, body, m_depth + 1))
                    goto next_thread;
                pc = operand;
                continue;
            }
            case op_lookbehind:
            case op_negative_lookbehind: {
                if (m_depth >= k_max_lookahead_depth)
                    goto next_thread;
                bool positive = regex_opcode_of(w) == op_lookbehind;
                if (looks_behind(pc, regex_first_of(w), p) != positive)
                    goto next_thread;
                pc += 1 + regex_second_of(w);
                continue;
            }
            case op_mark_end:
                // The first mark is the match end: a look-ahead that ends the body of an
                // inlined look-ahead is inlined too, and must not move it.
                if (!t.end_mark)
                    t.end_mark = p;
                ++pc;
                continue;
            case op_jump:
                pc = operand;
                continue;
            case op_split: {
                // A copy that can neither consume c nor match is left out.
                if (!split_rows || split_rows->may_act_at(operand, c)) {
                    thread<CharT> copy = t;
                    copy.pc = operand;
                    list[--read] = copy;
                }
                ++pc;
                continue;
            }
            case op_save:
                t.head = m_log.append(t.head, operand, p);
                ++pc;
                continue;
            case op_match:
                result.matched = true;
                result.start = t.start;
                result.end = t.end_mark ? t.end_mark : p;
                result.capture_head = t.head;
                result.pattern_index = operand;
                stop = read; // every thread after this one has lower priority
                goto next_thread;
            default: // op_fail
                goto next_thread;
            }
        }
    next_thread:;
    }

    std::swap(m_current, m_next);
    m_next.count = 0;
    if (m_current.count == 0 && (result.matched || anchored))
        return true;
    return false;
}

template <> const char* machine<char>::back_from(const char* p, uint32_t n) const {
    for (uint32_t k = 0; k < n; ++k) {
        if (p == m_text_begin)
            return nullptr;
        --p;
        // Back over continuation bytes to the lead byte (at most three of them).
        for (int i = 0; i < 3 && p != m_text_begin && (static_cast<uint8_t>(*p) & 0xC0) == 0x80;
             ++i)
            --p;
    }
    return p;
}

template <> const char32_t* machine<char32_t>::back_from(const char32_t* p, uint32_t n) const {
    return static_cast<size_t>(p - m_text_begin) < n ? nullptr : p - n;
}

template <> uint32_t machine<char>::character_before(const char* p) const {
    const char* lead = back_from(p, 1);
    char32_t cp = 0xFFFD;
    char32_t* out = &cp;
    int status = utf8_decode_to_u32_buffer(lead, p, out, out + 1);
    return out == &cp + 1 && status == utf_ok && lead == p ? cp : k_not_a_character;
}

template <> uint32_t machine<char32_t>::character_before(const char32_t* p) const {
    return p[-1];
}

template <class CharT> bool machine<CharT>::looks_behind(uint32_t pc, uint32_t n, const CharT* p) {
    const CharT* from = back_from(p, n);
    if (!from)
        return false;
    const uint32_t* words = m_program.words;
    // One character tested by one instruction, the commonest body: no nested run.
    if (n == 1) {
        uint32_t end = pc + 2;
        if (regex_opcode_of(words[end]) == op_jump)
            end = regex_operand_of(words[end]);
        uint32_t w = words[pc + 1];
        uint32_t op = regex_opcode_of(w);
        if (regex_opcode_of(words[end]) == op_match && (op == op_char || op == op_class)) {
            uint32_t c = character_before(p);
            if (c == k_not_a_character)
                return false;
            if (op == op_char)
                return c == regex_operand_of(w);
            return m_program.classes[regex_operand_of(w)].contains(c, category_of(c));
        }
    }
    pike_match<CharT> body;
    return run_entry(m_scratch.spare(), m_program, pc + 1, pike_anchored, from, m_range_end,
                     m_text_begin, m_text_end, body, m_depth + 1);
}

template <> uint32_t machine<char>::previous_character() const {
    // Back over continuation bytes to the lead byte (a character has at most four bytes).
    const char* lead = m_range_begin - 1;
    for (int i = 0; i < 3 && lead != m_text_begin && (static_cast<uint8_t>(*lead) & 0xC0) == 0x80;
         ++i)
        --lead;
    char32_t cp = 0xFFFD;
    char32_t* out = &cp;
    const char* in = lead;
    utf8_decode_to_u32_buffer(in, m_range_begin, out, out + 1);
    return out == &cp + 1 ? cp : 0xFFFD;
}

template <> uint32_t machine<char32_t>::previous_character() const {
    return m_range_begin[-1];
}

// The end of the run of characters from p on that no match can begin with: ASCII ones only in
// UTF-8, where a lead byte alone does not tell the character.
template <> const char* machine<char>::skip_unstartable(const char* p) const {
    const regex_start_filter* filter = m_program.start_filter;
    while (p < m_range_end && static_cast<uint8_t>(*p) < 0x80 &&
           !filter->may_start(static_cast<uint8_t>(*p)))
        ++p;
    return p;
}

template <> const char32_t* machine<char32_t>::skip_unstartable(const char32_t* p) const {
    const regex_start_filter* filter = m_program.start_filter;
    while (p < m_range_end && !filter->may_start(*p))
        ++p;
    return p;
}

template <> int machine<char>::read_character(const char* p, uint32_t& c, const char*& next) const {
    if (static_cast<uint8_t>(*p) < 0x80) {
        c = static_cast<uint8_t>(*p);
        next = p + 1;
        return utf_ok;
    }
    char32_t cp = 0;
    char32_t* out = &cp;
    const char* in = p;
    int status = utf8_decode_to_u32_buffer(in, m_range_end, out, out + 1);
    if (out == &cp)
        return status == utf_invalid ? utf_invalid : utf_incomplete;
    c = cp;
    next = in;
    return utf_ok;
}

template <>
int machine<char32_t>::read_character(const char32_t* p, uint32_t& c, const char32_t*& next) const {
    c = *p;
    next = p + 1;
    return utf_ok;
}

template <class CharT> bool machine<CharT>::run(pike_match<CharT>& result) {
    m_result = &result;
    result.matched = false;
    uint32_t previous = m_range_begin == m_text_begin ? '\n' : previous_character();
    bool previous_word = word(previous, category_of(previous));
    const bool may_skip =
        m_program.start_filter && m_program.start_filter->active && !(m_run_flags & pike_anchored);
    const CharT* p = m_range_begin;
    while (p < m_range_end) {
        if (may_skip && m_current.count == 0 && !result.matched) {
            // No live thread: step over characters no match can begin with.
            const CharT* q = skip_unstartable(p);
            if (q != p) {
                previous = static_cast<uint32_t>(q[-1]); // a skipped UTF-8 byte is ASCII
                previous_word = word(previous, category_of(previous));
                p = q;
                if (p == m_range_end)
                    break;
            }
        }
        uint32_t c;
        const CharT* next;
        int status = read_character(p, c, next);
        if (status == utf_invalid)
            return result.matched; // no final step after a rejected byte
        if (status != utf_ok)
            break; // an unfinished character at the range end
        int category = category_of(c);
        bool w = word(c, category);
        uint32_t flags = character_flags(c, w, previous, previous_word, p == m_text_begin);
        if (step(c, flags, category, p))
            return result.matched;
        previous = c;
        previous_word = w;
        p = next;
    }
    uint32_t flags = range_end_flags(previous, previous_word, m_range_end == m_text_begin,
                                     m_range_end == m_text_end);
    step(0, flags, 29, m_range_end);
    return result.matched;
}

template <class CharT>
bool run_entry(regex_scratch& scratch, const regex_program_view& program,
               uint32_t start_instruction, int run_flags, const CharT* range_begin,
               const CharT* range_end, const CharT* text_begin, const CharT* text_end,
               pike_match<CharT>& result, int depth) {
    if (program.slot_count != 0)
        scratch.log.reserve_initial();
    scratch.log.count = 0;
    machine<CharT> m(scratch, scratch.log, program, start_instruction, run_flags, range_begin,
                     range_end, text_begin, text_end, k_no_capture, depth);
    bool matched = m.run(result);
    result.log = scratch.log.entries;
    return matched;
}

template <class CharT, class Span>
void read_captures(const pike_match<CharT>& match, uint32_t slot_limit, std::vector<Span>& out) {
    out.assign(slot_limit / 2, Span());
    for (uint32_t i = match.capture_head; i != k_no_capture; i = match.log[i].previous) {
        const regex_capture_entry& e = match.log[i];
        if (e.slot >= slot_limit || e.slot / 2 >= out.size())
            continue;
        Span& span = out[e.slot / 2];
        auto position = static_cast<const CharT*>(e.position);
        if (e.slot & 1) {
            if (!span.end)
                span.end = position;
        } else if (!span.begin) {
            span.begin = position;
        }
    }
}

} // namespace

bool pike_run_utf8(regex_scratch& scratch, const regex_program_view& program,
                   uint32_t start_instruction, int run_flags, const char* range_begin,
                   const char* range_end, const char* text_begin, const char* text_end,
                   pike_match<char>& result) {
    return run_entry(scratch, program, start_instruction, run_flags, range_begin, range_end,
                     text_begin, text_end, result, 0);
}

bool pike_run_utf32(regex_scratch& scratch, const regex_program_view& program,
                    uint32_t start_instruction, int run_flags, const char32_t* range_begin,
                    const char32_t* range_end, const char32_t* text_begin, const char32_t* text_end,
                    pike_match<char32_t>& result) {
    return run_entry(scratch, program, start_instruction, run_flags, range_begin, range_end,
                     text_begin, text_end, result, 0);
}

void pike_read_captures(const pike_match<char>& match, uint32_t slot_limit,
                        std::vector<substring>& out) {
    read_captures(match, slot_limit, out);
}

void pike_read_captures(const pike_match<char32_t>& match, uint32_t slot_limit,
                        std::vector<usubstring>& out) {
    read_captures(match, slot_limit, out);
}
