/*
 * Answers where lines, objects and fold marks lie in a view's layout by replaying the storage's
 * line breaking over the parts of the node tree that matter. walk_layout lexes if asked, brings
 * the layouts up to date and sends tree_walk down from the root; tree_walk prunes by stored sums
 * and feeds the visited nodes' tokens to a visitor through a layout_walker. The visitors turn
 * those callbacks into results. Since a line can begin before the first visited node, the gutter
 * and fold-line visitors look up its real start on entry. Both also need finish() after the walk,
 * because the last line has no line feed to close it.
 */
#include "layout_walks.h"

#include <algorithm>

#include "token_tree.h"

namespace {

using node = TokenStorage::node;

// On entry to walk(n), y, offset and rows are the sums over everything in text order before n's
// subtree; on return they have moved past that subtree. Each path through walk must keep this, or
// all later nodes are placed wrongly.
struct tree_walk {
    TokenStorage& storage;
    uint32_t k;
    const layout_walk_limits& limits;
    layout_walk_visitor& visitor;
    const layout_record& record;
    double y = 0;
    int64_t offset = 0;
    int64_t rows = 0;

    // Height of the row still in progress at the end of a node or subtree, which the callers add
    // to the stored row heights. A subtree value of 0 falls back to the node's own last row.
    static double trailing(const layout_block& b, bool subtree) {
        return subtree && b.subtree_last_row_height != 0 ? b.subtree_last_row_height
                                                         : b.last_row_height;
    }

    // The end test is inclusive, so a node that ends exactly where the region begins is visited
    // too. This also lets a region beginning at the text's end reach the last node.
    bool meets_region(int64_t first, int64_t end) const {
        return !limits.region_walk || (first < limits.region_end && end >= limits.region_begin);
    }

    // Passes over a whole subtree without looking at its tokens, using the subtree totals; walk()
    // uses the node's own counts instead, because it handles the children separately.
    void skip(const node* n) {
        const layout_block& b = n->layout_blocks[k];
        y += b.rows_height + b.children_rows_height;
        offset += n->total_characters();
        rows += n->total_newlines();
    }

    void walk(const node* n) {
        if (!n)
            return;
        const layout_block& b = n->layout_blocks[k];
        double height = b.rows_height + b.children_rows_height;
        const layout_rect& clip = limits.clip;
        // The trailing row is added because it can reach below the summed heights. With y 0,
        // height 32 and a last row of 16, a clip starting at 40 still meets the subtree, as 40 <=
        // 48.
        if (!(y < clip.y1 && clip.y0 <= y + height + trailing(b, true)) ||
            !meets_region(offset, offset + n->total_characters())) {
            skip(n);
            return;
        }
        walk(n->left);
        if (y < clip.y1 && clip.y0 <= y + b.rows_height + trailing(b, false) &&
            meets_region(offset, offset + n->characters))
            visit(*n, b);
        // Advances by the stored sums and not by the walker's result, since visit() may not have
        // run or may have left the node early.
        y += b.rows_height;
        offset += n->characters;
        rows += n->newlines;
        walk(n->right);
    }

    void visit(const node& n, const layout_block& b) {
        layout_walker walker;
        walker.init(record, offset);
        // The entry state carries the unfinished line over from the nodes before, so a node can be
        // replayed without walking its predecessors.
        walker.state = b.entry;
        walker.y = y;
        walker.visitor = &visitor;
        visitor.enter_node(n, offset, rows, y);
        for (uint32_t i = 0; i < n.token_count; ++i) {
            walker.place_token(n.tokens[i]);
            // Tested after placing, so the token that reaches the end is still handed over. For
            // region 11..13 in "alpha beta gamma" the position is 11 after the second blank, so
            // "gamma" is placed too, and the walk stops at 16.
            if (limits.region_walk && walker.position >= limits.region_end)
                break;
        }
    }
};

} // namespace

void walk_layout(TokenStorage& storage, uint32_t k, const layout_walk_limits& limits,
                 int64_t tokenize_to, layout_walk_visitor& visitor) {
    // An unknown layout index produces no callbacks at all, so visitors must give a sensible
    // result when nothing was entered.
    if (k >= storage.layout_count())
        return;
    if (tokenize_to >= 0)
        storage.tokenize_up_to(tokenize_to);
    // Must come after lexing and before the root is read: the walk relies on the layout blocks
    // stored in the nodes.
    storage.update_layouts();
    tree_walk walk{storage, k, limits, visitor, storage.layout(k)};
    walk.walk(storage.root());
}

namespace {

// Keeps the state of the last line started at or before the position.
class indentation_visitor final : public layout_walk_visitor {
public:
    explicit indentation_visitor(int64_t position) : m_position(position) {}
    void run(const TokenRecord*, const char32_t*, const char32_t*, int64_t at, double, double,
             double) override {
        // line_started carries no text position, so the start of the latest run stands for it.
        m_last_run = at;
    }
    void newline(const TokenRecord*, int64_t, double, double, double) override {}
    void fold_marker(int64_t, double, double, double) override {}
    void line_started(const layout_state& state, double) override {
        if (m_last_run < m_position)
            found = state;
    }
    layout_state found = layout_state::start(0);

private:
    int64_t m_position;
    int64_t m_last_run = -1;
};

} // namespace

layout_state indentation_at(TokenStorage& storage, uint32_t k, int64_t position) {
    if (k >= storage.layout_count())
        return layout_state::start(0);
    position = std::clamp<int64_t>(position, 0, storage.size());
    // One past the position, because the visitor compares with "less than": for position 5 a last
    // run at 5 still counts and one at 6 does not.
    indentation_visitor v(position + 1);
    v.found = layout_state::start(storage.layout(k).line_height());
    layout_walk_limits limits;
    // Vertically unbounded in practice, so the region alone selects the nodes.
    limits.clip = {0, -1e300, 1e300, 1e300};
    limits.region_walk = true;
    limits.region_begin = position;
    limits.region_end = position + 1;
    walk_layout(storage, k, limits, position + 1, v);
    return v.found;
}

// --- gutter ---

gutter_walk_visitor::gutter_walk_visitor(TokenStorage& storage, uint32_t k, const layout_rect& clip)
    : m_storage(storage), m_k(k), m_clip(clip),
      m_line_height(k < storage.layout_count() ? storage.layout(k).line_height() : 1),
      m_padding_top(k < storage.layout_count() ? storage.layout(k).line_padding_top : 0) {}

void gutter_walk_visitor::enter_node(const TokenStorage::node&, int64_t offset, int64_t rows_before,
                                     double top) {
    // Later nodes continue lines the visitor already follows; only the first one needs a lookup.
    if (m_started)
        return;
    m_started = true;
    // The logical line in progress where the walk begins: its real start, row and top.
    int32_t row = 0;
    m_storage.row_of(offset, row);
    (void)rows_before;
    int64_t begin = m_storage.find_row_start(row);
    double pad = std::max<double>(m_padding_top, 0.0);
    // layout_point gives the y of the text, below the top padding, so the padding is taken off:
    // with padding 2 and a text y of 18 the line's top is 16. A line starting right at the node
    // uses the walk's own y.
    double line_top = begin < offset ? m_storage.layout_point(m_k, begin).y - pad : top;
    m_current = {line_top, line_top + m_padding_top, 0, row, begin, 0};
}

void gutter_walk_visitor::newline(const TokenRecord*, int64_t position, double, double row_top,
                                  double) {
    m_current.bottom = row_top + m_line_height;
    m_current.end = position;
    // A line whose bottom equals the clip's top is kept, one whose top equals the clip's bottom is
    // not: for clip 16..32, a line at 0..16 stays and one at 32..48 is dropped.
    if (!(m_current.bottom < m_clip.y0) && m_current.top < m_clip.y1)
        lines.push_back(m_current);
    double next_top = row_top + m_line_height;
    // The line feeds of folded text are not walked: the next line's row comes from the storage.
    int32_t row = 0;
    m_storage.row_of(position + 1, row);
    m_current = {next_top, next_top + m_padding_top, 0, row, position + 1, 0};
}

void gutter_walk_visitor::finish() {
    if (!m_started)
        return;
    int64_t end = m_storage.size();
    // The last line shown: it ends at the text's end unless a later line feed was not walked.
    if (m_current.begin > end)
        return;
    int32_t row = 0;
    m_storage.row_of(m_current.begin, row);
    // The walk may have stopped at the clip before this line's feed, so the end is looked up. In
    // "abc\ndef" row 0 ends at 4 - 1 = 3; row 1 has no next row, gets -1 here and ends at the
    // text's size, 7.
    int64_t next =
        row + 1 <= m_storage.root()->total_newlines() ? m_storage.find_row_start(row + 1) : -1;
    m_current.end = next > 0 ? next - 1 : end;
    m_current.bottom = m_current.top + m_line_height;
    if (m_current.top < m_clip.y1 && !(m_current.bottom < m_clip.y0))
        lines.push_back(m_current);
}

// --- objects ---

namespace {

class objects_visitor final : public layout_walk_visitor {
public:
    explicit objects_visitor(std::vector<object_rect>& out) : m_out(out) {}
    void run(const TokenRecord*, const char32_t*, const char32_t*, int64_t, double, double,
             double) override {}
    void newline(const TokenRecord*, int64_t, double, double, double) override {}
    void fold_marker(int64_t, double, double, double) override {}
    void object(const TokenRecord*, PhantomObject* object, double x0, double y0, double x1,
                double y1) override {
        // Nothing is filtered by the clip here, so callers can receive rectangles outside it from
        // a visited node. The object pointer is passed on as received.
        m_out.push_back({x0, y0, x1, y1, object});
    }

private:
    std::vector<object_rect>& m_out;
};

// Records each visual line as the layout replays it; the records of a logical line learn its
// start when its line feed is met.
class fold_lines_visitor final : public layout_walk_visitor {
public:
    fold_lines_visitor(TokenStorage& storage, uint32_t k) : m_storage(storage), m_k(k) {}
    void enter_node(const TokenStorage::node& n, int64_t offset, int64_t, double top) override {
        if (m_entered)
            return;
        m_entered = true;
        // The logical line in progress where the walk begins has its real start; when its text
        // began in a node not walked, the visual line the walk enters on still gets its record.
        int32_t row = 0;
        m_storage.row_of(offset, row);
        m_line_start = m_storage.find_row_start(row);
        const layout_state& entry = n.layout_blocks[m_k].entry;
        if (m_line_start < offset && entry.ws_done) {
            add(top, entry.indent_level);
            m_line_has_text = true;
        }
    }
    void run(const TokenRecord*, const char32_t*, const char32_t*, int64_t, double, double,
             double) override {}
    void line_started(const layout_state& state, double row_top) override {
        // A wrap may already have made a record for this row before its first text was met; that
        // record gets the depth, so the row is not recorded twice.
        if (m_row_open && !records.empty() && records.back().y == row_top) {
            records.back().depth = state.indent_level;
        } else {
            add(row_top, state.indent_level);
        }
        m_line_has_text = true;
        m_row_open = false;
    }
    void row_wrapped(double row_top) override {
        // A row begun by a wrap takes the depth of the line's last added record, or 0 if the line
        // has none yet.
        add(row_top, m_depth_now);
        m_row_open = true;
    }
    void fold_marker(int64_t, double, double row_top, double) override {
        m_marker_top = row_top;
        // The marker's own new row (if any) was reported first.
        if (!records.empty() && records.size() > m_line_first)
            records.back().folded = true;
        else
            m_fold_pending = true;
    }
    void newline(const TokenRecord*, int64_t position, double, double row_top, double) override {
        if (!m_line_has_text) {
            fold_line blank;
            blank.y = row_top;
            blank.blank = true;
            records.push_back(blank);
            if (m_fold_pending)
                records.back().folded = true;
        }
        m_fold_pending = false;
        finish_line(position + 1);
    }
    void finish() {
        // A last line without text whose only content is a fold marker.
        if (!m_line_has_text && m_fold_pending) {
            fold_line blank;
            blank.y = m_marker_top;
            blank.blank = true;
            blank.folded = true;
            records.push_back(blank);
        }
        // Gives the last line's records their position; -1 says that no line follows.
        finish_line(-1);
    }

    std::vector<fold_line> records;

private:
    void add(double y, uint16_t depth) {
        fold_line r;
        r.y = y;
        r.depth = depth;
        r.folded = m_fold_pending;
        m_fold_pending = false;
        m_depth_now = depth;
        records.push_back(r);
    }
    // Stamps the line start on the records gathered since the previous line feed, then clears the
    // per-line state for the next line.
    void finish_line(int64_t next_start) {
        for (size_t i = m_line_first; i < records.size(); ++i)
            records[i].position = m_line_start;
        m_line_first = records.size();
        m_line_has_text = false;
        m_row_open = false;
        m_depth_now = 0;
        if (next_start >= 0)
            m_line_start = next_start;
    }

    TokenStorage& m_storage;
    uint32_t m_k;
    double m_marker_top = 0;
    bool m_entered = false;
    bool m_line_has_text = false;
    bool m_row_open = false;
    bool m_fold_pending = false;
    uint16_t m_depth_now = 0;
    size_t m_line_first = 0;
    int64_t m_line_start = 0;
};

} // namespace

void object_rects(TokenStorage& storage, uint32_t k, std::vector<object_rect>& out,
                  const layout_rect& clip, int64_t tokenize_to) {
    objects_visitor v(out);
    layout_walk_limits limits;
    limits.clip = clip;
    walk_layout(storage, k, limits, tokenize_to, v);
}

std::vector<fold_line> fold_lines(TokenStorage& storage, uint32_t k, const layout_rect& clip) {
    fold_lines_visitor v(storage, k);
    layout_walk_limits limits;
    limits.clip = clip;
    walk_layout(storage, k, limits, -1, v);
    v.finish();
    std::vector<fold_line> out;
    double h = k < storage.layout_count() ? storage.layout(k).line_height() : 1;
    for (const fold_line& r : v.records) {
        // Stricter than the walk's own test, which lets in whole nodes: with height 16, a row at y
        // 0 is left out of a clip that starts at 16.
        if (r.y < clip.y1 && clip.y0 < r.y + h)
            out.push_back(r);
    }
    // A blank line takes the depth of the next line below it that is not blank.
    uint16_t below = 0;
    // Runs bottom-up so that a depth spreads over a series of blanks: 1, blank, blank, 2 becomes
    // 1, 2, 2, 2. Blanks with no text line below them in the clipped result get 0.
    for (size_t i = out.size(); i-- > 0;) {
        if (out[i].blank)
            out[i].depth = below;
        else
            below = out[i].depth;
    }
    return out;
}
