#pragma once
// drag_operation: carries an in-window drag of a control (a tab) across controls and across the
// application's windows. An image of the control follows the pointer in a popup window that never
// takes the focus; the controls under the pointer are offered the drag messages
// (message_handler.h) and at most one of them (the target) holds the drag at a time, hiding the
// image while it shows the dragged item itself. The drop goes to the target; the control the
// drag started from (its drag_source) learns exactly once whether the drop was taken, cancelled or
// released outside every window.
//
// The drag keeps the source window's pointer grab, so moves over other windows arrive at the
// source window with positions outside its client area; screen points are the source window's
// client origin plus the event's position.
//
// Lifetime: the source window's drag enabler holds the operation from start until it answers
// drag_done (release, Escape) or the window cancels the drag; destruction tells a source not yet
// told that the drag was cancelled, closes the image window and frees the image. UI thread only.

#include <cstdint>
#include <memory>

#include "drag_handler.h"
#include "ref_counted.h"
#include "vec2.h"

class control;
class default_window_factory;
class drag_data;
class drag_source;
class window;

class drag_operation : public drag_handler {
public:
    // Paints `dragged` into an image at the source window's scale, shows it in a popup window at
    // the pointer less the grab offset, hands the operation to the source window's drag enabler and
    // processes a move at the pointer at once. pointer: window coordinates of source_window.
    // Returns the operation (also held by the window).
    static SP<drag_operation> start(window* source_window, control* dragged,
                                    default_window_factory& factory, drag_source* source,
                                    std::unique_ptr<drag_data> data, vec2 pointer,
                                    vec2 grab_offset);

    drag_operation(window* source_window, default_window_factory& factory, int32_t image_texture,
                   drag_source* source, std::unique_ptr<drag_data> data, vec2 grab_offset);
    ~drag_operation() override;

    int32_t on_pointer_event(const px_event& event) override;
    void on_tick(double seconds) override;

    // The open window of the application whose client area holds the screen point (left and top
    // inclusive), the most recent first, never the image window; null when none.
    window* window_at(vec2 screen_point) const;

    drag_data* data() const { return m_data.get(); }
    vec2 grab_offset() const { return m_grab_offset; }
    drag_source* source() const { return m_source; }
    control* drag_target() const { return m_drag_target.get(); }
    window* image_window() const { return m_image_window; }
    int32_t image_texture() const { return m_image_texture; }

private:
    class image_window_watch;
    int32_t on_move(vec2 position);
    int32_t on_release(vec2 position);
    vec2 screen_point(vec2 position) const;
    vec2 client_origin(window* w) const;
    bool send(control* target, int32_t kind, vec2 point);
    void leave_target(vec2 point);
    void show_image(bool show);

    window* m_source_window;
    default_window_factory& m_factory;
    int32_t m_image_texture;
    window* m_image_window = nullptr;
    drag_source* m_source;
    std::unique_ptr<drag_data> m_data;
    vec2 m_grab_offset;
    SP<control> m_drag_target;
    double m_last_tick = 0;
    std::unique_ptr<image_window_watch> m_watch;
};
