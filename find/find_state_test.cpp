// The find state: options and their batching, histories and the session form, the find commands
// over a view, and the highlights computed in slices through an injected scheduler.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "editing_test_support.h"
#include "find_commands.h"
#include "find_state.h"
#include "json.h"
#include "region_entry.h"
#include "text_buffer_selection.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

value args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return v;
}

// Runs the posted slices only when asked.
struct manual_scheduler {
    std::deque<std::function<void()>> queue;
    find_state::scheduler get() {
        return [this](std::function<void()> work) { queue.push_back(std::move(work)); };
    }
    int run_all() {
        int n = 0;
        while (!queue.empty()) {
            auto work = std::move(queue.front());
            queue.pop_front();
            work();
            ++n;
        }
        return n;
    }
};

std::string highlights(edit_session& s) {
    std::string out;
    if (const region_entry* e = s.view().selection->find_named_regions(substring("find")))
        for (const SelectionRegion& r : e->regions)
            out += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

struct find_state_window final : find_command_window {
    SP<TextBufferView> view;
    bool panel = false;
    int hidden = 0;
    SP<TextBufferView> active_text_view() override { return view; }
    bool find_panel_shown() override { return panel; }
    void hide_panel() override {
        ++hidden;
        panel = false;
    }
};

struct commands {
    std::vector<std::unique_ptr<command>> owned;
    commands(find_state& state, find_command_window& w) {
        std::vector<command*> list;
        add_find_commands(state, w, list);
        state.add_toggle_commands(list);
        for (command* c : list)
            owned.emplace_back(c);
    }
    void run(const char* name, const char* json = "null") {
        for (auto& c : owned)
            if (std::string(c->name()) == name) {
                c->run(args(json));
                return;
            }
        ADD_FAILURE() << "no command " << name;
    }
};

} // namespace

TEST(FindState, OptionsHistoriesAndSession) {
    manual_scheduler slices;
    find_state state(slices.get());
    // A new window's options.
    const bool expected[] = {false, false, false, false, false, true,
                             true,  false, true,  true,  true};
    for (int i = 0; i < find_options::count; ++i) {
        EXPECT_EQ(state.user.get(find_options::index(i)), expected[i]) << find_options::keys[i];
        EXPECT_EQ(state.effective.get(find_options::index(i)), expected[i]);
    }
    EXPECT_EQ(state.find_flags(), uint32_t(find_flag_wrap));
    // A listener of several options hears a batch once, with the final state.
    int heard = 0;
    bool saw_both = false;
    observer listener([&] {
        ++heard;
        saw_both = state.effective.get(find_options::regex) &&
                   state.effective.get(find_options::case_sensitive);
    });
    state.effective.values[find_options::regex].add_listener(&listener);
    state.effective.values[find_options::case_sensitive].add_listener(&listener);
    state.user.apply_args(args(R"({"regex": true, "case_sensitive": true, "wrap": "yes"})"));
    EXPECT_TRUE(saw_both);
    EXPECT_TRUE(state.user.get(find_options::wrap)); // a string is no bool
    state.effective.values[find_options::regex].remove_listener(&listener);
    state.effective.values[find_options::case_sensitive].remove_listener(&listener);
    EXPECT_EQ(state.find_flags(),
              uint32_t(find_flag_regex | find_flag_case_sensitive | find_flag_wrap));

    // Histories: at most 128, no repeat of the newest; the replace history keeps an empty string.
    for (int i = 0; i < 200; ++i) {
        pending_notifications p;
        state.set_find_string(string_to_ustring("f" + std::to_string(i)), p);
        p.notify();
        state.push_find_history();
        state.push_find_history();
    }
    EXPECT_EQ(state.find_history.size(), 128u);
    EXPECT_EQ(state.find_history[0], "f199");
    pending_notifications p;
    state.set_find_string(ustring(), p);
    p.notify();
    state.push_find_history();
    EXPECT_EQ(state.find_history[0], "f199");
    state.push_replace_history();
    EXPECT_EQ(state.replace_history.size(), 1u);
    EXPECT_EQ(state.replace_history[0], "");
    // An entry of 65,536 bytes or more stays out of the session.
    state.set_find_string(string_to_ustring(std::string(65536, 'x')), p);
    p.notify();
    state.push_find_history();

    const value saved = state.to_value();
    EXPECT_NE(saved.find_key(substring("use_buffer2")), nullptr);
    EXPECT_EQ(saved.find_key(substring("use_buffer")), nullptr);
    EXPECT_EQ(saved.find_key(substring("select_text")), nullptr);
    find_state restored(slices.get());
    restored.load_value(saved);
    EXPECT_EQ(ustring_to_string(restored.find_string.get()), "f199");
    EXPECT_EQ(restored.find_history.size(), 127u); // without the long one
    EXPECT_TRUE(restored.user.get(find_options::regex));
    EXPECT_EQ(restored.to_value(), saved);
    // Values of other kinds are ignored key by key.
    find_state odd(slices.get());
    odd.load_value(args(R"({"regex": 1, "wrap": false, "find_history": "no", "use_buffer2": false,
                           "replace_history": [3, "r", null]})"));
    EXPECT_FALSE(odd.user.get(find_options::regex));
    EXPECT_FALSE(odd.user.get(find_options::wrap));
    EXPECT_FALSE(odd.user.get(find_options::use_buffer));
    EXPECT_TRUE(odd.find_history.empty());
    EXPECT_EQ(ustring_to_string(odd.replace_string.get()), "r");
    odd.load_value(args("[1, 2]"));
    odd.load_value(value());
}

TEST(FindState, CommandsOverAView) {
    manual_scheduler slices;
    find_state state(slices.get());
    find_state_window w;
    commands c(state, w);
    auto s = open("a.txt", "one t¦wo three two twofold two");
    w.view = s->view_ref();
    // find_under with a caret: the word, as a whole word.
    c.run("find_under");
    EXPECT_EQ(with_marks(*s), "one two three ‹two› twofold two");
    EXPECT_TRUE(state.effective.get(find_options::whole_word));
    EXPECT_FALSE(state.user.get(find_options::whole_word));
    c.run("find_next");
    EXPECT_EQ(with_marks(*s), "one two three two twofold ‹two›");
    // With a selected word: the text, not as a whole word.
    view_set_selection(s->view(), RegionSet(SelectionRegion(4, 7)));
    c.run("find_under");
    EXPECT_EQ(with_marks(*s), "one two three ‹two› twofold two");
    c.run("find_next");
    EXPECT_EQ(with_marks(*s), "one two three two ‹two›fold two");
    // A toggle of any user option restores the user's choices over find_under's.
    c.run("toggle_regex");
    c.run("toggle_regex");
    EXPECT_FALSE(state.effective.get(find_options::whole_word));
    EXPECT_FALSE(state.effective.get(find_options::regex));
    // The same after find_under took the user's regex away for its literal search: a toggle of
    // another option brings it back.
    c.run("toggle_regex");
    view_set_selection(s->view(), RegionSet(SelectionRegion(5, 5)));
    c.run("find_under");
    EXPECT_EQ(with_marks(*s), "one two three ‹two› twofold two");
    EXPECT_TRUE(state.user.get(find_options::regex));
    EXPECT_FALSE(state.effective.get(find_options::regex));
    EXPECT_TRUE(state.effective.get(find_options::whole_word));
    c.run("toggle_case_sensitive");
    EXPECT_TRUE(state.effective.get(find_options::regex));
    EXPECT_FALSE(state.effective.get(find_options::whole_word));
    EXPECT_TRUE(state.effective.get(find_options::case_sensitive));
    c.run("toggle_case_sensitive");
    c.run("toggle_regex");
    EXPECT_FALSE(state.effective.get(find_options::regex));
    // find_next without selecting puts the caret at the match.
    view_set_selection(s->view(), RegionSet(SelectionRegion(0, 0)));
    c.run("find_next", R"({"select_text": false})");
    EXPECT_EQ(with_marks(*s), "one ¦two three two twofold two");
    // find_all_under selects every occurrence of the word under the caret.
    c.run("find_all_under");
    EXPECT_EQ(with_marks(*s), "one ‹two› three ‹two› twofold ‹two›");
    // find_all with close_panel hides a shown find panel only.
    c.run("find_all", R"({"close_panel": true})");
    EXPECT_EQ(w.hidden, 0);
    w.panel = true;
    c.run("find_all", R"({"close_panel": true})");
    EXPECT_EQ(w.hidden, 1);

    // find_under_expand: first only the word, then the next occurrence, as one undo group each
    // named by the command; skip drops the current last region.
    auto e = open("a.txt", "ab¦c x abc y abc z abcd");
    w.view = e->view_ref();
    c.run("find_under_expand");
    EXPECT_EQ(with_marks(*e), "‹abc› x abc y abc z abcd");
    EXPECT_EQ(e->buffer().top_soft_undo_command().command, "find_under_expand");
    c.run("find_under_expand");
    EXPECT_EQ(with_marks(*e), "‹abc› x ‹abc› y abc z abcd");
    c.run("find_under_expand_skip");
    EXPECT_EQ(with_marks(*e), "‹abc› x abc y ‹abc› z abcd");

    // slurp, replace next and replace all through the state.
    auto r = open("a.txt", "Hello hello ¦HELLO");
    w.view = r->view_ref();
    view_set_selection(r->view(), RegionSet(SelectionRegion(0, 5)));
    c.run("slurp_find_string");
    pending_notifications p;
    observable_set(state.replace_string, ustring(U"bye"), p);
    p.notify();
    c.run("toggle_preserve_case");
    c.run("replace_all");
    EXPECT_EQ(edit_test::utf8(r->text()), "Bye bye BYE");
    EXPECT_EQ(state.replace_history[0], "bye");

    // Replace all in the selection the panel opened on: the selection and the area searched keep
    // their text, grown by the longer replacements at their start and end.
    c.run("toggle_preserve_case");
    auto a = open("a.txt", "ab ‹ab x ab› ab");
    w.view = a->view_ref();
    state.set_view(a->view_ref(), true);
    c.run("toggle_in_selection");
    observable_set(state.find_string, ustring(U"ab"), p);
    observable_set(state.replace_string, ustring(U"long"), p);
    p.notify();
    c.run("replace_all");
    EXPECT_EQ(with_marks(*a), "ab ‹long x long› ab");
    const region_entry* area = a->view().selection->find_named_regions(substring("findarea"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->regions.size(), 1u);
    EXPECT_EQ(area->regions[0], SelectionRegion(3, 14));
    c.run("toggle_in_selection");
    state.set_view(nullptr, false);
}

// Highlights never run on the keystroke path: a change only asks for them; the slices find the
// matches later, the newest request winning.
TEST(FindState, HighlightsInSlices) {
    manual_scheduler slices;
    // Slices of 16 code points over a text of many short lines.
    find_state state(slices.get(), 16);
    std::string text = "¦";
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + " needle x\n";
    auto s = open("a.txt", text);
    state.set_view(s->view_ref(), true);
    slices.run_all();
    auto type = [&](const char* t) {
        pending_notifications p;
        state.set_find_string(string_to_ustring(t), p);
        p.notify();
    };
    type("need");
    EXPECT_EQ(highlights(*s), ""); // nothing searched while typing
    EXPECT_TRUE(state.highlights_pending());
    type("needl");
    type("needle");
    const int64_t before = state.highlight_searches_finished();
    EXPECT_GT(slices.run_all(), 10);                            // many slices
    EXPECT_EQ(state.highlight_searches_finished(), before + 1); // only the newest finished
    RegionSet all;
    s->buffer().storage().find_all(U"needle", TokenStorage::search_ignore_case, all);
    std::string expected;
    for (const SelectionRegion& r : all)
        expected += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    EXPECT_EQ(highlights(*s), expected);

    // Line anchors and empty matches come out as one whole-buffer search would give them.

    for (const char* pattern : {"^line 1\\d*", "x$", "\\bneedle\\b", "$"}) {
        SCOPED_TRACE(pattern);
        state.user.values[find_options::regex].set(true);
        state.user.values[find_options::regex].notify_listeners();
        type(pattern);
        slices.run_all();
        RegionSet whole;
        s->buffer().storage().find_all(string_to_ustring(pattern), TokenStorage::search_ignore_case,
                                       whole);
        std::string want;
        for (const SelectionRegion& r : whole)
            want += "[" + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
        EXPECT_EQ(highlights(*s), want);
    }
    // "." with regex clears; an invalid pattern clears without a word.
    type(".");
    EXPECT_EQ(highlights(*s), "");
    type("[a");
    slices.run_all();
    EXPECT_EQ(highlights(*s), "");
    // An edit asks again; the running search of the old text is dropped.
    state.user.values[find_options::regex].set(false);
    state.user.values[find_options::regex].notify_listeners();
    type("needle");
    slices.run_all();
    s->buffer().insert(0, usubstring(ustring(U"needle ")), true);
    s->buffer().fire_modified_listeners();
    EXPECT_TRUE(state.highlights_pending());
    slices.run_all();
    EXPECT_EQ(highlights(*s).substr(0, 5), "[0,6]");
    // Hiding the panel (no panel shown) clears them; a state destroyed with slices posted leaves
    // them harmless.
    state.set_view(s->view_ref(), false);
    EXPECT_EQ(highlights(*s), "");
    {
        find_state doomed(slices.get(), 16);
        doomed.set_view(s->view_ref(), true);
        pending_notifications p;
        doomed.set_find_string(U"needle", p);
        p.notify();
        doomed.set_view(nullptr, false);
        doomed.set_view(s->view_ref(), true);
    }
    slices.run_all();
}
