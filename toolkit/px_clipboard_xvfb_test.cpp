// The clipboard and the primary selection on a real X server, against xclip: what we copy is read
// by another program, what it copies is pasted by us, and an owner that never answers costs a
// paste at most 2 s, with the keys typed meanwhile arriving after it.
#include "px_clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

// After GoogleTest: Xlib defines None, a name GoogleTest uses.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_test_pump.h"
#include "log.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_x11_selection.h"
#include "xclip_test_support.h"

namespace {

const char* const extra_format = "lumarin-text-extra";
// Spelled out rather than built with px_clipboard_extra_target, so the tests also pin the name
// that other programs see.
const char* const extra_target = "application/x-lumarin-text-extra";

// Listens from construction to destruction, so a test that creates it after its preparation sees
// only what is logged from there on.
class log_capture : public log_listener {
public:
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.push_back(text); }
    bool has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::vector<std::string> lines;
};

using gtk_test_support::pump;
using gtk_test_support::pump_until;
using namespace xclip_test;

// Builds a little over 10 MiB, as the loop stops after the line that reaches the size. The lines
// mix characters of one, two and four bytes, so a transfer cut into parts can split a character.
std::string big_text() {
    std::string text;
    text.reserve(10 << 20);
    for (int i = 0; text.size() < (10u << 20); ++i)
        text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x82\n";
    return text;
}

class PxClipboardXvfb : public ::testing::Test {
protected:
    // Runs once for the whole suite. The fatal assertion keeps the tests from running without a
    // display, where the clipboard would be plain strings in this process and xclip would see
    // nothing.
    static void SetUpTestSuite() { ASSERT_TRUE(px_init()) << "no X display"; }
    static void TearDownTestSuite() { end_xclip_servers(); }
};

} // namespace

TEST_F(PxClipboardXvfb, OurCopyIsReadByXclipAndItsCopyIsPastedBack) {
    for (const std::string& text :
         {std::string("h\xC3\xA9llo w\xC3\xB6rld \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82"),
          std::string("one\r\ntwo\r\n"), big_text()}) {
        // First direction: this process owns the clipboard and xclip reads both targets. The extra
        // bytes must arrive framed, 4 bytes of count and then "meta".
        px_set_clipboard(text, extra_format, "meta");
        std::string out = xclip_out("clipboard");
        EXPECT_EQ(out.size(), text.size());
        EXPECT_TRUE(out == text);
        EXPECT_EQ(xclip_out("clipboard", extra_target), px_clipboard_extra_block("meta"));

        // Second direction: xclip becomes the owner, which replaces the offer made above. It does
        // not offer the extra target, so the extra buffer must come back empty and not with
        // "meta".
        xclip_in("clipboard", text);
        // Both buffers start filled, so a paste that forgot to empty them would show.
        std::string pasted = "stale", extra = "stale";
        px_get_clipboard(&pasted, extra_format, &extra);
        EXPECT_EQ(pasted.size(), text.size());
        EXPECT_TRUE(pasted == text);
        EXPECT_EQ(extra, "");
    }
}

TEST_F(PxClipboardXvfb, ACopyThatCannotBeMadeLeavesTheClipboard) {
    px_set_clipboard("kept", extra_format, "kept extra");
    // Created after the first copy, so a failure message can only come from the second.
    log_capture log;
    // Longer than any string can be: building the copy fails before anything is read.
    std::string_view impossible("x", std::string().max_size() + 1);
    // The view claims one byte more than a string's maximum but points at a single character. That
    // works only because the copy checks the length and throws before it reads.
    px_set_clipboard(impossible, extra_format, "new extra");
    EXPECT_TRUE(log.has("Unable to copy to clipboard"));
    // Both targets must still hold the first copy; a failure after ownership had changed would
    // show here as lost or mixed content.
    EXPECT_EQ(xclip_out("clipboard"), "kept");
    EXPECT_EQ(xclip_out("clipboard", extra_target), px_clipboard_extra_block("kept extra"));
}

TEST_F(PxClipboardXvfb, EmptyTextOffersOnlyTheExtraTarget) {
    // The bytes include a NUL and 0xFF, which text handling would cut or replace, so this also
    // shows that extra bytes are carried as they are.
    px_set_clipboard("", extra_format, std::string("\0\x01\xFF", 3));
    std::string targets = xclip_out("clipboard", "TARGETS");
    EXPECT_NE(targets.find(extra_target), std::string::npos) << targets;
    EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_EQ(xclip_out("clipboard", extra_target),
              px_clipboard_extra_block(std::string("\0\x01\xFF", 3)));
    std::string text = "stale", extra;
    px_get_clipboard(&text, extra_format, &extra);
    EXPECT_EQ(text, "");
    EXPECT_EQ(extra, std::string("\0\x01\xFF", 3));
}

TEST_F(PxClipboardXvfb, ExtraBlocksFromAnotherProgramAreReadSafely) {
    struct row {
        std::string block;
        std::string expected;
    };
    const row rows[] = {
        {px_clipboard_extra_block("abc"), "abc"},
        {std::string("\x02\x00", 2), ""},               // shorter than a count
        {std::string("\x64\x00\x00\x00xyz", 7), "xyz"}, // claims 100 bytes
        {std::string("\xFF\xFF\xFF\xFF", 4), ""},       // claims 4 GiB, holds none
        {std::string("\x01\x00\x00\x00pq", 6), "p"},    // holds more than it claims
    };
    for (const row& r : rows) {
        // xclip offers the block under the extra target only, with no text target, so each row
        // also expects the text to be empty.
        xclip_in("clipboard", r.block, extra_target);
        std::string text = "stale", extra = "stale";
        px_get_clipboard(&text, extra_format, &extra);
        EXPECT_EQ(extra, r.expected);
        EXPECT_EQ(text, "");
    }
}

TEST_F(PxClipboardXvfb, OnlyAnImageGivesEmptyTextAndLogsTheFormats) {
    log_capture log;
    // The one data target is image/png, so none of the three text targets is found and the paste
    // takes the branch that lists the names in the log.
    xclip_in("clipboard", std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    std::string text = "stale";
    px_get_clipboard(&text, {}, nullptr);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(log.has("Unable to extract text from the clipboard, available formats: "));
    EXPECT_TRUE(log.has("image/png"));
}

TEST_F(PxClipboardXvfb, InvalidUtf8FromAnOwnerBecomesReplacements) {
    // FF can never start a character and becomes one U+FFFD. E2 82 begins a three-byte character
    // that "c" breaks off, and the two bytes together become one U+FFFD. The NUL ends the text.
    xclip_in("clipboard", std::string("a\xFF"
                                      "b\xE2\x82"
                                      "c\0tail",
                                      10));
    std::string text;
    px_get_clipboard(&text, {}, nullptr);
    EXPECT_EQ(text, "a\xEF\xBF\xBD"
                    "b\xEF\xBF\xBD"
                    "c");
}

TEST_F(PxClipboardXvfb, PrimarySelectionBothWays) {
    px_set_primary_selection("selected \xE2\x9C\x93");
    EXPECT_EQ(xclip_out("primary"), "selected \xE2\x9C\x93");
    xclip_in("primary", "from xclip");
    std::string text;
    px_get_primary_selection(&text);
    EXPECT_EQ(text, "from xclip");
    // The clipboard is another selection.
    px_set_clipboard("clip", {}, {});
    // The clipboard now belongs to this process while xclip still owns the primary selection, so a
    // mix-up of the two would return "clip".
    px_get_primary_selection(&text);
    EXPECT_EQ(text, "from xclip");
}

namespace {

// Writes into variables of the test through pointers. `pasting` is set around the paste, so a
// character delivered inside the paste's own loop leaves a mark in `typed_while_pasting`.
struct typing_handler final : px_window_event_handler {
    std::string* typed;
    bool* pasting;
    bool* typed_while_pasting;
    typing_handler(std::string* t, bool* p, bool* w)
        : typed(t), pasting(p), typed_while_pasting(w) {}
    bool handle_event(const px_event& e) override {
        if (e.type == px_event_char) {
            // The cast to char is enough because the test types only ASCII letters.
            if (*pasting)
                *typed_while_pasting = true;
            *typed += char(e.code_point);
        }
        return false;
    }
    bool close_requested() override { return true; }
};

} // namespace

TEST_F(PxClipboardXvfb, AnOwnerThatNeverAnswersCostsTwoSecondsAndKeysComeAfter) {
    std::string typed;
    bool pasting = false, typed_while_pasting = false;
    px_window* window =
        px_create_window(std::make_unique<typing_handler>(&typed, &pasting, &typed_while_pasting),
                         nullptr, 200, 100, "typing", 0);
    ASSERT_NE(window, nullptr);
    px_window_show(window);
    GtkWidget* area = px_window_gtk_widget(window);
    // The GDK window and its X id, needed below, exist only once the widget is realized, so the
    // test waits until it is mapped.
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
    Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(px_window_gtk_window(window))));
    // xdotool sends its keys to whatever has the focus, so the pointer is moved into the window
    // and the focus set before any typing.
    run({"xdotool", "mousemove", "--sync", "--window", std::to_string(xid), "20", "20"});
    run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    pump();

    // Another client takes the clipboard and never reads its requests.
    Display* silent = XOpenDisplay(nullptr);
    ASSERT_NE(silent, nullptr);
    Window owner = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), owner, CurrentTime);
    // XSync returns only after the server has handled the ownership change; without it the paste
    // could still reach the previous owner.
    XSync(silent, False);

    gchar* xdotool_argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("type"),
                             const_cast<gchar*>("--delay"), const_cast<gchar*>("30"),
                             const_cast<gchar*>("abc"),     nullptr};
    // Started without waiting for it, because the paste below blocks this thread while the keys
    // are being sent.
    ASSERT_TRUE(g_spawn_async(nullptr, xdotool_argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              nullptr, nullptr));
    // Let the typing start before the paste.
    g_usleep(100000);
    std::string text = "stale";
    pasting = true;
    gint64 start = g_get_monotonic_time();
    px_get_clipboard(&text, extra_format, nullptr);
    double seconds = double(g_get_monotonic_time() - start) / 1e6;
    pasting = false;
    EXPECT_EQ(text, "");
    // The limit leaves room above the 2 s timeout for a slow machine, but is below what two full
    // timeouts, one per target, would take.
    EXPECT_LT(seconds, 3.5);
    EXPECT_FALSE(typed_while_pasting);
    // The held keys are only put back in the queue by the paste, so the loop has to run before
    // they reach the window. Comparing with "abc" checks the order and that none is lost or
    // doubled.
    EXPECT_TRUE(pump_until([&] { return typed == "abc"; })) << typed;

    XCloseDisplay(silent);
    // Hidden, not closed: closing the last window would end every later loop level at once.
    gtk_widget_hide(GTK_WIDGET(px_window_gtk_window(window)));
    pump();
}

namespace {

// ASCII lines with their numbers, so that a part lost, doubled or out of order shows.
std::string numbered_text(size_t size) {
    std::string text;
    // The loop can pass `size` by one line, which is at most 27 bytes even with a ten-digit
    // number, so 32 spare bytes avoid a reallocation.
    text.reserve(size + 32);
    for (int i = 0; text.size() < size; ++i)
        text += "row " + std::to_string(i) + " of the copy\n";
    // Cut to the exact size, which may end in the middle of a line. With ASCII only, this never
    // splits a character.
    text.resize(size);
    return text;
}

} // namespace

// Below the large size GTK answers; from it on the text goes out whole, then in parts of at most
// 1 MiB; what xclip serves comes back in its own parts.
TEST_F(PxClipboardXvfb, LargeTextsGoOutWholeOrInPartsAndComeBackExactly) {
    const size_t part = px_x11_part_size;
    // The sizes lie on both sides of each limit: one byte below the large size and exactly on it,
    // one full part, a part and a single byte, and several parts with a short last one.
    for (size_t size :
         {px_x11_large_text - 1, px_x11_large_text, part, part + 1, 3 * part + 12345}) {
        std::string text = numbered_text(size);
        px_set_clipboard(text, extra_format, "meta");
        std::string out = xclip_out("clipboard");
        EXPECT_EQ(out.size(), text.size()) << size;
        EXPECT_TRUE(out == text) << size;
        // The other targets are still GTK's.
        EXPECT_EQ(xclip_out("clipboard", extra_target), px_clipboard_extra_block("meta")) << size;
        // GTK sends text/plain with CR LF line ends, so the answer is longer than the text and
        // only a lower bound is checked.
        EXPECT_TRUE(xclip_out("clipboard", "text/plain;charset=utf-8").size() >= size) << size;

        xclip_in("clipboard", text);
        std::string pasted;
        px_get_clipboard(&pasted, {}, nullptr);
        EXPECT_EQ(pasted.size(), text.size()) << size;
        EXPECT_TRUE(pasted == text) << size;
    }
}

TEST_F(PxClipboardXvfb, TwoProgramsReadOneLargeCopyAtOnce) {
    // Nine MiB and 7 bytes, so both transfers run through many parts and end with a short one, and
    // they have time to overlap.
    std::string text = numbered_text((9u << 20) + 7);
    px_set_clipboard(text, {}, {});
    struct reader {
        GPid pid = 0;
        gint out_fd = -1;
        std::string output;
        std::thread thread;
    } readers[2];
    for (reader& r : readers) {
        gchar* argv[] = {const_cast<gchar*>("xclip"), const_cast<gchar*>("-o"),
                         const_cast<gchar*>("-selection"), const_cast<gchar*>("clipboard"),
                         nullptr};
        // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status to the waitpid below, which is how the
        // test learns that a reader has ended.
        ASSERT_TRUE(g_spawn_async_with_pipes(
            nullptr, argv, nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
            nullptr, nullptr, &r.pid, nullptr, &r.out_fd, nullptr, nullptr));
        // The pipes are emptied on threads of their own because this thread must keep running the
        // main loop to serve the copy. An unread pipe would fill up and stop xclip.
        r.thread = std::thread([&r] {
            char buffer[65536];
            ssize_t n;
            while ((n = read(r.out_fd, buffer, sizeof buffer)) > 0)
                r.output.append(buffer, size_t(n));
            close(r.out_fd);
        });
    }
    int ended = 0;
    // WNOHANG keeps the wait from blocking the loop that serves the readers. A pid is set to 0
    // once collected, so no child is counted twice.
    EXPECT_TRUE(pump_until([&] {
        for (reader& r : readers)
            if (r.pid && waitpid(r.pid, nullptr, WNOHANG) == r.pid) {
                g_spawn_close_pid(r.pid);
                r.pid = 0;
                ++ended;
            }
        return ended == 2;
    }));
    for (reader& r : readers) {
        // Joined before the output is looked at, since the thread may still be appending after its
        // process has ended.
        r.thread.join();
        EXPECT_EQ(r.output.size(), text.size());
        EXPECT_TRUE(r.output == text);
    }
}

namespace {

// Another client on its own connection, driven from this thread while this process serves.
struct raw_client {
    Display* display = XOpenDisplay(nullptr);
    Window window = 0;
    raw_client() {
        if (display)
            window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    }
    ~raw_client() {
        if (display)
            XCloseDisplay(display);
    }
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
    // Waits for an event of `type` on the window while this process keeps serving.
    bool wait(int type, XEvent& e) {
        // The check takes an event if one is there and never blocks. A blocking Xlib wait would
        // hang, because this same thread has to produce the answer.
        return pump_until([&] { return XCheckTypedWindowEvent(display, window, type, &e); });
    }
};

} // namespace

// A receiver that reads a large text in parts: the first part is 1 MiB (GTK's are 256 KiB). It is
// gone before the second: writing to its window fails, the error is ignored, and later copies
// are read as ever.
TEST_F(PxClipboardXvfb, AReceiverGoneMidTransferLeavesLaterReadsWorking) {
    std::string text = numbered_text((6u << 20) + 1);
    px_set_clipboard(text, {}, {});
    {
        raw_client client;
        ASSERT_NE(client.display, nullptr);
        // Selected before the request, so that no notice of a written part can be missed.
        XSelectInput(client.display, client.window, PropertyChangeMask);
        Atom property = client.atom("RAW_TRANSFER");
        XConvertSelection(client.display, client.atom("CLIPBOARD"), client.atom("UTF8_STRING"),
                          property, client.window, CurrentTime);
        XFlush(client.display);
        XEvent e;
        ASSERT_TRUE(client.wait(SelectionNotify, e));
        // A refused request would carry no property in its answer.
        ASSERT_EQ(e.xselection.property, property);
        // Reads and deletes the property, which asks for the next part.
        auto take = [&](Atom& type) {
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            std::string bytes;
            // The length is counted in units of 4 bytes and is large enough to take the whole
            // property in one call. True deletes it once it is read to the end.
            if (XGetWindowProperty(client.display, client.window, property, 0, 0x1FFFFFFF, True,
                                   AnyPropertyType, &type, &format, &count, &after,
                                   &data) != Success)
                return bytes;
            // Xlib returns 32-bit items as an array of long, whatever the size of long, so the
            // announced size is read as one.
            if (format == 32 && count == 1)
                bytes = std::to_string(reinterpret_cast<long*>(data)[0]);
            else if (format == 8)
                bytes.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
            return bytes;
        };
        // What was written before the answer (the announced size) is no part.
        XSync(client.display, False);
        while (XCheckTypedWindowEvent(client.display, client.window, PropertyNotify, &e)) {
        }
        Atom type = 0;
        EXPECT_EQ(take(type), std::to_string(text.size()));
        EXPECT_EQ(type, client.atom("INCR"));
        // The deletion made by `take` raises a notice too, so the state must be checked: only
        // PropertyNewValue means a part was written.
        ASSERT_TRUE(pump_until([&] {
            return XCheckTypedWindowEvent(client.display, client.window, PropertyNotify, &e) &&
                   e.xproperty.state == PropertyNewValue;
        }));
        std::string first = take(type);
        EXPECT_EQ(type, client.atom("UTF8_STRING"));
        EXPECT_EQ(first.size(), px_x11_part_size);
        EXPECT_TRUE(first == text.substr(0, px_x11_part_size));
        // Gone before the second part is written.
        XDestroyWindow(client.display, client.window);
        XSync(client.display, False);
    }
    // Lets this process meet the failed write and its error before the next read, with a pause for
    // what the server still has to send.
    pump();
    g_usleep(100000);
    pump();
    std::string out = xclip_out("clipboard");
    EXPECT_EQ(out.size(), text.size());
    EXPECT_TRUE(out == text);
}

namespace {

// An owner on its own connection and thread that offers UTF8_STRING and answers as told: it
// refuses, sends the parts given and ends, or sends them and then falls silent.
class scripted_owner {
public:
    enum class ending { refuse, finish, stall };
    scripted_owner(std::vector<std::string> parts, ending how)
        : m_parts(std::move(parts)), m_how(how) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window,
                           CurrentTime);
        // Ownership is settled at the server before the constructor returns, so a paste made right
        // after it is sent to this owner.
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~scripted_owner() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

private:
    void serve() {
        Atom targets = XInternAtom(m_display, "TARGETS", False);
        Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom incr = XInternAtom(m_display, "INCR", False);
        Window requestor = 0;
        Atom property = 0;
        size_t next = 0;
        while (!m_stop) {
            // Polls instead of blocking in XNextEvent, which would not notice m_stop when no more
            // events come.
            if (!XPending(m_display)) {
                g_usleep(2000);
                continue;
            }
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XSelectionEvent n = {};
                n.type = SelectionNotify;
                n.requestor = r.requestor;
                n.selection = r.selection;
                n.target = r.target;
                n.property = r.property;
                n.time = r.time;
                if (r.target == targets) {
                    Atom list[] = {targets, utf8};
                    XChangeProperty(m_display, r.requestor, r.property, XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<unsigned char*>(list), 2);
                } else if (r.target != utf8 || m_how == ending::refuse) {
                    // An answer without a property is how an owner refuses a target.
                    n.property = 0;
                } else {
                    // The deletions that ask for the next part happen on the requestor's window,
                    // so they must be selected there before the announcement is written.
                    XSelectInput(m_display, r.requestor, PropertyChangeMask);
                    long size = 0; // announced as unknown
                    XChangeProperty(m_display, r.requestor, r.property, incr, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(&size), 1);
                    requestor = r.requestor;
                    property = r.property;
                    // A new request starts again from the first part.
                    next = 0;
                }
                XSendEvent(m_display, r.requestor, False, 0, reinterpret_cast<XEvent*>(&n));
                XFlush(m_display);
            } else if (e.type == PropertyNotify && e.xproperty.window == requestor &&
                       e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
                // With every part sent, a stalling owner leaves out the empty property that would
                // end the transfer, so the reader keeps waiting.
                if (next == m_parts.size() && m_how == ending::stall)
                    continue;
                const std::string empty;
                const std::string& part = next < m_parts.size() ? m_parts[next] : empty;
                // With two parts, the first two deletions send them, the third sends an empty
                // property that marks the end, and a later one sends nothing.
                if (next <= m_parts.size())
                    XChangeProperty(m_display, requestor, property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(part.data()),
                                    int(part.size()));
                ++next;
                XFlush(m_display);
            }
        }
    }

    std::vector<std::string> m_parts;
    ending m_how;
    Display* m_display = nullptr;
    Window m_window = 0;
    // Set by the test's thread and read by the serving one, so it has to be atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// Text read in parts from another program: parts of any size are joined in order, a refusal gives
// no text, and an owner that falls silent mid-way costs 2 s from its last part.
TEST_F(PxClipboardXvfb, TextInPartsFromAnotherProgram) {
    using ending = scripted_owner::ending;
    std::string big(300000, 'q');
    // The first row splits the three bytes of one character over two parts, with a 300000-byte
    // part before it. `logged` is true just for the stall: a refusal is an answer and gives empty
    // text without a message.
    struct row {
        std::vector<std::string> parts;
        ending how;
        std::string expected;
        bool logged;
    } rows[] = {
        {{"a", big, "\xE2\x82", "\xAC!"}, ending::finish, "a" + big + "\xE2\x82\xAC!", false},
        {{}, ending::finish, "", false},
        // Checked part by part: a bad byte, a NUL, a character cut off at the very end.
        {{"ok", "\xFF" + big}, ending::finish, "ok\xEF\xBF\xBD" + big, false},
        {{"ab", std::string("c\0d", 3), "e"}, ending::finish, "abc", false},
        {{"x\xE2\x82"}, ending::finish, "x\xEF\xBF\xBD", false},
        {{"x"}, ending::refuse, "", false},
        {{"first", "second"}, ending::stall, "", true},
    };
    for (const row& r : rows) {
        scripted_owner owner(r.parts, r.how);
        ASSERT_TRUE(owner.ok());
        log_capture log;
        std::string text = "stale";
        gint64 start = g_get_monotonic_time();
        px_get_clipboard(&text, {}, nullptr);
        double seconds = double(g_get_monotonic_time() - start) / 1e6;
        EXPECT_EQ(text.size(), r.expected.size());
        EXPECT_TRUE(text == r.expected);
        EXPECT_EQ(log.has("Unable to open clipboard"), r.logged);
        EXPECT_LT(seconds, 3.5);
        if (r.logged) {
            // Shows that the paste really waited for the silent owner and did not give up as soon
            // as the parts stopped.
            EXPECT_GE(seconds, 1.9);
        }
    }
}
