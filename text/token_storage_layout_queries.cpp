// Geometric queries of a layout: where a position is drawn, and which position lies under a point.
//
// Both descend the token tree on the per-node layout blocks and replay the layout walk over the
// few nodes that matter, with the walk's point or hit output switched on; no row data is kept.
//
// The hit test compares rows by their middles and takes, in text order, every row that is nearer
// than the best one so far. A subtree is skipped only when none of its rows can be taken: its row
// tops lie between its first row's top and the end of its completed rows, which bounds the
// distance of every row middle in it. To skip the rows far above the target without walking them,
// a first probe walks the node that holds the target's height (and its neighbours when the mode
// rejects its rows); rows farther than a pixel beyond the nearest row the probe found are never
// walked.
//
// Within a row, candidates never move left (a run's code points are offered no further right than
// the run's end), so a node that lies wholly on one row offers only x between its entry and exit
// states' x. Such a node right of the target is skipped when the row's best candidate is nearer;
// one left of the target is only walked when no later node on the row offers a candidate: the
// nodes left of the target wait, and when the walk goes on past them only the last of them that
// offers anything is walked. A click on a long line thus walks a few nodes, not the whole row.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "token_tree.h"

namespace {

using node = TokenStorage::node;

struct hit_node_record;

} // namespace

// The nodes one batch of hit tests has recorded.
struct hit_node_cache {
    std::unordered_map<const node*, hit_node_record> nodes;
};

namespace {

double completed_rows(const node* n, uint32_t layout_index) {
    const layout_block& b = n->layout_blocks[layout_index];
    return b.rows_height + b.children_rows_height;
}

// Whether rows whose tops lie in [top, last_top] can still be taken by the hit test.
bool rows_worth_walking(const hit_target& h, double within, double top, double last_top) {
    double c = h.line_padding_top + h.line_height / 2;
    double lo = top + c;
    double hi = last_top + c;
    if (h.mode == hit_row_mode::moving_down && hi <= h.target_y)
        return false;
    if (h.mode == hit_row_mode::moving_up && lo - h.line_height / 2 - 1.0 > h.target_y)
        return false;
    double nearest = h.target_y < lo ? lo - h.target_y : h.target_y > hi ? h.target_y - hi : 0.0;
    if (std::fabs(h.best_row_middle - h.target_y) + 0.001 <= nearest)
        return false;
    return nearest < within;
}

// Replays the walk over one node with the hit output on.
void hit_walk_node(const node* n, const layout_record& record, uint32_t layout_index, hit_target& h,
                   double y, int64_t before) {
    layout_walker walker;
    walker.init(record, before);
    walker.state = n->layout_blocks[layout_index].entry;
    walker.y = y;
    walker.hit = &h;
    for (uint32_t i = 0; i < n->token_count; ++i)
        walker.place_token(n->tokens[i]);
}

// What one node offers every hit test, recorded by one walk and replayed for each point of a
// batch (TokenStorage::positions_at_points). A hit test's outcome depends only on the candidates
// offered in order, so a replay takes exactly what the walk would take.
struct hit_node_record {
    double y = 0;
    int64_t before = 0;
    std::vector<hit_target::candidate> candidates;
    // Where each stretch of candidates on one row begins in `candidates`, and their end.
    std::vector<uint32_t> rows;
    // Whether every stretch offers its x in non-decreasing order (as rows are laid out), so that
    // the takes of a stretch come down to the candidates around the target x.
    bool ordered = true;
    uint64_t runs = 0;
    // The rows' verdicts for the last target replayed: the last row that became the best one and
    // the best row before it.
    bool rows_known = false;
    double known_y = 0;
    hit_row_mode known_mode = hit_row_mode::nearest;
    double known_best_row = 0;
    size_t last_new_row = 0;
    double best_row_before = 0;
};

// Offers a recorded node's candidates to `h`. Only the takes after the last row that becomes the
// best one can stand (a new best row forgets the x and position taken before it, and the first
// take on it replaces them), so the rows before it only move the row state. The rows' verdicts
// depend on the target's y and mode and the best row so far alone, so the two edges of a column
// line share them.
// The takes of one stretch of candidates whose x never decreases, as taking each in turn would
// end: only the last candidate left of the target x and the last of those at the first x at or
// right of it can stand (a later candidate at the same x wins a tie).
void take_ordered(const hit_node_record& r, uint32_t begin, uint32_t end, hit_target& h) {
    const hit_target::candidate* c = r.candidates.data();
    const hit_target::candidate* right =
        std::lower_bound(c + begin, c + end, h.target_x,
                         [](const hit_target::candidate& a, double x) { return a.x < x; });
    if (right != c + begin)
        h.take(right[-1].x, right[-1].position);
    if (right != c + end) {
        const hit_target::candidate* last = right;
        while (last + 1 != c + end && last[1].x == right->x)
            ++last;
        h.take(last->x, last->position);
    }
}

// Rows lie in order of their middles, so once a row below the target is refused every later row
// is farther still (or lower than the mode allows) and is refused too.
void replay_hit_record(hit_node_record& r, hit_target& h) {
    size_t rows = r.rows.size() - 1;
    if (!r.rows_known || r.known_y != h.target_y || r.known_mode != h.mode ||
        r.known_best_row != h.best_row_middle) {
        r.rows_known = true;
        r.known_y = h.target_y;
        r.known_mode = h.mode;
        r.known_best_row = h.best_row_middle;
        hit_target probe = h;
        r.last_new_row = 0;
        r.best_row_before = h.best_row_middle;
        for (size_t i = 0; i < rows; ++i) {
            double before = probe.best_row_middle;
            double m = r.candidates[r.rows[i]].row_middle;
            if (!probe.row_candidate(m)) {
                if (m > h.target_y)
                    break;
                continue;
            }
            if (probe.best_row_middle != before) {
                r.last_new_row = i;
                r.best_row_before = before;
            }
        }
    }
    h.best_row_middle = r.best_row_before;
    for (size_t i = r.last_new_row; i < rows; ++i) {
        double m = r.candidates[r.rows[i]].row_middle;
        if (!h.row_candidate(m)) {
            if (m > h.target_y)
                break;
            continue;
        }
        if (r.ordered) {
            take_ordered(r, r.rows[i], r.rows[i + 1], h);
            continue;
        }
        for (uint32_t c = r.rows[i]; c < r.rows[i + 1]; ++c)
            h.take(r.candidates[c].x, r.candidates[c].position);
    }
    h.runs_tested += r.runs;
}

// hit_walk_node through the batch's cache (none: a plain walk).
void hit_walk_node_cached(const node* n, const layout_record& record, uint32_t layout_index,
                          hit_target& h, double y, int64_t before, hit_node_cache* cache) {
    if (!cache) {
        hit_walk_node(n, record, layout_index, h, y, before);
        return;
    }
    auto [it, fresh] = cache->nodes.try_emplace(n);
    hit_node_record& r = it->second;
    if (fresh) {
        hit_target recorder;
        recorder.mode = h.mode;
        recorder.line_height = h.line_height;
        recorder.line_padding_top = h.line_padding_top;
        recorder.trace = &r.candidates;
        hit_walk_node(n, record, layout_index, recorder, y, before);
        r.y = y;
        r.before = before;
        r.runs = recorder.runs_tested;
        for (size_t c = 0; c < r.candidates.size(); ++c) {
            if (c == 0 || r.candidates[c].row_middle != r.candidates[c - 1].row_middle)
                r.rows.push_back(uint32_t(c));
            else if (r.candidates[c].x < r.candidates[c - 1].x)
                r.ordered = false;
        }
        r.rows.push_back(uint32_t(r.candidates.size()));
    } else if (r.y != y || r.before != before) {
        // Reached along another sum of heights: walk it as the single test would.
        hit_walk_node(n, record, layout_index, h, y, before);
        return;
    }
    replay_hit_record(r, h);
}

bool has_text_token(const node* n) {
    for (uint32_t i = 0; i < n->token_count; ++i)
        if (!n->tokens[i]->is_phantom())
            return true;
    return false;
}

// The walk of the hit test over the tree in text order (see the top of the file).
struct hit_descent {
    hit_descent(const layout_record& r, uint32_t layout_index, hit_target& h, double w,
                hit_node_cache* c)
        : record(r), k(layout_index), target(h), within(w), cache(c) {}

    const layout_record& record;
    uint32_t k;
    hit_target& target;
    double within;
    hit_node_cache* cache;
    double y = 0;
    int64_t before = 0;
    size_t nodes_walked = 0;

    // Single-row nodes left of the target, in text order, not walked yet; all on the row whose
    // middle is `waiting_row`.
    struct waiting_node {
        const node* n;
        double y;
        int64_t before;
    };
    std::vector<waiting_node> waiting;
    double waiting_row = 0;

    void walk(const node* n, double at_y, int64_t at_before) {
        hit_walk_node_cached(n, record, k, target, at_y, at_before, cache);
        ++nodes_walked;
    }

    // Walks the last waiting node that offers a run; the ones before it cannot offer anything
    // nearer.
    void flush() {
        while (!waiting.empty()) {
            waiting_node w = waiting.back();
            waiting.pop_back();
            uint64_t tested = target.runs_tested;
            walk(w.n, w.y, w.before);
            if (target.runs_tested != tested)
                break;
        }
        waiting.clear();
    }

    void visit_node(const node* n) {
        const layout_block& b = n->layout_blocks[k];
        if (!rows_worth_walking(target, within, y, y + b.rows_height))
            return;
        const double line_height = target.line_height;
        const bool one_row = b.rows_height == 0 && line_height > 0;
        if (!one_row) {
            flush();
            walk(n, y, before);
            return;
        }
        const double row = y + target.line_padding_top + line_height / 2;
        if (b.exit.x < target.target_x) {
            if (!waiting.empty() && waiting_row != row)
                flush();
            waiting_row = row;
            waiting.push_back({n, y, before});
            return;
        }
        flush();
        const bool best_row =
            target.best_position >= 0 && std::fabs(target.best_row_middle - row) <= 0.001;
        if (best_row && b.entry.x > target.target_x &&
            std::fabs(target.best_x - target.target_x) < b.entry.x - target.target_x)
            return;
        walk(n, y, before);
    }

    void visit(const node* n) {
        if (n->left) {
            double rows = completed_rows(n->left, k);
            if (rows_worth_walking(target, within, y, y + rows)) {
                visit(n->left);
            } else {
                y += rows;
                before += n->left->total_characters();
            }
        }
        visit_node(n);
        y += n->layout_blocks[k].rows_height;
        before += n->characters;
        if (n->right) {
            double rows = completed_rows(n->right, k);
            if (rows_worth_walking(target, within, y, y + rows)) {
                visit(n->right);
            } else {
                y += rows;
                before += n->right->total_characters();
            }
        }
    }
};

} // namespace

TokenStorage::layout_descent TokenStorage::descend_to_position(uint32_t layout_index,
                                                               int64_t pos) const {
    layout_descent d;
    node* n = m_root;
    while (n) {
        int64_t c = n->left ? n->left->total_characters() : 0;
        if (pos < d.before + c) {
            n = n->left;
            continue;
        }
        double left_rows = n->left ? completed_rows(n->left, layout_index) : 0.0;
        if (pos < d.before + c + n->characters) {
            d.n = n;
            d.before += c;
            d.y += left_rows;
            return d;
        }
        d.y += left_rows + n->layout_blocks[layout_index].rows_height;
        d.before += c + n->characters;
        n = n->right;
    }
    return d;
}

void TokenStorage::locate_position(uint32_t layout_index, int64_t pos, layout_xy& a, layout_xy& b) {
    const layout_record& record = layout(layout_index);
    layout_descent d = descend_to_position(layout_index, pos);
    node* n = d.n;
    layout_walker walker;
    walker.init(record, d.before);
    walker.state = n->layout_blocks[layout_index].entry;
    walker.y = d.y;

    int64_t start = d.before;
    bool placed = false;
    bool after_phantom = false;
    bool seen_text = false;
    layout_xy remembered;
    uint32_t i = 0;
    for (; i < n->token_count; ++i) {
        TokenRecord* t = n->tokens[i];
        if (start + t->length > pos)
            break;
        walker.place_token(t);
        start += t->length;
        placed = true;
        after_phantom = t->is_phantom();
        if (!after_phantom) {
            seen_text = true;
            remembered = {walker.state.x, walker.y};
        }
    }
    int64_t e = pos - start;
    if (e == 0) {
        // What stands right before the token: look back across nodes when this one placed nothing
        // or only phantoms.
        bool known = placed;
        double y = d.y;
        int64_t before = d.before;
        for (node* q = n->prev; q && !(known && (!after_phantom || seen_text)); q = q->prev) {
            y -= q->layout_blocks[layout_index].rows_height;
            before -= q->characters;
            if (q->token_count == 0)
                continue;
            if (!known) {
                known = true;
                after_phantom = q->tokens[q->token_count - 1]->is_phantom();
                if (!after_phantom)
                    break;
            }
            if (!has_text_token(q))
                continue;
            layout_walker back;
            back.init(record, before);
            back.state = q->layout_blocks[layout_index].entry;
            back.y = y;
            for (uint32_t k = 0; k < q->token_count; ++k) {
                back.place_token(q->tokens[k]);
                if (!q->tokens[k]->is_phantom())
                    remembered = {back.state.x, back.y};
            }
            seen_text = true;
        }
        if (known && after_phantom && seen_text && remembered.x != 0) {
            // A position just after a phantom is shown before the phantom.
            a = b = remembered;
            return;
        }
        a = {walker.state.x, walker.y};
    } else {
        layout_point_target target;
        target.target_begin = start;
        target.target_end = pos;
        walker.point = &target;
        layout_xy before_token{walker.state.x, walker.y};
        walker.place_token(n->tokens[i]);
        a = target.found ? layout_xy{target.x, target.row_top} : before_token;
    }
    b = {walker.state.wrap_indent, a.y + walker.state.row_height};
}

void TokenStorage::update_layouts() {
    bring_layouts_up_to_date();
    m_root->update_counts();
}

void TokenStorage::lex_for_layout(int64_t pos) {
    // Rows wrap at token boundaries and indent wrapped source code by its scope; unwrapped, a
    // point depends on the code points alone, so lines not lexed yet are laid out as they are.
    bool wraps = false;
    for (const layout_record& record : m_layouts)
        wraps = wraps || record.wrap_width < FLT_MAX;
    if (wraps)
        tokenize_up_to(pos);
    else
        flush_edit_batch();
}

layout_xy TokenStorage::layout_point(uint32_t layout_index, int64_t pos) {
    if (layout_index >= layout_count())
        return {};
    pos = std::clamp<int64_t>(pos, 0, size());
    lex_for_layout(pos);
    bring_layouts_up_to_date();
    m_root->update_counts();
    double pad = std::max<double>(layout(layout_index).line_padding_top, 0.0);
    if (pos >= size())
        return {m_last->layout_blocks[layout_index].exit.x,
                completed_rows(m_root, layout_index) + pad};
    layout_xy a;
    layout_xy b;
    locate_position(layout_index, pos, a, b);
    return {a.x, a.y + pad};
}

layout_xy TokenStorage::layout_point_with_xpos(uint32_t layout_index, int64_t pos,
                                               double preferred_x) {
    if (layout_index >= layout_count())
        return {};
    pos = std::clamp<int64_t>(pos, 0, size());
    if (preferred_x == -1.0 || pos >= size())
        return layout_point(layout_index, pos);
    lex_for_layout(pos);
    bring_layouts_up_to_date();
    m_root->update_counts();
    double pad = std::max<double>(layout(layout_index).line_padding_top, 0.0);
    layout_xy a;
    layout_xy b;
    locate_position(layout_index, pos, a, b);
    layout_xy result{a.x, a.y + pad};
    if (char_at(pos) != U'\n') {
        // Shown at the end of the upper row or at the start of the lower one, whichever is nearer
        // the preferred x; on a tie the upper row keeps it.
        layout_xy next = layout_point(layout_index, pos + 1);
        if (next.y != result.y && std::fabs(a.x - preferred_x) > std::fabs(b.x - preferred_x))
            result = {b.x, b.y + pad};
    }
    return result;
}

int64_t TokenStorage::position_at_point(uint32_t layout_index, layout_xy point, hit_row_mode mode) {
    if (layout_index >= layout_count())
        return 0;
    bring_layouts_up_to_date();
    m_root->update_counts();
    return hit_test(layout_index, point, mode, nullptr);
}

void TokenStorage::positions_at_points(uint32_t layout_index, const layout_xy* points, size_t count,
                                       hit_row_mode mode, int64_t* out) {
    if (layout_index >= layout_count()) {
        std::fill(out, out + count, int64_t(0));
        return;
    }
    bring_layouts_up_to_date();
    m_root->update_counts();
    hit_node_cache cache;
    for (size_t i = 0; i < count; ++i)
        out[i] = hit_test(layout_index, points[i], mode, &cache);
}

bool TokenStorage::positions_at_points(uint32_t layout_index, const layout_xy* points, size_t count,
                                       hit_row_mode mode, int64_t* out, kept_hit_records& kept) {
    if (layout_index >= layout_count()) {
        std::fill(out, out + count, int64_t(0));
        kept.m_cache.reset();
        return false;
    }
    bring_layouts_up_to_date();
    m_root->update_counts();
    bool stood = kept.m_cache && kept.m_layout_index == layout_index &&
                 kept.m_layout_epoch == m_layout_epoch;
    if (!stood) {
        kept.m_cache = std::make_unique<hit_node_cache>();
        kept.m_layout_index = layout_index;
        kept.m_layout_epoch = m_layout_epoch;
    }
    for (size_t i = 0; i < count; ++i)
        out[i] = hit_test(layout_index, points[i], mode, kept.m_cache.get());
    return stood;
}

kept_hit_records::kept_hit_records() = default;
kept_hit_records::~kept_hit_records() = default;

int64_t TokenStorage::hit_test(uint32_t layout_index, layout_xy point, hit_row_mode mode,
                               hit_node_cache* cache) {
    if (std::isnan(point.x) || std::isnan(point.y))
        return 0;
    if (std::isinf(point.y))
        return point.y > 0 ? size() : 0;
    const layout_record& record = layout(layout_index);

    hit_target target;
    target.mode = mode;
    target.line_height = record.line_height();
    target.line_padding_top = record.line_padding_top;
    // Far beyond any row, but finite so that distances stay comparable.
    target.target_x = std::clamp(point.x, -1e15, 1e15) - 1.0;
    target.target_y = point.y;

    // Probe: the node holding the rows around the target's height, then its neighbours while the
    // mode rejects every row.
    double y0 = point.y - record.line_padding_top - target.line_height / 2;
    node* n = m_root;
    double y = 0;
    int64_t before = 0;
    for (;;) {
        double left_rows = n->left ? completed_rows(n->left, layout_index) : 0.0;
        if (n->left && y0 < y + left_rows) {
            n = n->left;
            continue;
        }
        double own = n->layout_blocks[layout_index].rows_height;
        if (!n->right || y0 < y + left_rows + own) {
            y += left_rows;
            before += n->left ? n->left->total_characters() : 0;
            break;
        }
        y += left_rows + own;
        before += (n->left ? n->left->total_characters() : 0) + n->characters;
        n = n->right;
    }
    hit_target probe = target;
    hit_walk_node_cached(n, record, layout_index, probe, y, before, cache);
    double ny = y;
    int64_t nb = before;
    node* fwd = n;
    node* back = n;
    for (int step = 0; step < 4 && probe.best_position < 0; ++step) {
        if (fwd && fwd->next) {
            ny += fwd->layout_blocks[layout_index].rows_height;
            nb += fwd->characters;
            fwd = fwd->next;
            hit_walk_node_cached(fwd, record, layout_index, probe, ny, nb, cache);
        } else {
            fwd = nullptr;
        }
        if (probe.best_position < 0 && back && back->prev) {
            back = back->prev;
            y -= back->layout_blocks[layout_index].rows_height;
            before -= back->characters;
            hit_walk_node_cached(back, record, layout_index, probe, y, before, cache);
        } else if (!back || !back->prev) {
            back = nullptr;
        }
    }
    double within = probe.best_position >= 0
                        ? std::fabs(probe.best_row_middle - target.target_y) + 1.0
                        : std::numeric_limits<double>::infinity();

    hit_descent descent(record, layout_index, target, within, cache);
    descent.visit(m_root);
    descent.flush();
    m_hit_nodes_walked = descent.nodes_walked;
    if (target.best_position >= 0)
        return target.best_position;
    return point.y > 0 ? size() : 0;
}
