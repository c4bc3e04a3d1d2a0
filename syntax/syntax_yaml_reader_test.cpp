/*
 * Runs small whole YAML documents through the syntax reader and the later variable expansion, then
 * compares the resulting definition or the exact exception text. The reader tests stop at the
 * parsed SyntaxDefinition, where variable references are still unexpanded. The expansion tests
 * pass that same object on to expand_definition_variables, which rewrites its regexes in place.
 * Expected messages include positions, so the layout of the YAML literals, down to the
 * indentation, is part of what is checked.
 */
#include "syntax_yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "parse_exception.h"
#include "syntax_definition_test_support.h"
#include "variable_table.h"

namespace {

// Turns the outcome of a parse into one comparable string. A document that parses yields "no
// error", so a case that wrongly succeeds shows up as a plain mismatch. Only ParseException is
// caught; another exception type would escape and fail the test.
std::string error_of(const std::string& text) {
    SyntaxDefinition d;
    try {
        // This path is repeated in the message of the missing %YAML case, so the two must change
        // together.
        parse_syntax_yaml(text, "Packages/P/T.lumarin-syntax", d);
    } catch (const ParseException& e) {
        return e.what();
    }
    return "no error";
}

// Supplies the required %YAML line and scope so that a test writes only the part it cares about. A
// ParseException is not caught here and reaches the caller, which the expansion tests rely on.
SyntaxDefinition read(const std::string& body) {
    SyntaxDefinition d;
    parse_syntax_yaml("%YAML 1.2\n---\nscope: source.t\n" + body, "T.lumarin-syntax", d);
    return d;
}

TEST(SyntaxYaml, ReportsEachBadCase) {
    const std::string head = "%YAML 1.2\n---\nscope: source.t\n";
    struct Case {
        std::string text;
        const char* message;
    };
    // Each text is meant to trip one check, and the position shows what the reader blames: the
    // offending value for a wrong type (column 15 is the list after "match: "), but the start of
    // the whole entry (column 7) for bad keys or key combinations. The case with both embed and
    // push shows that the missing escape is reported even though push is present. The
    // with_prototype case shows that meta entries are not accepted there, only match or include.
    const Case cases[] = {
        {"name: x\n", "Error trying to parse lumarin-syntax: %YAML indicator is required in "
                      "Packages/P/T.lumarin-syntax:0:0"},
        {"%YAML 1.2\n---\n[1, 2]\n", "top level value must be a map at line 3 column 1"},
        {"%YAML 1.2\n---\nscope: ''\ncontexts: {main: []}\n", "missing required key scope"},
        {"%YAML 1.2\n---\ncontexts: {main: []}\n", "missing required key scope"},
        {head + "variables: [a]\ncontexts: {main: []}\n",
         "variables must be a map at line 4 column 12"},
        {head + "variables: {a: [x]}\ncontexts: {main: []}\n", "variable values must be strings"},
        {head, "missing required key contexts"},
        {head + "contexts: [main]\n", "contexts must be a map at line 4 column 11"},
        {head + "contexts:\n  other: []\n", "missing main context at line 5 column 3"},
        {head + "contexts:\n  main: []\n  'a:b': []\n", "context names may not include \":\""},
        {head + "contexts:\n  main: []\n  'a#b': []\n", "context names may not include \"#\""},
        {head + "contexts:\n  main: []\n  'a$b': []\n", "context names may not include \"$\""},
        {head + "contexts:\n  main: x\n", "patterns must be a vector at line 5 column 9"},
        {head + "contexts:\n  main:\n    - meta-scope: x\n",
         "expected meta_scope, not meta-scope at line 6 column 7"},
        {head + "contexts:\n  main:\n    - meta-content-scope: x\n",
         "expected meta_content_scope, not meta-content-scope at line 6 column 7"},
        {head + "contexts:\n  main:\n    - meta-include-prototype: x\n",
         "expected meta_include_prototype, not meta-include-prototype at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, with-prototype: []}\n",
         "expected with_prototype, not with-prototype at line 6 column 7"},
        {head + "contexts:\n  main:\n    - clear_scopes: 0\n",
         "clear_scopes must be greater than or equal to 1 at line 6 column 7"},
        {head + "contexts:\n  main:\n    - clear_scopes: x\n",
         "clear_scopes must be a boolean or an integer at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, include: b}\n",
         "must specify match or include, not both at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {scope: a}\n",
         "expected match or include at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: [a]}\n",
         "invalid type for match at line 6 column 15"},
        {head + "contexts:\n  main:\n    - {match: a, embed: b}\n",
         "must specify escape with embed at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, embed: b, push: z}\n",
         "must specify escape with embed at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, push: 3}\n",
         "unexpected action type, expected string or a list of strings at line 6 column 24"},
        {head + "contexts:\n  main:\n    - {include: [a]}\n",
         "include must be a string at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, captures: {x: a}}\n",
         "bad capture index at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, captures: {257: a}}\n",
         "bad capture index at line 6 column 7"},
        {head + "contexts:\n  main:\n    - {match: a, captures: {1: [a]}}\n",
         "capture scope must be a string at line 6 column 7"},
        {head +
             "contexts:\n  main:\n    - match: a\n      with_prototype:\n        - meta_scope: a\n",
         "expected match or include at line 8 column 11"},
        {head + "contexts:\n  main:\n    - {match: a, push: [{match: b, push: [[{x: 1}], 3]}]}\n",
         // Contexts are read in name order: #anon_main_0's targets fail before #anon_main_1.
         "unexpected action type, expected string or a list of strings at line 6 column 42"},
    };
    for (const Case& c : cases) {
        // All cases share one assertion, so the YAML text is attached to tell which of them
        // failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of(c.text), c.message);
    }
}

// One large document covers the accepted forms, including the precedence between competing keys
// and the conversion of odd values, which the reader settles without an error.
TEST(SyntaxYaml, ReadsTheTopLevelAndPatterns) {
    const SyntaxDefinition d =
        read("name: Test\nfile_extensions: [t, tt, 3, u]\nhidden: true\n"
             "variables: {id: '[a-z]+'}\n"
             "contexts:\n"
             "  main:\n"
             "    - meta_scope: a\n      match: ignored\n"
             "    - clear_scopes: 3000000000\n"
             "    - {match: x, pop: true, push: y}\n"
             "    - {match: x, embed: y, escape: z, embed_scope: e, escape_captures: {1: c}}\n"
             "    - {match: x, set: [a, b], scope: s, captures: {'0': a, '01': b, 3: c}}\n"
             "    - {include: other}\n"
             "  other:\n"
             "    - clear_scopes: true\n"
             "    - meta_include_prototype: false\n");
    EXPECT_EQ(d.name.text, "Test");
    // Stored positions count from zero while messages count from one: "name" is on the fourth line
    // of the document and its value begins at the seventh character, giving 3 and 6.
    EXPECT_EQ(d.name.line, 3);
    EXPECT_EQ(d.name.column, 6);
    // The strings before the first non-string member are kept, and no empty one is added.
    ASSERT_EQ(d.file_extensions.size(), 2u);
    EXPECT_EQ(d.file_extensions[1].text, "tt");
    EXPECT_TRUE(d.hidden);
    ASSERT_NE(d.variables.find_value("id"), nullptr);

    const ContextDefinition& main = context(d, "main");
    EXPECT_EQ(main.meta_scope.text, "a");
    // 3000000000 does not fit in 32 bits and is clamped to the largest int32 value, neither
    // wrapped nor rejected.
    EXPECT_EQ(main.clear_scopes, INT32_MAX);
    // Six list entries give four patterns: those holding meta_scope and clear_scopes set fields of
    // the context instead, and the match beside meta_scope is dropped with its entry. ASSERT stops
    // the test here because the lines below index into the vector.
    ASSERT_EQ(main.patterns.size(), 4u);
    // The entry has both pop and push; pop wins and the push target is discarded.
    EXPECT_EQ(main.patterns[0].action, PatternAction::pop);
    EXPECT_TRUE(main.patterns[0].targets.empty());
    EXPECT_EQ(main.patterns[1].action, PatternAction::embed);
    EXPECT_EQ(main.patterns[1].targets.at(0).text, "y");
    EXPECT_EQ(main.patterns[1].escape.text, "z");
    EXPECT_EQ(main.patterns[1].embed_scope.text, "e");
    EXPECT_EQ(main.patterns[1].escape_captures.at(1).text, "c");
    EXPECT_EQ(main.patterns[2].action, PatternAction::set);
    ASSERT_EQ(main.patterns[2].targets.size(), 2u);
    // Captures form a vector indexed by group number, sized by the highest key: keys 0, 01 and 3
    // give four slots. Key '01' is read as the number 1, and slot 2, which has no key, is only a
    // filler.
    ASSERT_EQ(main.patterns[2].captures.size(), 4u);
    EXPECT_EQ(main.patterns[2].captures[0].text, "a");
    EXPECT_EQ(main.patterns[2].captures[1].text, "b");
    EXPECT_EQ(main.patterns[2].captures[2].text, "");
    EXPECT_EQ(main.patterns[2].scope.text, "s");
    EXPECT_EQ(main.patterns[3].kind, PatternDefinition::kind_include);
    EXPECT_EQ(main.patterns[3].include.text, "other");
    const ContextDefinition& other = context(d, "other");
    // A clear_scopes of true is stored as -1, a value no integer in the file can produce since
    // integers below 1 are rejected.
    EXPECT_EQ(other.clear_scopes, -1);
    EXPECT_FALSE(other.meta_include_prototype);
}

// The contexts are chosen so that each reason for having no prototype entry occurs once: being the
// prototype, being included by it, and opting out.
TEST(SyntaxYaml, NamesInlineContextsAndInsertsPrototypes) {
    const SyntaxDefinition d = read("contexts:\n"
                                    "  prototype:\n"
                                    "    - include: comments\n"
                                    "  comments:\n"
                                    "    - match: '#'\n"
                                    "  main:\n"
                                    "    - match: a\n"
                                    "      push: string\n"
                                    "  string:\n"
                                    "    - match: b\n"
                                    "      push:\n"
                                    "        - meta_scope: first\n"
                                    "        - match: c\n"
                                    "          push: [{match: nested}]\n"
                                    "    - match: d\n"
                                    "      set: [[{match: e}], [{match: f}]]\n"
                                    "  quiet:\n"
                                    "    - meta_include_prototype: false\n");
    const ContextDefinition& string = context(d, "string");
    ASSERT_EQ(string.patterns.size(), 2u);
    // Numbers are given depth first within one named context. The first push takes 0, the push
    // nested inside it takes 1, and the two lists under set take 2 and 3. The nested context is
    // still named after "string", not after the anonymous context that holds it.
    EXPECT_EQ(string.patterns[0].targets.at(0).text, "#anon_string_0");
    EXPECT_EQ(string.patterns[1].targets.at(0).text, "#anon_string_2");
    // A list of maps is one inline context, whereas a list of lists is one context per inner list,
    // so this set has two targets.
    EXPECT_EQ(string.patterns[1].targets.at(1).text, "#anon_string_3");
    EXPECT_EQ(context(d, "#anon_string_0").meta_scope.text, "first");
    EXPECT_EQ(context(d, "#anon_string_0").patterns.at(0).targets.at(0).text, "#anon_string_1");
    EXPECT_EQ(context(d, "#anon_string_1").patterns.at(0).match.text, "nested");
    // The prototype entry: everywhere but the prototype, what it reaches, and opted-out contexts.
    for (const char* name : {"main", "string", "#anon_string_0", "#anon_string_3"})
        EXPECT_EQ(context(d, name).meta_prototype, "prototype") << name;
    for (const char* name : {"prototype", "comments", "quiet"})
        EXPECT_EQ(context(d, name).meta_prototype, "") << name;
}

// Each case places one regex in a fixed document and records either its expanded text or the
// error, so both outcomes are compared in the same way.
TEST(VariableSubstitution, ExpandsOrReportsEachCase) {
    struct Case {
        const char* variables;
        const char* match;
        const char* expected;
    };
    const Case cases[] = {
        {"{a: 'x{{b}}', b: 'y'}", "'{{a}}z'", "xyz"},
        {"{a: x}", "'{{ a }}{{9a}}{3}'", "{{ a }}{{9a}}{3}"},
        {"{}", "'{{nope}}'", "error: missing variable nope at line 7 column 14"},
        {"{a: '{{a}}'}", "'{{a}}'", "error: recursive variable reference"},
        {"{a: '{{b}}{{b}}{{b}}{{b}}{{b}}{{b}}{{b}}{{b}}{{b}}{{b}}', "
         "b: '{{c}}{{c}}{{c}}{{c}}{{c}}{{c}}{{c}}{{c}}{{c}}{{c}}', "
         "c: '{{d}}{{d}}{{d}}{{d}}{{d}}{{d}}{{d}}{{d}}{{d}}{{d}}', "
         "d: '{{e}}{{e}}{{e}}{{e}}{{e}}{{e}}{{e}}{{e}}{{e}}{{e}}', "
         "e: '{{f}}{{f}}{{f}}{{f}}{{f}}{{f}}{{f}}{{f}}{{f}}{{f}}', "
         "f: '{{g}}{{g}}{{g}}{{g}}{{g}}{{g}}{{g}}{{g}}{{g}}{{g}}', g: ''}",
         "'{{a}}'", "error: variable expansion too large at line 7 column 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        std::string result;
        try {
            SyntaxDefinition d = read(std::string("variables: ") + c.variables +
                                      "\ncontexts:\n  main:\n    - match: " + c.match +
                                      "\n      escape: x\n      embed: e\n");
            expand_definition_variables(d);
            result = context(d, "main").patterns.at(0).match.text;
        } catch (const ParseException& e) {
            result = std::string("error: ") + e.what();
        }
        EXPECT_EQ(result, c.expected);
    }
}

// Expansion must cover every regex that is compiled later, not just the match of a top-level
// pattern: here the escape of an embed and a match nested in with_prototype.
TEST(VariableSubstitution, ReachesEscapesAndWithPrototypes) {
    SyntaxDefinition d = read(
        "variables: {v: 'V'}\n"
        "contexts:\n  main:\n"
        "    - {match: a, embed: e, escape: 'x{{v}}'}\n"
        "    - match: b\n      push: main\n      with_prototype:\n        - match: '{{v}}w'\n");
    expand_definition_variables(d);
    const ContextDefinition& main = context(d, "main");
    EXPECT_EQ(main.patterns.at(0).escape.text, "xV");
    EXPECT_EQ(main.patterns.at(1).with_prototype.at(0).match.text, "Vw");
}

} // namespace

namespace {

// The limit has to hold across all regexes together, since many that each stay under it could
// still exhaust memory.
TEST(VariableSubstitution, OneBudgetForTheWholeDefinition) {
    // "a" expands to a million bytes, under the limit of one regex; 64 regexes using it would
    // make 64 MB.
    std::string text = "variables:\n  f: 'xxxxxxxxxx'\n";
    const char* names = "abcdef";
    // Builds e to a, each made of ten references to the next name. With f ten characters long, e
    // is 100, d 1000, c 10^4, b 10^5 and a 10^6.
    for (int i = 0; i < 5; ++i) {
        text += std::string("  ") + names[i] + ": '";
        for (int k = 0; k < 10; ++k)
            text += std::string("{{") + names[i + 1] + "}}";
        text += "'\n";
    }
    text += "contexts:\n  main:\n";
    {
        // Checks first that a single use is accepted, so the failure below can only come from the
        // total. The concatenation makes a temporary, leaving text ready for the 64 patterns.
        SyntaxDefinition one = read(text + "    - match: '{{a}}'\n");
        expand_definition_variables(one);
        EXPECT_EQ(context(one, "main").patterns.at(0).match.text.size(), 1000000u);
    }
    for (int i = 0; i < 64; ++i)
        text += "    - match: '{{a}}" + std::to_string(i) + "'\n";
    SyntaxDefinition d = read(text);
    try {
        expand_definition_variables(d);
        ADD_FAILURE() << "expanded";
    } catch (const ParseException& e) {
        // Tests for a prefix: rfind starting at 0 can only match at the start. The line number is
        // left open because it depends on which regex exceeds the budget.
        EXPECT_EQ(std::string(e.what()).rfind("variable expansion too large at line ", 0), 0u)
            << e.what();
    }
}

} // namespace
