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

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_test_pump.h"
#include "log.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "xclip_test_support.h"

namespace {

const char* const extra_format = "lumarin-text-extra";
const char* const extra_target = "application/x-lumarin-text-extra";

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

std::string big_text() {
    std::string text;
    text.reserve(10 << 20);
    for (int i = 0; text.size() < (10u << 20); ++i)
        text += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \xF0\x9F\x99\x82\n";
    return text;
}

class PxClipboardXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(px_init()) << "no X display"; }
    static void TearDownTestSuite() { end_xclip_servers(); }
};

} // namespace

TEST_F(PxClipboardXvfb, OurCopyIsReadByXclipAndItsCopyIsPastedBack) {
    for (const std::string& text :
         {std::string("h\xC3\xA9llo w\xC3\xB6rld \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x99\x82"),
          std::string("one\r\ntwo\r\n"), big_text()}) {
        px_set_clipboard(text, extra_format, "meta");
        std::string out = xclip_out("clipboard");
        EXPECT_EQ(out.size(), text.size());
        EXPECT_TRUE(out == text);
        EXPECT_EQ(xclip_out("clipboard", extra_target), px_clipboard_extra_block("meta"));

        xclip_in("clipboard", text);
        std::string pasted = "stale", extra = "stale";
        px_get_clipboard(&pasted, extra_format, &extra);
        EXPECT_EQ(pasted.size(), text.size());
        EXPECT_TRUE(pasted == text);
        EXPECT_EQ(extra, "");
    }
}

TEST_F(PxClipboardXvfb, ACopyThatCannotBeMadeLeavesTheClipboard) {
    px_set_clipboard("kept", extra_format, "kept extra");
    log_capture log;
    // Longer than any string can be: building the copy fails before anything is read.
    std::string_view impossible("x", std::string().max_size() + 1);
    px_set_clipboard(impossible, extra_format, "new extra");
    EXPECT_TRUE(log.has("Unable to copy to clipboard"));
    EXPECT_EQ(xclip_out("clipboard"), "kept");
    EXPECT_EQ(xclip_out("clipboard", extra_target), px_clipboard_extra_block("kept extra"));
}

TEST_F(PxClipboardXvfb, EmptyTextOffersOnlyTheExtraTarget) {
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
        xclip_in("clipboard", r.block, extra_target);
        std::string text = "stale", extra = "stale";
        px_get_clipboard(&text, extra_format, &extra);
        EXPECT_EQ(extra, r.expected);
        EXPECT_EQ(text, "");
    }
}

TEST_F(PxClipboardXvfb, OnlyAnImageGivesEmptyTextAndLogsTheFormats) {
    log_capture log;
    xclip_in("clipboard", std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    std::string text = "stale";
    px_get_clipboard(&text, {}, nullptr);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(log.has("Unable to extract text from the clipboard, available formats: "));
    EXPECT_TRUE(log.has("image/png"));
}

TEST_F(PxClipboardXvfb, InvalidUtf8FromAnOwnerBecomesReplacements) {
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
    px_get_primary_selection(&text);
    EXPECT_EQ(text, "from xclip");
}

namespace {

struct typing_handler final : px_window_event_handler {
    std::string* typed;
    bool* pasting;
    bool* typed_while_pasting;
    typing_handler(std::string* t, bool* p, bool* w)
        : typed(t), pasting(p), typed_while_pasting(w) {}
    bool handle_event(const px_event& e) override {
        if (e.type == px_event_char) {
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
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(area); }));
    Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(px_window_gtk_window(window))));
    run({"xdotool", "mousemove", "--sync", "--window", std::to_string(xid), "20", "20"});
    run({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
    pump();

    // Another client takes the clipboard and never reads its requests.
    Display* silent = XOpenDisplay(nullptr);
    ASSERT_NE(silent, nullptr);
    Window owner = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), owner, CurrentTime);
    XSync(silent, False);

    gchar* xdotool_argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("type"),
                             const_cast<gchar*>("--delay"), const_cast<gchar*>("30"),
                             const_cast<gchar*>("abc"),     nullptr};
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
    EXPECT_LT(seconds, 3.5);
    EXPECT_FALSE(typed_while_pasting);
    EXPECT_TRUE(pump_until([&] { return typed == "abc"; })) << typed;

    XCloseDisplay(silent);
    // Hidden, not closed: closing the last window would end every later loop level at once.
    gtk_widget_hide(GTK_WIDGET(px_window_gtk_window(window)));
    pump();
}
