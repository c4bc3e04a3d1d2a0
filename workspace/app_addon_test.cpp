/*
 * Runs an edit_window against a factory that makes two recording add-ons and checks which calls
 * the window makes on them, and in what order. Add-ons, their commands and the factory append to
 * one shared log; each step clears it, performs one window operation and compares the log with the
 * expected lines. The steps depend on their order: the first makes the window that the others use,
 * and the session that one step writes is read by the next. Panels, overlays and commands take
 * names derived from their add-on's, so a lookup by name shows whose object it found.
 */
#include "app_addon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addon_factory.h"
#include "arena.h"
#include "command.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "grid_layout.h"
#include "pane_container_control.h"
#include "sheet.h"
#include "text_buffer_view.h"
#include "workspace_test_support.h"

namespace {

using addon_test_log = std::vector<std::string>;

class addon_test_panel final : public dialog_panel_control {
public:
    explicit addon_test_panel(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    void show(sheet*, const value&) override {}
    void on_hidden() override {}

private:
    std::string m_name;
};

class addon_test_overlay final : public overlay_control {
public:
    explicit addon_test_overlay(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    void show(sheet*, const value&) override {}

private:
    std::string m_name;
};

class addon_test_command final : public command {
public:
    addon_test_command(std::string name, addon_test_log& log)
        : m_name(std::move(name)), m_log(log) {}
    // The pointer leads into m_name, so it is good only as long as this command lives.
    const char* name() const override { return m_name.c_str(); }
    void run(const value&) override { m_log.push_back(m_name + " ran"); }

private:
    std::string m_name;
    // Held by reference: the log must outlive the window, whose command table owns this command.
    addon_test_log& m_log;
};

// Records every call the window makes, prefixed with its own name.
class addon_test_recorder final : public app_addon {
public:
    addon_test_recorder(std::string name, addon_test_log& log)
        : m_name(std::move(name)), m_log(log) {}
    // The log must still exist when the window lets go of its add-ons; m_name does, since members
    // are destroyed after this body.
    ~addon_test_recorder() override { note("destroyed"); }

    void list_commands(std::vector<command_palette_entry>& entries, arena& texts) override {
        note("palette");
        // The joined command name is a temporary that dies with this statement, so both texts are
        // copied into the arena, and the entries stay readable as long as the arena does.
        entries.push_back({arena_copy_substring(substring(m_name), texts),
                           arena_copy_substring(substring(m_name + "_command"), texts)});
    }
    std::vector<std::unique_ptr<command>> register_commands() override {
        note("commands");
        // Filled with push_back because a braced list copies its elements, which a unique_ptr does
        // not allow.
        std::vector<std::unique_ptr<command>> list;
        list.push_back(std::make_unique<addon_test_command>(m_name + "_command", m_log));
        return list;
    }
    std::vector<SP<dialog_panel_control>> create_panels() override {
        note("panels");
        return {make_sp<addon_test_panel>(m_name + "_panel")};
    }
    // Each pane gets a new overlay under the same name, so the test looks it up through a given
    // pane.
    std::vector<SP<overlay_control>> create_overlays(pane_container_control&) override {
        note("overlays");
        return {make_sp<addon_test_overlay>(m_name + "_overlay")};
    }
    void on_project_data_changed(const value& data) override {
        // An empty object still logs "object"; the project data step passes just that.
        note("project " + std::string(data.is_object() ? "object" : "other"));
    }
    void save_session(value_object& session) override {
        // The add-ons write after the window's own keys.
        bool after_window = session.find(substring("template_settings")) != session.end();
        note(std::string("save") + (after_window ? " after window" : " before window"));
        // The value is the length of the name, 5 for "first" and 6 for "second", but load_session
        // looks only at whether the key is there.
        session[m_name + "_state"] = value::construct_int(static_cast<int64_t>(m_name.size()));
    }
    void load_session(const value_object& session) override {
        auto it = session.find(substring(m_name + "_state"));
        note(std::string("load ") + (it != session.end() ? "found" : "missing"));
    }
    void on_exit(int32_t flag) override { note("exit " + std::to_string(flag)); }
    void on_sheet_activated(sheet* s) override { note(s ? "activated" : "activated none"); }

private:
    // Joins name and event with a space: "first" and "exit 0" give "first exit 0".
    void note(const std::string& what) { m_log.push_back(m_name + " " + what); }
    std::string m_name;
    addon_test_log& m_log;
};

class addon_test_factory final : public addon_factory {
public:
    explicit addon_test_factory(addon_test_log& log) : m_log(log) {}
    std::vector<std::unique_ptr<app_addon>> create_addons(app_window&) override {
        m_log.push_back("factory");
        std::vector<std::unique_ptr<app_addon>> list;
        // The expected logs rely on this order, "first" before "second".
        list.push_back(std::make_unique<addon_test_recorder>("first", m_log));
        list.push_back(std::make_unique<addon_test_recorder>("second", m_log));
        return list;
    }

private:
    addon_test_log& m_log;
};

class addon_test_services final : public window_services {
public:
    explicit addon_test_services(addon_factory& f) : m_factory(f) {}
    addon_factory* window_addon_factory() override { return &m_factory; }

private:
    addon_factory& m_factory;
};

// Cells refer to column boundaries by index: the first runs from boundary 0 to 1, that is 0.0 to
// 0.5 of the width, the second from 1 to 2, that is 0.5 to 1.0.
grid_layout addon_test_two_columns() {
    grid_layout two;
    two.cols = {0.0, 0.5, 1.0};
    two.cells = {grid_cell{0, 0, 1, 1}, grid_cell{1, 0, 2, 1}};
    return two;
}

class AppAddon : public workspace_test::packaged_test {
protected:
    void SetUp() override { start_ui(); }
    // The locals of the test body, the window among them, are already destroyed when this runs.
    void TearDown() override { end_ui(); }
};

} // namespace

// Each step of a window's life and the calls it makes on its two add-ons, in add-on order.
TEST_F(AppAddon, WindowCallsEveryAddonInOrderAtItsFixedPoints) {
    // Log, factory and services are declared before the window, so they are destroyed after it
    // even when a failed ASSERT leaves the test early.
    addon_test_log log;
    addon_test_factory factory(log);
    addon_test_services services(factory);
    SP<edit_window> window;
    value_object session;
    std::vector<command_palette_entry> entries;
    arena texts;

    struct addon_test_step {
        const char* what;
        // A failed ASSERT inside the lambda ends only the lambda; the loop still compares the log
        // and goes on.
        std::function<void()> act;
        addon_test_log calls;
    };
    const std::vector<addon_test_step> steps = {
        {"construction: the add-ons, the first pane's overlays, then the panels",
         [&] { window = make_sp<edit_window>(environment, loader, services); },
         {"factory", "first overlays", "second overlays", "first panels", "second panels"}},
        {"the first command lookup builds the table with the add-ons' commands",
         [&] { ASSERT_TRUE(window->run_command(substring("second_command"), value())); },
         {"first commands", "second commands", "second_command ran"}},
        {"a second pane asks for its overlays",
         [&] { ASSERT_TRUE(window->set_layout(addon_test_two_columns(), false)); },
         {"first overlays", "second overlays"}},
        {"a new sheet becomes the active one",
         [&] { window->new_file(0, 0, substring()); },
         {"first activated", "second activated"}},
        {"the palette collects entries add-on by add-on",
         [&] { window->list_commands(entries, texts); },
         {"first palette", "second palette"}},
        {"new project data",
         [&] { window->notify_project_data_changed(value::construct_object_move(value_object())); },
         {"first project object", "second project object"}},
        {"writing the session: after the window's keys",
         [&] { window->write_session(session, 1); },
         {"first save after window", "second save after window"}},
        {"reading the session: the restored sheets of both groups activate, then the add-ons read",
         [&] { window->read_session(value::construct_object_move(value_object(session))); },
         {"first activated", "second activated", "first activated", "second activated",
          "first load found", "second load found"}},
        {"the application quits",
         [&] { window->notify_exit(0); },
         {"first exit 0", "second exit 0"}},
        {"the window goes", [&] { window = nullptr; }, {"first destroyed", "second destroyed"}},
    };
    for (const addon_test_step& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared before the step acts, so the comparison sees the calls of this step alone.
        log.clear();
        step.act();
        EXPECT_EQ(log, step.calls);
        // A step is recognised by its first expected line. Construction also logs "first
        // overlays", but after "factory", so only the second pane's step matches here.
        if (step.calls.front() == "first overlays" && window) {
            // Ends the test before pane(1) is asked for when the layout did not give two panes.
            ASSERT_EQ(window->pane_count(), 2);
            EXPECT_NE(window->pane(1)->find_overlay(substring("second_overlay")), nullptr);
        }
        if (step.calls.front() == "factory") {
            EXPECT_NE(window->find_panel(substring("first_panel")), nullptr);
            EXPECT_NE(window->pane(0)->find_overlay(substring("first_overlay")), nullptr);
            // Both add-ons have this type; the search by dynamic_cast returns the first that
            // matches.
            EXPECT_NE(window->find_addon<addon_test_recorder>(), nullptr);
            EXPECT_EQ(window->addons().size(), 2u);
        }
    }
    // The window and its add-ons are gone by now; the entries still read correctly because their
    // texts lie in the arena.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].caption.to_string(), "first");
    EXPECT_EQ(entries[1].command.to_string(), "second_command");
    EXPECT_TRUE(session.find(substring("second_state")) != session.end());
}
