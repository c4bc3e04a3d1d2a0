// The three find panels in a headless window: what showing takes from the selection and the
// arguments, searching as you type from where the panel opened, Escape in the incremental form,
// the buttons, and the fields' settings following the regex option.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "button_control.h"
#include "edit_window.h"
#include "find_panel.h"
#include "find_state.h"
#include "history_text_control.h"
#include "json.h"
#include "notification_manager.h"
#include "packaged_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "view_editing.h"

namespace {

namespace find_panel_fs = std::filesystem;

class find_panel_services final : public window_services {};

// Turns a JSON literal into the arguments show_panel takes. Text that does not parse is reported
// as a failed expectation together with the text, and the test goes on with whatever v then holds.
value find_panel_args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    return v;
}

// Writes the regions one after another as "[a,b]", so one string comparison checks both their
// number and their ends. It prints a and b as stored, not sorted, so a selection made backwards
// reads differently from one made forwards; a caret at 12 reads "[12,12]".
std::string find_panel_selection(TextBufferView& view) {
    std::string out;
    for (const SelectionRegion& r : view.selection->selection)
        out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

// Creates missing parent folders first, since opening an ofstream does not. The binary mode keeps
// the bytes exactly as given.
void find_panel_write(const find_panel_fs::path& path, const std::string& text) {
    find_panel_fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A window with the three panels over one find state and one text sheet. The packages hold the
// field settings files, each with a marker setting.
class FindPanel : public ::testing::Test, public workspace_test::packaged_parts {
protected:
    // Writes the settings files and mounts their folder before the window and the panels are made,
    // so the fields find them when they are built. ASSERT_TRUE stops a test here if the new file
    // has no text view, as every test dereferences view.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps test
        // processes running side by side out of each other's files.
        root = find_panel_fs::path(tmp && *tmp ? tmp : "/tmp") /
               ("find_panel_test_" + std::to_string(::getpid()));
        find_panel_fs::remove_all(root);
        const find_panel_fs::path d = root / "Default";
        find_panel_write(d / "Preferences.lumarin-settings", "{}");
        find_panel_write(d / "Widget.lumarin-settings", R"({"marker_widget": true})");
        find_panel_write(d / "Regex Widget.lumarin-settings", R"({"marker_regex": true})");
        find_panel_write(d / "Regex Replace Widget.lumarin-settings",
                         R"({"marker_regex_replace": true})");
        px_init_ui_services(loop.context());
        tree.mount({{"Packages/", root.string()}});
        set_notification_manager(&notes);
        w = make_sp<edit_window>(environment, loader, services);
        w->set_frame(rect{0, 0, 800, 600});
        // panels is indexed by mode: 0 find, 1 incremental_find, 2 replace. It holds plain
        // pointers, and p goes out of scope at the end of each round, so the pointers stay good
        // only as long as the window keeps the panels registered.
        for (int32_t mode : {1, 0, 2}) {
            SP<find_panel> p = make_sp<find_panel>(mode, state, environment, &loader);
            panels[mode] = p.get();
            w->register_panel(substring(p->name()), p);
        }
        SP<sheet> s = w->new_file(0, 0, substring());
        view = sheet_text_view(s.get());
        ASSERT_TRUE(view);
    }
    // Hides the panel without cancel while the window, the view and the state still exist, then
    // lets go of the window and the view. The notification manager is unset because notes dies
    // with the fixture.
    void TearDown() override {
        w->hide_panel(false);
        w = nullptr;
        view = nullptr;
        set_notification_manager(nullptr);
        end_ui();
        find_panel_fs::remove_all(root);
    }
    // Inserts at position 0 as one edit. Each test calls it once on the empty new file, so the
    // offsets in the expectations are offsets into t.
    void text(const char* t) {
        view->buffer->begin_edit(substring());
        view->buffer->insert(0, usubstring(string_to_ustring(t)), true);
        view->buffer->end_edit(false, false);
    }
    void select(int64_t a, int64_t b) { view_select_region(*view, SelectionRegion(a, b)); }
    TextBufferView& field(int32_t mode) { return *panels[mode]->find_field()->widget()->view(); }
    // Types at the field's caret, as a key press would.
    void type(TextBufferView& f, const char* t) {
        f.buffer->begin_edit(substring("insert"));
        view_insert_text(f, usubstring(string_to_ustring(t)));
        f.buffer->end_edit(false, false);
    }
    // Selects all and erases inside one edit, so the field goes from its text to empty in a single
    // change.
    void backspace_all(TextBufferView& f) {
        f.buffer->begin_edit(substring("erase"));
        view_select_all(f);
        view_erase_selection(f);
        f.buffer->end_edit(false, false);
    }

    find_panel_fs::path root;
    find_panel_services services;
    NotificationManager notes{true};
    // The scheduler runs each slice on the spot, so highlight searches are finished when the call
    // that started them returns and no test has to pump a queue. The state is declared before w
    // and so is destroyed after it, as the panels keep a reference to the state.
    find_state state{[](std::function<void()> work) { work(); }};
    SP<edit_window> w;
    SP<TextBufferView> view;
    find_panel* panels[3] = {};
};

} // namespace

TEST_F(FindPanel, ShowingTakesTheSelectionTheSettingsAndTheArguments) {
    // Offsets used below: the first "beta" is [6,10], "gamma" is [11,16], and [0,15] runs from the
    // first line into the second.
    text("alpha beta\ngamma beta\nbeta end\n");
    // The fields up to find_string_before set a case up; find_string, in_selection and regex are
    // what must hold once the panel is shown.
    struct find_panel_case {
        const char* what;
        const char* panel;
        int64_t a, b;
        bool auto_in_selection;
        const char* args;
        const char* find_string_before;
        const char* find_string;
        bool in_selection;
        bool regex;
    };
    const find_panel_case cases[] = {
        {"one line selected: the field takes it", "find", 6, 10, false, "{}", "old", "beta", false,
         false},
        {"an empty selection keeps the string", "find", 3, 3, false, "{}", "old", "old", false,
         false},
        {"two lines with auto in selection: in_selection on, the string stays", "find", 0, 15, true,
         "{}", "old", "old", true, false},
        {"two lines without it: in_selection off", "find", 0, 15, false, "{}", "old", "old", false,
         false},
        {"arguments override what the selection did", "find", 6, 10, false,
         R"({"panel": "find", "regex": true})", "old", "beta", false, true},
        {"the incremental panel starts empty", "incremental_find", 6, 10, false, "{}", "old", "",
         false, false},
        {"the replace panel takes the selection too", "replace", 11, 16, false, "{}", "x", "gamma",
         false, false},
    };
    for (const find_panel_case& c : cases) {
        SCOPED_TRACE(c.what);
        w->hide_panel(false);
        // Puts back what an earlier case changed. in_selection starts on, so a case that expects
        // it off proves that showing the panel switched it off.
        state.user.values[find_options::regex].set(false);
        state.user.values[find_options::in_selection].set(true);
        view->view_settings->set(substring("auto_find_in_selection"),
                                 value::construct_from_bool(c.auto_in_selection));
        pending_notifications pending;
        state.set_find_string(string_to_ustring(c.find_string_before), pending);
        select(c.a, c.b);
        w->show_panel(substring(c.panel), find_panel_args(c.args));
        find_panel* p = static_cast<find_panel*>(w->shown_panel());
        // The cast leaves a null pointer null, so this check still catches a panel that was not
        // shown.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ustring_to_string(state.find_string.get()), c.find_string);
        TextBufferView& f = *p->find_field()->widget()->view();
        EXPECT_EQ(ustring_to_string(f.buffer->text()), c.find_string);
        // All of the field's text selected, the field focused.
        EXPECT_EQ(find_panel_selection(f), "[0," + std::to_string(f.buffer->size()) + "]");
        EXPECT_EQ(w->focused_child(), p);
        EXPECT_EQ(state.user.get(find_options::in_selection), c.in_selection);
        EXPECT_EQ(state.user.get(find_options::regex), c.regex);
        EXPECT_TRUE(state.user.get(find_options::select_text));
        // The start is the lower end of the selection, whichever way it was made.
        EXPECT_EQ(p->start_position(), std::min(c.a, c.b));
        EXPECT_EQ(state.view(), view.get());
    }
}

TEST_F(FindPanel, TypingSearchesFromWhereThePanelOpenedAndEscapeGoesBack) {
    // "needle" stands at [0,6], [11,17] and [26,32]. The caret at 12 is one past the start of the
    // second, so a forward search from there lands on the third.
    text("needle one\nneedle two\nthe needle three\n");
    state.user.values[find_options::highlight].set(false);
    select(12, 12);

    // The find panel searches while typing only with "Highlight matches" on.
    w->show_panel(substring("find"), value());
    type(field(0), "needle");
    EXPECT_EQ(find_panel_selection(*view), "[12,12]");
    // Switching the option on makes up for the search that typing did not do: the match is
    // selected without another key press.
    state.user.values[find_options::highlight].set(true);
    state.user.values[find_options::highlight].notify_listeners();
    EXPECT_EQ(find_panel_selection(*view), "[26,32]");
    w->hide_panel(false);

    // The incremental panel always does; what follows the caret comes first, with wrap.
    state.user.values[find_options::highlight].set(false);
    select(12, 12);
    w->show_panel(substring("incremental_find"), value());
    TextBufferView& f = field(1);
    EXPECT_EQ(ustring_to_string(state.find_string.get()), "");
    struct find_panel_step {
        const char* typed; // null: erase the field
        const char* selection;
        uint8_t found;
    };
    // Every step searches again from 12, not from the last match. "x" makes "needle threex", which
    // is nowhere, so the selection stays and only the found mark drops to 0. Erasing returns the
    // caret to 12. "needle o" occurs only at 0 and is reached by wrapping, which is on by default.
    const find_panel_step steps[] = {
        {"n", "[26,27]", 1},      {"eedle", "[26,32]", 1}, {" t", "[26,34]", 1},
        {"hree", "[26,38]", 1},   {"x", "[26,38]", 0},     {nullptr, "[12,12]", 0},
        {"needle o", "[0,8]", 1},
    };
    for (const find_panel_step& s : steps) {
        SCOPED_TRACE(s.typed ? s.typed : "(erased)");
        if (s.typed)
            type(f, s.typed);
        else
            backspace_all(f);
        EXPECT_EQ(find_panel_selection(*view), s.selection);
        if (s.typed) {
            EXPECT_EQ(view->find_highlight, s.found);
        }
    }

    // Escape (hide with cancel) while the field holds the focus: the caret goes back.
    w->hide_panel(true);
    EXPECT_EQ(find_panel_selection(*view), "[12,12]");
    EXPECT_EQ(state.view(), nullptr);

    // The close button hides it without cancel: the match stays selected.
    w->show_panel(substring("incremental_find"), value());
    type(field(1), "three");
    EXPECT_EQ(find_panel_selection(*view), "[33,38]");
    ASSERT_NE(panels[1]->button("Close"), nullptr);
    // Goes through the panel's handler, the way that passes no cancel, so the start position is
    // not restored.
    panels[1]->panel_handler()->close_panel();
    EXPECT_EQ(w->shown_panel(), nullptr);
    EXPECT_EQ(find_panel_selection(*view), "[33,38]");

    // Shown again while focused: the arguments apply, then find next.
    select(0, 0);
    w->show_panel(substring("incremental_find"), value());
    // The search starts at 0 and a match right at the start counts, hence [0,6] and not [11,17].
    type(field(1), "needle");
    EXPECT_EQ(find_panel_selection(*view), "[0,6]");
    w->show_panel(substring("incremental_find"), find_panel_args(R"({"reverse": false})"));
    EXPECT_EQ(find_panel_selection(*view), "[11,17]");
    // From [11,17] the search now runs backwards to [0,6]. The argument is stored in the user
    // options, so reverse stays on after the call.
    w->show_panel(substring("incremental_find"), find_panel_args(R"({"reverse": true})"));
    EXPECT_TRUE(state.user.get(find_options::reverse));
    EXPECT_EQ(find_panel_selection(*view), "[0,6]");
}

TEST_F(FindPanel, ButtonsRunTheStateAndRegexSwapsTheFieldSettings) {
    // The three matches of the pattern used below are "a_1" at [0,3], "b_22" at [4,8] and "c_333"
    // at [9,14].
    text("a_1 b_22 c_333\n");
    select(0, 0);
    w->show_panel(substring("replace"), value());
    find_panel* p = panels[2];
    TextBufferView& f = field(2);
    TextBufferView& r = *p->replace_field()->widget()->view();
    bool marker = false;
    // The call's result and marker are tested together, so a setting that exists but is false
    // fails as well. The first two markers tell the find field from the replace field, the third
    // comes from the Widget file.
    EXPECT_TRUE(f.view_settings->get_bool(substring("is_find_widget"), marker) && marker);
    EXPECT_TRUE(r.view_settings->get_bool(substring("is_replace_widget"), marker) && marker);
    EXPECT_TRUE(f.view_settings->get_bool(substring("marker_widget"), marker) && marker);
    EXPECT_FALSE(f.view_settings->get_bool(substring("marker_regex"), marker));

    // Switching regex on takes the regex files at once; off drops them again.
    state.user.values[find_options::regex].set(true);
    state.user.values[find_options::regex].notify_listeners();
    EXPECT_TRUE(f.view_settings->get_bool(substring("marker_regex"), marker) && marker);
    EXPECT_TRUE(r.view_settings->get_bool(substring("marker_regex_replace"), marker) && marker);
    EXPECT_FALSE(f.view_settings->get_bool(substring("marker_regex_replace"), marker));

    // The pattern captures letters and digits, and "$2_$1" swaps them, so "a_1" becomes "1_a". A
    // replaced piece no longer matches, which keeps Replace All below from swapping it back.
    type(f, "([a-z]+)_([0-9]+)");
    type(r, "$2_$1");
    EXPECT_EQ(ustring_to_string(state.replace_string.get()), "$2_$1");
    // The icons show the user options.
    p->button("Replace")->click_callback(0);
    EXPECT_EQ(ustring_to_string(view->buffer->text()), "1_a b_22 c_333\n");
    // Changes the two matches that are left, then closes the panel, which also detaches the view
    // from the state.
    p->button("Replace All")->click_callback(0);
    EXPECT_EQ(ustring_to_string(view->buffer->text()), "1_a 22_b 333_c\n");
    EXPECT_EQ(w->shown_panel(), nullptr);
    EXPECT_EQ(state.view(), nullptr);
    // Replace all is one undo step.
    view_undo(*view);
    // One undo brings back both of the Replace All changes but not the earlier single Replace, so
    // "1_a" remains.
    EXPECT_EQ(ustring_to_string(view->buffer->text()), "1_a b_22 c_333\n");

    state.user.values[find_options::regex].set(false);
    state.user.values[find_options::regex].notify_listeners();
    EXPECT_FALSE(f.view_settings->get_bool(substring("marker_regex"), marker));

    // A text set from elsewhere shows in the field, selected.
    w->show_panel(substring("find"), value());
    pending_notifications pending;
    // Setting the string only queues the notification; the field follows when notify runs.
    state.set_find_string(U"b_22", pending);
    pending.notify();
    EXPECT_EQ(ustring_to_string(field(0).buffer->text()), "b_22");
    EXPECT_EQ(find_panel_selection(field(0)), "[0,4]");
    select(0, 0);
    // "b_22" occurs once in the text, so Find All selects the single region [4,8] and then closes
    // the panel.
    panels[0]->button("Find All")->click_callback(0);
    EXPECT_EQ(find_panel_selection(*view), "[4,8]");
    EXPECT_EQ(w->shown_panel(), nullptr);
}
