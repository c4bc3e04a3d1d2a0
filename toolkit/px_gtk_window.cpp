/*
 * Puts the toolkit's windows on GTK: each px_window gets a backend that holds a top-level widget
 * with a drawing area, turns GTK signals into px_raw_input for the window's handler, and shows a
 * pixel buffer composed in memory. px_create_window builds the pair and enters the window in
 * g_windows, after which GTK's signals drive painting and input. A handler may close its window,
 * which frees window and backend together, so code such as on_key keeps the px_window pointer and
 * asks is_live before touching a member again. Closing runs from request_close through
 * gtk_widget_destroy and on_destroy to end_window, which deletes the window. px_run_modal and
 * px_run_main_loop run message loops on top of this.
 */
#include "px_gtk_window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "clock.h"
#include "log.h"
#include "px_gdk_input.h"
#include "px_gtk_menu.h"
#include "px_gtk_window_geometry.h"
#include "px_input.h"
#include "px_input_client.h"
#include "px_runtime.h"
#include "px_shared_data.h"
#include "uri_list.h"
#include "utf8_iterator.h"
#include "window_composition.h"

namespace {

// The windows that exist, in order of creation. Being in this list is what is_live means by live,
// so a window has to leave it before its memory is freed; end_window does both.
std::vector<px_window*> g_windows;

// What a drop target entry carries.
constexpr guint drop_uri_list = 0;
constexpr guint drop_text = 1;

// The comparison is exact: whatever is not precisely copy or precisely move becomes 0, the status
// with which GDK refuses a drop.
GdkDragAction gdk_action_of(int32_t effect) {
    return effect == px_drag_copy   ? GDK_ACTION_COPY
           : effect == px_drag_move ? GDK_ACTION_MOVE
                                    : GdkDragAction(0);
}

// The frame buffer lives until 2 s pass without a paint.
constexpr int32_t frame_release_delay_ms = 2000;

class gtk_window_backend;

gtk_window_backend* gtk_backend_of(px_window* window);

// Logical length to device pixels: v × scale + 0.5 − 2^-52, truncated.
int32_t device_length(double v, double scale) {
    return px_round_to_device(v, scale);
}

// The user's double click settings, with the distance turned from GDK units into device pixels,
// the unit of the positions delivered: 5 units at factor 2 become 10 pixels. The result depends on
// the factor, so on_scale_factor computes it again.
px_input_settings input_settings_of(GtkWidget* widget, int32_t factor) {
    px_input_settings s;
    gint time = 400, distance = 5;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &time,
                 "gtk-double-click-distance", &distance, nullptr);
    s.double_click_time_ms = time;
    s.double_click_distance = double(distance) * factor;
    return s;
}

// The px_window owns this object through its backend pointer, while m_window points back without
// owning. GTK's signal connections hold the object as a bare address, so detach_widgets has to cut
// them before it is freed.
class gtk_window_backend final : public px_window_backend, public px_loop_window {
public:
    explicit gtk_window_backend(int32_t flags) : m_flags(flags) {}
    ~gtk_window_backend() override { release_frame(); }

    void attach(px_window* window, px_window* owner, double width, double height,
                const char* title);
    void detach_widgets();

    // ---- px_window_backend ----
    pixel_buffer frame_buffer() override {
        ensure_frame();
        return {m_pixels.get(), m_width, m_height, m_width};
    }
    // Only queues a redraw; the composition itself happens in paint, when GTK emits "draw".
    // m_frame_wanted records the wish for paint_after_key.
    void frame_requested() override {
        // Damage collected while a frame is composed belongs to that frame.
        if (m_area && !m_painting) {
            m_frame_wanted = true;
            gtk_widget_queue_draw(m_area);
        }
    }

    // ---- px_loop_window ----
    void flush_mouse_move() override {
        if (m_window && m_window->handler)
            m_input.flush_move(clock_now_ms(), m_window, *m_window->handler);
    }
    void idle() override {
        if (m_window && m_window->handler)
            m_window->handler->idle();
    }

    GtkWidget* gtk_window() const { return m_gtk_window; }
    GtkWidget* area() const { return m_area; }
    int32_t flags() const { return m_flags; }
    px_window* modal_owner() const { return m_modal_owner; }
    bool deliver(const px_raw_input& raw);
    // Delivers an input without a body (focus, resize, scale, capture).
    bool deliver_notice(px_raw_input::kind_t kind);
    // The window system's close request: the handler decides; when it allows, the window is
    // destroyed (and this object with it).
    void request_close();
    void deliver_dropped_uri_list(double x, double y, std::string_view text);
    // Device pixels per GDK unit. It is 1 once detach_widgets has cleared the area, so late
    // callers never divide by zero.
    int32_t factor() const { return m_area ? gtk_widget_get_scale_factor(m_area) : 1; }
    // Widened to 64 bits before multiplying. A frame of 1920 × 1080 pixels counts 8,294,400 bytes;
    // with no buffer the answer is 0.
    int64_t frame_bytes() const { return m_pixels ? int64_t(m_width) * m_height * 4 : 0; }

private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_input(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_grab_broken(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static void on_scale_factor(GObject* object, GParamSpec* property, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_commit(GtkIMContext* im, const gchar* text, gpointer self);
    static void on_preedit_changed(GtkIMContext* im, gpointer self);
    static gboolean on_retrieve_surrounding(GtkIMContext* im, gpointer self);
    static gboolean on_delete_surrounding(GtkIMContext* im, gint offset, gint n_chars,
                                          gpointer self);
    // The focused control's input client, or null.
    px_input_client* input_client() const;
    // Tells the input method where the caret is, so that its candidate window follows it.
    void follow_caret();

public:
    // Replaces the window's input method context (the window takes the reference).
    void set_im_context(GtkIMContext* im);

private:
    static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                             GtkSelectionData* data, guint info, guint time, gpointer self);
    static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                   guint time, gpointer self);
    static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time,
                              gpointer self);
    static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                 guint time, gpointer self);
    // The handler's answer for dragged text at the last position, reported to the source.
    void answer_text_drag(GdkDragContext* context, guint time);
    void end_text_drag();

    void ensure_frame();
    void release_frame();
    void paint(cairo_t* cr);
    // Paints what a key press changed at once instead of at the frame clock's next slot, which
    // can be most of a frame away when keys come about as fast as frames.
    void paint_after_key();
    void schedule_release_check();

    px_window* m_window = nullptr;
    int32_t m_flags;
    // The window this one blocks while it runs modally. px_run_modal disables it, request_close
    // enables it again, and on_destroy takes a non-null value as the sign that a loop level has to
    // be left.
    px_window* m_modal_owner = nullptr;
    GtkWidget* m_gtk_window = nullptr;
    GtkWidget* m_area = nullptr;
    GtkIMContext* m_im = nullptr;
    // The caret rectangle last reported to the input method, in GDK units. follow_caret runs after
    // every completed paint and compares against it, so that an unmoved caret causes no call.
    GdkRectangle m_caret_shown{};
    bool m_caret_shown_valid = false;
    px_input_state m_input;
    px_gdk_translator m_translator;

    // m_surface is a cairo view onto m_pixels and does not own the memory. Buffer, size and
    // surface change together in ensure_frame and release_frame, and m_width and m_height are 0
    // while there is no buffer.
    px_pixel_memory m_pixels;
    int32_t m_width = 0;
    int32_t m_height = 0;
    cairo_surface_t* m_surface = nullptr;
    // Counts completed paints. The release check compares two readings to learn whether the window
    // was painted in between.
    uint64_t m_paints = 0;
    // True while a release timer is under way, so that there is one chain of timers per window
    // however often it paints.
    bool m_release_check_pending = false;
    // True while compose_window_frame runs. Frame requests made then are not queued; paint looks
    // at the pending damage afterwards instead.
    bool m_painting = false;
    // A frame was asked for since the last paint.
    bool m_frame_wanted = false;
    // With "--debug", when each key press not yet followed by a paint arrived: the paint that
    // follows logs "key to frame: " and the milliseconds from the key to its blit, for each.
    std::vector<std::chrono::steady_clock::time_point> m_keys_waiting_for_frame;
    // Text dragged over the window: its data once it arrived, where the pointer is (GDK units),
    // and the handler's last answer.
    struct text_drag {
        GdkDragContext* context = nullptr; // not owned; identifies the drag
        bool requested = false;
        bool arrived = false;
        bool entered = false;
        bool dropping = false;
        px_text_shared_data data;
        double x = 0, y = 0;
        int32_t effect = px_drag_none;
    };
    text_drag m_drag;
    // The window's last position on the screen, to move its popups along with it.
    bool m_placed = false;
    int32_t m_x = 0, m_y = 0;
};

gtk_window_backend* gtk_backend_of(px_window* window) {
    if (!window)
        return nullptr;
    // Null for a window whose backend is of another kind, or that has none. The public functions
    // below rely on this to turn down windows they cannot handle.
    return dynamic_cast<gtk_window_backend*>(window->backend.get());
}

// Compares addresses only and never reads through the pointer, so it can be asked about a window
// that may already be freed. Null is never in the list and is therefore not live.
bool is_live(px_window* window) {
    return std::find(g_windows.begin(), g_windows.end(), window) != g_windows.end();
}

// The window's handler gets px_event_close; then the record leaves the list and is freed with its
// handler. The GTK widgets are left to the caller (they are being destroyed, or are about to be).
void end_window(px_window* window);

void gtk_window_backend::attach(px_window* window, px_window* owner, double width, double height,
                                const char* title) {
    // Set before any widget exists, because the signals connected below reach the window through
    // it and some may fire while the area is being realized.
    m_window = window;
    bool popup = m_flags & px_window_popup;
    m_gtk_window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(m_gtk_window);
    // File names need not be UTF-8; GTK must only see valid text.
    gtk_window_set_title(gw, utf8_with_replacements(substring(title ? title : "")).c_str());

    GtkWindow* owner_gtk = owner ? px_window_gtk_window(owner) : nullptr;
    // Only modal, popup and dialog windows are tied to their owner in GTK. For other windows the
    // owner is recorded in px_window alone.
    if (owner_gtk && (m_flags & (px_window_modal | px_window_popup | px_window_dialog)))
        gtk_window_set_transient_for(gw, owner_gtk);
    if (m_flags & px_window_modal) {
        m_modal_owner = owner;
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (m_flags & px_window_fixed_size)
        gtk_window_set_resizable(gw, FALSE);
    // Popups and windows that must not activate leave the keyboard focus where it is, both when
    // they appear and when they are clicked.
    if (popup || (m_flags & px_window_no_activate)) {
        gtk_window_set_accept_focus(gw, FALSE);
        gtk_window_set_focus_on_map(gw, FALSE);
    }
    if (m_flags & px_window_topmost)
        gtk_window_set_keep_above(gw, TRUE);
    // A transparent window needs a visual with an alpha channel, chosen before the widget is
    // realized, since the GdkWindow is created with it. Without a compositor the default visual
    // stays. App-paintable keeps the theme from drawing a background beneath our pixels.
    if (m_flags & px_window_layered) {
        GdkScreen* screen = gtk_widget_get_screen(m_gtk_window);
        GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
        if (rgba && gdk_screen_is_composited(screen))
            gtk_widget_set_visual(m_gtk_window, rgba);
        gtk_widget_set_app_paintable(m_gtk_window, TRUE);
    }
    if (m_flags & px_window_dialog) {
        if (!owner_gtk) {
            // A dialog without an owner is placed over the window that is active now. The new
            // window cannot find itself here, because px_create_window adds it to the list only
            // after attach returns.
            for (px_window* w : g_windows) {
                GtkWindow* candidate = px_window_gtk_window(w);
                if (candidate && gtk_window_is_active(candidate))
                    owner_gtk = candidate;
            }
            if (owner_gtk)
                gtk_window_set_transient_for(gw, owner_gtk);
        }
        gtk_window_set_position(gw, owner_gtk ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    }

    m_area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(m_area, TRUE);
    // GDK sends a window only the events its mask selects, so an input kind connected below also
    // has to be listed here.
    gtk_widget_add_events(m_area,
                          GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                              GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                              GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                              GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_TOUCH_MASK);
    // The area sits in a box from the start, where a menu bar can go above it: moving a realized
    // area into a box later leaves it unpainted when that happens before the window first shows.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), m_area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_gtk_window), box);
    gtk_widget_show(box);

    // The client size: logical × scale device pixels, in GDK's units of scale-factor pixels.
    int32_t f = std::max(1, gtk_widget_get_scale_factor(m_gtk_window));
    double scale = window->scale;
    // Rounded up to whole GDK units so that the client area is never smaller than asked. A width
    // of 401 device pixels at factor 2 gives (401 + 1) / 2 = 201 units, which is 402 pixels. The
    // minimum is 1, also for an empty size.
    int32_t w = std::max(1, (device_length(width, scale) + f - 1) / f);
    int32_t h = std::max(1, (device_length(height, scale) + f - 1) / f);
    gtk_window_set_default_size(gw, w, h);
    // GTK sizes a window the user cannot resize by what its content asks for, and gives a drawing
    // area that asks for nothing 200 units of height: the area asks for the client size.
    if (m_flags & px_window_fixed_size)
        gtk_widget_set_size_request(m_area, w, h);
    m_input.set_settings(input_settings_of(m_gtk_window, f));

    g_signal_connect(m_area, "draw", G_CALLBACK(on_draw), this);
    for (const char* signal :
         {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event",
          "leave-notify-event", "enter-notify-event", "touch-event"})
        g_signal_connect(m_area, signal, G_CALLBACK(on_input), this);
    g_signal_connect(m_area, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(m_area, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    g_signal_connect(m_area, "grab-broken-event", G_CALLBACK(on_grab_broken), this);
    // Keys and focus are taken at the top-level window. A connected handler runs ahead of
    // GtkWindow's own key handling, and returning TRUE from on_key keeps that from running at all.
    g_signal_connect(m_gtk_window, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(m_gtk_window, "key-release-event", G_CALLBACK(on_key), this);
    g_signal_connect(m_gtk_window, "focus-in-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_gtk_window, "focus-out-event", G_CALLBACK(on_focus), this);
    g_signal_connect(m_gtk_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_gtk_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_gtk_window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_gtk_window, "destroy", G_CALLBACK(on_destroy), this);

    // Files as a URI list, and text in the forms other programs offer it.
    static const GtkTargetEntry drop_targets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, drop_uri_list},
        {const_cast<gchar*>("UTF8_STRING"), 0, drop_text},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, drop_text},
        {const_cast<gchar*>("STRING"), 0, drop_text},
    };
    // With no default behaviour asked of GTK, the drag handlers have to report a status and finish
    // the drag themselves. The order of the targets counts: a source that offers both files and
    // text is taken as files.
    gtk_drag_dest_set(m_area, GtkDestDefaults(0), drop_targets, G_N_ELEMENTS(drop_targets),
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(m_area, "drag-data-received", G_CALLBACK(on_drag_data), this);
    g_signal_connect(m_area, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(m_area, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(m_area, "drag-drop", G_CALLBACK(on_drag_drop), this);

    // Realizing the area creates its GdkWindow, and those of its parents. The input method context
    // needs that window as its client, so it is set only afterwards.
    gtk_widget_realize(m_area);
    set_im_context(gtk_im_multicontext_new());
    if (m_flags & px_window_no_input) {
        // An empty input shape: the pointer reaches whatever lies below, so a tooltip never
        // takes enter or leave from the control that owns it.
        cairo_region_t* nothing = cairo_region_create();
        gtk_widget_input_shape_combine_region(m_gtk_window, nothing);
        cairo_region_destroy(nothing);
    }
}

// The old context is silenced and loses its client window before its reference is dropped, so it
// cannot call back into this object even if someone else still holds it. Null is allowed and
// leaves the window without an input method.
void gtk_window_backend::set_im_context(GtkIMContext* im) {
    if (m_im) {
        g_signal_handlers_disconnect_by_data(m_im, this);
        gtk_im_context_set_client_window(m_im, nullptr);
        g_object_unref(m_im);
    }
    m_im = im;
    // A new context has not been told any caret position, so the next follow_caret has to report
    // it even if the caret did not move.
    m_caret_shown_valid = false;
    if (!m_im)
        return;
    g_signal_connect(m_im, "commit", G_CALLBACK(on_commit), this);
    g_signal_connect(m_im, "preedit-changed", G_CALLBACK(on_preedit_changed), this);
    g_signal_connect(m_im, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), this);
    g_signal_connect(m_im, "delete-surrounding", G_CALLBACK(on_delete_surrounding), this);
    if (m_area)
        gtk_im_context_set_client_window(m_im, gtk_widget_get_window(m_area));
}

px_input_client* gtk_window_backend::input_client() const {
    return m_window && m_window->handler ? m_window->handler->input_client() : nullptr;
}

void gtk_window_backend::follow_caret() {
    px_input_client* client = m_im ? input_client() : nullptr;
    if (!client)
        return;
    px_text_range caret = client->selection_range();
    // A negative end means that the client has no caret to report.
    if (caret.end < 0)
        return;
    rect r = client->caret_rect(caret.end);
    // Window units to GTK's: logical units times the window's scale, over GDK's factor.
    double k = m_window->scale / factor();
    // The origin is rounded down and the size up. With scale 3 and factor 2, k is 1.5: a caret at
    // x = 11 with width 1 is reported at 16 with width 2.
    GdkRectangle area{int(std::floor(r.x0 * k)), int(std::floor(r.y0 * k)),
                      int(std::ceil(r.width() * k)), int(std::ceil(r.height() * k))};
    if (area.x == m_caret_shown.x && area.y == m_caret_shown.y &&
        area.width == m_caret_shown.width && area.height == m_caret_shown.height &&
        m_caret_shown_valid)
        return;
    m_caret_shown = area;
    m_caret_shown_valid = true;
    gtk_im_context_set_cursor_location(m_im, &area);
}

void gtk_window_backend::on_preedit_changed(GtkIMContext* im, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    px_input_client* client = self->input_client();
    if (!client)
        return;
    gchar* text = nullptr;
    gint cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    std::string_view preedit = text ? std::string_view(text) : std::string_view();
    // GTK counts the cursor in characters, as the composition's points do.
    int64_t at = std::max<gint>(0, cursor);
    // An empty preedit matters only when it ends a composition. Without one under way it is
    // ignored, so that the client is not given an empty composition to start.
    if (!preedit.empty() || client->has_composition())
        client->set_composition(preedit, {at, at});
    // Freed only now, because preedit is a view into this string.
    g_free(text);
    self->follow_caret();
}

gboolean gtk_window_backend::on_retrieve_surrounding(GtkIMContext* im, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    px_input_client* client = self->input_client();
    if (!client)
        return FALSE;
    px_text_range caret = client->selection_range();
    if (caret.end < 0)
        return FALSE;
    // The caret's line, read in pieces around it.
    constexpr int64_t reach = 4096;
    // At most 4096 characters are read on either side, so a very long line reaches the input
    // method cut off. The start is clamped to 0, but the end is not clamped to the text's length:
    // text_in_range has to cope with a range that runs past it.
    std::string before =
        client->text_in_range({std::max<int64_t>(0, caret.end - reach), caret.end});
    std::string after = client->text_in_range({caret.end, caret.end + reach});
    // Keeps only what follows the last line break before the caret and what precedes the first one
    // after it. For "ab", a line break, "cdé", the caret and "f", the line is "cdéf".
    size_t start = before.rfind('\n');
    before = start == std::string::npos ? before : before.substr(start + 1);
    after = after.substr(0, after.find('\n'));
    std::string line = before + after;
    // GTK wants length and cursor in bytes here, not in characters: for "cdéf" with the caret
    // before "f" these are 5 and 4, as "é" takes two bytes in UTF-8.
    gtk_im_context_set_surrounding(im, line.c_str(), gint(line.size()), gint(before.size()));
    return TRUE;
}

gboolean gtk_window_backend::on_delete_surrounding(GtkIMContext*, gint offset, gint n_chars,
                                                   gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    px_input_client* client = self->input_client();
    if (!client)
        return FALSE;
    px_text_range caret = client->selection_range();
    if (caret.end < 0)
        return FALSE;
    // The range is counted in characters from the caret; it never leaves the caret's line.
    int64_t from = caret.end + offset;
    int64_t to = from + std::max<gint>(0, n_chars);
    constexpr int64_t reach = 4096;
    int64_t lo = std::max<int64_t>(0, caret.end - reach);
    std::string before = client->text_in_range({lo, caret.end});
    std::string after = client->text_in_range({caret.end, caret.end + reach});
    size_t nl = before.rfind('\n');
    // Finds the line's start by counting characters back from the caret, since the client's
    // positions are characters while rfind gives a byte index. With the caret at 6 after "ab", a
    // line break and "cdé", three characters follow the break and the line starts at 3. With no
    // break within reach, the range is bounded by lo.
    int64_t line_start = nl == std::string::npos
                             ? lo
                             : caret.end - int64_t(g_utf8_strlen(before.c_str() + nl + 1,
                                                                 gssize(before.size() - nl - 1)));
    size_t nr = after.find('\n');
    int64_t line_end =
        caret.end +
        int64_t(g_utf8_strlen(after.c_str(), gssize(nr == std::string::npos ? after.size() : nr)));
    from = std::clamp(from, line_start, line_end);
    to = std::clamp(to, line_start, line_end);
    // Inserting empty text over the range deletes it. A range that the clamp made empty leaves the
    // text alone, and the request still counts as answered.
    if (from < to)
        client->insert_text({}, {from, to});
    return TRUE;
}

// Cuts each connection that carries this object's address, then forgets the widgets without
// destroying them. A later destroy of the GTK window therefore no longer reaches on_destroy, which
// would end the window a second time.
void gtk_window_backend::detach_widgets() {
    if (m_im) {
        g_signal_handlers_disconnect_by_data(m_im, this);
        gtk_im_context_set_client_window(m_im, nullptr);
        g_object_unref(m_im);
        m_im = nullptr;
    }
    if (m_area)
        g_signal_handlers_disconnect_by_data(m_area, this);
    if (m_gtk_window)
        g_signal_handlers_disconnect_by_data(m_gtk_window, this);
    m_area = nullptr;
    m_gtk_window = nullptr;
}

// Returns whether the input was handled; on_key passes unhandled keys on by this answer. The
// handler may close the window during the call, which frees this object, so a caller that goes on
// has to ask is_live first.
bool gtk_window_backend::deliver(const px_raw_input& raw) {
    if (!m_window || !m_window->handler)
        return false;
    return m_input.deliver(raw, m_window, *m_window->handler);
}

bool gtk_window_backend::deliver_notice(px_raw_input::kind_t kind) {
    px_raw_input raw;
    raw.kind = kind;
    raw.time_ms = clock_now_ms();
    raw.scale = m_window->scale;
    return deliver(raw);
}

// Positions arrive in GDK units and are delivered in device pixels: a drop at (40, 30) with factor
// 2 becomes (80, 60). A list that yields no file path delivers nothing.
void gtk_window_backend::deliver_dropped_uri_list(double x, double y, std::string_view text) {
    std::vector<std::string> paths = file_paths_from_uri_list(text);
    if (paths.empty())
        return;
    px_raw_input raw;
    raw.kind = px_raw_input::raw_drop_files;
    raw.time_ms = clock_now_ms();
    raw.scale = m_window->scale;
    raw.device_position = {x * factor(), y * factor()};
    raw.paths = paths;
    deliver(raw);
}

// Makes the buffer match the area's present size in device pixels. It runs at each paint and each
// frame_buffer call, so resizing and the release after idling need no allocation of their own. On
// an empty or oversized area no buffer is left, and paint then draws nothing.
void gtk_window_backend::ensure_frame() {
    if (!m_area)
        return;
    int32_t f = factor();
    int32_t w = gtk_widget_get_allocated_width(m_area) * f;
    int32_t h = gtk_widget_get_allocated_height(m_area) * f;
    if (m_pixels && w == m_width && h == m_height)
        return;
    release_frame();
    if (w <= 0 || h <= 0 || int64_t(w) * h * 4 > px_surface_max_bytes)
        return;
    m_width = w;
    m_height = h;
    m_pixels = px_allocate_pixel_memory(size_t(w) * size_t(h));
    m_surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(m_pixels.get()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    // Lets paint place the surface in GDK units while each buffer pixel still lands on exactly one
    // device pixel. Without it the picture would appear f times too large.
    cairo_surface_set_device_scale(m_surface, f, f);
    // A new buffer holds nothing yet.
    m_window->add_damage({0, 0, w, h});
}

// The surface reads from the pixel memory, so it has to go before the memory does. Calling this
// with no buffer does nothing.
void gtk_window_backend::release_frame() {
    if (m_surface) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
    }
    m_pixels.reset();
    m_width = m_height = 0;
}

// Called after every completed paint, but only the first starts a timer; later paints just raise
// m_paints. With paints at 0 and 1500 ms, the check at 2000 ms sees a changed count and waits
// again, and the one at 4000 ms releases the buffer. The release thus comes at least 2 s after the
// last paint and usually less than 4 s.
void gtk_window_backend::schedule_release_check() {
    if (m_release_check_pending)
        return;
    m_release_check_pending = true;
    px_window* window = m_window;
    uint64_t paints = m_paints;
    // Holds the window only by address: the check does nothing once the window is gone.
    struct checker {
        static void check(px_window* window, uint64_t paints) {
            if (!is_live(window))
                return;
            gtk_window_backend* b = gtk_backend_of(window);
            if (!b)
                return;
            if (b->m_paints != paints) {
                uint64_t now = b->m_paints;
                // The chain goes on with the new count, and m_release_check_pending stays true, so
                // that a paint in the meantime starts no second chain.
                px_schedule_timeout([window, now] { check(window, now); }, frame_release_delay_ms);
                return;
            }
            b->m_release_check_pending = false;
            b->release_frame();
        }
    };
    px_schedule_timeout([window, paints] { checker::check(window, paints); },
                        frame_release_delay_ms);
}

// One frame: the handler prepares, the buffer is brought to size, the damaged parts are composed
// into it, and the buffer is copied to GTK's context. The handler's before_paint comes first, so
// that what it changes is still part of this frame.
void gtk_window_backend::paint(cairo_t* cr) {
    if (!m_window)
        return;
    if (m_window->handler)
        m_window->handler->before_paint();
    ensure_frame();
    if (!m_pixels)
        return;
    int32_t f = factor();
    // What GTK asks to redraw, in device pixels.
    std::vector<irect> redraw;
    if (cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr)) {
        if (list->status == CAIRO_STATUS_SUCCESS) {
            for (int i = 0; i < list->num_rectangles; ++i) {
                const cairo_rectangle_t& r = list->rectangles[i];
                // Edges are rounded outwards, so that partly covered pixels are redrawn too. At
                // factor 2, x = 10.3 with width 4 becomes the pixels from 20 up to 29.
                redraw.push_back({int32_t(std::floor(r.x * f)), int32_t(std::floor(r.y * f)),
                                  int32_t(std::ceil((r.x + r.width) * f)),
                                  int32_t(std::ceil((r.y + r.height) * f))});
            }
        } else {
            // The clip cannot always be expressed as rectangles; then the whole buffer counts as
            // to be redrawn.
            redraw.push_back({0, 0, m_width, m_height});
        }
        cairo_rectangle_list_destroy(list);
    }
    control* root = m_window->handler ? m_window->handler->frame_root() : nullptr;
    // Cleared before composing, because this paint answers every request made so far.
    m_frame_wanted = false;
    m_painting = true;
    compose_window_frame(*m_window, root, redraw.data(), redraw.size());
    m_painting = false;
    // The composition writes to the memory behind cairo's back, and cairo has to be told before it
    // reads the surface again.
    cairo_surface_mark_dirty(m_surface);
    cairo_save(cr);
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them. A
    // layered window needs this for its transparent parts to come out transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m_surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    ++m_paints;
    if (!m_keys_waiting_for_frame.empty()) {
        auto now = std::chrono::steady_clock::now();
        for (auto arrived : m_keys_waiting_for_frame)
            log_line() << "key to frame: "
                       << std::chrono::duration<double, std::milli>(now - arrived).count();
        m_keys_waiting_for_frame.clear();
    }
    follow_caret();
    schedule_release_check();
    // Damage that arrived after the composition took its share waits for the next frame.
    if (!m_window->pending_damage().empty())
        gtk_widget_queue_draw(m_area);
}

// Does nothing when the key changed nothing visible, when a paint is already running, or when the
// window is not shown. In those cases the ordinary redraw, if one is queued, stays with the frame
// clock.
void gtk_window_backend::paint_after_key() {
    if (!m_area || m_painting || !m_frame_wanted || !gtk_widget_get_mapped(m_area))
        return;
    // A key already waiting in GDK's queue (keys repeating, or coming faster than frames are
    // painted) is taken first, and the frame clock paints both at once.
    if (GdkEvent* next = gdk_event_peek()) {
        bool key_waits = next->type == GDK_KEY_PRESS;
        gdk_event_free(next);
        if (key_waits)
            return;
    }
    GdkWindow* area_window = gtk_widget_get_window(m_area);
    if (!area_window)
        return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(area_window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean gtk_window_backend::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
    static_cast<gtk_window_backend*>(self)->paint(cr);
    return FALSE;
}

gboolean gtk_window_backend::on_input(GtkWidget* widget, GdkEvent* event, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    // Keyboard focus moves to the area before the press is delivered, so the handler sees the
    // click with the focus already in place.
    if (event->type == GDK_BUTTON_PRESS && !gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(widget);
    px_window* window = self->m_window;
    px_raw_input raw;
    if (self->m_translator.translate(event, self->factor(), window->scale, raw))
        self->deliver(raw);
    // The handler may have closed the window.
    if ((event->type == GDK_MOTION_NOTIFY || event->type == GDK_ENTER_NOTIFY) && is_live(window)) {
        double x = event->type == GDK_MOTION_NOTIFY ? event->motion.x : event->crossing.x;
        double y = event->type == GDK_MOTION_NOTIFY ? event->motion.y : event->crossing.y;
        // From GDK units to logical ones: x = 150 at factor 2 and scale 3 is 150 × 2 / 3 = 100.
        double f = self->factor();
        px_window_update_cursor_at(window, {x * f / window->scale, y * f / window->scale});
    }
    return TRUE;
}

// Offers a key to the window's handler, then to the menu, then to the input method, and stops at
// the first that takes it or at the first sign that the window is gone. FALSE is returned only for
// events that the translator turns into no input; otherwise GTK's own key handling stays out.
gboolean gtk_window_backend::on_key(GtkWidget*, GdkEventKey* event, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    // A key held down without a paint (a window that shows nothing new) is not traced further.
    if (event->type == GDK_KEY_PRESS && !event->is_modifier && debug_logging() &&
        self->m_keys_waiting_for_frame.size() < 256)
        self->m_keys_waiting_for_frame.push_back(std::chrono::steady_clock::now());
    px_raw_input raw;
    if (!self->m_translator.translate(reinterpret_cast<GdkEvent*>(event), self->factor(),
                                      self->m_window->scale, raw))
        return FALSE;
    // Copied to a local because self is freed with the window; is_live can then be asked without
    // reading self.
    px_window* window = self->m_window;
    px_menu_key_seen(window, event);
    if (!is_live(window))
        return TRUE;
    // The window's bindings come first; GTK's mnemonics and menu bar key get only what they
    // leave, and the input method what is left after that.
    bool handled = self->deliver(raw);
    // The handler may have closed the window.
    if (!is_live(window))
        return TRUE;
    if (!handled) {
        if (px_menu_key_left(window, event) || !is_live(window))
            return TRUE;
        if (self->m_im)
            gtk_im_context_filter_keypress(self->m_im, event);
        if (!is_live(window))
            return TRUE;
    }
    if (event->type == GDK_KEY_PRESS)
        self->paint_after_key();
    return TRUE;
}

gboolean gtk_window_backend::on_focus(GtkWidget*, GdkEventFocus* event, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    if (self->m_im) {
        if (event->in) {
            gtk_im_context_focus_in(self->m_im);
        } else {
            // Focus out also resets the context, so that a half-typed sequence is not carried into
            // the next time the window is focused.
            gtk_im_context_focus_out(self->m_im);
            gtk_im_context_reset(self->m_im);
        }
    }
    self->deliver_notice(event->in ? px_raw_input::raw_focus_in : px_raw_input::raw_focus_out);
    return FALSE;
}

gboolean gtk_window_backend::on_grab_broken(GtkWidget*, GdkEvent*, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    self->deliver_notice(px_raw_input::raw_capture_lost);
    return FALSE;
}

void gtk_window_backend::request_close() {
    px_window* window = m_window;
    bool allow = window->handler ? window->handler->close_requested() : true;
    // The order of the tests matters: close_requested may itself have ended the window, and
    // m_gtk_window may be read only once is_live has confirmed that this object still exists.
    if (!allow || !is_live(window) || !m_gtk_window)
        return;
    if (px_window* owner = m_modal_owner; owner && is_live(owner))
        gtk_widget_set_sensitive(GTK_WIDGET(px_window_gtk_window(owner)), TRUE);
    // This emits "destroy" before it returns, and on_destroy then frees this object. Nothing after
    // it may touch a member.
    gtk_widget_destroy(m_gtk_window);
}

gboolean gtk_window_backend::on_delete(GtkWidget*, GdkEvent*, gpointer raw_self) {
    static_cast<gtk_window_backend*>(raw_self)->request_close();
    // TRUE keeps GTK from destroying the window by itself. By now request_close has either done so
    // or the handler has refused.
    return TRUE;
}

void gtk_window_backend::on_destroy(GtkWidget*, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    px_window* window = self->m_window;
    // Read before end_window, which frees self together with the window.
    bool modal = self->m_modal_owner != nullptr;
    end_window(window);
    if (modal) {
        // Leaves the loop level that shows the window once this dispatch is over.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer) -> gboolean {
                px_leave_loop();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
    }
    // With the last window gone there is nothing left to run the loops for.
    if (g_windows.empty())
        px_quit_loops(0);
}

void gtk_window_backend::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    // The buffer is not resized here; ensure_frame sees the new allocation when the buffer is next
    // needed.
    self->deliver_notice(px_raw_input::raw_resize);
}

void gtk_window_backend::on_scale_factor(GObject*, GParamSpec*, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    self->m_input.set_settings(input_settings_of(self->m_area, self->factor()));
    self->deliver_notice(px_raw_input::raw_scale_changed);
    gtk_widget_queue_draw(self->m_area);
}

gboolean gtk_window_backend::on_map(GtkWidget* widget, GdkEvent*, gpointer raw) {
    auto* self = static_cast<gtk_window_backend*>(raw);
    // Where the window is when it appears: the first configure may already report a move.
    gint x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    self->m_placed = true;
    self->m_x = x;
    self->m_y = y;
    return FALSE;
}

gboolean gtk_window_backend::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer raw) {
    auto* self = static_cast<gtk_window_backend*>(raw);
    int32_t dx = event->x - self->m_x, dy = event->y - self->m_y;
    // The first report only records the position when "map-event" has not done so yet, since there
    // is nothing to compare it with.
    bool moved = self->m_placed && (dx != 0 || dy != 0);
    self->m_placed = true;
    self->m_x = event->x;
    self->m_y = event->y;
    if (!moved)
        return FALSE;
    // Owned popups follow their owner.
    for (px_window* w : g_windows) {
        gtk_window_backend* b = gtk_backend_of(w);
        if (w->owner != self->m_window || !b || !(b->m_flags & px_window_popup) || !b->m_gtk_window)
            continue;
        gint x = 0, y = 0;
        // Popups are shifted by the owner's own movement: when the owner goes from (100, 100) to
        // (130, 90), each moves by +30 and -10 and keeps its place relative to it.
        gtk_window_get_position(GTK_WINDOW(b->m_gtk_window), &x, &y);
        gtk_window_move(GTK_WINDOW(b->m_gtk_window), x + dx, y + dy);
    }
    return FALSE;
}

void gtk_window_backend::on_commit(GtkIMContext*, const gchar* text, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    // A composition under way ends first; the committed text is then typed like keys, so that it
    // lands at every caret and undoes as typing.
    if (px_input_client* client = self->input_client(); client && client->has_composition())
        client->set_composition({}, {0, 0});
    if (!self->m_window)
        return;
    px_raw_input raw;
    raw.kind = px_raw_input::raw_text;
    raw.time_ms = clock_now_ms();
    raw.scale = self->m_window->scale;
    raw.text = text ? std::string_view(text) : std::string_view();
    self->deliver(raw);
}

void gtk_window_backend::on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y,
                                      GtkSelectionData* data, guint info, guint time,
                                      gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    const guchar* bytes = gtk_selection_data_get_data(data);
    gint length = gtk_selection_data_get_length(data);
    std::string_view received =
        bytes && length > 0 ? std::string_view(reinterpret_cast<const char*>(bytes), size_t(length))
                            : std::string_view();
    // A URI list is requested only from on_drag_drop, so its arrival means that the files were
    // dropped and the drag can be finished here.
    if (info == drop_uri_list) {
        if (!received.empty())
            self->deliver_dropped_uri_list(x, y, received);
        gtk_drag_finish(context, !received.empty(), FALSE, time);
        return;
    }
    text_drag& drag = self->m_drag;
    // Data for a drag that is no longer the current one is ignored. This also covers a second
    // delivery for a drop already carried out, because end_text_drag cleared the context.
    if (drag.context != context)
        return;
    // Text is handed on as it came, up to a terminating NUL (STRING is Latin-1 on the wire, which
    // GTK converts for us when asked for text).
    gchar* text = reinterpret_cast<gchar*>(gtk_selection_data_get_text(data));
    std::string_view view = text ? std::string_view(text) : received;
    drag.data.set_text(view);
    g_free(text);
    drag.arrived = true;
    // The text was requested while the pointer was still moving: the handler can now be asked for
    // the first time, and the source gets its status.
    if (!drag.dropping) {
        self->answer_text_drag(context, time);
        return;
    }
    px_window* window = self->m_window;
    bool accepted = false;
    int32_t effect = drag.effect;
    if (window->handler) {
        double f = self->factor();
        vec2 point{drag.x * f / window->scale, drag.y * f / window->scale};
        accepted = window->handler->os_drop(point, &drag.data, effect);
    }
    if (!is_live(window))
        return;
    self->end_text_drag();
    // The third argument asks the source to delete its original, which is right only for a move
    // that the handler really accepted.
    gtk_drag_finish(context, accepted, accepted && effect == px_drag_move, time);
}

void gtk_window_backend::answer_text_drag(GdkDragContext* context, guint time) {
    text_drag& drag = m_drag;
    px_window* window = m_window;
    if (!window->handler) {
        gdk_drag_status(context, GdkDragAction(0), time);
        return;
    }
    int32_t offered = 0;
    GdkDragAction actions = gdk_drag_context_get_actions(context);
    if (actions & GDK_ACTION_COPY)
        offered |= px_drag_copy;
    if (actions & GDK_ACTION_MOVE)
        offered |= px_drag_move;
    // The drag signals carry no modifier keys, so they are read from the pointer device; pressing
    // or releasing one changes the allowed effects at the next motion.
    GdkModifierType state = GdkModifierType(0);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_area));
    gdk_window_get_device_position(gtk_widget_get_window(m_area), gdk_seat_get_pointer(seat),
                                   nullptr, nullptr, &state);
    int32_t allowed = px_drag_allowed_effects(offered, px_modifiers_from_gdk_state(state, 0));
    double f = factor();
    vec2 point{drag.x * f / window->scale, drag.y * f / window->scale};
    // Enter is reported once per drag, and only now that the text is there, always ahead of the
    // first os_drag_over.
    if (!drag.entered) {
        drag.entered = true;
        window->handler->os_drag_enter(point, &drag.data, allowed);
        if (!is_live(window))
            return;
    }
    int32_t effect =
        px_drag_reported_effect(window->handler->os_drag_over(point, &drag.data, allowed));
    if (!is_live(window))
        return;
    // An effect the source did not offer is none.
    if (!(effect & allowed))
        effect = px_drag_none;
    drag.effect = effect;
    gdk_drag_status(context, gdk_action_of(effect), time);
}

// Back to the state with no drag. The position may stay, since on_drag_motion and on_drag_drop
// both set it anew.
void gtk_window_backend::end_text_drag() {
    m_drag.context = nullptr;
    m_drag.requested = m_drag.arrived = m_drag.entered = m_drag.dropping = false;
    m_drag.data = px_text_shared_data();
    m_drag.effect = px_drag_none;
}

gboolean gtk_window_backend::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x,
                                            gint y, guint time, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
        gdk_drag_status(context, GdkDragAction(0), time);
        return TRUE;
    }
    // Files are accepted as a copy wherever they are dropped; the handler hears of them only
    // through the drop itself.
    if (target == gdk_atom_intern_static_string("text/uri-list")) {
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
    }
    text_drag& drag = self->m_drag;
    // Another context means a new drag, so text and flags of the previous one must not answer for
    // it.
    if (drag.context != context) {
        self->end_text_drag();
        drag.context = context;
    }
    drag.x = x;
    drag.y = y;
    // The data is fetched once per drag. Until it arrives, further motion only updates the
    // position, which on_drag_data then uses for the first answer.
    if (!drag.requested) {
        // The handler sees the text itself; it is asked once the data arrived.
        drag.requested = true;
        gtk_drag_get_data(widget, context, target, time);
        return TRUE;
    }
    if (drag.arrived)
        self->answer_text_drag(context, time);
    return TRUE;
}

void gtk_window_backend::on_drag_leave(GtkWidget*, GdkDragContext* context, guint,
                                       gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    if (self->m_drag.context != context)
        return;
    // GTK leaves before it drops: whether this was a drop shows once the dispatch is over.
    px_window* window = self->m_window;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer raw) -> gboolean {
            // The idle callback holds the window by address only and looks it up first, as the
            // window may have closed in the meantime. If another text drag has begun or a drop is
            // under way, the flags read here are the current ones.
            auto* window = static_cast<px_window*>(raw);
            gtk_window_backend* b = is_live(window) ? gtk_backend_of(window) : nullptr;
            if (!b || b->m_drag.dropping || !b->m_drag.context)
                return G_SOURCE_REMOVE;
            // Kept aside because end_text_drag clears it. The handler is told of a leave only if
            // it was told of the enter.
            bool entered = b->m_drag.entered;
            b->end_text_drag();
            if (entered && window->handler)
                window->handler->os_drag_leave();
            return G_SOURCE_REMOVE;
        },
        window, nullptr);
}

gboolean gtk_window_backend::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x,
                                          gint y, guint time, gpointer raw_self) {
    auto* self = static_cast<gtk_window_backend*>(raw_self);
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE)
        return FALSE;
    if (target != gdk_atom_intern_static_string("text/uri-list")) {
        text_drag& drag = self->m_drag;
        if (drag.context != context) {
            self->end_text_drag();
            drag.context = context;
        }
        drag.x = x;
        drag.y = y;
        // Tells the idle callback of on_drag_leave to keep the drag's state, and on_drag_data to
        // carry out the drop rather than answer a motion.
        drag.dropping = true;
    }
    // The drop runs when the data arrived (on_drag_data), which then finishes the drag.
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

// The order matters. The handler gets its close event while the window is still listed and has its
// widgets. Then the window stops being live, leaves the loop and loses its signal connections. The
// handler is destroyed while window and backend still exist, and both go with the final delete.
void end_window(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    if (window->handler) {
        px_event close;
        close.type = px_event_close;
        close.window = window;
        window->handler->handle_event(close);
    }
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), window), g_windows.end());
    px_unregister_loop_window(b);
    b->detach_widgets();
    window->handler.reset();
    delete window;
}

} // namespace

// Returns null when there is no display. Otherwise the caller gets a pointer it does not own:
// end_window frees the window when it closes. A null handler is replaced by one that does nothing.
// The window is listed and registered with the loop only after attach has built its widgets.
px_window* px_create_window(std::unique_ptr<px_window_event_handler> handler, px_window* owner,
                            double width, double height, const char* title, int32_t flags) {
    if (!gdk_display_get_default())
        return nullptr;
    auto backend = std::make_unique<gtk_window_backend>(flags);
    gtk_window_backend* b = backend.get();
    auto* window = new px_window(std::move(backend), px_global_scale());
    window->handler =
        handler ? std::move(handler) : std::make_unique<dummy_px_window_event_handler>();
    window->owner = owner;
    b->attach(window, owner, width, height, title);
    g_windows.push_back(window);
    px_window_follow_geometry(window);
    px_register_loop_window(b);
    return window;
}

void px_window_show(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    if (!b || !b->gtk_window())
        return;
    gtk_widget_show_all(b->gtk_window());
    // A popup must not take the keyboard focus from the window it belongs to.
    if (!(b->flags() & px_window_popup))
        gtk_widget_grab_focus(b->area());
}

void px_window_activate(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    if (!b || !b->gtk_window())
        return;
    GtkWindow* gw = GTK_WINDOW(b->gtk_window());
    gtk_window_deiconify(gw);
    // Presenting shows the window alone: a window first shown this way is sized without its
    // drawing area unless the area shows too.
    gtk_widget_show(b->area());
    gtk_window_present(gw);
    gtk_widget_grab_focus(b->area());
}

// Returns before anything is closed. A window that has gone by the time the callback runs is
// skipped, so asking twice does no harm.
void px_window_close(px_window* window, int32_t exit_code) {
    if (!gtk_backend_of(window))
        return;
    struct request {
        px_window* window;
        int32_t code;
    };
    // Posted, as the platform's close request is: it is handled by the loop level running then.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer raw) -> gboolean {
            auto* r = static_cast<request*>(raw);
            // Set before the handler is asked, and so also when it refuses or the window no longer
            // exists.
            px_set_loop_exit_code(r->code);
            if (is_live(r->window))
                gtk_backend_of(r->window)->request_close();
            return G_SOURCE_REMOVE;
        },
        new request{window, exit_code}, [](gpointer raw) { delete static_cast<request*>(raw); });
}

// Blocks in a nested message loop until that level is left, and returns its exit code, or -1 for a
// window without a GTK backend. The window has normally been freed by then, so only the owner is
// used after the loop, and only if it is still live.
int32_t px_run_modal(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    if (!b)
        return -1;
    ++px_modal_depth;
    px_window* owner = b->modal_owner();
    if (GtkWindow* og = px_window_gtk_window(owner))
        gtk_widget_set_sensitive(GTK_WIDGET(og), FALSE);
    px_window_show(window);
    int32_t result = px_message_loop();
    // request_close has already enabled the owner on the usual way out; this covers a loop that
    // ended by another route.
    if (is_live(owner))
        if (GtkWindow* og = px_window_gtk_window(owner))
            gtk_widget_set_sensitive(GTK_WIDGET(og), TRUE);
    --px_modal_depth;
    return result;
}

// A reference to the live list, not a copy: creating or closing a window while iterating over it
// invalidates the iteration.
const std::vector<px_window*>& px_window_list() {
    return g_windows;
}

int64_t px_window_frame_bytes(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    return b ? b->frame_bytes() : 0;
}

// The reference passes to this function in every case, so for a window that cannot take the
// context it is dropped here instead of leaking.
void px_window_set_im_context(px_window* window, GtkIMContext* im) {
    if (gtk_window_backend* b = gtk_backend_of(window))
        b->set_im_context(im);
    else if (im)
        g_object_unref(im);
}

GtkWindow* px_window_gtk_window(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    return b && b->gtk_window() ? GTK_WINDOW(b->gtk_window()) : nullptr;
}

GtkWidget* px_window_gtk_widget(px_window* window) {
    gtk_window_backend* b = gtk_backend_of(window);
    return b ? b->area() : nullptr;
}

// Null when the GTK window belongs to none of the listed windows, for example a dialog that GTK
// itself opened.
px_window* px_window_from_gtk_window(GtkWindow* gtk_window) {
    for (px_window* w : g_windows)
        if (px_window_gtk_window(w) == gtk_window)
            return w;
    return nullptr;
}

int32_t px_run_main_loop() {
    int32_t code = px_message_loop();
    // The process is about to end: windows still open get their close event and are freed.
    while (!g_windows.empty()) {
        px_window* window = g_windows.front();
        // Fetched before end_window, which frees the backend. The widget is destroyed afterwards
        // with its signals already cut, so on_destroy does not run for it; end_window takes the
        // window off the list, which moves the loop forward.
        GtkWidget* widget = gtk_backend_of(window)->gtk_window();
        end_window(window);
        if (widget)
            gtk_widget_destroy(widget);
    }
    return code;
}
