/*
 * Checks lazy opening, release and reference counting against real registry fonts, using reference
 * counts, serials and the registry's size to tell a kept font from a newly opened one.
 */
#include <gtest/gtest.h>

#include "font_descriptor.h"
#include "font_registry.h"
#include "font_test_support.h"

namespace {
// Initialized before main starts the tests; the comma expression exists only to give the call a
// value to store.
const bool font_descriptor_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);
}

TEST(FontDescriptor, EmptyFaceAndSizeZeroOpenSystemAt11) {
    font_descriptor d;
    cached_font* f = d.get_font();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->face(), "Segoe UI");
    EXPECT_EQ(f->size(), 11);
    EXPECT_EQ(d.get_font(), f);
    EXPECT_EQ(f->ref_count(), 1);
}

TEST(FontDescriptor, SettersDropTheFontOnlyWhenTheValueChanges) {
    size_t before = font_registry_size();
    {
        font_descriptor d;
        d.set_face("DejaVu Sans");
        d.set_size(13);
        cached_font* f = d.get_font();
        // Copied out now, because set_bold may free this font and its address could then be reused
        // by the next one.
        uint64_t serial = f->serial();
        d.set_face("DejaVu Sans");
        d.set_size(13);
        d.set_bold(false);
        EXPECT_EQ(d.get_font()->serial(), serial);
        d.set_bold(true);
        cached_font* bold = d.get_font();
        EXPECT_NE(bold->serial(), serial);
        EXPECT_EQ(bold->flags() & font_bold, font_bold);
        EXPECT_EQ(font_registry_size(), before + 1); // the regular font was released

        font_descriptor copy(d);
        EXPECT_EQ(copy.get_font(), bold);
        EXPECT_EQ(bold->ref_count(), 2);
        copy.set_italic(true);
        EXPECT_EQ(bold->ref_count(), 1);
        EXPECT_NE(copy.get_font(), bold);
    }
    EXPECT_EQ(font_registry_size(), before);
}

TEST(FontDescriptor, UnusableSizesOpenAt11) {
    font_descriptor d;
    d.set_size(-4);
    EXPECT_EQ(d.get_font()->size(), 11);
    // The descriptor passes both sizes on unchanged, so the 11 and the 500 come from the
    // registry's own limits.
    d.set_size(1e9f);
    EXPECT_EQ(d.get_font()->size(), 500);
}
