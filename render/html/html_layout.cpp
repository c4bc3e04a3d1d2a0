// Block and inline flow layout of the mini-HTML engine.
//
// The layout tree holds block contexts (one per block or list-item element) and inline contexts
// (runs of inline content). Inline content is one flat list of items in which an inline box is a
// begin and an end marker around its content, so both building and walking it need no recursion.
#include "html/html_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "box_border.h"
#include "html/html_document.h"
#include "html/html_font.h"

namespace minihtml {

namespace {

enum class item_kind : uint8_t { text, line_break, break_opportunity, atomic, box_begin, box_end };

struct inline_item {
    item_kind kind;
    substring text;
    const css_style* style;
    const dom_node* node;
    double width = 0;
    double height = 0;
};

struct render_node {
    virtual ~render_node() = default;
};

struct inline_context : render_node {
    std::vector<inline_item> items;
    double hanging_indent = 0;
};

struct block_context : render_node {
    const css_style* style = nullptr;
    std::vector<std::unique_ptr<render_node>> children;
};

// The bytes C2 A0 of a no-break space do not match, so it is measured as part of a word and is
// neither collapsed nor broken at.
bool is_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool has_background(const css_style& s) {
    return (s.background_color >> 24) != 0;
}
bool has_border(const css_style& s) {
    return border_is_visible(s.borders());
}

// Side arrays run top, right, bottom, left, so index 3 is the left side and 1 the right.
double left_edge(const css_style& s) {
    return s.borders().widths[3] + s.paddings[3];
}
double right_edge(const css_style& s) {
    return s.paddings[1] + s.borders().widths[1];
}

// Offsets of a relatively positioned style: (left, else -right, else 0; top, else -bottom).
vec2 relative_offset(const css_style& s) {
    if (s.position != 1)
        return {0, 0};
    // A non-finite offset counts as not set. With left unset and right 5 the shift is -5, and with
    // both set left wins.
    auto pick = [](float a, float b) {
        return std::isfinite(a) ? double(a) : std::isfinite(b) ? -double(b) : 0.0;
    };
    return {pick(s.offsets[3], s.offsets[1]), pick(s.offsets[0], s.offsets[2])};
}

double text_width(const css_style& s, substring text) {
    return s.font_face ? s.font_face->text_width(text) : 0;
}

// U+2022 and U+00A0.
const substring bullet(list_bullet_text, list_bullet_text + 5);

// ---- building the layout tree ----

inline_context* first_inline_context(render_node* node) {
    std::vector<render_node*> stack{node};
    while (!stack.empty()) {
        render_node* n = stack.back();
        stack.pop_back();
        if (auto* ic = dynamic_cast<inline_context*>(n))
            return ic;
        auto* b = static_cast<block_context*>(n);
        for (auto it = b->children.rbegin(); it != b->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

// Flattens one inline element and its inline descendants into items, depth first. A child with
// another display value is left out along with its subtree.
void build_inline_items(const document& doc, const element_node& root,
                        std::vector<inline_item>& items) {
    struct frame {
        const element_node* e;
        size_t next = 0;
        bool boxed = false;
    };
    std::vector<frame> stack;
    auto enter = [&](const element_node& e) {
        const css_style& s = e.style;
        if (e.tag == names::br) {
            items.push_back({item_kind::line_break, {}, &s, &e});
            return;
        }
        if (e.tag == names::wbr) {
            items.push_back({item_kind::break_opportunity, {}, &s, &e});
            return;
        }
        if (e.tag == names::img) {
            // A negative size means not set. A size that is set wins over the image's own: width
            // 20 with no height on a 100 by 50 image gives 20 by 50.
            double w = s.width, h = s.height;
            const substring* src = e.attribute(names::src);
            if ((w < 0 || h < 0) && src && doc.images) {
                image_extent size = doc.images->image_size(src->to_string());
                if (w < 0)
                    w = size.width;
                if (h < 0)
                    h = size.height;
            }
            items.push_back({item_kind::atomic, {}, &s, &e, w, h});
            return;
        }
        bool boxed = s.paddings[0] != 0 || s.paddings[1] != 0 || s.paddings[2] != 0 ||
                     s.paddings[3] != 0 || has_background(s) || has_border(s) || s.position == 1;
        if (boxed)
            items.push_back({item_kind::box_begin, {}, &s, &e});
        stack.push_back({&e, 0, boxed});
    };
    enter(root);
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next == f.e->children.size()) {
            if (f.boxed)
                items.push_back({item_kind::box_end, {}, &f.e->style, f.e});
            stack.pop_back();
            continue;
        }
        // The index moves on before enter is called, because enter may grow the stack and leave f
        // dangling.
        const dom_node* child = f.e->children[f.next++].get();
        if (auto* t = dynamic_cast<const text_node*>(child)) {
            items.push_back({item_kind::text, t->text, &f.e->style, t});
            continue;
        }
        auto* ce = static_cast<const element_node*>(child);
        if (ce->style.display == css_style::inline_)
            enter(*ce);
    }
}

// Each block or list item becomes a block context, and a run of inline content between blocks
// shares one inline context, created when its first piece turns up. The root becomes a block
// whatever its display value is.
std::unique_ptr<block_context> build_block_context(const document& doc, const element_node& root) {
    struct frame {
        const element_node* e;
        block_context* block;
        size_t next = 0;
        inline_context* current = nullptr;
    };
    auto top = std::make_unique<block_context>();
    top->style = &root.style;
    std::vector<frame> stack{{&root, top.get()}};
    while (!stack.empty()) {
        frame& f = stack.back();
        if (f.next == f.e->children.size()) {
            if (f.e->style.display == css_style::list_item) {
                // Done once the children are built, since the first inline content may sit in a
                // nested block. An item without inline content gets no bullet.
                if (inline_context* ic = first_inline_context(f.block)) {
                    ic->items.insert(ic->items.begin(),
                                     {item_kind::text, bullet, &f.e->style, f.e});
                    // The pen starts this far to the left, so the bullet ends where the text
                    // begins: with a content edge at 40 and a bullet 9 wide, the bullet starts at
                    // 31 and the text at 40.
                    ic->hanging_indent = text_width(f.e->style, bullet);
                }
            }
            stack.pop_back();
            continue;
        }
        const dom_node* child = f.e->children[f.next++].get();
        auto ensure_inline = [&]() {
            if (!f.current) {
                auto ic = std::make_unique<inline_context>();
                f.current = ic.get();
                f.block->children.push_back(std::move(ic));
            }
            return f.current;
        };
        if (auto* t = dynamic_cast<const text_node*>(child)) {
            ensure_inline()->items.push_back({item_kind::text, t->text, &f.e->style, f.e});
            continue;
        }
        auto* ce = static_cast<const element_node*>(child);
        int display = ce->style.display;
        if (display == css_style::block || display == css_style::list_item) {
            auto b = std::make_unique<block_context>();
            b->style = &ce->style;
            block_context* raw = b.get();
            f.block->children.push_back(std::move(b));
            // Inline content after this block needs a new context to stay below it. This has to
            // precede the push, which may invalidate f.
            f.current = nullptr;
            stack.push_back({ce, raw});
        } else if (display == css_style::inline_) {
            build_inline_items(doc, *ce, ensure_inline()->items);
        }
    }
    return top;
}

// Frees a layout tree without recursion.
void free_tree(std::unique_ptr<block_context> root) {
    std::vector<std::unique_ptr<render_node>> pending;
    pending.push_back(std::move(root));
    while (!pending.empty()) {
        std::unique_ptr<render_node> n = std::move(pending.back());
        pending.pop_back();
        // The moved-out slots are null, so destroying n frees one node and does not descend.
        if (auto* b = dynamic_cast<block_context*>(n.get()))
            for (auto& c : b->children)
                pending.push_back(std::move(c));
    }
}

// ---- inline layout ----

struct open_box {
    const css_style* style;
    double start_x;
    double end_x = 0;
    bool ended = false;
    bool from_earlier_line = false;
    // Opened after everything kept on the line being finished: drawn from the next line on.
    bool deferred = false;
    size_t open_index; // line item count when it opened
    vec2 offset;
};

// A piece whose x is known but whose y has to wait, because the baseline depends on the tallest
// piece of the finished line.
struct pending_piece {
    placed_item item;
    double ascent, descent, gap, half_leading;
    vec2 offset;
    double left_edges, right_edges;
};

// Fills lines from left to right and remembers the last place where a break is allowed. When a
// piece runs past the right edge, what follows that place moves to the next line. One object
// serves one inline context: call layout_items once, then read extent and y.
class line_builder {
public:
    line_builder(vec2 position, vec2 origin, double width, double hanging, layout_result& out)
        : m_origin(origin), m_left(position.x), m_width(width), m_pen(position.x - hanging),
          m_y(position.y), m_extent(position.x), m_out(out) {}

    void layout_items(const std::vector<inline_item>& items);
    double extent() const { return m_extent; }
    double y() const { return m_y; }

private:
    void place_text_run(const inline_item& item, substring run, bool space, double left,
                        double right);
    void append_piece(const inline_item& item, substring text, double width, double height,
                      double left, double right);
    void finish_line(double right_end);
    vec2 offset() const {
        vec2 o{0, 0};
        for (const vec2& v : m_offsets) {
            o.x += v.x;
            o.y += v.y;
        }
        return o;
    }

    // The summed relative shifts of the enclosing blocks, added on output so that they do not
    // affect wrapping or the reported extent.
    vec2 m_origin;
    double m_left;
    double m_width;
    double m_pen;
    double m_y;
    // A right edge in the same coordinates as the pen, not a width.
    double m_extent;
    layout_result& m_out;
    std::vector<pending_piece> m_line;
    // The last break opportunity on this line.
    bool m_has_break = false;
    size_t m_break_count = 0;
    // The pen before and after the space at the break: the line ends at the first, and the second
    // becomes the left edge of the next line.
    double m_break_pen = 0;
    double m_break_pen_after = 0;
    // Set when that space was placed as a piece; a wrap then drops it.
    bool m_break_space_item = false;
    // Starts true so that white space at the start of the content is dropped.
    bool m_after_space = true;
    // Held by pointer because m_box_stack keeps raw pointers to the boxes, which must stay put
    // while this vector grows or is rebuilt.
    std::vector<std::unique_ptr<open_box>> m_boxes; // drawn boxes running on this line
    std::vector<open_box*> m_box_stack;             // enclosing boxes; null when not drawn
    std::vector<vec2> m_offsets;                    // relative offsets of the enclosing boxes
};

void line_builder::layout_items(const std::vector<inline_item>& items) {
    // The edges each item carries: those of the boxes that begin right before it (left) and end
    // right after it (right).
    size_t n = items.size();
    std::vector<double> left(n, 0), right(n, 0);
    double pending_left = 0;
    for (size_t i = 0; i < n; ++i) {
        if (items[i].kind == item_kind::box_begin) {
            pending_left += left_edge(*items[i].style);
            continue;
        }
        if (items[i].kind == item_kind::box_end) {
            pending_left = 0;
            continue;
        }
        left[i] = pending_left;
        pending_left = 0;
        for (size_t j = i + 1; j < n && items[j].kind == item_kind::box_end; ++j)
            right[i] += right_edge(*items[j].style);
    }

    for (size_t i = 0; i < n; ++i) {
        const inline_item& item = items[i];
        switch (item.kind) {
        case item_kind::box_begin: {
            const css_style& s = *item.style;
            // Pushed even when it is zero, so that each end marker can pop one, and pushed before
            // offset() is called so that the box includes its own shift.
            m_offsets.push_back(relative_offset(s));
            if (has_background(s) || has_border(s)) {
                // Boxes opening together start after the edges of those opened before them.
                double enclosing = 0;
                // The pen has not passed any of these edges yet. With the pen at 10, an outer edge
                // of 3 and an inner edge of 2, the outer box starts at 10, the inner at 13 and the
                // text at 15.
                for (size_t j = i; j-- > 0 && items[j].kind == item_kind::box_begin;)
                    enclosing += left_edge(*items[j].style);
                m_boxes.push_back(std::make_unique<open_box>(open_box{
                    &s, m_pen + enclosing, 0, false, false, false, m_line.size(), offset()}));
                m_box_stack.push_back(m_boxes.back().get());
            } else {
                m_box_stack.push_back(nullptr);
            }
            break;
        }
        case item_kind::box_end: {
            if (!m_box_stack.empty()) {
                open_box* box = m_box_stack.back();
                m_box_stack.pop_back();
                if (box) {
                    double enclosing = 0;
                    for (size_t j = i + 1; j < n && items[j].kind == item_kind::box_end; ++j)
                        enclosing += right_edge(*items[j].style);
                    box->end_x = m_pen - enclosing;
                    box->ended = true;
                }
            }
            if (!m_offsets.empty())
                m_offsets.pop_back();
            break;
        }
        case item_kind::line_break:
            // An empty line has no pieces to take a height from, so it advances by the line height
            // and adds no line to the result.
            if (m_line.empty())
                m_y += item.style->line_height;
            else
                finish_line(m_pen);
            m_pen = m_left;
            break;
        case item_kind::break_opportunity:
            if (!m_after_space) {
                m_has_break = true;
                m_break_count = m_line.size();
                m_break_pen = m_break_pen_after = m_pen;
                m_break_space_item = false;
            }
            break;
        case item_kind::atomic:
            append_piece(item, substring(), item.width, item.height, left[i], right[i]);
            m_after_space = false;
            break;
        case item_kind::text: {
            const char* p = item.text.begin;
            const char* end = item.text.end;
            // Splits the text into runs of spaces and runs of other bytes. A run takes its kind
            // from its first byte, so it is at least one byte long and the loop ends.
            while (p < end) {
                bool space = is_space(static_cast<unsigned char>(*p));
                const char* q = p;
                while (q < end && is_space(static_cast<unsigned char>(*q)) == space)
                    ++q;
                place_text_run(item, substring(p, q), space, p == item.text.begin ? left[i] : 0,
                               q == end ? right[i] : 0);
                p = q;
            }
            break;
        }
        }
    }
    if (!m_line.empty())
        finish_line(m_pen);
}

void line_builder::place_text_run(const inline_item& item, substring run, bool space, double left,
                                  double right) {
    const css_style& s = *item.style;
    if (!space) {
        append_piece(item, run, text_width(s, run), 0, left, right);
        m_after_space = false;
        return;
    }
    // White space after white space collapses to nothing, also across elements, unless it has to
    // carry a left edge.
    if (m_after_space && left == 0)
        return;
    m_has_break = true;
    m_break_count = m_line.size();
    m_break_pen = m_pen;
    m_break_space_item = false;
    substring blank(" ");
    double advance = text_width(s, blank);
    // A space becomes a piece when it would show or carry an edge and still fits; otherwise the
    // pen just moves. Testing the fit first keeps append_piece from wrapping on the space itself.
    bool visible = s.underline || has_background(s) || left != 0 || right != 0;
    if (visible && m_pen + left + advance + right <= m_left + m_width) {
        append_piece(item, blank, advance, 0, left, right);
        m_break_space_item = true;
    } else {
        m_pen += left + advance + right;
    }
    m_break_pen_after = m_pen;
    m_after_space = right == 0;
}

void line_builder::append_piece(const inline_item& item, substring text, double width,
                                double height, double left, double right) {
    const css_style& s = *item.style;
    pending_piece piece;
    piece.item.style = &s;
    piece.item.text = text;
    piece.item.node = item.node;
    piece.item.content = {m_pen + left, 0, m_pen + left + width, 0};
    piece.left_edges = left;
    piece.right_edges = right;
    piece.offset = offset();
    // Empty text marks an image, which stands on the baseline with its full height above it.
    if (text.empty()) {
        piece.ascent = height;
        piece.descent = 0;
        piece.gap = 0;
    } else {
        const font_face* f = s.font_face;
        piece.ascent = f ? f->ascent() : 0;
        piece.descent = f ? f->descent() : 0;
        piece.gap = f ? f->line_gap() : 0;
    }
    // With a line height of 20, ascent 11, descent 3 and no gap this is 3. It is held at 0 when
    // the font is taller than the line height.
    piece.half_leading =
        std::max((s.line_height - (piece.ascent + piece.descent + piece.gap)) / 2, 0.0);
    m_line.push_back(piece);
    m_pen += left + width + right;

    // A break with no piece before it is not used, as it would leave an empty line; a single word
    // that is too wide then stays and overflows.
    if (m_pen > m_left + m_width && m_has_break && m_break_count > 0) {
        size_t first_taken = m_break_count + (m_break_space_item ? 1 : 0);
        std::vector<pending_piece> taken(m_line.begin() + std::ptrdiff_t(first_taken),
                                         m_line.end());
        m_line.resize(m_break_count);
        // Example with left 0 and width 100: a word ends at 60, a space takes the pen to 65 and
        // the next word of 50 to 115. The line ends at 60, the shift is 65, and the word moves to
        // 0 to 50 with the pen at 50.
        double shift = m_break_pen_after - m_left;
        // Boxes that open only after what stays on this line move with the taken items.
        for (auto& box : m_boxes) {
            if (!box->from_earlier_line && box->open_index >= first_taken) {
                box->start_x -= shift;
                box->end_x -= shift;
                box->open_index -= first_taken;
                box->deferred = true;
            }
        }
        // Has to run before the taken pieces go back, since it clears m_line and the recorded
        // break.
        finish_line(m_break_pen);
        for (pending_piece& p : taken) {
            p.item.content.x0 -= shift;
            p.item.content.x1 -= shift;
            m_line.push_back(p);
        }
        m_pen -= shift;
    }
    m_extent = std::max(m_extent, m_pen);
}

void line_builder::finish_line(double right_end) {
    double A = 0, D = 0, G = 0, H = 0;
    for (const pending_piece& p : m_line) {
        A = std::max(A, p.ascent);
        D = std::max(D, p.descent);
        G = std::max(G, p.gap);
        H = std::max(H, p.half_leading);
    }
    m_extent = std::max(m_extent, right_end);
    double T = m_y;
    // The maxima stack up: from y 0 with ascent 12, descent 4, no gap and half-leading 2, the
    // baseline is at 14 and the bottom at 20.
    double baseline = T + A + G + H;
    double bottom = baseline + D + H;

    for (auto& box : m_boxes) {
        open_box& b = *box;
        if (!b.from_earlier_line && !b.ended && b.open_index >= m_line.size()) {
            b.deferred = true;
            b.open_index = 0;
        }
        if (b.deferred)
            continue;
        const css_style& s = *b.style;
        double a = 0, d = 0, g = 0;
        if (s.font_face) {
            a = s.font_face->ascent();
            d = s.font_face->descent();
            g = s.font_face->line_gap();
        }
        double h = std::max((s.line_height - (a + d + g)) / 2, 0.0);
        box_border border = s.borders();
        corner_radii radii;
        for (int k = 0; k < 4; ++k)
            radii.radii[k] = s.corner_radii[k];
        double x0 = b.from_earlier_line ? m_left : b.start_x;
        double x1 = b.ended ? b.end_x : std::max(m_extent, right_end);
        // A side where the box continues on another line gets no border and square corners.
        // Corners run clockwise from the top left, so 0 and 3 are the left ones.
        if (b.from_earlier_line) {
            border.widths[3] = 0;
            radii.radii[0] = radii.radii[3] = 0;
        }
        if (!b.ended) {
            border.widths[1] = 0;
            radii.radii[1] = radii.radii[2] = 0;
        }
        layout_box piece;
        // Padding and border reach out from the text area without making the line taller, so they
        // may overlap neighbouring lines.
        piece.bounds = {
            x0 + b.offset.x + m_origin.x,
            baseline - a - g - h - s.paddings[0] - border.widths[0] + b.offset.y + m_origin.y,
            x1 + b.offset.x + m_origin.x,
            baseline + d + g + h + s.paddings[2] + border.widths[2] + b.offset.y + m_origin.y};
        piece.background_color = s.background_color;
        piece.radii = radii;
        piece.border = border;
        m_out.boxes.push_back(piece);
    }

    layout_line line;
    line.bounds = {m_left + m_origin.x, T + m_origin.y, right_end + m_origin.x,
                   bottom + m_origin.y};
    for (pending_piece& p : m_line) {
        placed_item item = p.item;
        // A piece with a smaller ascent is pushed down by the difference. With T 0, H 2 and A 12,
        // ascents of 12 and 8 give tops of 2 and 6, and both reach 14.
        double top = T + H + (A - p.ascent) + p.offset.y;
        double x_shift = p.offset.x + m_origin.x;
        item.content.x0 += x_shift;
        item.content.x1 += x_shift;
        item.content.y0 = top + m_origin.y;
        // An image fills its rectangle, so it keeps its own height; the half-leading only
        // widens the rectangle of text.
        item.content.y1 =
            top + (item.text.empty() ? 0 : p.half_leading) + p.ascent + p.descent + m_origin.y;
        item.hit = {item.content.x0 - p.left_edges, item.content.y0 - p.item.style->paddings[0],
                    item.content.x1 + p.right_edges, item.content.y1 + p.item.style->paddings[2]};
        line.items.push_back(item);
    }
    m_out.lines.push_back(std::move(line));
    m_line.clear();
    m_has_break = false;
    m_y = bottom;

    // Ended boxes are done; the others continue on the next line.
    std::vector<std::unique_ptr<open_box>> kept;
    for (auto& box : m_boxes) {
        if (box->deferred) {
            // from_earlier_line stays false, so the box still gets its left border and corners on
            // the next line.
            box->deferred = false;
        } else {
            if (box->ended)
                continue;
            box->from_earlier_line = true;
        }
        kept.push_back(std::move(box));
    }
    m_boxes = std::move(kept);
}

// ---- block layout ----

struct block_result {
    double extent;
    double bottom;
    double bottom_margin;
};

block_result layout_render_node(const render_node& node, vec2 position, vec2 origin, double width,
                                double previous_margin, layout_result& out) {
    if (auto* ic = dynamic_cast<const inline_context*>(&node)) {
        line_builder lb(position, origin, width, ic->hanging_indent, out);
        lb.layout_items(ic->items);
        return {lb.extent(), lb.y(), 0};
    }
    auto* block = dynamic_cast<const block_context*>(&node);
    if (!block)
        return {position.x, position.y, 0};
    const css_style& s = *block->style;
    vec2 rel = relative_offset(s);
    // The shift moves what is drawn for this block and its descendants; the returned extent and
    // bottom leave it out, so siblings stay in place.
    origin.x += rel.x;
    origin.y += rel.y;
    double x = position.x + s.margins[3];
    // Neighbouring margins collapse to the larger one. After a bottom margin of 10, already in
    // position.y, a top margin of 16 adds 6 and one of 8 adds nothing.
    double y = position.y + std::max(s.margins[0] - previous_margin, 0.0);
    box_border border = s.borders();
    size_t box_index = SIZE_MAX;
    if (has_background(s) || border_is_visible(border)) {
        layout_box box;
        // Added before the children so that it comes ahead of their boxes; the far corner is
        // filled in once the height is known.
        box.bounds = {x + origin.x, y + origin.y, 0, 0};
        box.background_color = s.background_color;
        for (int k = 0; k < 4; ++k)
            box.radii.radii[k] = s.corner_radii[k];
        box.border = border;
        // An index, because the children may make the vector reallocate.
        box_index = out.boxes.size();
        out.boxes.push_back(box);
    }
    x += border.widths[3] + s.paddings[3];
    y += border.widths[0] + s.paddings[0];
    double content_top = y;
    // A set width is the content alone, without padding and border. Otherwise the block fills what
    // it is given: 300 less margins of 10, borders of 1 and paddings of 5 on both sides leaves
    // 268.
    double content_width = s.width >= 0 ? s.width
                                        : width - s.margins[3] - s.margins[1] - border.widths[3] -
                                              border.widths[1] - s.paddings[3] - s.paddings[1];
    double extent = x;
    double margin = previous_margin;
    for (const auto& child : block->children) {
        block_result r = layout_render_node(*child, {x, y}, origin, content_width, margin, out);
        // A child that takes no height, such as white space between blocks, must not break the
        // collapse. With a pending margin of 16 it returns 0 at the same y, and 16 is kept.
        margin = r.bottom > y ? r.bottom_margin : std::max(r.bottom_margin, margin);
        y = r.bottom;
        extent = std::max(extent, r.extent);
    }
    if (s.height >= 0)
        y = content_top + s.height;
    y += s.paddings[2] + border.widths[2];
    if (box_index != SIZE_MAX) {
        out.boxes[box_index].bounds.x1 =
            x + content_width + s.paddings[1] + border.widths[1] + origin.x;
        out.boxes[box_index].bounds.y1 = y + origin.y;
    }
    // The extent follows the content reached and not the content width, so the document's width
    // can be less than the width it was laid out in.
    return {extent + s.paddings[1] + border.widths[1] + s.margins[1], y + s.margins[2],
            s.margins[2]};
}

} // namespace

// The result holds pointers to styles, nodes and text of the document, so it must not outlive it.
layout_result layout_document(const document& doc, double width) {
    layout_result out;
    if (!doc.root)
        return out;
    std::unique_ptr<block_context> tree = build_block_context(doc, *doc.root);
    block_result r = layout_render_node(*tree, {0, 0}, {0, 0}, width, 0, out);
    out.width = r.extent;
    out.height = r.bottom;
    // Left to the default destructors, deeply nested blocks would be freed by recursion.
    free_tree(std::move(tree));
    return out;
}

} // namespace minihtml
