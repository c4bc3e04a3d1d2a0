/*
 * Runs the cascade from HTML text through to the resolved css_style and checks the numbers that
 * come out. A `styled` object parses a document, applies the user agent sheet, an optional control
 * sheet and the document's own styles, and then hands out elements by their id. Fonts come from a
 * counting factory, so a face the document fails to release fails the test when the object is
 * destroyed. The last test has no expected values: it compares the rule index with a plain scan of
 * the rules over random documents and sheets.
 */
#include "html/css_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "html/html_document.h"
#include "html/html_font.h"

namespace {

using minihtml::element_node;

// A face with fixed metrics whatever its size. It records the family, size and style it was asked
// for, so a test can read back what the cascade chose.
struct fake_face : minihtml::font_face {
    fake_face(std::string family, float size, int flags)
        : family(std::move(family)), size(size), flags(flags) {}
    double ascent() const override { return 12; }
    double descent() const override { return 4; }
    double line_gap() const override { return 0; }
    double text_width(substring text) const override { return 8.0 * double(text.size()); }
    std::string family;
    float size;
    int flags;
};

// Makes a new face at each request and never shares one. Two elements with the same face pointer
// therefore show that the styling code reused the face, not that this factory did.
struct fake_factory : minihtml::font_factory {
    // The families has_font accepts. A name missing here, such as Nope, makes the cascade go on to
    // the next family in the list.
    std::set<std::string> available{"serif", "monospace", "sans-serif", "DejaVu Sans"};
    int live = 0;
    int made = 0;
    bool has_font(substring family) override { return available.count(family.to_string()) != 0; }
    minihtml::font_face* get_font(substring family, float size,
                                  minihtml::face_style style) override {
        ++live;
        ++made;
        return new fake_face(family.to_string(), size, style);
    }
    void release_font(minihtml::font_face* face) override {
        --live;
        delete face;
    }
};

// Keeps the parts alive in the order they need: the factory and the text are declared before the
// document, which is built with a pointer to the one and parsed from a substring of the other.
struct styled {
    fake_factory fonts;
    std::string html;
    std::unique_ptr<minihtml::document> doc;

    styled(const std::string& text, const std::string& control_css = "",
           const char* user_agent_css = html_control_user_agent_css)
        : html(text), doc(std::make_unique<minihtml::document>(&fonts)) {
        // The tree has to be complete before apply_styles, which walks it and reads the style
        // elements found in it.
        html_tree_builder builder(*doc);
        builder.parse(substring(html));
        builder.end_of_input();
        builder.finish();
        doc->apply_styles(substring(user_agent_css), substring(control_css),
                          css_specified_style::initial());
    }
    // The document goes first because destroying it gives its faces back. The count of live faces
    // means something only after that.
    ~styled() {
        doc.reset();
        EXPECT_EQ(fonts.live, 0);
    }
    // The element whose id attribute is `id`.
    const css_style& at(const std::string& id) {
        // An explicit stack, so that looking up the element in the deep document test does not
        // recurse either. Of two siblings with the same id the later one is found first, so ids in
        // a test document should be unique.
        std::vector<element_node*> stack{doc->root.get()};
        while (!stack.empty()) {
            element_node* e = stack.back();
            stack.pop_back();
            const substring* v = e->attribute(minihtml::names::id);
            if (v && v->view() == id)
                return e->style;
            for (auto& c : e->children)
                if (auto* ce = dynamic_cast<element_node*>(c.get()))
                    stack.push_back(ce);
        }
        // The failure is recorded without leaving the test, since a function returning a reference
        // cannot use the ASSERT macros. The default style lets the remaining checks run.
        ADD_FAILURE() << "no element " << id;
        static css_style none;
        return none;
    }
    const fake_face& face(const std::string& id) {
        // The cast holds because the document gets its faces from fake_factory, which makes
        // nothing but fake_face objects.
        return *static_cast<const fake_face*>(at(id).font_face);
    }
};

constexpr uint32_t black = 0xFF000000, cascade_red = 0xFFFF0000, cascade_blue = 0xFF0000FF,
                   green = 0xFF008000, lime = 0xFF00FF00;

// The sides are indexed top, right, bottom, left, so margins[0] is the top and paddings[3] the
// left. The sizes follow from the initial 16 px: h1 at 32 is twice that, and the root line height
// of 19.2 is 1.2 times it.
TEST(CssCascade, UserAgentSheet) {
    styled s("<p id=p><b id=b>x</b><a id=a href=h>y</a><code id=c>z</code></p>"
             "<ul id=ul><li id=li>i</li></ul><h1 id=h1>t</h1>");
    EXPECT_EQ(s.at("b").bold, 1);
    EXPECT_EQ(s.at("a").color, cascade_blue);
    EXPECT_EQ(s.at("a").underline, 1);
    EXPECT_EQ(s.at("p").display, css_style::block);
    EXPECT_EQ(s.at("p").margins[0], 16);
    EXPECT_EQ(s.at("li").display, css_style::list_item);
    EXPECT_EQ(s.at("ul").paddings[3], 40);
    EXPECT_EQ(s.at("h1").font_size, 32);
    EXPECT_EQ(s.face("c").family, "monospace");
    EXPECT_EQ(s.face("b").flags, 1);
    EXPECT_EQ(s.doc->root->style.background_color, 0xFFFFFFFF);
    EXPECT_FLOAT_EQ(s.doc->root->style.line_height, 19.2f);

    // A style element has no id here, so it is looked up by tag. Its text must style the document
    // without being shown.
    styled head("<head><style>p{}</style></head>");
    auto styles = head.doc->find_elements_by_tag(minihtml::names::style);
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_EQ(styles[0]->style.display, css_style::none);
    EXPECT_EQ(head.doc->find_elements_by_tag(minihtml::names::head)[0]->style.display,
              css_style::none);
}

struct order_case {
    const char* html;
    const char* control_css;
    // An empty string leaves out the built-in sheet, so that nothing but the rules of the case can
    // set a colour.
    const char* user_agent_css;
    uint32_t color; // of the element with id "t"
};

TEST(CssCascade, SheetOrderBeforeSpecificity) {
    // By specificity a class counts 256 and a tag 1, so .c beats p within a sheet, and div p with
    // 2 beats p with 1. For the nearest match take .a span b on a b inside div.a inside a span: b
    // matches, the nearest span is the outermost of the three, and no .a lies above it, so the
    // rule fails.
    const order_case cases[] = {
        // An id rule of the user agent loses to a tag rule of the control.
        {"<p id=t class=c>x</p>", "p { color: green }", "#t { color: red }", green},
        // A tag rule in a style element beats a class rule of the control.
        {"<style>p { color: lime }</style><p id=t class=c>x</p>", ".c { color: red }", "", lime},
        // Within one sheet: a class beats a tag in either order.
        {"<p id=t class=c>x</p>", ".c { color: red } p { color: blue }", "", cascade_red},
        {"<p id=t class=c>x</p>", "p { color: blue } .c { color: red }", "", cascade_red},
        // Two tags in descendant relation beat one tag.
        {"<div><p id=t>x</p></div>", "div p { color: red } p { color: blue }", "", cascade_red},
        // Equal specificity: sheet order.
        {"<p id=t class='a b'>x</p>", ".b { color: red } .a { color: blue }", "", cascade_blue},
        // The inline style beats every sheet.
        {"<style>#t { color: red }</style><p id=t style='color: lime'>x</p>", "#t.c { color: red }",
         "", lime},
        // Classes are split at blanks only.
        {"<p id=t class='a\tb'>x</p>", ".b { color: red }", "", black},
        {"<p id=t class='  a  b '>x</p>", ".b { color: red }", "", cascade_red},
        {"<p id=t class>x</p>", ".b { color: red }", "", black},
        {"<p id=t class=''>x</p>", ".b { color: red }", "", black},
        // Tags are lower case; an upper-case selector never matches.
        {"<P id=t>x</P>", "P { color: red }", "", black},
        // The descendant relation skips levels; the nearest match is taken each time.
        {"<div class=a><span><div><b id=t>x</b></div></span></div>", ".a span b { color: red }", "",
         cascade_red},
        {"<span><div class=a><b id=t>x</b></div></span>", ".a span b { color: red }", "", black},
        // Colours inherit.
        {"<div style='color: red'><span><i id=t>x</i></span></div>", "", "", cascade_red},
        {"<div style='color: red'><i id=t style='color: inherit'>x</i></div>", "i {color: blue}",
         "", cascade_red},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.html);
        styled s(c.html, c.control_css, c.user_agent_css);
        // Black is the initial colour, so a case that expects it says that no rule matched.
        EXPECT_EQ(s.at("t").color, c.color);
    }
}

TEST(CssCascade, BorderShorthand) {
    // Each paragraph gives the shorthand a different set of parts, to show which ones are set,
    // which keep their defaults and when the declaration is dropped.
    styled s("<p id=all style='border: 1px solid red'>a</p>"
             "<p id=zero style='border: 0'>b</p>"
             "<p id=none style='border: none'>c</p>"
             "<p id=width style='border: 2px'>d</p>"
             "<p id=four style='border: 1px solid red blue'>e</p>"
             "<p id=left style='border-left: 3px solid #00f; border-color: lime'>f</p>");
    const css_style& all = s.at("all");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all.border_widths[i], 1);
        EXPECT_EQ(all.border_styles[i], 1);
        EXPECT_EQ(all.border_colors[i], cascade_red);
        EXPECT_EQ(s.at("zero").border_widths[i], 0);
        EXPECT_EQ(s.at("zero").border_colors[i], black); // unset: the text colour
        EXPECT_EQ(s.at("none").border_styles[i], 0);
        EXPECT_EQ(s.at("width").border_widths[i], 2);
        EXPECT_EQ(s.at("width").borders().widths[i], 0); // invisible while the style is none
        // With two colours the value does not fit the shorthand, and the declaration is ignored as
        // a whole: even the 1px is not kept.
        EXPECT_EQ(s.at("four").border_widths[i], 0);
        // border-color stands later in the attribute, so it replaces the #00f of the left side and
        // also colours the three sides that have no border.
        EXPECT_EQ(s.at("left").border_colors[i], lime);
    }
    EXPECT_EQ(s.at("left").border_widths[3], 3);
    EXPECT_EQ(s.at("left").border_widths[0], 0);
    EXPECT_EQ(s.at("all").borders().colors[0], css_packed_to_color(cascade_red));
}

TEST(CssCascade, Lengths) {
    // The font size of d is 2em of the inherited 16, so 32, and p inherits it: its width of 2em is
    // 64. Three margins mean top, both sides, bottom, giving 1, 2, 3, 2. The padding of 1rem still
    // uses the root's 16, and 2pt is 2 * 4/3 px.
    styled s("<div id=d style='font-size: 2em'><p id=p style='width: 2em; margin: 1px 2px 3px; "
             "padding: 1rem 2pt'>x</p></div><span id=pc style='font-size: 150%'>y</span>"
             "<span id=lh style='font-size: 20px; line-height: 1.5'>z<b id=lhc "
             "style='font-size: 10px'>w</b></span>"
             "<img id=img src=x width=20 height=18><img id=img2 src=y width=20 style='width: 5px'>"
             "<img id=img3 src=z width=-4 height=junk>");
    EXPECT_EQ(s.at("d").font_size, 32);
    EXPECT_EQ(s.at("p").width, 64);
    EXPECT_EQ(s.at("p").height, -1);
    const css_style& p = s.at("p");
    EXPECT_EQ(std::vector<float>(p.margins, p.margins + 4), (std::vector<float>{1, 2, 3, 2}));
    EXPECT_FLOAT_EQ(p.paddings[0], 16);
    EXPECT_FLOAT_EQ(p.paddings[1], 8.0f / 3.0f);
    EXPECT_EQ(s.at("pc").font_size, 150);
    EXPECT_EQ(s.at("lh").line_height, 30);
    // The em line height is inherited as specified and resolved against the child's size.
    EXPECT_EQ(s.at("lhc").line_height, 15);
    // The width and height attributes of an image act as presets that a width in the style
    // replaces, as img2 shows. A negative or unreadable attribute leaves the size at -1, which is
    // auto.
    EXPECT_EQ(s.at("img").width, 20);
    EXPECT_EQ(s.at("img").height, 18);
    EXPECT_EQ(s.at("img2").width, 5);
    EXPECT_EQ(s.at("img3").width, -1);
    EXPECT_EQ(s.at("img3").height, -1);
    EXPECT_TRUE(std::isinf(s.at("p").offsets[0]));
}

TEST(CssCascade, RootFontSizeIsTheRemBase) {
    // The root's own 2rem is taken of the initial 16 and gives 32. From then on 1rem is 32, even
    // for the root's own margin, so the font size must be settled before the other lengths. The
    // empty user agent sheet keeps default margins out of the result.
    styled s("<html id=h style='font-size: 2rem; margin: 1rem'><p id=p style='margin-top: 1rem'>x"
             "</p></html>",
             "", "");
    EXPECT_EQ(s.at("h").font_size, 32);
    EXPECT_EQ(s.at("h").margins[0], 32);
    EXPECT_EQ(s.at("p").margins[0], 32);
}

TEST(CssCascade, CustomPropertiesAreScopedToTheirSubtree) {
    const char* css =
        "p { color: var(--c) } b { border: 1px solid var(--c); margin: var(--m) 2px }";
    // The second --c replaces the first on the same element, so p sees lime. In the last group the
    // inner div binds --c to red and closes, and its sibling p must see blue again: this fails if
    // a subtree's bindings are not undone before the next sibling is styled.
    styled s("<div style='--c: red; --c: lime; --m: 5px'><p id=in>x</p><b id=b>y</b></div>"
             "<p id=after>z</p>"
             "<div style='--c: var(--unknown)'><p id=unbound>w</p></div>"
             "<div style='--c: blue'><div style='--c: red'></div><p id=outer>v</p></div>",
             css);
    EXPECT_EQ(s.at("in").color, lime);
    EXPECT_EQ(s.at("after").color, black);
    // The chain ends at an unknown name, so the colour declaration has no value to apply and the
    // inherited black stays.
    EXPECT_EQ(s.at("unbound").color, black);
    EXPECT_EQ(s.at("outer").color, cascade_blue);
    EXPECT_EQ(s.at("b").border_colors[0], lime);
    EXPECT_EQ(s.at("b").margins[0], 5);
    EXPECT_EQ(s.at("b").margins[1], 2);
}

TEST(CssCascade, FontFaces) {
    styled s("<p id=p style='font-family: Nope, \"DejaVu Sans\", serif'>a<span id=same>b</span>"
             "<i id=i>c</i></p><p id=gone style='font-family: Nope, Never'>d</p>");
    EXPECT_EQ(s.face("p").family, "DejaVu Sans");
    // The span changes nothing about the font, so it has to share its parent's face instead of
    // holding another one.
    EXPECT_EQ(s.at("same").font_face, s.at("p").font_face);
    EXPECT_EQ(s.face("i").flags, 2);
    // When none of the listed families exists the face falls back to serif.
    EXPECT_EQ(s.face("gone").family, "serif");
}

TEST(CssCascade, DeepDocumentsAreStyledWithoutRecursion) {
    std::string html;
    // html and body, the spans, and b at the deepest level allowed.
    for (int i = 3; i < html_max_depth; ++i)
        html += "<span style='--v: red'>";
    // The loop adds html_max_depth - 3 spans, so with html, body and this b the chain is exactly
    // html_max_depth elements long. Each span binds --v again, so there is a binding to undo at
    // each level as well.
    html += "<b id=t style='color: var(--v)'>x</b>";
    styled s(html, "span b { margin: 1px }");
    EXPECT_EQ(s.at("t").color, cascade_red);
    EXPECT_EQ(s.at("t").margins[0], 1);
}

// The rule index leaves out only rules that cannot match: over documents and sheets made of a
// small vocabulary (so that names meet), each element's matching rules found through the index are
// those found by trying every rule, in the same order.
TEST(CssCascade, RuleIndexFindsWhatTryingEveryRuleFinds) {
    // The seed is fixed and the numbers are reduced with %, not with a standard distribution,
    // whose results differ between libraries, so a failing round can be repeated.
    std::mt19937 random(71);
    auto pick = [&](std::initializer_list<const char*> words) {
        return std::string(words.begin()[random() % words.size()]);
    };
    auto tag = [&] { return pick({"p", "div", "span", "a", "code", "li", "P", "b"}); };
    // Some names are also tags, such as a and p, and x and X differ in case alone. An index that
    // mixed up its buckets or folded case would give a different result.
    auto name = [&] { return pick({"x", "y", "X", "a", "p", "-x", "\xc3\xa9"}); };
    int tried = 0, matched = 0;
    for (int round = 0; round < 300; ++round) {
        std::string html;
        int open = 0;
        for (int n = int(random() % 40); n-- > 0;) {
            // The closing tag is picked without regard to the one that is open, so the parser also
            // has to deal with mismatched tags.
            if (open > 0 && random() % 3 == 0) {
                html += "</" + tag() + ">";
                --open;
                continue;
            }
            html += "<" + tag();
            for (int a = int(random() % 4); a-- > 0;) {
                // An element can get the same attribute more than once, a class without a value,
                // or a class list with repeated names and double blanks.
                switch (random() % 5) {
                case 0:
                    html += " id=" + name();
                    break;
                case 1:
                    html += " class"; // no value
                    break;
                case 2:
                    html += " class='" + name() + " " + name() + "  " + name() + " " + name() + "'";
                    break;
                default:
                    html += " class=" + name();
                }
            }
            html += ">t";
            ++open;
        }
        std::string css;
        for (int r = int(random() % 24); r-- > 0;) {
            for (int list = int(random() % 3) + 1; list-- > 0;) {
                for (int c = int(random() % 3) + 1; c-- > 0;) {
                    std::string compound;
                    if (random() % 3 == 0)
                        compound += tag();
                    if (random() % 4 == 0)
                        compound += "#" + name();
                    for (int k = int(random() % 3); k-- > 0;)
                        compound += "." + name();
                    // A compound with no part becomes *. As the last compound it belongs to no
                    // bucket, which exercises the rules tried on every element.
                    css += (compound.empty() ? "*" : compound) + " ";
                }
                // `list` is already counted down here, so it is zero for the last selector, which
                // gets no comma.
                css += list ? ", " : "";
            }
            css += "{ margin: " + std::to_string(r) + "px }\n";
        }
        styled s(html, css);
        css_rule_list rules;
        css_parser(substring(css)).parse_stylesheet(rules);
        // Sorting must come before the index is built: the index stores positions and views into
        // the list, and moving the rules afterwards would make them wrong.
        rules.sort_by_specificity();
        css_rule_index index(rules);
        std::vector<element_node*> stack{s.doc->root.get()};
        std::vector<uint32_t> candidates;
        while (!stack.empty()) {
            element_node* e = stack.back();
            stack.pop_back();
            for (auto& c : e->children)
                if (auto* ce = dynamic_cast<element_node*>(c.get()))
                    stack.push_back(ce);
            // `everywhere` is the reference, found by trying each rule in list order. `indexed`
            // keeps those candidates that really match, since the index may offer rules that do
            // not.
            std::vector<uint32_t> everywhere, indexed;
            for (uint32_t i = 0; i < rules.size(); ++i)
                if (css_selector_matches(rules[i].selector, *e))
                    everywhere.push_back(i);
            // The vector is reused from one element to the next, so the call has to replace its
            // contents, not add to them.
            index.candidates(*e, candidates);
            for (uint32_t i : candidates)
                if (css_selector_matches(rules[i].selector, *e))
                    indexed.push_back(i);
            // Comparing the vectors in order catches a missing rule, a repeated one and a wrong
            // sequence. The document and sheet are printed so that the case can be rebuilt.
            ASSERT_EQ(indexed, everywhere) << html << "\n" << css;
            ++tried;
            matched += everywhere.empty() ? 0 : 1;
        }
    }
    // The vocabulary makes matches common, so the comparison means something.
    EXPECT_GT(matched, tried / 3) << tried;
}

} // namespace
