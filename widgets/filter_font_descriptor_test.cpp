/*
 * Tests the descriptor against real fonts from a pinned font configuration, so the expected family
 * names do not depend on the machine. The helpers write and read through the class's property
 * table, the way a theme would, while other calls use the setters directly. Cases cover the
 * defaults by use, the two property pairs, the lock, matching, and the release of the held font.
 */
#include "filter_font_descriptor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "class_info.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "log.h"

namespace {

// A namespace-scope constant, so the fonts are pinned during static initialisation, before a test
// opens one; the comma expression just supplies a value to store.
const bool filter_font_descriptor_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// The family fontconfig's own matcher gives a generic name, with the same pinned configuration.
std::string fc_match_family(const char* generic) {
    // The format ends without a newline, so the output is the bare family name and can be compared
    // as it is. A failed popen gives an empty string, which the caller asserts against.
    std::string command = std::string("fc-match -f '%{family[0]}' ") + generic;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// ASSERT_NE returns from this helper alone, which is enough to keep a null property from being
// used; the calling test carries on.
void set_property(filter_font_descriptor& d, const char* name, const value& v) {
    const property* p = class_info::find_property(filter_font_descriptor::get_class_info(), name);
    ASSERT_NE(p, nullptr) << name;
    p->set(&d, v);
}

// A fatal assertion needs a void function, so an unknown name yields an empty value here instead.
value get_property(filter_font_descriptor& d, const char* name) {
    const property* p = class_info::find_property(filter_font_descriptor::get_class_info(), name);
    return p ? p->get(&d) : value();
}

} // namespace

TEST(FilterFontDescriptor, DefaultsDependOnUse) {
    std::string mono = fc_match_family("monospace");
    ASSERT_FALSE(mono.empty());
    struct expected_font {
        bool large;
        bool monospace;
        const char* face; // set before opening; empty for the default
        std::string opened_face;
        float size;
    };
    // The last row is the odd one: monospace with its own face and no size opens at 11, where the
    // monospace default opens at 10.
    const expected_font cases[] = {
        {false, false, "", "Segoe UI", 11},
        {true, false, "", "Segoe UI", 14},
        {false, true, "", mono, 10},
        {true, true, "", mono, 14},
        {false, false, "DejaVu Serif", "DejaVu Serif", 11},
        {true, true, "DejaVu Sans Mono", "DejaVu Sans Mono", 14},
        {false, true, "DejaVu Sans Mono", "DejaVu Sans Mono", 11},
    };
    for (const expected_font& c : cases) {
        SCOPED_TRACE(std::string(c.face) + (c.large ? " large" : "") +
                     (c.monospace ? " mono" : ""));
        filter_font_descriptor d(c.large, c.monospace);
        // For the rows with an empty face this changes nothing, so font() still picks the default.
        d.set_face(c.face);
        cached_font* f = d.font();
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->face(), c.opened_face);
        EXPECT_EQ(f->size(), c.size);
        // A second call must return the held font rather than open another.
        EXPECT_EQ(d.font(), f);
    }
}

TEST(FilterFontDescriptor, MonospaceDefaultLogsNoMissingFace) {
    struct recorder : log_listener {
        std::string lines;
        void on_log(log_record, const char* text) override { lines += std::string(text) + "\n"; }
    } logged;
    add_log_listener(&logged);
    {
        // The inner block destroys the descriptor while the listener is still attached, so
        // messages from opening and releasing are both recorded. The listener is a local and has
        // to be removed before it goes out of scope.
        filter_font_descriptor d(false, true);
        d.font();
    }
    remove_log_listener(&logged);
    EXPECT_EQ(logged.lines.find("could not be found"), std::string::npos) << logged.lines;
}

TEST(FilterFontDescriptor, EachDescriptorTakesThePropertyPairOfItsKind) {
    filter_font_descriptor prop(false, false);
    filter_font_descriptor mono(false, true);
    // Both descriptors get all four properties, as from one theme rule; the proportional one must
    // end with 13 and the monospace one with 9.
    for (filter_font_descriptor* d : {&prop, &mono}) {
        set_property(*d, "face", value::construct_from_cstring("DejaVu Serif"));
        set_property(*d, "size", value::construct_double(13));
        set_property(*d, "mono_face", value::construct_from_cstring("DejaVu Sans Mono"));
        set_property(*d, "mono_size", value::construct_double(9));
    }
    EXPECT_EQ(prop.face(), "DejaVu Serif");
    EXPECT_EQ(prop.size(), 13);
    EXPECT_EQ(mono.face(), "DejaVu Sans Mono");
    EXPECT_EQ(mono.size(), 9);
    for (filter_font_descriptor* d : {&prop, &mono}) {
        EXPECT_EQ(get_property(*d, "face"), get_property(*d, "mono_face"));
        EXPECT_EQ(get_property(*d, "size"), get_property(*d, "mono_size"));
        EXPECT_EQ(get_property(*d, "size").as_double(), d->size());
    }
}

TEST(FilterFontDescriptor, LockedKeepsFaceAndSize) {
    filter_font_descriptor d(false, false);
    d.set_face("DejaVu Serif");
    cached_font* f = d.font();
    // Serials are compared instead of pointers, since a newly opened font could be given the
    // address of a released one.
    uint64_t serial = f->serial();
    d.set_locked(true);
    set_property(d, "face", value::construct_from_cstring("DejaVu Sans"));
    set_property(d, "size", value::construct_double(20));
    d.set_size(20);
    EXPECT_EQ(d.face(), "DejaVu Serif");
    // The size was not set before locking, so it is still 0, the unset value.
    EXPECT_EQ(d.size(), 0);
    EXPECT_EQ(d.font()->serial(), serial);
    d.set_locked(false);
    d.set_size(20);
    EXPECT_EQ(d.font()->size(), 20);
    EXPECT_NE(d.font()->serial(), serial);
}

TEST(FilterFontDescriptor, MatchesFontComparesFaceSizeAndFlags) {
    filter_font_descriptor d(false, false);
    d.set_face("DejaVu Serif");
    d.set_size(12);
    EXPECT_FALSE(d.matches_font(nullptr));
    font_ref same(open_font("DejaVu Serif", 12, font_directwrite));
    font_ref other_size(open_font("DejaVu Serif", 13, font_directwrite));
    font_ref other_face(open_font("DejaVu Sans", 12, font_directwrite));
    // Takes the flags the opened font reports, because those are what matches_font compares with.
    d.set_flags(same->flags());
    EXPECT_TRUE(d.matches_font(same.font));
    EXPECT_FALSE(d.matches_font(other_size.font));
    EXPECT_FALSE(d.matches_font(other_face.font));
    d.set_flags(same->flags() | font_bold);
    EXPECT_FALSE(d.matches_font(same.font));
}

TEST(FilterFontDescriptor, ReleasesItsFont) {
    size_t before = font_registry_size();
    {
        filter_font_descriptor d(true, false);
        d.set_face("DejaVu Serif");
        d.set_size(17);
        d.font();
        // Holds only if no one else has this face open at 17 points; otherwise the registry would
        // not grow.
        EXPECT_EQ(font_registry_size(), before + 1);
        d.set_size(18);
        // The change to 18 releases the old font at once, and nothing new is opened until font()
        // is called; that one is released by the destructor.
        EXPECT_EQ(font_registry_size(), before);
        d.font();
    }
    EXPECT_EQ(font_registry_size(), before);
}
