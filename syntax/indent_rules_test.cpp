/*
 * Tests how IndentRules answers questions about a line and its scope, first from preference files
 * and at the end inside a TextBuffer. The tests on the fixture write .tmPreferences files, rescan
 * the tree so that it sees them, and ask through a MetaInfoManager over that tree; a file
 * rewritten later needs another rescan. One of them compares the answers with those of Python's
 * re, the others pin down anchoring, unusable patterns and changed settings. The last test puts a
 * source that counts lookups in the manager's place, which makes the caching of answers visible.
 */
#include "indent_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "arena.h"
#include "atom_table.h"
#include "meta_info_manager.h"
#include "python_oracle_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "syntax_finder_test_support.h"
#include "syntax_resolution_test_support.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "unicode.h"
#include "ustring.h"

namespace {

using namespace resource_test;
using resolution_test::log_recorder;

// Works in one pass over the input, so the "&" of an entity just written is not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c". Quotes stay as they are, which XML allows in element text.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// A ".tmPreferences" document for `scope` with the given (key, raw plist value) settings.
std::string preferences(const std::string& scope,
                        const std::vector<std::pair<std::string, std::string>>& settings) {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>scope</key><string>)" +
                       scope + "</string><key>settings</key><dict>";
    // `raw` goes in as markup, so that a setting can be <true/> as well as a string; text with
    // markup characters has to come through plist_string. Scope and key are not escaped either.
    for (const auto& [key, raw] : settings)
        text += "<key>" + key + "</key>" + raw;
    return text + "</dict></dict></plist>";
}

std::string plist_string(const std::string& text) {
    return "<string>" + xml_escaped(text) + "</string>";
}

// Packages with preferences, a manager over them and scopes interned as a syntax would.
class IndentFixture : public ::testing::Test {
protected:
    IndentFixture() { files.mount(); }
    // Stamped `seconds` past a fixed time: a rewrite with another stamp is always a change.
    void write(const std::string& path, const std::string& text, int seconds = 0) {
        files.write(path, text, seconds);
    }
    const interned_scope* scope(const char* path) { return scopes.intern(substring(path)); }

    // Declaration order matters here: `tree` refers into `files`, and `scopes` is built on
    // `scope_records`, so each must come after what it uses and is destroyed before it.
    finder_test::packages files;
    resource_loader& tree = files.tree;
    recording_target errors;
    arena scope_records;
    atom_table scopes{scope_records};
};

// Typical patterns on which Oniguruma and Python's re agree.
struct pattern_pair {
    const char* scope;
    const char* increase;
    const char* decrease;
};
// The texts must differ from one another: the corpus test expects one compiled pattern for each of
// the 14 texts in these 7 pairs.
const pattern_pair typical_patterns[] = {
    {"source.c", R"(^.*\{[^}"']*$)", R"(^\s*\})"},
    {"source.python", R"(^\s*(def|class|if|elif|else|for|while|try|with)\b.*:\s*$)",
     R"(^\s*(elif|else|except|finally)\b.*:\s*$)"},
    {"source.brackets", R"(^.*(\{|\[|\()\s*$)", R"(^\s*(\}|\]|\)))"},
    {"source.lua", R"(^\s*(local\s+)?function\b|^.*\b(then|do)\s*$)", R"(^\s*(end|else|elseif)\b)"},
    {"source.shell", R"(^\s*(if|while|for|case)\b.*$)", R"(^\s*(fi|done|esac)\s*;?\s*$)"},
    {"source.misc", R"(^.*;$)", R"(^\s*$)"},
    {"source.words", R"(^\s*#\s*\w+)", R"(^(.*\*/)?\s*\}[;\s]*$)"},
};

// Gives each pair its own preferences file and scope, then puts the same lines to IndentRules and
// to Python and compares the answers line by line.
TEST_F(IndentFixture, AgreesWithPythonReOverTheLexingCorpus) {
    for (const pattern_pair& p : typical_patterns)
        write(std::string("Packages/Indent/") + p.scope + ".tmPreferences",
              preferences(p.scope, {{"increaseIndentPattern", plist_string(p.increase)},
                                    {"decreaseIndentPattern", plist_string(p.decrease)}}));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    ASSERT_TRUE(errors.errors.empty());
    IndentRules rules(&meta);

    // Every line of every corpus input that is valid UTF-8, without its line feed.
    std::vector<std::string> lines;
    const std::filesystem::path corpus =
        std::filesystem::path(LUMARIN_SOURCE_DIR) / "syntax/testdata/lex/inputs";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(corpus))
        if (e.is_regular_file())
            files.push_back(e.path());
    // Directory iteration has no specified order; sorting makes the first line that disagrees the
    // same on each run.
    std::sort(files.begin(), files.end());
    // Without the minimum sizes here and below, a missing or shrunken corpus would let the
    // comparison pass with little or nothing compared.
    ASSERT_GE(files.size(), 10u);
    for (const auto& f : files) {
        std::string text = read_text(f);
        size_t start = 0;
        // With `<=` the empty line after a final line feed is taken too: "a\n" gives "a" and then
        // "", and an empty file gives one empty line.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            ustring decoded = string_to_ustring(line);
            // Decoding bytes that are not valid UTF-8 and encoding them again does not give the
            // same bytes back, so such lines drop out here and both engines see the same text.
            if (utf32_to_string(decoded) == line)
                lines.push_back(line);
            start = end + 1;
        }
    }
    ASSERT_GT(lines.size(), 5000u);

    // The number of patterns comes first, 14 for the 7 pairs, so that the patterns can be told
    // from the lines that follow them. The order, increase before decrease within a pair, must be
    // the one in which `ours` is put together below.
    std::vector<std::string> questions{std::to_string(2 * std::size(typical_patterns))};
    for (const pattern_pair& p : typical_patterns) {
        questions.push_back(python_oracle::hex(p.increase));
        questions.push_back(python_oracle::hex(p.decrease));
    }
    for (const std::string& line : lines)
        questions.push_back(python_oracle::hex(line));
    const std::vector<std::string> answers = python_oracle::ask("match", questions);
    ASSERT_EQ(answers.size(), lines.size());

    size_t matched = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const ustring line = string_to_ustring(lines[k]);
        std::string ours;
        for (const pattern_pair& p : typical_patterns) {
            // The extra name makes the scope deeper than the one in the preferences, so the
            // setting has to be found by selector matching and not by equal text.
            const interned_scope* s = scope((std::string(p.scope) + " meta.x ").c_str());
            const bool up = rules.increases_indent(usubstring(line), s, true);
            const bool down = rules.decreases_indent(usubstring(line), s, true);
            ours += up ? '1' : '0';
            ours += down ? '1' : '0';
            matched += up + down;
        }
        // Both sides are 14 characters of 0 and 1, two for each pair; a line that only the first
        // pair's increase pattern matches gives "10" followed by twelve zeros.
        ASSERT_EQ(ours, answers[k]) << "line: " << lines[k];
    }
    // The patterns do fire ("$" matches at the line end).
    EXPECT_GT(matched, 1000u);
    // One compiled pattern per distinct text, shared by every line.
    EXPECT_EQ(rules.patterns().size(), 2 * std::size(typical_patterns));
}

// The increase pattern "foo" has no "^" of its own, so its failure on "x foo" shows that the rules
// themselves hold a pattern to the line start. The string "true" for indentParens stands against
// the real boolean of preserveIndent.
TEST_F(IndentFixture, AnchoredAtTheLineStartWithDollarAtTheLineEnd) {
    write("Packages/P/P.tmPreferences",
          preferences("source.p", {{"increaseIndentPattern", plist_string("foo")},
                                   {"decreaseIndentPattern", plist_string("^\\s*end$")},
                                   {"batchIncreaseIndentPattern", plist_string("batch")},
                                   {"unIndentedLinePattern", plist_string("")},
                                   {"preserveIndent", "<true/>"},
                                   {"indentParens", "<string>true</string>"},
                                   {"indentSquareBrackets", "<false/>"}}));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    IndentRules rules(&meta);
    const interned_scope* p = scope("source.p ");
    const interned_scope* other = scope("text.plain ");
    const ustring foo = U"foo bar", later = U"x foo", end = U"  end", end_more = U"  end;";

    EXPECT_TRUE(rules.increases_indent(foo, p, true));
    EXPECT_FALSE(rules.increases_indent(later, p, true)); // not tried at later starts
    EXPECT_TRUE(rules.decreases_indent(end, p, true));
    EXPECT_FALSE(rules.decreases_indent(end_more, p, true));
    // A line the caller cut short: its end is not the line's end.
    EXPECT_FALSE(rules.decreases_indent(end, p, true, true));
    // The third argument decides whether batchIncreaseIndentPattern counts: it does with false and
    // does not with true.
    EXPECT_TRUE(rules.increases_indent(U"batch", p, false));
    EXPECT_FALSE(rules.increases_indent(U"batch", p, true));
    // No setting, an empty one, another scope: never.
    EXPECT_FALSE(rules.matches(IndentRules::unindented_line, U"", p));
    EXPECT_FALSE(rules.matches(IndentRules::cancel_completion, U"a^", p));
    EXPECT_FALSE(rules.increases_indent(foo, other, false));
    EXPECT_FALSE(rules.increases_indent(U"", p, false));

    EXPECT_TRUE(rules.switch_on(IndentRules::preserve_indent, p));
    EXPECT_FALSE(rules.switch_on(IndentRules::indent_parens, p)); // the string "true"
    EXPECT_FALSE(rules.switch_on(IndentRules::indent_square_brackets, p));
    EXPECT_FALSE(rules.switch_on(IndentRules::preserve_indent, other));

    // Scope ids far beyond the arrays grow them; id 0 is an ordinary id.
    for (int i = 0; i < 300; ++i)
        scope(("source.p filler" + std::to_string(i) + " ").c_str());
    EXPECT_TRUE(rules.increases_indent(foo, scope("source.p deep "), true));
    // `p` was the first scope interned and so has id 0, which means that the questions about it
    // above have already covered that id.
    EXPECT_EQ(scopes.find(substring("source.p "))->id, 0);

    // With no source of settings at all, both kinds of question must answer false instead of
    // reaching through the null pointer.
    IndentRules without(nullptr);
    EXPECT_FALSE(without.increases_indent(foo, p, false));
    EXPECT_FALSE(without.switch_on(IndentRules::preserve_indent, p));
}

// Two scopes carry the same unusable text in separate files. A single log line for both shows that
// the failure is remembered by pattern text and not by scope.
TEST_F(IndentFixture, InvalidPatternIsLoggedOnceAndNeverMatches) {
    write("Packages/P/P.tmPreferences",
          preferences("source.p", {{"increaseIndentPattern", plist_string("(unclosed")}}));
    write("Packages/P/Q.tmPreferences",
          preferences("source.q", {{"increaseIndentPattern", plist_string("(unclosed")}}));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    // The recorder has to be listening before the first question, because that is when the pattern
    // is compiled and the message logged.
    log_recorder log;
    IndentRules rules(&meta);
    // The line equals the pattern text, so a fallback to plain text comparison would show up as a
    // match.
    EXPECT_FALSE(rules.increases_indent(U"(unclosed", scope("source.p "), true));
    EXPECT_FALSE(rules.increases_indent(U"(unclosed", scope("source.q "), true));
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 tests for a prefix; what follows is the regex engine's own wording and
    // is left open.
    EXPECT_EQ(log.lines[0].rfind("unable to parse increaseIndentPattern: ", 0), 0u) << log.lines[0];
}

TEST_F(IndentFixture, ChangedPreferencesAreLookedUpAgain) {
    write("Packages/P/P.tmPreferences",
          preferences("source.p", {{"increaseIndentPattern", plist_string("old")}}));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    IndentRules rules(&meta);
    const interned_scope* p = scope("source.p ");
    // This question is needed for more than its answer: it fills the caches, without which the
    // stale "old" could not show up after the rewrite.
    EXPECT_TRUE(rules.increases_indent(U"old", p, true));
    write("Packages/P/P.tmPreferences",
          preferences("source.p", {{"increaseIndentPattern", plist_string("new")}}), 60);
    tree.rescan();
    // The same manager and rules objects are asked again, so the rescan alone must have made them
    // drop what they knew.
    EXPECT_FALSE(rules.increases_indent(U"old", p, true));
    EXPECT_TRUE(rules.increases_indent(U"new", p, true));
}

// Preferences by scope text, counting lookups; the change value never moves.
class counting_source final : public MetaInfoSource {
public:
    // The setting's name is ignored, so a scope gives the same value whatever is asked for.
    // Lookups that find nothing count too. The returned pointer leads into the map, whose elements
    // stay in place when others are added.
    const plist_value* best_setting_for_scope(substring, substring scope) const override {
        ++lookups;
        // Compares the whole scope text, with no selector matching, so the keys need the final
        // blank that the interned scopes have.
        auto it = by_scope.find(scope.to_string());
        return it == by_scope.end() ? nullptr : &it->second;
    }
    stream_source_base& change_value() override { return change; }

    std::map<std::string, plist_value> by_scope;
    mutable int lookups = 0;
    observable<uint64_t> change;
};

TEST(IndentRulesSyntax, ASyntaxChangeEmptiesThePerScopeAnswers) {
    // Declared before the buffer, which is given its address, so that it is destroyed after it.
    counting_source source;
    source.by_scope["source.a "].set_string(substring("alpha"));
    source.by_scope["source.b "].set_string(substring("beta"));
    SP<buffer_test::plain_lexer> a = make_sp<buffer_test::plain_lexer>();
    SP<buffer_test::plain_lexer> b = make_sp<buffer_test::plain_lexer>();
    // The same id in both syntaxes, naming different scopes.
    const interned_scope* in_a = a->intern_scope(substring("source.a "));
    const interned_scope* in_b = b->intern_scope(substring("source.b "));
    // Everything below depends on the equal ids: an answer kept by id alone would hand in_b the
    // pattern found for in_a.
    ASSERT_EQ(in_a->id, in_b->id);

    SP<TextBuffer> buffer = make_sp<TextBuffer>(a, nullptr, &source);
    EXPECT_TRUE(buffer->indent_rules().increases_indent(U"alpha", in_a, true));
    EXPECT_TRUE(buffer->indent_rules().increases_indent(U"alpha", in_a, true));
    // The second question was answered from memory.
    EXPECT_EQ(source.lookups, 1);

    buffer->storage().set_syntax(b);
    EXPECT_TRUE(buffer->indent_rules().increases_indent(U"beta", in_b, true));
    EXPECT_FALSE(buffer->indent_rules().increases_indent(U"alpha", in_b, true));
    // Two questions about in_b cost one lookup, which brings the total from 1 to 2.
    EXPECT_EQ(source.lookups, 2);

    // The change value empties them too.
    source.change.notify_listeners();
    EXPECT_TRUE(buffer->indent_rules().increases_indent(U"beta", in_b, true));
    // The setting is the same as before, so the answer cannot tell whether the memory was emptied;
    // the third lookup does.
    EXPECT_EQ(source.lookups, 3);
}

} // namespace
