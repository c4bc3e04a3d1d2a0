/*
 * Paints a control from a stack of tinted nine-patch layers and decides pointer hits from the same
 * drawing. A layer's change travels through its owner pointer to the control's invalidation, while
 * the control's own tint is blended into one chosen layer. Drawing subtracts opaque descendants
 * from the dirty area and paints the layers clipped to each piece left. With a positive hit level,
 * that drawing also goes into an offscreen texture whose alpha is kept as a mask until layout
 * drops it or the extent changes. Textures are counted in a global table, so a reference taken
 * must be released once.
 */
#include "themed_control.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cairo_render_context.h"
#include "class_info.h"
#include "property_impl.h"
#include "render_context.h"
#include "texture_table.h"
#include "theme_rule.h"

namespace {

// Covering rects of opaque descendants of `c` (whose origin lies at `origin` in the drawing
// control's coordinates), clipped to `clip`, front to back.
void collect_cover(const control& c, vec2 origin, const rect& clip, std::vector<rect>& out) {
    for (control* child = c.first_child(); child; child = child->next_sibling()) {
        rect frame = child->frame().translated(origin);
        // The clip shrinks at each level, so a descendant counts only where it lies inside its
        // ancestors. Origins add up on the way down: a child at (10, 10) with a grandchild at (5,
        // 5) places the grandchild at (15, 15).
        rect r = rect_intersect(frame, clip);
        if (r.empty())
            continue;
        if (child->visible() && child->is_opaque())
            out.push_back(r);
        else
            collect_cover(*child, frame.origin(), r, out);
    }
}

} // namespace

// ---- texture_box ----

const class_info* texture_box::get_class_info() {
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // and themed_control's record can use it too.
    static const class_info record = [] {
        class_info r{"texture_box", nullptr, property_table::create()};
        using self = texture_box;
        property_table& t = *r.properties;
        t.add(std::make_unique<property_impl<self, int32_t>>("texture", &self::texture,
                                                             &self::set_texture, 0));
        t.add(std::make_unique<property_impl<self, color_property>>("tint", &self::tint,
                                                                    &self::set_tint, 0xffffffffu));
        t.add(std::make_unique<property_impl<self, float>>("opacity", &self::opacity,
                                                           &self::set_opacity, 0.0f));
        t.add(std::make_unique<property_impl<self, bool>>("draw_center", &self::draw_center,
                                                          &self::set_draw_center, true));
        t.add(std::make_unique<property_impl<self, bool>>("repeat", &self::repeat,
                                                          &self::set_repeat, false));
        t.add(std::make_unique<property_impl<self, rect>>("inner_margin", &self::inner_margin,
                                                          &self::set_inner_margin, rect{}));
        return r;
    }();
    return &record;
}

texture_box::~texture_box() {
    if (m_holds_texture)
        texture_table::global().release(m_texture);
}

void texture_box::changed() {
    // Without an owner a change repaints nothing; draw_layers relies on this while it alters a
    // layer's opacity for one draw.
    if (m_owner)
        m_owner->invalidate_all();
}

void texture_box::set_texture(int32_t id) {
    if (id == m_texture)
        return;
    texture_table& table = texture_table::global();
    // Take the new reference first: the old and new id may share an entry's last holder.
    texture_entry* entry = id != 0 ? table.entry(id) : nullptr;
    if (entry)
        ++entry->ref_count;
    if (m_holds_texture)
        table.release(m_texture);
    m_texture = id;
    // An id with no entry is still stored, but no reference was taken for it. The flag keeps the
    // destructor and the next change from releasing a reference this box does not hold.
    m_holds_texture = entry != nullptr;
    changed();
}

void texture_box::set_tint(color tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    changed();
}

void texture_box::set_opacity(float opacity) {
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    changed();
}

void texture_box::set_draw_center(bool draw_center) {
    if (draw_center == m_draw_center)
        return;
    m_draw_center = draw_center;
    changed();
}

void texture_box::set_repeat(bool repeat) {
    if (repeat == m_repeat)
        return;
    m_repeat = repeat;
    changed();
}

void texture_box::set_inner_margin(rect margin) {
    if (margin == m_inner_margin)
        return;
    m_inner_margin = margin;
    changed();
}

void texture_box::draw(px_render_context& context, const rect& destination) const {
    draw_nine_patch(context, destination, m_texture, m_inner_margin, m_tint, m_opacity,
                    m_draw_center, m_repeat);
}

// ---- nine-patch ----

void draw_nine_patch(px_render_context& context, const rect& d, int32_t texture, rect m, color tint,
                     float opacity, bool draw_center, bool repeat) {
    texture_ref ref = make_texture_ref(texture);
    const double tw = ref.source.width();
    const double th = ref.source.height();
    // A theme's margins may be negative, NaN or larger than the texture: keep every source piece
    // inside it and none inverted.
    auto clamp = [](double v, double hi) { return v >= 0 ? std::min(v, hi) : 0.0; };
    // The first margin may use the full size, the second only what remains: on a texture 10 wide,
    // margins of 8 and 5 become 8 and 2.
    m.x0 = clamp(m.x0, tw);
    m.x1 = clamp(m.x1, tw - m.x0);
    m.y0 = clamp(m.y0, th);
    m.y1 = clamp(m.y1, th - m.y0);
    // When opposite margins add up to more than the destination, the whole patch is skipped: 6 and
    // 6 draw nothing in a width of 10.
    if (m.x0 + m.x1 > d.width() || m.y0 + m.y1 > d.height())
        return;

    // Opacity scales the tint's own alpha, and the fraction is cut off: 255 at opacity 0.5 gives
    // 127.5, stored as 127. The clamp has to come before the integer conversion, which is
    // undefined for NaN and for values out of range.
    double alpha = color_alpha(tint) * static_cast<double>(opacity);
    alpha = alpha >= 0 ? std::min(alpha, 255.0) : 0.0; // NaN too
    ref.tint = (tint & 0x00ffffffu) | static_cast<color>(static_cast<int32_t>(alpha)) << 24;
    ref.tile = repeat ? 1 : 0;
    if (m.x0 == 0 && m.y0 == 0 && m.x1 == 0 && m.y1 == 0) {
        context.draw_texture(d, ref);
        return;
    }
    // Margins count texture pixels in the source but are scaled in the destination: a margin of 4
    // at a UI scale of 1.5 cuts 4 from the texture and covers 6 before snapping.
    const double ui = ui_scale();
    rect dm = snap_rect_to_pixel_grid(context.device_scale(),
                                      rect{m.x0 * ui, m.y0 * ui, m.x1 * ui, m.y1 * ui});
    const double dx[4] = {d.x0, d.x0 + dm.x0, d.x1 - dm.x1, d.x1};
    const double dy[4] = {d.y0, d.y0 + dm.y0, d.y1 - dm.y1, d.y1};
    const rect s = ref.source;
    const double sx[4] = {s.x0, s.x0 + m.x0, s.x1 - m.x1, s.x1};
    const double sy[4] = {s.y0, s.y0 + m.y0, s.y1 - m.y1, s.y1};
    // Four cuts per axis bound three rows (i) and three columns (j). Corners keep the margin size
    // on both axes, edges stretch or tile along one, and the centre, at 1 and 1, fills the rest.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1 && !draw_center)
                continue;
            ref.source = rect{sx[j], sy[i], sx[j + 1], sy[i + 1]};
            context.draw_texture(rect{dx[j], dy[i], dx[j + 1], dy[i + 1]}, ref);
        }
    }
}

// ---- themed_control ----

const class_info* themed_control::record() {
    static const class_info r = [] {
        using self = themed_control;
        class_info info{"themed_control", control_class_info(), property_table::create()};
        property_table& t = *info.properties;
        const class_info* box = texture_box::get_class_info();
        add_compound_properties<self, texture_box>("layer0", &self::layer0, &self::layer0, box, t);
        add_compound_properties<self, texture_box>("layer1", &self::layer1, &self::layer1, box, t);
        add_compound_properties<self, texture_box>("layer2", &self::layer2, &self::layer2, box, t);
        add_compound_properties<self, texture_box>("layer3", &self::layer3, &self::layer3, box, t);
        t.add(std::make_unique<property_impl<self, rect>>("content_margin", &self::content_margin,
                                                          &self::set_content_margin, rect{}));
        t.add(std::make_unique<property_impl<self, float>>("hit_test_level", &self::hit_test_level,
                                                           &self::set_hit_test_level, 0.0f));
        t.add(std::make_unique<property_impl<self, bool>>("blur", &self::blur, &self::set_blur,
                                                          false));
        t.add(std::make_unique<property_impl<self, int32_t>>("tint_index", &self::tint_index,
                                                             &self::set_tint_index, -1));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "tint_modifier", &self::tint_modifier, &self::set_tint_modifier, 0u));
        return info;
    }();
    return &r;
}

themed_control::themed_control() {
    // Until a layer has its owner, its setters cannot repaint the control.
    for (texture_box& l : m_layers)
        l.set_owner(this);
}

themed_control::~themed_control() = default;

const class_info* themed_control::get_class_info() const {
    return record();
}

void themed_control::set_content_margin(rect margin) {
    // The rect holds four edge widths, not two corners. Scaling and rounding come before the
    // comparison, so a margin that rounds to the stored one causes no new layout. The stored
    // values are already scaled and must not be scaled again by readers.
    rect r{dpi_scale_round(margin.x0), dpi_scale_round(margin.y0), dpi_scale_round(margin.x1),
           dpi_scale_round(margin.y1)};
    if (r == m_content_margin)
        return;
    m_content_margin = r;
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void themed_control::set_tint_index(int32_t index) {
    if (index == m_tint_index)
        return;
    m_tint_index = index;
    apply_tint();
}

void themed_control::set_tint(color tint) {
    if (tint == m_tint)
        return;
    m_tint = tint;
    // The file tone receives the plain tint, without the modifier, and does so even when a
    // negative index makes apply_tint return at once.
    set_file_tone(tint);
    apply_tint();
}

void themed_control::set_tint_modifier(color modifier) {
    if (modifier == m_tint_modifier)
        return;
    m_tint_modifier = modifier;
    apply_tint();
}

void themed_control::set_hit_test_level(float level) {
    if (level == m_hit_test_level)
        return;
    // No repaint or new mask is needed: the mask stores raw alpha, and the level is compared only
    // when a point is looked up.
    m_hit_test_level = level;
}

void themed_control::set_blur(bool blur) {
    if (blur == m_blur)
        return;
    m_blur = blur;
    invalidate_all();
}

void themed_control::set_opacity(float opacity) {
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    invalidate_all();
}

void themed_control::apply_tint() {
    if (m_tint_index < 0)
        return;
    // A negative index turns tinting off. An index at or above layer_count recolours no layer but
    // still repaints the control.
    if (m_tint_index < layer_count) {
        float_color mixed =
            color_blend(float_color_from_color(m_tint), float_color_from_color(m_tint_modifier));
        // Adding 0.5 before the cut rounds to the nearest byte: 0.5 becomes 128 and 1.0 becomes
        // 255. Channels must lie between 0 and 1 for the result to fit.
        auto byte = [](float x) {
            return static_cast<uint8_t>(static_cast<int32_t>(x * 255 + 0.5f));
        };
        m_layers[m_tint_index].set_tint(
            make_color(byte(mixed.r), byte(mixed.g), byte(mixed.b), byte(mixed.a)));
    }
    invalidate_all();
}

bool themed_control::on_pointer_enter() {
    add_attributes(attribute_hover, true);
    return true;
}

bool themed_control::on_pointer_leave() {
    remove_attributes(attribute_hover, true);
    return true;
}

void themed_control::draw_layers(px_render_context& context) {
    if (m_opacity == 0)
        return;
    const rect box{0, 0, width(), height()};
    for (texture_box& l : m_layers) {
        if (l.opacity() == 0)
            continue;
        if (m_opacity == 1) {
            l.draw(context, box);
            continue;
        }
        // A temporary change: detached, so it invalidates nothing.
        float stored = l.opacity();
        l.set_owner(nullptr);
        l.set_opacity(stored * m_opacity);
        l.draw(context, box);
        // The value goes back before the owner does; in the other order, restoring it would
        // request a repaint in the middle of drawing. A layer at 0.5 in a control at 0.5 has just
        // been drawn at 0.25.
        l.set_opacity(stored);
        l.set_owner(this);
    }
}

void themed_control::draw(px_render_context& context, const rect& dirty, vec2) {
    std::vector<rect> cover;
    collect_cover(*this, vec2{}, dirty, cover);
    std::vector<rect> pieces{dirty};
    // Each covering rect is cut out of all pieces left so far. If one child covers the whole dirty
    // rect, no piece remains and no layer is drawn.
    for (const rect& c : cover) {
        std::vector<rect> next;
        for (const rect& p : pieces) {
            std::vector<rect> left = rect_subtract(p, c);
            next.insert(next.end(), left.begin(), left.end());
        }
        pieces = std::move(next);
    }
    // The layers are drawn at full size for each piece, with only the clip changing, so the
    // nine-patch geometry stays the same from piece to piece. Saving and restoring the state keeps
    // one clip from narrowing the next.
    for (const rect& p : pieces) {
        context.save_state();
        context.clip_rect(p);
        draw_layers(context);
        context.restore_state();
    }
}

bool themed_control::build_hit_mask(int32_t w, int32_t h, vec2 fraction) {
    // Clearing first means that a failure below leaves an empty mask, which hit_test takes as a
    // reason to build again.
    m_hit_mask.clear();
    m_hit_mask_width = 0;
    m_hit_mask_height = 0;
    texture_table& table = texture_table::global();
    int32_t id = table.create_blank(w, h);
    if (id <= 0)
        return false;
    {
        std::unique_ptr<cairo_render_context> context = texture_render_context(table, id, 1);
        if (!context) {
            table.release(id);
            return false;
        }
        // The mask starts at the whole pixel left of and above the frame, so the drawing is
        // shifted by the frame's fractional offset to line up with it.
        context->translate(fraction.x, fraction.y);
        draw(*context, rect{0, 0, width(), height()}, vec2{});
    }
    // Looked up again: drawing may have changed the table.
    const texture_level& level = table.entry(id)->levels[0];
    m_hit_mask.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        // The stride is in bytes and the pixels are 32-bit, hence the division by 4. Source rows
        // may be longer than w, while mask rows are packed at exactly w bytes.
        const uint32_t* row = level.pixels.data() + static_cast<size_t>(y) * (level.stride / 4);
        uint8_t* out = m_hit_mask.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(row[x] >> 24);
    }
    // Released only after the copy, because level refers to storage inside the table entry.
    table.release(id);
    m_hit_mask_width = w;
    m_hit_mask_height = h;
    return true;
}

bool themed_control::hit_test(vec2 point) {
    // Written as a negation so that a NaN level, like zero or a negative one, makes every point
    // hit without building a mask.
    if (!(m_hit_test_level > 0))
        return true;
    const rect& f = frame();
    // The extent is the frame grown outward to whole pixels: x from 10.25 to 20.5 gives left 10,
    // width 11 and fraction 0.25. The point is relative to the control, so adding the fraction
    // turns 3.0 into 3.25, which falls in column 3.
    const double left = std::floor(f.x0);
    const double top = std::floor(f.y0);
    const double extent_w = std::ceil(f.x1) - left;
    const double extent_h = std::ceil(f.y1) - top;
    const vec2 fraction{f.x0 - left, f.y0 - top};
    const double x = point.x + fraction.x;
    const double y = point.y + fraction.y;
    // This must precede the integer casts below; the negated form also turns away NaN coordinates.
    if (!(x >= 0 && x < extent_w && y >= 0 && y < extent_h))
        return false;
    // In range now, so the extent fits an int32 (the point is a finite double below it).
    const int32_t w = static_cast<int32_t>(extent_w);
    const int32_t h = static_cast<int32_t>(extent_h);
    const bool have_mask =
        (!m_hit_mask.empty() && m_hit_mask_width == w && m_hit_mask_height == h) ||
        build_hit_mask(w, h, fraction);
    // No offscreen target for this size: the whole extent hits, as without a level, rather than
    // making the control unreachable. The next hit test tries again.
    if (!have_mask)
        return true;
    // Each coordinate is cut to a whole pixel before the row is multiplied: x 3.25 and y 2.5 with
    // w 11 give 3 + 11 * 2 = 25.
    const size_t at = static_cast<size_t>(x) + static_cast<size_t>(w) * static_cast<size_t>(y);
    // The level is a fraction of full alpha: at 0.5 the limit is 127.5, so alpha 128 hits and 127
    // misses.
    return m_hit_mask[at] >= m_hit_test_level * 255;
}

size_constraints themed_control::get_size_constraints() {
    size_constraints c;
    // The minimum equals the preferred size and comes from the margins alone: 4 on the left and 6
    // on the right ask for a width of 10. Children are not measured here.
    c.min = c.preferred =
        vec2{m_content_margin.x0 + m_content_margin.x1, m_content_margin.y0 + m_content_margin.y1};
    return c;
}

void themed_control::on_window_changed() {
    // Blends the tint into the chosen layer again and repaints; with a negative index this does
    // nothing.
    apply_tint();
}

void themed_control::layout() {
    // Dropping the mask makes the next hit test that needs one draw it again, even if the extent
    // is unchanged. Nothing is drawn here, so layouts without hit tests cost no offscreen work.
    m_hit_mask.clear();
    m_hit_mask_width = 0;
    m_hit_mask_height = 0;
}
