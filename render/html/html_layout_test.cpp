#include "html/html_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "html/css_cascade.h"
#include "html/html_document.h"
#include "html/html_font.h"

namespace {

// Advance 8 per character, ascent 12, descent 4.
struct fixed_face : minihtml::font_face {
    double ascent() const override { return 12; }
    double descent() const override { return 4; }
    double line_gap() const override { return 0; }
    double text_width(substring text) const override {
        double w = 0;
        for (const char* p = text.begin; p < text.end; ++p)
            if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
                w += 8;
        return w;
    }
};

struct fixed_factory : minihtml::font_factory {
    bool has_font(substring) override { return true; }
    minihtml::font_face* get_font(substring, float, minihtml::face_style) override {
        return new fixed_face;
    }
    void release_font(minihtml::font_face* face) override { delete face; }
};

// Every image is 20 by 18 (the size shown while loading).
struct fixed_images : minihtml::image_loader {
    minihtml::image_extent image_size(const std::string&) override { return {20, 18}; }
};

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string dump_rect(const rect& r) {
    return num(r.x0) + "," + num(r.y0) + "," + num(r.x1) + "," + num(r.y1);
}

// Lines as "L rect: 'text'rect ...", boxes as "B rect", then "W width H height".
std::string
layout(const std::string& html, double width,
       const std::string& control_css =
           "html { line-height: 16px; background-color: transparent } body { margin: 0 }") {
    fixed_factory fonts;
    fixed_images images;
    minihtml::document doc(&fonts, &images);
    html_tree_builder builder(doc);
    builder.parse(substring(html));
    builder.end_of_input();
    builder.finish();
    doc.apply_styles(substring(html_control_user_agent_css), substring(control_css),
                     css_specified_style::initial());
    minihtml::layout_result r = minihtml::layout_document(doc, width);
    std::string out;
    for (const minihtml::layout_line& line : r.lines) {
        out += "L " + dump_rect(line.bounds) + ":";
        for (const minihtml::placed_item& item : line.items)
            out += " '" + item.text.to_string() + "'" + dump_rect(item.content);
        out += "\n";
    }
    for (const minihtml::layout_box& box : r.boxes) {
        out += "B " + dump_rect(box.bounds);
        if (box.border.widths[1] == 0 && box.border.widths[3] != 0)
            out += " open-right";
        if (box.border.widths[3] == 0 && box.border.widths[1] != 0)
            out += " open-left";
        out += "\n";
    }
    return out + "W " + num(r.width) + " H " + num(r.height);
}

struct layout_case {
    const char* html;
    double width;
    const char* expected;
};

TEST(HtmlLayout, Table) {
    const layout_case cases[] = {
        // Whitespace collapses to one blank; leading blanks vanish.
        {"  a \t\n  b", 600, "L 0,0,24,16: 'a'0,0,8,16 'b'16,0,24,16\nW 24 H 16"},
        // A long word overflows; the laid-out width exceeds the control's.
        {"abcdefghij", 40, "L 0,0,80,16: 'abcdefghij'0,0,80,16\nW 80 H 16"},
        // Wrapping at the last blank; the next line starts at the left edge. The width is that
        // of the widest line, not of the pen before the word moved.
        {"aaa bbb ccc", 60,
         "L 0,0,56,16: 'aaa'0,0,24,16 'bbb'32,0,56,16\nL 0,16,24,32: 'ccc'0,16,24,32\nW 56 H 32"},
        // br: a break after a word ends the line; a second one adds an empty line.
        {"a<br><br>b", 600, "L 0,0,8,16: 'a'0,0,8,16\nL 0,32,8,48: 'b'0,32,8,48\nW 8 H 48"},
        // Whitespace after a break that followed a word is one blank of indentation.
        {"a<br> b", 600, "L 0,0,8,16: 'a'0,0,8,16\nL 0,16,16,32: 'b'8,16,16,32\nW 16 H 32"},
        {"a<br/>b", 600, "L 0,0,8,16: 'a'0,0,8,16\nL 0,16,8,32: 'b'0,16,8,32\nW 8 H 32"},
        // wbr lets a long word break without a blank.
        {"aaaa<wbr>bbbb", 40,
         "L 0,0,32,16: 'aaaa'0,0,32,16\nL 0,16,32,32: 'bbbb'0,16,32,32\nW 32 H 32"},
        // Margins of 16 between paragraphs, not 32.
        {"<p>a</p><p>b</p><p>c</p>", 600,
         "L 0,16,8,32: 'a'0,16,8,32\nL 0,48,8,64: 'b'0,48,8,64\nL 0,80,8,96: 'c'0,80,8,96\nW 8 H "
         "112"},
        // The bullet hangs left of the item's content, inside the list's padding; a wrapped
        // line starts where the first line's text does.
        {"<ul><li>aaa bbb</li></ul>", 80,
         "L 40,17.92,64,33.92: '\xE2\x80\xA2\xC2\xA0'24,17.92,40,33.92 'aaa'40,17.92,64,33.92\n"
         "L 40,33.92,64,49.92: 'bbb'40,33.92,64,49.92\nW 64 H 67.84"},
        // Images: the loader's size, each missing dimension on its own.
        {"<img src=x>", 600, "L 0,0,20,18: ''0,0,20,18\nW 20 H 18"},
        {"<img src=x width=30>", 600, "L 0,0,30,18: ''0,0,30,18\nW 30 H 18"},
        {"a<img src=x>", 600, "L 0,0,28,22: 'a'0,6,8,22 ''8,0,28,18\nW 28 H 22"},
        // An inline box over two lines: open on the right, then on the left.
        {"<span style='background-color: red; border: 1px solid blue'>aaa bbb</span>", 40,
         "L 0,0,25,16: 'aaa'1,0,25,16\nL 0,16,25,32: 'bbb'0,16,24,32\n"
         "B 0,-1,33,17 open-right\nB 0,15,25,33 open-left\nW 33 H 32"},
        // An underlined link keeps its blanks visible.
        {"<a href=h>a b</a>", 600,
         "L 0,0,24,16: 'a'0,0,8,16 ' '8,0,16,16 'b'16,0,24,16\nW 24 H 16"},
        // Relative offsets move the piece, not the flow.
        {"<span style='position: relative; left: 3px; top: 2px'>a</span>b", 600,
         "L 0,0,16,16: 'a'3,2,11,18 'b'8,0,16,16\nW 16 H 16"},
        // display none takes no space; a block inside an inline element is not shown.
        {"<p style='display: none'>x</p>y<span>a<div>b</div></span>", 600,
         "L 0,0,16,16: 'y'0,0,8,16 'a'8,0,16,16\nW 16 H 16"},
        // A block with a width keeps it (plus padding and border) inside a wider parent.
        {"<div style='width: 100px; padding: 5px; border: 1px solid red'>x</div>", 600,
         "L 6,6,14,22: 'x'6,6,14,22\nB 0,0,112,28\nW 20 H 28"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(layout(c.html, c.width), c.expected);
    }
}

TEST(HtmlLayout, DeepDocumentsLayOutWithoutExhaustingTheStack) {
    for (const char* tag : {"<span style='padding: 1px; background-color: red'>", "<div>"}) {
        std::string html;
        for (int i = 3; i < html_max_depth; ++i)
            html += tag;
        html += "x";
        std::string out = layout(html, 300);
        EXPECT_NE(out.find("'x'"), std::string::npos) << tag;
    }
}

} // namespace
