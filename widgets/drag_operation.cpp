/*
 * Runs a drag from painting its image to the drop, Escape or destruction. start builds the image
 * and its window, hands the operation to the source window and makes the first move. Pointer
 * events then go through on_pointer_event to on_move, which picks, keeps or leaves the target, and
 * to on_release, which ends the drag. Positions arrive relative to the source window, become
 * screen points, and are made local to the window found there. m_source is cleared before the
 * source is told the outcome, so that neither a nested call nor the destructor tells it again.
 */
#include "drag_operation.h"

#include <cmath>

#include "cairo_render_context.h"
#include "clock.h"
#include "control.h"
#include "drag_source.h"
#include "message_handler.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "simple_texture_control.h"
#include "table_data_source.h"
#include "texture_table.h"
#include "window_impl.h"
#include "window_platform.h"

// Forgets the image window once the platform destroys it.
class drag_operation::image_window_watch final : public window_handler {
public:
    explicit image_window_watch(drag_operation& op) : m_op(op) {}
    bool close_requested(window&) override { return false; }
    void window_destroyed(window& w) override {
        if (m_op.m_image_window == &w)
            m_op.m_image_window = nullptr;
    }

private:
    // The operation owns this watch, so the reference holds as long as the watch does.
    drag_operation& m_op;
};

SP<drag_operation> drag_operation::start(window* source_window, control* dragged,
                                         default_window_factory& factory, drag_source* source,
                                         std::unique_ptr<drag_data> data, vec2 pointer,
                                         vec2 grab_offset) {
    // The image is painted at the source window's scale, so that a window at scale 2 shows it
    // as sharp as the control itself.
    double scale = source_window ? source_window->dpi_scale() : 1;
    // The negated test also catches NaN. The scale multiplies the image size and later divides it,
    // so zero or infinity would spoil both.
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;
    double w = dragged->width(), h = dragged->height();
    texture_table& textures = texture_table::global();
    // Rounded up so that a fractional edge still has a pixel: 60.5 units at scale 1.5 are 90.75
    // pixels, so the texture is 91 wide.
    int32_t texture = textures.create_blank(static_cast<int32_t>(std::ceil(w * scale)),
                                            static_cast<int32_t>(std::ceil(h * scale)));
    if (texture > 0) {
        if (std::unique_ptr<cairo_render_context> context =
                texture_render_context(textures, texture, scale)) {
            rect clip{0, 0, w, h};
            control::paint_tree(*context, dragged, clip, {0, 0}, &clip, 1);
        }
    }
    SP<drag_operation> op = make_sp<drag_operation>(source_window, factory, texture, source,
                                                    std::move(data), grab_offset);
    // Without a texture the drag still runs, just with no image.
    if (texture > 0) {
        texture_dimensions size = textures.texture_size(texture);
        // Dividing the rounded pixel size by the scale, not reusing w and h, keeps one texture
        // pixel on one device pixel: 91 pixels at 1.5 give about 60.67 units.
        window* image =
            factory.create_window(size.width / scale, size.height / scale, "",
                                  px_window_dialog | px_window_popup | px_window_layered,
                                  make_sp<simple_texture_control>(texture));
        if (image) {
            // Must be set before the first on_move, because window_at recognises the image window
            // by this field.
            op->m_image_window = image;
            image->set_handler(op->m_watch.get());
            if (image->root())
                image->root()->set_frame({0, 0, size.width / scale, size.height / scale});
            // Placed before it is shown, so that it doesn't first appear somewhere else.
            if (px_window* native = image->native_window())
                factory.platform().move(native, op->screen_point(pointer) - grab_offset);
            op->show_image(true);
        }
    }
    // Gives the first tick a starting point; from 0 it would report its whole clock value as
    // elapsed time.
    op->m_last_tick = double(clock_now_ms()) / 1000.0;
    if (source_window)
        source_window->start_drag(op);
    // Offers the drag to what is under the pointer without waiting for an event. The local
    // reference keeps the operation alive during this call.
    op->on_move(pointer);
    return op;
}

drag_operation::drag_operation(window* source_window, default_window_factory& factory,
                               int32_t image_texture, drag_source* source,
                               std::unique_ptr<drag_data> data, vec2 grab_offset)
    : m_source_window(source_window), m_factory(factory), m_image_texture(image_texture),
      m_source(source), m_data(std::move(data)), m_grab_offset(grab_offset),
      m_watch(std::make_unique<image_window_watch>(*this)) {}

drag_operation::~drag_operation() {
    // Goes before the source is told, because the leave message carries m_source.
    if (m_drag_target)
        leave_target({0, 0});
    if (drag_source* s = m_source) {
        m_source = nullptr;
        s->on_drag_cancelled();
    }
    if (window* w = m_image_window) {
        m_image_window = nullptr;
        // The watch dies with this object, so the window must stop pointing to it before it
        // closes.
        w->set_handler(nullptr);
        w->close();
    }
    if (m_image_texture > 0)
        texture_table::global().release(m_image_texture);
}

vec2 drag_operation::client_origin(window* w) const {
    px_window* native = w ? w->native_window() : nullptr;
    return native ? m_factory.platform().client_origin(native) : vec2{};
}

// The sum also works outside the source window: with its origin at {300, 100}, an event at {-10,
// 20} is the screen point {290, 120}.
vec2 drag_operation::screen_point(vec2 position) const {
    return client_origin(m_source_window) + position;
}

window* drag_operation::window_at(vec2 p) const {
    std::vector<window_impl*> windows = window_impl::open_windows();
    window_platform& platform = m_factory.platform();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        window_impl* w = *it;
        // The image follows the pointer and usually lies right under it, so it would otherwise be
        // found instead of the window below.
        if (w == m_image_window)
            continue;
        px_window* native = w->native_window();
        vec2 o = platform.client_origin(native);
        vec2 s = platform.client_size(native);
        // Right and bottom edges are excluded, so windows that touch don't both claim the shared
        // edge: origin 500 and width 400 hold 500 up to, but not including, 900.
        if (p.x >= o.x && p.y >= o.y && p.x < o.x + s.x && p.y < o.y + s.y)
            return w;
    }
    return nullptr;
}

// The message lives on the stack and points to data owned by the operation, so a handler must not
// keep the message's address. The target must not be null.
bool drag_operation::send(control* target, int32_t kind, vec2 point) {
    drag_message m{point, m_data.get(), m_grab_offset, m_source};
    return target->handle_message(kind, &m);
}

// Requires a target. The field is given up before the message goes out, so a handler that calls
// back in finds no target, while the local reference keeps the control alive until it returns.
void drag_operation::leave_target(vec2 point) {
    SP<control> target = std::move(m_drag_target);
    send(target.get(), message_drag_leave, point);
}

void drag_operation::show_image(bool show) {
    px_window* native = m_image_window ? m_image_window->native_window() : nullptr;
    window_platform& platform = m_factory.platform();
    if (!native || !platform.initialised())
        return;
    // Shown without activation, so the focus stays where it is.
    if (show)
        platform.show(native, false);
    else
        platform.hide(native);
}

int32_t drag_operation::on_pointer_event(const px_event& event) {
    switch (event.type) {
    case px_event_move:
        return on_move(event.position);
    case px_event_button:
        // Zero clicks marks a release. Other buttons leave the drag running.
        if (event.button == 1 && event.clicks == 0)
            return on_release(event.position);
        return drag_continue;
    case px_event_key:
        if (event.key == px_key_escape && event.down) {
            if (m_drag_target)
                leave_target({0, 0});
            if (drag_source* s = m_source) {
                // Cleared first, so that the destructor doesn't report the cancellation a second
                // time.
                m_source = nullptr;
                s->on_drag_cancelled();
            }
            return drag_done;
        }
        return drag_continue;
    default:
        return drag_continue;
    }
}

// Moves the image, finds the window, then either keeps the present target or leaves it and offers
// the drag anew. Leaving and entering can happen in the same move.
int32_t drag_operation::on_move(vec2 position) {
    vec2 s = screen_point(position);
    if (px_window* native = m_image_window ? m_image_window->native_window() : nullptr)
        m_factory.platform().move(native, s - m_grab_offset);
    double m = dpi_scale_round(20);
    window* w = window_at(s);
    // The margin around the target's window counts only where no other window lies under the
    // pointer. With the right edge at 900 and a margin of 20, x 915 still belongs to the window
    // and 920 does not.
    if (!w && m_drag_target) {
        if (window* tw = m_drag_target->get_window(); tw && tw->native_window()) {
            vec2 o = client_origin(tw);
            vec2 size = m_factory.platform().client_size(tw->native_window());
            if (s.x >= o.x - m && s.y >= o.y - m && s.x < o.x + size.x + m &&
                s.y < o.y + size.y + m)
                w = tw;
        }
    }
    if (!w) {
        if (m_drag_target && m_drag_target->get_window()) {
            vec2 local = s - client_origin(m_drag_target->get_window());
            leave_target(local);
            show_image(true);
        } else {
            m_drag_target = nullptr;
        }
        return drag_continue_handled;
    }
    vec2 local = s - client_origin(w);
    if (m_drag_target) {
        rect f = m_drag_target->frame_in_window();
        // While this holds, nothing else is offered the drag, so a neighbour inside the margin has
        // to wait. For a frame from y 100 to 140 and a margin of 20, y 155 stays and 160 leaves.
        bool near = m_drag_target->get_window() == w && local.x >= f.x0 - m &&
                    local.y >= f.y0 - m && local.x < f.x1 + m && local.y < f.y1 + m;
        if (near) {
            send(m_drag_target.get(), message_drag_move, local);
            return drag_continue_handled;
        }
        leave_target(local);
        show_image(true);
    }
    if (control* root = w->root()) {
        drag_message msg{local, m_data.get(), m_grab_offset, m_source};
        // The result is the control that accepted; null leaves the drag without a target and the
        // image visible.
        SP<control> taken = control::dispatch_at_point(message_drag_enter, &msg, root, local);
        if (taken) {
            m_drag_target = std::move(taken);
            show_image(false);
        }
    }
    return drag_continue_handled;
}

int32_t drag_operation::on_release(vec2 position) {
    vec2 s = screen_point(position);
    window* w = nullptr;
    // The target decides the window, not the pointer, so a release within the margin still drops
    // on it.
    if (m_drag_target && m_drag_target->get_window()) {
        w = m_drag_target->get_window();
    } else {
        m_drag_target = nullptr;
        w = window_at(s);
        if (!w) {
            if (drag_source* src = m_source) {
                m_source = nullptr;
                // Passes the image's top left corner, not the pointer: {2000, 900} less a grab
                // offset of {20, 10} is {1980, 890}.
                src->on_dropped_outside(s - m_grab_offset, m_data.get());
            }
            return drag_done;
        }
    }
    vec2 local = s - client_origin(w);
    drag_source* src = m_source;
    m_source = nullptr;
    if (m_drag_target) {
        SP<control> target = std::move(m_drag_target);
        // The source hears of the acceptance before the target handles the drop. The message takes
        // src because m_source is already null.
        if (src)
            src->on_drop_accepted();
        drag_message msg{local, m_data.get(), m_grab_offset, src};
        target->handle_message(message_drag_drop, &msg);
    } else if (src) {
        src->on_dropped_outside(s - m_grab_offset, m_data.get());
    }
    return drag_done;
}

void drag_operation::on_tick(double seconds) {
    if (m_drag_target) {
        drag_tick_message msg{seconds - m_last_tick};
        // Keeps the control alive if its handler ends the drag or changes the target.
        SP<control> target = m_drag_target;
        target->handle_message(message_drag_tick, &msg);
    }
    // Advances without a target too, so a new target's first tick doesn't include the time before
    // it took the drag.
    m_last_tick = seconds;
}
