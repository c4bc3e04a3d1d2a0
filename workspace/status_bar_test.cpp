// The status bar, its elements and progress label, the window's variables and its furniture
// records, on an injected clock.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "button_control.h"
#include "clock.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "encoding.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "json.h"
#include "label_control.h"
#include "main_loop_test_util.h"
#include "menus.h"
#include "notification_manager.h"
#include "progress_controller.h"
#include "px_event.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_text_control.h"
#include "status_bar.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "token_storage.h"
#include "window_variables.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

uint32_t status_bar_tick = 0;

class packaged_services final : public window_services {
public:
    SP<settings> global = make_sp<settings>();
    SP<settings> global_settings() override { return global; }
};

class StatusBar : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        status_bar_tick = 1000;
        set_clock_tick_source([] { return status_bar_tick; });
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(2);
        window = make_sp<edit_window>(environment, loader, services);
    }
    void TearDown() override {
        window = nullptr;
        set_notification_manager(nullptr);
        end_file_reading();
        advance(10000);
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        set_clock_tick_source(nullptr);
        px_shutdown_ui_services();
    }
    // Moves the clock on and runs the UI work that became due.
    void advance(uint32_t ms) {
        status_bar_tick += ms;
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        ui_work_queue.take_due(due, &next);
        for (work_queue_entry& entry : due)
            entry.item->run();
    }
    SP<text_sheet> open(const std::string& name, const std::string& text) {
        std::string p = (folder.path() / name).string();
        std::ofstream(p, std::ios::binary) << text;
        SP<sheet> s = window->open_file(substring(p), 0, 0);
        EXPECT_TRUE(loop.pump_until([&] { return !s->is_loading(); }));
        while (loop.iterate_once()) {
        }
        return SP<text_sheet>(static_cast<text_sheet*>(s.get()));
    }
    status_bar& bar() { return window->get_status_bar(); }
    std::vector<std::string> element_texts() {
        std::vector<std::string> out;
        for (size_t i = 0; i < bar().element_count(); ++i)
            out.push_back(bar().element_shown(i) ? bar().element_text(i) : "(gone)");
        return out;
    }

    digest_test::temp_folder folder;
    packaged_services services;
    NotificationManager notes{true};
    SP<edit_window> window;
};

// A task with a fixed progress.
class fixed_task final : public task_progress {
public:
    fixed_task(double p, std::string d) : m_p(p), m_d(std::move(d)) {}
    double progress() const override { return m_p; }
    std::string description() const override { return m_d; }
    double m_p;
    std::string m_d;
};

} // namespace

TEST_F(StatusBar, StatusTextAndTimedMessages) {
    struct compose_case {
        std::map<std::string, std::string> values;
        const char* position;
        const char* message;
        const char* text;
    };
    const std::vector<compose_case> cases = {
        {{}, "Line 1, Column 1", "", "Line 1, Column 1"},
        {{}, "Line 1, Column 1", "Saved", "Line 1, Column 1; Saved"},
        {{{"b", "y"}, {"a", "x"}}, "Line 2, Column 3", "m", "x, y, Line 2, Column 3; m"},
        {{}, "", "only", "only"},
        {{{"a", "x"}}, "", "", "x, "},
        {{}, "", "", ""},
    };
    for (const compose_case& c : cases)
        EXPECT_EQ(compose_status_text(c.values, c.position, c.message), c.text);

    // A real view: its status values in key order, its position, and the message.
    SP<text_sheet> s = open("a.c", "int x;\n");
    EXPECT_EQ(bar().text(), "Line 1, Column 1");
    s->view()->set_status("b", "y");
    s->view()->set_status("a", "x");
    bar().show_message("Hello");
    EXPECT_EQ(bar().text(), "x, y, Line 1, Column 1; Hello");

    // The same text again renews the timer: it goes 4000 ms after the last show.
    advance(3000);
    bar().show_message("Hello");
    advance(3000);
    EXPECT_EQ(bar().message(), "Hello");
    advance(999);
    EXPECT_EQ(bar().message(), "Hello");
    advance(1);
    EXPECT_EQ(bar().message(), "");
    EXPECT_EQ(bar().text(), "x, y, Line 1, Column 1");

    // An empty text clears at once.
    bar().show_message("Going");
    bar().show_message("");
    EXPECT_EQ(bar().text(), "x, y, Line 1, Column 1");

    // The application's status channel reaches the bar of the window activated last; any bytes
    // and any length are kept whole.
    window->on_activated();
    std::string odd = std::string(300, 'z') + "\xff\xfe";
    notes.set_status(odd);
    EXPECT_EQ(bar().message(), odd);

    // A message timer that outlives its bar does nothing.
    bar().show_message("Late");
    window = nullptr;
    advance(5000);
    notes.set_status("nobody listens");
}

TEST_F(StatusBar, Elements) {
    struct encoding_case {
        uint32_t encoding;
        uint32_t default_encoding;
        const char* name;
    };
    const std::vector<encoding_case> encodings = {
        {0, 0, "UTF-8"},
        {0, encoding_windows_1252, "Western (Windows 1252)"},
        {encoding_utf8, 0, "UTF-8"},
        {encoding_utf8_bom, 0, "UTF-8 with BOM"},
        {encoding_count, 0, "Bad File Encoding"},
        {1000, 0, "Bad File Encoding"},
    };
    for (const encoding_case& c : encodings)
        EXPECT_EQ(encoding_display_name(c.encoding, c.default_encoding), c.name) << c.encoding;
    const std::vector<std::pair<int32_t, const char*>> endings = {
        {0, "Windows"}, {1, "LFCR"}, {2, "Unix"}, {3, "CR"}, {4, "Windows"}, {-1, "Windows"}};
    for (const auto& [kind, name] : endings)
        EXPECT_EQ(line_ending_display_name(kind), name);
    EXPECT_EQ(indentation_display_text(true, 4), "Spaces: 4");
    EXPECT_EQ(indentation_display_text(false, 8), "Tab Size: 8");
    EXPECT_EQ(misspelled_words_text(0), "0 misspelled words");
    EXPECT_EQ(misspelled_words_text(1), "1 misspelled word");
    EXPECT_EQ(misspelled_words_text(2), "2 misspelled words");

    // A real CRLF C file with tabs. Spell checking is off, so its button is gone.
    SP<text_sheet> s = open("crlf.c", "int\tx;\r\nint\ty;\r\n");
    EXPECT_EQ(element_texts(),
              (std::vector<std::string>{"(gone)", "UTF-8", "Windows", "Tab Size: 4", "C"}));
    EXPECT_EQ(bar().element_button(2).parent() != nullptr, true);

    // Translation switched on shows spaces once the view reports its change.
    s->buffer()->set_translate_tabs_to_spaces(true);
    s->view()->changed_listeners.fire();
    EXPECT_EQ(bar().element_text(3), "Spaces: 4");

    // The "show_encoding" gate takes the button out and brings it back without a rebuild.
    button_control* encoding_button = &bar().element_button(1);
    window->window_settings()->set(substring("show_encoding"), value::construct_from_bool(false));
    window->window_settings()->notify_changed();
    EXPECT_FALSE(bar().element_shown(1));
    window->window_settings()->set(substring("show_encoding"), value::construct_from_bool(true));
    window->window_settings()->notify_changed();
    EXPECT_TRUE(bar().element_shown(1));
    EXPECT_EQ(&bar().element_button(1), encoding_button);

    // A line-ending change of the buffer reaches the element through the status list.
    SP<settings> properties = make_sp<settings>();
    properties->set(substring("line_ending"), value::construct_from_string("Unix"));
    properties->set(substring("buffer_size"),
                    value::construct_from_int(static_cast<int32_t>(s->buffer()->size())));
    s->buffer()->read_properties(properties);
    s->buffer()->fire_load_callbacks();
    EXPECT_EQ(bar().element_text(2), "Unix");
    // So does the line-endings menu's command, which only marks the buffer modified.
    ASSERT_FALSE(s->buffer()->is_dirty());
    value windows;
    ASSERT_TRUE(parse_json(substring(R"({"type": "Windows"})"), windows));
    EXPECT_TRUE(s->text_control()->run_command(substring("set_line_ending"), windows));
    EXPECT_TRUE(s->buffer()->is_dirty());
    auto* shown = dynamic_cast<label_control*>(bar().element_button(2).last_child());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "Windows");
    // On a sheet already modified, by the menu or by typing, each change shows at once too.
    for (const char* kind : {"Unix", "CR", "Windows"}) {
        ASSERT_TRUE(parse_json(substring(std::string(R"({"type": ")") + kind + "\"}"), windows));
        EXPECT_TRUE(s->text_control()->run_command(substring("set_line_ending"), windows));
        EXPECT_EQ(shown->text(), line_ending_display_name(s->buffer()->storage().line_endings))
            << kind;
        EXPECT_EQ(bar().element_text(2), shown->text()) << kind;
    }
    value typed;
    ASSERT_TRUE(parse_json(substring(R"({"characters": "x"})"), typed));
    ASSERT_TRUE(s->text_control()->run_command(substring("insert"), typed));
    ASSERT_TRUE(parse_json(substring(R"({"type": "Unix"})"), windows));
    EXPECT_TRUE(s->text_control()->run_command(substring("set_line_ending"), windows));
    EXPECT_EQ(shown->text(), "Unix");

    // No sheet: every element is empty and every button leaves.
    bar().set_sheet(nullptr);
    EXPECT_EQ(element_texts(), std::vector<std::string>(5, "(gone)"));

    // A long syntax name is never cut, also not in the middle of a character.
    std::string long_name;
    for (int i = 0; i < 40; ++i)
        long_name += "\xc3\xa9";
    syntax_element element([&](substring) { return long_name; });
    element.set_sheet(s);
    EXPECT_EQ(element.get(), long_name);
}

TEST_F(StatusBar, PanelSwitcherMenu) {
    std::vector<panel_switcher_panel> panels = {
        {"console", false, false},      {"find", false, false},
        {"output.exec", false, false},  {"output.my_panel", false, false},
        {"output.hidden", true, false}, {"output.find_results", false, true},
    };
    std::vector<std::string> shown;
    for (const panel_switcher_entry& e : panel_switcher_entries(panels, true))
        shown.push_back(e.caption + " => " + e.command);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Hide Panel => hide_panel",
                         "- => ",
                         "Console => show_panel {\"panel\": \"console\", \"toggle\": true}",
                         "- => ",
                         "Find => show_panel {\"panel\": \"find\", \"reverse\": false}",
                         "- => ",
                         "Build Results => show_panel {\"panel\": \"output.exec\"}",
                         "Output: My Panel => show_panel {\"panel\": \"output.my_panel\"}",
                     }));
    // Find Results is listed while its buffer has text; nothing shown: no Hide Panel.
    panels.back().empty = false;
    panels.push_back({"zeta \"q\"", false, false});
    shown.clear();
    for (const panel_switcher_entry& e : panel_switcher_entries(panels, false))
        shown.push_back(e.caption + " => " + e.command);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Console => show_panel {\"panel\": \"console\", \"toggle\": true}",
                         "- => ",
                         "Find => show_panel {\"panel\": \"find\", \"reverse\": false}",
                         "Find Results => show_panel {\"panel\": \"output.find_results\"}",
                         "zeta \"q\" => show_panel {\"panel\": \"zeta \\\"q\\\"\"}",
                         "- => ",
                         "Build Results => show_panel {\"panel\": \"output.exec\"}",
                         "Output: My Panel => show_panel {\"panel\": \"output.my_panel\"}",
                     }));
}

TEST_F(StatusBar, ProgressControllerAndLabel) {
    // The label's text by (average, elapsed seconds, showing already).
    struct label_case {
        double average;
        double elapsed;
        bool showing;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<label_case> labels = {
        {0.5, 0.3, false, ""},     // projected 0.6 s: not yet
        {0.5, 1.1, false, "50%"},  // over a second
        {0.01, 0.3, false, " 1%"}, // projected 30 s: at once
        {0.01, 0.2, false, ""},    // too early
        {0.0, 0.5, false, ""},     // no projection without progress
        {0.7, 0.1, true, "70%"},   // already showing
        {1.0, 5, true, ""},        // done
        {2.5, 5, true, ""},        // over 1 counts as done
        {-3, 5, true, " 0%"},      // below 0 counts 0
        {nan, 5, true, " 0%"},     // not finite counts 0
        {std::numeric_limits<double>::infinity(), 5, true, " 0%"},
    };
    for (const label_case& c : labels)
        EXPECT_EQ(progress_label_text(c.average, c.elapsed, c.showing, true), c.text)
            << c.average << " " << c.elapsed;
    EXPECT_EQ(progress_label_text(0.5, 5, true, false), "");

    // Averages and summaries over zero, one and several tasks.
    SP<progress_controller> root = make_sp<progress_controller>(nullptr);
    SP<progress_controller> child = make_sp<progress_controller>(root);
    fixed_task a(0.2, "Indexing"), b(0.6, "Scanning"), c(nan, "Broken"), d(7, "Over");
    struct tasks_case {
        std::vector<task_progress*> tasks;
        double average;
        const char* summary;
    };
    const std::vector<tasks_case> task_cases = {
        {{}, 0, ""},
        {{&a}, 0.2, "Indexing"},
        {{&a, &b}, 0.4, "2 tasks"},
        {{&a, &b, &c, &d}, (0.2 + 0.6 + 0 + 1) / 4, "4 tasks"},
    };
    for (const tasks_case& t : task_cases) {
        for (task_progress* task : t.tasks)
            child->add_task(task);
        EXPECT_NEAR(task_list_average_progress(*child), t.average, 1e-12);
        EXPECT_EQ(child->summary_text(), t.summary);
        EXPECT_EQ(root->tasks().size(), t.tasks.size());
        for (task_progress* task : t.tasks)
            child->remove_task(task);
    }
    int changes = 0;
    child->tasks_changed = [&] { ++changes; };
    child->remove_task(&a);
    EXPECT_EQ(changes, 0);

    // The window's label on the clock: one task at 50 % started 0.3 s ago shows nothing yet, at
    // 1.1 s it shows 50 %; removing the last task empties it and stops the animation.
    progress_label_control& label = bar().progress_label();
    std::vector<std::string> ran;
    label.run_command = [&](const std::string& command) { ran.push_back(command); };
    px_event release;
    release.type = px_event_button;
    release.down = false;
    release.button = 1;
    label.on_event(release);
    EXPECT_TRUE(ran.empty());

    fixed_task half(0.5, "Half");
    fixed_task other(0.1, "Other");
    double start = static_cast<double>(clock_now_ms()) / 1000.0;
    window->progress()->add_task(&half);
    EXPECT_NE(bar().find_animation(substring("update_progress")), nullptr);
    EXPECT_TRUE(bar().update_progress(start + 0.3));
    EXPECT_EQ(label.text(), "");
    EXPECT_TRUE(bar().update_progress(start + 1.1));
    EXPECT_EQ(label.text(), "50%");
    EXPECT_EQ(label.tooltip, "Half");
    label.on_event(release);
    EXPECT_EQ(ran, std::vector<std::string>{"show_progress_window"});
    window->progress()->add_task(&other);
    EXPECT_TRUE(bar().update_progress(start + 1.2));
    EXPECT_EQ(label.text(), "30%");
    EXPECT_EQ(label.tooltip, "2 tasks");
    window->progress()->remove_task(&half);
    window->progress()->remove_task(&other);
    EXPECT_FALSE(bar().update_progress(start + 1.3));
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(label.tooltip, "");
    EXPECT_GE(label.get_size_constraints().min.x, progress_label_control::min_width);

    // Messages from 8 threads all reach the root's ring, each thread's in order.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([child, t] {
            for (int i = 0; i < 100; ++i)
                child->on_message(std::to_string(t) + ":" + std::to_string(i));
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(loop.pump_until([&] { return root->messages().size() == 800; }));
    std::vector<int> next(8, 0);
    for (const std::string& m : root->messages()) {
        int t = std::stoi(m.substr(0, m.find(':')));
        EXPECT_EQ(std::stoi(m.substr(m.find(':') + 1)), next[t]++) << m;
    }
    EXPECT_TRUE(child->messages().empty());

    // The ring keeps the newest 3000: the 3001st overwrites the oldest.
    SP<progress_controller> ring = make_sp<progress_controller>(nullptr);
    std::string last;
    ring->message_function = [&](const std::string& m) { last = m; };
    for (int i = 0; i < 3001; ++i)
        ring->on_message(std::to_string(i));
    ASSERT_TRUE(loop.pump_until([&] { return last == "3000"; }));
    std::vector<std::string> kept = ring->messages();
    ASSERT_EQ(kept.size(), 3000u);
    EXPECT_EQ(kept.front(), "1");
    EXPECT_EQ(kept.back(), "3000");
}

TEST_F(StatusBar, WindowVariables) {
    struct variables_case {
        window_variable_sources sources;
        std::map<std::string, std::string> expected;
    };
    const std::vector<variables_case> cases = {
        {{"/opt/lt/Packages", "", "", ""},
         {{"packages", "/opt/lt/Packages"}, {"platform", "Linux"}}},
        {{"/P", "/C/src/main.c", "/C/src", "/C/p/site.lumarin-project"},
         {{"packages", "/P"},
          {"platform", "Linux"},
          {"file", "/C/src/main.c"},
          {"file_path", "/C/src"},
          {"file_name", "main.c"},
          {"file_base_name", "main"},
          {"file_extension", "c"},
          {"folder", "/C/src"},
          {"project", "/C/p/site.lumarin-project"},
          {"project_path", "/C/p"},
          {"project_name", "site.lumarin-project"},
          {"project_base_name", "site"},
          {"project_extension", "lumarin-project"}}},
        {{"/P", "/srv/Makefile", "", ""},
         {{"packages", "/P"},
          {"platform", "Linux"},
          {"file", "/srv/Makefile"},
          {"file_path", "/srv"},
          {"file_name", "Makefile"},
          {"file_base_name", "Makefile"},
          {"file_extension", ""}}},
        {{"/P", "/srv/a.tar.gz", "", ""},
         {{"packages", "/P"},
          {"platform", "Linux"},
          {"file", "/srv/a.tar.gz"},
          {"file_path", "/srv"},
          {"file_name", "a.tar.gz"},
          {"file_base_name", "a.tar"},
          {"file_extension", "gz"}}},
    };
    for (const variables_case& c : cases) {
        EXPECT_EQ(window_variables(c.sources, false), c.expected) << c.sources.file;
        EXPECT_EQ(window_variables(c.sources, true), c.expected) << c.sources.file;
    }
    // An untitled active sheet gives no file variables.
    window->new_file(0, 0, substring());
    std::map<std::string, std::string> vars = window->variables(true);
    EXPECT_EQ(vars.count("file"), 0u);
    EXPECT_EQ(vars.at("platform"), "Linux");
}

TEST_F(StatusBar, FurnitureRecordsAndSideBar) {
    // Entering distraction-free mode hides side bar, minimap, tabs and status bar and keeps the
    // menu; a change made in the mode goes to its record; leaving restores the normal choices.
    EXPECT_TRUE(window->status_bar_attached());
    window->set_distraction_free(true);
    EXPECT_FALSE(window->status_bar_attached());
    EXPECT_FALSE(window->minimap_shown());
    EXPECT_FALSE(window->tabs_shown());
    EXPECT_TRUE(window->is_menu_visible());
    window->set_minimap_visible(true);
    EXPECT_TRUE(window->distraction_free_ui_state().show_minimap);
    EXPECT_TRUE(window->normal_ui_state().show_minimap);
    window->toggle_menu();
    EXPECT_FALSE(window->distraction_free_ui_state().menu_visible);
    window->set_distraction_free(false);
    EXPECT_TRUE(window->status_bar_attached());
    EXPECT_TRUE(window->tabs_shown());
    EXPECT_TRUE(window->is_menu_visible());
    EXPECT_FALSE(window->normal_ui_state().show_open_files);

    // Toggling the minimap in the normal mode changes only the normal record.
    window->set_minimap_visible(false);
    EXPECT_FALSE(window->normal_ui_state().show_minimap);
    EXPECT_TRUE(window->distraction_free_ui_state().show_minimap);

    // The window manager leaving full screen (event 18) ends distraction-free mode.
    window->set_distraction_free(true);
    px_event left;
    left.type = 18;
    window->on_event(left);
    EXPECT_FALSE(window->is_distraction_free());

    // Both records and the mode survive the session value; broken values keep the defaults.
    window->set_distraction_free(true);
    value saved = window->ui_state_session_value();
    SP<edit_window> other = make_sp<edit_window>(environment, loader, services);
    other->restore_ui_state_session_value(saved);
    EXPECT_TRUE(other->is_distraction_free());
    EXPECT_FALSE(other->status_bar_attached());
    EXPECT_EQ(other->normal_ui_state(), window->normal_ui_state());
    EXPECT_EQ(other->distraction_free_ui_state(), window->distraction_free_ui_state());
    value broken;
    ASSERT_TRUE(parse_json(
        substring(
            R"({"normal": {"show_tabs": "no", "status_bar_visible": false}, "distraction_free": 3})"),
        broken));
    SP<edit_window> third = make_sp<edit_window>(environment, loader, services);
    third->restore_ui_state_session_value(broken);
    EXPECT_FALSE(third->is_distraction_free());
    EXPECT_TRUE(third->normal_ui_state().show_tabs);
    EXPECT_FALSE(third->status_bar_attached());
    EXPECT_EQ(third->distraction_free_ui_state(), window_ui_state::distraction_free_defaults());

    // The side bar: never shown while empty; adding open files slides it in at 1250 logical
    // pixels per second; a reversal starts from the current x; without animation it jumps.
    window->set_distraction_free(false);
    double now = static_cast<double>(clock_now_ms()) / 1000.0;
    EXPECT_FALSE(window->side_bar_shown());
    EXPECT_EQ(window->side_bar_x(now), -150);
    window->set_open_files_visible(true);
    EXPECT_TRUE(window->side_bar_shown());
    EXPECT_DOUBLE_EQ(window->side_bar_x(now + 0.06), -150 + 75);
    EXPECT_EQ(window->side_bar_x(now + 0.12), 0);
    status_bar_tick += 60;
    now += 0.06;
    window->set_open_files_visible(false); // reverses from -75
    EXPECT_FALSE(window->side_bar_shown());
    EXPECT_DOUBLE_EQ(window->side_bar_x(now), -75);
    EXPECT_DOUBLE_EQ(window->side_bar_x(now + 0.03), -75 - 37.5);
    EXPECT_EQ(window->side_bar_x(now + 0.06), -150);
    services.global->set(substring("animation_enabled"), value::construct_from_bool(false));
    window->set_open_files_visible(true);
    EXPECT_EQ(window->side_bar_x(now), 0);
}

TEST_F(StatusBar, ElementMenusOfTheDefaultPackage) {
    // The shipped package's menus, beside a package whose menu files do not parse.
    digest_test::temp_folder bad;
    std::ofstream((bad.path() / "Encoding.lumarin-menu").string()) << "[{\"caption\": ";
    std::ofstream((bad.path() / "Broken.lumarin-menu").string()) << "{not json";
    resource_loader shipped{[](substring) { return resource_test::nocase_then_bytes; },
                            ".lumarin-package"};
    shipped.mount({{"Packages/Default/", std::string(LUMARIN_SOURCE_DIR) + "/packages/Default"},
                   {"Packages/Bad/", bad.path().string()}});
    menu_loader menus;
    auto types = std::make_unique<menu_item>();
    auto strings = std::make_unique<arena>();
    menu_item c_item;
    c_item.caption = "C";
    c_item.command = "set_file_type {\"syntax\": \"Packages/C/C.tmLanguage\"}";
    types->children.push_back(c_item);
    menus.set_menu("file_types", std::move(types), std::move(strings));

    struct menu_case {
        const char* file;
        std::vector<std::string> first_commands; // of the opened menu, in order
    };
    const std::vector<menu_case> cases = {
        {"Line Endings.lumarin-menu", {"set_line_ending", "set_line_ending", "set_line_ending"}},
        {"Encoding.lumarin-menu", {"set_encoding", "set_encoding"}},
        {"Indentation.lumarin-menu", {"toggle_setting", "", "set_setting"}},
        // The one top-level item opens with its children; "$file_types" is spliced in.
        {"Syntax.lumarin-menu", {"set_file_type"}},
    };
    for (const menu_case& c : cases) {
        SCOPED_TRACE(c.file);
        arena a;
        menu_item out;
        ASSERT_TRUE(load_status_menu(shipped, &menus, c.file, out, a));
        ASSERT_GE(out.children.size(), c.first_commands.size());
        for (size_t i = 0; i < c.first_commands.size(); ++i) {
            std::string command = out.children[i].command;
            EXPECT_EQ(command.substr(0, command.find(' ')), c.first_commands[i]);
        }
    }
    arena a;
    menu_item out;
    EXPECT_FALSE(load_status_menu(shipped, &menus, "Broken.lumarin-menu", out, a));
    EXPECT_FALSE(load_status_menu(shipped, &menus, "Missing.lumarin-menu", out, a));
    EXPECT_TRUE(out.children.empty());
}
