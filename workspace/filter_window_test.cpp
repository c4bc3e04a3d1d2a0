/*
 * Checks filter_window in three ways: random input compared with a plain model, fixed cases for
 * flags, commands and empty lists, and the quick panel overlay built on top of it. The recorder
 * turns handler calls into lines of text and the done functions add theirs, so the order of calls
 * is tested along with their content. The overlay_state is kept across showings, because much of
 * what is checked is what one showing leaves for the next.
 */
#include "filter_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "dialog_panel_control.h"
#include "font_test_support.h"
#include "json.h"
#include "px_event.h"
#include "quick_panel_overlay.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "widget_text_control.h"
#include "workspace_test_support.h"

namespace {

// The arena given to the items moves into the source along with them, so it lives as long as they
// do.
SP<filter_source> filter_window_source(const std::vector<std::string>& texts) {
    auto bytes = std::make_unique<arena>();
    std::vector<filter_item> items;
    for (const std::string& t : texts)
        items.emplace_back(t, *bytes, true);
    return SP<filter_source>(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
}

px_event filter_window_key(int32_t code, bool down = true) {
    px_event e{};
    e.type = px_event_key;
    e.key = code;
    e.down = down;
    return e;
}

// Zero clicks stands for a release; 1 or more is a press.
px_event filter_window_button(int32_t button, int32_t clicks) {
    px_event e{};
    e.type = px_event_button;
    e.button = button;
    e.clicks = clicks;
    return e;
}

// Writes what the window tells its handler and its done function into one log.
struct filter_window_recorder final : filter_window::handler {
    // The lines have the same form as the model's, so the two logs can be compared directly.
    void on_highlight(int32_t item, substring text) override {
        log.push_back("highlight " + std::to_string(item) + " " + text.to_string());
    }
    void on_select(int32_t item, substring text) override {
        log.push_back("select " + std::to_string(item) + " " + text.to_string());
    }
    void on_cancel() override { log.push_back("cancel"); }
    std::vector<std::string> log;
};

// The plain model of the filter window's rules, over a second source of the same items for the
// ranking.
struct filter_window_model {
    // Ranking is borrowed from the real filter_source, so a difference from the window points at
    // its row, history and report rules and not at the ranking.
    SP<filter_source> ranking;
    std::string query;
    bool moved = false;
    int32_t row = -1;
    std::vector<std::pair<std::string, std::string>> history; // most recent first
    std::string last_filter;
    std::vector<std::string> log;

    // Goes from row to item to text, since a row has a meaning only in the current ranking.
    std::string text_of(int32_t r) const {
        return ranking->items()[size_t(ranking->item_of_row(r))].text.to_string();
    }
    void highlight(int32_t r) {
        log.push_back("highlight " + std::to_string(ranking->item_of_row(r)) + " " + text_of(r));
    }
    void set_query(const std::string& q) {
        query = q;
        // The item is noted before the new filter is set, because the row number loses its meaning
        // there.
        int32_t remembered = moved && row >= 0 ? ranking->item_of_row(row) : -1;
        ranking->set_filter(substring(q));
        int32_t r = remembered >= 0 ? ranking->row_of_item(remembered) : -1;
        if (r >= 0 && r < ranking->size()) {
            row = r;
            // A followed item is selected without a log line, as its highlight was reported when
            // the user moved to it.
            return;
        }
        moved = false;
        // select_from_history needs a filter_history, so one is built from the pairs through its
        // loader: an object whose "selected_items" is a list of query and text pairs, most recent
        // first.
        filter_history h;
        value_object o;
        std::vector<value> pairs;
        for (const auto& [a, b] : history)
            pairs.push_back(value::from_string_list({a, b}));
        o.emplace("selected_items", value::construct_array_move(std::move(pairs)));
        h.load(value::construct_object_move(std::move(o)));
        row = ranking->size() ? ranking->select_from_history(h) : -1;
        if (row >= 0)
            highlight(row);
    }
    void move(bool forward) {
        if (ranking->size() == 0)
            return;
        // Clamping at the ends still logs a highlight, so pressing Down on the last row reports
        // that row again.
        row = std::clamp(row + (forward ? 1 : -1), 0, ranking->size() - 1);
        highlight(row);
        moved = true;
    }
    // The item chosen, or -1 when nothing could be.
    int32_t choose(int32_t r, bool by_click) {
        if (r < 0) {
            if (ranking->size() == 0)
                return -2;
            r = 0;
        }
        std::string text = text_of(r);
        // A query has one entry: choosing again under the same query replaces the old pair and
        // puts the new one in front.
        std::erase_if(history, [&](const auto& p) { return p.first == query; });
        history.insert(history.begin(), {query, text});
        // At most 128 choices are kept, and the oldest goes first.
        if (history.size() > 128)
            history.pop_back();
        int32_t item = ranking->item_of_row(r);
        // Enter reports the highlight once more before the choice, while a click goes straight to
        // the choice.
        if (!by_click)
            highlight(r);
        log.push_back("select " + std::to_string(item) + " " + text);
        last_filter = query;
        // The done line follows the select line, as the window tells its handler before it calls
        // the done function.
        log.push_back("done " + std::to_string(item));
        return item;
    }
};

class FilterWindow : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        // The fonts are pinned before the UI starts, so text is not measured with whatever the
        // machine has installed.
        pin_test_fonts(LUMARIN_SOURCE_DIR);
        start_ui();
    }
    void TearDown() override { end_ui(); }
};

} // namespace

// The window and the model get the same input for 600 steps, and their logs and visible state must
// agree after every step. When a showing ends, another opens over the same state, so history and
// last query build up across showings.
TEST_F(FilterWindow, AgreesWithAPlainModelOverRandomKeysClicksMovesAndQueries) {
    const std::vector<std::string> texts = {
        "File: Save",    "File: Save As", "File: Open", "Edit: Undo", "Edit: Redo", "Find: Next",
        "View: Sidebar", "Save All",      "a",          "ab",         "abc"};
    // Some of these match many items and narrow step by step, as "s" to "save" does, while "zz"
    // matches none, which brings the empty list into the run.
    const char* queries[] = {"",  "s",  "sa", "sav", "save", "f", "fi",
                             "e", "ed", "a",  "ab",  "zz",   "v", "o"};
    // The seed is fixed and the generator's sequence is set by the standard, so the step named in
    // a failure can be run again.
    std::mt19937 rng(10151);
    // The state and the recorder are declared before the window and so are destroyed after it; the
    // last window still reports its cancel into the recorder.
    overlay_state state;
    filter_window_model model;
    model.ranking = filter_window_source(texts);
    filter_window_recorder recorder;
    SP<filter_window> window;
    int32_t done_calls = 0;
    int32_t showings = 0;
    auto open = [&] {
        int32_t flags = rng() % 2 ? filter_window::flag_select_last_filter : 0;
        done_calls = 0;
        ++showings;
        window = make_sp<filter_window>(&recorder, &state, filter_window_source(texts), environment,
                                        flags, [&](filter_window&, int32_t index) {
                                            ++done_calls;
                                            recorder.log.push_back("done " + std::to_string(index));
                                        });
        model.moved = false;
        model.row = -1;
        // Building a window ranks once, with the last query or with an empty one, so the model
        // does the same. Clearing moved and row first keeps it from following an item of the
        // showing before.
        model.set_query(flags ? model.last_filter : "");
    };
    auto close = [&] {
        // Whatever ended the showing, the done function must have been called exactly once.
        EXPECT_EQ(done_calls, 1);
        window = nullptr;
        // The destructor reports a cancel only when no choice was made, and that comes after the
        // done line. After a choice the handler is already forgotten, so nothing is added.
        if (!model.log.empty() && model.log.back() == "done -1")
            model.log.push_back("cancel");
        // Opened after the cancel line is logged, so the new window's first highlight lands behind
        // it in both logs.
        open();
    };
    open();
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        // Out of ten draws, three type, two press an arrow, and one each goes to the move command,
        // Enter, Escape, a click and a plain cancel.
        const int op = int(rng() % 10);
        if (op <= 2) {
            // Typing always changes the text.
            std::string q = queries[rng() % std::size(queries)];
            // The same text is skipped, because the model would re-rank and log for it although
            // the field's text had not changed.
            if (q != model.query) {
                window->field()->set_text(q);
                model.set_query(q);
            }
        } else if (op <= 4) {
            bool down = rng() % 2;
            EXPECT_TRUE(window->preview_event(filter_window_key(down ? px_key_down : px_key_up)));
            // The release is taken as well but moves nothing, so the model moves once for the
            // pair.
            EXPECT_TRUE(
                window->preview_event(filter_window_key(down ? px_key_down : px_key_up, false)));
            model.move(down);
        } else if (op == 5) {
            bool forward = rng() % 2;
            value args;
            ASSERT_TRUE(parse_json(substring(forward ? R"({"by": "lines", "forward": true})"
                                                     : R"({"by": "lines", "forward": false})"),
                                   args));
            EXPECT_TRUE(window->run_command("move", args));
            model.move(forward);
        } else if (op == 6) {
            bool keypad = rng() % 2;
            EXPECT_TRUE(window->preview_event(
                filter_window_key(keypad ? px_key_keypad_enter : px_key_enter)));
            // On an empty list the model returns a negative number, and the window is expected to
            // stay open.
            if (model.choose(model.row, false) >= 0)
                close();
        } else if (op == 7) {
            EXPECT_TRUE(window->preview_event(filter_window_key(px_key_escape)));
            model.last_filter.clear();
            model.log.push_back("done -1");
            close();
        } else if (op == 8) {
            // A press or a right click is not taken; the left release on a row chooses it.
            int32_t r = int32_t(rng() % (texts.size() + 1));
            // There are 11 texts, so r runs from 0 to 11 and can pass the end even of an
            // unfiltered list; a narrow filter makes more of the rows invalid.
            EXPECT_FALSE(window->on_row_clicked(r, filter_window_button(1, 1)));
            EXPECT_FALSE(window->on_row_clicked(r, filter_window_button(3, 0)));
            bool valid = r < model.ranking->size();
            EXPECT_EQ(window->on_row_clicked(r, filter_window_button(1, 0)), valid);
            if (valid) {
                model.choose(r, true);
                close();
            }
        } else {
            // Another overlay replaces this one: the window goes without a choice.
            window->cancel();
            model.last_filter.clear();
            model.log.push_back("done -1");
            close();
        }
        // Asserted and not just expected, since after the first difference the later steps would
        // only repeat it.
        ASSERT_EQ(recorder.log, model.log);
        recorder.log.clear();
        model.log.clear();
        EXPECT_EQ(window->moved(), model.moved);
        EXPECT_EQ(window->selected_row(), model.row);
        EXPECT_EQ(window->query(), model.query);
        EXPECT_EQ(state.last_filter, model.last_filter);
        // The sizes must agree before the loop below may index both lists.
        ASSERT_EQ(state.history.size(), model.history.size());
        for (size_t i = 0; i < model.history.size(); ++i)
            EXPECT_EQ(state.history[i], model.history[i]);
    }
    // Makes sure the run opened enough windows for the rules between showings to be tested.
    EXPECT_GT(showings, 40);
}

// One state and one recorder serve several windows in turn, so the order of the blocks matters:
// the choice in the first block leaves "sav" as the last query, and the cancel in the second
// clears it.
TEST_F(FilterWindow, FlagsCommandsAndEmptyLists) {
    overlay_state state;
    state.last_filter = "sav";
    filter_window_recorder recorder;
    std::vector<int32_t> done;
    auto record_done = [&](filter_window&, int32_t i) { done.push_back(i); };

    // Flag 4 starts with the last query, all of it selected; the history picks the row.
    state.history.record("sav", "File: Save As");
    // Both "File: Save" and "File: Save As" match "sav"; the recorded choice is what makes item 1
    // the selected one.
    SP<filter_window> w = make_sp<filter_window>(
        &recorder, &state, filter_window_source({"File: Save", "File: Save As", "Open"}),
        environment, filter_window::flag_select_last_filter, record_done);
    EXPECT_EQ(w->query(), "sav");
    EXPECT_EQ(w->field()->view()->selection->selection[0], SelectionRegion(0, 3));
    EXPECT_EQ(w->source()->item_of_row(w->selected_row()), 1);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"highlight 1 File: Save As"});

    // "move" is enabled only for lines with a bool; "select" chooses like Enter.
    struct move_case {
        const char* args;
        bool enabled;
    };
    for (const move_case& c : std::vector<move_case>{{R"({"by": "lines", "forward": true})", true},
                                                     {R"({"by": "pages", "forward": true})", false},
                                                     {R"({"by": "lines", "forward": 1})", false},
                                                     {R"({"by": "lines"})", false},
                                                     {"null", false}}) {
        SCOPED_TRACE(c.args);
        value args;
        ASSERT_TRUE(parse_json(substring(c.args), args));
        // The command is asked and not run, so the selection stays on item 1 for the "select"
        // below.
        command* move = w->find_command("move");
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->is_enabled(args), c.enabled);
    }
    ASSERT_TRUE(w->run_command("select", value()));
    EXPECT_EQ(done, std::vector<int32_t>{1});
    EXPECT_EQ(recorder.log.back(), "select 1 File: Save As");
    EXPECT_EQ(w->get_handler(), nullptr) << "the handler is told once, then forgotten";
    w = nullptr;
    EXPECT_EQ(recorder.log.back(), "select 1 File: Save As") << "no cancel after a choice";

    // An empty list: Enter is consumed and chooses nothing; the destruction tells on_cancel.
    recorder.log.clear();
    done.clear();
    // The last query is still "sav" here, but without flag 4 the field starts empty.
    w = make_sp<filter_window>(&recorder, &state, filter_window_source({}), environment, 0,
                               record_done);
    EXPECT_TRUE(w->preview_event(filter_window_key(px_key_enter)));
    EXPECT_TRUE(w->preview_event(filter_window_key(px_key_up)));
    // A key the window has no use for goes to the base class, which does not take it.
    EXPECT_FALSE(w->preview_event(filter_window_key('a'))) << "other keys go to the field";
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(w->selected_row(), -1);
    // The command calls the done function with -1 at once, while the handler's cancel waits for
    // the destruction two steps on.
    ASSERT_TRUE(w->run_command("cancel", value()));
    EXPECT_EQ(done, std::vector<int32_t>{-1});
    EXPECT_EQ(state.last_filter, "");
    w = nullptr;
    EXPECT_EQ(recorder.log, std::vector<std::string>{"cancel"});

    // Flag 1 is the Switch Project look; without a handler moving leaves "moved" clear.
    w = make_sp<filter_window>(nullptr, &state, filter_window_source({"a", "b"}), environment,
                               filter_window::flag_switch_project, record_done);
    EXPECT_STREQ(w->class_string(), "switch_project_window window");
    // The first ranking selected row 0, so one step forward gives row 1.
    w->move_selection(true);
    EXPECT_EQ(w->selected_row(), 1);
    EXPECT_FALSE(w->moved());

    // Layout writes the size into the state; the list sits below the field.
    w->set_frame(rect{0, 0, 300, 200});
    w->layout();
    EXPECT_EQ(state.width, 300);
    EXPECT_EQ(state.height, 200);
    // The two frames meet without a gap, as the field's bottom edge is the list's top edge.
    EXPECT_EQ(w->list()->frame().y0, w->field_container()->frame().y1);
    EXPECT_GT(w->field_container()->height(), 0);
}

namespace {

// Hides the overlay as the pane does.
struct filter_window_overlay_host final : overlay_control::handler {
    void hide_overlay() override {
        if (shown) {
            ++hides;
            overlay_control* o = shown;
            shown = nullptr;
            o->hide();
        }
    }
    overlay_control* shown = nullptr;
    int32_t hides = 0;
};

} // namespace

// One panel is filled again and again, which shows that an ended showing reports to its done
// function once and leaves nothing behind for the next.
TEST_F(FilterWindow, QuickPanelReportsOnceAndPlacesItself) {
    SP<control> pane = make_sp<control>();
    SP<quick_panel_overlay> panel = make_sp<quick_panel_overlay>();
    filter_window_overlay_host host;
    panel->set_overlay_handler(&host);
    pane->add_child(panel.get());
    std::vector<int32_t> done;
    filter_window_recorder recorder;
    // The logs are emptied before the panel is filled, so if an earlier showing is still open, the
    // -1 that ends it stays visible in done.
    auto show = [&](const std::vector<std::string>& texts, int32_t selected, int32_t flags,
                    overlay_state* state = nullptr) {
        done.clear();
        recorder.log.clear();
        panel->show(&recorder, filter_window_source(texts), state, environment, selected, false,
                    flags, [&](int32_t i) { done.push_back(i); });
        // A choice or an Escape closes the panel through the host, so the host has to know the
        // panel before any key is sent.
        host.shown = panel.get();
        panel->show(nullptr, value());
    };
    const std::vector<std::string> six = {"one", "two", "three", "four", "five", "six"};

    // A choice: done once with the item, then the panel closes; a late Escape reaches nothing.
    show(six, 3, 0);
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"highlight 0 one", "highlight 3 four"}))
        << "the preselected row is highlighted after the first ranking's";
    // The panel lets go of its window while the key is still being handled; this reference keeps
    // the window alive until the call has returned.
    SP<filter_window> first(panel->window_control());
    EXPECT_TRUE(first->preview_event(filter_window_key(px_key_enter)));
    EXPECT_EQ(done, std::vector<int32_t>{3});
    EXPECT_EQ(host.hides, 1);
    EXPECT_EQ(panel->window_control(), nullptr);
    first = nullptr;

    // Escape, and a panel replaced by another overlay: -1, once.
    show(six, -1, 0);
    EXPECT_TRUE(panel->window_control()->preview_event(filter_window_key(px_key_escape)));
    EXPECT_EQ(done, std::vector<int32_t>{-1});
    show(six, -1, 0);
    // Hidden directly and not by a key, the panel still ends the showing with -1.
    panel->hide();
    EXPECT_EQ(done, std::vector<int32_t>{-1});
    EXPECT_EQ(recorder.log, std::vector<std::string>{"highlight 0 one"})
        << "a handler dropped by hiding hears no cancel";

    // Deactivation closes the panel unless flag 2 is set.
    show(six, -1, quick_panel_overlay::flag_keep_open_on_deactivate);
    panel->on_deactivated();
    EXPECT_TRUE(done.empty());
    EXPECT_NE(panel->window_control(), nullptr);
    // The panel from the block before is still open here, so filling it again is what ends that
    // showing.
    show(six, -1, 0);
    EXPECT_EQ(done, std::vector<int32_t>{-1}) << "filled again: the earlier showing ended";
    done.clear();
    panel->on_deactivated();
    EXPECT_EQ(done, std::vector<int32_t>{-1});

    // Flag 4: the state's last query in the field, selected, and no preselected row.
    overlay_state kept;
    kept.last_filter = "t";
    // Item 4 is asked for as the preselected row, but "five" has no "t" and is not even in the
    // list; "two" and "three" are, and item 1 comes first.
    show(six, 4, quick_panel_overlay::flag_last_filter, &kept);
    EXPECT_EQ(panel->window_control()->query(), "t");
    EXPECT_EQ(panel->window_control()->field()->view()->selection->selection[0],
              SelectionRegion(0, 1));
    EXPECT_EQ(
        panel->window_control()->source()->item_of_row(panel->window_control()->selected_row()), 1)
        << "the ranking's first row, not item 4";
    panel->hide();

    // Width: four fifths of the pane at most; 600 for short items.
    struct place_case {
        double pane_width, pane_height;
        size_t text_length;
        double width;
    };
    // A pane of 1000 allows 800, which the text of 400 letters fills while a short one takes 600.
    // A pane of 700 allows 560, less than 600, so the limit wins. A pane of 2000 does not widen
    // short items.
    for (const place_case& c : std::vector<place_case>{
             {1000, 800, 5, 600}, {700, 800, 5, 560}, {1000, 800, 400, 800}, {2000, 800, 5, 600}}) {
        SCOPED_TRACE(c.pane_width);
        // The pane gets its size before the panel is shown, because the width and position are
        // checked right after showing, with no further layout.
        pane->set_frame(rect{0, 0, c.pane_width, c.pane_height});
        show({std::string(c.text_length, 'w'), "x"}, -1, 0);
        EXPECT_EQ(panel->width(), c.width);
        // Centred and rounded down to a whole unit: (1000 - 600) / 2 gives 200.
        EXPECT_EQ(panel->frame().x0, std::floor((c.pane_width - c.width) / 2));
        // At a pane height of 800, four fifths would be 640, so the limit of 400 applies.
        EXPECT_LE(panel->height(), std::floor(std::min(c.pane_height * 4 / 5, 400.0)));
        panel->hide();
    }
}
