/*
 * Joins a native window, a tree of controls and an ordered list of event aspects into one toolkit
 * window. The factory creates the native window with a placeholder handler, the window_impl
 * constructor takes that handler's place, and the aspects are attached afterwards, before the
 * bindings that two of them hold can be set. Input enters at handle_event and runs along the list,
 * while painting, cursor and text input calls go to the root control. Queued destruction and
 * animation ticks carry a shared token whose pointer the destructor clears, so late work finds
 * null rather than a deleted window.
 */
#include "window_impl.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "control.h"
#include "drag_handler.h"
#include "geometry.h"
#include "log.h"
#include "message_handler.h"
#include "px_runtime.h"
#include "px_window.h"
#include "window_behaviours.h"
#include "window_key_automata.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

// Plain pointers that own nothing: the constructor appends the window and the destructor erases
// it, so an entry lasts exactly as long as its object.
std::vector<window_impl*> g_registry;
bool g_first_paint_logged = false;

} // namespace

// ---- factory ----

default_window_factory::default_window_factory(window_platform& platform,
                                               timer_scheduler* scheduler)
    : m_platform(platform), m_scheduler(scheduler) {
    if (!m_scheduler) {
        m_own_scheduler = std::make_unique<work_queue_timer_scheduler>(&ui_work_queue);
        m_scheduler = m_own_scheduler.get();
    }
}

default_window_factory::~default_window_factory() = default;

// The caller gets a plain pointer and must not delete it, because the native window already owns
// the object as its handler. When native creation fails, no window_impl is made and root is left
// untouched.
window* default_window_factory::create_owned_window(window* owner, double width, double height,
                                                    const char* title, int32_t flags,
                                                    SP<control> root) {
    px_window* parent = owner ? owner->native_window() : nullptr;
    px_window* native = m_platform.create(std::make_unique<dummy_px_window_event_handler>(), parent,
                                          width, height, title ? title : "", flags);
    if (!native) {
        log_line() << "px_create_window failed";
        return nullptr;
    }
    auto* w = new window_impl(native, root, *this);
    w->attach_aspects();
    // This has to follow attach_aspects: before it the setters find no input or pointer aspect and
    // drop the bindings silently. Only the pointers are handed on, so owner and owned window share
    // the same binding sets.
    if (owner) {
        w->set_key_bindings(owner->key_bindings());
        w->set_mouse_bindings(owner->mouse_bindings());
    }
    if (root) {
        // The root learns its window and its size before layout runs, so the first layout already
        // works with the real client area.
        root->set_window(w);
        vec2 size = m_platform.client_size(native);
        root->set_frame({0, 0, size.x, size.y});
        root->run_pending_layout();
    }
    return w;
}

// ---- window_impl ----

window_impl::window_impl(px_window* native, SP<control> root, default_window_factory& factory)
    : m_native(native), m_root(std::move(root)), m_factory(factory),
      m_token(std::make_shared<life_token>(life_token{this})) {
    // The native window owns its handler: this replaces the stand-in it was made with.
    if (m_native)
        m_native->handler.reset(this);
    g_registry.push_back(this);
}

// The order matters. Layers go while the native window exists, the token is cleared so that posted
// work does nothing, and the aspect pointers are nulled before the aspects are deleted, so a call
// such as cancel_drag arriving during teardown finds null and returns. The root reference is
// dropped last.
window_impl::~window_impl() {
    // The controls' layers leave the native window while it is still there to hear of it.
    release_layers();
    m_token->window = nullptr;
    if (m_root)
        m_root->set_window(nullptr);
    m_drag_enabler = nullptr;
    m_tooltip = nullptr;
    m_basic = nullptr;
    m_input = nullptr;
    m_pointer = nullptr;
    // Later aspects are referred to by earlier ones: delete from the back.
    while (!m_aspects.empty())
        m_aspects.pop_back();
    g_registry.erase(std::remove(g_registry.begin(), g_registry.end(), this), g_registry.end());
    m_root = nullptr;
}

void window_impl::attach_aspects() {
    // The pointer aspect is built first because the drag enabler takes a reference to it, yet it
    // is stored last.
    auto pointer = std::make_unique<window_pointer_automata_aspect>(*this);
    auto drag = std::make_unique<window_drag_enabler>(*this, *pointer);
    auto tooltip = std::make_unique<window_tooltip_aspect>(*this, m_factory, scheduler());
    auto hover = std::make_unique<window_hover_aspect>(*this, scheduler());
    auto basic = std::make_unique<window_basic_aspect>(*this, scheduler());
    auto input = std::make_unique<window_input_automata_aspect>(*this);
    m_drag_enabler = drag.get();
    m_tooltip = tooltip.get();
    m_basic = basic.get();
    m_input = input.get();
    m_pointer = pointer.get();
    // The push order is the order in which handle_event offers events: drag, tooltip, hover,
    // basic, input, pointer. A running drag can thus take a key before the key bindings see it.
    // Moving the unique_ptrs leaves the objects where they are, so the raw pointers stored above
    // stay valid.
    m_aspects.push_back(std::move(drag));
    m_aspects.push_back(std::move(tooltip));
    m_aspects.push_back(std::move(hover));
    m_aspects.push_back(std::move(basic));
    m_aspects.push_back(std::move(input));
    m_aspects.push_back(std::move(pointer));
}

const std::vector<window_impl*>& window_impl::registry() {
    return g_registry;
}

// Returns a copy, so a caller may close windows while walking the result. A window that has had
// its close event but is not yet deleted is left out.
std::vector<window_impl*> window_impl::open_windows() {
    std::vector<window_impl*> out;
    for (window_impl* w : g_registry)
        if (w->m_native)
            out.push_back(w);
    return out;
}

void window_impl::move_to_registry_end() {
    auto it = std::find(g_registry.begin(), g_registry.end(), this);
    // Rotating by one keeps the order of the others: with A, B, C, moving B gives A, C, B.
    if (it != g_registry.end())
        std::rotate(it, it + 1, g_registry.end());
}

void window_impl::show() {
    if (m_native && platform().initialised())
        platform().show(m_native, true);
}

// Hides at once but destroys later, so the window still exists when the calling code returns to
// it. The flag is never reset, which makes a second call do nothing.
void window_impl::close() {
    if (m_closing)
        return;
    m_closing = true;
    if (m_native && platform().initialised())
        platform().hide(m_native);
    std::shared_ptr<life_token> token = m_token;
    window_platform* p = &platform();
    // The call captures the token, not this. If the window was deleted or its native pointer
    // cleared in the meantime, nothing is destroyed.
    px_defer_window_call([token, p] {
        if (window_impl* w = token->window)
            if (px_window* native = w->m_native)
                p->destroy(native);
    });
}

void window_impl::invalidate(const rect& r) {
    // Written as negated comparisons so that a NaN coordinate is rejected along with empty and
    // inverted rectangles.
    if (!(r.x0 < r.x1) || !(r.y0 < r.y1))
        return;
    // Rounds outwards so that partly covered pixels are repainted too: x from 0.5 to 10.2 becomes
    // 0 to 11.
    irect i = rect_to_irect_clamped(
        {std::floor(r.x0), std::floor(r.y0), std::ceil(r.x1), std::ceil(r.y1)});
    px_window_invalidate(m_native, i.x0, i.y0, i.x1, i.y1);
}

void window_impl::invalidate_all() {
    if (m_root)
        invalidate(m_root->frame());
}

void window_impl::start_drag(SP<drag_handler> handler) {
    if (m_drag_enabler)
        m_drag_enabler->start_drag(std::move(handler));
}

void window_impl::cancel_drag() {
    if (m_drag_enabler)
        m_drag_enabler->cancel_drag();
}

bool window_impl::is_dragging() const {
    return m_drag_enabler && m_drag_enabler->is_dragging();
}

void window_impl::invalidate_resize_handles() {
    if (m_drag_enabler)
        m_drag_enabler->invalidate_resize_handles();
}

// The old root is told it has no window unless the same root is set again, in which case detaching
// it would undo the new link. A null root leaves the window without a tree.
void window_impl::set_root(SP<control> root) {
    SP<control> old = std::move(m_root);
    m_root = std::move(root);
    if (old && old != m_root)
        old->set_window(nullptr);
    if (!m_root)
        return;
    m_root->set_window(this);
    vec2 size = m_native ? platform().client_size(m_native) : vec2{};
    m_root->set_frame({0, 0, size.x, size.y});
    m_root->run_pending_layout();
}

// Stores a plain pointer and doesn't check for duplicates; remove_animated_control erases one
// entry per call. A control must be removed before it dies, since the next tick takes a reference
// through this pointer.
void window_impl::add_animated_control(control* c) {
    m_animated.push_back(c);
    schedule_animation_tick();
}

void window_impl::remove_animated_control(control* c) {
    auto it = std::find(m_animated.begin(), m_animated.end(), c);
    if (it != m_animated.end())
        m_animated.erase(it);
}

void window_impl::reset_key_sequence() {
    if (m_input)
        m_input->reset_sequence();
}

bool window_impl::has_focus() const {
    // Goes through m_factory because the platform() accessor is not const and can't be called
    // here.
    return m_native && m_factory.platform().has_focus(m_native);
}

void window_impl::on_control_moved(const rect& old_rect, const rect& new_rect) {
    if (m_basic)
        m_basic->on_control_moved(old_rect, new_rect);
}

void window_impl::set_key_bindings(const key_binding_set* bindings) {
    if (m_input)
        m_input->matcher().set_bindings(bindings);
}

const key_binding_set* window_impl::key_bindings() const {
    return m_input ? m_input->matcher().bindings() : nullptr;
}

void window_impl::set_mouse_bindings(const pointer_binding_set* bindings) {
    if (m_pointer)
        m_pointer->dispatcher().set_bindings(bindings);
}

const pointer_binding_set* window_impl::mouse_bindings() const {
    return m_pointer ? m_pointer->dispatcher().bindings() : nullptr;
}

void window_impl::focus_native_window() {
    if (m_native)
        platform().focus(m_native);
}

double window_impl::dpi_scale() const {
    return m_native ? m_native->scale : 1.0;
}

// ---- px_window_event_handler ----

bool window_impl::handle_event(const px_event& event) {
    if (!m_native)
        return false;
    // The handler is told first, while native_window() still answers. Clearing the pointer makes
    // later events return false; the aspects are not offered the close event.
    if (event.type == px_event_close) {
        if (m_handler)
            m_handler->window_destroyed(*this);
        m_native = nullptr;
        return true;
    }
    size_t i = 0;
    bool handled = false;
    for (; i < m_aspects.size(); ++i) {
        if (m_aspects[i]->handle_event(event)) {
            handled = true;
            // Steps past the aspect that took the event, so that only those behind it are
            // notified. If the one at index 3 takes it, those at 4 and 5 hear of it; if none takes
            // it, nobody is notified.
            ++i;
            break;
        }
    }
    for (; handled && i < m_aspects.size(); ++i)
        m_aspects[i]->on_event_handled(event);
    return handled;
}

void window_impl::release_layers() {
    if (m_root)
        m_root->release_layers();
}

void window_impl::discard_layer_contents() {
    if (m_root)
        m_root->discard_layer_contents();
}

void window_impl::paint(px_render_context& context, const rect& paint_rect,
                        const irect* dirty_rects, int32_t dirty_count) {
    if (!g_first_paint_logged) {
        g_first_paint_logged = true;
        log_line() << "first paint time: " << seconds_since_process_start();
    }
    if (!m_root)
        return;
    std::vector<rect> clips;
    for (int32_t i = 0; i < dirty_count; ++i)
        clips.push_back({double(dirty_rects[i].x0), double(dirty_rects[i].y0),
                         double(dirty_rects[i].x1), double(dirty_rects[i].y1)});
    control::paint_tree(context, m_root.get(), paint_rect, {0, 0}, clips.data(),
                        int32_t(clips.size()));
}

void window_impl::before_paint() {
    if (!m_root)
        return;
    // The local reference keeps the tree alive should an update replace the window's root. Layout
    // comes second, so layout that an update makes pending is done in the same pass.
    SP<control> root = m_root;
    root->run_pending_updates();
    root->run_pending_layout();
}

void window_impl::idle() {
    before_paint();
}

bool window_impl::close_requested() {
    reset_key_sequence();
    return m_handler ? m_handler->close_requested(*this) : true;
}

// An active drag decides the cursor wherever the pointer is. Otherwise the controls at the point
// answer by writing through the message's pointer, and 0 stands if none does.
int32_t window_impl::cursor_at(vec2 point) {
    if (m_drag_enabler && m_drag_enabler->active_drag())
        return m_drag_enabler->active_drag()->cursor();
    if (!m_root)
        return 0;
    int32_t cursor = 0;
    cursor_message message{point, &cursor};
    control::dispatch_at_point(message_get_cursor, &message, m_root.get(), point);
    return cursor;
}

void window_impl::os_drag_enter(vec2 point, px_shared_data* data, int32_t effects) {
    os_drag_over(point, data, effects);
}

int32_t window_impl::os_drag_over(vec2 point, px_shared_data* data, int32_t effects) {
    return m_drag_enabler ? m_drag_enabler->os_drag_over(point, data, effects) : 0;
}

void window_impl::os_drag_leave() {
    if (!m_drag_enabler)
        return;
    if (SP<control> c = m_drag_enabler->take_os_drag_control()) {
        os_drag_message message;
        c->handle_message(message_os_drag_leave, &message);
    }
}

bool window_impl::os_drop(vec2 point, px_shared_data* data, int32_t effect) {
    if (!m_drag_enabler)
        return false;
    // The drop goes to the control the drag enabler kept from the drag, with no new search at the
    // drop point. Without such a control the drop is refused.
    SP<control> c = m_drag_enabler->take_os_drag_control();
    if (!c)
        return false;
    os_drag_message message{point, data, effect};
    return c->handle_message(message_os_drop, &message);
}

px_input_client* window_impl::input_client() {
    if (!m_root)
        return nullptr;
    px_input_client* client = nullptr;
    control::dispatch_to_focus_chain(message_get_input_client, &client, m_root.get());
    return client;
}

// ---- ticks ----

void window_impl::schedule_animation_tick() {
    if (m_tick_scheduled)
        return;
    m_tick_scheduled = true;
    std::shared_ptr<life_token> token = m_token;
    scheduler().post(
        [token] {
            if (window_impl* w = token->window)
                w->tick_animations();
        },
        tick_ms);
}

void window_impl::tick_animations() {
    double now = double(clock_now_ms()) / 1000.0;
    // Works on a copy holding references, because a step may add or remove animated controls or
    // release the last other reference to one. A control removed by another's step is still
    // stepped once more in this tick.
    std::vector<SP<control>> copy;
    copy.reserve(m_animated.size());
    for (control* c : m_animated)
        copy.emplace_back(c);
    for (auto it = copy.rbegin(); it != copy.rend(); ++it)
        if (!(*it)->step_animations(now))
            remove_animated_control(it->get());
    if (m_drag_enabler && m_drag_enabler->active_drag()) {
        // Holds the handler so that it survives a tick that ends its own drag.
        SP<drag_handler> drag(m_drag_enabler->active_drag());
        drag->on_tick(double(clock_now_ms()) / 1000.0);
    }
    // Cleared only after the steps, so that a control added during them doesn't post a second tick
    // beside the one posted below.
    m_tick_scheduled = false;
    if (m_animated.empty() && !is_dragging())
        return;
    schedule_animation_tick();
}
