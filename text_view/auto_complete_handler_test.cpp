// The auto-complete handler without a window: the candidates of each source in their order and
// under their conditions, the decision between inserting, showing and nothing, and the open list
// following typing and carets, with history and commits through the real "insert_completion".

#include "auto_complete_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "completion_commands.h"
#include "completion_loader.h"
#include "filter_history.h"
#include "json.h"
#include "plist.h"
#include "resource_loader.h"
#include "snippet_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_command.h"
#include "view_editing.h"
#include "view_test_support.h"

namespace {

// A parse error fails the test with the text in the message but does not stop it; the caller then
// goes on with whatever value was left.
value json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

// Takes the place of the popup: it counts calls and keeps the last word start and row, and
// `placeable` decides whether show succeeds.
class recording_presenter final : public auto_complete_presenter {
public:
    bool show(auto_complete_source&, int64_t word_start, int32_t) override {
        // Counts moves as well as the first display, since refilter calls show again for a list
        // that is already open.
        ++shows;
        start = word_start;
        return placeable;
    }
    void select(int32_t row) override { selected = row; }
    void hide() override { ++hides; }
    int shows = 0;
    int hides = 0;
    int64_t start = -1;
    int32_t selected = -1;
    bool placeable = true;
};

// Preference metadata giving every scope one "cancelCompletion" pattern.
class cancel_completion_meta final : public MetaInfoSource {
public:
    explicit cancel_completion_meta(const char* pattern) {
        m_pattern.set_string(substring(pattern));
    }
    // The scope is ignored, so the pattern applies wherever the caret is; other settings are
    // reported as absent.
    const plist_value* best_setting_for_scope(substring setting, substring) const override {
        return setting == substring("cancelCompletion") ? &m_pattern : nullptr;
    }
    stream_source_base& change_value() override { return m_changes; }

private:
    plist_value m_pattern;
    stream_source_base m_changes;
};

// The list's side of the commands, over the handler.
class handler_host final : public completion_host {
public:
    // The one call here that accepts a missing handler; the others dereference it, so the fixture
    // must set it before a command uses the list.
    bool auto_complete_visible() override { return handler && handler->visible(); }
    void auto_complete_select(int32_t direction) override { handler->select(direction); }
    void run_auto_complete(uint32_t flags) override { handler->start_completion(false, -1, flags); }
    void hide_auto_complete() override { handler->hide(); }
    void commit_completion() override {
        // The commit comes first because hide drops the source and the triggers it reads. Passing
        // true marks the choice as the user's, which lets it reach the history.
        handler->commit(true, -1);
        handler->hide();
    }
    int32_t insert_best_completion(int32_t index, uint32_t flags) override {
        return handler->start_completion(true, index, flags);
    }
    auto_complete_handler* handler = nullptr;
};

// A plain view of marked text ('¦' carets) with snippets, completion files, a plugin and the
// text commands.
struct completion_fixture : editing_test::ViewFixture {
    // GoogleTest leaves TestBody pure virtual; the empty body lets a test create this fixture as a
    // local object, several times if needed.
    void TestBody() override {}
    // `meta`: the buffer's preference metadata (none when null).
    explicit completion_fixture(const std::string& marked, MetaInfoSource* meta = nullptr) {
        // The buffer is replaced before open() fills it, so the metadata is in place for the text
        // under test.
        if (meta)
            buffer = make_sp<TextBuffer>(make_sp<buffer_test::plain_lexer>(), nullptr, meta);
        // '¦' (U+00A6) marks each caret.
        std::u32string text;
        // Offsets count the text without its marks: in "x\npr¦" the caret lands at 4, the number
        // of characters collected so far.
        std::vector<SelectionRegion> carets;
        for (char32_t c : string_to_ustring(marked)) {
            if (c == U'\u00a6')
                carets.emplace_back(int64_t(text.size()), int64_t(text.size()));
            else
                text += c;
        }
        open(text);
        select(carets);
        // The set contains '$' but not '_': "$name" therefore has a lead, while "pr_long" stays
        // one word.
        buffer->set_word_separators(U"./\\()\"':,;<>~!@#$%^&*|+=[]{}`?");
        // The commands are given list_host rather than the handler, which does not exist yet; its
        // pointer is filled in at the end of this constructor.
        host = std::make_unique<headless_text_host>(view, true, [this](text_command_host& h) {
            std::vector<command*> out;
            add_completion_commands(h, list_host, out);
            return out;
        });
        auto_complete_handler::services s;
        s.snippets = &snippets;
        s.completions = &files;
        s.history = &history;
        // Notes each prefix it is asked for and answers with whatever the test put in `plugin`, so
        // a test can also prove that the plugin was not asked.
        s.plugin = [this](substring prefix, const std::vector<int64_t>&) {
            asked.push_back(prefix.to_string());
            return plugin;
        };
        // Commits go through the real command, so the tests see the actual buffer text, selections
        // and undo steps.
        s.run_command = [this](substring name, const value& args) {
            return host->run_command(name, args);
        };
        s.status = [this](const std::string& t) { statuses.push_back(t); };
        handler = std::make_unique<auto_complete_handler>(view, s, &presenter);
        list_host.handler = handler.get();
    }
    ~completion_fixture() override {
        // The handler goes first because its destructor may still hide the list and touch the
        // view's regions. TearDown is called by hand, as GoogleTest does not run it for a local
        // object.
        handler.reset();
        host.reset();
        TearDown();
    }
    void add_snippet(const char* trigger, const char* content, const char* description = "") {
        auto sn = std::make_unique<Snippet>();
        sn->tab_trigger = cstring_to_ustring(trigger);
        sn->content = content;
        sn->description = description;
        // The path is the map key and comes from the trigger, so adding the same trigger twice
        // replaces the first snippet.
        sn->path = std::string("Packages/T/") + trigger + ".lumarin-snippet";
        snippet_map[sn->path] = std::move(sn);
        // replace_all takes the map over, so it receives copies and snippet_map keeps the full set
        // for the next call.
        SnippetManager::snippet_map copy;
        for (auto& [k, v] : snippet_map)
            copy[k] = std::make_unique<Snippet>(*v);
        snippets.replace_all(std::move(copy));
    }
    // Each text stands for one completion file; apply receives them together in a single call.
    void add_files(const std::vector<const char*>& texts) {
        std::vector<value> values;
        for (const char* t : texts)
            values.push_back(json(t));
        files.apply(values);
    }
    // The reverse of the constructor's notation, drawing a mark at the caret end of each region.
    // The loop runs one step past the last character so that a caret at the end of the text is
    // drawn too.
    std::string marks() const {
        std::u32string t = buffer->text();
        std::u32string out;
        for (size_t i = 0; i <= t.size(); ++i) {
            for (const SelectionRegion& r : regions())
                if (r.b == static_cast<int64_t>(i))
                    out += U'\u00a6';
            if (i < t.size())
                out += t[i];
        }
        return ustring_to_string(out);
    }
    // The rows' display texts, best first.
    std::vector<std::string> rows() const {
        // Stays empty when no source is open, for instance after hide() or an automatic insertion.
        std::vector<std::string> out;
        auto_complete_source* s = handler->source();
        for (int32_t r = 0; s && r < s->size(); ++r)
            out.push_back(s->items()[size_t(s->item_of_row(r))].text.to_string());
        return out;
    }
    // Plays the text control's part: after the insertion it reports the caret change and hides the
    // list when the handler refuses it. It does not open a closed list.
    void type(const char* text) {
        view_insert_text(*view, usubstring(cstring_to_ustring(text)));
        if (handler->visible() && !handler->on_selection_modified())
            handler->hide();
    }

    // Returns an empty name order, so snippets and completions come from the tests alone. It is
    // declared before the two members built on it, since members are constructed in this order.
    resource_loader tree{[](substring) { return name_order(); }, ".lumarin-package"};
    SnippetManager snippets{tree};
    SnippetManager::snippet_map snippet_map;
    completion_loader files{tree};
    filter_history history;
    plugin_completions plugin;
    std::vector<std::string> asked;
    std::vector<std::string> statuses;
    recording_presenter presenter;
    handler_host list_host;
    std::unique_ptr<headless_text_host> host;
    std::unique_ptr<auto_complete_handler> handler;
};

using strings = std::vector<std::string>;

// Checks what is gathered and not how it is ranked: triggers() keeps candidate order, so the
// expected lists show the order of the sources.
TEST(AutoCompleteCandidates, SourcesOrderAndConditions) {
    struct candidate_case {
        const char* name;
        const char* marked;
        std::vector<std::pair<const char*, const char*>> snippets; // trigger, content
        std::vector<plugin_completion> plugin;
        uint32_t plugin_flags;
        std::vector<const char*> files;
        bool commit_on_tab;
        uint32_t flags;
        strings triggers;
        uint32_t match_flags;
    };
    // In the first case "prf" precedes "pr_long" by length, then come the plugin, the file and the
    // words, with flags 7 as no trigger has a lead. With the caret in the middle, words are taken
    // by distance, the one above before the one below: also, alto, alpha, alpine. When Tab commits
    // the minimum length is 4, so "abc" goes and "abcd" stays.
    const candidate_case cases[] = {
        {"snippets by trigger length, plugin, files, words",
         "x\npr\u00a6\nprint\nprivate\n",
         {{"pr_long", "L"}, {"prf", "F"}},
         {{"prplug", "", "plug()j"}},
         0,
         {R"j({"completions": ["prfile"]})j"},
         false,
         completion_disable_auto_insert,
         {"prf", "pr_long", "prplug", "prfile", "print", "private"},
         7},
        {"words by nearness, caret at the start",
         "al\u00a6\nalpha\nalso\nalto\n",
         {},
         {},
         0,
         {},
         false,
         completion_disable_auto_insert,
         {"alpha", "also", "alto"},
         7},
        {"words by nearness, caret in the middle",
         "alpha\nalso\nal\u00a6\nalto\nalpine\n",
         {},
         {},
         0,
         {},
         false,
         completion_disable_auto_insert,
         {"also", "alto", "alpha", "alpine"},
         7},
        {"words by nearness, caret at the end",
         "alpha\nalso\nalto\nal\u00a6",
         {},
         {},
         0,
         {},
         false,
         completion_disable_auto_insert,
         {"alto", "also", "alpha"},
         7},
        {"typing keeps the word and the prefix",
         "al\u00a6pha\nalpha\nal\nalto\n",
         {},
         {},
         0,
         {},
         false,
         completion_disable_auto_insert,
         {"alpha", "al", "alto"},
         7},
        {"a request leaves out the word around the caret and the prefix",
         "al\u00a6pha\nalpha\nal\nalto\n",
         {},
         {},
         0,
         {},
         false,
         0,
         {"alto"},
         7},
        {"a snippet's trigger is not repeated as a word",
         "x\nfo\u00a6\nfor\nforget\n",
         {{"for", "for (;;)j"}},
         {},
         0,
         {},
         false,
         completion_disable_auto_insert,
         {"for", "forget"},
         7},
        {"completion files by scope",
         "x\nna\u00a6\n",
         {},
         {},
         0,
         {R"j({"scope": "source.c", "completions": ["name_c"]})j",
          R"j({"scope": "text.plain", "completions": ["name_text"]})j",
          R"j({"completions": ["name_any"]})j"},
         false,
         completion_disable_auto_insert,
         {"name_any", "name_text"},
         7},
        {"a lead sets Z: words skipped, no word-start restriction",
         "x\nna\u00a6\nnamely\n",
         {},
         {},
         0,
         {R"j({"completions": ["$name"]})j"},
         false,
         completion_disable_auto_insert,
         {"$name"},
         3},
        {"a trigger with a hint sets Z too",
         "x\nna\u00a6\nnamely\n",
         {},
         {},
         0,
         {"{\"completions\": [\"name\\thint\"]}"},
         false,
         completion_disable_auto_insert,
         {"name\thint"},
         3},
        {"the exact bit gathers only snippets",
         "x\nfo\u00a6\nforget\n",
         {{"for", "for (;;)j"}},
         {{"foplug", "", ""}},
         0,
         {R"j({"completions": ["fofile"]})j"},
         false,
         completion_disable_auto_insert | completion_exact,
         {"for"},
         3},
        {"plugin flag 8 hides buffer words",
         "x\nfo\u00a6\nforget\n",
         {},
         {{"foplug", "", ""}},
         plugin_no_buffer_words,
         {R"j({"completions": ["fofile"]})j"},
         false,
         completion_disable_auto_insert,
         {"foplug", "fofile"},
         7},
        {"plugin flag 0x10 hides completion files",
         "x\nfo\u00a6\nforget\n",
         {},
         {{"foplug", "", ""}},
         plugin_no_completion_files,
         {R"j({"completions": ["fofile"]})j"},
         false,
         completion_disable_auto_insert,
         {"foplug", "forget"},
         7},
        {"a plugin trigger with a lead sets Z",
         "x\nfo\u00a6\nforget\n",
         {},
         {{"$foo", "", ""}},
         0,
         {R"j({"completions": ["fofile"]})j"},
         false,
         completion_disable_auto_insert,
         {"$foo"},
         3},
        {"API completions only",
         "x\nfo\u00a6\nforget\n",
         {{"for", "x"}},
         {{"foplug", "", ""}},
         0,
         {R"j({"completions": ["fofile"]})j"},
         false,
         completion_disable_auto_insert | completion_api_only,
         {"foplug"},
         7},
        {"commit on tab hides words of 1 to 3 letters",
         "x\nab\u00a6\nabc\nabcd\nab\na\n",
         {},
         {},
         0,
         {},
         true,
         completion_disable_auto_insert,
         {"abcd"},
         7},
    };
    // Each case gets a fixture of its own, so no snippet, setting or word index carries over to
    // the next.
    for (const candidate_case& c : cases) {
        completion_fixture f(c.marked);
        for (auto [trigger, content] : c.snippets)
            f.add_snippet(trigger, content);
        f.plugin.items = c.plugin;
        f.plugin.flags = c.plugin_flags;
        f.add_files(c.files);
        // Has to be set before the request, which reads it once while gathering.
        f.set("auto_complete_commit_on_tab", value::construct_from_bool(c.commit_on_tab));
        // The result is left unchecked: triggers and flags outlast a request that inserts or finds
        // nothing, because release does not clear them.
        f.handler->start_completion(false, -1, c.flags);
        EXPECT_EQ(f.handler->triggers(), c.triggers) << c.name;
        EXPECT_EQ(f.handler->match_flags(), c.match_flags) << c.name;
    }

    // Two carets with different words before them: nothing, not even the plugin is asked.
    completion_fixture f("pr\u00a6 po\u00a6\nprint\n");
    // The carets follow "pr" and "po", so the request ends at the prefix comparison.
    EXPECT_EQ(f.handler->start_completion(false, -1, 0), completion_nothing);
    EXPECT_TRUE(f.asked.empty());
    // The same word before both: the plugin hears the prefix.
    completion_fixture g("pr\u00a6 pr\u00a6\nprint\nprivate\n");
    EXPECT_EQ(g.handler->start_completion(false, -1, completion_disable_auto_insert),
              completion_shown);
    // Two carets, yet one question: the plugin is asked once per request with the shared prefix.
    EXPECT_EQ(g.asked, strings{"pr"});
}

TEST(AutoCompleteDecision, InsertShowOrNothing) {
    struct winner_case {
        int32_t rows, best, second;
        bool winner;
    };
    // Three times the second score must exceed twice the best. For -1 and 0 that is 0 > -2, a
    // winner; for -400 and -300 it is -900 > -800, not one. A single row fails the row count, and
    // a best of 0 or 5 is not below 0.
    const winner_case winners[] = {{2, -400, -100, true}, {2, -400, -300, false},
                                   {2, -400, -266, true}, {2, -400, -267, false},
                                   {1, -400, 0, false},   {3, 0, 0, false},
                                   {2, 5, 10, false},     {2, -1, 0, true}};
    for (const winner_case& w : winners)
        EXPECT_EQ(auto_complete_clear_winner(w.rows, w.best, w.second), w.winner)
            << w.best << " " << w.second;

    // One candidate inserts at once, without a list.
    {
        completion_fixture f("x\nprin\u00a6\nprintf\n");
        // "prin" is itself left out as the prefix, so "printf" is the one row and a plain request
        // commits it.
        EXPECT_EQ(f.handler->start_completion(false, -1, 0), completion_inserted);
        EXPECT_EQ(f.marks(), "x\nprintf\u00a6\nprintf\n");
        // The insertion happens inside start_completion, before the presenter would be called.
        EXPECT_EQ(f.presenter.shows, 0);
    }
    // Typing always shows, even a single candidate.
    {
        completion_fixture f("x\nprin\u00a6\nprintf\n");
        // The same text and the same single row as above: the flag alone turns the insertion into
        // a list.
        EXPECT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        EXPECT_TRUE(f.handler->visible());
        EXPECT_EQ(f.presenter.shows, 1);
        // The list is anchored at the start of the word, offset 2 after "x\n", and not at the
        // caret, offset 6.
        EXPECT_EQ(f.presenter.start, 2);
    }
    // Nothing found: the status says so, unless typing.
    {
        completion_fixture f("x\nzq\u00a6\nprintf\n");
        // No word matches "zq", so the source has no rows, which is the condition for the message.
        EXPECT_EQ(f.handler->start_completion(false, -1, 0), completion_nothing);
        EXPECT_EQ(f.statuses, strings{"No available completion"});
        EXPECT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_nothing);
        // Still one message: the second request, made as typing, added none.
        EXPECT_EQ(f.statuses.size(), 1u);
    }
    // Z: a lead never inserts by itself (two candidates, the list shows).
    {
        completion_fixture f("x\nna\u00a6\n");
        // Both triggers match "na" once the "$" is skipped. Two rows rule out the single-row
        // insertion, and the lead rules out the clear winner.
        f.add_files({R"j({"completions": ["$name", "$nap"]})j"});
        EXPECT_EQ(f.handler->start_completion(false, -1, 0), completion_shown);
    }
    // Inserting the best: two snippets ending the prefix show the list (snippets only).
    {
        completion_fixture f("x\nfo\u00a6\n");
        // Built by hand because add_snippet names the path after the trigger, and two snippets for
        // "fo" would overwrite each other.
        auto a = std::make_unique<Snippet>();
        a->tab_trigger = U"fo";
        a->content = "first";
        a->path = "Packages/T/a.lumarin-snippet";
        auto b = std::make_unique<Snippet>(*a);
        b->content = "second";
        b->path = "Packages/T/b.lumarin-snippet";
        SnippetManager::snippet_map m;
        m[a->path] = std::move(a);
        m[b->path] = std::move(b);
        f.snippets.replace_all(std::move(m));
        // Insert-best would normally commit, but two snippets end the line, so the request becomes
        // a list of snippets.
        EXPECT_EQ(f.handler->start_completion(true, -1, completion_exact), completion_shown);
        EXPECT_EQ(f.handler->triggers(), (strings{"fo", "fo"}));
    }
    // Inserting the best with "exact" and no snippet: nothing, and the default is typed.
    {
        completion_fixture f("x\nfo\u00a6\nforget\n");
        // Clears the history so that the undo entry checked below can only come from this command.
        f.buffer->clear_undo_history();
        // Exact keeps "forget" out and no snippet exists, so the handler returns
        // completion_nothing and the command inserts its default.
        ASSERT_TRUE(f.host->run_command(substring("insert_best_completion"),
                                        json(R"j({"default": "\t", "exact": true})j")));
        EXPECT_EQ(f.marks(), "x\nfo\t\u00a6\nforget\n");
        // The default goes in as an ordinary insert, which is what the undo entry records.
        EXPECT_EQ(f.buffer->top_soft_undo_command().command, R"j(insert {"characters": "\t"})j");
    }
    // Inserting the best without "exact": the word, with the index taken modulo the rows.
    {
        completion_fixture f("x\nfo\u00a6\nforget\nformat\n");
        // Two rows match "fo", so index 3 means 3 modulo 2, row 1, which is "format".
        ASSERT_TRUE(f.host->run_command(substring("insert_best_completion"),
                                        json(R"j({"exact": false, "index": 3})j")));
        EXPECT_EQ(f.marks(), "x\nformat\u00a6\nforget\nformat\n");
    }
    // A list that cannot be placed.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\n");
        // show() now returns false, so the request has to drop the source and must not count the
        // list as visible.
        f.presenter.placeable = false;
        EXPECT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_not_placed);
        EXPECT_FALSE(f.handler->visible());
    }
}

TEST(AutoCompleteOpenList, NarrowFollowCommitAndHistory) {
    // Typing narrows; a space closes.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\nprobe\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        EXPECT_EQ(f.rows().size(), 3u);
        // "probe" has no "i" after "pr", so two of the three rows remain.
        f.type("i");
        EXPECT_TRUE(f.handler->visible());
        EXPECT_EQ(f.rows(), (strings{"print", "private"}));
        // After a space the word before the caret is empty, and this list was opened with a
        // non-empty prefix.
        f.type(" ");
        EXPECT_FALSE(f.handler->visible());
    }
    // Arrow keys out of the word, and a second caret, close the list.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        // The recorded word covers offsets 2 to 4; offset 1 lies before it, so the caret has left
        // the word.
        f.select({SelectionRegion(1, 1)});
        EXPECT_FALSE(f.handler->on_selection_modified());
        // on_selection_modified reports but does not hide, so the test closes the list before
        // opening another.
        f.handler->hide();
        f.select({SelectionRegion(4, 4)});
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        // Two carets against one recorded caret fail on the count, although the second is still in
        // the word.
        f.select({SelectionRegion(0, 0), SelectionRegion(4, 4)});
        EXPECT_FALSE(f.handler->on_selection_modified());
    }
    // The only row left is the typed word without a snippet: closes.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        // The word becomes "private", equal to the one remaining trigger, and a buffer word has no
        // snippet, so nothing is left to insert.
        f.type("ivate");
        EXPECT_FALSE(f.handler->visible());
    }
    // History: after the user picks the third row for "pr", the next "pr" preselects it.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\nprobe\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        // Copied now because the commit below also hides the list, after which rows() would be
        // empty.
        strings before = f.rows();
        ASSERT_EQ(before.size(), 3u);
        // The history is still empty, so the best row is preselected.
        EXPECT_EQ(f.handler->selected_row(), 0);
        // Moving the selection sets m_navigated; without that the commit would not be recorded in
        // the history.
        f.handler->select(1);
        f.handler->select(1);
        EXPECT_EQ(f.presenter.selected, 2);
        f.list_host.commit_completion();
        EXPECT_EQ(f.marks(), "x\n" + before[2] + "\u00a6\nprint\nprivate\nprobe\n");
        // A single undo brings back "pr", which shows that replacing the word is one step and sets
        // up the same request again.
        ASSERT_TRUE(f.host->run_command(substring("undo"), value()));
        EXPECT_EQ(f.marks(), "x\npr\u00a6\nprint\nprivate\nprobe\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        // The history knows this prefix now and selects the recorded row instead of row 0.
        EXPECT_EQ(f.handler->selected_row(), 2);
        // Wrapping both ways.
        f.handler->select(1);
        // From row 2, one step down passes the last of three rows and arrives at 0; the step up
        // below returns to 2.
        EXPECT_EQ(f.handler->selected_row(), 0);
        f.handler->select(-1);
        EXPECT_EQ(f.handler->selected_row(), 2);
    }
    // Commit at two carets: one undo step.
    {
        completion_fixture f("fo\u00a6 fo\u00a6\nfoo\n");
        // Leaves the completion as the one step to undo, so a single undo must restore both
        // carets' words.
        f.buffer->clear_undo_history();
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        f.list_host.commit_completion();
        EXPECT_EQ(f.marks(), "foo\u00a6 foo\u00a6\nfoo\n");
        EXPECT_FALSE(f.handler->visible());
        ASSERT_TRUE(f.host->run_command(substring("undo"), value()));
        EXPECT_EQ(f.marks(), "fo\u00a6 fo\u00a6\nfoo\n");
    }
    // A completion-file entry with a snippet: field 1 selected, next_field moves to field 2.
    {
        completion_fixture f("x\nfo\u00a6\n");
        // "foo" carries contents with two fields; "fob" has none, so its trigger would serve as
        // its snippet.
        f.add_files({"{\"completions\": [{\"trigger\": \"foo\", \"contents\": "
                     "\"foo(${1:a}, ${2:b})\"}, {\"trigger\": \"fob\"}]}"});
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        f.list_host.commit_completion();
        EXPECT_EQ(f.text(), "x\nfoo(a, b)\n");
        // In "x\nfoo(a, b)\n" the "a" spans 6 to 7 and the "b" 9 to 10, so these are fields 1 and
        // 2 with their default text selected.
        EXPECT_EQ(f.regions(), (std::vector<SelectionRegion>{SelectionRegion(6, 7)}));
        ASSERT_TRUE(f.host->run_command(substring("next_field"), value()));
        EXPECT_EQ(f.regions(), (std::vector<SelectionRegion>{SelectionRegion(9, 10)}));
    }
    // A syntax's "cancelCompletion" closes a list that typing opened, as soon as the line matches
    // it; a list asked for by command ignores it.
    {
        // Declared outside the loop because each fixture's buffer is given its address and must
        // not outlive it.
        cancel_completion_meta meta("\\s*prin");
        for (bool typing : {true, false}) {
            SCOPED_TRACE(typing);
            const uint32_t flags = typing ? completion_disable_auto_insert : 0;
            completion_fixture f("x\npr\u00a6\nprint\nprivate\nprobe\n", &meta);
            // The line is still "pr" here, which the pattern does not match, so both kinds of
            // request open a list.
            ASSERT_EQ(f.handler->start_completion(false, -1, flags), completion_shown);
            f.type("i");
            EXPECT_TRUE(f.handler->visible());
            // The line becomes "prin": the pattern matches it (a command with one row left
            // inserts it).
            f.type("n");
            // With "prin" the row "print" remains, so the closing of the typed list is due to the
            // pattern and not to a lack of rows.
            EXPECT_EQ(f.handler->visible(), !typing);
            f.handler->hide();
            // The line still matches, so a typing request ends in refilter before anything is
            // shown, while the command ignores the pattern and commits the single row.
            EXPECT_EQ(f.handler->start_completion(false, -1, flags),
                      typing ? completion_nothing : completion_inserted);
        }
        // Without the pattern the same line keeps the list.
        completion_fixture plain("x\nprin\u00a6\nprint\nprivate\nprobe\n");
        EXPECT_EQ(plain.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
    }
    // "hide_auto_complete" run while the list is open hides it only once the queue runs.
    {
        completion_fixture f("x\npr\u00a6\nprint\nprivate\n");
        ASSERT_EQ(f.handler->start_completion(false, -1, completion_disable_auto_insert),
                  completion_shown);
        ASSERT_TRUE(f.host->run_command(substring("hide_auto_complete"), value()));
        // The command has returned but its work is still queued, so the list must stay open until
        // the queue runs.
        EXPECT_TRUE(f.handler->visible());
        buffer_test::run_due_ui_work();
        EXPECT_FALSE(f.handler->visible());
        // Exactly one: the hide() at the start of the request found no list shown and did not
        // reach the presenter.
        EXPECT_EQ(f.presenter.hides, 1);
    }
}

} // namespace
