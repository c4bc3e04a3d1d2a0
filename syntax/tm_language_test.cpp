/*
 * Feeds small grammars, written as property-list fragments, through tm_language_to_definition and
 * checks either the error text or the resulting contexts. The helpers wrap a dictionary body in
 * XML and fold success and failure into one string, so a table of bad inputs and the nesting test
 * can compare results directly. The conversion test puts the rule kinds into one grammar and
 * follows the generated context names from pattern to pattern.
 */
#include "tm_language.h"

#include <gtest/gtest.h>

#include <string>

#include "parse_exception.h"
#include "syntax_definition_test_support.h"

namespace {

// Reads a grammar given as the body of a plist dict and converts it; "error: " + what() on
// failure.
std::string convert(const std::string& dict_body, SyntaxDefinition& out) {
    // A named, writable string is needed because the parser works in place on NUL-terminated text.
    std::string xml = "<plist><dict>" + dict_body + "</dict></plist>";
    try {
        tm_language_to_definition("T.tmLanguage", xml.data(), out);
    } catch (const ParseException& e) {
        return std::string("error: ") + e.what();
    }
    return "ok";
}

// Discards the definition; a body that converts gives "ok", so callers can also use this to expect
// success.
std::string tm_language_error_of(const std::string& dict_body) {
    SyntaxDefinition d;
    return convert(dict_body, d);
}

// The one member each grammar must have. Error cases start with it to get past that check and
// reach the one they are about.
const std::string named = "<key>name</key><string>T</string>";

std::string patterns(const std::string& rules) {
    return "<key>patterns</key><array>" + rules + "</array>";
}

// Each body holds a single fault, so the message shows which check caught it. The first case
// leaves out the name, and the others follow the reader through its top-level members, rule
// members, captures and includes.
TEST(TmLanguage, ReportsEachBadCase) {
    struct Case {
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {patterns(""), "error: Expected key name"},
        {"<key>name</key><true/>", "error: Wrong type for key name expected string"},
        {named + "<key>scopeName</key><integer>1</integer>",
         "error: Wrong type for key scopeName expected string"},
        {named + "<key>hidden</key><string>x</string>",
         "error: Wrong type for key hidden expected bool"},
        {named + "<key>fileTypes</key><string>x</string>", "error: Expected array"},
        {named + "<key>fileTypes</key><array><true/></array>", "error: Expected string"},
        {named + "<key>patterns</key><dict/>", "error: Patterns must be an array"},
        {named + patterns("<string>x</string>"), "error: Expected dictionary"},
        {named + "<key>repository</key><array/>", "error: Expected dictionary"},
        {named + patterns("<dict><key>match</key><true/></dict>"),
         "error: Wrong type for key match expected string"},
        {named + patterns("<dict><key>begin</key><string>a</string></dict>"),
         "error: Expected key end"},
        {named + patterns("<dict><key>begin</key><string>a</string><key>end</key><string>b</string>"
                          "<key>applyEndPatternLast</key><string>1</string></dict>"),
         "error: applyEndPatternLast must be an integer"},
        {named + patterns("<dict><key>match</key><string>a</string><key>captures</key><dict>"
                          "<key>1</key><dict><key>name</key><string>a</string>"
                          "<key>patterns</key><array/></dict></dict></dict>"),
         "error: Unexpected capture value"},
        {named + patterns("<dict><key>match</key><string>a</string><key>captures</key><dict>"
                          "<key>1</key><dict><key>name</key><true/></dict></dict></dict>"),
         "error: Capture value must be string"},
        {named + patterns("<dict><key>match</key><string>a</string><key>captures</key><dict>"
                          "<key>1</key><string>x</string></dict></dict>"),
         "error: Expected dictionary"},
        {named + patterns("<dict><key>match</key><string>a</string><key>captures</key><dict>"
                          "<key>-1</key><dict><key>name</key><string>a</string></dict></dict>"
                          "</dict>"),
         "error: Unexpected key value"},
        // A huge group number is refused instead of sizing the list by it.
        {named + patterns("<dict><key>match</key><string>a</string><key>captures</key><dict>"
                          "<key>99999999</key><dict><key>name</key><string>a</string></dict>"
                          "</dict></dict>"),
         "error: Unexpected key value"},
        {named + patterns("<dict><key>include</key><string>$foo</string></dict>"),
         "error: Unknown include $foo"},
    };
    // The trace prints the body with a failure, since the message alone may be shared: several
    // cases expect "Expected dictionary".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(tm_language_error_of(c.body), c.message);
    }
}

// One grammar with seven top-level rules and one repository entry. The begin rule sets both
// captures and beginCaptures, and puts its end pattern last, to show how shared settings and
// ordering come out.
TEST(TmLanguage, ConvertsRules) {
    SyntaxDefinition d;
    const std::string begin_rule =
        "<dict><key>begin</key><string>b</string><key>end</key><string>e</string>"
        "<key>name</key><string>meta.block</string><key>contentName</key><string>c</string>"
        "<key>captures</key><dict><key>1</key><dict><key>name</key><string>a</string></dict>"
        "<key>2</key><dict><key>name</key><string>b</string></dict></dict>"
        "<key>beginCaptures</key><dict><key>1</key><dict><key>name</key><string>c</string>"
        "</dict></dict>"
        "<key>applyEndPatternLast</key><integer>1</integer>" +
        patterns("<dict><key>include</key><string>$self</string></dict>") + "</dict>";
    ASSERT_EQ(convert(named +
                          "<key>scopeName</key><string>source.t</string>"
                          "<key>fileTypes</key><array><string>t</string></array>" +
                          patterns(begin_rule +
                                   "<dict><key>include</key><string>$base</string></dict>"
                                   "<dict><key>include</key><string>#string.quoted</string></dict>"
                                   "<dict><key>include</key><string>source.c</string></dict>"
                                   "<dict><key>include</key><string>source.c#a.b</string></dict>"
                                   "<dict><key>match</key><string>m</string></dict>"
                                   "<dict><key>name</key><string>no kind</string></dict>") +
                          "<key>repository</key><dict><key>string.quoted</key><dict>" +
                          patterns("<dict><key>begin</key><string>q</string><key>end</key>"
                                   "<string>q</string></dict>") +
                          "</dict></dict>",
                      d),
              "ok");
    EXPECT_EQ(d.scope.text, "source.t");
    EXPECT_EQ(d.file_extensions.at(0).text, "t");
    const ContextDefinition& main = context(d, "main");
    EXPECT_FALSE(main.meta_include_prototype);
    // Six patterns from seven rules: the dictionary with only a name has no known kind and is
    // dropped without failing the load.
    ASSERT_EQ(main.patterns.size(), 6u);
    // The first begin rule of the top level makes #anon_1 ("main" is the first context).
    EXPECT_EQ(main.patterns[0].action, PatternAction::push);
    EXPECT_EQ(main.patterns[0].targets.at(0).text, "#anon_1");
    // The rule's name shows up as the meta scope of "#anon_1" below, not on the push.
    EXPECT_EQ(main.patterns[0].scope.text, "");
    // Groups 0 to 2. Group 1 is "c" because beginCaptures replaces the shared "a"; group 2 keeps
    // the shared "b".
    ASSERT_EQ(main.patterns[0].captures.size(), 3u);
    EXPECT_EQ(main.patterns[0].captures[1].text, "c");
    EXPECT_EQ(main.patterns[0].captures[2].text, "b");
    EXPECT_EQ(main.patterns[1].include.text, "$top_level_main");
    // The dot in the key is doubled, matching the context looked up as ".string..quoted" below.
    EXPECT_EQ(main.patterns[2].include.text, ".string..quoted");
    EXPECT_EQ(main.patterns[3].include.text, "scope:source.c");
    // Only the part after "#" is escaped; the dot in the scope name stays single.
    EXPECT_EQ(main.patterns[4].include.text, "scope:source.c#.a..b");
    EXPECT_EQ(main.patterns[5].match.text, "m");
    // Begin, end and match patterns read \G and group references as TextMate grammars mean them.
    EXPECT_TRUE(main.patterns[0].textmate_rules);
    EXPECT_TRUE(main.patterns[5].textmate_rules);

    const ContextDefinition& block = context(d, "#anon_1");
    EXPECT_FALSE(block.meta_include_prototype);
    EXPECT_EQ(block.meta_scope.text, "meta.block");
    EXPECT_EQ(block.meta_content_scope.text, "c");
    // The included "main" from "$self" comes first and the pop second, because applyEndPatternLast
    // is 1.
    ASSERT_EQ(block.patterns.size(), 2u);
    EXPECT_EQ(block.patterns[0].include.text, "main");
    EXPECT_EQ(block.patterns[1].action, PatternAction::pop);
    EXPECT_EQ(block.patterns[1].match.text, "e");
    EXPECT_TRUE(block.patterns[1].textmate_rules);
    // There are no endCaptures, so the end pattern keeps the shared names, and group 1 is "a" here
    // where the begin pattern has "c".
    ASSERT_EQ(block.patterns[1].captures.size(), 3u);
    EXPECT_EQ(block.patterns[1].captures[1].text, "a");

    const ContextDefinition& repo = context(d, ".string..quoted");
    ASSERT_EQ(repo.patterns.size(), 1u);
    // The generated name is read from the push target because its number depends on how many
    // contexts exist by then.
    const ContextDefinition& quoted = context(d, repo.patterns[0].targets.at(0).text);
    // Without applyEndPatternLast the end pattern comes first.
    EXPECT_EQ(quoted.patterns.at(0).action, PatternAction::pop);
}

TEST(TmLanguage, EscapesRepositoryNames) {
    // Covers the four escaped characters in turn: after the leading dot, "." gives "..", ":" gives
    // ".c", "/" gives ".s" and "#" gives ".h", with the letters between them unchanged.
    EXPECT_EQ(repository_context_name("a.b:c/d#e"), ".a..b.cc.sd.he");
}

TEST(TmLanguage, RefusesDeepRuleNestingWithAnError) {
    // The two depths lie on either side of the limit of 256 levels.
    for (int depth : {250, 300}) {
        SCOPED_TRACE(depth);
        std::string rules;
        // Each turn opens a patterns rule inside the previous one, and the second loop closes them
        // all, leaving the innermost list empty.
        for (int i = 0; i < depth; ++i)
            rules += "<dict><key>patterns</key><array>";
        for (int i = 0; i < depth; ++i)
            rules += "</array></dict>";
        const std::string result = tm_language_error_of(named + patterns(rules));
        // For the deeper grammar only the "error: " prefix is compared, so the test does not fix
        // the wording of the refusal.
        if (depth == 250)
            EXPECT_EQ(result, "ok");
        else
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
    }
}

} // namespace
