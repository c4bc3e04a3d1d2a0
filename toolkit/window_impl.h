#pragma once
// window_impl: the toolkit window over a native window. It joins the native window (whose event
// handler it is), the tree of controls under one root, and the six aspects that turn raw input
// into drags, tooltips, hover, routing, key bindings and mouse bindings (window_behaviours.h,
// window_key_automata.h). Events are offered to the aspects in order; the first that
// takes one ends the offer and every later aspect hears of it through on_event_handled.
//
// Windows are made by a window_factory; default_window_factory makes them over a window_platform
// (the GTK windows, or in-memory ones for tests) with a timer_scheduler for the aspects' timeouts
// and the animation ticks, so that tests can step time by hand.
//
// Lifetime: the native window owns its window_impl (as its handler). window::close hides the
// native window and queues its destruction on the window-teardown lane of the deferred calls;
// destruction reaches the window as px_event_close (the handler is told, the native pointer is
// cleared, later events answer false) and then deletes it. Work posted for a window holds its
// life token and does nothing once the window is gone.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "px_window_event_handler.h"
#include "ref_counted.h"
#include "timer_scheduler.h"
#include "window.h"

class window_aspect;
class window_basic_aspect;
class window_drag_enabler;
class window_factory;
class window_input_automata_aspect;
class window_platform;
class window_pointer_automata_aspect;
class window_tooltip_aspect;

class window_factory {
public:
    virtual ~window_factory() = default;
    // A window of width × height logical units, or null (logged "px_create_window failed").
    virtual window* create_owned_window(window* owner, double width, double height,
                                        const char* title, int32_t flags, SP<control> root) = 0;
    window* create_window(double width, double height, const char* title, int32_t flags,
                          SP<control> root) {
        return create_owned_window(nullptr, width, height, title, flags, std::move(root));
    }
};

class default_window_factory final : public window_factory {
public:
    // Without a scheduler, the factory keeps one over the UI work queue.
    explicit default_window_factory(window_platform& platform,
                                    timer_scheduler* scheduler = nullptr);
    ~default_window_factory() override;

    window* create_owned_window(window* owner, double width, double height, const char* title,
                                int32_t flags, SP<control> root) override;

    window_platform& platform() { return m_platform; }
    timer_scheduler& scheduler() { return *m_scheduler; }

private:
    window_platform& m_platform;
    std::unique_ptr<timer_scheduler> m_own_scheduler;
    timer_scheduler* m_scheduler;
};

class window_impl final : public window, public px_window_event_handler {
public:
    // Ticks of running animations and drags.
    static constexpr uint32_t tick_ms = 8;

    window_impl(px_window* native, SP<control> root, default_window_factory& factory);
    ~window_impl() override;
    void attach_aspects();

    // Every live window in creation order, the most recently focused moved last.
    static const std::vector<window_impl*>& registry();
    // The live windows that still have a native window.
    static std::vector<window_impl*> open_windows();
    // Moves the window to the end of the registry (it gained the focus).
    void move_to_registry_end();

    // ---- window ----
    void set_handler(window_handler* handler) override { m_handler = handler; }
    px_window_event_handler* event_handler() override { return this; }
    void show() override;
    void close() override;
    void invalidate(const rect& r) override;
    void invalidate_all() override;
    void start_drag(SP<drag_handler> handler) override;
    void cancel_drag() override;
    bool is_dragging() const override;
    void invalidate_resize_handles() override;
    void set_root(SP<control> root) override;
    control* root() const override { return m_root.get(); }
    void add_animated_control(control* c) override;
    void remove_animated_control(control* c) override;
    px_window* native_window() const override { return m_native; }
    void reset_key_sequence() override;
    bool has_focus() const override;
    void on_control_moved(const rect& old_rect, const rect& new_rect) override;
    void set_key_bindings(const key_binding_set* bindings) override;
    const key_binding_set* key_bindings() const override;
    void set_mouse_bindings(const pointer_binding_set* bindings) override;
    const pointer_binding_set* mouse_bindings() const override;
    void focus_native_window() override;
    double dpi_scale() const override;

    // ---- px_window_event_handler ----
    bool handle_event(const px_event& event) override;
    void release_layers() override;
    void discard_layer_contents() override;
    void paint(px_render_context& context, const rect& paint_rect, const irect* dirty_rects,
               int32_t dirty_count) override;
    void before_paint() override;
    void idle() override;
    bool close_requested() override;
    int32_t cursor_at(vec2 point) override;
    void os_drag_enter(vec2 point, px_shared_data* data, int32_t effects) override;
    int32_t os_drag_over(vec2 point, px_shared_data* data, int32_t effects) override;
    void os_drag_leave() override;
    bool os_drop(vec2 point, px_shared_data* data, int32_t effect) override;
    px_input_client* input_client() override;
    control* frame_root() override { return m_root.get(); }

    // ---- for the aspects ----
    window_platform& platform() { return m_factory.platform(); }
    timer_scheduler& scheduler() { return m_factory.scheduler(); }
    default_window_factory& factory() { return m_factory; }
    window_drag_enabler* drag_enabler() const { return m_drag_enabler; }
    window_tooltip_aspect* tooltip_aspect() const { return m_tooltip; }
    window_basic_aspect* basic_aspect() const { return m_basic; }
    window_input_automata_aspect* input_automaton() const { return m_input; }
    window_pointer_automata_aspect* pointer_automaton() const { return m_pointer; }
    // Starts the 8 ms ticks unless they run.
    void schedule_animation_tick();
    void tick_animations();
    bool tick_scheduled() const { return m_tick_scheduled; }
    const std::vector<control*>& animated_controls() const { return m_animated; }

private:
    struct life_token {
        window_impl* window;
    };

    window_handler* m_handler = nullptr;
    px_window* m_native;
    SP<control> m_root;
    default_window_factory& m_factory;
    window_drag_enabler* m_drag_enabler = nullptr;
    window_tooltip_aspect* m_tooltip = nullptr;
    window_basic_aspect* m_basic = nullptr;
    window_input_automata_aspect* m_input = nullptr;
    window_pointer_automata_aspect* m_pointer = nullptr;
    std::vector<std::unique_ptr<window_aspect>> m_aspects;
    bool m_closing = false;
    bool m_tick_scheduled = false;
    std::vector<control*> m_animated;
    std::shared_ptr<life_token> m_token;
};
