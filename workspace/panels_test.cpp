// Bottom panels headless: showing, replacing, toggling and hiding panels with who is told, output
// panels by name with their stored heights, the height and Tab rules, the input panel's callback
// order, the console's log view and input, the field with history, the fading label's ramp, and
// result navigation over real gcc output into files in a folder named "a:b".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "cairo_render_context.h"
#include "console_panel.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "fading_label_control.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "history_text_control.h"
#include "json.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "menus.h"
#include "notification_manager.h"
#include "output_panel.h"
#include "pixels.h"
#include "px_event.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_text_control.h"
#include "status_bar.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "token_storage.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

// Overrides nothing, so a window made with it gets the base class's answer for each service. Tests
// that need a log source use logging_services instead.
class quiet_services final : public window_services {};

// A panel that records what the window tells it.
class recording_panel final : public dialog_panel_control {
public:
    // The log is held by reference: panels given the same vector write into it in turn, which is
    // how a test sees the order of calls across two panels. The vector must outlive each later
    // call to the panel.
    recording_panel(std::string name, std::vector<std::string>& log, double min_height = 0)
        : m_name(std::move(name)), m_log(log), m_min_height(min_height) {}
    std::string name() const override { return m_name; }
    // The entry is written before the focus moves. With focus_on_show off the panel ends up shown
    // but unfocused, a state the window treats differently when asked to show it again.
    void show(sheet*, const value&) override {
        m_log.push_back(m_name + ".show");
        if (focus_on_show)
            control::set_focus(this);
    }
    // Logged under its own name so a test can tell an update of a panel already up from a fresh
    // show; returning true reports the update as taken.
    bool show_again(const value&) override {
        m_log.push_back(m_name + ".show_again");
        return true;
    }
    void on_hidden() override { m_log.push_back(m_name + ".hidden"); }
    void on_cancel() override { m_log.push_back(m_name + ".cancel"); }
    bool accepts_focus() const override { return true; }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.min = {10, m_min_height};
        c.preferred = {100, 120};
        return c;
    }
    bool focus_on_show = true;

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    double m_min_height;
};

// A control of a fixed minimum height that takes the focus (a panel's field).
class field_control final : public control {
public:
    explicit field_control(double min_height = 0) : m_min(min_height) {}
    bool accepts_focus() const override { return true; }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.min = {10, m_min};
        c.preferred = {10, m_min};
        return c;
    }
    // Changing m_min alone would go unnoticed, so the parent is told through on_child_changed, the
    // call that makes a panel check its height against the minimum again. Calling it with the
    // present height is useful too: nothing changes in size, but the check still runs.
    void grow(double h) {
        m_min = h;
        if (parent())
            parent()->on_child_changed(*this);
    }

private:
    double m_min;
};

// The smallest concrete panel: its hooks are empty, so the height and Tab tests see the behaviour
// of dialog_panel_control alone.
class plain_panel final : public dialog_panel_control {
public:
    std::string name() const override { return "plain"; }
    void show(sheet*, const value&) override {}
    void on_hidden() override {}
};

// Keeps lines like the application's router until told to stop.
class fake_log_source final : public console_log_source {
public:
    void add_listener(log_listener* l) override { listeners.push_back(l); }
    // The listener must have been added before, since the result of the search goes straight to
    // erase, which needs a valid element.
    void remove_listener(log_listener* l) override {
        listeners.erase(std::find(listeners.begin(), listeners.end(), l));
    }
    // Goes to the one listener given, oldest line first, so listeners that heard the lines live
    // don't get them twice. The records carry 0 in the reserved field, whatever was passed when
    // the line was logged.
    void replay_kept_lines(log_listener& l) override {
        for (const std::string& line : kept)
            l.on_log(log_record{"", "", 0, 0}, line.c_str());
    }
    // A line is kept before it is delivered. Listeners must not add or remove themselves from
    // inside on_log, as that would change the vector this loop is walking. The reserved value is
    // how a test passes console_panel::no_line_end.
    void log(const std::string& line, int32_t reserved = 0) {
        if (keeping)
            kept.push_back(line);
        for (log_listener* l : listeners)
            l->on_log(log_record{"", "", 0, reserved}, line.c_str());
    }
    // Plain pointers that own nothing; a listener has to remove itself before it is destroyed.
    std::vector<log_listener*> listeners;
    std::vector<std::string> kept;
    // Turning this off ends only the storing: listeners already added still hear each new line.
    bool keeping = true;
};

class logging_services final : public window_services {
public:
    explicit logging_services(console_log_source* s) : source(s) {}
    console_log_source* console_log() override { return source; }
    console_log_source* source;
};

// The braces zero the whole event first, so fields not set here hold 0 rather than leftover
// memory.
px_event key(int32_t code, bool down = true, int32_t modifiers = 0) {
    px_event e{};
    e.type = px_event_key;
    e.key = code;
    e.down = down;
    e.modifiers = modifiers;
    return e;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. Bad JSON marks the
// test failed, prints the text and lets the test run on.
value args_of(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    return v;
}

class Panels : public workspace_test::packaged_test {
protected:
    // Runs before the test body, so the user interface, the notification manager and the file
    // readers are all there before the first window is made.
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(2);
    }
    // The windows are locals of the test body and already gone here. Reading is ended first, then
    // the queue is drained so that work left in it runs while the UI services still exist; only
    // then are those shut down.
    void TearDown() override {
        set_notification_manager(nullptr);
        end_file_reading();
        drain();
        px_shutdown_ui_services();
    }
    // Loading finishes through the main loop, so the loop must be pumped before a test reads text
    // or caret. A failed ASSERT here returns from this helper only; the calling test goes on.
    void loaded(sheet* s) {
        ASSERT_TRUE(loop.pump_until([&] { return !s->is_loading(); }, 10000));
    }
    // Pumps until the queue is empty, which also covers work queued by work that runs meanwhile.
    // The result is not checked, so a timeout shows up only in the expectations that follow.
    void drain() {
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    }
    // The height test relies on the 600 of this frame: it is the bottom edge it expects when no
    // status bar is attached.
    SP<edit_window> make_window(window_services& s) {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, s);
        w->set_frame(rect{0, 0, 800, 600});
        return w;
    }

    // Fixture members live until after TearDown, so the windows of a test body, which refer to
    // them, always go first.
    quiet_services services;
    NotificationManager notes{true};
};

} // namespace

TEST_F(Panels, ShowReplaceToggleAndHideTellThePanels) {
    SP<edit_window> w = make_window(services);
    std::vector<std::string> log;
    SP<recording_panel> find = make_sp<recording_panel>("find", log);
    SP<recording_panel> other = make_sp<recording_panel>("other", log);
    w->register_panel("find", find);
    w->register_panel("other", other);
    // One action with all it should cause: told is the complete log in order, and shown is the
    // panel expected afterwards, null for none.
    struct step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> told;
        control* shown;
    };
    // The steps share one window and build on each other: each starts from the panel, focus and
    // visibility the one before left, so reordering or removing a step changes what later ones
    // should log.
    const std::vector<step> steps = {
        {"a name never registered does nothing",
         [&] { w->show_panel("output.never", value()); },
         {},
         nullptr},
        {"the first show", [&] { w->show_panel("find", value()); }, {"find.show"}, find.get()},
        {"shown and focused without toggle: the update call",
         [&] { w->show_panel("find", args_of(R"({"toggle": false})")); },
         {"find.show_again"},
         find.get()},
        {"another panel replaces it and the old one is told",
         [&] { w->show_panel("other", value()); },
         {"find.hidden", "other.show"},
         other.get()},
        {"shown and focused with toggle hides it",
         [&] { w->show_panel("other", args_of(R"({"toggle": true})")); },
         {"other.hidden"},
         nullptr},
        {"hidden as a cancel: cancel first",
         [&] {
             // The step before left nothing shown, so find has to be shown first; that is the
             // find.show at the head of the expected log.
             w->show_panel("find", value());
             w->hide_panel(true);
         },
         {"find.show", "find.cancel", "find.hidden"},
         nullptr},
        {"hidden by the panel's handler: no cancel",
         [&] {
             // Closes through the handler the panel got from the window, the way a panel dismisses
             // itself. The log must then hold hidden without cancel.
             w->show_panel("find", value());
             find->panel_handler()->close_panel();
         },
         {"find.show", "find.hidden"},
         nullptr},
        {"shown but not focused: shown again, also with toggle",
         [&] {
             // With the flag off, the first show leaves find visible without the focus. The second
             // call then neither hides it, despite toggle, nor uses show_again: it logs a plain
             // show. The flag is restored for the step that follows.
             find->focus_on_show = false;
             w->show_panel("find", value());
             w->show_panel("find", args_of(R"({"toggle": true})"));
             find->focus_on_show = true;
         },
         {"find.show", "find.show"},
         find.get()},
        {"the show_panel and hide_panel commands",
         [&] {
             // The find panel is still up from the step before, so the first command logs cancel
             // and hidden before the second shows the other panel.
             w->run_command("hide_panel", args_of(R"({"cancel": true})"));
             w->run_command("show_panel", args_of(R"({"panel": "other"})"));
         },
         {"find.cancel", "find.hidden", "other.show"},
         other.get()},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        log.clear();
        s.act();
        EXPECT_EQ(log, s.told);
        EXPECT_EQ(w->shown_panel(), s.shown);
        EXPECT_EQ(w->panel_attribute(), s.shown != nullptr);
        // Compares two truth values. With a panel shown, its parent must be the window; with none,
        // the left side stops at the null pointer and both are false.
        EXPECT_EQ(s.shown && s.shown->parent() == w.get(), s.shown != nullptr);
    }
    // The log is declared after the window and so dies before it. Hiding the last panel here lets
    // its on_hidden write while the vector still exists.
    w->hide_panel(false);
}

TEST_F(Panels, HeightsFromTheSessionTheMinimumAndTheEightyPercentRule) {
    SP<edit_window> w = make_window(services);
    // The session's entries: broken heights are ignored, the rest bounded by the layout.
    struct height_case {
        const char* name;
        value height;
        // 0 stands for an entry that was ignored, which leaves the panel without a height until it
        // is first shown.
        double stored;   // the panel's height after reading
        double laid_out; // what the window gives it (at most 80 % of what the status bar leaves)
    };
    const double inf = std::numeric_limits<double>::infinity();
    // In laid_out, -1 means that the 80 % bound decides. For entries with a stored height of 0 the
    // check works from the height the panel took on its first show, not from laid_out.
    const std::vector<height_case> cases = {
        {"fine", value::construct_double(150), 150, 150},
        {"negative", value::construct_double(-40), 0, 120},
        {"infinite", value::construct_double(inf), 0, 120},
        {"not a number", value::construct_double(std::nan("")), 0, 120},
        {"a string", value::construct_from_cstring("90"), 0, 120},
        {"huge", value::construct_int(1000000000), 1e9, -1},
    };
    // The session is loaded before any of these panels exists. The window has to remember each
    // height under its full name, "output." plus the short one, and hand it over when the panel is
    // created.
    value_object session;
    for (const height_case& c : cases) {
        value_object state;
        state.emplace("height", c.height);
        session.emplace(std::string("output.") + c.name,
                        value::construct_object_move(std::move(state)));
    }
    w->load_panel_states(session);
    for (const height_case& c : cases) {
        SCOPED_TRACE(c.name);
        output_panel* p = w->create_output_panel(c.name, false);
        EXPECT_EQ(p, w->create_output_panel(c.name, false)) << "created once";
        EXPECT_EQ(p->panel_height(), c.stored);
        w->show_panel(std::string("output.") + c.name, value());
        if (c.stored == 0) { // the first show takes the preferred height
            EXPECT_GT(p->panel_height(), 0);
        }
        w->layout();
        // The panel sits on the status bar and takes at most 80 % of the height above it.
        double bottom = w->status_bar_attached() ? w->get_status_bar().frame().y0 : 600;
        // Without a status bar the bottom is 600 and the bound floor(0.8 * 600) = 480: the huge
        // entry of 1e9 is laid out at 480, while 150 stays 150. With a status bar the bound
        // shrinks along with its top edge.
        double most = std::floor(0.8 * bottom);
        // Three cases: a panel that chose its own height gets that height up to the bound, a
        // negative laid_out expects the bound itself, and anything else is expected exactly as
        // listed.
        double expected = c.stored == 0    ? std::min(p->panel_height(), most)
                          : c.laid_out < 0 ? most
                                           : c.laid_out;
        EXPECT_DOUBLE_EQ(p->height(), expected);
        EXPECT_LE(p->height(), 0.8 * w->height());
        EXPECT_DOUBLE_EQ(p->frame().y1, bottom);
    }
    // A resized panel keeps its height when shown again; the state writes it back.
    output_panel* fine = w->create_output_panel("fine", false);
    // The new height is set while the panel is up. It has to survive the hide and second show, so
    // it must not be replaced by the 150 from the session or by the preferred height.
    w->show_panel("output.fine", value());
    fine->set_panel_height(222);
    w->hide_panel(false);
    w->show_panel("output.fine", value());
    w->layout();
    EXPECT_DOUBLE_EQ(fine->height(), 222);
    value_object saved;
    w->save_panel_states(saved);
    EXPECT_EQ(saved[std::string("output.fine")].as_object().at(std::string("height")).as_double(),
              222);
    // Destroying the shown output panel hides it first.
    w->destroy_output_panel("fine");
    EXPECT_EQ(w->shown_panel(), nullptr);
    EXPECT_FALSE(w->panel_attribute());
    EXPECT_EQ(w->find_panel("output.fine"), nullptr);
    // An unlisted panel can still be shown by name.
    output_panel* hidden = w->create_output_panel("unlisted", true);
    // The second argument of create_output_panel sets this flag; being unlisted does not keep the
    // panel from being found by its full name.
    EXPECT_TRUE(hidden->is_unlisted());
    w->show_panel("output.unlisted", value());
    EXPECT_EQ(w->shown_panel(), hidden);
    w->hide_panel(false);

    // The height rule: a set height below the minimum rises to it at the next child change.
    SP<plain_panel> panel = make_sp<plain_panel>();
    SP<field_control> field = make_sp<field_control>(30);
    panel->add_child(field.get());
    field->grow(80);
    EXPECT_EQ(panel->panel_height(), 0) << "0 stays 0";
    // 50 is accepted although the field needs 80, because setting a height does not check the
    // minimum. The grow call after it keeps the field at 80 but reports a child change, and that
    // lifts the panel from 50 to 80.
    panel->set_panel_height(50);
    field->grow(80);
    EXPECT_EQ(panel->panel_height(), 80);
}

TEST_F(Panels, TabCyclesTheFocusCandidates) {
    SP<plain_panel> panel = make_sp<plain_panel>();
    SP<control> box = make_sp<control>();
    std::vector<SP<field_control>> fields;
    // The tree is panel[0, box[1, 2]]. Tab must visit the fields in that depth-first order,
    // passing over the box, which is only a container.
    for (int i = 0; i < 3; ++i)
        fields.push_back(make_sp<field_control>());
    panel->add_child(fields[0].get());
    panel->add_child(box.get());
    box->add_child(fields[1].get());
    box->add_child(fields[2].get());
    struct tab_case {
        int from;
        bool shift;
        int to;
    };
    // Both directions and both wraps: forward from 2 comes back to 0, and Shift from 0 goes to 2.
    // Stepping from 0 to 1 enters the box.
    for (const tab_case& c : std::vector<tab_case>{
             {0, false, 1}, {1, false, 2}, {2, false, 0}, {0, true, 2}, {2, true, 1}}) {
        SCOPED_TRACE(std::to_string(c.from) + (c.shift ? " shift" : ""));
        // The focus is set anew for each case, so a wrong move in one does not carry over into the
        // next.
        control::set_focus(fields[size_t(c.from)].get(), panel.get());
        EXPECT_TRUE(panel->preview_event(key(px_key_tab, true, c.shift ? px_mod_shift : 0)));
        // focused_child names a direct child only. For fields 1 and 2 that is the box, so one more
        // step down is needed to reach the field itself.
        control* path = panel->focused_child();
        if (path == box.get())
            path = box->focused_child();
        EXPECT_EQ(path, fields[size_t(c.to)].get());
    }
    EXPECT_TRUE(panel->preview_event(key(px_key_tab, false))) << "a release is swallowed";
    // One candidate does not take Tab.
    SP<plain_panel> single = make_sp<plain_panel>();
    SP<field_control> only = make_sp<field_control>();
    single->add_child(only.get());
    // False leaves the key unhandled, so a lone field can still receive Tab for itself.
    EXPECT_FALSE(single->preview_event(key(px_key_tab)));
}

TEST_F(Panels, InputPanelCallbacksRunInOrderThroughTheQueue) {
    SP<edit_window> w = make_window(services);
    // The window brings its own input panel: nothing was registered here. The cast gives null if
    // the name is missing or belongs to another type, and the ASSERT stops the test before it is
    // used.
    auto* input = dynamic_cast<input_panel*>(w->find_panel("input"));
    ASSERT_NE(input, nullptr);
    std::vector<std::string> heard;
    // Builds a callback that records its label and the text it was given, as in "done2:abc". The
    // label is kept as a pointer, which is fine for string literals, and the vector is captured by
    // reference so that all callbacks share one order.
    auto note = [&heard](const char* what) {
        return [&heard, what](const ustring& t) {
            heard.push_back(std::string(what) + ":" + ustring_to_string(t));
        };
    };
    w->show_panel("input", value());
    // The arguments are caption, first text, then the done, change and cancel callbacks. The first
    // prompt starts empty and its change callback is not heard, as the check after the second
    // prompt shows.
    ASSERT_NE(input->show_input("First", "", note("done1"), note("change1"),
                                [&heard] { heard.push_back("cancel1"); }),
              nullptr);
    EXPECT_EQ(input->caption()->text(), "First");
    // Replacing an open prompt cancels the old one. Its cancel waits in the queue while the new
    // prompt's change callback runs inside the call, so change2 comes before cancel1.
    input->show_input("Second", "abc", note("done2"), note("change2"),
                      [&heard] { heard.push_back("cancel2"); });
    EXPECT_EQ(heard, std::vector<std::string>{"change2:abc"}) << "on change at once";
    drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"change2:abc", "cancel1"}));
    heard.clear();
    // Enter closes the panel at once but leaves the done callback in the queue. The close must not
    // count as a cancel as well, so after draining only done2 may be there.
    EXPECT_TRUE(input->preview_event(key(px_key_enter)));
    EXPECT_TRUE(heard.empty()) << "on done runs later";
    EXPECT_EQ(w->shown_panel(), nullptr);
    drain();
    EXPECT_EQ(heard, std::vector<std::string>{"done2:abc"}) << "and no cancel";
    // Hidden while a prompt is open: cancelled, from the queue.
    heard.clear();
    w->show_panel("input", value());
    // A null change callback is allowed. Even with hide_panel(false), which does not ask for a
    // cancel, the open prompt must end with its own cancel callback.
    input->show_input("Third", "", note("done3"), nullptr,
                      [&heard] { heard.push_back("cancel3"); });
    w->hide_panel(false);
    drain();
    EXPECT_EQ(heard, std::vector<std::string>{"cancel3"});
    // While its buffer is inside an edit, no new prompt starts.
    TextBuffer& buffer = *input->text_control()->view()->buffer;
    // Opens an edit and leaves it open, so show_input would have to change the text in the middle
    // of it; it refuses by returning null. end_edit must follow to balance the call.
    buffer.begin_edit(substring());
    EXPECT_EQ(input->show_input("Fourth", "", nullptr, nullptr, nullptr), nullptr);
    buffer.end_edit(false, false);
}

TEST_F(Panels, ConsoleKeepsTheLastLinesAndEchoesInput) {
    // Declared before the services and windows that use it, so it is destroyed after them and
    // consoles can still reach it while they go.
    fake_log_source source;
    source.log("started");
    source.log("loaded");
    logging_services during(&source);
    SP<edit_window> early = make_window(during);
    console_panel* console = early->console();
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->output_text(), "started\nloaded\n") << "made during start-up: replayed";
    // Imitates the end of start-up: nothing is kept any more, but lines are still delivered. The
    // window made next has nothing to replay and starts with an empty console.
    source.keeping = false;
    source.kept.clear();
    SP<edit_window> late = make_window(during);
    EXPECT_EQ(late->console()->output_text(), "") << "made later: no start-up lines";

    // The last 3000 lines, with no undo history.
    early->show_panel("console", value());
    early->layout();
    early->run_pending_layout();
    for (int i = 1; i <= 3005; ++i)
        source.log("line " + std::to_string(i));
    // No deferred call has run since the logging loop, yet the text must be complete, so
    // output_text() has to account for lines still waiting.
    std::string text = console->output_text();
    EXPECT_EQ(text.substr(0, 7), "line 6\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3000);
    TextBuffer& buffer = *console->output()->view()->buffer;
    // Each append is an edit of the buffer; recording them for undo would make memory grow with
    // the log although the view is cut to a fixed length.
    EXPECT_TRUE(buffer.undo_history().undo_stack.empty());
    EXPECT_TRUE(buffer.read_only());

    // A record without a line end continues on the next line.
    source.log("bad \xff byte");
    text = console->output_text();
    // The byte ff cannot occur in UTF-8 and is replaced by U+FFFD, three bytes long. That makes 4
    // + 3 + 5 + 1 = 13 bytes to compare.
    EXPECT_EQ(text.substr(text.size() - 13), "bad \xef\xbf\xbd byte\n");
    // The flag travels in the record's reserved field. It holds back the line end, so the next
    // record is joined on and closes the line.
    source.log("part ", console_panel::no_line_end);
    source.log("whole");
    text = console->output_text();
    EXPECT_EQ(text.substr(text.size() - 11), "part whole\n");

    // A line logged while a line is appended is dropped, without recursion.
    int relogged = 0;
    // The listener runs while the console is changing its buffer and calls on_log from there. If
    // that line were appended too, it would trigger the listener again, without end. The address
    // of the counter serves as the key for removing the listener.
    buffer.add_modified_listener(&relogged, [&] {
        ++relogged;
        console->on_log(log_record{"", "", 0, 0}, "logged while appending");
    });
    source.log("outer");
    // Puts the waiting line into the buffer now instead of on the next turn, so the listener runs
    // while it is still attached.
    console->flush_pending();
    buffer.remove_listeners(&relogged);
    // Shows that the listener did run; without this the check that its line is absent would prove
    // nothing.
    EXPECT_GT(relogged, 0);
    text = console->output_text();
    EXPECT_EQ(text.substr(text.size() - 6), "outer\n");
    EXPECT_EQ(text.find("logged while appending"), std::string::npos);
    // Lines logged in one UI turn reach the view together, in one edit, on the next turn.
    int edits = 0;
    buffer.add_modified_listener(&edits, [&] { ++edits; });
    for (int i = 0; i < 500; ++i)
        source.log("burst " + std::to_string(i));
    EXPECT_EQ(edits, 0) << "nothing is laid out while the lines arrive";
    // Stands for the next UI turn. The view already holds its full 3000 lines, so the 500 new ones
    // need one insertion and one cut, which is where the limit of two edits comes from.
    px_run_deferred_calls();
    EXPECT_GT(edits, 0);
    EXPECT_LE(edits, 2) << "one insertion, and the cut of the oldest lines";
    buffer.remove_listeners(&edits);
    text = console->output_text();
    EXPECT_EQ(text.substr(text.size() - 10), "burst 499\n");
    // One record of many lines is cut to the last 3000 in one go.
    std::string many;
    for (int i = 0; i < 100000; ++i)
        many += "m" + std::to_string(i) + "\n";
    // The console ends each record with its own line end. Leaving this one in would add an empty
    // last line, and the first line kept would be m97001 rather than m97000.
    many.pop_back();
    console->on_log(log_record{"", "", 0, 0}, many.c_str());
    text = console->output_text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3000);
    EXPECT_EQ(text.substr(0, 7), "m97000\n");

    // Enter echoes, pushes and empties the field; Up brings it back.
    early->show_panel("console", value());
    history_text_control* input = console->input();
    // The history value is the total count after the entry, not the number added by it.
    struct enter_case {
        const char* typed;
        const char* echoed;
        size_t history;
    };
    // An empty line is echoed with the prompt but not pushed, so the count stays at 1. The
    // repeated "print(2)" is pushed again and takes it from 2 to 3.
    for (const enter_case& c : std::vector<enter_case>{{"1 + 1", ">>> 1 + 1\n", 1},
                                                       {"", ">>> \n", 1},
                                                       {"print(2)", ">>> print(2)\n", 2},
                                                       // The same line entered twice is kept twice.
                                                       {"print(2)", ">>> print(2)\n", 3}}) {
        SCOPED_TRACE(c.typed);
        input->set_text(c.typed);
        EXPECT_TRUE(console->preview_event(key(px_key_enter)));
        text = console->output_text();
        // Compares the end of the log only, since the earlier lines are still above the echo.
        EXPECT_EQ(text.substr(text.size() - std::string(c.echoed).size()), c.echoed);
        EXPECT_EQ(input->text(), "");
        EXPECT_EQ(console->input_history().size(), c.history);
    }
    EXPECT_TRUE(input->preview_event(key(px_key_up)));
    EXPECT_EQ(input->text(), "print(2)");
    // The history and height go to the session and come back.
    value_object state;
    // The saved state goes under the key "console" into a session, the form load_panel_states
    // reads. A new window then has to restore all three entries, newest at index 0, without
    // merging the two equal ones.
    console->save_state(state);
    SP<edit_window> again = make_window(during);
    value_object session;
    session.emplace("console", value::construct_object_copy(state));
    again->load_panel_states(session);
    ASSERT_EQ(again->console()->input_history().size(), 3u);
    EXPECT_EQ(again->console()->input_history()[0], "print(2)");
    EXPECT_EQ(again->console()->input_history()[1], "print(2)");
    EXPECT_EQ(again->console()->input_history()[2], "1 + 1");
    early->hide_panel(false);
}

TEST_F(Panels, HistoryFieldBrowsesPushesAndListsEntries) {
    // Declared before the fields that refer to it, so it outlives them. The entries are pushed
    // oldest first, which makes "c" the first one Up reaches.
    history_list history(0);
    for (const char* e : {"a", "b", "c"})
        history.push(e);
    SP<history_text_control> field = make_sp<history_text_control>(history, environment, 0);
    // This is the unsent draft. Browsing has to set it aside, because stepping Down past the
    // newest entry must bring it back.
    field->set_text("x");
    struct browse_case {
        int32_t key;
        const char* shown;
    };
    // Up walks c, b, a and then stays at a; Down walks b, c, returns to the draft x and stays
    // there. Both ends hold instead of wrapping, and the key is consumed even when the text does
    // not change.
    const std::vector<browse_case> walk = {
        {px_key_up, "c"},   {px_key_up, "b"},   {px_key_up, "a"},   {px_key_up, "a"},
        {px_key_down, "b"}, {px_key_down, "c"}, {px_key_down, "x"}, {px_key_down, "x"}};
    for (size_t i = 0; i < walk.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(field->preview_event(key(walk[i].key)));
        EXPECT_EQ(field->text(), walk[i].shown);
    }
    EXPECT_TRUE(field->preview_event(key(px_key_up, false))) << "a release is swallowed";

    // Up on the second of two lines moves the caret; only the next Up browses. A multi-line
    // field is needed for two lines.
    SP<history_text_control> two = make_sp<history_text_control>(history, environment, 1);
    two->set_text("one\ntwo");
    EXPECT_FALSE(two->preview_event(key(px_key_up)));
    // The refused key did not move the caret, as only the preview was called. The test places it
    // on the first line itself, at position 1 inside "one", wrapping the change in an edit of the
    // buffer.
    TextBufferView& v = *two->widget()->view();
    v.buffer->begin_edit(substring());
    v.selection->selection = RegionSet(SelectionRegion(1, 1));
    v.buffer->end_edit(false, false);
    EXPECT_TRUE(two->preview_event(key(px_key_up)));
    EXPECT_EQ(two->text(), "c");
    // With a selection Up browses nothing.
    v.buffer->begin_edit(substring());
    // The range from 0 to 1 covers the "c" now in the field, so the selection is not empty. Up
    // must then be left to the field, and the text stays as it is.
    v.selection->selection = RegionSet(SelectionRegion(0, 1));
    v.buffer->end_edit(false, false);
    EXPECT_FALSE(two->preview_event(key(px_key_up)));
    EXPECT_EQ(two->text(), "c");

    // Pushes: flags 0 clear the field; flag 1 shows the new entry with the caret at its end.
    field->set_text("typed");
    // The push goes straight to the list, not through the field, and the field still reacts: it
    // drops the typed text and stops browsing, which an index of -1 means.
    history.push("d");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->browse_index(), -1);
    history_list showing(history_list::show_newest);
    SP<history_text_control> shown = make_sp<history_text_control>(showing, environment, 0);
    showing.push("newest");
    EXPECT_EQ(shown->text(), "newest");
    // "newest" has six characters, so an empty selection at 6 is a caret at the end.
    EXPECT_EQ(shown->widget()->view()->selection->selection[0], SelectionRegion(6, 6));

    // The dropdown: the 8 newest, a two-line entry as one line, chosen back as two.
    history_list many(0);
    for (int i = 0; i < 20; ++i)
        many.push(i == 19 ? "two\nlines" : "e" + std::to_string(i));
    SP<history_text_control> multi = make_sp<history_text_control>(many, environment, 1);
    std::vector<std::string> captions, commands;
    // Takes the place of the real popup: it records what would be listed and picks the first item
    // at once, inside open_dropdown(), so the results can be checked right after that call.
    multi->set_menu_shower([&](const menu_item& model, px_menu_delegate& delegate, vec2) {
        for (const menu_item& item : model.children) {
            captions.push_back(item.caption);
            commands.push_back(item.command);
        }
        delegate.on_item_chosen(model.children[0].command, nullptr);
    });
    multi->open_dropdown();
    EXPECT_EQ(captions, (std::vector<std::string>{"two lines", "e18", "e17", "e16", "e15", "e14",
                                                  "e13", "e12"}));
    // The caption has the line break turned into a space, while the command keeps the entry as it
    // was. The choice must use the command, or the field would end up with one line.
    EXPECT_EQ(commands[0], "two\nlines");
    EXPECT_EQ(multi->text(), "two\nlines");
}

TEST(FadingLabel, RampAndFadeStart) {
    // The ramp starts at 96, not 0, so the fade begins with a visible step. It must rise at each
    // of the 8 steps and end fully opaque at 255.
    EXPECT_EQ(fading_label_control::fade_alpha(0, 8), 96);
    EXPECT_EQ(fading_label_control::fade_alpha(8, 8), 255);
    for (int i = 1; i < 8; ++i)
        EXPECT_LT(fading_label_control::fade_alpha(i - 1, 8),
                  fading_label_control::fade_alpha(i, 8));
    // A wide label fades over its last 8 units, 100 - 8 = 92. The same sum for a width of 10 would
    // give 2, but 5 is expected, which leaves the left half untouched.
    EXPECT_EQ(fading_label_control::fade_start(100), 92);
    EXPECT_EQ(fading_label_control::fade_start(10), 5) << "a 10-unit label fades from 5";
}

// The label drawn headless over a coloured background, beside a plain label of the same text and
// width: left of the fade the pixels are the plain label's; in the fade each column is the plain
// pixel with the background laid over it at the smooth step's alpha (96 at the fade's start,
// rising towards 255 at the right edge), computed here from the formula.
TEST(FadingLabel, PixelsFadeIntoTheBackgroundAlongTheRamp) {
    const std::string text = "a tab label much wider than its tab";
    const uint32_t bg = 0xffe08030u;
    struct fade_case {
        double width;
        double scale;
        int32_t fade_from; // device column
    };
    // The start is counted in device columns: width 60 fades from 52 at scale 1 and from 104 at
    // scale 2, where the fade is 16 columns wide instead of 8.
    for (const fade_case& c : std::vector<fade_case>{{10, 1, 5}, {60, 1, 52}, {60, 2, 104}}) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.scale));
        const double height = 20;
        const auto w = int32_t(std::ceil(c.width * c.scale));
        const auto h = int32_t(std::ceil(height * c.scale));
        // Draws a label into a fresh bitmap filled with the background. Both labels go through it
        // with the same colour, frame and scale, so any difference between the two results comes
        // from the fade.
        auto render = [&](label_control& label) {
            label.set_color(0xff101010u);
            label.set_frame({0, 0, c.width, height});
            std::vector<uint32_t> px(size_t(w) * size_t(h), bg);
            cairo_render_context context({px.data(), w, h, w}, {0, 0, w, h}, c.scale);
            label.draw(context, {0, 0, c.width, height}, {});
            return px;
        };
        fading_label_control faded(text);
        label_control plain(text);
        // If the text fitted the width there would be nothing to fade, and the comparison would
        // say little.
        ASSERT_GT(faded.get_size_constraints().preferred.x, c.width);
        const std::vector<uint32_t> got = render(faded);
        const std::vector<uint32_t> under = render(plain);
        const int32_t columns = w - c.fade_from;
        int32_t inked = 0, worst = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t at = size_t(y) * size_t(w) + size_t(x);
                if (x < c.fade_from) {
                    ASSERT_EQ(got[at], under[at]) << x << "," << y;
                    continue;
                }
                // s runs from 0 at the first fade column to just below 1 at the last. With width
                // 60 at scale 1, column 56 gives s = 4 / 8 = 0.5 and alpha 0.5 * 159 + 96 = 175
                // after the cut to an integer; the last column, 59, reaches 248.
                const double s = double(x - c.fade_from) / columns;
                const auto a = uint32_t((3 - 2 * s) * s * s * 159 + 96);
                // Scales all four channels, alpha included, which gives a premultiplied pixel. At
                // alpha 96 the background ffe08030 becomes 60543012.
                uint32_t over = 0;
                for (int shift = 0; shift < 32; shift += 8)
                    over |= (((bg >> shift) & 0xffu) * a / 255u) << shift;
                const uint32_t expected = blend_pixel_source_over(under[at], over);
                // Counts fade pixels that the text touched. Laying the background over bare
                // background gives the background again, so only these pixels show that the fade
                // works.
                if (under[at] != bg)
                    ++inked;
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = std::abs(int((got[at] >> shift) & 0xffu) -
                                           int((expected >> shift) & 0xffu));
                    // A difference of one step per channel is allowed for rounding between this
                    // formula and the drawing code. The largest one seen is kept for the printed
                    // line only.
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 1) << x << "," << y << " column alpha " << a;
                }
            }
        }
        EXPECT_GT(inked, 0) << "the text reaches into the fade";
        std::printf("fade from device column %d over %d columns: %d inked pixels, largest "
                    "channel difference %d\n",
                    c.fade_from, columns, inked, worst);
    }
}

namespace {

// Returns what the command wrote to standard output; callers that also want the error stream add
// 2>&1. The exit status is ignored, which matters because gcc reports failure on the broken file
// while its output is what is wanted. If the command cannot be started the result is empty.
std::string panels_run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Line and column are kept as gcc counts them, from 1; the test subtracts 1 to compare with the
// buffer's rows and columns.
struct gcc_location {
    std::string file;
    int32_t line, column;
};

// Every location of gcc's JSON diagnostics, children (notes) after their parent.
void collect_locations(const value& diagnostics, std::vector<gcc_location>& out) {
    // Anything but an array adds nothing, so the caller's check on the number of locations catches
    // output of the wrong shape.
    if (!diagnostics.is_array())
        return;
    for (const value& d : diagnostics.as_array()) {
        const value_object& o = d.as_object();
        const value& locs = o.at(std::string("locations"));
        // Only the first location of a diagnostic is used, and a diagnostic with none is passed
        // over without losing its children.
        if (locs.is_array() && !locs.as_array().empty()) {
            const value_object& caret =
                locs.as_array()[0].as_object().at(std::string("caret")).as_object();
            out.push_back({caret.at(std::string("file")).as_string(),
                           int32_t(caret.at(std::string("line")).as_int64()),
                           int32_t(caret.at(std::string("column")).as_int64())});
        }
        // Looked up with find because the key may be missing. Recursing after the parent has been
        // added keeps the order in which next_result is expected to meet the lines in the text.
        auto children = o.find(std::string("children"));
        if (children != o.end())
            collect_locations(children->second, out);
    }
}

} // namespace

TEST_F(Panels, NextResultWalksGccOutputIntoTheFiles) {
    // The shell prints where gcc was found, or nothing; an empty answer skips the test rather than
    // failing it.
    if (panels_run("command -v gcc").empty())
        GTEST_SKIP() << "gcc is not installed";
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps test runs at the same time out of each other's folders. Whatever an
    // earlier run with the same id left there is removed before use.
    fs::path root =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("lumarin-results-" + std::to_string(::getpid()));
    fs::path dir = root / "a:b";
    fs::remove_all(root);
    fs::create_directories(dir);
    fs::copy_file(fs::path(LUMARIN_SOURCE_DIR) / "workspace/testdata/results/broken.c",
                  dir / "broken.c");
    // Compiling from inside the folder makes gcc print the bare file name, so the window has to
    // combine it with result_base_dir. The folder is quoted for the shell.
    const std::string compile =
        "cd '" + dir.string() + "' && gcc -fsyntax-only -Wall -fno-diagnostics-color ";
    // The compiler runs twice on the same file: this plain output feeds the panel, and the JSON
    // output gives the expected places without going through the pattern under test.
    const std::string text = panels_run(compile + "broken.c 2>&1");
    value json;
    ASSERT_TRUE(parse_json(
        substring(panels_run(compile + "-fdiagnostics-format=json broken.c 2>&1")), json));
    std::vector<gcc_location> expected;
    collect_locations(json, expected);
    ASSERT_GE(expected.size(), 3u) << text;

    SP<edit_window> w = make_window(services);
    w->new_file();
    output_panel* exec = w->create_output_panel("exec", false);
    SP<settings> layer = exec->text_control()->view()->view_settings;
    // The four groups are file, line, column and message: "broken.c:3:5: error" gives broken.c, 3
    // and 5. The first group takes as little as possible, so it ends at the first colon followed
    // by two numbers.
    layer->set(substring("result_file_regex"),
               value::construct_from_cstring("^(.+?):([0-9]+):([0-9]+): (.*)$"));
    layer->set(substring("result_base_dir"), value::construct_from_string(dir.string()));
    // The settings were changed directly on the view's layer, so the view is told to read them
    // again before any output arrives.
    exec->text_control()->view()->apply_settings();
    // Build output arrives in pieces that split lines.
    for (size_t at = 0; at < text.size(); at += 37)
        exec->append(std::string_view(text).substr(at, 37));
    EXPECT_EQ(exec->text_control()->buffer_text(), text) << "sequences cut between chunks join";
    // Having matching lines is not enough: until on_activated() the window has no result view to
    // walk, and the command only sets the status.
    w->run_command("force_next_result", value());
    EXPECT_EQ(w->last_status(), "No find or build results available") << "not offered yet";
    exec->on_activated();
    ASSERT_EQ(w->result_view(), exec->text_control());

    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Empties the status, so any message left by the command shows up in the check below as a
        // failure.
        w->show_status("");
        ASSERT_TRUE(w->run_command("next_result", value()));
        EXPECT_EQ(w->last_status(), "");
        SP<sheet> s = w->sheet_list().selected_sheet_in_group(w->sheet_list().active_group(), true);
        auto* t = dynamic_cast<text_sheet*>(s.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(fs::path(t->file_name()), dir / expected[i].file);
        // The sheet is selected before its text has arrived; the caret can be compared only after
        // loading.
        loaded(t);
        TextBuffer& buffer = *t->text_control()->view()->buffer;
        int32_t row = 0, col = 0;
        buffer.storage().rowcol(t->text_control()->view()->selection->selection[0].b, row, col);
        EXPECT_EQ(row, expected[i].line - 1);
        EXPECT_EQ(col, expected[i].column - 1);
    }
    w->run_command("next_result", value());
    EXPECT_EQ(w->last_status(), "No more results");
    w->show_status("");
    // Running past the last result must not lose the place: going back from there still finds a
    // result and leaves the status empty.
    w->run_command("prev_result", value());
    EXPECT_EQ(w->last_status(), "");

    // A double click on a result line opens its place, and selects nothing in the panel.
    {
        const gcc_location& want = expected[1];
        const std::string head =
            want.file + ":" + std::to_string(want.line) + ":" + std::to_string(want.column) + ":";
        // Finds the same result in the plain text by its "file:line:column:" head, using the
        // second expected location.
        size_t byte = text.find(head);
        ASSERT_NE(byte, std::string::npos) << head;
        dozudev_text_control& panel = *exec->text_control();
        // The search gave a byte offset, but the view counts characters, so the text before it is
        // converted and measured. Adding 2 puts the click inside the file name instead of at the
        // line's start.
        int64_t at = int64_t(string_to_ustring(text.substr(0, byte)).size()) + 2;
        RegionSet before = panel.view()->selection->selection;
        vec2 l = panel.view()->layout_point_of(at);
        // The text position of the window's origin. Subtracting it turns the layout point into
        // window coordinates, which drag_select_words takes; the extra 2 and the half line height
        // aim inside the character, away from its edges.
        vec2 o = panel.window_to_text({0, 0});
        panel.drag_select_words({l.x + 2 - o.x, l.y + panel.view()->line_height() / 2 - o.y}, 1,
                                false, false);
        // The word a double click would normally select must not be, so the regions are compared
        // with those saved before it.
        EXPECT_TRUE(selection_regions_equal(panel.view()->selection->selection.regions(),
                                            before.regions()));
        SP<sheet> s = w->sheet_list().selected_sheet_in_group(w->sheet_list().active_group(), true);
        auto* t = dynamic_cast<text_sheet*>(s.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(fs::path(t->file_name()), dir / want.file);
        loaded(t);
        int32_t row = 0, col = 0;
        t->text_control()->view()->buffer->storage().rowcol(
            t->text_control()->view()->selection->selection[0].b, row, col);
        EXPECT_EQ(row, want.line - 1);
        EXPECT_EQ(col, want.column - 1);
    }
    fs::remove_all(root);
}

TEST_F(Panels, OutputJoinsSequencesCutBetweenChunksAndShowsBadBytes) {
    SP<edit_window> w = make_window(services);
    const std::string text = "\xe2\x80\x98q\xe2\x80\x99 \xf0\x9f\x98\x80 \xc3\xa9\n";
    // Cuts at each byte, including 0 and the full length, where one piece is empty. The text has
    // sequences of two, three and four bytes, so each possible split inside them is covered.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        output_panel* p = w->create_output_panel("chunks", false);
        // The name is the same in each round and gives the same panel, so the text of the round
        // before has to go first.
        p->clear();
        p->append(std::string_view(text).substr(0, cut));
        p->append(std::string_view(text).substr(cut));
        EXPECT_EQ(p->text_control()->buffer_text(), text);
    }
    output_panel* p = w->create_output_panel("bad", false);
    p->append("a\xff\xc3(b\n");
    // ff is never valid, and c3 starts a two-byte sequence that "(" cannot continue. Each becomes
    // one U+FFFD, and the bracket is kept rather than swallowed with the broken sequence.
    EXPECT_EQ(p->text_control()->buffer_text(), "a\xef\xbf\xbd\xef\xbf\xbd(b\n");
}

TEST_F(Panels, ResultLocationsOpenAsValues) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path root =
        fs::path(tmp && *tmp ? tmp : "/tmp") / ("lumarin-locations-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "a:b") << "first\nsecond line\nthird\n";
    // A decoy: if the path "a:b" were split at its colon, this file would be opened instead.
    std::ofstream(root / "a") << "wrong file\n";
    std::ofstream(root / "x:12") << "one\ntwo\n";
    // The row and column passed in count from 1, while the expected caret counts from 0: 2 and 3
    // become 1 and 2.
    struct open_case {
        const char* what;
        std::string path;
        int32_t row, column;
        std::string opened;
        int32_t caret_row, caret_col;
    };
    const std::vector<open_case> cases = {
        {"a file named a:b opens a:b", (root / "a:b").string(), 2, 3, (root / "a:b").string(), 1,
         2},
        {"a name ending in digits is not a position", (root / "x:12").string(), 2, 1,
         (root / "x:12").string(), 1, 0},
        {"row 0: the start of the file", (root / "a:b").string(), 0, 5, (root / "a:b").string(), 0,
         0},
        {"column 0: the start of the line", (root / "a:b").string(), 3, 0, (root / "a:b").string(),
         2, 0},
        {"a column past the end stays on its line", (root / "a:b").string(), 1, 99,
         (root / "a:b").string(), 0, 5},
        {"a line past the end clamps", (root / "a:b").string(), 99, 1, (root / "a:b").string(), 3,
         0},
        {"a long path is not cut",
         (root / std::string(200, 'l')).string() + "/" + std::string(4000, 'p'), 1, 1,
         (root / std::string(200, 'l')).string() + "/" + std::string(4000, 'p'), 0, 0},
    };
    SP<edit_window> w = make_window(services);
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Path, row and column go in as separate values, never as one string to be taken apart,
        // which is why colons and digits in a name do no harm.
        open_result_location(c.path, c.row, c.column, w->get_reference());
        SP<sheet> s = w->sheet_list().selected_sheet_in_group(w->sheet_list().active_group(), true);
        auto* t = dynamic_cast<text_sheet*>(s.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->file_name(), c.opened);
        loaded(t);
        TextBuffer& buffer = *t->text_control()->view()->buffer;
        int32_t row = 0, col = 0;
        buffer.storage().rowcol(t->text_control()->view()->selection->selection[0].b, row, col);
        EXPECT_EQ(row, c.caret_row);
        EXPECT_EQ(col, c.caret_col);
    }
    // After the window is gone the opener does nothing.
    auto opener = w->result_opener();
    // The reference outlives the window and has its pointer cleared when the window dies; that
    // null is what the opener can check.
    SP<edit_window::reference> ref = w->get_reference();
    w = nullptr;
    // Runs whatever is still queued after the window's end, so the opener is called with nothing
    // of it outstanding.
    drain();
    opener((root / "a").string(), 1, 1);
    EXPECT_EQ(ref->window, nullptr);
    fs::remove_all(root);
}
