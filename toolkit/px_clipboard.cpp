/*
 * Copies and pastes text, with optional extra bytes beside it, through GTK's clipboard or, when
 * there is no display, through strings in this process. A copy builds one offer with all its
 * bytes, hands it to GTK with two callbacks, and GTK then asks for the data and says when to free
 * it. A paste first fetches the owner's TARGETS, picks a text target from that list, then fetches
 * the text and the extra bytes against one shared deadline. The main loop keeps running during
 * those waits, so input is queued by a temporary event handler and put back when the paste ends.
 */
#include "px_clipboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "log.h"
#include "px_runtime.h"
#include "px_x11_selection.h"
#include "utf8_iterator.h"

std::string px_clipboard_extra_target(std::string_view format_name) {
    return "application/x-" + std::string(format_name);
}

std::string px_clipboard_extra_block(std::string_view bytes) {
    // The count is written lowest byte first by shifting, so the block is the same whatever the
    // machine's byte order: 300 is 0x012C and goes out as 2C 01 00 00.
    uint32_t count = uint32_t(bytes.size());
    std::string block(4, '\0');
    for (int i = 0; i < 4; ++i)
        block[size_t(i)] = char((count >> (8 * i)) & 0xFF);
    block.append(bytes);
    return block;
}

std::string px_clipboard_extra_from_block(std::string_view block) {
    if (block.size() < 4)
        return {};
    // Each byte is made unsigned before it is widened; a plain char such as 0xFF could otherwise
    // be sign-extended and set all the higher bits of the count.
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= uint32_t(static_cast<unsigned char>(block[size_t(i)])) << (8 * i);
    std::string_view rest = block.substr(4);
    // substr clamps the length, so the count is an upper limit only: a count of 16 before 2 bytes
    // gives those 2, and a count of 1 before "ab" gives "a".
    return std::string(rest.substr(0, count));
}

std::string px_clipboard_text_from_bytes(std::string_view bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    // Text that is valid already (nearly all of it) is taken in one pass.
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return std::string(bytes);
    return utf8_with_replacements(substring(bytes));
}

std::string px_clipboard_text_from_latin1(std::string_view bytes) {
    std::string out;
    // One byte per input byte is the least the result needs; each byte from 0x80 up takes two.
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0)
            break;
        if (b < 0x80) {
            out += char(b);
        } else {
            // The top two bits go into the lead byte and the low six into the continuation: 0xE9
            // becomes 0xC3 0xA9.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Goes on from the last whole character instead of from the start, so `all` must begin with the
// bytes of the earlier calls. Once invalid is set it stays set. A view shorter than `valid` is
// ignored, since the subtraction below would wrap around.
void px_utf8_part_check::check(std::string_view all) {
    if (invalid || valid > all.size())
        return;
    const char* start = all.data() + valid;
    const char* end = nullptr;
    if (g_utf8_validate_len(start, all.size() - valid, &end)) {
        valid = all.size();
        return;
    }
    // GLib leaves `end` at the first byte it could not accept. With "cut " and E2 82 that is
    // offset 4 with 2 bytes left, perhaps a character cut in two, so invalid stays false; when AC
    // follows, the next call moves `valid` to 7. Until then all_valid is false because `valid` is
    // below the size.
    valid = size_t(end - all.data());
    // A NUL, or a bad byte with at least a character's length after it.
    if (all.size() - valid >= 4 || all[valid] == '\0')
        invalid = true;
}

namespace {

// GTK passes these numbers back to offer_get, which is how it tells a request for the extra bytes
// from one for any of the text targets.
enum target_info : guint { info_text = 1, info_extra = 2 };

// What one copy offers; owned by GTK's clipboard until it is replaced or cleared. The text is
// shared with transfers of it that are still under way.
struct offer {
    GdkAtom selection = GDK_NONE;
    std::shared_ptr<const std::string> text;
    std::string extra_target;
    std::string extra_block;
};

void offer_get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer raw) {
    auto* o = static_cast<offer*>(raw);
    // The extra bytes are sent untouched in units of 8 bits under the target that was asked for.
    // For text, GTK converts the UTF-8 to the encoding of the requested target.
    if (info == info_extra) {
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(o->extra_block.data()),
                               gint(o->extra_block.size()));
    } else {
        gtk_selection_data_set_text(data, o->text->data(), gint(o->text->size()));
    }
}

void offer_clear(GtkClipboard*, gpointer raw) {
    auto* o = static_cast<offer*>(raw);
    // The text is withdrawn while the offer still holds it, so the pointer passed is a live one.
    // Deleting the offer then drops only its own share of the text.
    px_x11_withdraw_text(o->selection, o->text.get());
    delete o;
}

// Without a display: the clipboard of this process.
struct local_clipboard {
    std::string text;
    std::string extra_target;
    std::string extra_block;
};
local_clipboard& local(GdkAtom selection) {
    // Both live as long as the process. Every selection other than the primary one maps to
    // `clipboard`.
    static local_clipboard clipboard, primary;
    return selection == GDK_SELECTION_PRIMARY ? primary : clipboard;
}

// `framed`: the extra bytes go out as a block with their count in front; otherwise as they are.
bool set_selection(GdkAtom selection, std::string_view text, std::string_view extra_format,
                   std::string_view extra, bool framed) {
    // Every byte is ready before the clipboard changes hands: a copy that cannot be made leaves
    // what the user had.
    std::unique_ptr<offer> o;
    // Extra bytes need both a name and content; with either one empty the copy has no extra target
    // at all.
    bool with_extra = !extra_format.empty() && !extra.empty();
    // A length beyond what a string can hold, or a lack of memory, throws in here, where nothing
    // outside this function has been changed yet.
    try {
        o = std::make_unique<offer>();
        o->selection = selection;
        // Assigned, not constructed: assign checks the length before it touches the bytes.
        auto copied = std::make_shared<std::string>();
        copied->assign(text);
        o->text = std::move(copied);
        if (with_extra) {
            o->extra_target = px_clipboard_extra_target(extra_format);
            o->extra_block = framed ? px_clipboard_extra_block(extra) : std::string(extra);
        }
    } catch (const std::exception&) {
        return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        // The extra fields are overwritten even when this copy has none, so an earlier copy's
        // extra bytes never stay beside a newer text.
        local_clipboard& l = local(selection);
        l.text = *o->text;
        l.extra_target = std::move(o->extra_target);
        l.extra_block = std::move(o->extra_block);
        return true;
    }
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (!o->text->empty())
        gtk_target_list_add_text_targets(list, info_text);
    if (with_extra)
        gtk_target_list_add(list, gdk_atom_intern(o->extra_target.c_str(), FALSE), 0, info_extra);
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    gtk_target_list_unref(list);
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, selection);
    bool ok;
    // Neither text nor extra bytes leaves no target to offer; the clipboard is cleared and this
    // counts as success.
    if (n == 0) {
        gtk_clipboard_clear(clipboard);
        ok = true;
    } else {
        // Once GTK accepts the offer, only offer_clear may free it, so the text's share is taken
        // beforehand. If GTK refuses, it does not call offer_clear and the offer is deleted here.
        std::shared_ptr<const std::string> shared = o->text;
        offer* raw = o.release();
        ok = gtk_clipboard_set_with_data(clipboard, targets, guint(n), offer_get, offer_clear, raw);
        if (ok)
            px_x11_offer_text(display, selection, std::move(shared));
        else
            delete raw;
    }
    gtk_target_table_free(targets, n);
    return ok;
}

// As px_clipboard_text_from_bytes, keeping the received block when it is valid: a large paste
// is not copied again.
std::string text_from_received(std::string&& bytes) {
    size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.resize(nul);
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return std::move(bytes);
    return utf8_with_replacements(substring(bytes));
}

// One request to the owner; abandoned ones wait here for GTK's late answer.
struct request {
    // `done` says that an answer came and `ok` that it carried data. A refusal is done without ok,
    // a timeout is neither, and get_selection logs them differently.
    bool done = false;
    bool abandoned = false;
    bool ok = false;
    bool valid_utf8 = false; // known to be valid UTF-8 without a NUL
    std::string bytes;
    GdkAtom type = GDK_NONE;
    std::vector<GdkAtom> targets;
};
std::vector<request*>& abandoned_requests() {
    // Allocated once and never destroyed, so a late answer can still find the list while the
    // process is shutting down.
    static auto* v = new std::vector<request*>;
    return *v;
}

void on_contents(GtkClipboard*, GtkSelectionData* data, gpointer raw) {
    auto* r = static_cast<request*>(raw);
    // The paste that made this request has returned, so nobody else will free it; it leaves the
    // list and is deleted without looking at the data.
    if (r->abandoned) {
        auto& list = abandoned_requests();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == r) {
                list.erase(list.begin() + ptrdiff_t(i));
                break;
            }
        delete r;
        return;
    }
    r->done = true;
    // GTK reports a refused or failed request with a negative length. Zero is a real, empty answer
    // and counts as ok.
    gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length < 0)
        return;
    r->ok = true;
    r->type = gtk_selection_data_get_data_type(data);
    if (const guchar* bytes = gtk_selection_data_get_data(data))
        r->bytes.assign(reinterpret_cast<const char*>(bytes), size_t(length));
    GdkAtom* atoms = nullptr;
    gint count = 0;
    // Succeeds only when the answer is a list of atoms, as for TARGETS. GTK allocates the array,
    // and the caller has to free it.
    if (gtk_selection_data_get_targets(data, &atoms, &count)) {
        r->targets.assign(atoms, atoms + count);
        g_free(atoms);
    }
}

// Input held while a paste waits: handed back to GDK's queue afterwards, in arrival order.
std::deque<GdkEvent*>* g_held = nullptr;

// Only these event types are held back. The rest, such as exposure and selection events, must be
// handled during a paste, or windows would stop painting and the answer would not arrive.
bool is_input(GdkEventType type) {
    switch (type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        return true;
    default:
        return false;
    }
}

// The last sign of an owner sending data (a large transfer comes in many parts).
gint64 g_last_progress_us = 0;

void holding_handler(GdkEvent* event, gpointer) {
    if (event->type == GDK_SELECTION_NOTIFY || event->type == GDK_PROPERTY_NOTIFY)
        g_last_progress_us = g_get_monotonic_time();
    if (g_held && is_input(event->type)) {
        // GDK frees its event after the handler returns, so the queue keeps a copy.
        g_held->push_back(gdk_event_copy(event));
        return;
    }
    gtk_main_do_event(event);
}

void normal_handler(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
    px_run_deferred_calls();
}

// Waits until `done` holds or the deadline passes; false when it did not hold. `progress` is
// the time of the last part an owner sent.
template <typename Done, typename Progress>
bool wait_until(Done done, Progress progress, gint64& deadline_us) {
    // The deadline is passed by reference and shared by all fetches of one paste, so a second
    // fetch gets only what the first left over. Progress can only move it later: with 2000 ms
    // allowed, a part that arrives at 1.5 s moves a deadline of 2.0 s to 3.5 s.
    GMainContext* context = g_main_context_default();
    while (!done()) {
        gint64 now = g_get_monotonic_time();
        // An owner still sending gets the full time again from its last part.
        deadline_us = std::max(deadline_us, progress() + gint64(px_clipboard_timeout_ms) * 1000);
        if (now >= deadline_us)
            break;
        // Wakes the wait at the deadline when nothing else does.
        GSource* timer = g_timeout_source_new(guint((deadline_us - now + 999) / 1000));
        g_source_set_callback(
            timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    return done();
}

// Asks the owner for one target; the answer or nothing by the deadline. Another program's text
// comes straight from the server; GTK reads the rest.
bool fetch(GtkClipboard* clipboard, GdkAtom target, gint64& deadline_us, request& out) {
    if (target != gdk_atom_intern_static_string("TARGETS")) {
        GdkAtom selection = gtk_clipboard_get_selection(clipboard);
        if (auto read =
                px_x11_read_selection(gtk_clipboard_get_display(clipboard), selection, target)) {
            // Reset before the wait, so that a timeout leaves `done` false for the caller to see.
            out = request();
            if (!wait_until([&] { return read->done(); },
                            [&] { return gint64(read->last_progress_us()); }, deadline_us))
                return false;
            out.done = true;
            out.ok = read->ok();
            out.valid_utf8 = read->valid_utf8();
            out.bytes = std::move(read->bytes());
            return out.ok;
        }
    }
    // On the heap because GTK keeps the pointer until it calls back, which may be after this
    // function has given up. From then on the `abandoned` flag makes on_contents the one that
    // frees it.
    auto* r = new request;
    gtk_clipboard_request_contents(clipboard, target, on_contents, r);
    if (!wait_until([r] { return r->done; }, [] { return g_last_progress_us; }, deadline_us)) {
        r->abandoned = true;
        abandoned_requests().push_back(r);
        return false;
    }
    out = std::move(*r);
    delete r;
    return out.ok;
}

class input_hold {
public:
    input_hold() {
        // A paste started from inside another one's wait finds g_held set and leaves it alone; the
        // outer hold goes on collecting and gives everything back.
        if (g_held)
            return;
        m_active = true;
        g_held = &m_events;
        gdk_event_handler_set(holding_handler, nullptr, nullptr);
    }
    ~input_hold() {
        if (!m_active)
            return;
        // The normal handler is back before the events are requeued, so they are delivered by it
        // and not held again. gdk_event_put queues a copy, so each held event is freed here.
        g_held = nullptr;
        gdk_event_handler_set(normal_handler, nullptr, nullptr);
        for (GdkEvent* e : m_events) {
            gdk_event_put(e);
            gdk_event_free(e);
        }
    }

private:
    bool m_active = false;
    std::deque<GdkEvent*> m_events;
};

void get_selection(GdkAtom selection, std::string* text, std::string_view extra_format,
                   std::string* extra, bool framed) {
    if (text)
        text->clear();
    if (extra)
        extra->clear();
    std::string extra_target =
        extra_format.empty() ? std::string() : px_clipboard_extra_target(extra_format);
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        const local_clipboard& l = local(selection);
        if (text)
            *text = px_clipboard_text_from_bytes(l.text);
        // The stored target must be the one asked for; extra bytes of another format leave the
        // result empty.
        if (extra && !extra_target.empty() && l.extra_target == extra_target)
            *extra = framed ? px_clipboard_extra_from_block(l.extra_block) : l.extra_block;
        return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, selection);
    gint64 deadline = g_get_monotonic_time() + gint64(px_clipboard_timeout_ms) * 1000;
    // Its destructor runs on every return below, so held input is given back after a timeout or a
    // refusal too.
    input_hold hold;
    request targets;
    if (!fetch(clipboard, gdk_atom_intern_static_string("TARGETS"), deadline, targets)) {
        if (!targets.done)
            log_line() << "Unable to open clipboard";
        else if (text)
            log_line() << "Unable to extract text from the clipboard, available formats: ";
        return;
    }
    auto has = [&](GdkAtom atom) {
        for (GdkAtom a : targets.targets)
            if (a == atom)
                return true;
        return false;
    };
    if (text) {
        GdkAtom utf8 = gdk_atom_intern_static_string("UTF8_STRING");
        GdkAtom plain = gdk_atom_intern_static_string("text/plain;charset=utf-8");
        GdkAtom latin1 = gdk_atom_intern_static_string("STRING");
        // UTF-8 targets come first because STRING holds only Latin-1; an owner that lists both
        // UTF8_STRING and STRING is asked for UTF8_STRING.
        GdkAtom chosen = has(utf8) ? utf8 : has(plain) ? plain : has(latin1) ? latin1 : GDK_NONE;
        if (chosen == GDK_NONE) {
            std::string names;
            for (GdkAtom a : targets.targets) {
                gchar* name = gdk_atom_name(a);
                if (!names.empty())
                    names += ", ";
                names += name ? utf8_with_replacements(substring(name)) : "(Unknown)";
                g_free(name);
            }
            log_line() << "Unable to extract text from the clipboard, available formats: " << names;
        } else {
            request r;
            if (fetch(clipboard, chosen, deadline, r))
                *text = chosen == latin1 ? px_clipboard_text_from_latin1(r.bytes)
                        : r.valid_utf8   ? std::move(r.bytes)
                                         : text_from_received(std::move(r.bytes));
            else if (!r.done)
                log_line() << "Unable to open clipboard";
        }
    }
    if (extra && !extra_target.empty()) {
        GdkAtom atom = gdk_atom_intern(extra_target.c_str(), FALSE);
        request r;
        // Asked for only when the owner listed it, so an ordinary paste from another program
        // spends no request or waiting time on it.
        if (has(atom) && fetch(clipboard, atom, deadline, r))
            *extra = framed ? px_clipboard_extra_from_block(r.bytes) : std::move(r.bytes);
    }
}

} // namespace

void px_set_clipboard(std::string_view text, std::string_view extra_format,
                      std::string_view extra) {
    if (!set_selection(GDK_SELECTION_CLIPBOARD, text, extra_format, extra, true))
        log_line() << "Unable to copy to clipboard";
}

void px_get_clipboard(std::string* text, std::string_view extra_format, std::string* extra) {
    get_selection(GDK_SELECTION_CLIPBOARD, text, extra_format, extra, true);
}

void px_set_clipboard_unframed(std::string_view text, std::string_view extra_format,
                               std::string_view extra) {
    if (!set_selection(GDK_SELECTION_CLIPBOARD, text, extra_format, extra, false))
        log_line() << "Unable to copy to clipboard";
}

void px_get_clipboard_unframed(std::string* text, std::string_view extra_format,
                               std::string* extra) {
    get_selection(GDK_SELECTION_CLIPBOARD, text, extra_format, extra, false);
}

void px_set_primary_selection(std::string_view text) {
    // No extra bytes are passed, so the framing flag has no effect here.
    if (!set_selection(GDK_SELECTION_PRIMARY, text, {}, {}, true))
        log_line() << "Unable to copy to the primary selection";
}

void px_get_primary_selection(std::string* text) {
    get_selection(GDK_SELECTION_PRIMARY, text, {}, nullptr, true);
}
