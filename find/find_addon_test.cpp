// The find add-on in a headless window built through the add-on factory: its commands join the
// window's and act on the active sheet, its panels are the window's, the shown find panel
// follows the active sheet, and the find state goes into the window's session and back.

#include <gtest/gtest.h>

#include <string>

#include "addon_factory.h"
#include "char_buffer.h"
#include "edit_window.h"
#include "find_addon.h"
#include "find_addon_maker.h"
#include "find_panel.h"
#include "goto_anything_addon.h"
#include "history_text_control.h"
#include "json.h"
#include "notification_manager.h"
#include "packaged_test_support.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "view_editing.h"

namespace {

class find_addon_services final : public window_services {
public:
    explicit find_addon_services(addon_factory& f) : m_factory(f) {}
    addon_factory* window_addon_factory() override { return &m_factory; }

private:
    addon_factory& m_factory;
};

value find_addon_args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    return v;
}

std::string find_addon_json(const value& v) {
    char_buffer out;
    v.to_json(out);
    return std::string(out.str().view());
}

std::string find_addon_selection(TextBufferView& view) {
    std::string out;
    for (const SelectionRegion& r : view.selection->selection)
        out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

class FindAddon : public ::testing::Test, public workspace_test::packaged_parts {
protected:
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        install_find_addon();
    }
    void TearDown() override {
        set_find_addon_maker(nullptr);
        set_notification_manager(nullptr);
        end_ui();
    }
    SP<edit_window> make_window() {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        w->set_frame(rect{0, 0, 800, 600});
        return w;
    }
    SP<TextBufferView> new_text(edit_window& w, const char* text) {
        SP<sheet> s = w.new_file(0, 0, substring());
        SP<TextBufferView> v = sheet_text_view(s.get());
        v->buffer->begin_edit(substring());
        v->buffer->insert(0, usubstring(string_to_ustring(text)), true);
        v->buffer->end_edit(false, false);
        view_select_region(*v, SelectionRegion(0, 0));
        return v;
    }

    NotificationManager notes{true};
    lumarin_text_addon_factory factory{tree, environment, loader};
    find_addon_services services{factory};
};

} // namespace

TEST_F(FindAddon, CommandsPanelsAndTheActiveSheet) {
    SP<edit_window> w = make_window();
    find_addon* addon = w->find_addon<find_addon>();
    ASSERT_NE(addon, nullptr);
    for (const char* name : {"find", "incremental_find", "replace", "output.find_results"})
        EXPECT_NE(w->find_panel(substring(name)), nullptr) << name;
    SP<TextBufferView> a = new_text(*w, "one two one two\n");

    // A command finds its way to the add-on and acts on the active view.
    pending_notifications pending;
    addon->state().set_find_string(U"two", pending);
    pending.notify();
    ASSERT_TRUE(w->run_command(substring("find_next"), find_addon_args("{}")));
    EXPECT_EQ(find_addon_selection(*a), "[4,7]");
    ASSERT_TRUE(
        w->run_command(substring("find_next"), find_addon_args(R"({"select_text": false})")));
    EXPECT_EQ(find_addon_selection(*a), "[12,12]");

    // "find_all" with close_panel hides a shown find panel, and without one changes nothing.
    ASSERT_TRUE(w->run_command(substring("find_all"), find_addon_args(R"({"close_panel": true})")));
    EXPECT_EQ(find_addon_selection(*a), "[4,7][12,15]");
    w->show_panel(substring("find"), value());
    EXPECT_EQ(addon->state().view(), a.get());
    EXPECT_TRUE(addon->state().panel_shown());
    ASSERT_TRUE(w->run_command(substring("find_all"), find_addon_args(R"({"close_panel": true})")));
    EXPECT_EQ(w->shown_panel(), nullptr);

    // find_under_expand's selection change is one undo group named after the command.
    view_select_region(*a, SelectionRegion(1, 1));
    ASSERT_TRUE(w->run_command(substring("find_under_expand"), value()));
    ASSERT_TRUE(w->run_command(substring("find_under_expand"), value()));
    EXPECT_EQ(find_addon_selection(*a), "[0,3][8,11]");
    view_soft_undo(*a);
    EXPECT_EQ(find_addon_selection(*a), "[0,3]");

    // The incremental panel follows a newly active sheet.
    w->show_panel(substring("incremental_find"), value());
    SP<TextBufferView> b = new_text(*w, "needle\n");
    auto* panel = static_cast<find_panel*>(w->shown_panel());
    EXPECT_EQ(panel->target_view(), b.get());
    EXPECT_EQ(addon->state().view(), b.get());
    w->hide_panel(false);

    // A word search of goto anything hands its text over: find_next goes on from there.
    auto* go = w->find_addon<goto_anything_addon>();
    ASSERT_NE(go, nullptr);
    go->set_find_text(U"eed");
    EXPECT_EQ(addon->state().find_string.get(), U"eed");
    view_select_region(*b, SelectionRegion(0, 0));
    ASSERT_TRUE(w->run_command(substring("find_next"), find_addon_args("{}")));
    EXPECT_EQ(find_addon_selection(*b), "[1,4]");
}

TEST_F(FindAddon, SessionRoundTripAndBrokenValues) {
    SP<edit_window> w = make_window();
    find_addon* addon = w->find_addon<find_addon>();
    ASSERT_NE(addon, nullptr);
    find_state& s = addon->state();
    s.find_history.push("older");
    s.find_history.push("newest");
    s.replace_history.push("");
    s.user.values[find_options::regex].set(true);
    s.user.values[find_options::use_buffer].set(false);
    value_object session;
    w->write_session(session, 0);
    ASSERT_TRUE(session.count(std::string("find_state")));
    const std::string written = find_addon_json(session[std::string("find_state")]);
    EXPECT_NE(written.find("\"use_buffer2\": false"), std::string::npos) << written;

    SP<edit_window> again = make_window();
    again->read_session(value::construct_object_move(value_object(session)));
    find_state& t = again->find_addon<find_addon>()->state();
    EXPECT_EQ(find_addon_json(t.to_value()), written);
    EXPECT_EQ(ustring_to_string(t.find_string.get()), "newest");
    EXPECT_TRUE(t.user.get(find_options::regex));

    // A "find_state" of another kind, or with members of other kinds: the defaults stay.
    for (const char* broken : {R"({"find_state": 7})", R"({"find_state": [true]})",
                               R"({"find_state": {"regex": 1, "find_history": "x"}})"}) {
        SCOPED_TRACE(broken);
        SP<edit_window> fresh = make_window();
        const std::string defaults =
            find_addon_json(fresh->find_addon<find_addon>()->state().to_value());
        fresh->read_session(find_addon_args(broken));
        EXPECT_EQ(find_addon_json(fresh->find_addon<find_addon>()->state().to_value()), defaults);
    }
}
