#pragma once
// The walks of a view's layout: every drawing and placing step of the token renderer goes down the
// storage's node tree, skips the subtrees that lie outside its rectangle (and, for region walks,
// outside its region) by their stored sums, and replays the storage's own line breaking
// (layout_walker) over the nodes it visits, from each node's stored entry state. The walks differ
// only in their visitor, so what they hand over lies exactly where the storage's layout queries
// place it. A walk costs the visited tokens plus one path down the tree. UI thread only.

#include <cstdint>
#include <vector>

#include "layout_tracker.h"
#include "token_renderer.h"
#include "token_storage.h"

// A visitor of a walk: the pieces of the nodes visited (layout_visitor), told first which node
// it is in.
class layout_walk_visitor : public layout_visitor {
public:
    // `offset`: the text position of the node's first character; `rows_before`: the line feeds
    // before it; `top`: the walk's y at the node.
    virtual void enter_node(const TokenStorage::node& n, int64_t offset, int64_t rows_before,
                            double top) {
        (void)n;
        (void)offset;
        (void)rows_before;
        (void)top;
    }
};

// The limits of a walk: a clip in layout coordinates and, for region walks, a region.
struct layout_walk_limits {
    layout_rect clip;
    bool region_walk = false;
    int64_t region_begin = 0;
    int64_t region_end = 0;
};

// Has the storage lex up to `tokenize_to` and lay out what it has, then walks layout `k`. A
// region walk stops in each node after the token that reaches the region's end; what lies before
// the region inside a visited node is laid out (so positions are right) and handed over too: the
// visitor keeps what it wants.
void walk_layout(TokenStorage& storage, uint32_t k, const layout_walk_limits& limits,
                 int64_t tokenize_to, layout_walk_visitor& visitor);

// The state of the layout at the start of the line that holds `position` after its leading
// blanks (the indentation depth and block counters of that line), found by walking the node that
// holds the position; the start state when the text is empty.
layout_state indentation_at(TokenStorage& storage, uint32_t k, int64_t position);

// One embedded object met by the objects walk.
struct object_rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    PhantomObject* object = nullptr;
};

// The objects walk: appends the rectangle of every embedded object of layout `k` in the nodes
// that meet `clip`, after having the storage lex up to `tokenize_to` (none when negative).
void object_rects(TokenStorage& storage, uint32_t k, std::vector<object_rect>& out,
                  const layout_rect& clip, int64_t tokenize_to);

// One visual line of the fold-lines walk.
struct fold_line {
    // The top of the visual line.
    double y = 0;
    // The indentation depth of the line's first run that is not blank, or of the line below it
    // for a blank line.
    uint16_t depth = 0;
    // The start of the logical line the visual line belongs to.
    int64_t position = 0;
    // The logical line reached its line feed without a run that is not blank.
    bool blank = false;
    // A folded region starts on the line.
    bool folded = false;
};

// The fold-lines walk: one record per visual line of layout `k` that meets `clip` vertically, in
// order; a logical line with text has a record for its first non-blank run and one for each
// visual line a wrap or a fold marker begins.
std::vector<fold_line> fold_lines(TokenStorage& storage, uint32_t k, const layout_rect& clip);

// One logical line of the gutter walk.
struct gutter_line {
    double top = 0;
    // top + line padding top.
    double text_top = 0;
    double bottom = 0;
    int64_t row = 0;
    int64_t begin = 0;
    // The position of the line's LF (or the end of the text for the last line).
    int64_t end = 0;
};

// Calls `line` for every logical line whose rows meet `clip` vertically, in order.
template <class F>
void walk_gutter_lines(TokenStorage& storage, uint32_t k, const layout_rect& clip, F&& line);

// --- implementation of the template ---

class gutter_walk_visitor final : public layout_walk_visitor {
public:
    gutter_walk_visitor(TokenStorage& storage, uint32_t k, const layout_rect& clip);
    void enter_node(const TokenStorage::node& n, int64_t offset, int64_t rows_before,
                    double top) override;
    void run(const TokenRecord*, const char32_t*, const char32_t*, int64_t, double, double,
             double) override {}
    void newline(const TokenRecord* token, int64_t position, double x, double row_top,
                 double width) override;
    void fold_marker(int64_t, double, double, double) override {}
    // The lines completed so far and, at the end, the last one.
    std::vector<gutter_line> lines;
    void finish();

private:
    TokenStorage& m_storage;
    uint32_t m_k;
    layout_rect m_clip;
    double m_line_height;
    double m_padding_top;
    bool m_started = false;
    gutter_line m_current;
    int64_t m_rows = 0;
    double m_last_row_top = 0;
};

template <class F>
void walk_gutter_lines(TokenStorage& storage, uint32_t k, const layout_rect& clip, F&& line) {
    gutter_walk_visitor v(storage, k, clip);
    layout_walk_limits limits;
    limits.clip = clip;
    walk_layout(storage, k, limits, -1, v);
    v.finish();
    for (const gutter_line& l : v.lines)
        line(l);
}
