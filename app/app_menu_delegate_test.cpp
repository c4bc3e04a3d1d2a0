/*
 * Tests the delegate without opening a window. Two nested controls and a global list offer fake
 * commands under overlapping names, so the caption or the recorded run tells which one was picked.
 * Each test walks a table of command texts; the first compares the item's state, the second the
 * commands run and the lines logged. The record of runs is static and shared, so it has to be
 * cleared before each choice.
 */
#include "app_menu_delegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "command.h"
#include "context_condition.h"
#include "control.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "log.h"
#include "value.h"

namespace {

// A command that records its runs; its answers are fixed at construction.
class fake_command final : public command {
public:
    fake_command(const char* name, std::string who, bool enabled, const char* caption = nullptr,
                 bool checked = false)
        : m_name(name), m_who(std::move(who)), m_enabled(enabled), m_caption(caption),
          m_checked(checked) {}
    const char* name() const override { return m_name; }
    const char* caption(const value& args, char_buffer& out) override {
        // With no caption given, the base class makes one from the name, which is how the tables
        // come to expect "Copy" for "copy".
        if (!m_caption)
            return command::caption(args, out);
        out.append(substring(m_caption));
        return out.c_str();
    }
    // Records who owns the command rather than its name, since the same name is offered in several
    // places.
    void run(const value&) override { runs.push_back(m_who); }
    bool is_enabled(const value&) override { return m_enabled; }
    bool is_checked(const value&) override { return m_checked; }

    // Static because the controls create their commands themselves, and a test has no pointer to
    // those objects to ask them.
    static std::vector<std::string> runs;

private:
    const char* m_name;
    std::string m_who;
    bool m_enabled;
    const char* m_caption;
    bool m_checked;
};
std::vector<std::string> fake_command::runs;

// A control offering commands and answering the "panel" context.
class commanding_control : public control {
public:
    // A plain description of a command. It is turned into a fake_command only when the control is
    // asked for its commands, so the strings must still exist then; the fixture uses literals.
    struct offered {
        const char* name;
        const char* who;
        bool enabled;
        const char* caption;
        bool checked;
    };
    std::vector<offered> commands;
    bool panel_open = false;
    // The control's command table owns what is handed to it.
    void add_commands(std::vector<command*>& out) override {
        for (const offered& s : commands)
            out.push_back(new fake_command(s.name, s.who, s.enabled, s.caption, s.checked));
    }
    // Lets the fixture put the focus on the inner control.
    bool accepts_focus() const override { return true; }
    bool query_context(const context_condition& c) override {
        // The operand is not compared: panel_open answers for "find" as for any other panel. Other
        // keys go to the base class.
        if (c.key == substring("panel"))
            return panel_open;
        return control::query_context(c);
    }
};

// Keeps the text of each log line in order. The listener is registered by pointer, so it must be
// removed before it goes out of scope.
class line_collector : public log_listener {
public:
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The root holds the view and the view has the focus, so the search meets the view first. The
// lambdas below capture `this`, so a fixture must stay where it was built and not be copied.
struct fixture {
    SP<commanding_control> root = make_sp<commanding_control>();
    SP<commanding_control> view = make_sp<commanding_control>();
    std::vector<std::unique_ptr<command>> globals;
    key_binding_set bindings;
    std::unique_ptr<app_menu_delegate> delegate;
    // A non-null handle that is only compared, never dereferenced; root_of below knows this one
    // value.
    px_window* window = reinterpret_cast<px_window*>(0x1);

    fixture() {
        install_key_name_functions();
        root->add_child(view.get());
        control::set_focus(view.get());
        // The names are chosen to tell the cases apart: "copy" is enabled everywhere, "both" is
        // disabled in the view but enabled in the root, "checked" exists only in the view and
        // "quit" only among the globals.
        root->commands = {{"copy", "window", true, nullptr, false},
                          {"both", "window", true, "W", false}};
        view->commands = {{"copy", "view", true, nullptr, false},
                          {"both", "view", false, "V", false},
                          {"checked", "view", true, nullptr, true}};
        globals.push_back(std::make_unique<fake_command>("copy", "global", true));
        globals.push_back(std::make_unique<fake_command>("quit", "global", true));
        value keys;
        // Covers a single key, a sequence of two and a key that depends on a panel, one for each
        // way item_state fills in the keys.
        parse_json(substring(R"([
            {"keys": ["ctrl+c"], "command": "copy"},
            {"keys": ["ctrl+k", "ctrl+q"], "command": "quit"},
            {"keys": ["escape"], "command": "checked",
             "context": [{"key": "panel", "operand": "find"}]}
        ])"),
                   keys);
        bindings.add_from_value(keys);
        delegate = std::make_unique<app_menu_delegate>(
            [this](substring name) -> command* {
                for (auto& c : globals)
                    if (name == substring(c->name()))
                        return c.get();
                return nullptr;
            },
            &bindings);
        delegate->root_of = [this](px_window* w) -> control* {
            return w == window ? root.get() : nullptr;
        };
        // No window has bindings of its own here, so each lookup falls back on the set passed to
        // the constructor.
        delegate->bindings_of = [](px_window*) -> const key_binding_set* { return nullptr; };
    }
};

TEST(AppMenuDelegate, ItemStates) {
    fixture f;
    // `keys` counts the strokes shown. For "both" the view's disabled command is passed over and
    // the root's caption "W" wins. "checked" has a binding but shows 0 keys, as the panel is
    // closed. The last "copy" row finds the command but no binding, because its text carries
    // arguments, and it is hidden by the base class's is_visible, which fake_command does not
    // override.
    struct row {
        const char* command;
        const char* preset_caption;
        bool with_window;
        const char* caption;
        bool enabled, visible, checked;
        size_t keys;
    } rows[] = {
        {"no_such_thing", "", true, "No Such Thing", false, true, false, 0},
        {"no_such_thing {\"index\": 0}", "", true, "No Such Thing", false, false, false, 0},
        {"not {json", "", true, "not {json", false, false, false, 0},
        {"both", "", true, "W", true, true, false, 0},
        {"both", "From The File", true, "From The File", true, true, false, 0},
        {"copy", "", true, "Copy", true, true, false, 1},
        {"copy", "", false, "Copy", true, true, false, 1},
        {"quit", "", false, "Quit", true, true, false, 2},
        {"checked", "", true, "Checked", true, true, true, 0},
        {"copy {\"platform\": \"Windows\"}", "", true, "Copy", true, false, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.command) + (r.with_window ? " in a window" : " alone"));
        px_menu_item_state s;
        // Set before the call, because a caption already present must survive it, as the "From The
        // File" row checks.
        s.caption = r.preset_caption;
        f.delegate->item_state(r.command, r.with_window ? f.window : nullptr, s);
        EXPECT_EQ(s.caption, r.caption);
        EXPECT_EQ(s.enabled, r.enabled);
        EXPECT_EQ(s.visible, r.visible);
        EXPECT_EQ(s.checked, r.checked);
        EXPECT_EQ(s.keys.size(), r.keys);
    }
    // The panel-only binding shows its key only while the panel condition holds.
    f.root->panel_open = true;
    // The condition is asked of the root, so opening the panel on the view would change nothing
    // here.
    px_menu_item_state s;
    f.delegate->item_state("checked", f.window, s);
    // ASSERT rather than EXPECT stops the test on a wrong count; further down it keeps
    // quit.keys[1] from reading past the end.
    ASSERT_EQ(s.keys.size(), 1u);
    px_menu_item_state quit;
    f.delegate->item_state("quit", nullptr, quit);
    ASSERT_EQ(quit.keys.size(), 2u);
    // Checks the second stroke, ctrl+q, to show that the modifiers are copied for each stroke and
    // not just the first.
    EXPECT_EQ(quit.keys[1].modifiers, key_mod_ctrl);
}

TEST(AppMenuDelegate, ChoicesGoDeepestFirstThenGlobal) {
    fixture f;
    line_collector log;
    add_log_listener(&log);
    // In a window "both" runs the root's command, since the view's is disabled. "copy" runs the
    // view's there but the global one without a window, and "quit" falls through both controls to
    // the globals. The last two rows must run nothing.
    struct row {
        const char* command;
        bool with_window;
        std::vector<std::string> runs;
    } rows[] = {
        {"copy", true, {"view"}},   {"both", true, {"window"}},  {"copy", false, {"global"}},
        {"quit", true, {"global"}}, {"no_such_thing", true, {}}, {"not {json", true, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        fake_command::runs.clear();
        f.delegate->on_item_chosen(r.command, r.with_window ? f.window : nullptr);
        EXPECT_EQ(fake_command::runs, r.runs);
    }
    // Counts one exact line instead of comparing the whole log, so other messages do not matter.
    // One row in the table has bad text, so it must appear once.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "Unable to parse command: not {json"),
              1);
    log.lines.clear();
    // The switch is shared by all delegates, so it is turned off again straight after the call to
    // leave other tests unaffected.
    app_menu_delegate::set_command_log(true);
    // Text that can't be parsed makes both lines appear, which shows that the choice is logged
    // before parsing is tried.
    f.delegate->on_item_chosen("not {json", nullptr);
    app_menu_delegate::set_command_log(false);
    remove_log_listener(&log);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"command: not {json",
                                                   "Unable to parse command: not {json"}));
}

} // namespace
