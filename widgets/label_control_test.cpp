/*
 * Checks the label's measuring against the hb-shape tool, and its caching, binding, invalidation
 * and tooltip against small fakes. The width test gets its expected values by running fc-match and
 * hb-shape as commands, so both must be installed. The other tests compare labels with each other
 * or with values worked out by hand.
 */
#include "label_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "class_info.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "recording_window_test_support.h"
#include "stream_source.h"
#include "tooltip.h"

namespace {

// Initialising a namespace-scope constant pins the fonts before main runs a test; the comma
// operator supplies the value.
const bool label_control_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// Returns what the command writes to its standard output, or an empty string when the pipe cannot
// be opened.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The sum of hb-shape's advances, in 1/64 units, for the face's file at a pixel size.
long hb_advance_sum(const std::string& face, int px, const std::string& text) {
    // The family name is resolved to a font file first, because hb-shape takes a file.
    std::string file = shell("fc-match -f '%{file}' '" + face + "'");
    std::string json =
        shell("hb-shape --font-funcs=ft --font-ppem=" + std::to_string(px) +
              " --font-size=" + std::to_string(64 * px) +
              " --ft-load-flags=2 --no-glyph-names -O json '" + file + "' '" + text + "'");
    long sum = 0;
    // Each glyph contributes one "ax" member. The key with its quotes and colon is 5 characters
    // long, so the number starts at at + 5.
    for (size_t at = json.find("\"ax\":"); at != std::string::npos;
         at = json.find("\"ax\":", at + 1))
        sum += std::strtol(json.c_str() + at + 5, nullptr, 10);
    return sum;
}

// Writing through font() does not drop a cached run; that is fine here because the new label has
// not been shaped yet.
SP<label_control> label_with(const std::string& text, const char* face, float size) {
    SP<label_control> l = make_sp<label_control>(text);
    l->font()->set_face(face);
    l->font()->set_size(size);
    return l;
}

// Counts the notices a child sends, so that a test can tell silence from a single notice.
struct counting_parent : control {
    int32_t changes = 0;
    void on_child_changed(control&) override { ++changes; }
};

} // namespace

TEST(Label, PreferredWidthIsTheCeilingOfHbShapesAdvances) {
    struct sample {
        const char* face;
        int px;
        const char* text;
    };
    const sample samples[] = {{"DejaVu Sans", 11, "Find in Files"},
                              {"DejaVu Sans", 17, "Wavy Ãrrow —> ffi"},
                              {"DejaVu Sans Mono", 13, "line 42, column 7"},
                              {"DejaVu Serif", 15, "Ĳsselmeer"}};
    for (const sample& s : samples) {
        SCOPED_TRACE(std::string(s.face) + " " + s.text);
        long sum = hb_advance_sum(s.face, s.px, s.text);
        // A sum of 0 means the tools gave no usable output, so the test stops here and does not
        // compare against it.
        ASSERT_GT(sum, 0);
        SP<label_control> l = label_with(s.text, s.face, float(s.px));
        size_constraints c = l->get_size_constraints();
        // Advances are in 1/64 pixel: a sum of 5000 is 78.125 pixels and gives a width of 79.
        EXPECT_EQ(c.preferred.x, std::ceil(float(sum) / 64.0f));
        EXPECT_EQ(c.min, c.preferred);
        EXPECT_EQ(c.max, c.preferred);
    }
}

TEST(Label, ShadowOffsetTable) {
    SP<label_control> l = label_with("Shadow", "DejaVu Sans", 12);
    vec2 base = l->get_size_constraints().preferred;
    struct row {
        vec2 offset;
        vec2 grow;
    };
    // Each offset replaces the one before, so every row is measured against the same base, taken
    // with no shadow. For {2, 2} each side grows by |2 - 1| = 1.
    const row rows[] = {{{0, 0}, {0, 0}},   {{1, 1}, {0, 0}}, {{2, 2}, {1, 1}},
                        {{-1, -1}, {0, 0}}, {{3, 0}, {2, 0}}, {{0.5, 4}, {0.5, 3}}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.offset.x) + "," + std::to_string(r.offset.y));
        l->set_shadow_offset(r.offset);
        EXPECT_EQ(l->get_size_constraints().preferred, base + r.grow);
    }
}

TEST(Label, SameTextDoesNotInvalidateOrTellTheParent) {
    recording_window w;
    SP<counting_parent> parent = make_sp<counting_parent>();
    w.set_root(parent);
    parent->set_frame({0, 0, 200, 50});
    SP<label_control> l = label_with("same", "DejaVu Sans", 12);
    parent->add_child(l.get());
    l->set_frame({0, 0, 100, 20});
    // Adding the child and setting frames may have recorded changes already; clearing both records
    // leaves only what set_text() causes.
    w.invalidated.clear();
    parent->changes = 0;
    l->set_text("same");
    EXPECT_TRUE(w.invalidated.empty());
    EXPECT_EQ(parent->changes, 0);
    l->set_text("other");
    EXPECT_FALSE(w.invalidated.empty());
    EXPECT_EQ(parent->changes, 1);
}

TEST(Label, BindTextFollowsTheSourceAndLeavesIt) {
    observable<std::string> source("abc");
    {
        SP<label_control> l = make_sp<label_control>("");
        l->bind_text(&source);
        EXPECT_EQ(l->text(), "abc");
        source.set("def");
        // The value is set and the listeners are told in two steps; the label takes the new text
        // on the second.
        source.notify_listeners();
        EXPECT_EQ(l->text(), "def");
        observable<std::string> other("xyz");
        l->bind_text(&other);
        // Binding to the second source destroyed the first listener, which took itself off its
        // source.
        EXPECT_EQ(source.listener_count(), 0u);
        EXPECT_EQ(l->text(), "xyz");
    }
    source.notify_listeners(); // the label left its source
    EXPECT_EQ(source.listener_count(), 0u);
}

TEST(Label, InvalidUtf8MeasuresAsReplacementCharacters) {
    // The length is given explicitly. 0xff can never occur in UTF-8 and 0xc3 lacks its
    // continuation byte, so each becomes one U+FFFD, spelled out as three bytes in the good label.
    SP<label_control> bad = label_with(std::string("a\xff\xc3", 3), "DejaVu Sans", 12);
    SP<label_control> good = label_with("a\xef\xbf\xbd\xef\xbf\xbd", "DejaVu Sans", 12);
    EXPECT_EQ(bad->get_size_constraints().preferred, good->get_size_constraints().preferred);
}

TEST(Label, ThemeWritesToTheFontReshape) {
    SP<label_control> l = label_with("size", "DejaVu Sans", 12);
    // This measurement also caches a run at size 12, which the write below has to get rid of.
    double before = l->get_size_constraints().preferred.x;
    const property* p = class_info::find_property(l->get_class_info(), "font.size");
    ASSERT_NE(p, nullptr);
    p->set(static_cast<control*>(l.get()), value::construct_double(24));
    // Doubling the size roughly doubles the width; the factor 1.5 leaves room for rounding and
    // hinting.
    EXPECT_GT(l->get_size_constraints().preferred.x, before * 1.5);
}

TEST(Label, TooltipIsALabelInAContainer) {
    SP<label_control> l = make_sp<label_control>("x");
    EXPECT_FALSE(l->has_tooltip());
    EXPECT_EQ(l->create_tooltip(), nullptr);
    l->tooltip = "Explains";
    EXPECT_TRUE(l->has_tooltip());
    SP<control> tip = SP<control>::adopt(l->create_tooltip());
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->class_string(), "tool_tip_control");
    auto* inner = dynamic_cast<label_control*>(tip->first_child());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->text(), "Explains");
    EXPECT_STREQ(inner->class_string(), "tool_tip_label_control");
}
