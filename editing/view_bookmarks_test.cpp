// Bookmarks and named sets, tag operations over the shipped HTML and XML grammars, and the
// pointer commands' argument decoding, as tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "editing_test_support.h"
#include "json.h"
#include "region_entry.h"
#include "tag_search.h"
#include "text_buffer_selection.h"
#include "view_bookmarks.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

// Unparsable JSON fails the running test with the text itself as the message, but the value is
// still returned, so the command under test goes on to run with whatever the parse left in it.
value bookmark_args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return v;
}

// Writes a named set as "[a,b]" per region, in stored order and with a and b as they stand, so a
// reversed region would show as such. A key with no entry and an entry with no regions both give
// "", so the checks below do not tell the two apart.
std::string marks_of(edit_session& s, const char* key) {
    std::string out;
    if (const region_entry* e = s.view().selection->find_named_regions(substring(key)))
        for (const SelectionRegion& r : e->regions)
            out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

command* find(edit_session& s, const char* name) {
    return s.host().find_command(substring(name));
}

} // namespace

TEST(Bookmarks, ToggleStepSelectAndCaptions) {
    // "l1\nl2\nl3\nl4\n": lines start at 0, 3, 6, 9.
    auto s = open("a.txt", "l1\n¦l2\nl3\nl4\n");
    TextBufferView& v = s->view();
    s->run("toggle_bookmark");
    // The caret mark stands after "l1\n", which is three characters, so the bookmark is the empty
    // region at 3.
    EXPECT_EQ(marks_of(*s, "bookmarks"), "[3,3]");
    s->run("toggle_bookmark"); // the same caret again removes it
    EXPECT_EQ(marks_of(*s, "bookmarks"), "");
    // An empty `selection` means that the selection is not compared for that row. Rows that expect
    // the caret to stay put therefore spell out "[0,0]" instead of leaving the field empty.
    struct step {
        int64_t caret;
        const char* command;
        const char* arguments;
        const char* bookmarks;
        const char* selection;
        // The second named set, which the steps over "bookmarks" never touch.
        const char* other;
    };
    // The rows run in order on one session, and the bookmark columns give the state left by all
    // rows so far, so moving or inserting a row changes what the later ones must expect. The first
    // row adds [3,3] again because the two toggles above left the set empty. The out-of-range
    // indexes 7, 1e300 and the lowest int64 must leave the caret at 0.
    const step steps[] = {
        {3, "toggle_bookmark", "{}", "[3,3]", "", ""},
        {9, "toggle_bookmark", "{}", "[3,3][9,9]", "", ""},
        {6, "toggle_bookmark", "{\"name\": \"other\"}", "[3,3][9,9]", "", "[6,6]"},
        {10, "next_bookmark", "{}", "[3,3][9,9]", "[3,3]", "[6,6]"}, // wraps to the first
        {4, "next_bookmark", "{}", "[3,3][9,9]", "[9,9]", "[6,6]"},
        {2, "prev_bookmark", "{}", "[3,3][9,9]", "[9,9]", "[6,6]"}, // wraps to the last
        {12, "prev_bookmark", "{}", "[3,3][9,9]", "[9,9]", "[6,6]"},
        {7, "next_bookmark", "{\"name\": \"other\"}", "[3,3][9,9]", "[6,6]", "[6,6]"},
        {0, "select_bookmark", "{\"index\": 1}", "[3,3][9,9]", "[9,9]", "[6,6]"},
        {0, "select_bookmark", "{\"index\": 7}", "[3,3][9,9]", "[0,0]", "[6,6]"},
        {0, "select_bookmark", "{\"index\": 1e300}", "[3,3][9,9]", "[0,0]", "[6,6]"},
        {0, "select_bookmark", "{\"index\": -9223372036854775808}", "[3,3][9,9]", "[0,0]", "[6,6]"},
        {0, "select_all_bookmarks", "{}", "[3,3][9,9]", "[3,3][9,9]", "[6,6]"},
        {0, "clear_bookmarks", "{\"name\": \"other\"}", "[3,3][9,9]", "[0,0]", ""},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(std::string(st.command) + " " + st.arguments);
        // The caret is placed anew for each row, so only the named sets carry over from one row to
        // the next, not the selection that the last command left behind.
        view_set_selection(v, RegionSet(SelectionRegion(st.caret, st.caret)));
        s->run(st.command, bookmark_args(st.arguments));
        EXPECT_EQ(marks_of(*s, "bookmarks"), st.bookmarks);
        EXPECT_EQ(marks_of(*s, "other"), st.other);
        if (*st.selection) {
            std::string sel;
            for (const SelectionRegion& r : v.selection->selection)
                sel += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
            EXPECT_EQ(sel, st.selection);
        }
    }
    EXPECT_EQ(marks_of(*s, "other"), ""); // cleared on its own
    // A selection touching a bookmark removes it instead of adding.
    view_set_selection(v, RegionSet(SelectionRegion(2, 3)));
    // The region (2,3) reaches the bookmark at 3 only with its end, so meeting at an edge already
    // counts as touching. What remains is [9,9], which the caption checks below build on.
    s->run("toggle_bookmark");
    EXPECT_EQ(marks_of(*s, "bookmarks"), "[9,9]");
    const region_entry* entry = v.selection->find_named_regions(substring("bookmarks"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->flags, 0x90u);
    // The comparison starts four bytes into `icon` and needs a terminating zero somewhere after
    // that.
    EXPECT_STREQ(reinterpret_cast<const char*>(entry->icon) + 4, "bookmark");

    // Captions, visibility and enabling of select_bookmark.
    command* select = find(*s, "select_bookmark");
    ASSERT_NE(select, nullptr);
    char_buffer out;
    // The one bookmark left is at 9. Lines start at 0, 3, 6 and 9, so it lies on row 3 counted
    // from zero, and the caption counts from one.
    EXPECT_STREQ(select->caption(bookmark_args("{\"index\": 0}"), out), "Line 4");
    // One buffer serves all caption calls, and clearing it keeps the text of one call out of the
    // next check.
    out.clear();
    EXPECT_STREQ(select->caption(bookmark_args("{\"index\": 1}"), out), "");
    EXPECT_TRUE(select->is_enabled(bookmark_args("{\"index\": 0}")));
    EXPECT_FALSE(select->is_enabled(bookmark_args("{\"index\": 1}")));
    s->run("clear_bookmarks");
    out.clear();
    // With no bookmarks, index 0 turns into a placeholder that is visible but disabled, while
    // index 1 is hidden. A menu with one item per index thus shows a single greyed entry instead
    // of none or several.
    EXPECT_STREQ(select->caption(bookmark_args("{\"index\": 0}"), out), "(No Bookmarks)");
    EXPECT_TRUE(select->is_visible(bookmark_args("{\"index\": 0}")));
    EXPECT_FALSE(select->is_enabled(bookmark_args("{\"index\": 0}")));
    EXPECT_FALSE(select->is_visible(bookmark_args("{\"index\": 1}")));
    s->run("next_bookmark"); // nothing to step to
    // Stepping through an empty set must keep the one caret and not replace the selection with an
    // empty one.
    EXPECT_EQ(v.selection->selection.size(), 1u);

    // The shipped keys: ctrl+f2 toggles, f2 steps; alt+. closes a tag.
    auto k = open("a.txt", "l1\n¦l2\nl3\n");
    EXPECT_TRUE(k->press("ctrl+f2"));
    EXPECT_EQ(marks_of(*k, "bookmarks"), "[3,3]");
    // Position 7 lies behind the only bookmark at 3, so f2 has to wrap around to reach it.
    view_set_selection(k->view(), RegionSet(SelectionRegion(7, 7)));
    EXPECT_TRUE(k->press("f2"));
    EXPECT_EQ(with_marks(*k), "l1\n¦l2\nl3\n");
}

// close_tag and the unclosed-tag search over the shipped grammars.
TEST(TagOperations, CloseTagAndFoldAttributes) {
    struct row {
        const char* file;
        const char* start;
        const char* arguments;
        const char* expected;
    };
    // A "<" or "</" already typed is completed, not doubled: those rows end in the same text as
    // the bare one. The uppercase BR row shows that the void-element rule does not apply to that
    // spelling and that the closing tag copies the case. In the last row each caret closes the tag
    // that is open at its own position, so the first gets "</ul>" and the second "</li>".
    const row rows[] = {
        {"a.html", "<div><p>text¦", "{}", "<div><p>text</p>¦"},
        {"a.html", "<div><p>text</¦", "{}", "<div><p>text</p>¦"},
        {"a.html", "<div><p>text<¦", "{}", "<div><p>text</p>¦"},
        {"a.html", "<div><p>t</p>¦", "{}", "<div><p>t</p></div>¦"},
        {"a.html", "plain ¦", "{\"insert_slash\": true}", "plain /¦"},
        {"a.html", "plain ¦", "{}", "plain ¦"},
        // A void element in HTML never stays open; in XML it is an ordinary tag.
        {"a.html", "<div><br>¦", "{}", "<div><br></div>¦"},
        {"a.xml", "<div><br>¦", "{}", "<div><br></br>¦"},
        {"a.html", "<div><BR>¦", "{}", "<div><BR></BR>¦"},
        // Doctype and processing instructions are no tags; a stray closing tag is dropped.
        {"a.html", "<!DOCTYPE html><html>¦", "{}", "<!DOCTYPE html><html></html>¦"},
        {"a.xml", "<?xml version=\"1.0\"?><root>¦", "{}", "<?xml version=\"1.0\"?><root></root>¦"},
        {"a.html", "<a><p>text</b>¦", "{}", "<a><p>text</b></p>¦"},
        {"a.html", "<ul>¦ <li>¦", "{}", "<ul></ul>¦ <li></li>¦"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.start);
        // Each row opens its own buffer, so rows can be added or reordered freely, unlike the
        // bookmark steps above.
        auto s = open(r.file, r.start);
        s->run("close_tag", bookmark_args(r.arguments));
        EXPECT_EQ(with_marks(*s), r.expected);
    }
    // The shipped key.
    auto t = open("a.html", "<b>x¦");
    EXPECT_TRUE(t->press("alt+."));
    EXPECT_EQ(with_marks(*t), "<b>x</b>¦");

    // fold_tag_attributes: the attributes of each tag, the "/>" of a self-closing one visible,
    // tags without attributes skipped.
    auto s = open("a.html", "¦<div class=\"x\" id=\"y\"><br/><img src=\"a.png\" /><p>t</p></div>");
    s->run("fold_tag_attributes");
    // The folded texts are joined with "|" so that the exact extent shows, spaces included. Each
    // fold starts at the blank after the tag name, and the one of the img tag also takes the blank
    // before "/>". The br tag has no attributes and adds nothing.
    std::string folds;
    for (const SelectionRegion& f : s->view().folded_regions())
        folds += edit_test::utf8(s->buffer().substr(f)) + "|";
    EXPECT_EQ(folds, " class=\"x\" id=\"y\"| src=\"a.png\" |");
}

// The pointer commands decode their arguments and hand them to the control.
TEST(Bookmarks, PointerCommandArgumentsReachTheControl) {
    // Logs each call as one line of text. The mode is written as its enumerator's number: 0
    // characters, 1 lines, 2 words, 3 columns. A flag appears only when it is set.
    struct recorder final : pointer_command_target {
        std::vector<std::string> calls;
        void show_context_menu(double x, double y) override {
            calls.push_back("menu " + std::to_string(int(x)) + " " + std::to_string(int(y)));
        }
        void drag_select(int32_t x, int32_t y, int32_t button, drag_mode mode, bool additive,
                         bool subtractive, bool extend) override {
            calls.push_back("drag " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(button) + " " + std::to_string(int(mode)) +
                            (additive ? " add" : "") + (subtractive ? " sub" : "") +
                            (extend ? " extend" : ""));
        }
        void paste_selection_clipboard(int32_t x, int32_t y) override {
            calls.push_back("paste " + std::to_string(x) + " " + std::to_string(y));
        }
    };
    struct row {
        const char* command;
        const char* arguments;
        const char* call; // empty: nothing
    };
    // The scale is 2. The context menu keeps fractions, so 10.5 arrives as 21, while a drag cuts
    // them off first: 3.9 becomes 3 and then 6, and -4.9 becomes -4 and then -8. Without a usable
    // point the menu gets -1 -1, paste gets 0 0 and a drag makes no call. `extend` arrives with
    // "lines" but is dropped with "words" and "columns".
    const row rows[] = {
        {"context_menu", "{}", "menu -1 -1"},
        {"context_menu", "{\"event\": {\"x\": 10.5, \"y\": 4}}", "menu 21 8"},
        {"context_menu", "{\"event\": {\"x\": \"no\", \"y\": 4}}", "menu -1 -1"},
        {"drag_select", "{\"event\": {\"x\": 3, \"y\": 4, \"button\": 1}}", "drag 6 8 1 0"},
        {"drag_select", "{\"event\": {\"x\": 3, \"y\": 4}, \"by\": \"lines\", \"extend\": true}",
         "drag 6 8 0 1 extend"},
        {"drag_select", "{\"event\": {\"x\": 3, \"y\": 4}, \"by\": \"words\", \"extend\": true}",
         "drag 6 8 0 2"},
        {"drag_select",
         "{\"event\": {\"x\": 3, \"y\": 4}, \"by\": \"columns\", \"extend\": true, \"additive\": "
         "true}",
         "drag 6 8 0 3 add"},
        {"drag_select",
         "{\"event\": {\"x\": 3, \"y\": 4}, \"additive\": true, \"subtractive\": true}", ""},
        {"drag_select", "{\"by\": \"lines\"}", ""},
        {"drag_select", "{\"event\": {\"x\": 3, \"y\": 4}, \"by\": \"sideways\"}", ""},
        {"drag_select", "{\"event\": {\"x\": 1e300, \"y\": -1e300, \"button\": 1e30}}",
         "drag 1000000000 -1000000000 2147483647 0"},
        // Whole units before the scale; a point that is no number is no press.
        {"drag_select", "{\"event\": {\"x\": 3.9, \"y\": -4.9, \"button\": 2.5}}", "drag 6 -8 2 0"},
        {"drag_select", "{\"event\": {\"x\": \"3\", \"y\": 4}}", ""},
        {"drag_select", "{\"event\": {\"y\": 4}}", ""},
        {"drag_select", "{\"event\": 7}", ""},
        {"drag_select", "{\"event\": {\"x\": 3, \"y\": 4, \"button\": \"left\"}, \"by\": \"\"}",
         "drag 6 8 0 0"},
        {"paste_selection_clipboard", "{}", "paste 0 0"},
        {"paste_selection_clipboard", "{\"event\": {\"x\": 7, \"y\": 9}}", "paste 14 18"},
    };
    recorder target;
    auto s = open("a.txt", "¦x");
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + " " + r.arguments);
        target.calls.clear();
        // The factory hands over ownership, hence the unique_ptr. The command keeps using
        // `target`, which is declared outside the loop and so outlives it.
        std::unique_ptr<command> c(make_pointer_command(s->host(), r.command, &target, 2.0));
        c->run(bookmark_args(r.arguments));
        // Comparing the whole list catches a call made twice as well as a missing one.
        EXPECT_EQ(target.calls,
                  *r.call ? std::vector<std::string>{r.call} : std::vector<std::string>{});
    }
}
