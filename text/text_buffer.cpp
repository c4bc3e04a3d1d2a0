/*
 * Carries out the edits of one buffer and keeps what depends on text positions in step with them:
 * undo records, selection states, field mirrors and the extent shown to the modification
 * listeners. insert, erase and replace each run inside a step of their own. apply_edits_with
 * instead needs a step already open, changes the text from back to front and moves the selection
 * states in one pass. The changed extent gathers in m_pending_modification until fire_modified
 * hands it over. update_field_mirrors writes generated text through the same insert and erase,
 * with m_applying_mirrors changing how regions move.
 */
#include "text_buffer.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "phantom_object.h"
#include "text_buffer_selection.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

// Buffers and views share one counter, so a view id never equals a buffer id.
std::atomic<int32_t> g_last_text_object_id{0};

constexpr char32_t default_word_separators[] = U"\n\t ./\\()\"'-:,.;<>~!@#$%^&*|+=[]{}`~?";

bool contains_tab(usubstring text) {
    return std::find(text.begin, text.end, U'\t') != text.end;
}

} // namespace

int32_t next_text_object_id() {
    // fetch_add returns the value before the addition, so the first id is 1. Relaxed order is
    // enough, as the counter guards no other data.
    return g_last_text_object_id.fetch_add(1, std::memory_order_relaxed) + 1;
}

ustring expand_tabs(usubstring text, int32_t m_tab_size, int64_t start_column,
                    bool m_use_tab_stops) {
    // A size below 1 counts as 1, which also keeps the modulo below from dividing by zero.
    int64_t t = std::max<int32_t>(m_tab_size, 1);
    int64_t column = start_column;
    ustring out;
    out.reserve(text.size());
    for (char32_t cp : text.view()) {
        if (cp == U'\t') {
            // With tab stops a tab reaches to the next multiple of t: for t = 4 it becomes 3
            // spaces at column 5 and 4 at column 8.
            int64_t spaces = m_use_tab_stops ? t - column % t : t;
            out.append(static_cast<size_t>(spaces), U' ');
            column += spaces;
        } else {
            out.push_back(cp);
            // A line feed restarts the count, so start_column matters for the first line of the
            // text alone.
            column = cp == U'\n' ? 0 : column + 1;
        }
    }
    return out;
}

// m_plain_text_syntax must copy the pointer before the storage's argument moves it away. Members
// are initialised in the order of their declaration, so it has to be declared ahead of m_storage.
TextBuffer::TextBuffer(SP<SyntaxLexer> plain_text_syntax, SP<StyleCache> default_styler,
                       MetaInfoSource* meta_info, SpellingRegistry* spelling)
    : m_id(next_text_object_id()), m_plain_text_syntax(plain_text_syntax),
      m_storage(
          std::make_unique<TokenStorage>(std::move(plain_text_syntax), std::move(default_styler))),
      m_word_separators(default_word_separators), m_spelling(spelling), m_indent_rules(meta_info) {
    m_storage->set_deferred_lexing(true);
    if (m_spelling)
        m_spelling->add_buffer(this);
}

// The constructor gave the registry this buffer's address, which must not stay there past the
// buffer's life.
TextBuffer::~TextBuffer() {
    if (m_spelling)
        m_spelling->remove_buffer(this);
}

// Passes on the storage's present syntax at every call, so fetch the rules anew after a syntax
// change instead of keeping the reference.
IndentRules& TextBuffer::indent_rules() {
    m_indent_rules.set_syntax(SP<SyntaxLexer>(m_storage->syntax()));
    return m_indent_rules;
}

void TextBuffer::attach_view(TextBufferView* view) {
    m_views.push_back(view);
}

void TextBuffer::detach_view(TextBufferView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void TextBuffer::set_tab_size(int32_t size) {
    m_tab_size = std::clamp(size, 1, 1024);
}

SP<TextBufferSelection> TextBuffer::add_selection_state() {
    SP<TextBufferSelection> state(new TextBufferSelection(SP<TextBuffer>(this)));
    // The list holds a plain pointer and does not keep the state alive; the returned SP does.
    m_selection_states.push_back(state.get());
    return state;
}

// --- Text access ---------------------------------------------------------------------------------

int64_t TextBuffer::size() const {
    return m_storage->size();
}

ustring TextBuffer::substr(const SelectionRegion& region) const {
    return m_storage->substr(region);
}

ustring TextBuffer::text() const {
    return m_storage->text();
}

int32_t TextBuffer::row_span(const SelectionRegion& region) const {
    int32_t begin_row = 0;
    int32_t end_row = 0;
    int32_t column = 0;
    m_storage->rowcol(region.begin(), begin_row, column);
    m_storage->rowcol(region.end(), end_row, column);
    return end_row - begin_row;
}

// A negative row or column counts as 0, and a row that the storage does not find gives the end of
// the text. The column is not held to its row: a large one runs on into the following rows, up to
// the end of the text.
int64_t TextBuffer::text_point(int32_t row, int32_t column) const {
    int64_t total = size();
    int64_t start = m_storage->find_row_start(std::max(row, 0));
    if (start < 0)
        return total;
    return std::min(start + std::max(column, 0), total);
}

std::vector<token_scope_run> TextBuffer::tokens_in_region(const SelectionRegion& region) const {
    int64_t total = size();
    int64_t lo = std::clamp<int64_t>(region.begin(), 0, total);
    int64_t hi = std::clamp<int64_t>(region.end(), 0, total);
    return m_storage->tokens_in_region(SelectionRegion(lo, hi));
}

// --- Edits ---------------------------------------------------------------------------------------

usubstring TextBuffer::expand_tabs_at(int64_t position, usubstring text, bool raw,
                                      ustring& expanded) const {
    // With nothing to expand the caller's own text comes back uncopied. Otherwise the result
    // points into `expanded`, which therefore has to outlive it.
    if (!m_translate_tabs_to_spaces || raw || !contains_tab(text))
        return text;
    int32_t row = 0;
    int32_t column = 0;
    if (m_use_tab_stops)
        m_storage->rowcol(position, row, column);
    expanded = expand_tabs(text, m_tab_size, m_use_tab_stops ? column : 0, m_use_tab_stops);
    return usubstring(expanded);
}

// `region` is where the new text stands after the change; the replaced range is given in the text
// before it and read from the storage here. A call that replaces something must therefore come
// before the storage changes.
void TextBuffer::record_change(const SelectionRegion& region, int64_t replaced_begin,
                               int64_t replaced_end) {
    if (!m_undo.open_entry || (region.empty() && replaced_begin == replaced_end))
        return;
    UndoEntry& entry = *m_undo.open_entry;
    std::vector<UndoChange>& changes = entry.changes;
    // A block's entry in the change list is only a mark whose region.b is the block's index in
    // entry.blocks. The block can be extended while its mark is the last change.
    UndoChangeBlock* block = !changes.empty() && changes.back().is_block()
                                 ? entry.blocks[static_cast<size_t>(changes.back().region.b)].get()
                                 : nullptr;
    // Typing inserts one code point after another: an insertion inside or at the end of the
    // previous insertion extends its record, which undoes both at once.
    if (replaced_begin == replaced_end && block && block->extend_last_insertion(UndoExtent(region)))
        return;
    if (replaced_begin == replaced_end && !block && !changes.empty()) {
        UndoChange& last = changes.back();
        // An insertion of [13, 14) after a record of [10, 13) makes that record [10, 14). A record
        // that holds replaced text is passed over, since it stands for more than an insertion.
        if (last.text.empty() && !last.region.reversed() && last.region.a <= region.a &&
            region.a <= last.region.b) {
            last.region.b += region.size();
            return;
        }
    }
    // A batch at many places keeps its changes in blocks, as long as what they replaced is short
    // and the same everywhere.
    if (m_record_blocks && !region.reversed() &&
        replaced_end - replaced_begin <= static_cast<int64_t>(UndoChangeBlock::text_limit)) {
        // Read from the token that holds it, copied only when it spans tokens.
        ustring copied;
        usubstring replaced;
        if (replaced_begin < replaced_end) {
            const TokenStorage::iterator it = m_storage->seek(replaced_begin);
            const TokenRecord* token = it.token();
            // When the whole range lies in this token, `replaced` points straight into the
            // storage, so it is good only until the text changes.
            if (token && it.offset + (replaced_end - replaced_begin) <= token->length) {
                const char32_t* from = token->chars() + it.offset;
                replaced = usubstring(from, from + (replaced_end - replaced_begin));
            } else {
                copied = substr(SelectionRegion(replaced_begin, replaced_end));
                replaced = usubstring(copied);
            }
        }
        if (!block || !block->accepts(replaced)) {
            UndoChange& mark = changes.emplace_back();
            // The index is taken before the block is added, so it is the block's own. The mark
            // keeps the block's place in the order of the entry's changes.
            mark.region = UndoExtent(-1, static_cast<int64_t>(entry.blocks.size()));
            block = entry.blocks.emplace_back(std::make_unique<UndoChangeBlock>()).get();
        }
        block->append(UndoExtent(region), replaced);
        return;
    }
    UndoChange& change = changes.emplace_back();
    change.region = SelectionRegion(region.a, region.b);
    // A pure insertion keeps an empty text, which is what the merge test above looks for.
    if (replaced_begin == replaced_end)
        return;
    // The replaced text is read straight from the tokens, so a large erasure is never copied out
    // whole before it is compressed; one inside a single token is taken from it at once.
    const TokenStorage& text = *m_storage;
    {
        const TokenStorage::iterator it = text.seek(replaced_begin);
        const TokenRecord* token = it.token();
        if (token && it.offset + (replaced_end - replaced_begin) <= token->length) {
            const char32_t* from = token->chars() + it.offset;
            change.text.assign(usubstring(from, from + (replaced_end - replaced_begin)));
            return;
        }
    }
    // The walk seeks afresh at each call, so running it again yields the same pieces in text
    // order. Five code points from offset 3 of a token of length 6 come as 3 from that token and 2
    // from what follows.
    change.text.assign_pieces(
        [&text, replaced_begin, replaced_end](const std::function<void(usubstring)>& visit) {
            TokenStorage::iterator it = text.seek(replaced_begin);
            int64_t left = replaced_end - replaced_begin;
            TokenStorage::node* n = it.current;
            uint32_t index = it.index;
            int64_t offset = it.offset;
            while (left > 0 && n) {
                if (index >= n->token_count) {
                    n = n->next;
                    index = 0;
                    offset = 0;
                    continue;
                }
                const TokenRecord* token = n->tokens[index];
                // A phantom has length 0, so nothing is taken from it and the walk goes on to the
                // next token.
                int64_t take = std::min<int64_t>(token->length - offset, left);
                if (take > 0) {
                    visit(usubstring(token->chars() + offset, token->chars() + offset + take));
                    left -= take;
                }
                ++index;
                offset = 0;
            }
        });
}

void TextBuffer::note_modification(int64_t lo, int64_t hi, usubstring text) {
    text_modification& m = m_pending_modification;
    const auto n = static_cast<int64_t>(text.size());
    if (n == 0 && lo == hi)
        return;
    bool line_feeds = text.view().find(U'\n') != std::u32string_view::npos;
    // The erased text is searched in the storage, so a change has to be noted before it is carried
    // out.
    if (!line_feeds && hi > lo)
        line_feeds = m_storage->has_line_feed(lo, hi);
    m.line_feeds = m.line_feeds || line_feeds;
    if (!m.changed) {
        m.changed = true;
        m.begin = lo;
        m.end = lo + n;
        return;
    }
    // The extent noted so far, carried into the text after this change, then widened by it.
    const int64_t d = n - (hi - lo);
    // Positions from hi on move by d, those inside the replaced range fall back to lo, earlier
    // ones stay. With [10, 20) noted, replacing [15, 18) by 5 code points gives d = 2 and the
    // extent [10, 22).
    auto carry = [lo, hi, d](int64_t p) { return p >= hi ? p + d : std::min(p, lo); };
    m.begin = std::min(carry(m.begin), lo);
    m.end = std::max(carry(m.end), lo + n);
}

// The extent is set aside and cleared before the listeners run: they find it in
// m_last_modification, and an edit made by one of them starts a new extent.
void TextBuffer::fire_modified() {
    m_last_modification = m_pending_modification;
    m_pending_modification = text_modification{};
    m_modified_listeners.fire();
}

void TextBuffer::fire_modified_listeners() {
    fire_modified();
}

// Returns the length really inserted, which is more than the given text's when tabs became several
// spaces, and 0 when the buffer takes no edits.
int64_t TextBuffer::insert(int64_t position, usubstring text, bool raw) {
    if (m_read_only || m_loading)
        return 0;
    // record_change drops a change that comes without an open entry, so it has to run between
    // begin_edit and end_edit.
    begin_edit("insertCharacters");
    // An insertion outside the text would move regions and record a change the text never had.
    int64_t p = std::clamp<int64_t>(position, 0, size());
    ustring expanded;
    text = expand_tabs_at(p, text, raw, expanded);
    auto n = static_cast<int64_t>(text.size());
    if (!m_applying_mirrors)
        check_mirrors(SelectionRegion(p, p));
    shift_regions(p, n);
    note_modification(p, p, text);
    m_storage->insert(p, text);
    record_change(SelectionRegion(p, p + n), p, p);
    end_edit(false, false);
    ++m_change_count;
    return n;
}

void TextBuffer::erase(SelectionRegion& region) {
    if (m_read_only || m_loading)
        return;
    int64_t lo = std::max<int64_t>(0, region.begin());
    int64_t hi = std::min<int64_t>(size(), region.end());
    if (lo >= hi)
        return;
    // The caller's region becomes the range really erased, in text order. It keeps its old value
    // when the call returns early.
    region = SelectionRegion(lo, hi, -1.0);
    begin_edit("eraseCharacters");
    record_change(SelectionRegion(lo, lo), lo, hi);
    // Skipped for the mirrors' own edits: erasing an old target would otherwise drop the very
    // mirror that update_field_mirrors is working on.
    if (!m_applying_mirrors)
        check_mirrors(SelectionRegion(lo, hi));
    shift_regions(lo, -(hi - lo));
    note_modification(lo, hi, usubstring());
    m_storage->replace(lo, hi, usubstring());
    end_edit(false, false);
    ++m_change_count;
}

int64_t TextBuffer::replace(SelectionRegion& region, usubstring text, bool raw) {
    if (m_read_only || m_loading)
        return 0;
    // The kept length: a replace all clamps a million regions, and refreshing the tree's counts
    // for each would walk up from every edit.
    int64_t lo = std::max<int64_t>(0, region.begin());
    int64_t hi = std::min<int64_t>(m_storage->length(), region.end());
    // An empty region inside the text passes, and the call then inserts. A region wholly outside
    // is refused: 50 to 60 in a text of 40 gives lo = 50 and hi = 40.
    if (lo > hi)
        return 0;
    region = SelectionRegion(lo, hi, -1.0);
    ustring expanded;
    text = expand_tabs_at(lo, text, raw, expanded);
    auto n = static_cast<int64_t>(text.size());
    begin_edit("replaceCharacters");
    record_change(SelectionRegion(lo, lo + n), lo, hi);
    if (!m_applying_mirrors)
        check_mirrors(SelectionRegion(lo, lo));
    // Regions see only the net change. Replacing 5 code points at 10 by 2 moves them as an erasure
    // of [10, 13) would; equal lengths move nothing. The same difference is returned.
    shift_regions(lo, n - (hi - lo));
    note_modification(lo, hi, text);
    m_storage->replace(lo, hi, text);
    end_edit(false, false);
    ++m_change_count;
    return n - (hi - lo);
}

void TextBuffer::reserve_changes(size_t count) {
    if (!m_undo.open_entry)
        return;
    std::vector<UndoChange>& changes = m_undo.open_entry->changes;
    changes.reserve(changes.size() + count);
}

bool TextBuffer::apply_edits(std::span<const edit> edits, bool raw,
                             std::vector<int64_t>* inserted) {
    return apply_edits_with(
        edits.size(), [edits](size_t k) { return edits[k]; }, raw, inserted);
}

bool TextBuffer::apply_text_at(std::span<const SelectionRegion> regions, usubstring text,
                               bool raw) {
    return apply_edits_with(
        regions.size(),
        [regions, text](size_t k) {
            return edit{regions[k].begin(), regions[k].end(), text};
        },
        raw, nullptr);
}

// Applies edits given in text order inside the caller's open step, or returns false before
// anything has changed. edit_at is asked for the same k while checking and again while applying,
// so it must give the same answer both times. `inserted` receives one length per edit, measured
// after tab expansion.
template <class EditAt>
bool TextBuffer::apply_edits_with(size_t count, const EditAt& edit_at, bool raw,
                                  std::vector<int64_t>* inserted) {
    // The batch moves selection states alone, so it is refused while there are field mirrors,
    // which shift_regions moves edit by edit.
    if (m_read_only || m_loading || m_undo.edit_depth < 1 || !m_undo.open_entry ||
        !m_field_mirrors.empty() || m_applying_mirrors)
        return false;
    for (const TextBufferSelection* state : m_selection_states)
        if (!state->batchable())
            return false;
    const int64_t total = size();
    // Every edit records one change, and one more for what it erases.
    size_t records = count;
    edit previous;
    for (size_t k = 0; k < count; ++k) {
        const edit e = edit_at(k);
        if (e.begin < 0 || e.end < e.begin || e.end > total)
            return false;
        // Begins must rise strictly, and ranges may touch but not overlap: [2, 5) followed by an
        // insertion at 5 passes, two insertions at 5 do not.
        if (k > 0 && (e.begin <= previous.begin || previous.end > e.begin))
            return false;
        records += e.end > e.begin ? 1 : 0;
        previous = e;
    }
    // The buffer's kept list, taken for the batch and given back after it.
    region_edit_list shifts = std::move(m_region_edits);
    shifts.clear();
    shifts.reserve(count);
    // Many edits record into blocks; a few get room made once for their records.
    const bool blocks = count >= m_block_records_from;
    if (!blocks) {
        std::vector<UndoChange>& changes = m_undo.open_entry->changes;
        changes.reserve(changes.size() + records);
    }
    const block_recording recording(m_record_blocks, blocks);
    if (inserted)
        inserted->assign(count, 0);
    // The text changes from the last edit to the first, so that every edit's positions stay
    // those of the text before the batch; the regions move afterwards, all at once.
    // Edits at many places splice their lines and leave the lexing to the first reader; a single
    // edit is lexed at once, as typing at one caret reads its line straight away.
    std::optional<token_edit_batch> batch;
    if (count > 1)
        batch.emplace(*m_storage, count);
    for (size_t k = count; k-- > 0;) {
        const edit e = edit_at(k);
        const int64_t p = e.begin;
        ustring expanded;
        const usubstring text = expand_tabs_at(p, e.text, raw, expanded);
        const auto n = static_cast<int64_t>(text.size());
        note_modification(p, p, text);
        m_storage->insert(p, text);
        record_change(SelectionRegion(p, p + n), p, p);
        ++m_change_count;
        // The new text went in ahead of the old, which now stands n further on and is erased
        // there. Replacing [10, 13) by 5 code points inserts at 10 and then erases [15, 18).
        const int64_t lo = p + n;
        const int64_t hi = e.end + n;
        if (lo < hi) {
            record_change(SelectionRegion(lo, lo), lo, hi);
            note_modification(lo, hi, usubstring());
            m_storage->replace(lo, hi, usubstring());
            ++m_change_count;
        }
        shifts.push_back(region_edit{p, n, e.end - e.begin});
        if (inserted)
            (*inserted)[k] = n;
    }
    // The loop ran from the last edit to the first, so this restores text order. Each entry holds
    // a position in the text before the batch, the length inserted there and the length erased.
    shifts.reverse();
    for (TextBufferSelection* state : m_selection_states)
        state->on_edits(shifts);
    // Returns the list with its storage, so a later batch can reuse the room.
    m_region_edits = std::move(shifts);
    return true;
}

// --- Moving regions and field mirrors ------------------------------------------------------------

namespace {

// A region's ends in text order, written back with the region's orientation.
struct ordered_ends {
    int64_t begin;
    int64_t end;
    bool reversed;

    explicit ordered_ends(const SelectionRegion& r)
        : begin(r.begin()), end(r.end()), reversed(r.reversed()) {}
    void store(SelectionRegion& r) const {
        r.a = reversed ? end : begin;
        r.b = reversed ? begin : end;
    }
};

// Moves a region through the erasure of [lo, hi): with [10, 14) erased, (12, 20) becomes (10, 16),
// and a region wholly inside ends up empty at 10. Each end moves by itself and their order never
// flips, so the orientation survives.
void erase_move(SelectionRegion& r, int64_t lo, int64_t hi) {
    auto move = [lo, hi](int64_t& x) {
        if (x > hi)
            x -= hi - lo;
        else if (x >= lo)
            x = lo;
    };
    move(r.a);
    move(r.b);
}

} // namespace

// A positive d is an insertion of d code points at p, a negative one the erasure of [p, p - d).
// Mirrors follow one set of rules for the user's insertions and another for generated text.
void TextBuffer::shift_regions(int64_t p, int64_t d) {
    if (d == 0)
        return;
    for (TextBufferSelection* state : m_selection_states)
        state->on_edit(p, d, m_applying_mirrors);
    for (FieldMirror& mirror : m_field_mirrors) {
        if (d < 0) {
            erase_move(mirror.source, p, p - d);
            erase_move(mirror.target, p, p - d);
            continue;
        }
        // Generated text stays out of regions it only touches: for [8, 12), 3 code points inserted
        // at 8 push it to [11, 15), and at 12 they leave it as it is. Inserted at 10 they widen it
        // to [8, 15).
        if (m_applying_mirrors) {
            for (SelectionRegion* r : {&mirror.source, &mirror.target}) {
                ordered_ends e(*r);
                // An empty region is handled apart because the tests below would move its begin
                // but not its end when it stands at p, leaving the two out of order.
                if (e.begin == e.end) {
                    if (p <= e.begin)
                        e.begin = e.end = e.begin + d;
                } else {
                    if (p <= e.begin)
                        e.begin += d;
                    if (p < e.end)
                        e.end += d;
                }
                e.store(*r);
            }
            continue;
        }
        // A source takes in what is typed at either edge as well as inside: one code point at 8 or
        // at 12 turns [8, 12) into [8, 13). An insertion before it moves it whole.
        ordered_ends source(mirror.source);
        if (source.begin > p) {
            source.begin += d;
            source.end += d;
        } else if (p <= source.end) {
            source.end += d;
        }
        source.store(mirror.source);
        ordered_ends target(mirror.target);
        // A target does not take in text at its edges: an insertion at its start pushes it along,
        // one at its end leaves it. With target_stays set, an empty target at p keeps its place in
        // front of the new text.
        bool stays = mirror.target_stays && target.begin == target.end && target.begin == p;
        if (!stays) {
            if (p <= target.begin) {
                target.begin += d;
                target.end += d;
            } else if (p < target.end) {
                target.end += d;
            }
        }
        target.store(mirror.target);
    }
}

// Runs before shift_regions, so that the edit and the mirrors are both measured in the text before
// the change. A mirror is dropped when the region covers at least one code point of its target;
// touching the target is not enough.
void TextBuffer::check_mirrors(const SelectionRegion& region) {
    // i advances only past a mirror that stays, because an erased one is replaced in its slot by
    // the next.
    for (size_t i = 0; i < m_field_mirrors.size();) {
        FieldMirror& mirror = m_field_mirrors[i];
        int64_t overlap_begin = std::max(region.begin(), mirror.target.begin());
        int64_t overlap_end = std::min(region.end(), mirror.target.end());
        if (overlap_begin < overlap_end) {
            // The user edited generated text: the mirror no longer owns it.
            m_field_mirrors.erase(m_field_mirrors.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Touching counts here, as shift_regions lets a source grow by text inserted at either
        // edge.
        if (region.begin() <= mirror.source.end() && mirror.source.begin() <= region.end())
            mirror.dirty = true;
        ++i;
    }
}

void TextBuffer::add_field_mirror(const SelectionRegion& source, const SelectionRegion& target,
                                  const uregex& regex, const ustring& format,
                                  uregex_replace_options flags, bool target_stays) {
    FieldMirror mirror;
    mirror.source = source;
    mirror.target = target;
    mirror.regex = regex;
    mirror.format = format;
    mirror.flags = flags;
    // Dirty from the start, so the next update_field_mirrors fills the target without waiting for
    // an edit of the source.
    mirror.dirty = true;
    mirror.target_stays = target_stays;
    m_field_mirrors.push_back(std::move(mirror));
}

void TextBuffer::update_field_mirrors() {
    // While this is set, insert and erase skip check_mirrors, so the generated edits neither drop
    // a mirror nor mark one dirty.
    m_applying_mirrors = true;
    for (size_t i = 0; i < m_field_mirrors.size(); ++i) {
        if (!m_field_mirrors[i].dirty)
            continue;
        ustring source = substr(m_field_mirrors[i].source);
        ustring generated;
        try {
            uregex_replace(generated, source, m_field_mirrors[i].regex, m_field_mirrors[i].format,
                           m_field_mirrors[i].flags);
        } catch (const std::runtime_error&) {
            // The expression gave up on this text: leave the target as it is.
            m_field_mirrors[i].dirty = false;
            // The mirror is no longer dirty, so the same text is not tried again until an edit
            // touches the source.
            continue;
        }
        int64_t a = m_field_mirrors[i].target.a;
        int64_t b = m_field_mirrors[i].target.b;
        // The edits below belong to the step being closed.
        ++m_undo.edit_depth;
        // The new text goes in ahead of the old, which is then erased behind it. For a target [20,
        // 24) and 6 generated code points, [26, 30) is erased and the target becomes [20, 26).
        int64_t inserted = insert(a, generated, false);
        SelectionRegion old_target(a + inserted, b + inserted);
        erase(old_target);
        --m_undo.edit_depth;
        // Set outright because the two edits moved the target along: the insertion pushed it
        // behind the generated text, and the erasure left it empty there.
        m_field_mirrors[i].target = SelectionRegion(a, a + inserted);
        m_field_mirrors[i].dirty = false;
    }
    m_applying_mirrors = false;
}

int32_t TextBuffer::add_phantom(const atom* key, const SelectionRegion& region,
                                std::unique_ptr<PhantomObject> object, uint8_t layout_kind) {
    // The storage takes the object under this new id, and the listeners hear of the phantom once
    // it is in place.
    int32_t id = ++m_phantom_id;
    m_storage->add_phantom(key, static_cast<uint64_t>(id), region, std::move(object), layout_kind);
    m_phantom_listeners.fire();
    return id;
}

// --- Listeners and spelling ----------------------------------------------------------------------

void TextBuffer::add_load_first_callback(const void* owner, std::function<void()> callback) {
    m_load_first_callbacks.add(owner, std::move(callback));
}

void TextBuffer::add_load_callback(const void* owner, std::function<void()> callback) {
    m_load_callbacks.add(owner, std::move(callback));
}

void TextBuffer::add_post_save_listener(const void* owner, std::function<void()> callback) {
    m_post_save_listeners.add(owner, std::move(callback));
}

void TextBuffer::add_modified_listener(const void* owner, std::function<void()> callback) {
    m_modified_listeners.add(owner, std::move(callback));
}

void TextBuffer::add_selection_modified_listener(const void* owner,
                                                 std::function<void()> callback) {
    m_selection_modified_listeners.add(owner, std::move(callback));
}

void TextBuffer::add_status_listener(const void* owner, std::function<void()> callback) {
    m_status_listeners.add(owner, std::move(callback));
}

void TextBuffer::add_phantoms_listener(const void* owner, std::function<void()> callback) {
    m_phantom_listeners.add(owner, std::move(callback));
}

void TextBuffer::remove_listeners(const void* owner) {
    // A callback list added to the class has to be named here too, or its callbacks would stay
    // registered after their owner has asked to be removed.
    for (callback_list* list :
         {&m_load_first_callbacks, &m_load_callbacks, &m_pre_save_listeners, &m_post_save_listeners,
          &m_modified_listeners, &m_selection_modified_listeners, &m_source_changed_listeners,
          &m_status_listeners, &m_phantom_listeners})
        list->remove_owner(owner);
}

void TextBuffer::on_dictionary_changed() {
    if (m_loading)
        return;
    m_storage->recheck_spelling();
    m_status_listeners.fire();
}

// --- Invariant -----------------------------------------------------------------------------------

bool TextBuffer::check_invariant(std::string* why) const {
    // The first broken rule ends the check; its reason is written only when the caller passed a
    // string for it.
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_storage->check_invariant(why))
        return false;
    for (TextBufferSelection* state : m_selection_states) {
        std::string reason;
        if (!state->check_invariant(&reason))
            return fail("selection state: " + reason);
    }
    if (m_undo.edit_depth < 0)
        return fail("negative edit depth");
    // record_change writes into the open entry and ignores a change without one, so a step lacking
    // an entry would leave its edits out of the undo record.
    if ((m_undo.edit_depth > 0) != static_cast<bool>(m_undo.open_entry))
        return fail("an entry is open exactly while a step is: depth " +
                    std::to_string(m_undo.edit_depth));
    if (m_undo.edit_depth == 0 && m_applying_mirrors)
        return fail("mirrors applied outside a step");
    for (const UndoStack* stack : {&m_undo.undo_stack, &m_undo.parked_stack, &m_undo.redo_stack}) {
        int32_t with_text = 0;
        for (size_t i = 0; i < stack->size(); ++i) {
            const UndoEntry& entry = (*stack)[i];
            if (!entry.before)
                return fail("entry without a snapshot");
            if (entry.has_changes())
                ++with_text;
        }
        // The stack keeps its own count of the entries that changed text; the walk above counts
        // them afresh to catch a push or pop that left the two apart.
        if (with_text != stack->text_entry_count())
            return fail("text entry count " + std::to_string(stack->text_entry_count()) + " but " +
                        std::to_string(with_text) + " entries changed text");
    }
    if (m_undo.parked_stack.text_entry_count() != 0)
        return fail("a parked entry changed text");
    if (m_undo.clean_count < -1)
        return fail("clean count below -1");
    for (const FieldMirror& mirror : m_field_mirrors) {
        if (mirror.source.begin() < 0 || mirror.target.begin() < 0)
            return fail("field mirror before the text");
    }
    return true;
}
