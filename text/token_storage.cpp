#include "token_storage.h"

// Edits re-lex whole lines: an insert or replace finds the start of the first touched line and the
// end (through its LF) of the last, builds one buffer of those lines with the edit applied, removes
// their tokens and lexes the buffer from the state stored at the line start. A line whose stored
// start state then no longer matches is queued, not lexed, so an edit costs the length of the lines
// it touches plus a logarithmic descent.
//
// Deferred lexing goes further for batches of edits (typing at many carets, an undo or redo of
// many changes) that stay inside their lines: the code points are spliced into each line's tokens,
// which keep the scope of the token they join, and the lines are queued as unlexed; the lexing
// waits for the first reader of those tokens. Queued lines are lexed in text order, so when an
// unlexed line's turn comes, every line before it is right and so is the start state its first
// token kept. A single edit outside a batch is lexed at once: typing reads its line straight
// away, so splicing it first would only add work.
//
// Interning: an open-addressing table (at most half full, triangular probing) over MurmurHash2 of
// the code points, seeded by the identities of the scope and the start state.

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "measuring_font.h"
#include "murmur_hash.h"
#include "phantom_object.h"
#include "scope_query.h"
#include "selection_region.h"
#include "token_tree.h"

namespace {

using node = TokenStorage::node;
using iterator = TokenStorage::iterator;

// Token-granular walking. These iterators stand on a token (offset 0); `position` is the text
// position of that token's first code point.

// Moves to the previous token (crossing nodes); false at the first token.
bool step_back(iterator& it) {
    node* n = it.current;
    int64_t i = static_cast<int64_t>(it.index) - 1;
    while (i < 0) {
        if (!n->prev)
            return false;
        n = n->prev;
        i = static_cast<int64_t>(n->token_count) - 1;
    }
    it.current = n;
    it.index = static_cast<uint32_t>(i);
    it.position -= n->tokens[i]->length;
    return true;
}

// The token before `it`, or null at the first token.
const TokenRecord* token_before(const iterator& it) {
    iterator back = it;
    return step_back(back) ? back.token() : nullptr;
}

// Steps back until the previous token is a LF or the text starts.
void walk_back_to_line_start(iterator& it) {
    for (;;) {
        const TokenRecord* prev = token_before(it);
        if (!prev || prev->is_line_end())
            return;
        step_back(it);
    }
}

// Moves to the next token; the text position grows by the current token's length.
void step_forward(iterator& it) {
    it.position += it.current->tokens[it.index]->length;
    ++it.index;
    if (it.index >= it.current->token_count && it.current->next) {
        it.current = it.current->next;
        it.index = 0;
    }
}

// Moves past the end of the line holding the token: through its LF, or to the end of the text.
void step_past_line_end(iterator& it) {
    for (;;) {
        skip_to_visible(it);
        if (it.at_end())
            return;
        bool lf = it.token()->is_line_end();
        step_forward(it);
        if (lf)
            return;
    }
}

// Moves back to the start of the token the iterator stands in.
void to_token_start(iterator& it) {
    it.position -= it.offset;
    it.offset = 0;
}

// Hands `count` code points starting at `it` (which may stand inside a token) to `take`, a piece
// per token.
template <class Take> void walk_pieces(iterator it, int64_t count, Take&& take) {
    node* n = it.current;
    uint32_t i = it.index;
    int32_t offset = it.offset;
    while (count > 0) {
        if (i >= n->token_count) {
            n = n->next;
            i = 0;
            continue;
        }
        const TokenRecord* t = n->tokens[i];
        int64_t piece = std::min<int64_t>(t->length - offset, count);
        if (piece > 0)
            take(usubstring(t->chars() + offset, t->chars() + offset + piece));
        count -= piece;
        offset = 0;
        ++i;
    }
}

// Copies `count` code points starting at `it` (which may stand inside a token) to `out`.
char32_t* copy_text(iterator it, int64_t count, char32_t* out) {
    walk_pieces(it, count, [&out](usubstring piece) {
        std::memcpy(out, piece.begin, piece.size() * sizeof(char32_t));
        out += piece.size();
    });
    return out;
}

uint32_t record_hash(const char32_t* chars, uint32_t length, const interned_scope* scope,
                     const LexerState* state) {
    // Any mix of the two identities that keeps equal keys equal serves.
    uint32_t seed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scope)) ^
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(state));
    return murmur_hash2(chars, static_cast<int32_t>(length * sizeof(char32_t)), seed);
}

// The address of this byte is the start state of plain lines: no syntax can return it.
const char g_plain_state_mark = 0;

// Cuts one line (through its LF, or to the end of the text) into plain spans: runs of word
// characters, runs of blanks and every other code point alone, at most 255 code points each, the
// first carrying `state`.
void plain_spans(const char32_t* line, const char32_t* line_end, const interned_scope* scope,
                 const LexerState* state, std::vector<LexToken>& spans) {
    auto kind = [](char32_t c) {
        if (c == U' ' || c == U'\t')
            return 1;
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
            c == U'_' || c >= 0x80)
            return 2;
        return 0;
    };
    const char32_t* p = line;
    while (p < line_end) {
        const char32_t* e = p + 1;
        int k = *p == U'\n' ? 0 : kind(*p);
        if (k != 0) {
            const char32_t* stop = line_end - p > 255 ? p + 255 : line_end;
            while (e < stop && *e != U'\n' && kind(*e) == k)
                ++e;
        }
        spans.push_back(LexToken{p, e, scope, state});
        state = nullptr;
        p = e;
    }
}

bool record_equals(const TokenRecord* r, const char32_t* chars, uint32_t length,
                   const interned_scope* scope, const LexerState* state) {
    return r->scope == scope && r->start_state() == state && r->length == length &&
           std::memcmp(r->chars(), chars, length * sizeof(char32_t)) == 0;
}

// The order of the phantom list.
bool phantom_before(const PhantomEntry& x, const PhantomEntry& y) {
    return x.a < y.a || (x.a == y.a && x.b < y.b);
}

// The line buffer of an edit: 127 code points (and the terminating 0) inline, else exact-sized.
class line_buffer {
public:
    explicit line_buffer(size_t length) {
        if (length + 1 > sizeof(m_inline) / sizeof(m_inline[0])) {
            m_heap.reset(new char32_t[length + 1]);
            m_data = m_heap.get();
        } else {
            m_data = m_inline;
        }
    }
    char32_t* data() { return m_data; }

private:
    char32_t m_inline[128];
    std::unique_ptr<char32_t[]> m_heap;
    char32_t* m_data;
};

} // namespace

// --- layout parameters ---------------------------------------------------------------------------

double layout_record::line_height() const {
    double font_height = measuring_font ? measuring_font->height() : 0.0;
    // Negative paddings must not leave rows without height: rows are stepped and found by it.
    return std::max(1.0, font_height + line_padding_top + line_padding_bottom);
}

layout_state layout_state::start(double line_height) {
    layout_state s;
    s.row_height = line_height;
    return s;
}

layout_state layout_state::unknown(double line_height) {
    layout_state s = start(line_height);
    s.x = -1.0;
    return s;
}

bool operator==(const layout_state& a, const layout_state& b) {
    if (a.x != b.x || a.line_x != b.line_x || a.wrap_indent != b.wrap_indent ||
        a.row_height != b.row_height || a.ws_done != b.ws_done || a.indent_level != b.indent_level)
        return false;
    int levels = std::min<int>(a.indent_level, 32);
    return std::equal(a.level_counters, a.level_counters + levels, b.level_counters);
}

layout_block layout_block::initial(double line_height) {
    layout_block b;
    b.entry = layout_state::unknown(line_height);
    b.exit = b.entry;
    return b;
}

void LayoutTracker::release_layout(layout_handle handle) {
    uint32_t index = handle.index();
    if (--m_layouts[index].use_count <= 0)
        remove_layout(index);
}

// --- construction --------------------------------------------------------------------------------

namespace {

std::atomic<uint64_t> g_storage_serials{0};

} // namespace

TokenStorage::TokenStorage(SP<SyntaxLexer> syntax, SP<StyleCache> styler)
    : m_syntax(std::move(syntax)), m_styler(std::move(styler)),
      m_spelling_selector_text(default_spelling_selector) {
    m_serial = g_storage_serials.fetch_add(1, std::memory_order_relaxed) + 1;
    node* n = new_node();
    n->colour = node::black;
    m_root = m_first = m_last = n;
    m_spelling_selector.set_selector(parse_text_scope_selector(m_spelling_selector_text));
}

TokenStorage::~TokenStorage() {
    destroy_nodes();
    release_intern_table();
}

void TokenStorage::clear() {
    m_plain_start = no_plain_text;
    m_known_start_pos = -1;
    destroy_nodes();
    node* n = new_node();
    n->colour = node::black;
    m_root = m_first = m_last = n;
    release_intern_table();
    m_recent_records.fill(nullptr);
    m_record_arena.clear();
    m_record_bytes = m_live_record_bytes = m_dropped_record_bytes = 0;
    forget_recent_drops();
    m_seek_valid = false;
    m_relex_queue.clear();
    m_unlexed_lines.clear();
    m_batch_lines.clear();
    m_batch_deltas.clear();
    m_batch_direction = 0;
    m_phantoms.clear();
}

void TokenStorage::set_styler(SP<StyleCache> styler) {
    m_styler = std::move(styler);
    m_first->styler_in = m_styler.get();
    propagate_styler(m_first);
}

// --- queries -------------------------------------------------------------------------------------

int64_t TokenStorage::size() const {
    m_root->update_counts();
    return m_root->total_characters();
}

ustring TokenStorage::substr(int64_t begin, int64_t end) const {
    if (begin > end)
        std::swap(begin, end);
    int64_t total = size();
    begin = std::clamp<int64_t>(begin, 0, total);
    end = std::clamp<int64_t>(end, 0, total);
    ustring result;
    if (begin == end)
        return result;
    result.resize(static_cast<size_t>(end - begin));
    copy_text(seek(begin), end - begin, result.data());
    return result;
}

ustring TokenStorage::substr(const SelectionRegion& region) const {
    return substr(region.a, region.b);
}

ustring TokenStorage::text() const {
    return substr(0, size());
}

void TokenStorage::read_pieces(int64_t begin, int64_t end,
                               const std::function<void(usubstring)>& take) const {
    if (begin > end)
        std::swap(begin, end);
    int64_t total = size();
    begin = std::clamp<int64_t>(begin, 0, total);
    end = std::clamp<int64_t>(end, 0, total);
    int64_t count = end - begin;
    if (count == 0)
        return;
    walk_pieces(seek(begin), count, take);
}

char32_t TokenStorage::char_at(int64_t pos) const {
    if (pos < 0 || pos >= size())
        return 0;
    return *seek(pos);
}

void TokenStorage::rowcol(int64_t pos, int32_t& row, int32_t& col) const {
    int32_t newlines = 0;
    iterator it = row_of(pos, newlines);
    row = newlines;
    // The line's start from the tree's line counts: walking back token by token would cost the
    // whole line before the caret on a long one, at every caret move.
    col = static_cast<int32_t>(it.position - std::max<int64_t>(find_row_start(newlines), 0));
}

int64_t TokenStorage::visual_column(int64_t pos, int32_t tab_size) const {
    int32_t row = 0;
    int32_t col = 0;
    rowcol(pos, row, col);
    pos = std::clamp<int64_t>(pos, 0, size());
    return visual_column_from(pos - col, 0, pos, tab_size);
}

int64_t TokenStorage::visual_column_from(int64_t from, int64_t from_column, int64_t pos,
                                         int32_t tab_size,
                                         std::vector<column_checkpoint>* checkpoints) const {
    const int64_t t = std::max<int32_t>(tab_size, 1);
    const int64_t at = std::clamp<int64_t>(pos, 0, size());
    int64_t column = from_column;
    int64_t next_mark =
        (checkpoints && !checkpoints->empty() ? checkpoints->back().position : from) +
        column_checkpoint_spacing;
    iterator it = seek(from);
    while (it.position < at) {
        skip_to_visible(it);
        if (it.at_end())
            break;
        const TokenRecord* token = it.token();
        const int64_t offset = it.offset;
        const int64_t take = std::min<int64_t>(token->length - offset, at - it.position);
        if (!(token->flags & TokenRecord::flag_has_tab)) {
            column += take;
        } else {
            // Runs between TABs count by their length.
            const char32_t* c = token->chars() + offset;
            const char32_t* e = c + take;
            for (;;) {
                const char32_t* tab = std::find(c, e, U'\t');
                column += tab - c;
                if (tab == e)
                    break;
                column += t - column % t;
                c = tab + 1;
            }
        }
        to_token_start(it);
        step_forward(it);
        if (checkpoints && it.position >= next_mark && it.position <= at) {
            checkpoints->push_back({it.position, column});
            next_mark = it.position + column_checkpoint_spacing;
        }
    }
    return column;
}

namespace {

// Walks the line ends in [lo, hi) from token `i` of node `n` (`p`: where that token starts),
// passing nodes without one whole, and calls `at(position)` for each; stops at the first for
// which it returns true. Returns 1 then, 0 at `hi` or the end, -1 after `max_nodes` nodes.
template <class Node, class AtLineEnd>
int walk_line_ends(const Node* n, uint32_t i, int64_t p, int64_t lo, int64_t hi, int max_nodes,
                   AtLineEnd at) {
    for (int walked = 0; n && p < hi; ++walked) {
        if (walked == max_nodes)
            return -1;
        if (i == 0 && n->newlines == 0) {
            p += n->characters;
        } else {
            for (; i < n->token_count && p < hi; ++i) {
                const TokenRecord* t = n->tokens[i];
                if (t->is_line_end() && p >= lo && at(p))
                    return 1;
                p += t->length;
            }
        }
        n = n->next;
        i = 0;
    }
    return 0;
}

} // namespace

void TokenStorage::line_feed_positions(int64_t lo, int64_t hi, std::vector<int64_t>& out) const {
    const int64_t total = size();
    lo = std::clamp<int64_t>(lo, 0, total);
    hi = std::clamp<int64_t>(hi, 0, total);
    if (lo >= hi)
        return;
    const iterator it = seek(lo);
    walk_line_ends(it.current, it.index, lo - it.offset, lo, hi, INT_MAX, [&](int64_t p) {
        out.push_back(p);
        return false;
    });
}

bool TokenStorage::has_line_feed(int64_t lo, int64_t hi) const {
    const int64_t total = length();
    lo = std::clamp<int64_t>(lo, 0, total);
    hi = std::clamp<int64_t>(hi, 0, total);
    if (lo >= hi)
        return false;
    const iterator it = seek(lo);
    // A few nodes walked, then the rows of the two ends tell.
    const int found = walk_line_ends(it.current, it.index, lo - it.offset, lo, hi, 8,
                                     [](int64_t) { return true; });
    if (found >= 0)
        return found > 0;
    int32_t row_lo = 0;
    int32_t row_hi = 0;
    row_of(lo, row_lo);
    row_of(hi, row_hi);
    return row_lo != row_hi;
}

int64_t TokenStorage::find_row_start(int32_t row) const {
    if (row <= 0)
        return 0;
    m_root->update_counts();
    int32_t seen = 0;
    int64_t before = 0;
    for (node* n = m_root; n;) {
        int32_t left_newlines = n->left ? n->left->total_newlines() : 0;
        if (seen + left_newlines >= row) {
            n = n->left;
            continue;
        }
        seen += left_newlines;
        before += n->left ? n->left->total_characters() : 0;
        if (seen + n->newlines >= row) {
            for (uint32_t i = 0; i < n->token_count; ++i) {
                before += n->tokens[i]->length;
                if (n->tokens[i]->is_line_end() && ++seen == row)
                    return before;
            }
        }
        seen += n->newlines;
        before += n->characters;
        n = n->right;
    }
    return -1;
}

// --- edits ---------------------------------------------------------------------------------------

void TokenStorage::insert(int64_t pos, usubstring text) {
    replace(pos, pos, text);
}

void TokenStorage::replace(int64_t a, int64_t b, usubstring text) {
    if (a > b)
        std::swap(a, b);
    const int64_t total = m_total_characters;
    if (a < 0 || b > total)
        return;
    if (a == b && text.empty())
        return;
    m_known_start_pos = -1;
    // An edit reaching into the plain text cuts its lines into plain tokens (relex_lines);
    // before it, the plain start moves with the edit.
    const bool plain = b >= m_plain_start;
    // Phantoms collapsed by the edit still have tokens in the lines about to be re-lexed; they are
    // destroyed once those tokens are gone.
    std::vector<PhantomEntry> removed;
    shift_phantoms(a, b, static_cast<int64_t>(text.size()), removed);
    if (plain) {
        relex_lines(a, b, text);
    } else if (!removed.empty() || !splice_unlexed(a, b, text)) {
        flush_edit_batch();
        // A line queued as unlexed is lexed whole; a re-cut would keep its spliced tokens.
        bool unlexed = false;
        if (!m_unlexed_lines.empty()) {
            auto it = std::upper_bound(m_unlexed_lines.begin(), m_unlexed_lines.end(), a);
            if (it != m_unlexed_lines.begin()) {
                int32_t row_a = 0, col_a = 0;
                rowcol(a, row_a, col_a);
                unlexed = it[-1] == a - col_a;
            }
        }
        if (!removed.empty() || unlexed || !recut_long_line(a, b, text))
            relex_lines(a, b, text);
    }
    if (!plain && has_plain_text())
        m_plain_start += static_cast<int64_t>(text.size()) - (b - a);
    else if (plain && size() == 0)
        m_plain_start = no_plain_text; // nothing left to lex
    compact_when_garbage();
}

void TokenStorage::compact_when_garbage() {
    // Records are shared and never changed, so an edit leaves behind those of the tokens it
    // replaced; once they outweigh the live ones well, they are dropped. A batch drops them once,
    // at its end, rather than copying every live record again each time its edits pass the mark.
    // The records made since the last compaction must outweigh the live ones then (so that
    // compactions come ever further apart), and the records of the tokens removed since, at
    // least all the garbage, must outweigh the rest: records made for text that stays are live.
    if (m_batch_depth != 0)
        return;
    flush_recent_drops();
    if (m_record_bytes <= 2 * m_live_record_bytes + m_garbage_allowance)
        return;
    const size_t garbage = std::min(m_dropped_record_bytes, m_record_bytes);
    if (garbage > m_record_bytes - garbage + m_garbage_allowance)
        compact_records();
}

SelectionRegion TokenStorage::relex_lines(int64_t a, int64_t b, usubstring text) {
    flush_edit_batch();
    m_known_start_pos = -1;
    int64_t total = size();
    iterator first = seek(a);
    iterator last = a == b ? first : seek(b);
    m_seek_valid = false;

    // The start of the line holding `a`.
    iterator line_start = first;
    to_token_start(line_start);
    walk_back_to_line_start(line_start);
    iterator visible = line_start;
    skip_to_visible(visible);
    const bool plain = b >= m_plain_start;
    if (visible.at_end()) {
        if (total == 0) {
            lex_into_empty(text, plain);
            return SelectionRegion(0, 0);
        }
        // The last line is empty (or holds only phantoms): no token there carries the state its
        // text needs, so lex from the start of the line before it.
        step_back(line_start); // onto the LF that ends the line before
        walk_back_to_line_start(line_start);
        visible = line_start;
        skip_to_visible(visible);
    }
    const LexerState* state = visible.at_end() ? nullptr : visible.token()->start_state();
    // The lines go in plain, and the plain text starts with them at the latest.
    if (plain)
        m_plain_start = std::min(m_plain_start, line_start.position);

    // The end of the line holding `b`, through its LF.
    iterator line_end = last;
    to_token_start(line_end);
    if (!line_end.at_end())
        step_past_line_end(line_end);
    else
        line_end.position = total;

    int64_t head = a - line_start.position;
    int64_t tail = line_end.position - b;
    SelectionRegion lines(line_start.position, line_end.position);
    // The lines are the old text before the edit, `text`, and the old text after it. Only the
    // first and the last of them need a copy: the whole lines inside `text` are lexed where they
    // are, so a large paste is never copied before it is lexed.
    const char32_t* first_lf = std::find(text.begin, text.end, U'\n');
    const char32_t* last_lf = first_lf;
    if (first_lf != text.end) {
        last_lf = text.end;
        while (last_lf[-1] != U'\n')
            --last_lf;
        ++first_lf; // just after the first LF, and last_lf just after the last
    }
    usubstring own_lines(first_lf, last_lf);
    usubstring to_first_lf(text.begin, first_lf);
    usubstring after_last_lf(last_lf, text.end);
    if (first_lf == text.end)
        own_lines = to_first_lf = after_last_lf = usubstring();
    size_t first_length = static_cast<size_t>(head) + to_first_lf.size();
    size_t last_length = after_last_lf.size() + static_cast<size_t>(tail);
    if (first_lf == text.end)
        first_length += text.size() + static_cast<size_t>(tail), last_length = 0;
    line_buffer first_line(first_length);
    line_buffer last_line(last_length);
    char32_t* out = copy_text(line_start, head, first_line.data());
    usubstring middle = first_lf == text.end ? text : to_first_lf;
    if (!middle.empty())
        std::memcpy(out, middle.begin, middle.size() * sizeof(char32_t));
    out += middle.size();
    if (first_lf == text.end)
        out = copy_text(last, tail, out);
    *out = 0;
    if (first_lf != text.end) {
        out = last_line.data();
        if (!after_last_lf.empty())
            std::memcpy(out, after_last_lf.begin, after_last_lf.size() * sizeof(char32_t));
        out = copy_text(last, tail, out + after_last_lf.size());
        *out = 0;
    }

    unqueue_range(line_start.position, line_end.position);
    iterator at = erase_tokens(line_start, line_end);
    const usubstring parts[3] = {usubstring(first_line.data(), first_line.data() + first_length),
                                 own_lines,
                                 usubstring(last_line.data(), last_line.data() + last_length)};
    lex_parts_and_insert(at, line_start.position, state, parts, 3, plain);
    return lines;
}

void TokenStorage::replace(const SelectionRegion& region, usubstring text) {
    replace(region.a, region.b, text);
}

void TokenStorage::lex_into_empty(usubstring text, bool plain) {
    const LexerState* initial;
    {
        lexing_guard guard(m_syntax.get());
        if (!m_syntax->is_compiled())
            m_syntax->compile();
        initial = m_syntax->initial_state();
    }
    // Only phantoms can be left in a storage without code points.
    if (m_first != m_last || m_first->token_count != 0) {
        iterator first;
        first.storage = this;
        first.current = m_first;
        erase_tokens(first, end_iterator());
    }
    const size_t before = m_record_bytes;
    if (plain) {
        m_plain_start = 0;
        lex_parts_and_insert(end_iterator(), 0, initial, &text, 1, true);
    } else {
        lex_and_insert(end_iterator(), 0, initial, text);
    }
    // The records made for the text are all in use (those found again already counted before):
    // the first edit of a large text must not take them for garbage and copy them all.
    m_live_record_bytes = m_record_bytes - before;
}

// --- lexing --------------------------------------------------------------------------------------

void TokenStorage::lex_and_insert(iterator at, int64_t start, const LexerState* state,
                                  usubstring buffer) {
    lex_parts_and_insert(at, start, state, &buffer, 1);
}

void TokenStorage::lex_parts_and_insert(iterator at, int64_t start, const LexerState* state,
                                        const usubstring* parts, size_t part_count, bool plain) {
    int64_t length = 0;
    for (size_t k = 0; k < part_count; ++k)
        length += static_cast<int64_t>(parts[k].size());
    flush_edit_batch();
    for (int64_t& queued : m_relex_queue) {
        if (queued > start)
            queued += length;
    }
    for (auto it = std::lower_bound(m_unlexed_lines.begin(), m_unlexed_lines.end(), start);
         it != m_unlexed_lines.end(); ++it)
        *it += length;
    // The next line was lexed from the state stored in its first token; when these lines now end
    // in another state, that line must be lexed again later.
    iterator following = at;
    skip_to_visible(following);
    bool has_following = !following.at_end();
    const LexerState* following_state = has_following ? following.token()->start_state() : nullptr;

    // A large text is interned and inserted a run of lines at a time, so that its spans never
    // pile up; with phantoms among its lines it goes in at once, as they are spliced per run.
    constexpr int64_t run_length = 1 << 16;
    auto first_phantom = std::lower_bound(m_phantoms.begin(), m_phantoms.end(), start,
                                          [](const PhantomEntry& e, int64_t p) { return e.a < p; });
    bool in_runs = first_phantom == m_phantoms.end() || first_phantom->a > start + length;

    // Reused from edit to edit, so that typing allocates nothing here.
    std::vector<LexToken>& spans = m_spans;
    spans.clear();
    spans.reserve(2048);
    int64_t run_start = start;
    int64_t run_size = 0;
    LexScratch* scratch = nullptr;
    const interned_scope* plain_scope = nullptr;
    if (plain) {
        ensure_compiled();
        plain_scope = m_syntax->main_scope();
        state = plain_state();
    }
    for (size_t k = 0; k < part_count; ++k) {
        for (const char32_t* line = parts[k].begin; line < parts[k].end;) {
            if (plain) {
                while (line < parts[k].end && (!in_runs || run_size < run_length)) {
                    const char32_t* line_end = std::find(line, parts[k].end, U'\n');
                    if (line_end != parts[k].end)
                        ++line_end;
                    plain_spans(line, line_end, plain_scope, state, spans);
                    run_size += line_end - line;
                    line = line_end;
                }
            } else {
                lexing_guard guard(m_syntax.get());
                if (!m_syntax->is_compiled())
                    m_syntax->compile();
                if (!scratch)
                    scratch = m_syntax->new_scratch();
                while (line < parts[k].end && (!in_runs || run_size < run_length)) {
                    const char32_t* line_end = std::find(line, parts[k].end, U'\n');
                    if (line_end != parts[k].end)
                        ++line_end;
                    state = m_syntax->lex_line(scratch, state, line, line_end, spans);
                    run_size += line_end - line;
                    line = line_end;
                }
            }
            if (in_runs && run_size >= run_length) {
                at = insert_lexed_tokens(at, run_start, spans);
                run_start += run_size;
                run_size = 0;
                spans.clear();
            }
        }
    }
    if (scratch) {
        lexing_guard guard(m_syntax.get());
        m_syntax->free_scratch(scratch);
    }
    // Plain lines are lexed from the plain start on: nothing after them needs queueing.
    if (!plain && has_following && following_state != state) {
        queue_relex(start + length);
        m_known_start_pos = start + length;
        m_known_start_state = state;
    }
    insert_lexed_tokens(at, run_start, spans);
}

TokenStorage::iterator TokenStorage::insert_lexed_tokens(iterator at, int64_t start,
                                                         const std::vector<LexToken>& spans) {
    int64_t end = start;
    for (const LexToken& span : spans)
        end += span.end - span.begin;
    iterator place = at;
    while (place.index >= place.current->token_count && place.current->next) {
        place.current = place.current->next;
        place.index = 0;
    }
    bool at_text_end = place.at_end();

    // The phantoms of this run: from the first whose lower end is at `start`, through those before
    // `end` and the empty ones at `end`. A region starting at `end` and reaching past it belongs
    // to the following text.
    auto first = std::lower_bound(m_phantoms.begin(), m_phantoms.end(), start,
                                  [](const PhantomEntry& e, int64_t p) { return e.a < p; });
    auto last = first;
    while (last != m_phantoms.end() && (last->a < end || (last->a == end && last->b == end)))
        ++last;

    std::vector<TokenRecord*>& records = m_records;
    records.clear();
    records.reserve(spans.size() + static_cast<size_t>(last - first));
    auto emit_text = [&](const char32_t* p, const char32_t* e, const interned_scope* scope,
                         const LexerState* state) {
        // The lexer never delivers more than 255 code points; should one ever do, the rest goes
        // into further tokens rather than being lost.
        for (; p < e; p += 255) {
            const char32_t* stop = e - p > 255 ? p + 255 : e;
            records.push_back(intern_token(usubstring(p, stop), scope, state));
            state = nullptr;
        }
    };
    auto next = first;
    int64_t pos = start;
    for (const LexToken& span : spans) {
        int64_t span_end = pos + (span.end - span.begin);
        const char32_t* piece = span.begin;
        while (next != last && next->a < span_end) {
            int64_t cut = std::max(next->a, pos);
            const char32_t* at_cut = span.begin + (cut - pos);
            if (at_cut > piece) {
                // Both parts of a cut span keep its scope and its start state.
                emit_text(piece, at_cut, span.scope, span.state);
                piece = at_cut;
            }
            records.push_back(&next->token->record);
            ++next;
        }
        emit_text(piece, span.end, span.scope, span.state);
        pos = span_end;
    }
    if (at_text_end) {
        for (; next != last; ++next)
            records.push_back(&next->token->record);
    }
    if (records.empty())
        return at;
    insert_tokens(at, records.data(), static_cast<uint32_t>(records.size()));
    // The inserted run ends at the end of the last node it filled.
    iterator after;
    after.storage = this;
    after.current = m_insert_cursor;
    after.index = m_insert_cursor->token_count;
    after.position = end;
    return after;
}

void TokenStorage::queue_relex(int64_t pos) {
    auto it = std::lower_bound(m_relex_queue.begin(), m_relex_queue.end(), pos);
    if (it == m_relex_queue.end() || *it != pos)
        m_relex_queue.insert(it, pos);
}

void TokenStorage::unqueue_range(int64_t a, int64_t b) {
    auto first = std::upper_bound(m_relex_queue.begin(), m_relex_queue.end(), a);
    auto last = std::upper_bound(first, m_relex_queue.end(), b);
    for (auto it = last; it != m_relex_queue.end(); ++it)
        *it += a - b;
    m_relex_queue.erase(first, last);
    // The unlexed lines among [a, b) are lexed with it; the line starting at b stays queued.
    auto u_first = std::lower_bound(m_unlexed_lines.begin(), m_unlexed_lines.end(), a);
    auto u_last = std::lower_bound(u_first, m_unlexed_lines.end(), b);
    for (auto it = u_last; it != m_unlexed_lines.end(); ++it)
        *it += a - b;
    m_unlexed_lines.erase(u_first, u_last);
}

// --- deferred lexing -----------------------------------------------------------------------------

bool TokenStorage::splice_unlexed(int64_t a, int64_t b, usubstring text) {
    if (!m_deferred_lexing || m_batch_depth == 0 || !m_syntax->is_compiled())
        return false;
    if (std::find(text.begin, text.end, U'\n') != text.end)
        return false;
    const int64_t total = m_total_characters;
    const auto n = static_cast<int64_t>(text.size());
    if (n > max_unlexed_line_length)
        return false;
    // The line's ends, walked to from `a` over its tokens: a descent for a row would read every
    // token before the place in its node, and a batch makes thousands of these edits.
    int64_t line_start = 0;
    int64_t line_end = 0; // its LF, or the text's end
    {
        iterator back = seek(a);
        to_token_start(back);
        iterator ahead = back;
        for (;;) {
            const TokenRecord* prev = token_before(back);
            if (!prev || prev->is_line_end())
                break;
            step_back(back);
            if (a - back.position > max_unlexed_line_length)
                return false;
        }
        line_start = back.position;
        for (;;) {
            skip_to_visible(ahead);
            if (ahead.at_end() || ahead.token()->is_line_end())
                break;
            step_forward(ahead);
            if (ahead.position - a > max_unlexed_line_length)
                return false;
        }
        line_end = ahead.at_end() ? total : ahead.position;
    }
    if (b > line_end)
        return false;
    const int64_t old_length = line_end - line_start;
    const int64_t new_length = old_length - (b - a) + n;
    // An empty line keeps its start state in its LF alone, and an empty last line nowhere.
    if (old_length == 0 || new_length == 0 || old_length > max_unlexed_line_length ||
        new_length > max_unlexed_line_length)
        return false;
    // Phantoms have moved already: none may stand on the line as it will be.
    auto phantom = std::lower_bound(m_phantoms.begin(), m_phantoms.end(), line_start,
                                    [](const PhantomEntry& e, int64_t p) { return e.a < p; });
    if (phantom != m_phantoms.end() && phantom->a <= line_start + new_length)
        return false;

    // A batch collects its lines in one direction; a line against it moves the queues for the
    // lines collected so far first.
    const int64_t delta = n - (b - a);
    bool same_line = false;
    int direction = 0;
    if (!m_batch_lines.empty()) {
        const int64_t last_start =
            m_batch_direction < 0 ? total - m_batch_lines.back() : m_batch_lines.back();
        if (last_start == line_start)
            same_line = true;
        else if (m_batch_direction >= 0 && line_start > last_start)
            direction = 1;
        else if (m_batch_direction <= 0 && line_end < last_start)
            direction = -1;
        else
            flush_edit_batch();
    }

    // The tokens from the one holding the code point before `a` (or at it, at the line start)
    // through the one holding the last code point erased.
    const int64_t x0 = a > line_start ? a - 1 : a;
    const int64_t x1 = std::max(b, x0 + 1);
    iterator first = seek(x0);
    to_token_start(first);
    iterator last = first;
    while (last.position < x1)
        step_forward(last);
    // Erasing whole tokens at the line start: the token after them takes the line's start state.
    if (a == first.position && last.position == b && n == 0)
        step_forward(last);
    const TokenRecord* head_token = first.token();
    const int64_t head = a - first.position;
    const int64_t tail = last.position - b;
    const int64_t joined = head + n + tail;
    line_buffer buffer(static_cast<size_t>(joined));
    char32_t* out = copy_text(first, head, buffer.data());
    if (n > 0)
        std::memcpy(out, text.begin, static_cast<size_t>(n) * sizeof(char32_t));
    if (tail > 0) {
        iterator from = seek(b);
        copy_text(from, tail, out + n);
    }
    const interned_scope* scope = head_token->scope;
    const LexerState* state = head_token->start_state();
    std::vector<TokenRecord*>& records = m_records;
    records.clear();
    for (int64_t p = 0; p < joined; p += 255) {
        int64_t e = std::min<int64_t>(joined, p + 255);
        records.push_back(
            intern_token(usubstring(buffer.data() + p, buffer.data() + e), scope, state));
        state = nullptr;
    }
    // The iterators are still those of the text before the edit: copy_text only read. Tokens
    // replaced inside one node that has room are replaced in place, without a new node.
    node* held = first.current;
    uint32_t i1 = first.index;
    uint32_t i2 = UINT32_MAX;
    if (last.current == held)
        i2 = last.index;
    else if (last.current == held->next && last.index == 0)
        i2 = held->token_count;
    const auto count = static_cast<uint32_t>(records.size());
    m_seek_valid = false;
    if (i2 != UINT32_MAX && held->token_count - (i2 - i1) + count <= node::capacity) {
        note_dropped(held->tokens + i1, i2 - i1);
        note_reused(records.data(), count);
        held->replace_tokens(i1, i2, records.data(), count);
        // No node moved and nothing before the first new token did: the seek cache stands on it,
        // which the next edit of a batch (a line above) reaches in a few tokens.
        if (count > 0) {
            m_seek_iterator = iterator{this, held, i1, 0, first.position};
            m_seek_position = first.position;
            m_seek_valid = true;
        }
    } else {
        iterator at = erase_tokens(first, last);
        if (count > 0)
            insert_tokens(at, records.data(), count);
    }

    if (same_line) {
        m_batch_deltas.back() = static_cast<int16_t>(m_batch_deltas.back() + delta);
        if (m_batch_direction < 0)
            m_batch_lines.back() += delta;
        else if (m_batch_lines.size() == 1)
            m_batch_first_from_end += delta;
    } else {
        const int64_t from_end = total + delta - line_start;
        if (m_batch_lines.empty()) {
            m_batch_first_from_end = from_end;
        } else {
            if (m_batch_direction == 0 && direction < 0)
                m_batch_lines.front() = m_batch_first_from_end;
            m_batch_direction = direction;
        }
        m_batch_lines.push_back(direction < 0 ? from_end : line_start);
        m_batch_deltas.push_back(static_cast<int16_t>(delta));
    }
    return true;
}

void TokenStorage::make_batch_room(size_t edits) {
    if (edits > m_batch_lines.capacity())
        m_batch_lines.reserve(edits);
    if (edits > m_batch_deltas.capacity()) {
        m_batch_deltas.reserve(edits);
        reserve_records(uint64_t{m_intern_count} + edits);
    }
}

namespace {

// The number of distinct values in two ascending lists.
size_t union_size(const std::vector<int64_t>& x, const std::vector<int64_t>& y) {
    size_t common = 0;
    for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
        if (x[i] < y[j]) {
            ++i;
        } else if (y[j] < x[i]) {
            ++j;
        } else {
            ++common;
            ++i;
            ++j;
        }
    }
    return x.size() + y.size() - common;
}

// Makes the ascending `into` the union of itself and the ascending `other` (`size` values, as
// union_size counts them), merging from the back: what is written never passes what is still to
// be read.
void merge_union(std::vector<int64_t>& into, const std::vector<int64_t>& other, size_t size) {
    size_t i = into.size();
    size_t j = other.size();
    size_t w = size;
    into.resize(size);
    while (j > 0) {
        if (i > 0 && into[i - 1] >= other[j - 1]) {
            if (into[i - 1] == other[j - 1])
                --j;
            into[--w] = into[--i];
        } else {
            into[--w] = other[--j];
        }
    }
}

} // namespace

void TokenStorage::flush_edit_batch() {
    if (m_batch_lines.empty())
        return;
    const int64_t total = size();
    const size_t count = m_batch_lines.size();
    // The lines in text order, each where it starts now.
    std::vector<int64_t>& starts = m_batch_lines;
    if (m_batch_direction < 0) {
        std::reverse(starts.begin(), starts.end());
        std::reverse(m_batch_deltas.begin(), m_batch_deltas.end());
        for (int64_t& from_end : starts)
            from_end = total - from_end;
    }
    // Queued line starts are those of the text before the batch: each moves by the changes of
    // the lines before it. A line's start before the batch is its start now less those changes.
    auto move = [&](std::vector<int64_t>& queue) {
        size_t k = 0;
        int64_t shift = 0;
        for (int64_t& q : queue) {
            while (k < count && starts[k] - shift < q)
                shift += m_batch_deltas[k++];
            q += shift;
        }
    };
    move(m_relex_queue);
    move(m_unlexed_lines);
    // The unlexed lines become the union of both, in the memory of whichever has room for it
    // (the unlexed lines' when both have): an undo of typing at many carets splices the lines
    // that typing left unlexed, whose union is no larger.
    if (m_unlexed_lines.empty()) {
        m_unlexed_lines.swap(starts);
    } else {
        const size_t lines = union_size(starts, m_unlexed_lines);
        if (lines <= m_unlexed_lines.capacity() || lines > starts.capacity()) {
            merge_union(m_unlexed_lines, starts, lines);
        } else {
            merge_union(starts, m_unlexed_lines, lines);
            m_unlexed_lines.swap(starts);
        }
    }
    m_batch_lines.clear();
    m_batch_deltas.clear();
    m_batch_direction = 0;
}

void TokenStorage::end_edit_batch() {
    if (m_batch_depth > 0 && --m_batch_depth == 0) {
        flush_edit_batch();
        compact_when_garbage();
    }
}

token_edit_batch::token_edit_batch(TokenStorage& storage, size_t edits) : m_storage(storage) {
    m_storage.begin_edit_batch(edits);
}

token_edit_batch::~token_edit_batch() {
    m_storage.end_edit_batch();
}

bool TokenStorage::lexing_pending() const {
    return !m_relex_queue.empty() || !m_unlexed_lines.empty() || !m_batch_lines.empty() ||
           has_plain_text();
}

int64_t TokenStorage::first_pending_position() const {
    int64_t first = std::min(size(), m_plain_start);
    if (!m_relex_queue.empty())
        first = std::min(first, m_relex_queue.front());
    if (!m_unlexed_lines.empty())
        first = std::min(first, m_unlexed_lines.front());
    return first;
}

bool TokenStorage::lex_pending(int64_t budget) {
    flush_edit_batch();
    if (m_relex_queue.empty() && m_unlexed_lines.empty() && !has_plain_text())
        return false;
    tokenize_up_to(first_pending_position() + std::max<int64_t>(budget, 0), no_plain_text);
    return lexing_pending();
}

bool TokenStorage::lex_pending(int64_t budget, const lex_time_bound& bound) {
    if (!bound.clock)
        return lex_pending(budget);
    m_time_bound = &bound;
    m_slice_started = bound.clock();
    m_slice_lexed = 0;
    m_slice_lex_seconds = 0;
    m_slice_timed_out = false;
    struct slice_end {
        TokenStorage& storage;
        ~slice_end() {
            storage.m_time_bound = nullptr;
            storage.m_slice_timed_out = false;
        }
    } end{*this};
    bool pending = lex_pending(budget);
    // What the slice spent beyond lexing went into storing the tokens and laying them out: the
    // next slices expect as much a code point. Slices of a few lines say little about it.
    if (m_slice_lexed >= 4 * lex_time_check) {
        double spent = bound.clock() - m_slice_started;
        double storing = std::max(0.0, spent - m_slice_lex_seconds) / double(m_slice_lexed);
        m_store_seconds_per_code_point = m_store_seconds_per_code_point == 0
                                             ? storing
                                             : (m_store_seconds_per_code_point + storing) / 2;
    }
    return pending;
}

bool TokenStorage::slice_time_is_up(int64_t lexed_in_run) const {
    double spent = m_time_bound->clock() - m_slice_started;
    double storing = m_store_seconds_per_code_point * double(m_slice_lexed + lexed_in_run);
    return spent + storing >= m_time_bound->seconds;
}

void TokenStorage::begin_plain_text() {
    if (has_plain_text())
        return;
    int32_t row = 0, col = 0;
    rowcol(size(), row, col);
    m_plain_start = size() - col;
}

const LexerState* TokenStorage::plain_state() {
    return reinterpret_cast<const LexerState*>(&g_plain_state_mark);
}

// --- interning -----------------------------------------------------------------------------------

void TokenStorage::grow_intern_table(uint32_t capacity) {
    // A table still being replaced is emptied first (the doubling comes long after it is).
    move_intern_slice(UINT32_MAX);
    if (capacity == 0)
        capacity = m_intern_capacity ? m_intern_capacity * 2 : 2;
    // The table is written at random places from the first insert on: on small pages first.
    auto** slots = static_cast<TokenRecord**>(
        allocate_storage_block(size_t{capacity} * sizeof(TokenRecord*), false));
    m_moving_slots = m_intern_slots;
    m_moving_capacity = m_intern_capacity;
    m_moving_next = 0;
    m_intern_slots = slots;
    m_intern_capacity = capacity;
    if (!m_moving_slots)
        use_huge_pages(m_intern_slots, size_t{m_intern_capacity} * sizeof(TokenRecord*));
    else if (m_moving_capacity <= intern_moved_whole)
        move_intern_slice(UINT32_MAX);
}

void TokenStorage::move_intern_slice(uint32_t slots) {
    if (!m_moving_slots)
        return;
    const uint32_t mask = m_intern_capacity - 1;
    const uint32_t end =
        m_moving_capacity - m_moving_next <= slots ? m_moving_capacity : m_moving_next + slots;
    for (uint32_t s = m_moving_next; s < end; ++s) {
        TokenRecord* r = m_moving_slots[s];
        if (!r)
            continue;
        // Never in the current table yet: a record is interned where it is not found in either.
        uint32_t slot = record_hash(r->chars(), r->length, r->scope, r->start_state()) & mask;
        for (uint32_t k = 1; m_intern_slots[slot]; ++k)
            slot = (slot + k) & mask;
        m_intern_slots[slot] = r;
    }
    m_moving_next = end;
    if (end == m_moving_capacity) {
        free_storage_block(m_moving_slots, size_t{m_moving_capacity} * sizeof(TokenRecord*));
        m_moving_slots = nullptr;
        m_moving_capacity = 0;
        m_moving_next = 0;
        use_huge_pages(m_intern_slots, size_t{m_intern_capacity} * sizeof(TokenRecord*));
    }
}

void TokenStorage::release_intern_table() {
    if (m_intern_slots)
        free_storage_block(m_intern_slots, size_t{m_intern_capacity} * sizeof(TokenRecord*));
    if (m_moving_slots)
        free_storage_block(m_moving_slots, size_t{m_moving_capacity} * sizeof(TokenRecord*));
    m_intern_slots = m_moving_slots = nullptr;
    m_intern_capacity = m_moving_capacity = m_moving_next = 0;
    m_intern_count = 0;
}

void TokenStorage::note_dropped(TokenRecord* const* tokens, uint32_t count) {
    if (m_recent_drop_used.size() + count > recent_drops_limit)
        flush_recent_drops();
    if (count > recent_drops_limit) {
        // A large removal: its records count whole, found again or not.
        size_t bytes = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!tokens[i]->is_phantom())
                bytes += record_size(tokens[i]->length, tokens[i]->start_state() != nullptr);
        m_dropped_record_bytes += bytes;
        return;
    }
    if (m_recent_drops.empty())
        m_recent_drops.assign(recent_drop_slots, {nullptr, 0});
    for (uint32_t i = 0; i < count; ++i)
        if (!tokens[i]->is_phantom())
            ++recent_drop_slot(tokens[i], true)->second;
}

void TokenStorage::note_reused(TokenRecord* const* tokens, uint32_t count) {
    if (m_recent_drop_used.empty())
        return;
    for (uint32_t i = 0; i < count; ++i) {
        auto* slot = recent_drop_slot(tokens[i], false);
        if (slot && slot->second > 0)
            --slot->second;
    }
}

std::pair<TokenRecord*, uint32_t>* TokenStorage::recent_drop_slot(TokenRecord* record, bool add) {
    // Fibonacci hashing of the address; at most half the slots are used, so a probe ends soon.
    constexpr int slot_bits = std::countr_zero(recent_drop_slots);
    auto at = static_cast<size_t>((reinterpret_cast<uintptr_t>(record) * 0x9E3779B97F4A7C15ull) >>
                                  (64 - slot_bits));
    for (;; at = (at + 1) & (recent_drop_slots - 1)) {
        auto& slot = m_recent_drops[at];
        if (slot.first == record)
            return &slot;
        if (slot.first == nullptr) {
            if (!add)
                return nullptr;
            slot.first = record;
            m_recent_drop_used.push_back(static_cast<uint32_t>(at));
            return &slot;
        }
    }
}

void TokenStorage::flush_recent_drops() {
    size_t bytes = 0;
    for (uint32_t at : m_recent_drop_used) {
        const auto& [record, times] = m_recent_drops[at];
        bytes += times * record_size(record->length, record->start_state() != nullptr);
    }
    m_dropped_record_bytes += bytes;
    forget_recent_drops();
}

void TokenStorage::forget_recent_drops() {
    for (uint32_t at : m_recent_drop_used)
        m_recent_drops[at] = {nullptr, 0};
    m_recent_drop_used.clear();
}

size_t TokenStorage::record_size(uint32_t length, bool has_state) {
    size_t prefix = has_state ? sizeof(const LexerState*) : 0;
    return (prefix + sizeof(TokenRecord) + length * sizeof(char32_t) + 7) & ~size_t{7};
}

void TokenStorage::compact_records() {
    // Every record a token still uses is copied, whole, into a fresh arena and table, and the
    // tokens are pointed at the copies; records nothing uses any more are freed with the old
    // arena. Records stay shared: a key met again finds the copy made first.
    arena fresh(8192, 8192);
    uint32_t capacity = m_intern_capacity ? m_intern_capacity : 2;
    auto** slots =
        static_cast<TokenRecord**>(allocate_storage_block(size_t{capacity} * sizeof(TokenRecord*)));
    uint32_t mask = capacity - 1;
    uint32_t count = 0;
    size_t live = 0;
    for (node* n = m_first; n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            TokenRecord*& token = n->tokens[i];
            if (token->is_phantom())
                continue;
            const LexerState* state = token->start_state();
            uint32_t slot = record_hash(token->chars(), token->length, token->scope, state) & mask;
            TokenRecord* copy = nullptr;
            for (uint32_t k = 1; TokenRecord* r = slots[slot]; ++k) {
                if (record_equals(r, token->chars(), token->length, token->scope, state)) {
                    copy = r;
                    break;
                }
                slot = (slot + k) & mask;
            }
            if (!copy) {
                size_t prefix = state ? sizeof(const LexerState*) : 0;
                size_t bytes = record_size(token->length, state != nullptr);
                char* memory = static_cast<char*>(fresh.alloc_aligned(8, bytes));
                std::memcpy(memory, reinterpret_cast<const char*>(token) - prefix, bytes);
                copy = reinterpret_cast<TokenRecord*>(memory + prefix);
                slots[slot] = copy;
                ++count;
                live += bytes;
            }
            token = copy;
        }
    }
    release_intern_table();
    m_intern_slots = slots;
    m_intern_capacity = capacity;
    m_intern_count = count;
    m_recent_records.fill(nullptr);
    m_record_arena.swap(fresh);
    m_record_bytes = m_live_record_bytes = live;
    m_dropped_record_bytes = 0;
    forget_recent_drops();
}

void TokenStorage::reserve_records(uint64_t records) {
    // Never more than the table can index, and never a shrink.
    records = std::min<uint64_t>(records, uint64_t{1} << 30);
    auto capacity = static_cast<uint32_t>(std::bit_ceil(2 * records + 2));
    if (capacity > m_intern_capacity)
        grow_intern_table(capacity);
}

namespace {

// The record of `slots` (a table of `capacity` slots, a power of two) with the key, or null.
TokenRecord* probe_table(TokenRecord* const* slots, uint32_t capacity, uint32_t hash,
                         const char32_t* chars, uint32_t length, const interned_scope* scope,
                         const LexerState* state) {
    if (capacity == 0)
        return nullptr;
    uint32_t mask = capacity - 1;
    uint32_t slot = hash & mask;
    for (uint32_t k = 1; TokenRecord* r = slots[slot]; ++k) {
        if (record_equals(r, chars, length, scope, state))
            return r;
        slot = (slot + k) & mask;
        if (k > capacity)
            break;
    }
    return nullptr;
}

} // namespace

TokenRecord* TokenStorage::find_interned(const TokenRecord* record) const {
    const LexerState* state = record->start_state();
    uint32_t hash = record_hash(record->chars(), record->length, record->scope, state);
    if (TokenRecord* r = probe_table(m_intern_slots, m_intern_capacity, hash, record->chars(),
                                     record->length, record->scope, state))
        return r;
    return probe_table(m_moving_slots, m_moving_capacity, hash, record->chars(), record->length,
                       record->scope, state);
}

TokenRecord* TokenStorage::intern_token(usubstring chars, const interned_scope* scope,
                                        const LexerState* start_state) {
    if (m_intern_capacity < 2 * m_intern_count + 2)
        grow_intern_table();
    uint32_t length = static_cast<uint32_t>(std::min<size_t>(chars.size(), 255));
    uint32_t hash = record_hash(chars.begin, length, scope, start_state);
    // Most tokens of a text are a few frequent ones: a small table of the records found last
    // answers them without touching the large one.
    TokenRecord*& recent = m_recent_records[hash % m_recent_records.size()];
    if (recent && record_equals(recent, chars.begin, length, scope, start_state))
        return recent;
    uint32_t mask = m_intern_capacity - 1;
    uint32_t slot = hash & mask;
    for (uint32_t k = 1; TokenRecord* r = m_intern_slots[slot]; ++k) {
        if (record_equals(r, chars.begin, length, scope, start_state))
            return recent = r;
        slot = (slot + k) & mask;
    }
    if (TokenRecord* r = probe_table(m_moving_slots, m_moving_capacity, hash, chars.begin, length,
                                     scope, start_state))
        return recent = r;

    size_t prefix = start_state ? sizeof(const LexerState*) : 0;
    size_t bytes = record_size(length, start_state != nullptr);
    char* memory = static_cast<char*>(m_record_arena.alloc_aligned(8, bytes));
    m_record_bytes += bytes;
    if (start_state) {
        std::memcpy(memory, &start_state, sizeof(start_state));
        memory += prefix;
    }
    uint8_t flags = start_state ? TokenRecord::flag_start_state : 0;
    flags |= TokenRecord::flag_whitespace;
    for (uint32_t i = 0; i < length; ++i) {
        if (chars.begin[i] != U' ' && chars.begin[i] != U'\t') {
            flags &= static_cast<uint8_t>(~TokenRecord::flag_whitespace);
            break;
        }
    }
    if (std::find(chars.begin, chars.begin + length, U'\t') != chars.begin + length)
        flags |= TokenRecord::flag_has_tab;
    TokenRecord* record =
        new (memory) TokenRecord{scope, 0.0f, flags, static_cast<uint8_t>(length), 0};
    std::memcpy(memory + sizeof(TokenRecord), chars.begin, length * sizeof(char32_t));
    measure_record(record);
    record->misspelled_mask = spelling_mask(record);
    m_intern_slots[slot] = record;
    ++m_intern_count;
    move_intern_slice(intern_slots_per_insert);
    return recent = record;
}

void TokenStorage::measure_record(TokenRecord* record) {
    if (!m_measuring_font || record->is_phantom()) {
        record->width = 0;
        return;
    }
    record->width = record->length && record->chars()[0] == U'\t'
                        ? 0.0f
                        : m_measuring_font->measure(record->text());
}

// --- layouts -------------------------------------------------------------------------------------

void TokenStorage::bump_layout_epoch() {
    // Drawn from one counter for every storage, so that a storage made where another was never
    // repeats one of its values.
    static std::atomic<uint64_t> source{0};
    m_layout_epoch = source.fetch_add(1, std::memory_order_relaxed) + 1;
}

layout_handle TokenStorage::add_layout(const layout_record& record) {
    bump_layout_epoch();
    m_layouts.push_back(record);
    // `record` may be one of m_layouts, which the push_back can have moved: read the copy.
    const layout_record& added = m_layouts.back();
    m_layouts.back().use_count = 0;
    m_handles.push_back(static_cast<uint32_t>(m_layouts.size() - 1));
    uint32_t* entry = &m_handles.back();
    if (added.measuring_font != m_measuring_font) {
        m_measuring_font = added.measuring_font;
        // A pass over every record anyway: the replaced table's are moved first.
        move_intern_slice(UINT32_MAX);
        for (uint32_t s = 0; s < m_intern_capacity; ++s) {
            if (m_intern_slots[s])
                measure_record(m_intern_slots[s]);
        }
    }
    double line_height = added.line_height();
    for (node* n = m_first; n; n = n->next)
        n->layout_blocks.push_back(layout_block::initial(line_height));
    relayout_from(m_first, static_cast<uint32_t>(m_layouts.size() - 1));
    ++m_layouts.back().use_count;
    return layout_handle{this, entry};
}

void TokenStorage::remove_layout(uint32_t index) {
    if (index >= m_layouts.size())
        return;
    bump_layout_epoch();
    // Erasing the record releases its folds.
    m_layouts.erase(m_layouts.begin() + index);
    auto it = std::next(m_handles.begin(), index);
    for (auto later = std::next(it); later != m_handles.end(); ++later)
        --*later;
    m_handles.erase(it);
    for (node* n = m_first; n; n = n->next)
        n->layout_blocks.erase(n->layout_blocks.begin() + index);
}

// --- re-lexing -----------------------------------------------------------------------------------

namespace {

// The code points of the lines re-lexed in one run: blocks of 16 KB, each further block twice as
// large up to 64 KB, a block at least as large as the line it takes. Blocks never move, so the
// lexer's spans stay valid until the run ends.
class chunk_buffer {
public:
    char32_t* take(size_t length) {
        if (m_blocks.empty() || m_capacity - m_used < length + 1) {
            size_t size = std::max(m_next, length + 1);
            m_blocks.emplace_back(new char32_t[size]);
            m_capacity = size;
            m_used = 0;
            m_next = std::min<size_t>(m_next * 2, 65536 / sizeof(char32_t));
        }
        char32_t* p = m_blocks.back().get() + m_used;
        m_used += length + 1;
        p[length] = 0;
        return p;
    }

private:
    std::vector<std::unique_ptr<char32_t[]>> m_blocks;
    size_t m_capacity = 0;
    size_t m_used = 0;
    size_t m_next = 16384 / sizeof(char32_t);
};

// Lexes the line from `cursor` through its LF (or to the end of the text), reading its code
// points from `visible` (the same position, past phantoms) into `chunks`: from `state`, which
// becomes the state after the line; the spans go to `spans`. The position past the line.
iterator lex_line_at(SyntaxLexer& syntax, LexScratch* scratch, const iterator& cursor,
                     const iterator& visible, chunk_buffer& chunks, const LexerState*& state,
                     std::vector<LexToken>& spans) {
    iterator after = cursor;
    step_past_line_end(after);
    int64_t length = after.position - cursor.position;
    char32_t* text = chunks.take(static_cast<size_t>(length));
    copy_text(visible, length, text);
    state = syntax.lex_line(scratch, state, text, text + length, spans);
    return after;
}

} // namespace

// --- long lines ----------------------------------------------------------------------------------
//
// A line longer than the lexer matches is cut into spans in the scope of its start state, and the
// cut of each span looks only at the code points from its start through a bounded reach after it
// (syntax_lexer.h). So an edit inside such a line that leaves it that long changes only the spans
// from shortly before the edit up to the first place after it where a new span starts at the same
// text as an old one; from there on the old tokens are what lexing the whole line would give
// again. Re-lexing the whole line instead would cost the line's length on every keystroke, and
// would intern a fresh record for every shifted piece of it.

namespace {

// Lines up to this length (LF included) are matched by the lexer.
constexpr int64_t longest_matched_line = 16384;
// How far past a span's start its cut may look, plus one: a span starting at s is the one the
// whole line gives when the text the lexer sees reaches at least to s + span_reach.
constexpr int64_t span_reach = 257;

} // namespace

bool TokenStorage::recut_long_line(int64_t a, int64_t b, usubstring text) {
    if (std::find(text.begin, text.end, U'\n') != text.end)
        return false;
    int64_t n = static_cast<int64_t>(text.size());
    int64_t delta = n - (b - a);
    int32_t row = 0;
    int32_t row_b = 0;
    row_of(a, row);
    row_of(b, row_b);
    if (row != row_b)
        return false; // the edit joins lines
    int64_t total = size();
    // The line [line_start, line_end), its LF included, before the edit; it ends at new_end after.
    int64_t line_start = row == 0 ? 0 : find_row_start(row);
    int64_t line_end = find_row_start(row + 1);
    if (line_end < 0)
        line_end = total;
    int64_t new_end = line_end + delta;
    if (line_end - line_start <= longest_matched_line ||
        new_end - line_start <= longest_matched_line)
        return false;
    for (const PhantomEntry& e : m_phantoms) {
        if (e.a <= std::max(line_end, new_end) && e.b >= line_start)
            return false; // phantoms cut spans: the whole line is lexed with them
    }
    iterator first = seek(line_start);
    if (first.at_end() || first.offset != 0 || !first.token()->start_state())
        return false;
    const LexerState* state = first.token()->start_state();

    // The text of the line after the edit, [x, y) in positions after the edit.
    auto new_text = [&](int64_t x, int64_t y, char32_t* out) {
        if (x < a) {
            int64_t stop = std::min(y, a);
            out = copy_text(seek(x), stop - x, out);
            x = stop;
        }
        if (x < y && x < a + n) {
            int64_t stop = std::min(y, a + n);
            std::memcpy(out, text.begin + (x - a),
                        static_cast<size_t>(stop - x) * sizeof(char32_t));
            out += stop - x;
            x = stop;
        }
        if (x < y)
            copy_text(seek(x - delta), y - x, out);
    };
    // The start of the token holding `pos`, a position before the edit.
    auto token_start = [&](int64_t pos) {
        iterator it = seek(pos);
        to_token_start(it);
        return it;
    };

    // Every old span starting more than a reach before the edit is unchanged, so the start of the
    // token holding that point is where the new spans begin.
    iterator from = token_start(std::max(line_start, a - span_reach));
    int64_t recut = from.position;
    // The old token walked along the new spans, to find where they meet again.
    iterator old = from;

    std::vector<LexToken>& spans = m_spans;
    spans.clear();
    chunk_buffer chunks;
    int64_t sync = -1; // position after the edit where the new spans meet the old tokens
    {
        lexing_guard guard(m_syntax.get());
        if (!m_syntax->is_compiled())
            m_syntax->compile();
        LexScratch* scratch = m_syntax->new_scratch();
        int64_t pos = recut; // spans before it are final
        bool first_window = true;
        while (sync < 0) {
            // The lexer must see more than it matches, or it would match the window. A window
            // that stops short of the line end is trusted only up to a reach before its end, so
            // the last window is stretched to the line end rather than left a short remainder.
            int64_t w0 = pos;
            int64_t w1 = first_window ? std::max(w0 + longest_matched_line + 1, a + n + 1024)
                                      : w0 + 4 * longest_matched_line;
            if (w1 > new_end - (longest_matched_line + 2 * span_reach))
                w1 = new_end;
            if (w1 - w0 <= longest_matched_line)
                w0 = token_start(std::max(line_start, new_end - longest_matched_line - 1)).position;
            char32_t* window = chunks.take(static_cast<size_t>(w1 - w0));
            new_text(w0, w1, window);
            size_t before = spans.size();
            if (m_syntax->lex_line(scratch, state, window, window + (w1 - w0), spans) != state) {
                // Not a line the lexer leaves unmatched after all: lex the whole line.
                m_syntax->free_scratch(scratch);
                return false;
            }
            // Spans the line's start did not begin carry no state.
            if (spans.size() > before && w0 != line_start)
                spans[before].state = nullptr;
            // Keep the spans from `pos` through the last trusted one; stop where a span after the
            // edit starts at the start of an old token.
            size_t kept = before;
            int64_t p = w0;
            for (size_t k = before; k < spans.size(); ++k) {
                int64_t length = spans[k].end - spans[k].begin;
                if (p < pos) {
                    p += length;
                    continue; // already taken from an earlier window
                }
                if (w1 != new_end && p + span_reach > w1)
                    break;
                if (p >= a + n && p > recut) {
                    int64_t target = p - delta;
                    if (target - old.position > 4096) {
                        old = token_start(target);
                    } else {
                        while (old.position < target)
                            step_forward(old);
                    }
                    if (old.position == target) {
                        sync = p;
                        break;
                    }
                }
                spans[kept++] = spans[k];
                p += length;
            }
            spans.resize(kept);
            pos = p;
            if (sync < 0 && w1 == new_end) {
                // The line end is always a meeting point.
                sync = new_end;
                old = token_start(line_end);
                if (line_end == total)
                    old = end_iterator();
            }
            first_window = false;
        }
        m_syntax->free_scratch(scratch);
    }

    // Queued line starts move as a re-lex of the whole line moves them.
    unqueue_range(line_start, line_end);
    for (int64_t& queued : m_relex_queue) {
        if (queued > line_start)
            queued += new_end - line_start;
    }
    for (int64_t& queued : m_unlexed_lines) {
        if (queued >= line_start)
            queued += new_end - line_start;
    }
    iterator at = erase_tokens(from, old);
    insert_lexed_tokens(at, recut, spans);
    m_seek_valid = false;
    iterator following = seek(new_end);
    to_token_start(following);
    skip_to_visible(following);
    if (!following.at_end() && following.token()->start_state() != state) {
        queue_relex(new_end);
        m_known_start_pos = new_end;
        m_known_start_state = state;
    }
    return true;
}

void TokenStorage::ensure_compiled() {
    if (m_syntax->is_compiled())
        return;
    lexing_guard guard(m_syntax.get());
    if (!m_syntax->is_compiled())
        m_syntax->compile();
}

bool TokenStorage::relex_from(int64_t pos, int64_t limit, int64_t& end, bool stale, bool unlexed,
                              int64_t reach) {
    // Plain text is lexed from its start on, whatever was queued inside it.
    if (pos > m_plain_start) {
        pos = m_plain_start;
        stale = true;
        unlexed = false;
    }
    const bool into_plain = has_plain_text() && limit - m_plain_start <= reach;
    lexing_guard guard(m_syntax.get());
    if (!m_syntax->is_compiled())
        m_syntax->compile();
    m_seek_valid = false;

    iterator line = seek(pos);
    to_token_start(line);
    const LexerState* state;
    // A line the last edit queued, with the state the edited line ends in: the edited line was
    // lexed just now and need not be lexed again to find it.
    const bool known = stale && pos > 0 && pos == m_known_start_pos;
    if (pos == m_known_start_pos)
        m_known_start_pos = -1;
    if (known) {
        walk_back_to_line_start(line);
        state = m_known_start_state;
    } else if (!stale && line.position > 0) {
        // The line at `pos` itself, from the state its first token keeps.
        walk_back_to_line_start(line);
        iterator visible = line;
        skip_to_visible(visible);
        state = visible.at_end() ? nullptr : visible.token()->start_state();
    } else if (line.position == 0) {
        // From the very first token, phantoms in front of the first code point included.
        line.current = m_first;
        line.index = 0;
        state = m_syntax->initial_state();
    } else {
        // The line holding the code point before `pos`: for a line start, the line before it.
        do {
            step_back(line);
        } while (line.token()->is_phantom());
        walk_back_to_line_start(line);
        iterator visible = line;
        skip_to_visible(visible);
        state = visible.at_end() ? nullptr : visible.token()->start_state();
    }

    int64_t start = line.position;
    int64_t done = 0;
    bool cut_off = false;
    std::vector<LexToken>& spans = m_spans;
    spans.clear();
    spans.reserve(2048);
    chunk_buffer chunks;
    LexScratch* scratch = m_syntax->new_scratch();
    iterator cursor = line;
    iterator lexed_end = line;
    bool text_ended = false;
    int64_t next_time_check = m_time_bound ? m_time_bound->check_every : 0;
    const double run_started = m_time_bound ? m_time_bound->clock() : 0;
    for (;;) {
        iterator visible = cursor;
        skip_to_visible(visible);
        if (visible.at_end()) {
            text_ended = true;
            break;
        }
        if (cursor.position >= m_plain_start && !into_plain)
            break;
        iterator after = lex_line_at(*m_syntax, scratch, cursor, visible, chunks, state, spans);
        done += after.position - cursor.position;
        // Phantoms after the LF sit at the next line's start: they stay where they are.
        lexed_end = after;
        iterator following = after;
        skip_to_visible(following);
        // An unlexed line is lexed even when the line before it ends in its stored state.
        bool must_go_on = (unlexed && after.position <= pos) || after.position >= m_plain_start;
        if (!must_go_on && !following.at_end() && following.token()->start_state() == state)
            break;
        if (limit < start + done) {
            cut_off = true;
            break;
        }
        // A slice bounded by time may stop at any line end once the line at `pos` is lexed
        // (before it, an unlexed line taken off its queue could be left unlexed).
        if (m_time_bound && done >= next_time_check && after.position > pos) {
            next_time_check = done + m_time_bound->check_every;
            if (slice_time_is_up(done)) {
                cut_off = true;
                m_slice_timed_out = true;
                break;
            }
        }
        cursor = after;
    }
    if (m_time_bound) {
        m_slice_lex_seconds += m_time_bound->clock() - run_started;
        m_slice_lexed += done;
    }
    m_syntax->free_scratch(scratch);
    if (done > 0) {
        iterator at = erase_tokens(line, lexed_end);
        insert_lexed_tokens(at, start, spans);
    }
    m_seek_valid = false;
    end = start + done;
    if (end >= m_plain_start)
        m_plain_start = text_ended ? no_plain_text : end;
    return cut_off;
}

bool TokenStorage::lex_ahead(int64_t from, int64_t to, int64_t reach) {
    flush_edit_batch();
    const int64_t total = size();
    from = std::clamp<int64_t>(from, 0, total);
    to = std::clamp<int64_t>(to, from, total);
    if (!has_plain_text() || to - m_plain_start <= reach)
        return false;
    const int64_t first = std::max(from - lex_ahead_lead, m_plain_start);
    m_seek_valid = false;
    iterator line = seek(first);
    to_token_start(line);
    walk_back_to_line_start(line);
    // The first plain line, and the line before it when that one was lexed ahead already: its
    // end state carries on into the plain one.
    iterator before;
    bool has_before = false;
    for (;;) {
        iterator visible = line;
        skip_to_visible(visible);
        if (visible.at_end() || line.position > to)
            return false;
        if (visible.token()->start_state() == plain_state())
            break;
        before = line;
        has_before = true;
        step_past_line_end(line);
    }
    iterator run = has_before ? before : line;
    const int64_t start = run.position;
    int64_t done = 0;
    std::vector<LexToken>& spans = m_spans;
    spans.clear();
    chunk_buffer chunks;
    iterator cursor = run;
    {
        lexing_guard guard(m_syntax.get());
        if (!m_syntax->is_compiled())
            m_syntax->compile();
        const LexerState* state = m_syntax->initial_state();
        if (has_before) {
            iterator visible = run;
            skip_to_visible(visible);
            state = visible.token()->start_state();
        }
        LexScratch* scratch = m_syntax->new_scratch();
        for (;;) {
            iterator visible = cursor;
            skip_to_visible(visible);
            if (visible.at_end())
                break;
            // Past `to`, plain lines stay, and so do lines lexed ahead already whose start state
            // the run meets again.
            const LexerState* stored = visible.token()->start_state();
            if (cursor.position > to && (stored == state || stored == plain_state()))
                break;
            iterator after = lex_line_at(*m_syntax, scratch, cursor, visible, chunks, state, spans);
            done += after.position - cursor.position;
            cursor = after;
            if (done > lex_ahead_limit)
                break;
        }
        m_syntax->free_scratch(scratch);
    }
    if (done > 0) {
        iterator at = erase_tokens(run, cursor);
        insert_lexed_tokens(at, start, spans);
    }
    m_seek_valid = false;
    bring_layouts_up_to_date();
    return done > 0;
}

void TokenStorage::tokenize_up_to(int64_t limit, int64_t reach) {
    flush_edit_batch();
    // The plain text within reach is lexed as a queued line is.
    if (m_plain_start <= limit && limit - m_plain_start <= reach)
        queue_relex(m_plain_start);
    bool stale_due = !m_relex_queue.empty() && m_relex_queue.front() <= limit;
    bool unlexed_due = !m_unlexed_lines.empty() && m_unlexed_lines.front() <= limit;
    if (!stale_due && !unlexed_due) {
        // Edits that queued nothing still leave their nodes to be laid out.
        bring_layouts_up_to_date();
        return;
    }
    // Both queues in text order. A run ends where a line ends in the state stored in the next,
    // so a queued line the run reached exactly has the right start state.
    int64_t reached = -1;
    bool continued = false;
    int64_t continuation = 0;
    size_t stale_done = 0;
    size_t unlexed_done = 0;
    for (;;) {
        int64_t s = stale_done < m_relex_queue.size() ? m_relex_queue[stale_done] : INT64_MAX;
        int64_t u =
            unlexed_done < m_unlexed_lines.size() ? m_unlexed_lines[unlexed_done] : INT64_MAX;
        int64_t p = std::min(s, u);
        if (p > limit)
            break;
        bool stale = s == p && p != reached;
        bool unlexed = u == p;
        stale_done += s == p;
        unlexed_done += u == p;
        if (p < reached || (!stale && !unlexed))
            continue; // covered by an earlier run
        int64_t end = 0;
        if (relex_from(p, limit, end, stale, unlexed, reach)) {
            continued = true;
            continuation = end;
        }
        reached = end;
        // Out of time: the runs still queued stay queued.
        if (m_slice_timed_out)
            break;
    }
    m_relex_queue.erase(m_relex_queue.begin(),
                        m_relex_queue.begin() + static_cast<std::ptrdiff_t>(stale_done));
    m_unlexed_lines.erase(m_unlexed_lines.begin(),
                          m_unlexed_lines.begin() + static_cast<std::ptrdiff_t>(unlexed_done));
    // A run cut off inside the plain text goes on from the plain start.
    if (continued && continuation < m_plain_start)
        queue_relex(continuation);
    bring_layouts_up_to_date();
}

void TokenStorage::set_syntax(SP<SyntaxLexer> syntax) {
    if (!syntax || syntax.get() == m_syntax.get())
        return;
    // Scope ids are the syntax's own: verdicts cached for the old one mean nothing now.
    m_spelling_selector.reset_verdicts();
    if (m_styler)
        m_styler->clear_scope_cache();
    m_syntax = std::move(syntax);
    if (size() > 0)
        relex_all();
    else
        clear();
}

void TokenStorage::relex_all() {
    ustring all = text();
    clear();
    if (static_cast<int64_t>(all.size()) > plain_text_threshold)
        begin_plain_text();
    insert(0, usubstring(all));
}

// --- phantoms ------------------------------------------------------------------------------------

PhantomEntry::PhantomEntry() = default;
PhantomEntry::PhantomEntry(PhantomEntry&&) noexcept = default;
PhantomEntry& PhantomEntry::operator=(PhantomEntry&&) noexcept = default;
PhantomEntry::~PhantomEntry() {
    if (token)
        delete token->object;
}

void TokenStorage::shift_phantoms(int64_t a, int64_t b, int64_t n,
                                  std::vector<PhantomEntry>& removed) {
    if (m_phantoms.empty())
        return;
    int64_t d = n - (b - a);
    bool any_removed = false;
    for (size_t k = m_phantoms.size(); k-- > 0;) {
        PhantomEntry& e = m_phantoms[k];
        if (d <= 0) {
            int64_t lo = std::min(a + n, b);
            int64_t hi = std::max(a + n, b);
            auto move_end = [&](int64_t& x) {
                if (x >= lo && x <= hi)
                    x = lo;
                else if (x > hi)
                    x -= hi - lo;
            };
            move_end(e.a);
            move_end(e.b);
            if (e.remove_when_empty && e.a == e.b) {
                removed.push_back(std::move(e));
                any_removed = true;
            }
        } else if (e.a == e.b) {
            if (e.a > b || (e.a == b && !e.stays_before_insert)) {
                e.a += d;
                e.b += d;
            }
        } else {
            if (e.a >= b)
                e.a += d;
            if (e.b > b)
                e.b += d;
        }
    }
    if (any_removed)
        std::erase_if(m_phantoms, [](const PhantomEntry& e) { return !e.token; });
    // Collapsing can bring a containing region's lower end level with a contained one's.
    std::stable_sort(m_phantoms.begin(), m_phantoms.end(), phantom_before);
}

SelectionRegion TokenStorage::relex_line(int64_t pos) {
    pos = std::clamp<int64_t>(pos, 0, size());
    return relex_lines(pos, pos, usubstring());
}

SelectionRegion TokenStorage::add_phantom(const atom* key, uint64_t id,
                                          const SelectionRegion& region,
                                          std::unique_ptr<PhantomObject> object,
                                          uint8_t layout_kind) {
    int64_t total = size();
    int64_t a = std::clamp<int64_t>(region.begin(), 0, total);
    int64_t b = std::clamp<int64_t>(region.end(), 0, total);
    ensure_compiled();
    PhantomEntry entry;
    entry.a = a;
    entry.b = b;
    entry.remove_when_empty = a != b;
    entry.stays_before_insert = true;
    entry.key = key;
    entry.id = id;
    entry.token = std::make_unique<PhantomToken>();
    entry.token->record =
        TokenRecord{m_syntax->main_scope(), 0.0f, TokenRecord::flag_phantom, 0, 0};
    entry.token->layout_kind = layout_kind;
    entry.token->object = object.release();
    auto at = std::upper_bound(m_phantoms.begin(), m_phantoms.end(), entry, phantom_before);
    m_phantoms.insert(at, std::move(entry));
    return relex_line(a);
}

template <class Match> void TokenStorage::erase_phantoms_if(Match match) {
    std::vector<PhantomEntry> removed;
    for (size_t k = m_phantoms.size(); k-- > 0;) {
        if (match(m_phantoms[k]))
            removed.push_back(std::move(m_phantoms[k]));
    }
    if (removed.empty())
        return;
    std::erase_if(m_phantoms, [](const PhantomEntry& e) { return !e.token; });
    // Ascending by lower end (the list was walked backwards); each line once. The removed tokens
    // still stand in their lines and are dropped by the re-lex, since they are off the list.
    int64_t relexed_end = -1;
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        if (it->a < relexed_end)
            continue;
        relexed_end = relex_line(it->a).b;
    }
}

void TokenStorage::erase_phantoms_by_key(const atom* key) {
    erase_phantoms_if([key](const PhantomEntry& e) { return e.key == key; });
}

void TokenStorage::erase_phantoms_by_id(uint64_t id) {
    erase_phantoms_if([id](const PhantomEntry& e) { return e.id == id; });
}

void TokenStorage::erase_phantoms_at(int64_t pos) {
    erase_phantoms_if([pos](const PhantomEntry& e) { return e.a == pos && e.b == pos; });
}
