/*
 * Turns text into a styled document, lays it out on demand, and paints and hit-tests the result.
 * New text or style goes through rebuild_document, which replaces the document and zeroes
 * m_cached_size. That zero marks the layout as stale, and ensure_layout, called before painting,
 * measuring and link lookup, then computes it again. The layout is in unscaled units: painting
 * multiplies by ui_scale(), and lookup divides the point by it. Images arrive later through
 * on_images_loaded, which repaints and, when needed, drops the layout too.
 */
#include "html_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "box_border.h"
#include "class_info.h"
#include "html/css_cascade.h"
#include "html/html_document.h"
#include "px_cursor.h"
#include "px_event.h"
#include "px_font_factory.h"
#include "px_image_loader.h"
#include "render_context.h"
#include "texture_table.h"

namespace {

// Looks at the top byte alone: 0x00FFFFFF has no alpha, 0x01000000 has.
bool has_alpha(uint32_t argb) {
    return (argb >> 24) != 0;
}

// Grows the rectangle outward to whole device pixels, so neighbouring fills leave no seam. At s =
// 2, an x range of 10.3 to 20.3 becomes 10 to 20.5. A scale of zero or less would break the
// division, so the rectangle is returned as it is.
rect snapped(rect r, double s) {
    if (s <= 0)
        return r;
    return {std::floor(r.x0 * s) / s, std::floor(r.y0 * s) / s, std::ceil(r.x1 * s) / s,
            std::ceil(r.y1 * s) / s};
}

rect scaled(const rect& r, double s) {
    return {r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
}

// The picture drawn for an image that is loading or cannot be shown, read once per process.
// Controls that wanted it before it arrived wait here, each holding a reference, and are
// repainted when it comes.
const char broken_image_url[] = "res://Packages/Theme - Default/common/broken_image.png";
// Zero until a load has given an id, so a load that returns zero is tried again at the next
// request.
int32_t broken_image_id = 0;
std::vector<const html_control*> broken_image_waiters;

void on_broken_image_loaded(uint32_t, void*) {
    // Swapped out first, so a control that starts waiting again during the loop joins a fresh list
    // instead of changing the one being walked. The release comes last because it may destroy the
    // control.
    std::vector<const html_control*> waiters;
    waiters.swap(broken_image_waiters);
    for (const html_control* waiter : waiters) {
        const_cast<html_control*>(waiter)->invalidate_all();
        waiter->release();
    }
}

// The broken-image texture when it can be drawn now; otherwise 0 and `control` waits for it.
int32_t broken_image_texture(const html_control* control) {
    texture_table& table = texture_table::global();
    if (!broken_image_id)
        broken_image_id = table.load(broken_image_url, on_broken_image_loaded, nullptr);
    texture_entry* entry = table.entry(broken_image_id);
    if (entry && entry->pending_reads == 0)
        return broken_image_id;
    // A control can be painted many times, or hold several such images, before the picture
    // arrives. It is queued once, with one reference to match the single release in the callback.
    if (std::find(broken_image_waiters.begin(), broken_image_waiters.end(), control) ==
        broken_image_waiters.end()) {
        control->add_ref();
        broken_image_waiters.push_back(control);
    }
    return 0;
}

} // namespace

bool html_style_strings_equal(const html_control_style_info& a, const html_control_style_info& b) {
    return a.css == b.css && a.classes == b.classes;
}

html_control::html_control() = default;

// The callback captures this, and the loader may outlive the control if others hold references, so
// it is cleared first. The document was given raw pointers to the fonts and the loader and must go
// before them.
html_control::~html_control() {
    if (m_images)
        m_images->set_on_loaded(nullptr);
    m_document.reset();
    m_fonts.reset();
    if (m_images)
        m_images->release();
}

const class_info* html_control::get_class_info() const {
    static const class_info record{"html_control", control_class_info(), property_table::create()};
    return &record;
}

// The check for a document lets the first call build one even when the text is empty and the kind
// is the default.
void html_control::set_html(substring text, int32_t kind) {
    if (m_document && kind == m_kind && text.view() == m_text)
        return;
    m_text = text.to_string();
    m_kind = kind;
    rebuild_document();
}

// Without a document the style is only stored; the first set_html then builds with it.
void html_control::set_style_info(const html_control_style_info& info) {
    if (html_style_strings_equal(info, m_style))
        return;
    m_style = info;
    if (m_document)
        rebuild_document();
}

void html_control::rebuild_document() {
    ++m_rebuilds;
    // The layout is dropped along with the size because its items point at nodes and styles of the
    // document about to be destroyed.
    m_cached_size = {0, 0};
    m_layout = {};
    // The loader and the font factory are made once and kept across rebuilds; just the factory's
    // base flags are refreshed.
    if (!m_images) {
        m_images = new px_image_loader(texture_table::global());
        m_images->add_ref();
        m_images->set_on_loaded([this](bool guessed) { on_images_loaded(guessed); });
    }
    if (!m_fonts)
        m_fonts = std::make_unique<px_font_factory>(m_style.font_flags);
    else
        m_fonts->set_base_flags(m_style.font_flags);
    m_document.reset();
    m_document = std::make_unique<minihtml::document>(m_fonts.get(), m_images);
    html_tree_builder builder(*m_document);
    // Plain text bypasses the parser, so markup characters in it are shown as written.
    if (m_kind == html_content) {
        builder.parse(substring(m_text));
        builder.end_of_input();
    } else {
        builder.append_text(substring(m_text));
    }
    builder.finish();
    // The root keeps its own classes: "popup" with style classes "dark" gives "popup dark". The
    // joined string lives in a member so that the substring given to set_attribute stays valid
    // after this call. This must precede apply_styles, or class selectors would not see the added
    // names.
    if (!m_style.classes.empty()) {
        minihtml::element_node& root = *m_document->root;
        const substring* existing = root.attribute(minihtml::names::class_);
        m_root_classes = existing ? existing->to_string() + " " + m_style.classes : m_style.classes;
        root.set_attribute(minihtml::names::class_, substring(m_root_classes));
    }
    m_document->apply_styles(substring(html_control_user_agent_css), substring(m_style.css),
                             css_specified_style::initial());
    invalidate_all();
    // The new document may have another size, so the parent has to be told as well as the area
    // repainted.
    if (parent())
        parent()->on_child_changed(*this);
}

void html_control::ensure_layout() {
    // Either dimension being nonzero means the layout is current. A document that lays out to 0 by
    // 0 is therefore laid out again on each call.
    if (!m_document || (m_cached_size.x != 0 || m_cached_size.y != 0))
        return;
    double scale = ui_scale();
    // At scale 1.5 a control 300 wide is laid out at 200 units, and a resulting height of 33.5
    // units is 50.25, rounded up to 51 so that the last line is not cut.
    m_layout = minihtml::layout_document(*m_document, width() / scale);
    m_cached_size = {std::ceil(m_layout.width * scale), std::ceil(m_layout.height * scale)};
}

const minihtml::layout_result& html_control::layout_result() {
    ensure_layout();
    return m_layout;
}

// The three sizes are equal, so the control asks for exactly its content's size, as laid out at
// its current width.
size_constraints html_control::get_size_constraints() {
    ensure_layout();
    size_constraints c;
    c.min = c.max = c.preferred = m_cached_size;
    return c;
}

// The width may have changed, so the size is marked stale; the work itself waits for the next
// ensure_layout.
void html_control::layout() {
    m_cached_size = {0, 0};
}

void html_control::on_images_loaded(bool guessed) {
    // A guessed size can shift everything around the image, so the layout is redone and the parent
    // told. Otherwise a repaint is enough. content_changed is called in both cases.
    if (guessed) {
        m_cached_size = {0, 0};
        if (parent())
            parent()->on_child_changed(*this);
    }
    invalidate_all();
    if (content_changed)
        content_changed();
}

void html_control::draw(px_render_context& context, const rect& dirty, vec2) {
    ensure_layout();
    if (!m_document)
        return;
    double scale = ui_scale();
    double device = context.device_scale();
    bool root_background = has_alpha(m_document->root->style.background_color);
    // Boxes are painted before the lines, so text and images lie on top of backgrounds. Box 0 is
    // stretched over the whole control when the root has a background, leaving no bare strip where
    // the control is larger than its content.
    for (size_t i = 0; i < m_layout.boxes.size(); ++i) {
        const minihtml::layout_box& box = m_layout.boxes[i];
        rect r = scaled(box.bounds, scale);
        if (i == 0 && root_background)
            r = {0, 0, width(), height()};
        r = snapped(r, device);
        color fill = css_packed_to_color(box.background_color);
        box_border border = box.border;
        bool rounded = false;
        corner_radii radii = box.radii;
        for (float& radius : radii.radii) {
            rounded |= radius != 0;
            radius = float(radius * scale);
        }
        // A square box without a visible border is a plain tinted fill; the others need draw_box,
        // with border widths scaled like the radii.
        if (!rounded && !border_is_visible(border)) {
            texture_ref fill_ref;
            fill_ref.texture_id = 0;
            fill_ref.tint = fill;
            context.draw_texture(r, fill_ref);
        } else {
            for (float& w : border.widths)
                w = float(w * scale);
            context.draw_box(r, fill, radii, border);
        }
    }
    for (const minihtml::layout_line& line : m_layout.lines) {
        // Lines that merely touch the dirty area are still painted; those wholly above or below it
        // are skipped.
        if (line.bounds.y1 * scale < dirty.y0 || line.bounds.y0 * scale > dirty.y1)
            continue;
        for (const minihtml::placed_item& item : line.items) {
            rect r = scaled(item.content, scale);
            if (r.x1 < dirty.x0 || r.x0 > dirty.x1)
                continue;
            const css_style& s = *item.style;
            if (!item.text.empty()) {
                auto* face = static_cast<const px_font_face*>(s.font_face);
                if (!face)
                    continue;
                color c = css_packed_to_color(s.color);
                if (s.underline) {
                    // The ascent scales but the gap of 2 does not: with the top at 10, an ascent
                    // of 12 and scale 1.5, the underline is at 30. It is drawn before the text, so
                    // glyphs cover it.
                    double y = r.y0 + face->ascent() * scale + 2;
                    context.draw_line({r.x0, y}, {r.x1, y}, c, stroke_style{}, 1);
                }
                context.draw_text(face->font(), {r.x0, r.y0}, c, item.text);
                continue;
            }
            auto* element = dynamic_cast<const minihtml::element_node*>(item.node);
            const substring* src = element ? element->attribute(minihtml::names::src) : nullptr;
            if (!src || !m_images)
                continue;
            // Asked for at each paint, so the real image replaces the broken-image picture once
            // the loader has an id for it.
            int32_t id = m_images->load(src->to_string());
            if (!id)
                id = broken_image_texture(this);
            if (id) {
                texture_ref ref;
                ref.texture_id = id;
                context.draw_texture(r, ref);
            }
        }
    }
}

bool html_control::link_at(vec2 point, substring* href) {
    ensure_layout();
    double scale = ui_scale();
    double x = point.x / scale, y = point.y / scale;
    // Lines are searched last to first, so where two overlap the one painted later wins. Bounds
    // are half open: a point on the shared edge of two items belongs to the right-hand one.
    for (auto line = m_layout.lines.rbegin(); line != m_layout.lines.rend(); ++line) {
        for (const minihtml::placed_item& item : line->items) {
            const rect& h = item.hit;
            if (!(h.x0 <= x && x < h.x1 && h.y0 <= y && y < h.y1))
                continue;
            const minihtml::dom_node* node = item.node;
            const minihtml::element_node* e = dynamic_cast<const minihtml::element_node*>(node);
            // Text nodes have no tag, so the climb to an enclosing link starts at their parent.
            // The first item hit decides: if it is outside a link, or its link has no href, the
            // search ends with false and href is left untouched.
            if (!e)
                e = node->parent;
            while (e && e->tag != minihtml::names::a)
                e = e->parent;
            if (!e)
                return false;
            const substring* value = e->attribute(minihtml::names::href);
            if (!value)
                return false;
            if (href)
                *href = *value;
            return true;
        }
    }
    return false;
}

bool html_control::on_event(const px_event& event) {
    if (event.type == px_event_button && event.button == 1) {
        // Only an event with a click count of zero follows a link, but other button 1 events are
        // consumed too. The position is in window coordinates and is made relative to the control
        // first.
        if (event.clicks == 0) {
            rect frame = frame_in_window();
            substring href;
            if (link_at({event.position.x - frame.x0, event.position.y - frame.y0}, &href) &&
                navigate)
                navigate(href);
        }
        return true;
    }
    return control::on_event(event);
}

// Off a link the caller's cursor value is left alone, and the answer is still true.
bool html_control::get_cursor_at(vec2 point, int32_t& cursor) {
    if (link_at(point))
        cursor = px_cursor_hand;
    return true;
}

bool html_control::background_color(color& out) const {
    if (!m_document || !m_document->root) {
        out = 0xFFFFFFFF;
        return false;
    }
    out = css_packed_to_color(m_document->root->style.background_color);
    return true;
}

bool html_control::is_background_light() const {
    color c = 0;
    background_color(c);
    // One channel at 128 or more is enough, so pure blue counts as light while 0x7F7F7F does not.
    // Alpha is ignored, and without a document the white fallback makes the answer true.
    return (c & 0xFF) >= 128 || ((c >> 8) & 0xFF) >= 128 || ((c >> 16) & 0xFF) >= 128;
}
