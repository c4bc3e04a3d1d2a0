/*
 * Drives edit_window through its public calls and checks the results against a scripted host that
 * records what the window asks of it. The fixture starts and ends the UI around a test, and
 * windows made in it share one fake_services object, so plugin rewrites, global commands, update
 * checks and the activation order can be read back from there. The tick source and the update
 * deadline are set through static or free functions and outlive a window, so the test that changes
 * them puts them back.
 */
#include "edit_window.h"

#include <gtest/gtest.h>

#include <map>

#include "build_view_settings_stack.h"
#include "clock.h"
#include "command.h"
#include "context_condition.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

// A command that counts its runs.
class counting_command final : public command {
public:
    // The name pointer is kept without a copy, so the text must outlive the command; the tests
    // pass string literals.
    counting_command(const char* name, bool enabled = true) : m_name(name), m_enabled(enabled) {}
    const char* name() const override { return m_name; }
    void run(const value&) override { ++runs; }
    bool is_enabled(const value&) override { return m_enabled; }
    int32_t runs = 0;

private:
    const char* m_name;
    bool m_enabled;
};

// The window list and plugin host of the tests: global commands, a scripted rewriter and the
// window order.
class fake_services final : public window_services {
public:
    // The map does not own its commands. The test that fills it keeps them on its stack and
    // declares the window after them, so the window is gone before they are.
    std::map<std::string, command*> globals;
    // Left empty, it means that no plugin rewrites anything.
    std::function<rewritten_command(substring, const value&)> rewriter;
    int32_t rewrite_questions = 0;
    std::vector<std::string> ran;
    std::vector<edit_window*> order;
    int32_t update_checks = 0;

    // Erasing before appending keeps one entry per window, so activations A, B, A leave the list
    // as B, A and not as three entries.
    void move_to_end(edit_window& w) override {
        order.erase(std::remove(order.begin(), order.end(), &w), order.end());
        order.push_back(&w);
    }
    command* find_global_command(substring name) override {
        auto it = globals.find(name.to_string());
        return it == globals.end() ? nullptr : it->second;
    }
    rewritten_command rewrite_window_command(edit_window&, substring name,
                                             const value& args) override {
        // Counted before the rewriter runs, so the length of a rewrite chain is known even when no
        // command runs at the end of it.
        ++rewrite_questions;
        // A default-constructed answer stands for "not rewritten": the first dispatch case has no
        // rewriter and still expects alpha to run.
        return rewriter ? rewriter(name, args) : rewritten_command{};
    }
    void on_window_command_ran(edit_window&, substring name, const value&) override {
        ran.push_back(name.to_string());
    }
    void run_daily_update_check() override { ++update_checks; }
};

uint32_t g_tick = 0;
// Reads a global, so a test moves time by assigning g_tick and needs no waiting.
uint32_t fake_tick() {
    return g_tick;
}

class EditWindow : public workspace_test::packaged_test {
protected:
    void SetUp() override { start_ui(); }
    void TearDown() override { end_ui(); }
    // Windows get the same services object, which is how the activation test sees two windows in
    // one order list.
    SP<edit_window> make_window() { return make_sp<edit_window>(environment, loader, services); }

    fake_services services;
};

value object_of(const char* key, value v) {
    value_object map;
    map.emplace(key, std::move(v));
    return value::construct_object_move(std::move(map));
}

} // namespace

// A true result means handled, which is not the same as run: a rewrite chain that repeats itself
// or reaches the cap returns true with nothing run, while an unknown or disabled name returns
// false. The list of commands run and the number of rewrite questions tell these endings apart.
TEST_F(EditWindow, RunCommandLooksUpAndLetsPluginsRewrite) {
    using rewritten = window_services::rewritten_command;
    struct dispatch_case {
        const char* what;
        const char* name;
        std::function<rewritten(substring, const value&)> rewriter;
        bool result;
        std::vector<std::string> ran; // commands run, by name
        int32_t questions;            // rewrite questions asked
    };
    // Gives the same name to whatever is asked, with null arguments like those the test passes.
    // The cases that use it expect one question, so a name that is unknown or disabled ends the
    // dispatch before plugins are asked again.
    auto to = [](const char* name) {
        return [name](substring, const value&) { return rewritten{name, value()}; };
    };
    // Captured by reference in the endless chain below, so it has to outlive the table of cases.
    int32_t step = 0;
    const std::vector<dispatch_case> cases = {
        {"nothing rewritten runs the command", "alpha", nullptr, true, {"alpha"}, 1},
        {"A to B and back to A runs nothing",
         "alpha",
         [](substring n, const value&) {
             // alpha becomes beta after the first question and beta becomes alpha after the
             // second. That call with null arguments was already seen, so the chain ends with two
             // questions and nothing run.
             return rewritten{n == substring("alpha") ? "beta" : "alpha", value()};
         },
         true,
         {},
         2},
        {"the same name and arguments again runs nothing",
         "alpha",
         [](substring n, const value& a) {
             // Answering with the very call that was asked about counts as a repeat after one
             // question. It differs from the empty answer, which lets the command run.
             return rewritten{n.to_string(), a};
         },
         true,
         {},
         1},
        {"a rewrite to an unknown name is not handled", "alpha", to("nowhere"), false, {}, 1},
        {"a rewrite to a disabled command is not handled", "alpha", to("disabled"), false, {}, 1},
        {"an endless chain of new names stops after the cap with nothing run",
         "alpha",
         [&step](substring, const value&) {
             // The name stays alpha but the argument goes 1, 2, 3 and on, so no name and argument
             // pair comes twice and the cap alone ends the chain.
             return rewritten{"alpha", value::construct_from_int(++step)};
         },
         true,
         {},
         edit_window::max_command_rewrites},
        {"an unknown name is not handled", "nowhere", nullptr, false, {}, 0},
        {"a global command is found after the window's",
         "global_only",
         nullptr,
         true,
         {"global_only"},
         1},
        {"the window's own command wins over a global of the same name",
         "next_view",
         nullptr,
         true,
         {"next_view"},
         1},
    };
    // global_next has the name of a command the window itself owns. Its count must stay 0, since
    // the window's own commands are looked up first.
    counting_command alpha("alpha"), beta("beta"), disabled("disabled", false),
        global_only("global_only"), global_next("next_view");
    services.globals = {{"alpha", &alpha},
                        {"beta", &beta},
                        {"disabled", &disabled},
                        {"global_only", &global_only},
                        {"next_view", &global_next}};
    SP<edit_window> window = make_window();
    for (const dispatch_case& c : cases) {
        SCOPED_TRACE(c.what);
        // One window and one set of commands serve all the cases, so the counts, the log and the
        // questions start again from zero here.
        alpha.runs = beta.runs = global_next.runs = global_only.runs = 0;
        services.ran.clear();
        services.rewrite_questions = 0;
        services.rewriter = c.rewriter;
        EXPECT_EQ(window->run_command(c.name, value()), c.result);
        EXPECT_EQ(services.ran, c.ran);
        EXPECT_EQ(services.rewrite_questions, c.questions);
        EXPECT_EQ(global_next.runs, 0);
        // The window's own next_view enters the log but has no counter here, so it is taken off:
        // for that case 1 - 1 = 0 counted runs, for alpha 1 - 0 = 1. Making one side a std::string
        // compares the text and not the pointers.
        EXPECT_EQ(alpha.runs + beta.runs + global_only.runs,
                  int32_t(c.ran.size()) - (c.name == std::string("next_view") ? 1 : 0));
    }
}

// The window is told of the shown panel by its control, while the "panel" key is asked by
// registered name, so both panels are registered before the first query.
TEST_F(EditWindow, PanelContextKeys) {
    SP<edit_window> window = make_window();
    SP<control> console = make_sp<control>();
    SP<control> output = make_sp<control>();
    window->register_panel("console", console);
    window->register_panel("output.exec", output);
    struct context_case {
        const char* key;
        int32_t oper;
        value operand;
        control* shown;
        bool result;
    };
    auto str = [](const char* s) { return value::construct_from_cstring(s); };
    auto yes = value::construct_from_bool(true), no = value::construct_from_bool(false);
    // An operand of the wrong type gives false for equal and for not_equal alike, as the two
    // "panel" rows with the number 1 show, so not_equal is more than the negation of equal. A
    // shown panel does not count as focused: with the console shown, "panel_has_focus" equal to
    // true is still false.
    const context_case cases[] = {
        {"panel_visible", context_condition::equal, yes, nullptr, false},
        {"panel_visible", context_condition::equal, no, nullptr, true},
        {"panel_visible", context_condition::not_equal, yes, nullptr, true},
        {"panel_visible", context_condition::equal, yes, console.get(), true},
        {"panel_visible", context_condition::equal, str("true"), console.get(), false},
        {"panel_visible", context_condition::regex_match, yes, console.get(), false},
        {"panel_has_focus", context_condition::equal, no, nullptr, true},
        {"panel_has_focus", context_condition::equal, yes, console.get(), false},
        // A name no panel has is never the shown panel, also while none is shown.
        {"panel", context_condition::equal, str("nowhere"), nullptr, false},
        {"panel", context_condition::not_equal, str("nowhere"), nullptr, true},
        {"panel", context_condition::equal, str("console"), console.get(), true},
        {"panel", context_condition::equal, str("console"), output.get(), false},
        {"panel", context_condition::not_equal, str("console"), output.get(), true},
        {"panel", context_condition::equal, value::construct_from_int(1), nullptr, false},
        {"panel", context_condition::not_equal, value::construct_from_int(1), nullptr, false},
    };
    for (const context_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.oper) + " " +
                     std::to_string(c.shown != nullptr));
        // Set for each row, null included, so that no row depends on the one before it.
        window->set_shown_panel(c.shown);
        context_condition condition;
        condition.key = substring(c.key);
        condition.oper = c.oper;
        condition.operand = c.operand;
        EXPECT_EQ(window->query_context(condition), c.result);
    }
    window->set_shown_panel(nullptr);
}

TEST_F(EditWindow, LifecycleDeadlinesReferencesAndActivationOrder) {
    {
        SCOPED_TRACE("the daily deadline lands on the next whole day from the old one");
        set_clock_tick_source(fake_tick);
        // The deadline belongs to the class and not to a window, so one left by an earlier test
        // has to go before the first check can set its own.
        edit_window::reset_update_deadline();
        SP<edit_window> window = make_window();
        // Held in 64 bits so that the sums below are formed in full before they are cut to the
        // 32-bit tick.
        const int64_t day = edit_window::update_check_interval_ms;
        g_tick = 1000;
        EXPECT_FALSE(window->check_for_updates_daily()); // sets the deadline: 1000 + day
        g_tick = uint32_t(1000 + day / 2);
        EXPECT_FALSE(window->check_for_updates_daily());
        g_tick = uint32_t(1000 + day);
        // Reaching the deadline exactly is enough. The next one counts from the old deadline and
        // not from the time of the check, which the 5 extra ticks below do not shift.
        EXPECT_TRUE(window->check_for_updates_daily()); // next: 1000 + 2 days
        g_tick = uint32_t(1000 + day + 5);
        EXPECT_FALSE(window->check_for_updates_daily());
        // 3.5 days after the deadline of 1000 + 2 days: the next is 1000 + 6 days.
        g_tick = uint32_t(1000 + 2 * day + 3 * day + day / 2);
        // The days slept through give one check together, not one each: at 5.5 days past 1000 the
        // deadlines of days 2 to 5 are behind, and the next is day 6. The two checks that follow
        // stand one tick before it and right on it.
        EXPECT_TRUE(window->check_for_updates_daily());
        g_tick = uint32_t(1000 + 6 * day - 1);
        EXPECT_FALSE(window->check_for_updates_daily());
        g_tick = uint32_t(1000 + 6 * day);
        EXPECT_TRUE(window->check_for_updates_daily());
        EXPECT_EQ(services.update_checks, 3);
        // A deadline counted in fake ticks would otherwise reach later tests along with the fake
        // source.
        set_clock_tick_source(nullptr);
        edit_window::reset_update_deadline();
    }
    {
        SCOPED_TRACE("activations A, B, A leave A last");
        SP<edit_window> a = make_window(), b = make_window();
        a->on_activated();
        b->on_activated();
        a->on_activated();
        // Asserted, because back and front need a list that is not empty.
        ASSERT_EQ(services.order.size(), 2u);
        EXPECT_EQ(services.order.back(), a.get());
        EXPECT_EQ(services.order.front(), b.get());
        // The list holds bare pointers to two windows that are destroyed at the end of this scope.
        services.order.clear();
        edit_window::reset_update_deadline();
    }
    {
        SCOPED_TRACE("a posted close of a destroyed window does nothing");
        SP<edit_window> window = make_window();
        // This object outlives the window, and its window field turns null when the window is
        // destroyed.
        SP<edit_window::reference> ref = window->get_reference();
        window->new_file();
        window->post_close_file();
        // The close must be posted before the window goes, so that it is still waiting in the
        // queue at this point.
        window = nullptr;
        EXPECT_EQ(ref->window, nullptr);
        // Runs the queued close after its window is gone; the test passes when the queue empties
        // without trouble.
        EXPECT_TRUE(loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000));
    }
}

// The two files share the name main.c in different folders, so their labels need the folder to
// tell them apart. The sheets are numbered 0 for app, 1 for lib and 2 for the untitled one, which
// is opened last and is therefore active at the start.
TEST_F(EditWindow, ViewCommandsAndTitle) {
    SP<edit_window> window = make_window();
    digest_test::temp_folder folder;
    std::vector<SP<sheet>> sheets;
    for (const char* dir : {"app", "lib"}) {
        std::filesystem::create_directories(folder.path() / dir);
        std::string path = (folder.path() / dir / "main.c").string();
        resource_test::write_text(path, "int main;\n");
        sheets.push_back(window->open_file(substring(path), 0, 0));
    }
    sheets.push_back(window->new_file());
    sheet_list& list = window->sheet_list();
    EXPECT_EQ(list.active_sheet(), sheets[2]);
    EXPECT_EQ(window->title_text(), "untitled - Lumarin Text");
    struct step {
        const char* command;
        value args;
        int32_t active;
    };
    // Starting from sheet 2, next_view wraps to 0 and prev_view wraps from 0 back to 2. The
    // in-stack pair follows another order, from 2 to 1 to 0 and back to 1. The stray arguments
    // "junk" and 3 change nothing.
    const step steps[] = {
        {"next_view", value(), 0},          {"next_view", value::construct_from_cstring("junk"), 1},
        {"prev_view", value(), 0},          {"prev_view", value(), 2},
        {"next_view_in_stack", value(), 1}, {"next_view_in_stack", value::construct_from_int(3), 0},
        {"prev_view_in_stack", value(), 1},
    };
    // A step starts from the sheet that the step before left active, so the rows cannot be
    // reordered on their own.
    for (const step& s : steps) {
        SCOPED_TRACE(s.command);
        EXPECT_TRUE(window->run_command(s.command, s.args));
        EXPECT_EQ(list.active_sheet(), sheets[size_t(s.active)]);
    }
    // The last step left sheet 1 active, so the title carries its file name and close_file below
    // closes that sheet.
    std::string second = sheets[1]->file_name();
    EXPECT_EQ(sheets[1]->label(), "lib");
    EXPECT_EQ(window->title_text(), second + " - Lumarin Text");
    EXPECT_TRUE(window->run_command("close_file", value()));
    EXPECT_EQ(list.all_sheets().size(), 2u);
    // With one main.c left there is nothing to tell apart, and the folder label goes away.
    EXPECT_EQ(sheets[0]->label(), "");
    struct new_file_case {
        value args;
        const char* syntax;
    };
    // A syntax that is not a string, arguments that are not an object and a path that names no
    // syntax all fall back to plain text, and a file is still made.
    const new_file_case new_files[] = {
        {object_of("syntax", value::construct_from_int(4)), plain_text_syntax_path},
        {value::construct_from_cstring("junk"), plain_text_syntax_path},
        {object_of("syntax", value::construct_from_cstring("Packages/Nope/Nope.tmLanguage")),
         plain_text_syntax_path},
        {object_of("syntax", value::construct_from_cstring("Packages/C/C.tmLanguage")),
         "Packages/C/C.tmLanguage"},
    };
    for (const new_file_case& c : new_files) {
        SCOPED_TRACE(c.syntax);
        size_t before = list.all_sheets().size();
        EXPECT_TRUE(window->run_command("new_file", c.args));
        EXPECT_EQ(list.all_sheets().size(), before + 1);
        substring syntax;
        ASSERT_TRUE(sheet_text_view(list.active_sheet().get())
                        ->view_settings->get_string("syntax", syntax));
        EXPECT_EQ(syntax, substring(c.syntax));
    }
}
