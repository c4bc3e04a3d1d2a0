// The layout walk of a TokenStorage: per node and per layout, the layout state at the node's first
// token and after its last one, the height of the rows that end inside it, its last open row and
// its widest right edge; per subtree, the sums and maxima of its children.
//
// The walk places whole tokens with the width cached in their records and measures only what folds
// split, TAB runs and runs wider than a row. It keeps no per-row data: a row is found by replaying
// the walk over the one node that holds it from that node's entry state.
//
// Relayout is lazy and local. An edit marks the nodes whose tokens changed; a reader relayouts
// them in text order and carries a changed exit state into the following nodes until a node's
// exit state equals the entry state stored after it. The aggregates are refreshed only along the
// paths whose nodes changed, so the size of the whole text costs one refresh of the dirty path.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "grapheme.h"
#include "measuring_font.h"
#include "phantom_object.h"
#include "token_tree.h"

static_assert(std::is_standard_layout_v<PhantomToken>,
              "a phantom token is reached from its record by a pointer cast");

namespace {

using node = TokenStorage::node;

// Tolerance of tab stops: a TAB that starts this close before a stop goes on to the next one.
constexpr double tab_stop_tolerance = 0.001;

double advance_of(MeasuringFont* font, char32_t cp) {
    return font ? static_cast<double>(font->char_width(cp)) : 0.0;
}

double advance_of(MeasuringFont* font, const char32_t* begin, const char32_t* end) {
    return font && begin < end ? static_cast<double>(font->measure(usubstring(begin, end))) : 0.0;
}

// Distance from `line_x` to the next tab stop; a TAB at an exact stop advances a whole tab. A tab
// width that is not positive gives TABs no width.
double tab_distance(double line_x, double tab_width) {
    if (!(tab_width > 0.0))
        return 0.0;
    return std::ceil((line_x + tab_stop_tolerance) / tab_width) * tab_width - line_x;
}

// Width of the blanks and TABs that start [begin, end), the first starting `line_x` into its line.
double leading_whitespace_width(MeasuringFont* font, double tab_width, double line_x,
                                const char32_t* begin, const char32_t* end) {
    double s = 0.0;
    for (const char32_t* p = begin; p < end; ++p) {
        if (*p == U' ')
            s += advance_of(font, U' ');
        else if (*p == U'\t')
            s += tab_distance(s + line_x, tab_width);
        else
            break;
    }
    return s;
}

// Width of the fold marker for a font of height `h` (paddings excluded).
double fold_marker_width_for(double h) {
    if (h < 28.0)
        return 22.0;
    if (h < 44.0)
        return 30.0;
    if (h < 70.0)
        return 44.0;
    return 58.0;
}

const PhantomToken& phantom_of(const TokenRecord* record) {
    return *reinterpret_cast<const PhantomToken*>(record);
}

} // namespace

float measure_leading_whitespace(double line_x, usubstring run, const layout_record& record) {
    return static_cast<float>(leading_whitespace_width(record.measuring_font, record.tab_width,
                                                       line_x, run.begin, run.end));
}

namespace {

double text_run_advance(MeasuringFont* font, double tab_width, double line_x, const char32_t* begin,
                        const char32_t* end) {
    if (begin >= end)
        return 0.0;
    if (*begin != U'\t')
        return advance_of(font, begin, end);
    double acc = 0.0;
    for (const char32_t* p = begin; p < end; ++p)
        acc += tab_distance(acc + line_x, tab_width);
    return acc;
}

} // namespace

float measure_text_run(MeasuringFont* font, double tab_width, double line_x, usubstring run) {
    return static_cast<float>(text_run_advance(font, tab_width, line_x, run.begin, run.end));
}

// --- hit testing ---------------------------------------------------------------------------------

hit_target::hit_target() : best_x(-DBL_MAX), best_row_middle(-DBL_MAX) {}

bool hit_target::row_candidate(double m) {
    if (mode == hit_row_mode::moving_up && m - line_height / 2 - 1.0 > target_y)
        return false;
    if (mode == hit_row_mode::moving_down && target_y >= m)
        return false;
    if (std::fabs(best_row_middle - target_y) + 0.001 <= std::fabs(m - target_y))
        return false;
    if (std::fabs(best_row_middle - m) > 0.001) {
        best_row_middle = m;
        best_x = -DBL_MAX;
    }
    return true;
}

void hit_target::take(double x, int64_t position) {
    if (std::fabs(best_x - target_x) >= std::fabs(x - target_x)) {
        best_x = x;
        best_position = position;
    }
}

void hit_target::offer(double row_middle, double x, int64_t position) {
    if (trace)
        trace->push_back({row_middle, x, position});
}

void hit_target::test_run(MeasuringFont* font, const char32_t* begin, const char32_t* end,
                          int64_t position, double x, double right, double row_top) {
    ++runs_tested;
    double m = row_top + line_padding_top + line_height / 2;
    int64_t run_end = position + (end - begin);
    if (*begin == U'\t') {
        offer(m, x, position);
        offer(m, right, run_end);
        if (row_candidate(m)) {
            take(x, position);
            take(right, run_end);
        }
        return;
    }
    if (trace) {
        double cx = x;
        for (const char32_t* p = begin; p < end; ++p) {
            offer(m, std::min(cx, right), position + (p - begin));
            cx += advance_of(font, *p);
        }
        offer(m, right, run_end);
    }
    if (!row_candidate(m))
        return;
    // Per code point widths may add up to more than the run's measured width (kerning): a
    // candidate never lies beyond the run's end, so that candidates never move left on a row.
    for (const char32_t* p = begin; p < end; ++p) {
        take(std::min(x, right), position + (p - begin));
        x += advance_of(font, *p);
    }
    take(right, run_end);
}

void hit_target::test_newline(int64_t position, double x, double row_top, double row_height) {
    ++runs_tested;
    double m = row_top + line_padding_top + line_height / 2;
    offer(m, x, position);
    offer(m + row_height, 0.0, position + 1);
    if (row_candidate(m))
        take(x, position);
    if (row_candidate(m + row_height))
        take(0.0, position + 1);
}

// --- the walker ----------------------------------------------------------------------------------

void layout_walker::init(const layout_record& record, int64_t text_position) {
    font = record.measuring_font;
    line_height = record.line_height();
    tab_width = record.tab_width;
    line_padding_top = record.line_padding_top;
    line_padding_bottom = record.line_padding_bottom;
    wrap_width = record.wrap_width;
    indent_subsequent_lines = record.indent_subsequent_lines != 0;
    fold_marker_width = fold_marker_width_for(font ? static_cast<double>(font->height()) : 0.0);
    folds = record.folds && !record.folds->regions.empty() ? record.folds.get() : nullptr;
    position = text_position;
    // Folds ending at or before the start would be stepped over one by one; folds are sorted and
    // apart, so their ends are sorted too.
    next_fold = 0;
    if (folds) {
        const auto& regions = folds->regions.regions();
        next_fold = static_cast<size_t>(
            std::partition_point(regions.begin(), regions.end(),
                                 [&](const SelectionRegion& r) { return r.end() <= position; }) -
            regions.begin());
    }
    state = layout_state::start(line_height);
    y = 0;
    max_width = 0;
}

void layout_walker::output_run(const char32_t* begin, const char32_t* end, double x, double width,
                               double line_x) {
    int64_t at = m_run_position + (begin - m_run_chars);
    if (visitor)
        visitor->run(m_run_token, begin, end, at, x, y, width);
    if (hit)
        hit->test_run(font, begin, end, at, x, x + width, y);
    if (!point)
        return;
    int64_t t0 = std::max(at, point->target_begin);
    int64_t t1 = std::min(at + (end - begin), point->target_end);
    if (t0 >= t1)
        return;
    double right;
    if (t0 == at && t1 == at + (end - begin)) {
        right = x + width;
    } else {
        // A part of the run: its advance from the run's start, measured as the layout measures.
        const char32_t* a = begin + (t0 - at);
        const char32_t* b = begin + (t1 - at);
        double before = text_run_advance(font, tab_width, line_x, begin, a);
        right = x + before + text_run_advance(font, tab_width, line_x + before, a, b);
    }
    point->found = true;
    point->x = right;
    point->row_top = y;
}

void layout_walker::output_newline(double x, double lf_width) {
    int64_t at = m_run_position;
    if (visitor)
        visitor->newline(m_run_token, at, x, y, lf_width);
    if (hit)
        hit->test_newline(at, x, y, state.row_height);
    if (point && at >= point->target_begin && at < point->target_end) {
        point->found = true;
        point->x = x + lf_width;
        point->row_top = y;
    }
}

void layout_walker::output_marker(int64_t fold_begin) {
    if (point && fold_begin >= point->target_begin && fold_begin < point->target_end) {
        point->found = true;
        point->x = state.x;
        point->row_top = y;
    }
}

void layout_walker::new_row(double x) {
    y += state.row_height;
    state.x = x;
    state.row_height = line_height;
    if (visitor)
        visitor->row_wrapped(y);
}

double layout_walker::tab_advance(double line_x) const {
    return tab_distance(line_x, tab_width);
}

layout_walker::fold_clip layout_walker::clip_to_folds(int64_t length) {
    int64_t p = position;
    int64_t e = p + length;
    const auto& regions = folds->regions.regions();
    while (next_fold < regions.size() && p >= regions[next_fold].end())
        ++next_fold;
    if (next_fold >= regions.size()) {
        position = e;
        return {p, e, false};
    }
    int64_t fb = regions[next_fold].begin();
    int64_t fe = regions[next_fold].end();
    if (p < fb) {
        position = std::min(fb, e);
        return {p, position, false};
    }
    if (fe < e) {
        ++next_fold;
        int64_t stop = e;
        if (next_fold < regions.size())
            stop = std::min(stop, regions[next_fold].begin());
        // A fold that begins before the previous one ends would leave nothing; folds never overlap,
        // but a piece never runs backwards either.
        stop = std::max(stop, fe);
        position = stop;
        return {fe, stop, p == fb};
    }
    position = e;
    return {e, e, p == fb};
}

void layout_walker::place_token(TokenRecord* token) {
    if (token->is_phantom()) {
        place_phantom(token);
        return;
    }
    const char32_t* chars = token->chars();
    int64_t length = token->length;
    if (!folds) {
        position += length;
        place_run(token, chars, chars + length, token->width);
        return;
    }
    int64_t start = position;
    int64_t end = start + length;
    while (position < end) {
        int64_t at = position;
        fold_clip piece = clip_to_folds(end - position);
        if (piece.marker)
            place_fold_marker(at);
        if (piece.begin < piece.end) {
            const char32_t* b = chars + (piece.begin - start);
            const char32_t* e = chars + (piece.end - start);
            double width =
                piece.begin == start && piece.end == end ? token->width : advance_of(font, b, e);
            place_run(token, b, e, width);
        }
    }
}

void layout_walker::place_phantom(TokenRecord* token) {
    if (folds) {
        int64_t saved_position = position;
        size_t saved_fold = next_fold;
        fold_clip piece = clip_to_folds(1);
        position = saved_position;
        next_fold = saved_fold;
        if (piece.begin >= piece.end)
            return; // folded away
    }
    const PhantomToken& phantom = phantom_of(token);
    if (!phantom.object)
        return;
    double pad = line_padding_top;
    switch (phantom.layout_kind) {
    case 0: {
        phantom_size size = phantom.object->size(wrap_width);
        if (state.x + size.width >= wrap_width) {
            // The row it leaves keeps its height; so does the new one until the next newline.
            y += state.row_height;
            state.x = state.wrap_indent;
        }
        if (visitor)
            visitor->object(token, phantom.object, state.x, y + pad, state.x + size.width,
                            y + pad + size.height);
        max_width = std::max(max_width, state.x + size.width);
        state.x += size.width;
        state.row_height = std::max(state.row_height, size.height);
        break;
    }
    case 1: {
        phantom_size size = phantom.object->size(wrap_width - state.x);
        if (visitor)
            visitor->object(token, phantom.object, state.x, y + state.row_height + pad,
                            state.x + size.width, y + state.row_height + pad + size.height);
        max_width = std::max(max_width, state.x + size.width);
        state.row_height += size.height;
        break;
    }
    default: {
        phantom_size size = phantom.object->size(wrap_width);
        double c = size.width;
        if (wrap_width > c && wrap_width < static_cast<double>(FLT_MAX))
            c = wrap_width;
        double left = phantom.layout_kind == 2 ? 0.0 : state.x;
        if (visitor)
            visitor->object(token, phantom.object, left, y + state.row_height + pad, left + c,
                            y + state.row_height + pad + size.height);
        max_width = std::max(max_width, left + c);
        state.row_height += size.height;
        break;
    }
    }
}

void layout_walker::place_fold_marker(int64_t fold_begin) {
    double m = fold_marker_width;
    if (!(state.x + m < wrap_width))
        new_row(state.wrap_indent);
    if (visitor)
        visitor->fold_marker(fold_begin, state.x, y, m);
    max_width = std::max(max_width, state.x + m);
    state.x += m;
    if (point)
        output_marker(fold_begin);
}

void layout_walker::place_run(TokenRecord* token, const char32_t* begin, const char32_t* end,
                              double width) {
    if (begin >= end)
        return;
    // The run is the visible piece that ends at the walk's text position.
    m_run_token = token;
    m_run_chars = begin;
    m_run_position = position - (end - begin);
    if (*begin == U'\n') {
        double lf_width = advance_of(font, U'\n');
        if (has_output())
            output_newline(state.x, lf_width);
        max_width = std::max(max_width, state.x + lf_width);
        y += state.row_height;
        state.x = 0;
        state.line_x = 0;
        state.wrap_indent = 0;
        state.ws_done = 0;
        state.row_height = line_height;
        return;
    }
    if (std::find(begin, end, U'\t') == end) {
        place_text(token, begin, end, width);
        return;
    }
    // A TAB's width depends on where it starts, so the width cached for the token does not hold.
    // The line's indentation is measured over the whole run; then each TAB is placed on its own,
    // reaching the next tab stop, and the text between TABs as one measured piece.
    take_leading_whitespace(token, begin, end);
    for (const char32_t* p = begin; p < end;) {
        if (*p == U'\t') {
            // A mark clustered with the TAB stays with it, as in the cluster breaking of long runs.
            const char32_t* next = std::max(next_grapheme_cluster(p, end), p + 1);
            place_measured(token, p, next,
                           text_run_advance(font, tab_width, state.line_x, p, next));
            p = next;
            continue;
        }
        const char32_t* q = std::find(p, end, U'\t');
        place_measured(token, p, q, advance_of(font, p, q));
        p = q;
    }
}

void layout_walker::place_text(TokenRecord* token, const char32_t* begin, const char32_t* end,
                               double width) {
    take_leading_whitespace(token, begin, end);
    place_measured(token, begin, end, width);
}

void layout_walker::take_leading_whitespace(TokenRecord* token, const char32_t* begin,
                                            const char32_t* end) {
    if (state.ws_done)
        return;
    double s = leading_whitespace_width(font, tab_width, state.line_x, begin, end);
    if (indent_subsequent_lines)
        state.wrap_indent += s;
    if (token->flags & TokenRecord::flag_whitespace)
        return; // a blank token: the next one goes on measuring
    state.ws_done = 1;
    double level = tab_width > 0.0 ? std::ceil((s + state.line_x - 1.0) / tab_width) : 0.0;
    // Whatever widths the font gave (even NaN), the level stays a small non-negative number.
    int l = level > 0.0 ? static_cast<int>(std::min(level, 65535.0)) : 0;
    if (l > state.indent_level) {
        state.indent_level = static_cast<uint16_t>(l);
    } else if (l < state.indent_level) {
        // Every level from the old one down to the new one closes a block.
        for (int k = std::min<int>(state.indent_level, 31); k >= l; --k)
            ++state.level_counters[k];
        state.indent_level = static_cast<uint16_t>(l);
    }
    if (visitor)
        visitor->line_started(state, y);
}

void layout_walker::place_measured(TokenRecord* token, const char32_t* begin, const char32_t* end,
                                   double width) {
    if (!(state.x + width < wrap_width)) {
        double indent = state.wrap_indent;
        if (TokenStorage::matches_source_code(token))
            indent += tab_width;
        if (indent + width < wrap_width) {
            new_row(indent);
        } else {
            place_clusters(begin, end);
            state.line_x += width;
            return;
        }
    }
    if (has_output())
        output_run(begin, end, state.x, width, state.line_x);
    max_width = std::max(max_width, state.x + width);
    state.x += width;
    state.line_x += width;
}

void layout_walker::place_clusters(const char32_t* begin, const char32_t* end) {
    double lx = state.line_x;
    for (const char32_t* c = begin; c < end;) {
        const char32_t* next = next_grapheme_cluster(c, end);
        if (next <= c)
            next = c + 1;
        double width;
        if (next - c == 1) {
            width = *c == U'\t' ? tab_advance(lx) : advance_of(font, *c);
        } else if (*c == U'\t') {
            width = 0.0;
            for (const char32_t* p = c; p < next; ++p)
                width += tab_advance(lx + width);
        } else {
            width = advance_of(font, c, next);
        }
        // The first cluster of a row never wraps, so a cluster wider than a row gets its own.
        if (state.x > state.wrap_indent && state.x + width >= wrap_width)
            new_row(state.wrap_indent);
        if (has_output())
            output_run(c, next, state.x, width, lx);
        max_width = std::max(max_width, state.x + width);
        state.x += width;
        lx += width;
        c = next;
    }
}

// --- nodes ---------------------------------------------------------------------------------------

void TokenStorage::node::relayout(uint32_t layout_index, int64_t text_position) {
    storage->bump_layout_epoch();
    layout_block& block = layout_blocks[layout_index];
    layout_walker walker;
    walker.init(storage->layout(layout_index), text_position);
    walker.state = block.entry;
    for (uint32_t i = 0; i < token_count; ++i)
        walker.place_token(tokens[i]);
    block.exit = walker.state;
    bool changed = block.rows_height != walker.y ||
                   block.last_row_height != walker.state.row_height ||
                   block.max_width != walker.max_width;
    block.rows_height = walker.y;
    block.last_row_height = walker.state.row_height;
    block.max_width = walker.max_width;
    if (changed) {
        for (node* a = parent; a && !a->metrics_dirty; a = a->parent)
            a->metrics_dirty = 1;
    }
}

void TokenStorage::node::relayout_all(int64_t text_position) {
    node* n = this;
    if (!n->prev) {
        for (size_t k = 0; k < n->layout_blocks.size(); ++k)
            n->layout_blocks[k].entry =
                layout_state::start(storage->layout(static_cast<uint32_t>(k)).line_height());
    }
    for (;;) {
        bool changed = false;
        for (size_t k = 0; k < n->layout_blocks.size(); ++k) {
            n->relayout(static_cast<uint32_t>(k), text_position);
            if (n->next && !(n->next->layout_blocks[k].entry == n->layout_blocks[k].exit)) {
                n->next->layout_blocks[k].entry = n->layout_blocks[k].exit;
                changed = true;
            }
        }
        n->layout_pending = 0;
        if (!changed)
            return;
        text_position += n->characters;
        n = n->next;
    }
}

namespace {

// In text order through the subtrees that hold a pending node; `before` counts the characters
// before the subtree.
void apply_pending_in(node* n, int64_t before) {
    if (!n || !n->descendant_pending)
        return;
    apply_pending_in(n->left, before);
    int64_t own = before + (n->left ? n->left->total_characters() : 0);
    if (n->layout_pending)
        n->relayout_all(own);
    apply_pending_in(n->right, own + n->characters);
    n->descendant_pending = 0;
}

} // namespace

void TokenStorage::node::apply_pending() {
    if (!descendant_pending)
        return;
    update_counts();
    apply_pending_in(this, parent ? offset() - (left ? left->total_characters() : 0) : 0);
}

void TokenStorage::node::update_layout_metrics() {
    if (!metrics_dirty)
        return;
    if (left)
        left->update_layout_metrics();
    if (right)
        right->update_layout_metrics();
    for (size_t k = 0; k < layout_blocks.size(); ++k) {
        layout_block& b = layout_blocks[k];
        b.children_rows_height = 0;
        b.children_max_width = 0;
        b.subtree_last_row_height = 0;
        for (const node* child : {left, right}) {
            if (!child)
                continue;
            const layout_block& c = child->layout_blocks[k];
            b.children_rows_height += c.rows_height + c.children_rows_height;
            b.children_max_width =
                std::max({b.children_max_width, c.max_width, c.children_max_width});
        }
        if (right) {
            const layout_block& r = right->layout_blocks[k];
            b.subtree_last_row_height =
                r.subtree_last_row_height != 0 ? r.subtree_last_row_height : r.last_row_height;
        }
    }
    metrics_dirty = 0;
}

// --- the storage ---------------------------------------------------------------------------------

void TokenStorage::relayout_from(node* n, uint32_t layout_index) {
    if (!n)
        return;
    m_root->update_counts();
    int64_t text_position = n->offset();
    if (!n->prev)
        n->layout_blocks[layout_index].entry =
            layout_state::start(layout(layout_index).line_height());
    for (;;) {
        n->relayout(layout_index, text_position);
        node* next = n->next;
        if (!next || next->layout_blocks[layout_index].entry == n->layout_blocks[layout_index].exit)
            return;
        next->layout_blocks[layout_index].entry = n->layout_blocks[layout_index].exit;
        text_position += n->characters;
        n = next;
    }
}

void TokenStorage::bring_layouts_up_to_date() {
    if (m_layouts.empty())
        return;
    m_root->apply_pending();
    m_root->update_layout_metrics();
}
