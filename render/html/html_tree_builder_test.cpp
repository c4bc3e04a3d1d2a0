/*
 * These tests turn HTML strings into trees with html_tree_builder and compare a printed form of
 * the tree, along with the logged parse errors, against what is expected. Input goes through
 * parse, then end_of_input where the end matters, then finish, and only then is doc.root read.
 * Small trees are printed by dump as nested text, while flatten gives a list of start, text and
 * end events to hold against a Python script's output. Errors are seen by registering a log
 * listener for the life of a scope, so it has to be in place before parse runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "html/html_document.h"
#include "log.h"

namespace {

using minihtml::dom_node;
using minihtml::element_node;
using minihtml::text_node;

// Each message is copied into a std::string, so the text pointer need only live for the call. The
// lock covers on_log alone: tests read lines directly, once parsing is over.
class collecting_listener : public log_listener {
public:
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> g(m_lock);
        lines.push_back(text);
    }
    std::mutex m_lock;
    std::vector<std::string> lines;
};

// Registers a listener it does not own. Declare it after the listener: locals are destroyed in
// reverse order, so the listener is then deregistered before it goes away.
struct scoped_listener {
    explicit scoped_listener(log_listener* l) : l(l) { add_log_listener(l); }
    ~scoped_listener() { remove_log_listener(l); }
    log_listener* l;
};

// Leaves printable ASCII as it is and writes every other byte, as well as the quote and the
// backslash, as \x and two hex digits. A no-break space, bytes C2 A0 in UTF-8, prints as
// "\xC2\xA0", so expected strings can stay plain ASCII and a text cannot be confused with the
// quotes around it.
std::string quoted(substring text) {
    std::string out = "\"";
    for (const char* p = text.begin; p < text.end; ++p) {
        // Where char is signed, byte 0xC3 would otherwise be negative and print with extra leading
        // F digits.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// "(tag name="value" child child)", attributes sorted by name, texts quoted.
std::string dump(const dom_node& node) {
    if (auto* text = dynamic_cast<const text_node*>(&node))
        return quoted(text->text);
    // Whatever is not a text node is taken for an element without a check, so a third kind of node
    // would need its own branch before this cast.
    auto& e = static_cast<const element_node&>(node);
    std::string out = "(" + minihtml::name_text(e.tag).to_string();
    std::vector<std::string> attrs;
    for (const auto& [name, value] : e.attributes)
        attrs.push_back(minihtml::name_text(name).to_string() + "=" + quoted(value));
    // Sorting makes the printed form independent of the order in which the element holds its
    // attributes.
    std::sort(attrs.begin(), attrs.end());
    for (const std::string& a : attrs)
        out += " " + a;
    // Recurses once per tree level, so this is for trees whose depth is bounded; the tests with
    // 200000 nested tags do not call it.
    for (const auto& child : e.children)
        out += " " + dump(*child);
    return out + ")";
}

struct parsed {
    std::string tree;
    std::vector<std::string> log;
};

// The result is built while doc and listener are still alive, and it holds copies, so nothing in
// it refers to the locals destroyed on return.
parsed parse_html(const std::string& html) {
    collecting_listener listener;
    scoped_listener reg(&listener);
    minihtml::document doc;
    html_tree_builder builder(doc);
    builder.parse(substring(html));
    builder.end_of_input();
    builder.finish();
    return {dump(*doc.root), listener.lines};
}

// The input is a std::string rather than a C string so that a row can contain a NUL byte, given
// with an explicit length.
struct parse_case {
    std::string html;
    std::string tree;
    std::vector<std::string> log;
};

TEST(HtmlTreeBuilder, Table) {
    // Every row with an error expects exactly one log line and nothing in the tree from after the
    // error: "x &bogus; y" keeps "x " and loses " y". Text just before the error may be lost too,
    // as "a\0b" gives a bare (html) without the "a".
    const parse_case cases[] = {
        // Implied root and body; blank text before the body is dropped.
        {"", "(html)", {}},
        {" \n\t\r\n", "(html)", {}},
        {"word", "(html (body \"word\"))", {}},
        {"<b>word</b>", "(html (body (b \"word\")))", {}},
        {"<html><body><p>hi</p></body></html>after", "(html (body (p \"hi\")))", {}},
        {"<!DOCTYPE html><p>x</p>", "(html (body (p \"x\")))", {}},
        // The body is implied inside head, whose end tag then stops the tree.
        {"<head><style>p{}</style></head><p>x</p>", "(html (head (body (style \"p{}\"))))", {}},
        // Entities are text nodes of their own.
        {"a &amp; b", "(html (body \"a \" \"&\" \" b\"))", {}},
        {"&nbsp;", "(html (body \"\\xC2\\xA0\"))", {}},
        {"&lt;&gt;&quot;&apos;", "(html (body \"<\" \">\" \"\\x22\" \"'\"))", {}},
        {"x &bogus; y", "(html (body \"x \"))", {"Parse Error: bogus code: Unknown entity"}},
        {"&lt x", "(html)", {"Parse Error: lt code: Unknown entity"}},
        {"&AMP;", "(html)", {"Parse Error: AMP code: Unknown entity"}},
        // Numeric references decode to UTF-8; nothing that is no character survives.
        {"it&#39;s &#x27;q&#X27;", "(html (body \"it\" \"'\" \"s \" \"'\" \"q\" \"'\"))", {}},
        {"&#233;&#x1F600;", "(html (body \"\\xC3\\xA9\" \"\\xF0\\x9F\\x98\\x80\"))", {}},
        {"&#0;&#xD800;&#x110000;&#99999999999999999999999;",
         "(html (body \"\\xEF\\xBF\\xBD\" \"\\xEF\\xBF\\xBD\" \"\\xEF\\xBF\\xBD\" "
         "\"\\xEF\\xBF\\xBD\"))",
         {}},
        {"a&#;b", "(html (body \"a\"))", {"Parse Error: # code: Unknown entity"}},
        {"a&#x;b", "(html (body \"a\"))", {"Parse Error: #x code: Unknown entity"}},
        {"a&#39 b", "(html (body \"a\"))", {"Parse Error: #39 code: Unknown entity"}},
        // '&' before a blank, '&' or '<' is text, and so is the byte after it.
        {"a & b", "(html (body \"a \" \"&\" \" \" \"b\"))", {}},
        {"x&<b>y</b>", "(html (body \"x\" \"&\" \"<\" \"b>y\"))", {}},
        {"&&", "(html (body \"&\" \"&\"))", {}},
        // NUL.
        {std::string("a\0b", 3), "(html)", {"Parse Error: \\0b code: Unexpected NULL"}},
        // Unclosed and mismatched tags.
        {"<p>open", "(html (body (p \"open\")))", {}},
        {"<b><i>x</b>y", "(html (body (b (i \"x\"))))", {}},
        {"<p>a<p>b</p></p>", "(html (body (p \"a\" (p \"b\"))))", {}},
        {"</p>x", "(html (body \"x\"))", {}},
        // Comments are not supported.
        {"<!-- c --><p>x</p>",
         "(html)",
         {"Parse Error: !-- c --><p>x</p> code: Unexpected character"}},
        {"<1>", "(html)", {"Parse Error: 1> code: Unexpected character"}},
        {"x</ p>", "(html (body \"x\"))", {"Parse Error:  p> code: Unexpected character"}},
        // Tag names are lower-cased, attribute names are not.
        {"<P CLASS=x>t</p>", "(html (body (p CLASS=\"x\" \"t\")))", {}},
        // Repeated attributes keep the last value; unquoted values end at a blank or '>'.
        {"<a href=one href=\"two\">t</a>", "(html (body (a href=\"two\" \"t\")))", {}},
        {"<a href=x id='y'z=1>t</a>", "(html (body (a href=\"x\" id=\"y\" z=\"1\" \"t\")))", {}},
        {"<input disabled><img src=a.png>x",
         "(html (body (input disabled=\"\") (img src=\"a.png\") \"x\"))",
         {}},
        {"<a href=&amp;>t</a>", "(html (body (a href=\"&amp;\" \"t\")))", {}},
        // End of input inside a tag: the element was already added.
        {"<p class=", "(html (body (p)))", {"Parse Error:  code: Unexpected EOF"}},
        {"<p class=\"x", "(html (body (p)))", {"Parse Error:  code: Unexpected EOF"}},
        {"x<", "(html (body \"x\"))", {"Parse Error:  code: Unexpected EOF"}},
        {"x&am", "(html (body \"x\"))", {"Parse Error:  code: Unexpected EOF"}},
        // A '/' right before '>' closes the element it opened, void or not.
        {"<br/>x", "(html (body (br) \"x\"))", {}},
        {"<br />x", "(html (body (br) \"x\"))", {}},
        {"<p/>x", "(html (body (p) \"x\"))", {}},
        {"<p class=a />x", "(html (body (p class=\"a\") \"x\"))", {}},
        {"<a href=x/>y</a>", "(html (body (a href=\"x/\" \"y\")))", {}},
        {"<html/>x", "(html (body \"x\"))", {}},
    };
    for (const parse_case& c : cases) {
        // Names the input in a failure message; the checks below do not stop the loop, so one run
        // reports all failing rows.
        SCOPED_TRACE(c.html);
        parsed got = parse_html(c.html);
        EXPECT_EQ(got.tree, c.tree);
        EXPECT_EQ(got.log, c.log);
    }
}

// append_text takes its input literally: the tag and the ampersand stay inside a single text node,
// where parse would open a b element and give the ampersand a node of its own.
TEST(HtmlTreeBuilder, PlainTextIsOneTextNode) {
    minihtml::document doc;
    html_tree_builder builder(doc);
    std::string text = "a <b> & c";
    builder.append_text(substring(text));
    builder.finish();
    EXPECT_EQ(dump(*doc.root), "(html (body \"a <b> & c\"))");
}

TEST(HtmlTreeBuilder, KnownNamesAreTheStaticRecords) {
    minihtml::document doc;
    html_tree_builder builder(doc);
    std::string html = "<A HREF=x CLASS=c class=d><IMG src=y></a>";
    builder.parse(substring(html));
    builder.finish();
    auto links = doc.find_elements_by_tag(minihtml::names::a);
    // An assert, not an expect, because links[0] is used next and must exist.
    ASSERT_EQ(links.size(), 1u);
    // Of class=c and class=d the later one wins. The attribute lookup yields a pointer that is
    // null for an absent name, so a missing class would crash here instead of failing the check.
    EXPECT_EQ(links[0]->attribute(minihtml::names::class_)->to_string(), "d");
    EXPECT_EQ(links[0]->attribute(minihtml::names::href), nullptr); // "HREF" is another name
    EXPECT_EQ(doc.find_elements_by_tag(minihtml::names::img).size(), 1u);
}

// The second link sits inside the first and the third under another parent, so the order expected
// is parents before their children, then later siblings. Listing children first would give 2, 1,
// 3.
TEST(HtmlTreeBuilder, FindElementsByTagIsInDocumentOrder) {
    minihtml::document doc;
    html_tree_builder builder(doc);
    std::string html = "<a id=1><a id=2></a></a><p><a id=3></a></p>";
    builder.parse(substring(html));
    builder.finish();
    std::vector<std::string> ids;
    for (element_node* e : doc.find_elements_by_tag(minihtml::names::a))
        ids.push_back(e->attribute(minihtml::names::id)->to_string());
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
}

// Counts elements on the longest path, the root being 1 and text nodes not counting: html, body
// and b holding a text make 3. The explicit stack keeps the walk free of recursion.
int depth_of_deepest(const element_node& root) {
    int deepest = 0;
    std::vector<std::pair<const element_node*, int>> stack{{&root, 1}};
    while (!stack.empty()) {
        // Copied, not referenced, since pop_back destroys the entry.
        auto [e, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (const auto& child : e->children)
            if (auto* c = dynamic_cast<const element_node*>(child.get()))
                stack.push_back({c, d + 1});
    }
    return deepest;
}

TEST(HtmlTreeBuilder, NestingStopsAtItsLimit) {
    // html and body take two levels.
    std::string fits;
    // Adds html_max_depth - 2 tags; with a limit of 10 that would be 8, and html and body bring
    // the tree to exactly 10 levels.
    for (int i = 2; i < html_max_depth; ++i)
        fits += "<b>";
    parsed ok = parse_html(fits + "x");
    EXPECT_TRUE(ok.log.empty());

    collecting_listener listener;
    scoped_listener reg(&listener);
    minihtml::document doc;
    html_tree_builder builder(doc);
    // The i element would be one level too many. It must log a single error and leave the depth at
    // the limit, and the text after it must log nothing more.
    std::string deeper = fits + "<i>y";
    builder.parse(substring(deeper));
    builder.end_of_input();
    builder.finish();
    EXPECT_EQ(depth_of_deepest(*doc.root), html_max_depth);
    EXPECT_EQ(listener.lines, (std::vector<std::string>{"Parse Error: i code: Nesting too deep"}));
}

TEST(HtmlTreeBuilder, MegabytesOfNestingAndErrorsStayCheap) {
    // Makes 200000 * 3 + 200000 * 2 = 1000000 bytes: tags nested far too deep, then a long run of
    // markup errors.
    std::string hostile;
    for (int i = 0; i < 200000; ++i)
        hostile += "<b>";
    for (int i = 0; i < 200000; ++i)
        hostile += "<!";
    collecting_listener listener;
    scoped_listener reg(&listener);
    {
        // The inner scope destroys the builder and the document before the log is checked, so
        // lines logged during their destruction would count as well.
        minihtml::document doc;
        html_tree_builder builder(doc);
        builder.parse(substring(hostile));
        builder.end_of_input();
        builder.finish();
        // The expected count is fixed and does not depend on html_max_logged_errors, which limits
        // only the lines that reach the log.
        EXPECT_EQ(builder.error_count(), 200001);
    }
    ASSERT_EQ(listener.lines.size(), size_t(html_max_logged_errors));
    // An error message quotes the input from the point of the error on, which here could be
    // hundreds of kilobytes, so each line has to be cut short.
    for (const std::string& line : listener.lines)
        EXPECT_LE(line.size(), 160u);
}

// Events of a tree as the html.parser oracle prints them, adjacent texts joined.
void flatten(const element_node& root, std::vector<std::string>& events) {
    // Text is gathered here until a tag event or the end flushes it. The builder splits "a &amp;
    // b" into three text nodes, and joining them gives the single event "a & b".
    std::string text;
    bool in_text = false;
    auto flush = [&] {
        if (in_text)
            events.push_back(quoted(substring(text)));
        text.clear();
        in_text = false;
    };
    // An entry with a null node is the end of its element.
    std::vector<std::pair<const dom_node*, const element_node*>> stack{{&root, nullptr}};
    while (!stack.empty()) {
        auto [node, ended] = stack.back();
        stack.pop_back();
        if (ended) {
            flush();
            // Every element gets an end event, even one that cannot have content: br yields both
            // +br and -br.
            events.push_back("-" + minihtml::name_text(ended->tag).to_string());
            continue;
        }
        if (auto* t = dynamic_cast<const text_node*>(node)) {
            text += t->text.to_string();
            in_text = true;
            continue;
        }
        auto* e = static_cast<const element_node*>(node);
        flush();
        std::vector<std::string> attrs;
        for (const auto& [name, value] : e->attributes)
            attrs.push_back(minihtml::name_text(name).to_string() + "=" + quoted(value));
        std::sort(attrs.begin(), attrs.end());
        std::string start = "+" + minihtml::name_text(e->tag).to_string();
        for (const std::string& a : attrs)
            start += " " + a;
        events.push_back(start);
        // The end entry goes in below the children, and the children go in last to first, so they
        // come off the stack in document order with the end after them. A p holding "a" and a b
        // with "c" gives +p, "a", +b, "c", -b, -p.
        stack.push_back({nullptr, e});
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back({it->get(), nullptr});
    }
    flush();
}

// Two digits make one byte: "3c62" gives 3 * 16 + 12 = 60 and 6 * 16 + 2 = 98, that is "<b". A
// lone last digit is ignored. Hex lets a document contain tabs and newlines, which separate the
// fields and lines of the script's output.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(hex_digit_value(hex[i]) * 16 + hex_digit_value(hex[i + 1]));
    return out;
}

// Well-formed documents of the subset read as Python's html.parser reads them.
TEST(HtmlTreeBuilder, AgreesWithPythonsHtmlParser) {
    // The last argument has to match the number of documents expected at the end of the test.
    // LUMARIN_SOURCE_DIR must be a string literal, as it is joined to its neighbours at compile
    // time.
    std::string command =
        "/usr/bin/python3 " LUMARIN_SOURCE_DIR "/render/testdata/html/html_parser_oracle.py 71 400";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose; closing early could kill the script in mid-write and turn
    // its exit status into a failure.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // popen succeeds once a shell is started, so a missing interpreter or script shows up only
    // here, as a nonzero status.
    ASSERT_EQ(pclose(pipe), 0);
    int documents = 0;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t eol = out.find('\n', pos);
        std::string line = out.substr(pos, eol - pos);
        // A last line without a newline still counts: substr clamps the oversized length, and pos
        // moves to the end to stop the loop.
        pos = eol == std::string::npos ? out.size() : eol + 1;
        size_t tab = line.find('\t');
        // Without a tab, tab + 1 would wrap to 0 and the whole line would be taken for the
        // expected events.
        ASSERT_NE(tab, std::string::npos);
        std::string html = from_hex(line.substr(0, tab));
        SCOPED_TRACE(html);
        collecting_listener listener;
        scoped_listener reg(&listener);
        minihtml::document doc;
        html_tree_builder builder(doc);
        builder.parse(substring(html));
        builder.end_of_input();
        builder.finish();
        EXPECT_TRUE(listener.lines.empty());
        std::vector<std::string> events;
        flatten(*doc.root, events);
        std::string joined;
        for (const std::string& e : events)
            joined += (joined.empty() ? "" : "|") + e;
        EXPECT_EQ(joined, line.substr(tab + 1));
        ++documents;
    }
    // Without this check, a script that printed nothing and exited with 0 would pass.
    EXPECT_EQ(documents, 400);
}

// Builds the tree by hand, so the builder's depth limit does not apply. Each round hangs a new
// element under the one append_child just returned, giving 200000 levels below html. Much of the
// test is doc's destruction at the end: one stack frame per level could overflow the stack.
TEST(HtmlTreeBuilder, DeepTreesAreFreedWithoutRecursion) {
    minihtml::document doc;
    doc.root = std::make_unique<element_node>(minihtml::names::html);
    element_node* e = doc.root.get();
    for (int i = 0; i < 200000; ++i)
        e = static_cast<element_node*>(
            e->append_child(std::make_unique<element_node>(minihtml::names::a)));
    EXPECT_EQ(doc.find_elements_by_tag(minihtml::names::a).size(), 200000u);
}

TEST(HtmlEscape, EscapesTheThreeBytes) {
    EXPECT_EQ(html_escape(substring("a<b>&\"'c")), "a&lt;b&gt;&amp;\"'c");
    // Escaped text must parse back as text and open no element. The nine expected nodes, read in a
    // row, spell the original <i>x & y</i>; they are separate because each entity becomes its own
    // node.
    std::string escaped = html_escape(substring("<i>x & y</i>"));
    parsed back = parse_html(escaped);
    EXPECT_EQ(back.tree, "(html (body \"<\" \"i\" \">\" \"x \" \"&\" \" y\" \"<\" \"/i\" \">\"))");
}

} // namespace
