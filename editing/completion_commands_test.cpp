// Completion at the carets: the word before a caret, the lead of a trigger, the insertion of a
// chosen completion at several carets (one undo step, snippets with fields), the "index" argument,
// and the commands against a recording stand-in for the text control's list.

#include "completion_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_test_support.h"
#include "json.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_command.h"
#include "view_test_support.h"

namespace {

using edit_test::parse_marks;
using edit_test::utf8;

// A text that does not parse is reported without ending the test, and the caller then gets
// whatever parse_json left in v.
value completion_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// Records what the commands ask of the list.
class recording_list final : public completion_host {
public:
    bool auto_complete_visible() override { return visible; }
    // Each request becomes one string, so a test can compare the whole vector and catch a wrong
    // order or an extra request as well as a wrong argument.
    void auto_complete_select(int32_t direction) override {
        calls.push_back("select " + std::to_string(direction));
    }
    void run_auto_complete(uint32_t flags) override {
        calls.push_back("open " + std::to_string(flags));
    }
    // Clears visible too, so a command that asks after a hide sees a closed list.
    void hide_auto_complete() override {
        calls.push_back("hide");
        visible = false;
    }
    void commit_completion() override { calls.push_back("commit"); }
    // The call is recorded whether or not anything is inserted. With best_inserts set, the index
    // itself is written at the end of the text, so index 1 leaves "<1>" and the test can read from
    // the buffer which completion went in.
    int32_t insert_best_completion(int32_t index, uint32_t flags) override {
        calls.push_back("best " + std::to_string(index) + " " + std::to_string(flags));
        if (best_inserts) {
            int64_t end = view->buffer->size();
            view->buffer->insert(end, usubstring(U"<" + int_to_ustring(index) + U">"), true);
            return completion_inserted;
        }
        return completion_nothing;
    }
    void hide_popup() override { calls.push_back("hide_popup"); }

    bool visible = false;
    bool best_inserts = false;
    // Not owned; completion_session sets it once its view is open, and it is used only when
    // best_inserts is set.
    TextBufferView* view = nullptr;
    std::vector<std::string> calls;
};

// A plain view of a marked text ('¦' a caret, '‹' '›' a selection) with the text commands and the
// completion commands over a recording list.
struct completion_session : editing_test::ViewFixture {
    // The empty body makes the fixture a concrete class, so tests can build sessions as ordinary
    // objects, several in one test if needed.
    void TestBody() override {}
    // The view must be open before the list and the host are given it, and the marked selection is
    // in place before a command can run.
    explicit completion_session(const std::string& marked) {
        edit_test::marked_text m = parse_marks(marked);
        open(m.text);
        select(m.regions);
        list.view = view.get();
        // The callback captures this and hands out a reference to list, so a session has to stay
        // at the address where it was built.
        host = std::make_unique<headless_text_host>(view, true, [this](text_command_host& h) {
            std::vector<command*> out;
            add_completion_commands(h, list, out);
            return out;
        });
    }
    // The host works on the view, so it goes before TearDown. GoogleTest does not run these
    // sessions itself, so TearDown has to be called here.
    ~completion_session() override {
        host.reset();
        TearDown();
    }
    bool run(const char* name, const value& args = value()) {
        return host->run_command(substring(name), args);
    }
    // Draws the current selection back into the text with the marks the constructor accepts, so
    // expectations read like inputs. Only begin and end are drawn, so a selection made backwards
    // looks the same as one made forwards.
    std::string marks() const {
        std::u32string t = buffer->text();
        std::u32string out;
        std::vector<SelectionRegion> rs = regions();
        // Runs one position past the last character, or a caret at the end of the text would not
        // be drawn: for "foo" with a caret at 3, the pass with i = 3 adds the mark.
        for (size_t i = 0; i <= t.size(); ++i) {
            for (const SelectionRegion& r : rs) {
                int64_t p = static_cast<int64_t>(i);
                if (r.empty() && r.b == p)
                    out += U'\u00a6';
                else if (!r.empty() && r.begin() == p)
                    out += U'\u2039';
                else if (!r.empty() && r.end() == p)
                    out += U'\u203a';
            }
            if (i < t.size())
                out += t[i];
        }
        return utf8(out);
    }
    recording_list list;
    std::unique_ptr<headless_text_host> host;
};

TEST(CompletionWords, WordStartRegionAndLead) {
    struct word_case {
        const char* marked; // ¦ marks the point
        std::string start;  // the text from the word start to the point
        std::string region; // the whole word
    };
    // The hyphen is among the separators set below, yet "-foo-bar" gives "foo-bar": a hyphen
    // inside a word belongs to it, a leading one does not. "--" holds no word, so both ranges come
    // out empty.
    const word_case cases[] = {
        {"int pri¦ntf", "pri", "printf"},
        {"a.b¦", "b", "b"},
        {"x -foo-bar¦ y", "foo-bar", "foo-bar"},
        {"--¦", "", ""},
        {"¦abc", "", "abc"},
        {"$name¦", "name", "name"},
        {"tab\there¦", "here", "here"},
        {"caf\u00e9s¦;", "caf\u00e9s", "caf\u00e9s"},
    };
    for (const word_case& c : cases) {
        completion_session s(c.marked);
        TextBufferView& view = *s.view;
        // Set for each session before the first query, since the expected words depend on this
        // list.
        view.buffer->set_word_separators(U"./\\()\"'-:,;<>~!@#$%^&*|+=[]{}`?");
        int64_t point = view.selection->selection.regions()[0].b;
        SelectionRegion start = completion_word_start(view, point);
        SelectionRegion whole = completion_word_region(view, point);
        EXPECT_EQ(utf8(view.buffer->substr(start)), c.start) << c.marked;
        // The two ranges are tied together: the first ends exactly at the point, and the whole
        // word begins where the first one does.
        EXPECT_EQ(start.b, point) << c.marked;
        EXPECT_EQ(utf8(view.buffer->substr(whole)), c.region) << c.marked;
        EXPECT_EQ(whole.a, start.a) << c.marked;
    }
    // No text is needed here, because completion_lead is handed the trigger and the view supplies
    // the separators.
    completion_session s("¦");
    s.buffer->set_word_separators(U"$.");
    EXPECT_EQ(completion_lead(*s.view, usubstring(U"$name")), U"$");
    EXPECT_EQ(completion_lead(*s.view, usubstring(U"name")), U"");
    // The lead ends after the dot, since the hyphen is not a separator in this session. The tab in
    // the next case ends a lead although it is not listed either.
    EXPECT_EQ(completion_lead(*s.view, usubstring(U"a.-b")), U"a.");
    EXPECT_EQ(completion_lead(*s.view, usubstring(U"name\thint")), U"name\t");
}

TEST(CompletionInsertion, TwoCaretsLeadsAndSnippets) {
    // Two carets after "fo": both become "foo", in one undo step.
    auto s = std::make_unique<completion_session>("fo¦ x fo¦");
    // With an empty snippet the plain completion is used. It replaces the typed "fo"; appending
    // would give "fofoo".
    ASSERT_TRUE(
        s->run("insert_completion",
               completion_json(R"j({"trigger": "foo", "snippet": "", "completion": "foo"})j")));
    EXPECT_EQ(s->marks(), "foo¦ x foo¦");
    // A single undo has to restore both places, which fails if each caret makes its own step.
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(s->text(), "fo x fo");

    // A typed dollar sign is replaced by the trigger's own, not doubled; without one the word
    // alone goes.
    s = std::make_unique<completion_session>("$na¦ na¦");
    // With "$" as a separator the word before the first caret is "na", so the typed "$" lies
    // outside it and has to be matched against the lead of the trigger.
    s->buffer->set_word_separators(U"$");
    ASSERT_TRUE(s->run("insert_completion",
                       completion_json(R"j({"trigger": "$name", "completion": "$name"})j")));
    EXPECT_EQ(s->text(), "$name $name");

    // A snippet: the word goes at every caret, the snippet comes with field 1 selected, and
    // next_field moves to field 2.
    s = std::make_unique<completion_session>("fo¦;\nfo¦;\n");
    // Here the snippet decides the text, and the default of field 1 must end up selected at both
    // carets, not just at the last one.
    ASSERT_TRUE(
        s->run("insert_completion",
               completion_json(R"j({"trigger": "foo", "snippet": "foo(${1:a}, ${2:b})"})j")));
    EXPECT_EQ(s->marks(), "foo(‹a›, b);\nfoo(‹a›, b);\n");
    ASSERT_TRUE(s->run("next_field"));
    EXPECT_EQ(s->marks(), "foo(a, ‹b›);\nfoo(a, ‹b›);\n");
    // Moving between fields adds no undo step of its own: one undo takes back the word and the
    // snippet together.
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(s->text(), "fo;\nfo;\n");
}

TEST(CompletionCommands, IndexArgument) {
    struct index_case {
        const char* args;
        int32_t expected;
    };
    // The limits of int32_t are accepted and the next value up is not. 4294967297 would turn into
    // 1 if cut to 32 bits, so getting -1 shows that the range is tested first. 2.0 counts as
    // whole, 2.5 does not.
    const index_case cases[] = {
        {R"j({"index": 3})j", 3},
        {R"j({"index": -2})j", -2},
        {R"j({"index": 2.0})j", 2},
        {R"j({"index": 2147483647})j", 2147483647},
        {R"j({"index": -2147483648})j", -2147483647 - 1},
        {R"j({"index": 2147483648})j", -1},
        {R"j({"index": 4294967297})j", -1},
        {R"j({"index": 2.5})j", -1},
        {R"j({"index": 1e300})j", -1},
        {R"j({"index": -1e19})j", -1},
        {R"j({"index": "3"})j", -1},
        {R"j({"index": true})j", -1},
        {R"j({"index": null})j", -1},
        {R"j({})j", -1},
        {R"j([1])j", -1},
    };
    // The -1 passed in is the fallback, which is why each refused argument is expected to return
    // it.
    for (const index_case& c : cases)
        EXPECT_EQ(completion_index_argument(completion_json(c.args), -1), c.expected) << c.args;
    struct modulo_case {
        int64_t index;
        int32_t count;
        int32_t expected;
    };
    // The result has to lie in 0 to count - 1 even for negative indexes, where the % operator of
    // C++ gives a negative remainder: -7 % 3 is -1, and one more 3 makes it 2.
    const modulo_case modulos[] = {{0, 3, 0},  {4, 3, 1},          {-1, 3, 2},
                                   {-7, 3, 2}, {2147483647, 5, 2}, {-2147483648LL, 7, 5}};
    for (const modulo_case& m : modulos)
        EXPECT_EQ(completion_row_modulo(m.index, m.count), m.expected) << m.index;
}

TEST(CompletionCommands, DriveTheList) {
    completion_session s("ab¦");
    recording_list& list = s.list;
    headless_text_host& host = *s.host;
    struct step {
        const char* name;
        const char* args;
        bool visible;
        std::vector<std::string> calls;
    };
    // The number after "open" is a set of flags: disable_auto_insert adds 1 and
    // api_completions_only adds 4, but only as a real boolean, so the integer 1 is ignored. For
    // "best" the flag 2 is there unless exact is false. An index of 1e12 does not fit and falls
    // back to -1.
    const step steps[] = {
        {"auto_complete", "{}", false, {"open 0"}},
        {"auto_complete",
         R"j({"disable_auto_insert": true, "api_completions_only": 1})j",
         false,
         {"open 1"}},
        {"auto_complete",
         R"j({"disable_auto_insert": true, "api_completions_only": true})j",
         false,
         {"open 5"}},
        {"auto_complete", "{}", true, {"select 1"}},
        {"auto_complete", R"j({"next_completion_if_showing": false})j", true, {}},
        {"auto_complete_prev", "{}", true, {"select -1"}},
        {"commit_completion", "{}", false, {}},
        {"commit_completion", "{}", true, {"commit"}},
        {"insert_best_completion", "{}", false, {"best -1 2"}},
        {"insert_best_completion", R"j({"exact": false, "index": 2})j", false, {"best 2 0"}},
        {"insert_best_completion", R"j({"index": 1e12})j", false, {"best -1 2"}},
        {"hide_popup", "{}", false, {"hide_popup"}},
    };
    // The steps share one list, so its record and its visibility are set afresh each time. A step
    // that expects no calls must still report that the command ran.
    for (const step& st : steps) {
        list.calls.clear();
        list.visible = st.visible;
        ASSERT_TRUE(host.run_command(substring(st.name), completion_json(st.args))) << st.name;
        EXPECT_EQ(list.calls, st.calls) << st.name << " " << st.args;
    }

    // "hide_auto_complete" hides after the running code returns, not inside it.
    list.calls.clear();
    list.visible = true;
    ASSERT_TRUE(host.run_command(substring("hide_auto_complete"), value()));
    EXPECT_TRUE(list.calls.empty());
    // The queued hide reaches the list only when the work is run here, so the check for an empty
    // record has to come before it.
    buffer_test::run_due_ui_work();
    EXPECT_EQ(list.calls, std::vector<std::string>{"hide"});

    // Nothing to complete with a default: typed as an "insert" step.
    s.buffer->clear_undo_history();
    // best_inserts is still false, so the list answers completion_nothing and the default text is
    // typed instead.
    ASSERT_TRUE(host.run_command(substring("insert_best_completion"),
                                 completion_json(R"j({"default": "\t", "exact": true})j")));
    EXPECT_EQ(s.text(), "ab\t");
    EXPECT_EQ(s.buffer->top_soft_undo_command().command, R"j(insert {"characters": "\t"})j");

    // Next and previous re-run the best completion with the neighbouring index, never below 0;
    // after typing both are disabled.
    list.best_inserts = true;
    list.calls.clear();
    ASSERT_TRUE(host.run_command(substring("insert_best_completion"),
                                 completion_json(R"j({"index": 0})j")));
    EXPECT_EQ(s.text(), "ab\t<0>");
    // Index 0 has no predecessor, so 0 is run again. The earlier insertion is taken back first,
    // otherwise the text would end in "<0><0>".
    ASSERT_TRUE(host.run_command(substring("replace_completion_with_prev_completion"), value()));
    EXPECT_EQ(s.text(), "ab\t<0>");
    ASSERT_TRUE(host.run_command(substring("replace_completion_with_next_completion"), value()));
    EXPECT_EQ(s.text(), "ab\t<1>");
    EXPECT_EQ(list.calls, (std::vector<std::string>{"best 0 2", "best 0 2", "best 1 2"}));
    // A hand-made "insert" edit puts another step on top of the completion, and run_command then
    // returns false for both commands.
    s.buffer->begin_edit(substring(R"j(insert {"characters": "z"})j"));
    s.buffer->insert(0, usubstring(U"z"), true);
    s.buffer->end_edit(false, false);
    EXPECT_FALSE(host.run_command(substring("replace_completion_with_next_completion"), value()));
    EXPECT_FALSE(host.run_command(substring("replace_completion_with_prev_completion"), value()));
}

} // namespace
