/*
 * Turns a view's option bits into open flags, bounds font sizes, and supplies the memory for glyph
 * runs. Text reaches a font here by being decoded into code points and passed to its measure; the
 * run that comes back belongs to the caller, who ends it with free_glyph_run.
 */
#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "font_option_words.h"
#include "utf8_iterator.h"

rect fx_font::ink_box(uint32_t) {
    font_metrics m = metrics();
    double h = std::max(0.0, double(m.ascent) + double(m.descent) + double(m.line_gap));
    // A line height of 15 gives a box from -15 to 30 on both axes. A negative height sum was
    // raised to 0 above, so the box can be empty but not inverted.
    return {-h, -h, 2 * h, 2 * h};
}

int32_t open_font_flags(uint32_t option_flags) {
    uint32_t open = option_flags & font_option_bold;
    if (option_flags & font_option_italic)
        open |= font_italic;
    if (option_flags & font_option_no_antialias)
        open |= font_no_antialias;
    if (option_flags & font_option_gray_antialias)
        open |= font_gray_antialias;
    if (option_flags & font_option_subpixel_antialias)
        open |= font_subpixel_antialias;
    // 0x20, 0x40, 0x80 and everything from 0x200 to the last stylistic set keep their places.
    constexpr uint32_t unchanged = 0xe0u | ((font_option_ss01 << 10) - 0x200u);
    // With font_option_ss01 at 0x8000 the second part of the mask is 0x1fffe00, bits 9 to 24.
    open |= option_flags & unchanged;
    return static_cast<int32_t>(open);
}

glyph_run* alloc_glyph_run(uint32_t count) {
    // 12 header bytes and 16 per entry: two glyphs take 44 bytes.
    void* block = std::calloc(1, 12 + 16 * size_t(count));
    if (!block)
        std::abort();
    auto* run = static_cast<glyph_run*>(block);
    run->count = count;
    return run;
}

void free_glyph_run(const glyph_run* run) {
    std::free(const_cast<glyph_run*>(run));
}

float sanitize_font_size(float size) {
    if (!std::isfinite(size) || !(size > 0))
        return 11;
    return size < 500 ? size : 500;
}

glyph_run* measure_utf8(fx_font& font, const uint8_t* bytes, size_t length) {
    std::vector<uint32_t> points;
    // A code point uses up at least one byte, so the byte length is enough room.
    points.reserve(length);
    const char* begin = reinterpret_cast<const char*>(bytes);
    for (utf8_iterator it(begin, begin + length); !it.done(); it.advance())
        points.push_back(it.code_point());
    return font.measure(points.data(), static_cast<uint32_t>(points.size()));
}
