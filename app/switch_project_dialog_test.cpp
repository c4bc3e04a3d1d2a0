// The Switch Project dialog: its size against the remembered one, the window it asks for, the
// switch-project look, the field's focus, and a choice recorded in the state. The headless
// windows run no nested loop, so the dialog returns at once and is then driven like the list.

#include "switch_project_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_panel_control.h"
#include "edit_window.h"
#include "filter_source.h"
#include "filter_window.h"
#include "geometry.h"
#include "main_loop_test_util.h"
#include "overlay_state.h"
#include "px_event.h"
#include "px_runtime.h"
#include "session_test_support.h"
#include "text_buffer_view.h"
#include "widget_text_control.h"
#include "window.h"
#include "window_impl.h"
#include "window_list.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

// Notes the arguments of each window request and then passes it on unchanged, so the test can see
// what the dialog asked for while a real headless window is still made.
class dialog_recording_factory final : public window_factory {
public:
    explicit dialog_recording_factory(window_factory& real) : m_real(real) {}
    struct made_window {
        double width, height;
        std::string title;
        int32_t flags;
        // A bare pointer that holds no reference: it is usable only while the window or the list
        // keeps the control alive.
        control* root;
    };
    window* create_owned_window(window* owner, double width, double height, const char* title,
                                int32_t flags, SP<control> root) override {
        // Recorded before forwarding, because the next line moves `root` away. The title is copied
        // into a string, so it does not depend on the caller's buffer.
        made.push_back({width, height, title, flags, root.get()});
        return m_real.create_owned_window(owner, width, height, title, flags, std::move(root));
    }
    std::vector<made_window> made;

private:
    window_factory& m_real;
};

// Searches depth first and returns the first filter window, or null if there is none. The dialog
// wraps its filter window in a card and then in the list's own root, so a cast of the root alone
// is not enough. `c` must not be null.
filter_window* dialog_filter_window(control* c) {
    if (auto* f = dynamic_cast<filter_window*>(c))
        return f;
    for (const SP<control>& child : c->children())
        if (filter_window* f = dialog_filter_window(child.get()))
            return f;
    return nullptr;
}

SP<filter_source> dialog_projects() {
    auto bytes = std::make_unique<arena>(1024);
    // The items are made while `bytes` still owns the arena; both then move into the source
    // together, so the arena lasts as long as the items made with it.
    std::vector<filter_item> items =
        make_filter_items({"alpha project", "beta", "gamma"}, *bytes, true);
    return SP<filter_source>(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
}

px_event dialog_key(int32_t code) {
    // The empty braces zero every field that is not set below.
    px_event e{};
    e.type = px_event_key;
    e.key = code;
    e.down = true;
    return e;
}

} // namespace

TEST(SwitchProjectDialog, SizeLookFocusAndChoice) {
    struct size_case {
        double state_width, state_height, width, height;
    };
    // Covers no remembered size, only the width above the minimum, both above it, and both half a
    // unit short of the unscaled minimum. The literals 600, 900 and 800 hold as long as the scaled
    // minimums do not exceed them.
    const std::vector<size_case> sizes = {
        {0, 0, dpi_scale_round(380), dpi_scale_round(500)},
        {600, 300, 600, dpi_scale_round(500)},
        {900, 800, 900, 800},
        {379.5, 499.5, dpi_scale_round(380), dpi_scale_round(500)},
    };
    for (const size_case& c : sizes) {
        overlay_state state;
        state.width = c.state_width;
        state.height = c.state_height;
        double w = 0, h = 0;
        switch_project_dialog_size(state, w, h);
        EXPECT_EQ(w, c.width) << c.state_width;
        EXPECT_EQ(h, c.height) << c.state_height;
    }

    test_main_loop loop;
    px_init_ui_services(loop.context());
    {
        // This block ends before the UI services are shut down. Inside it the list is declared
        // after the loaders, platform and factories it points to, so it is destroyed before them.
        session_test::memory_windows parts;
        headless_window_platform platform;
        default_window_factory real(platform);
        dialog_recording_factory factory(real);
        window_list::services s = parts.services(std::string());
        // Must be set before the list is constructed from `s`; it replaces the in-memory factory
        // that services() filled in.
        s.factory = &factory;
        window_list list(s);
        overlay_state state;
        state.width = 640;

        // The -1 does not mean that no dialog was made: its window stays open in the list, and the
        // steps below drive it.
        EXPECT_EQ(run_switch_project_dialog(nullptr, list, &state, dialog_projects()), -1)
            << "headless windows have no loop to wait in";
        ASSERT_EQ(factory.made.size(), 1u);
        // A reference into the vector, so it must not be used once further windows are recorded or
        // the vector is cleared below.
        const dialog_recording_factory::made_window& made = factory.made[0];
        EXPECT_EQ(made.title, "Switch Project");
        // The dialog and modal flags combined.
        EXPECT_EQ(made.flags, 5);
        EXPECT_EQ(made.width, 640);
        EXPECT_EQ(made.height, dpi_scale_round(500));
        // The list tracks the wrapped root given to the factory, not the filter window inside it.
        ASSERT_EQ(list.secondary_windows().windows(), std::vector<control*>{made.root});
        filter_window* dialog = dialog_filter_window(made.root);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->flags(), filter_window::flag_switch_project);
        EXPECT_EQ(std::string(dialog->class_string()), "switch_project_window window");
        EXPECT_EQ(dialog->get_handler(), nullptr);
        std::vector<SP<control>> chain;
        made.root->collect_focus_chain(chain);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.back().get(), static_cast<control*>(dialog->field()))
            << "the field has the focus";

        // A query and Enter: the choice is remembered for the next dialog.
        dialog->field()->set_text("gam");
        // Only "gamma" contains "gam", so Enter has one item to take. The choice callback still
        // works after run_switch_project_dialog() has returned, because it shares ownership of the
        // slot holding the window pointer.
        EXPECT_TRUE(dialog->preview_event(dialog_key(px_key_enter)));
        EXPECT_EQ(state.last_filter, "gam");
        ASSERT_EQ(state.history.size(), 1u);
        // An entry pairs the text typed with the item chosen for it.
        EXPECT_EQ(state.history[0], filter_history::entry("gam", "gamma"));
        // The deferred calls are run before the list is checked. `dialog` and `made.root` must not
        // be used from here on.
        platform.destroy_all();
        px_run_deferred_calls();
        EXPECT_TRUE(list.secondary_windows().windows().empty()) << "the closed window is gone";

        // "prompt_select_workspace" in a window of the list asks through the dialog, over the
        // recent workspaces; the headless window has no loop, so nothing is chosen.
        list.recent_workspaces() = {"/nowhere/alpha.lumarin-workspace",
                                    "/nowhere/beta.lumarin-workspace"};
        window* w = list.new_window(0);
        ASSERT_NE(w, nullptr);
        // Drops the earlier records, so that the count of 1 below stands for the prompt's dialog
        // alone.
        factory.made.clear();
        window_list::edit_window_of(*w)->prompt_select_workspace();
        ASSERT_EQ(factory.made.size(), 1u);
        EXPECT_EQ(factory.made[0].title, "Switch Project");
        filter_window* asked = dialog_filter_window(factory.made[0].root);
        ASSERT_NE(asked, nullptr);
        std::vector<std::string> offered;
        for (const filter_item& item : asked->source()->items())
            offered.push_back(item.text.to_string());
        // The full paths are offered as item text, in the order of the recent list.
        EXPECT_EQ(offered, list.recent_workspaces());
        EXPECT_EQ(window_list::edit_window_of(*w)->workspace_file(), "");
        platform.destroy_all();
        px_run_deferred_calls();

        // A list without windows or text fields shows nothing.
        window_list::services none;
        // With no factory and no environment set, the guard at the top of
        // run_switch_project_dialog() returns before any control is made. The state and source are
        // valid, so they are not what stops it.
        window_list empty(none);
        EXPECT_EQ(run_switch_project_dialog(nullptr, empty, &state, dialog_projects()), -1);
    }
    // Lets work still queued by the destroyed windows and loaders finish while the services it may
    // need are up; shutdown comes last.
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
}
