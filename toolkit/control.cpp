/*
 * Implements the base of a tree of controls: child links, frames, layers, focus, themes,
 * animations, commands and message routing. Requests travel up, as invalidation and the update and
 * layout marks climb through the parents, while the work travels down in passes over the children.
 * A parent holds one reference to each child; the pointers back to parent and window hold none.
 * Handlers may change the tree or drop controls while a call runs, so many methods keep references
 * to themselves and walk copies of the child list or focus chain.
 */
#include "control.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "class_info.h"
#include "command.h"
#include "command_map.h"
#include "context_condition.h"
#include "control_animation.h"
#include "drag_handler.h"
#include "layer.h"
#include "px_event.h"
#include "px_window.h"
#include "render_context.h"
#include "resize_handle.h"
#include "theme.h"
#include "theme_rule.h"
#include "touch_gesture.h"
#include "value.h"
#include "window.h"

namespace {

// Keeps a control's "busy" count up while one of its animations or commands runs, so that what
// is removed meanwhile is deleted only afterwards.
class busy_scope {
public:
    busy_scope(int32_t& depth, std::vector<std::unique_ptr<control_animation>>& animations,
               std::vector<std::unique_ptr<command_map>>& maps)
        : m_depth(depth), m_animations(animations), m_maps(maps) {
        ++m_depth;
    }
    ~busy_scope() {
        // Only the outermost scope empties the lists. They are moved into locals first, so a
        // destructor that reaches back into the control finds them empty and not half destroyed.
        if (--m_depth == 0) {
            auto animations = std::move(m_animations);
            auto maps = std::move(m_maps);
        }
    }

private:
    int32_t& m_depth;
    std::vector<std::unique_ptr<control_animation>>& m_animations;
    std::vector<std::unique_ptr<command_map>>& m_maps;
};

bool same_name(substring a, substring b) {
    return a.view() == b.view();
}

// A reference that keeps `c` alive across the handlers a call runs. A control whose count is
// already 0 is being destroyed (a subclass destructor tidying up), and a reference taken and
// dropped then would delete it a second time.
SP<control> hold(control* c) {
    return c && c->ref_count() > 0 ? SP<control>(c) : nullptr;
}

} // namespace

control::control() = default;

control::~control() {
    m_command_map.reset();
    for (control_animation* a : m_animations.clear())
        delete a;
    m_retired_animations.clear();
    m_retired_command_maps.clear();
    // Each listener leaves the list before it is told, so calling remove_listener from
    // on_destroyed finds nothing more to erase.
    m_listeners.for_each_safe([this](control_listener* l) {
        m_listeners.erase_value(l);
        l->on_destroyed(*this);
    });
    m_layer.reset();
    m_theme = nullptr;
}

void control::on_last_release() {
    // Children that other holders keep survive detached: no parent, no siblings, no window.
    while (control* child = m_first_child) {
        // Unlinking moves m_first_child on, which is what ends the loop. The release gives back
        // the reference add_child took and comes last, since it may delete the child.
        unlink_child(child);
        child->set_window(nullptr);
        child->release();
    }
    m_focused_child = nullptr;
    delete this;
}

// ---- message_handler ----

bool control::on_event(const px_event& event) {
    // Only touch frames are taken: the recogniser turns them into clicks, drags and scrolling.
    if (event.type != px_event_touch)
        return false;
    if (!m_touch) {
        m_touch = std::make_unique<touch_gesture_state>(true, true, false, false);
        configure_touch_gestures(*m_touch);
    }
    return m_touch->handle_frame(event, *this);
}

// Answers for the key "control" with a string operand alone, comparing it with class_string(), so
// a name given through set_class counts. Other keys, operand kinds and operators give false.
bool control::query_context(const context_condition& condition) {
    if (condition.key.view() != "control" || !condition.operand.is_string())
        return false;
    bool equal = condition.operand.as_string() == class_string();
    if (condition.oper == context_condition::equal)
        return equal;
    if (condition.oper == context_condition::not_equal)
        return !equal;
    return false;
}

bool control::run_command(substring name, const value& args) {
    // `keep` is declared before `busy` and so destroyed after it: when the scope ends it still
    // writes to this control's depth and lists, even if the command dropped the last other
    // reference.
    SP<control> keep(this);
    busy_scope busy(m_busy_depth, m_retired_animations, m_retired_command_maps);
    return message_handler::run_command(name, args);
}

bool control::get_cursor_at(vec2, int32_t& cursor) {
    cursor = 0;
    return true;
}

// Builds the map on the first lookup, and again on the first one after clear_command_map.
command* control::find_command(substring name) {
    if (!m_command_map)
        build_command_map();
    return m_command_map->find(name);
}

// ---- defaults ----

const class_info* control::get_class_info() const {
    return control_class_info();
}
vec2 control::get_baseline() const {
    return {0, height()};
}
void control::draw(px_render_context&, const rect&, vec2) {}
void control::draw_over_children(px_render_context&, const rect&) {}
size_constraints control::get_size_constraints() {
    return {};
}
void control::on_child_changed(control&) {}
bool control::hit_test(vec2) {
    return true;
}
bool control::is_opaque() const {
    return false;
}

bool control::wants_child_layers() const {
    return false;
}

void control::configure_touch_gestures(touch_gesture_state&) {}
void control::collect_resize_handles(std::vector<resize_handle>&) {}
SP<drag_handler> control::create_resizer(int32_t, const px_event&) {
    return nullptr;
}

// By default a control gets a surface just where no parent layer exists; inside a layered control
// it paints into that layer. The z order is handed over at creation, so set_z_order has to drop
// the layer for a new order to reach it.
std::unique_ptr<layer> control::create_layer(layer* parent_layer) {
    if (parent_layer || !m_window)
        return nullptr;
    px_window* native = m_window->native_window();
    if (!native)
        return nullptr;
    return std::make_unique<basic_layer>(native, m_frame.size(), m_z_order, is_opaque());
}

void control::render_layer(layer* parent_layer, bool force) {
    if (!m_window || !m_window->native_window())
        return;
    SP<control> keep(this);
    // An invisible control shows nothing: its surfaces (and those below it) leave the window,
    // where they would otherwise keep showing what it last painted.
    if (!m_visible) {
        release_layers();
        return;
    }
    bool child_of_layered_parent = m_parent && m_parent->wants_child_layers();
    bool made = false;
    if (!m_layer && !wants_child_layers()) {
        // Below a control that wants child layers, the child asks as if it had no parent layer;
        // its surface is still placed into the parent layer's node, so it shows clipped to it.
        m_layer = create_layer(child_of_layered_parent ? nullptr : parent_layer);
        made = m_layer != nullptr;
    }
    if (m_layer) {
        rect in_window = frame_in_window();
        if (!m_layer->place(parent_layer, in_window.origin(), m_frame.size(),
                            visible_frame_in_window())) {
            // The layer cannot serve this geometry (size changed, grid too small): make it again.
            m_layer.reset();
            m_layer = create_layer(child_of_layered_parent ? nullptr : parent_layer);
            made = m_layer != nullptr;
            if (m_layer)
                m_layer->place(parent_layer, in_window.origin(), m_frame.size(),
                               visible_frame_in_window());
        }
    }
    (void)made;
    // Children go before this control's own painting because paint_tree passes over a child that
    // has a layer. Were the child layers made later, such a child would also be painted into this
    // surface.
    layer* for_children = m_layer ? m_layer.get() : parent_layer;
    for (const SP<control>& child : children())
        child->render_layer(for_children, force);
    if (m_layer && (m_layer->needs_paint() || (force && !m_layer->has_contents()))) {
        rect dirty = m_layer->dirty_rect();
        std::unique_ptr<px_render_context> context = m_layer->begin_paint();
        if (context)
            paint_tree(*context, this, dirty, {0, 0}, &dirty, 1);
    }
}

void control::release_layers() {
    for (const SP<control>& child : children())
        child->release_layers();
    m_layer.reset();
}

void control::discard_layer_contents() {
    if (m_layer)
        m_layer->discard_contents();
    for (const SP<control>& child : children())
        child->discard_layer_contents();
}

// `dirty` is in c's own coordinates, `offset` is where c's origin lies on the surface, and
// `clip_rects` are in surface coordinates. c draws first, then its children from last to first, so
// that the first child ends on top, and finally what c puts over them.
void control::paint_tree(px_render_context& context, control* c, const rect& dirty, vec2 offset,
                         const rect* clip_rects, int32_t clip_count) {
    if (!c->m_visible)
        return;
    SP<control> keep(c);
    c->draw(context, dirty, offset);
    for (control* child = c->m_last_child; child; child = child->m_prev_sibling) {
        rect r = rect_intersect(child->m_frame, dirty);
        if (r.empty())
            continue;
        rect moved = r.translated(offset);
        int32_t hits = 0;
        const rect* chosen = nullptr;
        for (int32_t i = 0; i < clip_count; ++i) {
            if (!rect_intersect(clip_rects[i], moved).empty()) {
                ++hits;
                chosen = &clip_rects[i];
            }
        }
        if (hits == 0)
            continue;
        if (child->m_layer)
            continue;
        rect whole = dirty.translated(offset);
        // If one clip rectangle touches the child, the clip shrinks to it. If several do, the
        // child's whole dirty part is used, as a single rectangle that takes them all in.
        rect clip = rect_intersect(moved, hits == 1 ? *chosen : whole);
        vec2 origin = child->m_frame.origin();
        // The clip is turned from surface into local coordinates. With an offset of {10, 10} and a
        // child at {5, 5}, a clip corner at {20, 20} becomes {10, 10} for clip_rect and {5, 5} for
        // the child, whose own offset is {15, 15}.
        context.save_state();
        context.clip_rect(clip.translated(vec2{0, 0} - offset));
        context.translate(origin.x, origin.y);
        paint_tree(context, child, clip.translated(vec2{0, 0} - offset - origin), offset + origin,
                   clip_rects, clip_count);
        context.restore_state();
    }
    c->draw_over_children(context, dirty);
}

void control::on_window_changed() {}
void control::on_children_changed() {}

// Climbs until a control with a layer takes the rectangle, or the topmost control hands it to the
// window. At each step it is moved into the parent's coordinates and cut to the frame: {0, 0, 10,
// 10} in a control at {20, 5} becomes {20, 5, 30, 15}, if the frame is that large.
void control::invalidate(const rect& r) {
    if (m_layer) {
        m_layer->invalidate(r);
        // The layer repaints in the next frame's rendering pass: ask for one.
        if (m_window)
            if (px_window* native = m_window->native_window())
                native->request_frame();
    } else if (m_parent) {
        m_parent->invalidate(rect_intersect(r.translated(m_frame.origin()), m_frame));
    } else if (m_window) {
        m_window->invalidate(r);
    }
}

void control::on_update() {}
void control::layout() {}
bool control::accepts_focus() const {
    return false;
}

// Appends this control first and the deepest focused one last; callers that want the deepest first
// walk the result backwards.
void control::collect_focus_chain(std::vector<SP<control>>& out) {
    out.emplace_back(this);
    if (m_focused_child)
        m_focused_child->collect_focus_chain(out);
}

void control::add_commands(std::vector<command*>& out) {
    m_listeners.for_each_safe([&](control_listener* l) { l->add_commands(out); });
}

bool control::resize_to_preferred_if_changed() {
    const vec2 preferred = get_size_constraints().preferred;
    if (preferred.x == width() && preferred.y == height())
        return false;
    set_frame({m_frame.x0, m_frame.y0, m_frame.x0 + preferred.x, m_frame.y0 + preferred.y});
    return true;
}

void control::on_theme_changed() {}
bool control::accepts_theme_property(substring) const {
    return true;
}
void control::on_activated() {}
void control::on_deactivated() {}
void control::on_scale_changed() {}

// ---- tree ----

std::vector<SP<control>> control::children() const {
    // The result is a copy that holds references, so a caller's loop stays valid when a handler
    // removes or adds children on the way.
    std::vector<SP<control>> out;
    for (control* c = m_first_child; c; c = c->m_next_sibling)
        out.emplace_back(c);
    return out;
}

void control::link_child(control* child) {
    // Behind every sibling of lower or equal z_order, in front of the first higher one.
    control* after = m_last_child;
    // Walking from the back, the search stops at the first sibling that is not higher. With z
    // orders 0, 1, 1, 2 a new child of 1 passes the 2 and goes in after the second 1, so equals
    // keep the order they were added in.
    while (after && child->m_z_order < after->m_z_order)
        after = after->m_prev_sibling;
    child->m_prev_sibling = after;
    child->m_next_sibling = after ? after->m_next_sibling : m_first_child;
    if (child->m_next_sibling) {
        child->m_next_sibling->m_prev_sibling = child;
    } else {
        m_last_child = child;
    }
    if (after) {
        after->m_next_sibling = child;
    } else {
        m_first_child = child;
    }
    child->m_parent = this;
}

// Touches the links and the parent's focus only. The reference add_child took is still
// outstanding, so the caller must release it or account for it, and must read the focus beforehand
// if it needs it afterwards.
void control::unlink_child(control* child) {
    if (child->m_prev_sibling) {
        child->m_prev_sibling->m_next_sibling = child->m_next_sibling;
    } else {
        m_first_child = child->m_next_sibling;
    }
    if (child->m_next_sibling) {
        child->m_next_sibling->m_prev_sibling = child->m_prev_sibling;
    } else {
        m_last_child = child->m_prev_sibling;
    }
    child->m_prev_sibling = child->m_next_sibling = nullptr;
    child->m_parent = nullptr;
    if (m_focused_child == child)
        m_focused_child = nullptr;
}

void control::add_child(control* child) {
    for (control* a = this; a; a = a->m_parent)
        assert(a != child && "a control cannot be added under itself or a descendant");
    // Taken before the old parent lets go, because remove_child releases that parent's reference,
    // which may be the last one.
    child->add_ref();
    // Linking a control that is still in another list would corrupt both lists.
    if (control* old_parent = child->m_parent)
        old_parent->remove_child(child);
    child->set_theme(m_theme.get());
    child->set_window(m_window);
    link_child(child);
    child->invalidate_all();
    // Marks set while the child was elsewhere never reached these ancestors, and the pending
    // passes go down only where a mark leads them. The climb ends at the first marked ancestor, as
    // those above it carry the mark already.
    if (child->m_needs_update || child->m_descendant_needs_update) {
        for (control* a = this; a && !a->m_descendant_needs_update; a = a->m_parent)
            a->m_descendant_needs_update = true;
    }
    if (child->m_needs_layout || child->m_descendant_needs_layout) {
        for (control* a = this; a && !a->m_descendant_needs_layout; a = a->m_parent)
            a->m_descendant_needs_layout = true;
    }
    // Rules may test ancestors: apply them again now that the child has its parent.
    child->reapply_theme(false);
    on_children_changed();
}

void control::remove_child(control* child) {
    if (child->m_parent != this)
        return;
    // The child's focus-lost handlers may drop the last reference to this control.
    SP<control> self = hold(this);
    SP<control> keep(child);
    // Both the repaint and the focus question need the parent link: the area is passed on through
    // the parent, and has_focus climbs to the root. They must come before unlink_child.
    child->invalidate_all();
    bool had_focus = child->has_focus();
    unlink_child(child);
    if (had_focus) {
        if (m_window)
            m_window->reset_key_sequence();
        child->send_focus_lost();
    }
    child->set_window(nullptr);
    child->release(); // the reference add_child took
    keep = nullptr;
    on_children_changed();
}

void control::set_z_order(int32_t z) {
    if (z == m_z_order)
        return;
    // The layers were made with the old z order, so they go even when the control keeps its place
    // among its siblings.
    release_layers();
    m_z_order = z;
    control* p = m_parent;
    if (!p)
        return;
    bool out_of_order = (m_prev_sibling && m_prev_sibling->m_z_order > z) ||
                        (m_next_sibling && m_next_sibling->m_z_order < z);
    if (!out_of_order)
        return;
    // Unlinking makes the parent forget its focused child, so it is noted here and put back below.
    // As m_parent is null by the time add_child runs, remove_child is not called and no focus-lost
    // handler runs.
    control* focused = p->m_focused_child;
    p->unlink_child(this);
    p->add_child(this);
    if (focused == this)
        p->m_focused_child = this;
    release(); // add_child took a second reference
}

void control::set_window(window* w) {
    if (w == m_window)
        return;
    // Read before the window changes. A control without a window counts as scale 1, so entering a
    // window of scale 2 asks for a new layout, while entering one of scale 1 does not.
    double old_scale = dpi_scale();
    // A window lists the controls that have animations, so a control with running ones must move
    // from the old window's list to the new one's.
    if (!m_animations.empty()) {
        if (m_window)
            m_window->remove_animated_control(this);
        if (w)
            w->add_animated_control(this);
    }
    m_window = w;
    for (const SP<control>& child : children())
        child->set_window(w);
    // The layer was created for the old window's native window and cannot follow; render_layer
    // makes another when it is needed.
    m_layer.reset();
    if (dpi_scale() != old_scale) {
        set_needs_layout();
        on_scale_changed();
    }
    on_window_changed();
}

// ---- geometry ----

void control::set_frame(const rect& r) {
    if (rect_nearly_equal(r, m_frame))
        return;
    // Only a change of size asks for a layout; a mere move leaves the children where they are
    // within the frame.
    if (r.width() != m_frame.width() || r.height() != m_frame.height())
        set_needs_layout();
    if (!m_parent) {
        m_frame = r;
        return;
    }
    // The visible area has to be taken before m_frame changes. The parent is invalidated twice,
    // once for the place being uncovered and once for the new one.
    rect old_visible = visible_frame_in_window();
    m_parent->invalidate(m_frame);
    m_frame = r;
    m_parent->invalidate(m_frame);
    rect new_visible = visible_frame_in_window();
    if (m_window)
        m_window->on_control_moved(old_visible, new_visible);
}

void control::set_position(vec2 top_left) {
    set_frame({top_left.x, top_left.y, top_left.x + width(), top_left.y + height()});
}

rect control::frame_in_window() const {
    rect r = m_frame;
    for (const control* p = m_parent; p; p = p->m_parent)
        r = r.translated(p->m_frame.origin());
    return r;
}

// Cuts the rectangle to each ancestor's frame on the way up. A child {0, 0, 100, 20} in a topmost
// parent {10, 10, 60, 60} is first moved to {10, 10, 110, 30} and then cut to {10, 10, 60, 30}.
rect control::visible_frame_in_window() const {
    rect r = m_frame;
    for (const control* p = m_parent; p; p = p->m_parent)
        r = rect_intersect(r.translated(p->m_frame.origin()), p->m_frame);
    return r;
}

double control::dpi_scale() const {
    return m_window ? m_window->dpi_scale() : 1.0;
}

// ---- visibility and marks ----

void control::set_visible(bool v) {
    if (v == m_visible)
        return;
    m_visible = v;
    invalidate_all();
}

void control::set_needs_update() {
    if (m_needs_update)
        return;
    m_needs_update = true;
    // Stops at the first ancestor already marked, relying on a marked control's ancestors being
    // marked too; a mark set without this climb would break that.
    for (control* a = m_parent; a && !a->m_descendant_needs_update; a = a->m_parent)
        a->m_descendant_needs_update = true;
}

void control::set_needs_layout() {
    if (m_needs_layout)
        return;
    m_needs_layout = true;
    for (control* a = m_parent; a && !a->m_descendant_needs_layout; a = a->m_parent)
        a->m_descendant_needs_layout = true;
}

void control::run_pending_updates() {
    SP<control> keep(this);
    if (m_needs_update) {
        // Cleared before the call, so that on_update can ask for another update and have the
        // request survive to the next pass.
        m_needs_update = false;
        on_update();
    }
    if (m_descendant_needs_update) {
        m_descendant_needs_update = false;
        for (const SP<control>& child : children())
            child->run_pending_updates();
    }
}

void control::run_pending_layout() {
    SP<control> keep(this);
    if (m_needs_layout) {
        layout();
        // Cleared after the call, unlike the update mark: a set_needs_layout on this control from
        // inside layout(), such as one caused by resizing itself, returns early and leaves no new
        // request. Children marked by layout() are reached just below.
        m_needs_layout = false;
    }
    if (m_descendant_needs_layout) {
        m_descendant_needs_layout = false;
        for (const SP<control>& child : children())
            child->run_pending_layout();
    }
}

void control::on_dpi_changed() {
    set_needs_layout();
    for (const SP<control>& child : children())
        child->on_dpi_changed();
    on_scale_changed();
}

void control::invalidate_all() {
    invalidate({0, 0, width(), height()});
}

// ---- focus ----

void control::send_focus_gained() {
    SP<control> keep(this);
    on_activated();
    m_listeners.for_each_safe([this](control_listener* l) { l->on_activated(*this); });
}

void control::send_focus_lost() {
    // Down the control's own chain, deepest first, then the control.
    std::vector<SP<control>> chain;
    // The chain is collected before the first handler runs, so later changes of focus neither add
    // to it nor shorten it, and its references keep the members alive.
    collect_focus_chain(chain);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        control* c = it->get();
        c->on_deactivated();
        c->m_listeners.for_each_safe([c](control_listener* l) { l->on_deactivated(*c); });
    }
}

void control::send_window_focus(bool gained) {
    SP<control> keep(this);
    if (gained) {
        send_focus_gained();
        return;
    }
    on_deactivated();
    m_listeners.for_each_safe([this](control_listener* l) { l->on_deactivated(*this); });
}

// Makes each ancestor, up to `stop` or the root, point at the branch that holds the target, then
// reports the losses and after them the gains. If focus is on A1 under A and moves to B1 under B,
// A1 and then A lose it, and the chain from their common parent down gains it. With a `stop`, the
// key sequence and the native window's focus are left alone.
void control::set_focus(control* target, control* stop) {
    SP<control> keep(target);
    std::vector<SP<control>> lost;
    // Held: the focus-lost handlers below may detach or destroy it.
    SP<control> topmost_changed;
    control* below = target;
    for (control* a = target->m_parent; a; below = a, a = a->m_parent) {
        if (a->m_focused_child != below) {
            // Must be asked before the pointer is overwritten, as has_focus depends on it.
            if (a->m_focused_child && a->m_focused_child->has_focus())
                lost.emplace_back(a->m_focused_child);
            a->m_focused_child = below;
            topmost_changed = hold(a);
        }
        if (a == stop)
            break;
    }
    if (!lost.empty()) {
        if (!stop && target->m_window)
            target->m_window->reset_key_sequence();
        for (const SP<control>& old : lost)
            old->send_focus_lost();
    }
    // The highest ancestor whose choice changed is where the new chain starts, and it runs on past
    // the target into the target's own focused child. Nothing is sent if the branch is not
    // focused, for instance because the window is not or a lost handler moved the focus.
    if (topmost_changed && topmost_changed->has_focus()) {
        std::vector<SP<control>> chain;
        topmost_changed->collect_focus_chain(chain);
        for (const SP<control>& c : chain)
            c->send_focus_gained();
    }
    // Read again: the handlers may have taken the target out of its window.
    window* w = target->m_window;
    if (!stop && w && w->native_window())
        w->focus_native_window();
}

// True for any control on the focused path, not just the deepest. Each ancestor must point at the
// branch below it, the climb must end at the window's root, and the window itself must have the
// focus.
bool control::has_focus() const {
    const control* c = this;
    for (const control* p = m_parent; p; c = p, p = p->m_parent)
        if (p->m_focused_child != c)
            return false;
    return m_window && m_window->root() == c && m_window->has_focus();
}

// ---- theme hooks ----

const char* control::class_string() const {
    return m_class_string ? m_class_string : get_class_info()->name;
}

void control::apply_theme_rules(bool animate) {
    // The local reference keeps the theme alive if applying a rule makes this control change its
    // theme.
    if (SP<theme> t = m_theme)
        t->apply_rules(*this, substring(class_string()), animate);
}

void control::set_class(const char* s) {
    // Pointers are compared and stored, not text: the string must outlive its use here, and equal
    // text at another address counts as a change.
    if (s == m_class_string)
        return;
    // Done under the old name, so that properties set by rules which no longer match do not linger
    // after the new rules are applied.
    if (m_theme)
        reset_theme_properties();
    m_class_string = s;
    apply_theme_rules(false);
}

void control::set_theme(theme* t) {
    if (t == m_theme.get())
        return;
    if (m_theme)
        reset_theme_properties();
    m_theme = SP<theme>(t);
    // Children take the theme before this control applies its rules; those children that already
    // have it return at once.
    for (const SP<control>& child : children())
        child->set_theme(t);
    apply_theme_rules(false);
    on_theme_changed();
}

void control::reapply_theme(bool animate) {
    for (const SP<control>& child : children())
        child->reapply_theme(animate);
    apply_theme_rules(animate);
}

void control::add_attributes(uint64_t bits, bool animate) {
    // The old bits are kept to notice a call that changes nothing, which would otherwise run the
    // rules for the whole subtree again.
    uint64_t old = m_attributes;
    m_attributes |= bits;
    if (m_attributes != old)
        reapply_theme(animate);
}

void control::remove_attributes(uint64_t bits, bool animate) {
    uint64_t old = m_attributes;
    m_attributes &= ~bits;
    if (m_attributes != old)
        reapply_theme(animate);
}

void control::set_file_tone(color c) {
    constexpr uint64_t tones = attribute_file_dark | attribute_file_medium_dark |
                               attribute_file_medium | attribute_file_light;
    float v = rgb_to_hsv(float_color_from_color(c)).b;
    // The limits belong to the brighter tone: a v of 0.3 is medium, as is 0.5, and 0.6 is light.
    // Clearing the four tone bits before setting one keeps exactly one of them set.
    uint64_t tone = v < 0.1f   ? attribute_file_dark
                    : v < 0.3f ? attribute_file_medium_dark
                    : v < 0.6f ? attribute_file_medium
                               : attribute_file_light;
    uint64_t next = (m_attributes & ~tones) | tone;
    if (next == m_attributes)
        return;
    m_attributes = next;
    reapply_theme(false);
}

// Walks the tables of the class and of its bases, so inherited properties are reset as well.
// Properties the control does not accept from themes keep their value and their animation.
void control::reset_theme_properties() {
    for (const class_info* record = get_class_info(); record; record = record->base) {
        if (!record->properties)
            continue;
        for (const property* p : record->properties->properties()) {
            substring name(p->name());
            if (!accepts_theme_property(name))
                continue;
            // The animation goes first; left running, its next step could overwrite the default.
            remove_animation(name);
            p->reset(static_cast<control*>(this));
        }
    }
}

// ---- listeners ----

void control::add_listener(control_listener* listener) {
    m_listeners.push_back(listener);
}
void control::remove_listener(control_listener* listener) {
    m_listeners.erase_value(listener);
}

// ---- animations ----

void control::dispose_animation(std::unique_ptr<control_animation> animation) {
    if (m_busy_depth > 0) {
        m_retired_animations.push_back(std::move(animation));
    } // else it is deleted here
}

void control::add_animation(std::unique_ptr<control_animation> animation) {
    substring name = animation->property_name();
    const auto& items = m_animations.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (same_name(items[i]->property_name(), name)) {
            // A property has one animation at most, so the new one takes the old one's slot. The
            // list was not empty before and is not now, so the window needs no word of it.
            std::unique_ptr<control_animation> old(items[i]);
            m_animations[i] = animation.release();
            dispose_animation(std::move(old));
            return;
        }
    }
    bool was_empty = m_animations.empty();
    m_animations.push_back(animation.release());
    if (was_empty && m_window)
        m_window->add_animated_control(this);
}

void control::remove_animation(substring name) {
    const auto& items = m_animations.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (same_name(items[i]->property_name(), name)) {
            dispose_animation(std::unique_ptr<control_animation>(m_animations.erase_at(i)));
            // The window is told when the last animation goes, mirroring add_animation, which
            // tells it of the first.
            if (m_animations.empty() && m_window)
                m_window->remove_animated_control(this);
            return;
        }
    }
}

control_animation* control::find_animation(substring name) const {
    for (control_animation* a : m_animations.items())
        if (same_name(a->property_name(), name))
            return a;
    return nullptr;
}

// Returns whether animations remain. When the last one finishes here the window is not told as in
// remove_animation; the false result is what tells the caller.
bool control::step_animations(double time_seconds) {
    SP<control> keep(this);
    {
        busy_scope busy(m_busy_depth, m_retired_animations, m_retired_command_maps);
        m_animations.for_each_safe([&](control_animation* a) {
            if (a->step(time_seconds))
                return;
            // The step may have removed or replaced it already.
            if (m_animations.erase_value(a))
                dispose_animation(std::unique_ptr<control_animation>(a));
        });
    }
    return !m_animations.empty();
}

// ---- commands ----

void control::build_command_map() {
    clear_command_map();
    m_command_map = std::make_unique<command_map>();
    std::vector<command*> commands;
    // Ownership of the collected commands passes to the map. Where two share a name the one added
    // later wins, so the order in which add_commands appends them matters.
    add_commands(commands);
    for (command* c : commands)
        m_command_map->add(c);
}

void control::clear_command_map() {
    if (!m_command_map)
        return;
    // A running command may cause this, and the map owns that command: the map is parked until the
    // command returns, while the next lookup builds a new one.
    if (m_busy_depth > 0) {
        m_retired_command_maps.push_back(std::move(m_command_map));
    } else {
        m_command_map.reset();
    }
}

// ---- routing ----

void control::collect_at_point(control* c, vec2 point, std::vector<SP<control>>& out) {
    if (!c->m_visible)
        return;
    c->run_pending_layout();
    out.emplace_back(c);
    vec2 local = point - c->m_frame.origin();
    for (control* child = c->m_last_child; child; child = child->m_prev_sibling) {
        if (child->m_frame.contains(local) && child->hit_test(local - child->m_frame.origin()))
            collect_at_point(child, local, out);
    }
}

// Follows a single path, unlike collect_at_point: the first matching child is the frontmost, and
// the siblings behind it are not looked at.
void control::path_at_point(control* c, vec2 point, std::vector<SP<control>>& out) {
    c->run_pending_layout();
    out.emplace_back(c);
    vec2 local = point - c->m_frame.origin();
    for (control* child = c->m_first_child; child; child = child->m_next_sibling) {
        if (child->m_visible && child->m_frame.contains(local) &&
            child->hit_test(local - child->m_frame.origin())) {
            path_at_point(child, local, out);
            return;
        }
    }
}

// Offers the message twice over the same list: previews from the root towards the front, then
// handling from the front back to the root. Whoever takes it first ends the dispatch and is
// returned; null means nobody did.
SP<control> control::dispatch_at_point(int32_t kind, void* payload, control* root, vec2 point) {
    SP<control> keep(root);
    root->run_pending_layout();
    std::vector<SP<control>> hit;
    collect_at_point(root, point, hit);
    // An earlier handler may have detached a control that is still in the list. It is kept alive
    // by its reference but no longer gets messages; the root is exempt, as it may have no parent
    // to begin with.
    auto skipped = [root](const SP<control>& c) { return c.get() != root && !c->m_parent; };
    for (const SP<control>& c : hit) {
        if (!skipped(c) && c->preview_message(kind, payload))
            return c;
    }
    for (auto it = hit.rbegin(); it != hit.rend(); ++it) {
        if (!skipped(*it) && (*it)->handle_message(kind, payload))
            return *it;
    }
    return nullptr;
}

// Both passes run from the deepest focused control up to `start`, and handling begins only when no
// preview has taken the message. The chain is fixed before the first call.
SP<control> control::dispatch_to_focus_chain(int32_t kind, void* payload, control* start) {
    std::vector<SP<control>> chain;
    start->collect_focus_chain(chain);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->preview_message(kind, payload))
            return *it;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->handle_message(kind, payload))
            return *it;
    }
    return nullptr;
}

namespace {

// `parent_origin` and `clip` are in window coordinates. The clip narrows to the visible part at
// each level, so a handle cannot reach beyond an ancestor's frame, and a control with nothing
// showing ends its branch.
void collect_handles(control* c, vec2 parent_origin, const rect& clip,
                     std::vector<resize_handle>& out) {
    if (!c->visible())
        return;
    rect in_window = c->frame().translated(parent_origin);
    rect visible = rect_intersect(in_window, clip);
    if (visible.empty())
        return;
    size_t first = out.size();
    c->collect_resize_handles(out);
    // Keep what the control appended, in window coordinates and cut to what shows of it.
    size_t kept = first;
    // Compacts the new entries in place: `kept` never runs ahead of `i`, so no handle is
    // overwritten before it is read. If the first of three is cut to nothing, the other two move
    // down one slot and the resize drops the last.
    for (size_t i = first; i < out.size(); ++i) {
        resize_handle h = out[i];
        h.area = rect_intersect(h.area.translated(in_window.origin()), visible);
        if (!h.area.empty())
            out[kept++] = h;
    }
    out.resize(kept);
    for (const SP<control>& child : c->children())
        collect_handles(child.get(), in_window.origin(), visible, out);
}

} // namespace

void control::collect_resize_handles_in_window(control* c, const rect& clip,
                                               std::vector<resize_handle>& out) {
    if (!c)
        return;
    // The walk may start at a control inside the tree, whose frame is relative to its parent, so
    // the parent's place in the window is needed first.
    vec2 parent_origin = c->parent() ? c->parent()->frame_in_window().origin() : vec2{};
    collect_handles(c, parent_origin, clip, out);
}

// Goes from the deepest focused control up to `start` with handle_message alone; there is no
// preview pass as in dispatch_to_focus_chain.
SP<control> control::offer_event_to_focus_chain(const px_event& event, control* start) {
    std::vector<SP<control>> chain;
    start->collect_focus_chain(chain);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // The payload is an untyped, non-const pointer, hence the cast; handlers must treat the
        // event as read-only, since the caller passed it as const.
        if ((*it)->handle_message(message_event, const_cast<px_event*>(&event)))
            return *it;
    }
    return nullptr;
}
