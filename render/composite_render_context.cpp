/*
 * Provides two drawing contexts that pass their calls on to others. The first forwards each call
 * to several children, leaving out those whose area a shape's bounds miss; changes of transform,
 * clip and state go to every child, so that they stay in step. The second writes its calls into a
 * byte buffer and does its real work in the destructor: when the bytes equal the previous
 * recording nothing is drawn, otherwise a real context is created and the calls are replayed on
 * it. Every recording method and its case in replay must agree on the order and width of the
 * fields.
 */
#include "composite_render_context.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "font_registry.h"

// --- fan-out ---------------------------------------------------------------------------------

multi_render_context::~multi_render_context() {
    // Destroys the children in the order they were added; the vector's own destructor promises no
    // order.
    for (auto& child : m_children)
        child.reset();
}

// The three vectors run in parallel, with one index for a child, its device rect and its culling
// rect. The empty rect only makes room and is filled in at once by update_culling.
void multi_render_context::add_child(std::unique_ptr<px_render_context> child, rect device_rect) {
    m_children.push_back(std::move(child));
    m_device_rects.push_back(device_rect);
    m_culling.push_back({});
    update_culling();
}

void multi_render_context::update_culling() {
    // Moves the device rect into the coordinates that callers draw in: a child covering x 100 to
    // 200 with its origin at 30 is culled against 70 to 170. The result goes stale when a child's
    // origin moves, so every method that can move it ends by calling this one.
    for (size_t i = 0; i < m_children.size(); ++i)
        m_culling[i] = m_device_rects[i].translated(vec2{0, 0} - m_children[i]->get_origin());
}

template <class Fn> void multi_render_context::for_overlapping(const rect& b, Fn&& fn) {
    for (size_t i = 0; i < m_children.size(); ++i) {
        const rect& r = m_culling[i];
        // The comparisons are strict, so a shape that merely touches a child's edge is skipped,
        // while bounds of zero width inside the child still count.
        if (b.x0 < r.x1 && r.x0 < b.x1 && b.y0 < r.y1 && r.y0 < b.y1)
            fn(*m_children[i]);
    }
}

rect multi_render_context::line_bounds(vec2 from, vec2 to, float width) {
    rect b = thick_line_bounds(from, to, width);
    // One unit more on each side, so that a line running right along a child's edge still reaches
    // that child.
    return {b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1};
}

// Returns false and leaves out untouched when there are no points; the callers then draw nothing.
bool multi_render_context::points_bounds(const vec2* points, uint32_t count, float width,
                                         rect& out) {
    if (count == 0)
        return false;
    rect b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (uint32_t i = 1; i < count; ++i) {
        b.x0 = std::min(b.x0, points[i].x);
        b.y0 = std::min(b.y0, points[i].y);
        b.x1 = std::max(b.x1, points[i].x);
        b.y1 = std::max(b.y1, points[i].y);
    }
    // Half the stroke lies on each side of the outline, plus one unit of margin: width 4 gives 3.
    // A negative width counts as 0.
    double g = std::max(0.0, double(width)) / 2 + 1;
    out = {b.x0 - g, b.y0 - g, b.x1 + g, b.y1 + g};
    return true;
}

// Starts from the run's own box with a margin of one run height on every side, then grows it by
// the ink of each glyph. Without a font there are no ink boxes and the first box has to do. Bounds
// that are too small would make a child miss part of the text.
rect multi_render_context::glyph_bounds(cached_font* font, vec2 origin, const glyph_run& run) {
    double h = std::max(0.0f, run.height);
    rect b{origin.x - h, origin.y - h, origin.x + run.width + h, origin.y + run.height + h};
    fx_font* f = font ? font->font() : nullptr;
    if (!f)
        return b;
    // Marks stacked over or under a glyph are glyphs of their own, moved up or down: each
    // glyph's ink box at its place.
    const glyph_run_entry* e = run.entries();
    for (uint32_t i = 0; i < run.count; ++i) {
        rect ink = f->ink_box(e[i].glyph);
        double x = origin.x + double(e[i].x), y = origin.y + double(e[i].y);
        b.x0 = std::min(b.x0, x + ink.x0);
        b.y0 = std::min(b.y0, y + ink.y0);
        b.x1 = std::max(b.x1, x + ink.x1);
        b.y1 = std::max(b.y1, y + ink.y1);
    }
    return b;
}

void multi_render_context::draw_texture(rect dst, texture_ref tex) {
    for_overlapping(dst, [&](px_render_context& c) { c.draw_texture(dst, tex); });
}

void multi_render_context::draw_box(rect r, color fill, corner_radii radii, box_border border) {
    const float* w = border.widths;
    // The widths run top, right, bottom, left, and the bounds grow outwards by each, so a child
    // that only the border reaches is still called.
    rect b{r.x0 - w[3], r.y0 - w[0], r.x1 + w[1], r.y1 + w[2]};
    for_overlapping(b, [&](px_render_context& c) { c.draw_box(r, fill, radii, border); });
}

void multi_render_context::draw_text(cached_font* font, vec2 origin, color c, substring utf8) {
    // Unshaped text has no known extent here, so every child gets it, with no culling.
    for (auto& child : m_children)
        child->draw_text(font, origin, c, utf8);
}

void multi_render_context::draw_glyphs(cached_font* font, vec2 origin, color c,
                                       const glyph_run* run) {
    if (!run)
        return;
    for_overlapping(glyph_bounds(font, origin, *run),
                    [&](px_render_context& x) { x.draw_glyphs(font, origin, c, run); });
}

void multi_render_context::draw_line(vec2 from, vec2 to, color c, stroke_style style, float width) {
    for_overlapping(line_bounds(from, to, width),
                    [&](px_render_context& x) { x.draw_line(from, to, c, style, width); });
}

void multi_render_context::draw_polyline(const vec2* points, uint32_t count, color c, float width,
                                         float corner_radius, stroke_style style) {
    rect b;
    if (!points_bounds(points, count, width, b))
        return;
    for_overlapping(b, [&](px_render_context& x) {
        x.draw_polyline(points, count, c, width, corner_radius, style);
    });
}

void multi_render_context::draw_polygon(const vec2* points, uint32_t count, color fill,
                                        color stroke, float stroke_width, float corner_radius,
                                        stroke_style style) {
    rect b;
    if (!points_bounds(points, count, stroke_width, b))
        return;
    for_overlapping(b, [&](px_render_context& x) {
        x.draw_polygon(points, count, fill, stroke, stroke_width, corner_radius, style);
    });
}

void multi_render_context::translate(double dx, double dy) {
    for (auto& child : m_children)
        child->translate(dx, dy);
    // The children's origins have just moved, so the culling rects must follow before the next
    // drawing call.
    update_culling();
}

void multi_render_context::scale(double sx, double sy) {
    for (auto& child : m_children)
        child->scale(sx, sy);
    update_culling();
}

// The culling rects stay as they are: they come from device rects and origins alone, and each
// child applies the clip itself.
void multi_render_context::clip_rect(rect r) {
    for (auto& child : m_children)
        child->clip_rect(r);
}

void multi_render_context::save_state() {
    for (auto& child : m_children)
        child->save_state();
}

void multi_render_context::restore_state() {
    for (auto& child : m_children)
        child->restore_state();
    // Restoring may bring back an earlier origin in each child.
    update_culling();
}

void multi_render_context::draw_custom(rect bounds, const void* data1, uint32_t size1,
                                       const void* data2, uint32_t size2, render_custom_fn fn) {
    // The caller's bounds alone decide who is called, so they must cover everything fn paints.
    for_overlapping(bounds, [&](px_render_context& x) {
        x.draw_custom(bounds, data1, size1, data2, size2, fn);
    });
}

// --- recording -------------------------------------------------------------------------------

virtual_render_context::virtual_render_context(byte_buffer* previous,
                                               render_context_factory factory, vec2 origin)
    : m_previous(previous), m_factory(std::move(factory)), m_origin(origin) {
    // A frame often records about as much as the one before, so reserving that size avoids growing
    // the buffer step by step.
    if (m_previous && m_previous->size() > 0)
        m_recording.reserve(m_previous->size());
}

// Ends the recording and draws if needed. Without a previous buffer the recording is simply
// dropped. Otherwise the sizes are compared first and then the bytes, two empty recordings being
// equal, and the factory is called only when they differ. The previous buffer, and the fonts and
// data that the records point to, must therefore still be alive when this object goes.
virtual_render_context::~virtual_render_context() {
    if (!m_previous)
        return;
    if (m_recording.size() == m_previous->size() &&
        (m_recording.size() == 0 ||
         std::memcmp(m_recording.data(), m_previous->data(), m_recording.size()) == 0))
        return;
    std::unique_ptr<px_render_context> real = m_factory ? m_factory() : nullptr;
    if (!real)
        return; // nothing drawn: the tile keeps its old recording, so the next frame tries again
    replay(m_recording.data(), m_recording.size(), *real);
    // Swapped only after the replay, so the caller's buffer describes what was last drawn and
    // serves the next comparison. The old bytes are freed with this object.
    std::swap(m_recording, *m_previous);
}

// Each record starts with its opcode. Drawing records also set m_drawn, by which restore_state
// decides whether the records since the save are worth keeping.
void virtual_render_context::begin(opcode op, bool drawing) {
    m_recording.write_u32(op);
    if (drawing)
        m_drawn = true;
}

void virtual_render_context::write_float(float v) {
    m_recording.append(&v, 4);
}

void virtual_render_context::write_rect(const rect& r) {
    m_recording.write_double(r.x0);
    m_recording.write_double(r.y0);
    m_recording.write_double(r.x1);
    m_recording.write_double(r.y1);
}

void virtual_render_context::write_font(cached_font* font) {
    // The serial makes the bytes differ when a new font sits at the address of an old one; by the
    // address alone the recordings would match and the old glyphs would stay on screen. Replay
    // uses only the pointer.
    m_recording.write_u64(font ? font->serial() : 0);
    m_recording.write_u64(uint64_t(reinterpret_cast<uintptr_t>(font)));
}

// The fields are written one at a time and not as whole structs, so that padding bytes, whose
// content is undefined, can't make two equal frames compare as different.
void virtual_render_context::draw_texture(rect dst, texture_ref tex) {
    begin(op_draw_texture, true);
    write_rect(dst);
    m_recording.write_u32(tex.tint);
    m_recording.write_i32(tex.texture_id);
    m_recording.write_i32(tex.tile);
    write_rect(tex.source);
}

void virtual_render_context::draw_box(rect r, color fill, corner_radii radii, box_border border) {
    begin(op_draw_box, true);
    write_rect(r);
    m_recording.write_u32(fill);
    for (float x : radii.radii)
        write_float(x);
    for (int32_t s : border.styles)
        m_recording.write_i32(s);
    for (float w : border.widths)
        write_float(w);
    for (color c : border.colors)
        m_recording.write_u32(c);
}

void virtual_render_context::draw_text(cached_font* font, vec2 origin, color c, substring utf8) {
    begin(op_draw_text, true);
    write_font(font);
    m_recording.write_double(origin.x);
    m_recording.write_double(origin.y);
    m_recording.write_u32(c);
    m_recording.write_substring(utf8);
}

void virtual_render_context::draw_glyphs(cached_font* font, vec2 origin, color c,
                                         const glyph_run* run) {
    begin(op_draw_glyphs, true);
    write_font(font);
    m_recording.write_double(origin.x);
    m_recording.write_double(origin.y);
    m_recording.write_u32(c);
    // The run is copied in full, since the caller may free it as soon as this returns. A null run
    // is recorded with size 0, which replay passes over.
    uint32_t n = run ? glyph_run::byte_size(run->count) : 0;
    m_recording.write_u32(n);
    if (n)
        m_recording.append(run, n);
}

void virtual_render_context::draw_line(vec2 from, vec2 to, color c, stroke_style style,
                                       float width) {
    begin(op_draw_line, true);
    m_recording.write_double(from.x);
    m_recording.write_double(from.y);
    m_recording.write_double(to.x);
    m_recording.write_double(to.y);
    m_recording.write_u32(c);
    m_recording.write_i32(style.antialias ? 1 : 0);
    write_float(width);
}

void virtual_render_context::draw_polyline(const vec2* points, uint32_t count, color c, float width,
                                           float corner_radius, stroke_style style) {
    begin(op_draw_polyline, true);
    // The count comes first and the points last, because replay must know how many to read;
    // nothing else marks the end of the record.
    m_recording.write_u32(count);
    m_recording.write_u32(c);
    write_float(width);
    write_float(corner_radius);
    m_recording.write_i32(style.corners);
    for (uint32_t i = 0; i < count; ++i) {
        m_recording.write_double(points[i].x);
        m_recording.write_double(points[i].y);
    }
}

void virtual_render_context::draw_polygon(const vec2* points, uint32_t count, color fill,
                                          color stroke, float stroke_width, float corner_radius,
                                          stroke_style style) {
    begin(op_draw_polygon, true);
    m_recording.write_u32(count);
    m_recording.write_u32(fill);
    m_recording.write_u32(stroke);
    write_float(stroke_width);
    write_float(corner_radius);
    m_recording.write_i32(style.corners);
    for (uint32_t i = 0; i < count; ++i) {
        m_recording.write_double(points[i].x);
        m_recording.write_double(points[i].y);
    }
}

// Puts the position into the bytes only for the comparison: a changed position makes the recording
// differ and forces a redraw, while replay reads past it. It doesn't count as drawing, so an
// otherwise empty save and restore pair drops it as well.
void virtual_render_context::record_position(vec2 p) {
    begin(op_position, false);
    m_recording.write_double(p.x);
    m_recording.write_double(p.y);
}

void virtual_render_context::translate(double dx, double dy) {
    begin(op_translate, false);
    m_recording.write_double(dx);
    m_recording.write_double(dy);
    // No real context exists while recording, so the origin is tracked here.
    m_origin.x += dx;
    m_origin.y += dy;
}

void virtual_render_context::scale(double sx, double sy) {
    begin(op_scale, false);
    m_recording.write_double(sx);
    m_recording.write_double(sy);
}

void virtual_render_context::clip_rect(rect r) {
    begin(op_clip_rect, false);
    write_rect(r);
}

void virtual_render_context::save_state() {
    // The length is taken before the save record is written, so cutting back to it removes that
    // record too. m_drawn then starts afresh for the inner level, with the outer value kept on the
    // stack.
    m_stack.push_back({m_origin, m_recording.size(), m_drawn});
    begin(op_save_state, false);
    m_drawn = false;
}

void virtual_render_context::restore_state() {
    begin(op_restore_state, false);
    // A restore without a matching save stays in the recording and is replayed, but changes
    // nothing here.
    if (m_stack.empty())
        return;
    level l = m_stack.back();
    m_stack.pop_back();
    if (!m_drawn) {
        // Nothing drawn since the matching save: the pair and what it brackets go.
        m_recording.clear();
        // Takes the buffer back to its length before the save, and relies on clear() leaving the
        // bytes in place. A save at length 40 followed by one translate and this restore reaches 4
        // + 20 + 4 = 28 bytes more, and returns to 40.
        m_recording.extend(l.length);
    }
    m_origin = l.origin;
    // The enclosing level has drawn when it had before, or when this one did.
    m_drawn = l.outer_drawn || m_drawn;
}

void virtual_render_context::draw_custom(rect, const void* data1, uint32_t size1, const void* data2,
                                         uint32_t size2, render_custom_fn fn) {
    begin(op_draw_custom, true);
    // Both sizes precede the data so that replay can find the two blocks. Only the blocks' own
    // bytes are copied: anything they point to must live until the replay. The function is stored
    // as an address, so a recording has meaning only within this process.
    m_recording.write_u32(size1);
    m_recording.write_u32(size2);
    m_recording.write_u64(uint64_t(reinterpret_cast<uintptr_t>(fn)));
    if (size1)
        m_recording.append(data1, size1);
    if (size2)
        m_recording.append(data2, size2);
}

// --- replay ----------------------------------------------------------------------------------

namespace {

// Reads the fields back as the recording methods wrote them. The base pointer must be set after
// construction and before take is called, since take adds the offset to it.
struct record_reader : byte_reader {
    using byte_reader::byte_reader;
    float read_float() {
        float v = 0;
        read(&v, 4);
        return v;
    }
    vec2 read_vec2() {
        double x = read_double();
        return {x, read_double()};
    }
    rect read_rect() {
        rect r;
        r.x0 = read_double();
        r.y0 = read_double();
        r.x1 = read_double();
        r.y1 = read_double();
        return r;
    }
    cached_font* read_font() {
        read_u64(); // the serial only tells recordings apart
        return reinterpret_cast<cached_font*>(uintptr_t(read_u64()));
    }
    // A pointer to n bytes in place, or null when fewer remain (the walk then ends).
    const unsigned char* take(size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(cursor());
        if (n > remaining()) {
            skip(remaining());
            return nullptr;
        }
        skip(n);
        return p;
    }
    const void* cursor() const { return base + offset(); }
    const unsigned char* base = nullptr;
};

// Points are copied out: a record's doubles need not be aligned in the buffer.
std::vector<vec2> read_points(record_reader& in, uint32_t count) {
    std::vector<vec2> points;
    // Each point takes two doubles, 16 bytes, so a count larger than the rest of the data is cut
    // down before memory is reserved: with 40 bytes left, at most 2 points are read.
    if (count > in.remaining() / 16)
        count = uint32_t(in.remaining() / 16);
    points.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        points.push_back(in.read_vec2());
    return points;
}

// Any value other than sharp or bevelled draws as rounded, as the contexts read a corner word.
corner_mode read_corner_mode(record_reader& in) {
    int32_t word = in.read_i32();
    if (word == corner_sharp || word == corner_bevelled)
        return corner_mode(word);
    return corner_rounded;
}

} // namespace

// Walks the records from first to last and repeats each call on the target. Records carry no
// overall length, so every case has to consume exactly what its writer produced; one field too few
// or too many and the next opcode is read from the wrong place.
void virtual_render_context::replay(const unsigned char* data, size_t size,
                                    px_render_context& target) {
    record_reader in(data, size);
    in.base = data;
    std::vector<uint32_t> aligned; // glyph runs, copied out for the same reason as points
    while (!in.at_end()) {
        switch (in.read_u32()) {
        case op_draw_texture: {
            rect dst = in.read_rect();
            texture_ref tex;
            tex.tint = in.read_u32();
            tex.texture_id = in.read_i32();
            tex.tile = in.read_i32();
            tex.source = in.read_rect();
            target.draw_texture(dst, tex);
            break;
        }
        case op_draw_box: {
            rect r = in.read_rect();
            color fill = in.read_u32();
            corner_radii radii;
            for (float& x : radii.radii)
                x = in.read_float();
            box_border border;
            for (int32_t& s : border.styles)
                s = in.read_i32();
            for (float& w : border.widths)
                w = in.read_float();
            for (color& c : border.colors)
                c = in.read_u32();
            target.draw_box(r, fill, radii, border);
            break;
        }
        case op_draw_text: {
            cached_font* font = in.read_font();
            vec2 origin = in.read_vec2();
            color c = in.read_u32();
            uint32_t n = in.read_u32();
            const unsigned char* text = in.take(n);
            if (!text)
                break;
            const char* t = reinterpret_cast<const char*>(text);
            target.draw_text(font, origin, c, substring(t, t + n));
            break;
        }
        case op_draw_glyphs: {
            cached_font* font = in.read_font();
            vec2 origin = in.read_vec2();
            color c = in.read_u32();
            uint32_t n = in.read_u32();
            const unsigned char* bytes = in.take(n);
            // Below 12 bytes there isn't even a run header, which is also how a null run arrives.
            // The record has been consumed by now, so the walk goes on with the next one.
            if (!bytes || n < 12)
                break;
            // Rounds up to whole 32-bit words: 45 bytes need 12 words.
            aligned.assign((n + 3) / 4, 0);
            std::memcpy(aligned.data(), bytes, n);
            auto* run = reinterpret_cast<glyph_run*>(aligned.data());
            // Entries take 16 bytes after the 12-byte header, so the count is held to what was
            // copied: 44 bytes allow (44 - 12) / 16 = 2.
            run->count = std::min(run->count, (n - 12) / 16);
            target.draw_glyphs(font, origin, c, run);
            break;
        }
        case op_draw_line: {
            // Declarators in one statement are initialised from left to right, so from is read
            // before to. Function arguments have no such order, which is why at most one read
            // stands inside a call.
            vec2 from = in.read_vec2(), to = in.read_vec2();
            color c = in.read_u32();
            stroke_style style;
            style.antialias = in.read_i32() == 1;
            target.draw_line(from, to, c, style, in.read_float());
            break;
        }
        case op_draw_polyline: {
            uint32_t count = in.read_u32();
            color c = in.read_u32();
            float width = in.read_float(), radius = in.read_float();
            stroke_style style;
            style.corners = read_corner_mode(in);
            std::vector<vec2> points = read_points(in, count);
            target.draw_polyline(points.data(), uint32_t(points.size()), c, width, radius, style);
            break;
        }
        case op_draw_polygon: {
            uint32_t count = in.read_u32();
            color fill = in.read_u32(), stroke = in.read_u32();
            float width = in.read_float(), radius = in.read_float();
            stroke_style style;
            style.corners = read_corner_mode(in);
            std::vector<vec2> points = read_points(in, count);
            target.draw_polygon(points.data(), uint32_t(points.size()), fill, stroke, width, radius,
                                style);
            break;
        }
        case op_translate: {
            vec2 d = in.read_vec2();
            target.translate(d.x, d.y);
            break;
        }
        case op_scale: {
            vec2 s = in.read_vec2();
            target.scale(s.x, s.y);
            break;
        }
        case op_clip_rect:
            target.clip_rect(in.read_rect());
            break;
        case op_save_state:
            target.save_state();
            break;
        case op_restore_state:
            target.restore_state();
            break;
        case op_draw_custom: {
            uint32_t size1 = in.read_u32(), size2 = in.read_u32();
            auto fn = reinterpret_cast<render_custom_fn>(uintptr_t(in.read_u64()));
            const unsigned char* d1 = in.take(size1);
            // The second block is taken only when the first was complete. An empty block still
            // yields a pointer, so a size of 0 doesn't stop the call below.
            const unsigned char* d2 = d1 ? in.take(size2) : nullptr;
            if (!d1 || !d2 || !fn)
                break;
            target.draw_custom({}, d1, size1, d2, size2, fn);
            break;
        }
        case op_position:
            // Steps over the two coordinates to reach the next opcode.
            in.read_double();
            in.read_double();
            break;
        default:
            return; // not a record this context writes
        }
    }
}
