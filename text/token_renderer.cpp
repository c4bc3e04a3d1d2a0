// The layout half of every token renderer: registering the renderer's layout with the storage on
// first use, releasing it with the renderer, and the geometric questions a view asks of it. The
// text view control's renderer adds the drawing; a view without one still lays its text out with
// this.

#include "token_renderer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "measuring_font.h"
#include "token_storage.h"
#include "token_tree.h"

TokenRenderer::~TokenRenderer() {
    if (m_handle.entry)
        m_handle.tracker->release_layout(m_handle);
}

void TokenRenderer::ensure_layout() {
    if (m_handle.entry || !m_params.storage)
        return;
    layout_record record;
    record.measuring_font = m_params.fonts[0];
    for (int i = 0; i < 4; ++i)
        record.style_fonts[i] = m_params.fonts[i];
    record.tab_width = m_params.tab_width;
    record.line_padding_top = m_params.line_padding_top;
    record.line_padding_bottom = m_params.line_padding_bottom;
    // Word wrap with no width at all (a view not measured yet) does not wrap.
    record.wrap_width =
        m_params.word_wrap && m_params.wrap_width > 0 ? m_params.wrap_width : FLT_MAX;
    record.indent_subsequent_lines = m_params.indent_subsequent_lines ? 1 : 0;
    record.folds = m_params.folds;
    m_handle = m_params.storage->add_layout(record);
}

uint32_t TokenRenderer::layout_index() {
    ensure_layout();
    return m_handle.index();
}

vec2 TokenRenderer::content_size() {
    uint32_t k = layout_index();
    TokenStorage& s = *m_params.storage;
    // Up to date with what is lexed: lexing the rest of the text is the drawing's business, as
    // far as it shows.
    s.update_layouts();
    const layout_block& b = s.root()->layout_blocks[k];
    double last = b.subtree_last_row_height != 0 ? b.subtree_last_row_height : b.last_row_height;
    // The selection border of the colour scheme is at least a pixel.
    return {std::max(b.max_width, b.children_max_width),
            b.rows_height + b.children_rows_height + last + 1.0};
}

namespace {

struct rect_walk {
    uint32_t k;
    const layout_rect& r;
    double y = 0;
    int64_t offset = 0;
    bool found = false;
    SelectionRegion result{0, 0};

    void visit(const TokenStorage::node* n) {
        if (!n)
            return;
        const layout_block& b = n->layout_blocks[k];
        double subtree =
            b.rows_height + b.children_rows_height +
            (b.subtree_last_row_height != 0 ? b.subtree_last_row_height : b.last_row_height);
        if (!(y < r.y1 && r.y0 <= y + subtree)) {
            y += b.rows_height + b.children_rows_height;
            offset += n->total_characters();
            return;
        }
        visit(n->left);
        if (y < r.y1 && r.y0 <= y + b.rows_height + b.last_row_height) {
            SelectionRegion own(offset, offset + n->characters);
            result = found ? SelectionRegion::cover(result, own) : own;
            found = true;
        }
        y += b.rows_height;
        offset += n->characters;
        visit(n->right);
    }
};

} // namespace

SelectionRegion TokenRenderer::region_in_rect(const layout_rect& r) {
    uint32_t k = layout_index();
    TokenStorage& s = *m_params.storage;
    s.update_layouts();
    rect_walk walk{k, r};
    walk.visit(s.root());
    return SelectionRegion(walk.result.begin(), walk.result.end(), -1.0);
}

vec2 TokenRenderer::text_to_layout(int64_t position) {
    layout_xy p = m_params.storage->layout_point(layout_index(), position);
    return {std::floor(p.x + 0.5), std::floor(p.y + 0.5)};
}

double TokenRenderer::gutter_width(bool line_numbers) {
    // Lengths at one pixel per unit: the text view control scales them for its screen.
    if (!line_numbers)
        return 14;
    // The last row by the line ends before the text's end (its column would walk a long line).
    int32_t row = 0;
    m_params.storage->row_of(m_params.storage->size(), row);
    float digits = std::ceil(std::log10(static_cast<float>(row) + 2.0f));
    double advance = m_params.fonts[0] ? m_params.fonts[0]->char_width(U'0') : 0.0;
    return std::ceil(14 + advance * std::max(2.0f, digits)) + 3;
}
