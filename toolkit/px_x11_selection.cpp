/*
 * Moves large texts through X11 selections beside GTK's own handling. To serve, px_x11_offer_text
 * records a text and the event filter answers requests for it, whole or in parts, each further
 * part being written when the receiver deletes the last one. To read, px_x11_read_selection makes
 * a window, asks the owner to convert the selection, and an x11_read collects the answer as the
 * same filter passes it events. Offers, transfers and reads live in process-wide lists without
 * locks, so everything here has to run on the thread that handles GDK events.
 */
#include "px_x11_selection.h"

#include <gdk/gdkx.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "log.h"
#include "px_clipboard.h"

namespace {

// A transfer whose receiver has not taken a part for this long is dropped.
constexpr gint64 idle_limit_us = 30 * G_USEC_PER_SEC;

// GDK may run on another backend, such as Wayland, and then there is no Xlib display to ask for.
bool is_x11(GdkDisplay* display) {
    return display && GDK_IS_X11_DISPLAY(display);
}

// ---- Serving ----

struct offered_text {
    GdkAtom selection = GDK_NONE;
    Display* xdisplay = nullptr;
    std::shared_ptr<const std::string> text;
};

// A text going out in parts to one receiver (window and property).
struct outgoing {
    Display* xdisplay = nullptr;
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    // Shared with the offer, so a transfer under way keeps its text after the offer is replaced or
    // withdrawn.
    std::shared_ptr<const std::string> text;
    size_t sent = 0;
    bool finished = false; // the closing empty part is written
    gint64 last_us = 0;
};

// Allocated once and never freed, so the list stays usable while other statics are destroyed at
// exit.
std::vector<offered_text>& offers() {
    static auto* v = new std::vector<offered_text>;
    return *v;
}
std::vector<outgoing>& transfers() {
    static auto* v = new std::vector<outgoing>;
    return *v;
}
// Source id of the one timer that watches all transfers, 0 while none runs.
guint g_idle_check = 0;

size_t part_size(Display* xdisplay) {
    // Gives 0 when the server lacks the big-requests extension, and then the ordinary limit
    // applies. With 65535 units the limit is 65535 × 4 - 100 = 262040 bytes, before the cap below.
    long units = XExtendedMaxRequestSize(xdisplay);
    if (units == 0)
        units = XMaxRequestSize(xdisplay);
    // A request counts 4-byte units; ChangeProperty's own fields take less than 100 bytes.
    size_t limit = units > 50 ? size_t(units) * 4 - 100 : 4096;
    return std::min(limit, px_x11_part_size);
}

// Errors from a receiver that went away are ignored; the transfer then idles out.
void write_part(GdkDisplay* display, outgoing& t) {
    // Once everything is sent this is 0, and writing an empty property is how the protocol marks
    // the end. A text of two and a half parts thus takes four writes: two full, one half, one
    // empty.
    size_t n = std::min(part_size(t.xdisplay), t.text->size() - t.sent);
    gdk_x11_display_error_trap_push(display);
    XChangeProperty(t.xdisplay, t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.text->data() + t.sent), int(n));
    // The receiver can only go on once the part reaches the server, so it must not wait in Xlib's
    // buffer.
    XFlush(t.xdisplay);
    gdk_x11_display_error_trap_pop_ignored(display);
    t.sent += n;
    if (n == 0)
        t.finished = true;
    t.last_us = g_get_monotonic_time();
}

gboolean drop_idle_transfers(gpointer) {
    gint64 now = g_get_monotonic_time();
    auto& list = transfers();
    size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const outgoing& t) { return now - t.last_us > idle_limit_us; }),
               list.end());
    if (list.size() != before)
        log_line() << "Clipboard: " << (before - list.size())
                   << " transfer(s) dropped, the receiver stopped taking data";
    if (!list.empty())
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE destroys the source. With a stale id here, serve would never start
    // another timer.
    g_idle_check = 0;
    return G_SOURCE_REMOVE;
}

// Answers a request for the large text this process offers; false leaves it to GTK.
bool serve(GdkDisplay* display, const XSelectionRequestEvent& request) {
    const offered_text* offer = nullptr;
    // px_x11_offer_text keeps at most one offer per selection, so no more than one can match.
    for (const offered_text& o : offers())
        if (o.xdisplay == request.display &&
            gdk_x11_atom_to_xatom_for_display(display, o.selection) == request.selection)
            offer = &o;
    Atom utf8 = gdk_x11_get_xatom_by_name_for_display(display, "UTF8_STRING");
    // Old receivers that name no property are GTK's to answer.
    if (!offer || request.target != utf8 || request.property == None)
        return false;
    // The reply repeats the request's fields so the receiver can match it; a property other than
    // None tells it the conversion worked.
    XSelectionEvent notify = {};
    notify.type = SelectionNotify;
    notify.display = request.display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = request.property;
    notify.time = request.time;

    outgoing t;
    t.xdisplay = request.display;
    t.requestor = request.requestor;
    t.property = request.property;
    t.type = utf8;
    t.text = offer->text;
    gdk_x11_display_error_trap_push(display);
    // Only a text larger than one part goes out in parts; an exact fit is still written whole.
    bool whole = t.text->size() <= part_size(t.xdisplay);
    if (whole) {
        XChangeProperty(t.xdisplay, t.requestor, t.property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.text->data()),
                        int(t.text->size()));
    } else {
        // In parts: the receiver deletes the property to ask for the next one.
        XSelectInput(t.xdisplay, t.requestor, PropertyChangeMask);
        // Xlib takes format 32 items as longs, even where a long has 64 bits, so the size must not
        // be passed as an int32_t.
        long size = long(t.text->size());
        XChangeProperty(t.xdisplay, t.requestor, t.property,
                        gdk_x11_get_xatom_by_name_for_display(display, "INCR"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
    }
    // Sent after the property is written, because the receiver reads it as soon as this arrives.
    XSendEvent(t.xdisplay, t.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
    XFlush(t.xdisplay);
    // This pop waits for the server, so an error such as a vanished requestor window is known
    // here.
    bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    // A failed request still counts as answered, which keeps GTK from trying it too, but no
    // transfer is recorded for it.
    if (whole || failed)
        return true;
    // A new request on the same window and property replaces one left unfinished.
    auto& list = transfers();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const outgoing& o) {
                                  return o.requestor == t.requestor && o.property == t.property;
                              }),
               list.end());
    t.last_us = g_get_monotonic_time();
    // A deletion that arrived meanwhile is still queued and reaches the filter after this entry
    // exists.
    list.push_back(std::move(t));
    // The check runs every 5 seconds, so a stalled transfer goes roughly 30 to 35 seconds after
    // its last write.
    if (!g_idle_check)
        g_idle_check = g_timeout_add_seconds(5, drop_idle_transfers, nullptr);
    return true;
}

// The receiver took a part: the next one, or the end.
bool on_part_taken(GdkDisplay* display, const XPropertyEvent& e) {
    // Our own writes to the property raise events as well, with state PropertyNewValue. Acting on
    // those would overwrite a part before the receiver had read it.
    if (e.state != PropertyDelete)
        return false;
    auto& list = transfers();
    for (size_t i = 0; i < list.size(); ++i) {
        outgoing& t = list[i];
        if (t.xdisplay != e.display || t.requestor != e.window || t.property != e.atom)
            continue;
        if (t.finished) {
            list.erase(list.begin() + ptrdiff_t(i));
        } else {
            write_part(display, t);
            // Nothing is expected after the empty part, so the entry and its hold on the text go
            // at once.
            if (t.finished)
                list.erase(list.begin() + ptrdiff_t(i));
        }
        return true;
    }
    return false;
}

// ---- Reading ----

class x11_read;
// Pointers to the live reads, not owned: the constructor adds each one and the destructor removes
// it.
std::vector<x11_read*>& reads() {
    static auto* v = new std::vector<x11_read*>;
    return *v;
}

class x11_read final : public px_x11_selection_read {
public:
    x11_read(GdkDisplay* display, Window window, Atom property)
        : m_display(display), m_xdisplay(GDK_DISPLAY_XDISPLAY(display)), m_window(window),
          m_property(property), m_last_us(g_get_monotonic_time()) {
        reads().push_back(this);
    }
    ~x11_read() override {
        auto& list = reads();
        // Taken off the list so that the filter cannot call a destroyed read.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Late answers to a destroyed window fail at the owner's end.
        gdk_x11_display_error_trap_push(m_display);
        XDestroyWindow(m_xdisplay, m_window);
        XFlush(m_xdisplay);
        gdk_x11_display_error_trap_pop_ignored(m_display);
    }
    bool done() const override { return m_done; }
    bool ok() const override { return m_ok; }
    std::string& bytes() override { return m_bytes; }
    // False until the read has succeeded, whatever has been checked so far.
    bool valid_utf8() const override { return m_ok && m_utf8.all_valid(m_bytes.size()); }
    // Nothing here ends a read whose owner goes silent. The caller can compare this with
    // g_get_monotonic_time to decide when to give up.
    int64_t last_progress_us() const override { return m_last_us; }

    // Tells whether the event was for this read's window. Property events there are consumed even
    // when nothing is done with them, such as the deletions that take causes.
    bool handle(const XEvent& e) {
        if (e.type == SelectionNotify && e.xselection.requestor == m_window) {
            on_notify(e.xselection);
            return true;
        }
        if (e.type == PropertyNotify && e.xproperty.window == m_window) {
            // The owner's first write, whether the text or the INCR announcement, also raises
            // PropertyNewValue, usually ahead of SelectionNotify. It is left for on_notify, and
            // only later writes count as parts.
            if (m_in_parts && e.xproperty.atom == m_property &&
                e.xproperty.state == PropertyNewValue)
                on_part();
            return true;
        }
        return false;
    }

private:
    // A property read and deleted: its type and bytes, freed with it.
    struct taken_property {
        Atom type = None;
        unsigned char* data = nullptr;
        size_t size = 0;
        taken_property() = default;
        taken_property(const taken_property&) = delete;
        taken_property& operator=(const taken_property&) = delete;
        ~taken_property() {
            if (data)
                XFree(data);
        }
        const char* bytes() const { return reinterpret_cast<const char*>(data); }
    };
    // Reads and deletes the property into `p`; false when it cannot be read.
    bool take(taken_property& p) {
        int format = 0;
        unsigned long count = 0, after = 0;
        gdk_x11_display_error_trap_push(m_display);
        // The length is in 4-byte units, so 0x1FFFFFFF asks for up to 2147483644 bytes in one
        // call. The True deletes the property after reading, which in a transfer by parts is also
        // the signal to the owner.
        int status = XGetWindowProperty(m_xdisplay, m_window, m_property, 0, 0x1FFFFFFF, True,
                                        AnyPropertyType, &p.type, &format, &count, &after, &p.data);
        bool failed = gdk_x11_display_error_trap_pop(m_display) != 0;
        // A property that does not exist is reported as success with type None.
        if (status != Success || failed || p.type == None)
            return false;
        // Xlib hands 32-bit items as longs.
        p.size = format == 32 ? count * sizeof(long) : format == 16 ? count * sizeof(short) : count;
        return true;
    }
    void on_notify(const XSelectionEvent& e) {
        // The first answer decides how the read goes on; a repeated one must not restart it.
        if (m_done || m_in_parts)
            return;
        m_last_us = g_get_monotonic_time();
        if (e.property == None) {
            m_done = true; // refused
            return;
        }
        taken_property p;
        if (!take(p)) {
            m_done = true;
            return;
        }
        if (p.type == gdk_x11_get_xatom_by_name_for_display(m_display, "INCR")) {
            // Deleting the size announced asks for the first part.
            m_in_parts = true;
        } else {
            m_bytes.assign(p.bytes(), p.size);
            m_utf8.check(m_bytes);
            m_ok = true;
            m_done = true;
        }
    }
    void on_part() {
        m_last_us = g_get_monotonic_time();
        taken_property p;
        if (!take(p)) {
            // Ends the read with ok still false, although earlier parts may remain in the bytes.
            m_done = true;
            return;
        }
        // Taking the part asked the owner for the next one: the bytes are added while it
        // writes that.
        size_t n = p.size;
        try {
            m_bytes.append(p.bytes(), n);
            m_utf8.check(m_bytes);
        } catch (const std::exception&) {
            log_line() << "Clipboard: more text than can be held, after " << m_bytes.size()
                       << " bytes";
            // Assigning a fresh string gives the memory back, where clear could keep the capacity.
            m_bytes = std::string();
            // Sends the failure through the same ending as an empty last part.
            n = 0;
            m_failed = true;
        }
        // An empty part is the owner's end mark.
        if (n == 0) {
            m_ok = !m_failed;
            m_done = true;
        }
    }

    GdkDisplay* m_display;
    Display* m_xdisplay;
    Window m_window;
    Atom m_property;
    bool m_done = false;
    bool m_ok = false;
    bool m_in_parts = false;
    // Stays set once memory has run out, so parts that still arrive cannot turn the read into a
    // success.
    bool m_failed = false;
    std::string m_bytes;
    // Checked while the owner writes the next part.
    px_utf8_part_check m_utf8;
    gint64 m_last_us;
};

GdkFilterReturn filter(GdkXEvent* raw, GdkEvent*, gpointer) {
    const XEvent& e = *static_cast<XEvent*>(raw);
    // An event from a display GDK does not manage is passed on untouched.
    GdkDisplay* display = gdk_x11_lookup_xdisplay(e.xany.display);
    if (!display)
        return GDK_FILTER_CONTINUE;
    switch (e.type) {
    case SelectionRequest:
        return serve(display, e.xselectionrequest) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    case PropertyNotify:
        // A deletion may belong to an outgoing transfer; any other property event is then offered
        // to the reads.
        if (on_part_taken(display, e.xproperty))
            return GDK_FILTER_REMOVE;
        [[fallthrough]];
    case SelectionNotify:
        // handle neither adds nor removes reads, so the list cannot change during this loop.
        for (x11_read* r : reads())
            if (r->handle(e))
                return GDK_FILTER_REMOVE;
        return GDK_FILTER_CONTINUE;
    default:
        return GDK_FILTER_CONTINUE;
    }
}

void install_filter() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // A null window means every event. It is needed because the windows involved are other
    // programs' or made directly with Xlib, so no GdkWindow of ours would carry a filter for them.
    gdk_window_add_filter(nullptr, filter, nullptr);
}

} // namespace

void px_x11_offer_text(GdkDisplay* display, GdkAtom selection,
                       std::shared_ptr<const std::string> text) {
    auto& list = offers();
    // Done before the size test, so a new text that is small or null still ends the old offer and
    // leaves requests to GTK.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const offered_text& o) { return o.selection == selection; }),
               list.end());
    if (!is_x11(display) || !text || text->size() < px_x11_large_text)
        return;
    install_filter();
    list.push_back({selection, GDK_DISPLAY_XDISPLAY(display), std::move(text)});
}

void px_x11_withdraw_text(GdkAtom selection, const std::string* text) {
    auto& list = offers();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const offered_text& o) {
                                  // Compares the pointer, not the contents: withdrawing an older
                                  // text leaves a newer offer on the same selection alone.
                                  return o.selection == selection && o.text.get() == text;
                              }),
               list.end());
}

std::unique_ptr<px_x11_selection_read> px_x11_read_selection(GdkDisplay* display, GdkAtom selection,
                                                             GdkAtom target) {
    if (!is_x11(display))
        return nullptr;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Atom xselection = gdk_x11_atom_to_xatom_for_display(display, selection);
    Window owner = XGetSelectionOwner(xdisplay, xselection);
    if (owner == None)
        return nullptr;
    // GDK also knows other programs' windows (as foreign ones), once it has seen them.
    GdkWindow* known = gdk_x11_window_lookup_for_display(display, owner);
    // A known window that is not foreign belongs to this process, so no request is sent for a
    // selection we own ourselves.
    if (known && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN)
        return nullptr;
    install_filter();
    XSetWindowAttributes attributes = {};
    // Set at creation so that no property change on the window can be missed.
    attributes.event_mask = PropertyChangeMask;
    Window window = XCreateWindow(xdisplay, DefaultRootWindow(xdisplay), -10, -10, 1, 1, 0, 0,
                                  InputOnly, CopyFromParent, CWEventMask, &attributes);
    if (!window)
        return nullptr;
    Atom property = gdk_x11_get_xatom_by_name_for_display(display, "LUMARIN_SELECTION");
    // From here the read owns the window and destroys it with itself.
    auto read = std::make_unique<x11_read>(display, window, property);
    XConvertSelection(xdisplay, xselection, gdk_x11_atom_to_xatom_for_display(display, target),
                      property, window, CurrentTime);
    // Sends the request now; the answer comes later through the filter, so the read is returned
    // unfinished.
    XFlush(xdisplay);
    return read;
}
