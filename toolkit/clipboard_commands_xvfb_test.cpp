// Copy and paste of text views through the real clipboard, against xclip and another program:
// whole lines and the record go out, text and records from others come in, the primary
// selection works both ways.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "clipboard_ops.h"
#include "clipboard_record.h"
#include "gtk_clipboard_service.h"
#include "px_runtime.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "ustring.h"
#include "value.h"
#include "xclip_test_support.h"

using namespace xclip_test;

namespace {

const char* const record_target = "application/x-lumarin-text-extra";

class ClipboardCommandsXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(px_init()) << "no X display";
        install_gtk_clipboard_service();
    }
    static void TearDownTestSuite() {
        end_xclip_servers();
        set_clipboard_service(nullptr);
    }
    void SetUp() override {
        paste_hooks hooks;
        // One path alone counts as registered, which lets the tests below tell an accepted record
        // from one whose syntax must be ignored.
        hooks.syntax_registered = [](const std::string& path) { return path == "Registered"; };
        set_paste_hooks(hooks);
    }
    void TearDown() override {
        set_paste_hooks({});
        // The view goes before the due work runs, so that work its release leaves behind is done
        // within this test and not during the next.
        view = nullptr;
        buffer_test::run_due_ui_work();
    }

    // Starts over with a new buffer, view and settings layer holding `text` and one selection from
    // a to b; equal offsets make a caret. As the layer is new, a syntax set by an earlier paste
    // cannot show up in syntax().
    void open(const std::u32string& text, int64_t a, int64_t b) {
        buffer = buffer_test::make_buffer();
        buffer->insert(0, usubstring(text), true);
        view = make_sp<TextBufferView>(buffer, nullptr);
        layer = make_sp<settings>();
        view->set_settings(layer);
        view->selection->selection = RegionSet(SelectionRegion(a, b));
    }
    std::string text() { return ustring_to_string(buffer->text()); }
    // Gives "" when the layer has no syntax string, which is how a test sees that a paste set
    // nothing.
    std::string syntax() {
        substring s;
        return layer->get_string(substring("syntax"), s) ? std::string(s.begin, s.end) : "";
    }

    SP<TextBuffer> buffer;
    SP<TextBufferView> view;
    SP<settings> layer;
};

// Runs the offering program until the test ends.
struct offer {
    GPid pid = 0;
    gint out_fd = -1;
    // Writes the text, and the record if there is one, to files, starts the fixture on them and
    // waits until it has said "offering". Without that wait a test could paste before the other
    // program has made its offer.
    offer(const std::string& text, const std::string* record) {
        std::string dir = ::testing::TempDir();
        std::string text_path = dir + "/offer_text", record_path = dir + "/offer_record";
        write(text_path, text);
        std::vector<std::string> args{CLIPBOARD_OFFER_FIXTURE, text_path};
        if (record) {
            write(record_path, *record);
            args.push_back(record_path);
        }
        // The pointers lead into the strings of `args`, which must therefore stay unchanged until
        // the spawn; the null entry marks the end of the list.
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // The child is left unreaped so that the destructor can wait for it by its pid.
        EXPECT_TRUE(g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                             G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                             nullptr, &out_fd, nullptr, nullptr));
        // With a blocking read the predicate would hold up the pumping around it; now a read
        // without data returns at once and is tried again.
        g_unix_set_fd_nonblocking(out_fd, TRUE, nullptr);
        std::string said;
        EXPECT_TRUE(pump_until([&] {
            char b[256];
            ssize_t n = read(out_fd, b, sizeof b);
            // The word may arrive in pieces, so the output is gathered across calls before it is
            // searched.
            if (n > 0)
                said.append(b, size_t(n));
            return said.find("offering") != std::string::npos;
        }));
    }
    ~offer() {
        // Waiting after the signal makes sure the program is gone, and its offer with it, before a
        // following block starts another.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        close(out_fd);
        g_spawn_close_pid(pid);
    }
    static void write(const std::string& path, const std::string& bytes) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

} // namespace

TEST_F(ClipboardCommandsXvfb, CopyGoesOutWithLineFeedsAndTheRecord) {
    open(U"  first\nsecond\n", 2, 2);
    layer->set(substring("syntax"), value::construct_from_cstring("Packages/X/X.lumarin-syntax"));
    // The empty selection stands for its whole line: two spaces, five letters and the line feed
    // make 8.
    EXPECT_EQ(view_copy_to_clipboard(*view, clipboard_kind::system), 8);
    EXPECT_EQ(xclip_out("clipboard"), "  first\n");
    std::string record = xclip_out("clipboard", record_target);
    EXPECT_EQ(record, write_clipboard_record({true, "Packages/X/X.lumarin-syntax", "  "}));
    // Pasted back here: whole lines above the caret's line.
    open(U"abc", 1, 1);
    view_paste_text(*view, clipboard_kind::system, false, true, installed_paste_hooks());
    EXPECT_EQ(text(), "  first\nabc");
}

TEST_F(ClipboardCommandsXvfb, TextFromXclipPastes) {
    xclip_in("clipboard", "from xclip\r\nline two");
    open(U"<>", 1, 1);
    view_paste_text(*view, clipboard_kind::system, false, true, installed_paste_hooks());
    // The CR LF pair comes in as a single line feed, and the text lands at the caret between the
    // brackets.
    EXPECT_EQ(text(), "<from xclip\nline two>");
}

TEST_F(ClipboardCommandsXvfb, TextWithARecordFromAnotherProgram) {
    std::string record = write_clipboard_record({true, "Registered", ""});
    {
        // The inner block ends this program before the next one makes its offer.
        offer other("whole line\n", &record);
        open(U"", 0, 0);
        view_paste_text(*view, clipboard_kind::system, false, true, installed_paste_hooks());
        EXPECT_EQ(text(), "whole line\n");
        EXPECT_EQ(syntax(), "Registered");
    }
    // A forged record naming a syntax nobody registered changes no setting.
    std::string forged = write_clipboard_record({false, "Packages/../../evil", ""});
    {
        offer other("x", &forged);
        open(U"", 0, 0);
        view_paste_text(*view, clipboard_kind::system, false, true, installed_paste_hooks());
        EXPECT_EQ(text(), "x");
        EXPECT_EQ(syntax(), "");
    }
    // Bytes that are no record at all: the text pastes plainly.
    std::string garbage = "\x03\x00\x00\x00\x01\xFF\xFF\xFF\x7F";
    {
        offer other("y\n", &garbage);
        open(U"ab", 1, 1);
        view_paste_text(*view, clipboard_kind::system, false, true, installed_paste_hooks());
        // The text goes in at the caret, between a and b, although it ends in a line feed; pasted
        // as a whole line it would have given "y\nab".
        EXPECT_EQ(text(), "ay\nb");
    }
}

TEST_F(ClipboardCommandsXvfb, PrimarySelectionBothWays) {
    // Offsets 0 to 4 cover "pick", so a correct copy leaves out " me".
    open(U"pick me", 0, 4);
    view_copy_to_clipboard(*view, clipboard_kind::selection);
    EXPECT_EQ(xclip_out("primary"), "pick");
    xclip_in("primary", "from primary");
    open(U"", 0, 0);
    view_paste_text(*view, clipboard_kind::selection, false, true, installed_paste_hooks());
    EXPECT_EQ(text(), "from primary");
}
