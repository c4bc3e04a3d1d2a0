// The command framework and the undo commands: one edit per command run, gluing of typed runs
// by the injected clock, captions and status texts, redo, soft undo, repeat, the gluing commands,
// the registration table.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "editing_test_support.h"
#include "json.h"
#include "syntax_resolution_test_support.h"
#include "text_buffer.h"
#include "text_command.h"
#include "undo_commands.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

value args_of(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return v;
}

value chars(const char* text) {
    value_object o;
    o["characters"] = value::construct_from_cstring(text);
    return value::construct_object_move(std::move(o));
}

std::string caption(edit_session& s, const char* name) {
    command* c = s.host().find_command(name);
    EXPECT_NE(c, nullptr) << name;
    char_buffer out;
    return c ? std::string(c->caption(value(), out)) : std::string();
}

bool enabled(edit_session& s, const char* name) {
    command* c = s.host().find_command(name);
    return c && c->is_enabled(value());
}

// One step of an undo scenario: run a command (with JSON arguments), press a key, move the
// caret, or advance the clock; then compare the marked text when `expect` is given.
struct step {
    enum { run, key, select, wait } kind;
    const char* what;
    int64_t n = 0;
    const char* expect = nullptr;
};

step run_(const char* name, const char* expect = nullptr) {
    return {step::run, name, 0, expect};
}
step key_(const char* k, const char* expect = nullptr) {
    return {step::key, k, 0, expect};
}
step at_(int64_t p, const char* expect = nullptr) {
    return {step::select, "", p, expect};
}
step wait_(int64_t ms) {
    return {step::wait, "", ms, nullptr};
}

struct scenario {
    const char* name;
    const char* before;
    std::vector<step> steps;
    const char* after;
};

} // namespace

TEST(UndoCommands, Scenarios) {
    const std::vector<scenario> cases = {
        {"a typed run is one step", "¦", {key_("a"), key_("b"), key_("c"), run_("undo")}, "¦"},
        {"2000 ms apart still glue",
         "¦",
         {key_("a"), wait_(1000), key_("b"), wait_(1000), key_("c"), run_("undo")},
         "¦"},
        {"2001 ms apart do not",
         "¦",
         {key_("a"), key_("b"), wait_(2001), key_("c"), run_("undo")},
         "ab¦"},
        {"a caret move ends the run", "x¦", {key_("a"), at_(0), key_("b"), run_("undo")}, "¦xa"},
        {"undo takes the caret move back with the text",
         "x¦",
         {key_("a"), at_(0), key_("b"), run_("undo"), run_("undo")},
         "x¦"},
        {"a blank after a word starts a new step",
         "¦",
         {key_("a"), key_("b"), key_("space"), key_("c"), run_("undo")},
         "ab¦"},
        {"redo", "¦", {key_("a"), run_("undo", "¦"), run_("redo")}, "a¦"},
        {"redo_or_repeat redoes after an undo",
         "¦",
         {key_("a"), run_("undo"), run_("redo_or_repeat")},
         "a¦"},
        {"soft undo steps back a caret move",
         "ab¦",
         {key_("x"), at_(0, "¦abx"), run_("soft_undo", "abx¦"), run_("soft_undo")},
         "ab¦"},
        {"soft redo", "ab¦", {key_("x"), at_(0), run_("soft_undo"), run_("soft_redo")}, "¦abx"},
        {"repeat runs three glued deletes again",
         "abcdef¦",
         {key_("backspace"), key_("backspace"), key_("backspace", "abc¦"), run_("repeat")},
         "¦"},
        {"repeat after a caret move repeats the text change",
         "ab¦",
         {key_("x"), at_(0), run_("repeat")},
         "x¦abx"},
        {"repeat after an undo repeats the command before it",
         "¦",
         {key_("a"), wait_(3000), key_("enter"), run_("undo"), run_("repeat")},
         "aa¦"},
        {"an empty history: undo does nothing", "ab¦", {run_("undo"), run_("redo")}, "ab¦"},
    };
    for (const scenario& c : cases) {
        SCOPED_TRACE(c.name);
        edit_test::fake_clock clock;
        auto session = open("a.txt", c.before);
        for (const step& s : c.steps) {
            switch (s.kind) {
            case step::run:
                session->run(s.what);
                break;
            case step::key:
                session->press(s.what);
                break;
            case step::select:
                session->buffer().begin_edit("move_to");
                view_set_selection(session->view(), RegionSet(SelectionRegion(s.n, s.n)));
                session->buffer().end_edit(true, false);
                break;
            case step::wait:
                clock.advance(static_cast<uint32_t>(s.n));
                break;
            }
            if (s.expect) {
                EXPECT_EQ(with_marks(*session), s.expect) << s.what;
            }
            std::string why;
            ASSERT_TRUE(session->buffer().check_invariant(&why)) << why;
        }
        EXPECT_EQ(with_marks(*session), c.after);
    }
}

TEST(UndoCommands, CaptionsStatusAndEnabling) {
    edit_test::fake_clock clock;
    auto s = open("a.txt", "¦");
    // Nothing to undo: disabled, and the captions are the commands' own.
    EXPECT_FALSE(enabled(*s, "undo"));
    EXPECT_FALSE(enabled(*s, "repeat"));
    EXPECT_FALSE(enabled(*s, "redo_or_repeat"));
    EXPECT_EQ(caption(*s, "undo"), "Undo");
    EXPECT_EQ(caption(*s, "repeat"), "Repeat");

    s->press("a");
    s->press("b");
    s->press("c");
    EXPECT_TRUE(enabled(*s, "undo"));
    EXPECT_EQ(caption(*s, "undo"), "Undo Insert Characters");
    EXPECT_EQ(caption(*s, "repeat"), "Repeat Insert Characters");
    EXPECT_EQ(caption(*s, "redo_or_repeat"), "Repeat Insert Characters");
    EXPECT_EQ(s->buffer().top_undo_command().command, "insert {\"characters\": \"abc\"}");
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(s->host().statuses, std::vector<std::string>{"Undo: Insert Characters"});
    EXPECT_EQ(caption(*s, "redo"), "Redo Insert Characters");
    EXPECT_EQ(caption(*s, "redo_or_repeat"), "Redo Insert Characters");
    ASSERT_TRUE(s->run("redo"));
    EXPECT_EQ(s->host().statuses.back(), "Redo: Insert Characters");
    // The redo stack is empty and the last change came from redo: nothing to redo or repeat.
    EXPECT_FALSE(enabled(*s, "redo_or_repeat"));
    EXPECT_EQ(caption(*s, "redo_or_repeat"), "Redo");

    s->press("backspace");
    EXPECT_EQ(caption(*s, "undo"), "Undo Left Delete");
}

TEST(UndoCommands, RepeatOfAVanishedCommandIsLogged) {
    auto s = open("a.txt", "¦");
    s->buffer().begin_edit("gone_plugin_command {\"x\": 1}");
    s->buffer().insert(0, U"q", false);
    s->buffer().end_edit(true, false);
    resolution_test::log_recorder log;
    EXPECT_EQ(caption(*s, "repeat"), "Repeat");
    ASSERT_TRUE(s->run("repeat"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Unknown command gone_plugin_command"});
    EXPECT_EQ(edit_test::utf8(s->text()), "q");
}

namespace {

// A plugin command whose body fails half-way, as an allocation or a regex might.
class failing_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "failing"; }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        view->buffer->insert(0, U"half", false);
        throw std::runtime_error("out of patience");
    }
};

// A plugin command that the built-in one of the same name must replace.
class fake_insert final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "insert"; }
    void run_on_view(const SP<TextBufferView>&, const value&) override { ADD_FAILURE(); }
};

} // namespace

TEST(TextCommandFramework, AThrowingBodyStillClosesItsEdit) {
    auto session = open("a.txt", "x¦");
    headless_text_host host(session->view_ref(), true, [](text_command_host& h) {
        return std::vector<command*>{new failing_command(&h)};
    });
    resolution_test::log_recorder log;
    ASSERT_TRUE(host.run_command("failing", value()));
    EXPECT_EQ(session->buffer().undo_history().edit_depth, 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"command failing failed: out of patience"});
    // Later commands are steps of their own, and undo works.
    ASSERT_TRUE(host.run_command("insert", chars("y")));
    EXPECT_EQ(edit_test::utf8(session->text()), "halfxy");
    ASSERT_TRUE(host.run_command("undo", value()));
    EXPECT_EQ(edit_test::utf8(session->text()), "halfx");
    ASSERT_TRUE(host.run_command("undo", value()));
    EXPECT_EQ(edit_test::utf8(session->text()), "x");
}

TEST(TextCommandFramework, RegistrationKeepsTheTableOrderAndReplacesPluginCommands) {
    const std::vector<const char*> names = text_command_names(false);
    ASSERT_GE(names.size(), 10u);
    const std::vector<std::string> first(names.begin(), names.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::string>{"insert", "append", "overwrite", "left_delete",
                                               "right_delete"}));
    EXPECT_EQ(std::string(names.back()), "glue_marked_undo_groups");
    // Leaving out widget-only commands never reorders the rest.
    const std::vector<const char*> widget = text_command_names(true);
    EXPECT_LE(widget.size(), names.size());
    size_t at = 0;
    for (const char* name : widget) {
        while (at < names.size() && std::string(names[at]) != name)
            ++at;
        EXPECT_LT(at, names.size()) << name;
    }

    auto session = open("a.txt", "¦");
    headless_text_host host(session->view_ref(), true, [](text_command_host& h) {
        return std::vector<command*>{new fake_insert(&h)};
    });
    ASSERT_TRUE(host.run_command("insert", chars("z")));
    EXPECT_EQ(edit_test::utf8(session->text()), "z");
}

TEST(TextCommandFramework, GluingCommands) {
    edit_test::fake_clock clock;
    auto s = open("a.txt", "¦");
    // Unmark, then glue: nothing changes.
    s->press("a");
    clock.advance(5000);
    s->press("b");
    ASSERT_TRUE(s->run("unmark_undo_groups_for_gluing"));
    ASSERT_TRUE(s->run("glue_marked_undo_groups"));
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(with_marks(*s), "a¦");

    // Marked steps become one, whatever the clock says.
    ASSERT_TRUE(s->run("mark_undo_groups_for_gluing"));
    s->press("x");
    clock.advance(5000);
    s->run("insert", chars("y"));
    clock.advance(5000);
    s->press("backspace");
    ASSERT_TRUE(s->run("glue_marked_undo_groups"));
    EXPECT_EQ(with_marks(*s), "ax¦");
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(with_marks(*s), "a¦");
}

TEST(TextCommandFramework, ArgumentsOfAnyKindGetTheDefaults) {
    const char* bad_args[] = {"null",
                              "[]",
                              "1",
                              "\"x\"",
                              "{\"characters\": 5}",
                              "{\"characters\": null}",
                              "{\"delete_to_tab_stop\": \"no\"}",
                              "{\"characters\": \"\xff\"}"};
    for (const char* json : bad_args) {
        SCOPED_TRACE(json);
        auto s = open("a.txt", "ab¦");
        for (const char* name : {"insert", "overwrite", "append"}) {
            s->run(name, args_of(json));
            EXPECT_EQ(edit_test::utf8(s->text()), "ab") << name;
        }
        s->run("left_delete", args_of(json));
        EXPECT_EQ(edit_test::utf8(s->text()), "a");
    }
}
