/*
 * Checks the CSS reader at each of its levels: tokens, value lists, colours, variables and whole
 * sheets. Most tests are tables that pair a source text with a printed form of the result, made by
 * small dump functions, so one comparison covers structure, text and units together. Deep nesting,
 * variable cycles and very long lists are fed in to show that they end without using up the stack
 * or copying too much. The last test starts a Python script and compares the tokens of real sheets
 * with what tinycss2 reads.
 */
#include "html/css.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The property matters because the parser reads some values by it: font-family joins words into
// one name, and a plain number for line-height becomes a length in em. The default, color, has
// neither rule.
css_value_list parse(const char* text, const char* property = "color") {
    css_parser p{substring(text)};
    css_value_list out;
    p.parse_value(substring(property), out);
    return out;
}

// Prints each token as kind:text, with |unit where there is one, so 1.5em gives "16:1.5|em 20".
// The kinds are the enumerators' numbers, so a new enumerator put in the middle of css_token_kind
// changes the expected strings below.
std::string kinds(const char* text) {
    std::string out;
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (;;) {
        css_token t;
        // The call returns where the next token starts. The loop has no other bound than the end
        // token, which has to come once the text is used up.
        p = css_next_token(p, end, t);
        if (!out.empty())
            out += ' ';
        out += std::to_string(int(t.kind));
        if (t.kind == css_token_kind::end)
            break;
        out += ':' + t.text.to_string();
        if (!t.unit.empty())
            out += '|' + t.unit.to_string();
    }
    return out;
}

// A whitespace token prints its own blank, hence the double blanks in the table. Comments are part
// of the whitespace they follow, but vanish where there is none. A sign followed by a blank has
// its own kind, 18 or 19, while the minus at the very end is a plain delimiter. #abc and #123
// differ in kind because only the first could be an id. Escapes stay in a string as written, and
// an unclosed string runs to the end.
TEST(CssTokenizer, Kinds) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"p{a:b;}", "14:p 3:{ 14:a 8:: 14:b 7:; 4:} 20"},
        {"(x,*)", "5:( 14:x 9:, 10:* 6:) 20"},
        {"#abc #123 # x", "12:abc 0:  13:123 0:  1:# 0:  14:x 20"},
        {"1.5em 50% -2 +.5 .5e2px", "16:1.5|em 0:  17:50 0:  15:-2 0:  15:+.5 0:  16:.5e2|px 20"},
        {"1.e", "15:1 11:. 14:e 20"},
        {"- 1 + 2 -x --y -", "19:- 0:  15:1 0:  18:+ 0:  15:2 0:  14:-x 0:  14:--y 0:  1:- 20"},
        {"\"a b\"'c'", "2:a b 1:' 14:c 1:' 20"},
        {"\"open", "2:open 20"},
        {"\"a\\\"b\" c", "2:a\\\"b 0:  14:c 20"},
        {"\"a\\", "2:a\\ 20"},
        {"a /*c*/ /*d*/b", "14:a 0: /*c*/ /*d*/ 14:b 20"},
        {"/*c*//*d*/a/", "14:a 1:/ 20"},
        {"/* never closed", "20"},
        {"1e+3x", "16:1e+3|x 20"},
        {"\xc3\xa9t\xc3\xa9", "14:\xc3\xa9t\xc3\xa9 20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kinds(c.text), c.tokens) << c.text;
}

TEST(CssParser, Values) {
    // A comma separates the families and is not a value itself. The words of one family stay
    // together as they stand in the source, with both blanks.
    css_value_list family = parse("Times  New Roman, serif", "font-family");
    ASSERT_EQ(family.size(), 2u);
    EXPECT_EQ(family[0].text.view(), "Times  New Roman");
    EXPECT_EQ(family[1].text.view(), "serif");

    css_value_list lh = parse("1.5", "line-height");
    ASSERT_EQ(lh.size(), 1u);
    EXPECT_EQ(lh[0].kind, css_value::length_kind);
    EXPECT_EQ(lh[0].unit, css_unit::em);
    EXPECT_EQ(lh[0].number, 1.5);
    css_value_list width = parse("1.5", "width");
    EXPECT_EQ(width[0].kind, css_value::number_kind);

    // A unit the subset does not know leaves the number as it is and counts as px.
    css_value_list vw = parse("10vw");
    EXPECT_EQ(vw[0].kind, css_value::length_kind);
    EXPECT_EQ(vw[0].unit, css_unit::px);
    EXPECT_EQ(vw[0].number, 10);

    // The value ends at the semicolon, so blue is not read, and the comments leave no values
    // behind.
    css_value_list commented = parse("/* x */ red /* y */ ; blue");
    ASSERT_EQ(commented.size(), 1u);
    EXPECT_EQ(commented[0].text.view(), "red");

    // The marker at the end is not counted among the seven values.
    css_value_list mixed = parse("1px solid #abc inherit 2rem 3pt 4% !important");
    ASSERT_EQ(mixed.size(), 7u);
    EXPECT_EQ(mixed[2].text.view(), "#abc");
    EXPECT_EQ(mixed[3].kind, css_value::inherit_kind);
    // The 10 is the element's font size and the 16 the root's: 2rem takes the latter and gives 32.
    // For points neither matters: 3 * 4/3 is 4.
    EXPECT_EQ(css_resolve_length(mixed[4], 10, 16), 32.0f);
    EXPECT_FLOAT_EQ(css_resolve_length(mixed[5], 10, 16), 4.0f);
    EXPECT_EQ(mixed[5].unit, css_unit::pt);

    // A leading comma ends the value before anything has been read.
    EXPECT_TRUE(parse(", red").empty());

    // Commas split the arguments and blanks split the values within one, so the three arguments
    // hold 1, then a and b(), then * and 2px.
    css_value_list fn = parse("f( 1 , a b(), * 2px)");
    ASSERT_EQ(fn.size(), 1u);
    ASSERT_EQ(fn[0].kind, css_value::function_kind);
    EXPECT_EQ(fn[0].function_name.view(), "f");
    ASSERT_EQ(fn[0].arguments.size(), 3u);
    EXPECT_EQ(fn[0].arguments[1].size(), 2u);
    EXPECT_EQ(fn[0].arguments[1][1].arguments.size(), 1u); // b(): one empty argument
    EXPECT_TRUE(fn[0].arguments[1][1].arguments[0].empty());
    EXPECT_EQ(fn[0].arguments[2][0].text.view(), "*");
}

TEST(CssParser, HostileNestingEndsWithoutExhaustingTheStack) {
    // None of the parentheses is closed. What is left of the value is not fixed here, just that
    // parsing returns and yields something.
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "f(";
    css_parser p{substring(text)};
    css_value_list out;
    p.parse_value(substring("color"), out);
    EXPECT_FALSE(out.empty());
}

struct Variables {
    css_variable_table table;
    // The text is read as a value of color, so the special rules for font-family and line-height
    // do not apply to variables set here.
    void set(const char* name, const char* text) { table[name] = parse(text); }
};

// --a and --b name each other and --self names itself, so neither can ever give a colour. --chain1
// reaches its colour in two steps. --two and --width hold two values each, which suits a list but
// not a single colour.
Variables test_variables() {
    Variables v;
    v.set("--accent", "#336699");
    v.set("--two", "red blue");
    v.set("--a", "var(--b)");
    v.set("--b", "var(--a)");
    v.set("--self", "color(var(--self) alpha(50%))");
    v.set("--chain1", "var(--chain2)");
    v.set("--chain2", "rgb(1, 2, 3)");
    v.set("--width", "2px dashed");
    return v;
}

// Hex digits give alpha last, but the packed result has it first, so #F008 becomes 0x88FF0000.
// Alpha is rounded: 50% is 127.5 and gives 0x80. A signed percentage is relative to the current
// alpha: 0.5 less 10% is 0.45, which makes 114.75 and so 0x73. A signed plain number is added or
// subtracted as it is, and the result is kept between 0 and 1.
TEST(CssColor, Cases) {
    // The percentage of a blend is the share of the first colour that stays: white with 25% left
    // against black gives 63.75, so 0x40. blend keeps the alpha of the first colour, while blenda
    // mixes alpha too, so red with a clear green at 50% ends at 0x80. In hsl the hue takes the
    // shorter way round: from red at 0 to blue at 240 the middle is 300, which is magenta, not
    // green at 120.
    struct Case {
        const char* text;
        bool ok;
        // Not read when ok is false.
        uint32_t argb;
    } cases[] = {
        {"#f00", true, 0xFFFF0000},
        {"#F008", true, 0x88FF0000},
        {"#12345", false, 0},
        {"#ff0000", true, 0xFFFF0000},
        {"#ff000080", true, 0x80FF0000},
        {"#ff00008", false, 0},
        {"#12g", false, 0},
        {"red", true, 0xFFFF0000},
        {"\"Rebecca Purple\"", true, 0xFF663399},
        {"grey", true, 0xFF808080},
        {"gray", true, 0xFF808080},
        {"transparent", true, 0x00000000},
        {"nosuchcolour", false, 0},
        {"rgb(255, 0, 0)", true, 0xFFFF0000},
        {"rgb(256, 0, 0)", false, 0},
        {"rgb(-1, 0, 0)", false, 0},
        {"rgb(255 0 0)", false, 0},
        {"rgb(10px, 0, 0)", true, 0xFF0A0000},
        {"rgba(0, 0, 255, 0.5)", true, 0x800000FF},
        {"rgba(0, 0, 255, 1.5)", false, 0},
        {"rgb(0, 0, 0, 1)", false, 0},
        {"hsl(120, 100%, 50%)", true, 0xFF00FF00},
        {"hsl(361, 100%, 50%)", false, 0},
        {"hsl(0, 101%, 50%)", false, 0},
        {"hsla(0, 100%, 50%, 0.5)", true, 0x80FF0000},
        {"color(black alpha(50%))", true, 0x80000000},
        {"color(black a(0.25))", true, 0x40000000},
        {"color(black alpha(* 0.5))", false, 0},
        {"color(black alpha(* 50%))", true, 0x80000000},
        {"color(black alpha(0.5) alpha(- 10%))", true, 0x73000000},
        {"color(black alpha(0.25) alpha(+ 0.25))", true, 0x80000000},
        {"color(black alpha(+ 0.5))", true, 0xFF000000},
        {"color(black alpha(- 2))", true, 0x00000000},
        {"color(black alpha(2px))", true, 0x00000000},
        {"color(black alpha(0.5) alpha(\"x\" 0.1))", true, 0x80000000},
        {"color(white blend(black 25%))", true, 0xFF404040},
        {"color(red blend(#0000ff00 50%))", true, 0xFF800080},
        {"color(red blenda(#0000ff00 50%))", true, 0x80800080},
        {"color(red blend(blue 50% rgb))", true, 0xFF800080},
        {"color(red blend(blue 50% hsl))", true, 0xFFFF00FF},
        {"color(red blend(blue 50% lab))", false, 0},
        {"color(red blend(blue 150%))", false, 0},
        {"color(red darken(10%))", false, 0},
        {"color(red alpha(50%), blue)", false, 0},
        {"color()", false, 0},
        {"var(--accent)", true, 0xFF336699},
        {"color(var(--accent) alpha(50%))", true, 0x80336699},
        {"color(white blend(var(--accent) 0%))", true, 0xFF336699},
        {"var(--chain1)", true, 0xFF010203},
        {"var(--missing)", false, 0},
        {"var(--two)", false, 0},
        {"var(--accent, red)", false, 0},
        {"var(--a)", false, 0},
        {"var(--self)", false, 0},
        {"12", false, 0},
        {"inherit", false, 0},
    };
    Variables vars = test_variables();
    for (const Case& c : cases) {
        css_value_list list = parse(c.text);
        // Even the texts that are no colour parse into exactly one value. They are turned down
        // later, by the conversion.
        ASSERT_EQ(list.size(), 1u) << c.text;
        // A pattern that is no expected result, so that a failed conversion which still writes to
        // its output is noticed.
        uint32_t got = 0x12345678;
        EXPECT_EQ(list[0].to_packed_color(&vars.table, got), c.ok) << c.text;
        EXPECT_EQ(got, c.ok ? c.argb : 0x12345678u) << std::hex << got << " " << c.text;
    }
}

TEST(CssColor, FailureLeavesTheOutputAlone) {
    float_color sentinel{0.25f, 0.5f, 0.75f, 1};
    float_color out = sentinel;
    // Red has been understood by the time nope() fails, so this would show a half-finished result
    // being written out.
    EXPECT_FALSE(parse("color(red nope())")[0].to_color(nullptr, out));
    EXPECT_EQ(out, sentinel);
    // Without a table a variable fails just like an unknown name.
    EXPECT_FALSE(parse("var(--accent)")[0].to_color(nullptr, out));
    EXPECT_EQ(out, sentinel);
}

// Variables naming each other, or color() nested without end, stop at a fixed depth and fail
// the colour instead of recursing until the stack runs out.
TEST(CssColor, RecursionStopsAtItsDepth) {
    // Wraps red in n calls of color(), each the base colour of the one around it.
    auto nested = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "color(";
        s += "red";
        for (int i = 0; i < n; ++i)
            s += ")";
        return s;
    };
    uint32_t out = 0;
    // The innermost red takes up a level of its own, so one wrapper fewer than the limit still
    // works, and as many as the limit fail.
    std::string shallow = nested(css_max_color_depth - 1);
    EXPECT_TRUE(parse(shallow.c_str())[0].to_packed_color(nullptr, out));
    EXPECT_EQ(out, 0xFFFF0000u);
    std::string deep = nested(css_max_color_depth);
    EXPECT_FALSE(parse(deep.c_str())[0].to_packed_color(nullptr, out));
    std::string very_deep = nested(10000);
    EXPECT_FALSE(parse(very_deep.c_str())[0].to_packed_color(nullptr, out));

    css_variable_table ring;
    // The strings are completed before the first is parsed, because a growing vector could move
    // them while parsed values still refer to their characters.
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i)
        texts.push_back("var(--v" + std::to_string((i + 1) % 100) + ")");
    // Each variable names the next, and the modulo makes v99 name v0. No variable names itself, so
    // a check for direct self-reference would not stop this ring.
    for (int i = 0; i < 100; ++i)
        ring["--v" + std::to_string(i)] = parse(texts[size_t(i)].c_str());
    EXPECT_FALSE(parse("var(--v0)")[0].to_packed_color(&ring, out));
}

TEST(CssVariables, SubstitutedInLists) {
    Variables vars = test_variables();
    // The result can point into this list, so it has to be read before the next substitution uses
    // the list again.
    css_value_list scratch;
    css_value_list plain = parse("1px solid");
    // With no variable in the list the input itself comes back, without a copy. The pointer
    // comparison checks this.
    EXPECT_EQ(css_substitute_variables(plain, &vars.table, scratch), &plain);

    css_value_list unknown_alone = parse("var(--nope)");
    // A null result means that nothing is left to apply, which differs from the case below, where
    // an unknown name stands among other values.
    EXPECT_EQ(css_substitute_variables(unknown_alone, &vars.table, scratch), nullptr);

    css_value_list alone = parse("var(--width)");
    const css_value_list* r = css_substitute_variables(alone, &vars.table, scratch);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size(), 2u);

    css_value_list with_unknown = parse("1px var(--nope) solid");
    r = css_substitute_variables(with_unknown, &vars.table, scratch);
    // The unknown variable drops out and its neighbours close up: of three values two remain.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].number, 1);
    EXPECT_EQ((*r)[1].text.view(), "solid");

    css_value_list spliced = parse("var(--width) var(--accent) red");
    r = css_substitute_variables(spliced, &vars.table, scratch);
    // Values are put in flat at the variable's place, so 2 from --width, 1 from --accent and red
    // make 4.
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ((*r)[1].text.view(), "dashed");
    EXPECT_EQ((*r)[2].text.view(), "#336699");
    EXPECT_EQ((*r)[3].text.view(), "red");
}

// Every name of the system's X11 colour list resolves to its value, whatever its case or blanks.
TEST(CssColorKeyword, EveryRgbTxtName) {
    std::ifstream in("/usr/share/X11/rgb.txt");
    ASSERT_TRUE(in) << "x11-common provides rgb.txt";
    std::string line;
    int names = 0;
    while (std::getline(in, line)) {
        // Lines starting with ! are comments in this file format.
        if (line.empty() || line[0] == '!')
            continue;
        std::istringstream fields(line);
        int r, g, b;
        ASSERT_TRUE(fields >> r >> g >> b) << line;
        std::string name;
        // Names may contain blanks, so the rest of the line is taken after the white space in
        // front of it, not just the next word.
        std::getline(fields >> std::ws, name);
        color c = 0;
        ASSERT_TRUE(parse_css_color_keyword(substring(name), c)) << name;
        EXPECT_EQ(c, make_color(uint8_t(r), uint8_t(g), uint8_t(b), 255)) << name;
        ++names;
    }
    // Guards against a file that opens but holds few or no names, with which the loop would prove
    // nothing.
    EXPECT_GT(names, 700);
    color c = 0;
    // This lookup uses the X11 value, BEBEBE, while gray as a CSS colour is 808080 in the table
    // above. The two must not be merged. In the same way rebeccapurple is known to CSS but not
    // here.
    EXPECT_TRUE(parse_css_color_keyword("gray", c));
    EXPECT_EQ(c, make_color(0xBE, 0xBE, 0xBE));
    EXPECT_TRUE(parse_css_color_keyword("CornflowerBlue", c));
    EXPECT_EQ(c, make_color(0x64, 0x95, 0xED));
    EXPECT_TRUE(parse_css_color_keyword("#ff000080", c));
    EXPECT_EQ(c, make_color(0xFF, 0, 0, 0x80));
    EXPECT_FALSE(parse_css_color_keyword("notacolour", c));
    EXPECT_FALSE(parse_css_color_keyword("rebeccapurple", c));
}

} // namespace

namespace {

// Prints values so that kinds stay apart: strings are quoted, functions show their arguments with
// commas, and numbers are bare unless they are lengths. Arguments are value lists themselves, so
// the function calls itself, once per level of nesting.
std::string dump_values(const css_value_list& values) {
    std::string out;
    for (const css_value& v : values) {
        if (!out.empty())
            out += ' ';
        if (v.kind == css_value::function_kind) {
            out += v.function_name.to_string() + "(";
            for (size_t i = 0; i < v.arguments.size(); ++i)
                out += (i ? ", " : "") + dump_values(v.arguments[i]);
            out += ")";
        } else if (v.kind == css_value::inherit_kind) {
            out += "inherit";
        } else if (v.kind == css_value::string_kind) {
            out += "'" + v.text.to_string() + "'";
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", v.number);
            out += buf;
            if (v.kind == css_value::length_kind) {
                // Indexed by the numeric value of css_unit, so the order here must be that of its
                // enumerators.
                static const char* const units[] = {"px", "em", "rem", "pt", "%"};
                out += units[int(v.unit)];
            }
        }
    }
    return out;
}

// Prints the compounds from the outermost ancestor to the element itself. A compound without a tag
// prints as *, so .x and *.x look the same in the expected strings.
std::string dump_selector(const css_selector& selector) {
    std::string out;
    for (const css_compound_selector& c : selector) {
        if (!out.empty())
            out += ' ';
        out += c.has_tag ? c.tag : "*";
        if (c.has_id)
            out += "#" + c.id;
        for (const std::string& cls : c.classes)
            out += "." + cls;
    }
    return out;
}

// "selector { property: values; ... }" per rule, one per line.
std::string dump_sheet(const std::string& sheet) {
    css_parser parser{substring(sheet)};
    std::vector<css_rule> rules;
    parser.parse_stylesheet(rules);
    std::string out;
    for (const css_rule& rule : rules) {
        out += dump_selector(rule.selector) + " {";
        // Rules of one selector list point to the same declarations, so these are printed again
        // for each of the rules.
        for (const css_declaration& d : *rule.declarations)
            out += " " + d.property.to_string() + ": " + dump_values(d.values) + ";";
        out += " }\n";
    }
    return out;
}

} // namespace

// An error does not always cost the same. A block without a selector is passed over and the next
// rule is still read. A fault inside a block keeps the declarations before it but ends the sheet,
// so q is missing in those cases. A block cut off by the end of the text keeps what it has.
TEST(CssStylesheet, Table) {
    struct Case {
        std::string sheet;
        std::string rules;
    } cases[] = {
        {"p { color: red }", "p { color: 'red'; }\n"},
        {"h1, h2 .x { margin: 0; padding: 1px 2px }",
         "h1 { margin: 0; padding: 1px 2px; }\nh2 *.x { margin: 0; padding: 1px 2px; }\n"},
        {"p { color: /* c */ red } /* between */ a { color: blue; }",
         "p { color: 'red'; }\na { color: 'blue'; }\n"},
        {"p { font-family: Times New Roman, serif }",
         "p { font-family: 'Times New Roman' 'serif'; }\n"},
        {"p { line-height: 1.5; width: 1.5; height: 10vw }",
         "p { line-height: 1.5em; width: 1.5; height: 10px; }\n"},
        // Compounds: tag, id, classes, '*', descendants.
        {"div#main.a.b span *.c #d {x:1}", "div#main.a.b span *.c *#d { x: 1; }\n"},
        {"* {x:1}", "* { x: 1; }\n"},
        {"P.Upper {x:1}", "P.Upper { x: 1; }\n"},
        // What is no selector ends the sheet; rules read before stay.
        {"a { x: 1 } a:hover { x: 2 } b { x: 3 }", "a { x: 1; }\n"},
        {"a > b { x: 1 } c { x: 2 }", ""},
        {"#123 { x: 1 }", ""},
        {"@media screen { p { x: 1 } }", ""},
        // An important marker ends the block's declarations; the sheet then stops at '!'.
        {"p { color: red !important; margin: 0 } q { x: 1 }", "p { color: 'red'; }\n"},
        // A declaration without ':' ends its block.
        {"p { color red; margin: 0 } q { x: 1 }", "p { }\n"},
        {"p { color: }", "p { color: ; }\n"},
        {"p{a:b}q{c:d}", "p { a: 'b'; }\nq { c: 'd'; }\n"},
        {"p { a: b", "p { a: 'b'; }\n"},
        {"{ a: b } p { c: d }", "p { c: 'd'; }\n"},
        {"p { a: var(--x) ; --x : rgb(1, 2, 3) }", "p { a: var('--x'); --x: rgb(1, 2, 3); }\n"},
        {"", ""},
        {"   /* only */  ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump_sheet(c.sheet), c.rules) << c.sheet;
}

TEST(CssStylesheet, ASelectorListSharesOneCopyOfItsDeclarations) {
    std::string sheet;
    // 20000 times a and one b make 20001 rules, which share 20000 declarations. A copy for each
    // rule would come to about 400 million declarations.
    for (int i = 0; i < 20000; ++i)
        sheet += "a,";
    sheet += "b {";
    for (int i = 0; i < 20000; ++i)
        sheet += "x:1;";
    sheet += "}";
    css_parser parser{substring(sheet)};
    std::vector<css_rule> rules;
    parser.parse_stylesheet(rules);
    ASSERT_EQ(rules.size(), 20001u);
    EXPECT_EQ(rules.front().declarations->size(), 20000u);
    // Compares the pointers, not the contents: equal copies would not pass.
    EXPECT_EQ(rules.front().declarations, rules.back().declarations);
}

TEST(CssStylesheet, LongDescendantChainsCostNoStack) {
    std::string sheet;
    // The chain has to be stored flat, as a list of compounds. A structure nested by ancestor
    // could use up the stack when it is built or destroyed.
    for (int i = 0; i < 50000; ++i)
        sheet += "a ";
    sheet += "{x:1}";
    css_parser parser{substring(sheet)};
    std::vector<css_rule> rules;
    parser.parse_stylesheet(rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].selector.size(), 50000u);
}

TEST(CssDeclarations, InlineStyle) {
    // The blanks around names and values are dropped. The empty declaration between the two
    // semicolons ends the reading, so padding is not among the results.
    std::string text = " color : red ; margin:0 4px;; padding: 1px";
    css_parser parser{substring(text)};
    std::vector<css_declaration> out;
    parser.parse_declarations(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].property.view(), "color");
    EXPECT_EQ(dump_values(out[1].values), "0 4px");
}

namespace {

// Our tokens in the oracle's kind mapping (see css_token_oracle.py).
std::string mapped_tokens(const std::string& text) {
    std::string out;
    auto emit = [&](const std::string& token) {
        if (!out.empty())
            out += '\x1f';
        out += token;
    };
    const char* p = text.data();
    const char* end = p + text.size();
    for (;;) {
        css_token t;
        p = css_next_token(p, end, t);
        std::string v = t.text.to_string();
        switch (t.kind) {
        case css_token_kind::end:
            return out;
        // The text of white space is left out, so a comment inside it makes no difference to the
        // comparison.
        case css_token_kind::whitespace:
            emit("ws");
            break;
        case css_token_kind::identifier:
            emit("ident:" + v);
            break;
        case css_token_kind::string:
            emit("string:" + v);
            break;
        case css_token_kind::hash_id:
            emit("hash-id:" + v);
            break;
        case css_token_kind::hash:
            emit("hash:" + v);
            break;
        case css_token_kind::number:
            emit("number:" + v);
            break;
        case css_token_kind::dimension:
            emit("dim:" + v + "|" + t.unit.to_string());
            break;
        case css_token_kind::percentage:
            emit("pct:" + v);
            break;
        case css_token_kind::open_brace:
        case css_token_kind::close_brace:
        case css_token_kind::open_paren:
        case css_token_kind::close_paren:
        case css_token_kind::semicolon:
        case css_token_kind::colon:
        case css_token_kind::comma:
        case css_token_kind::star:
            emit(v);
            break;
        // The dot and the signs followed by a blank are kinds of their own here, but count as
        // plain delimiters in the comparison.
        case css_token_kind::delimiter:
        case css_token_kind::dot:
        case css_token_kind::plus_space:
        case css_token_kind::minus_space:
            emit("delim:" + v);
            break;
        }
    }
}

} // namespace

// The committed sheets, and every real sheet installed under /usr/share, tokenize as Debian's
// tinycss2 reads them (outside the features the subset leaves out by design).
TEST(CssTokenizer, AgreesWithTinycss2OnRealSheets) {
    // Without Python or the module there is nothing to compare with, so the test is skipped, not
    // failed.
    if (std::system("/usr/bin/python3 -c 'import tinycss2' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-tinycss2 is not installed";
    std::string dir = LUMARIN_SOURCE_DIR "/render/testdata/html/";
    // The script gets the committed sheets first, then at most 60 installed ones below the size
    // limit. Sorting before the cut keeps the choice the same from run to run on one machine.
    std::string command = "/usr/bin/python3 " + dir + "css_token_oracle.py " + dir +
                          "css_corpus/*.css $(find /usr/share -name '*.css' -size -200k "
                          "2>/dev/null | sort | head -n 60)";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    // The output is read to its end before pclose waits for the child, which could otherwise block
    // on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);
    int committed = 0;
    int compared = 0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Each line holds a path, a tab and then either the expected tokens or the word skip.
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        std::string path = line.substr(0, tab);
        std::string expected = line.substr(tab + 1);
        bool ours = path.find("/css_corpus/") != std::string::npos;
        // An installed sheet may use features outside the subset, and is then passed over. A
        // committed sheet may not, or it would silently stop being tested.
        if (expected == "skip") {
            EXPECT_FALSE(ours) << path;
            continue;
        }
        // Opened as binary so that line ends and other bytes reach the tokenizer unchanged.
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(mapped_tokens(text), expected) << path;
        ++compared;
        committed += ours;
    }
    // Both committed sheets must really have been compared. Installed sheets vary by machine and
    // may be missing altogether, so the total has no higher minimum than these two.
    EXPECT_EQ(committed, 2);
    EXPECT_GE(compared, 2);
}
