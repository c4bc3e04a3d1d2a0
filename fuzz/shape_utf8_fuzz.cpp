// Shaping any bytes (file names, labels, lines of any file) with the shaping font: invalid UTF-8
// shapes as U+FFFD, every glyph names a face the font holds, source indices name code points, and
// every glyph rasterises inside its bitmap. The first byte picks the face and the feature flags.
#include <cmath>
#include <cstdint>
#include <vector>

#include "direct_write_font.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "fuzz_check.h"
#include "utf8_iterator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pin_test_fonts_once();
    if (size < 1)
        return 0;
    static const char* const faces[] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif",
                                        "Droid Sans Fallback"};
    static const int32_t flag_sets[] = {0,
                                        font_no_liga,
                                        font_no_liga | font_no_clig | font_no_calt,
                                        font_dlig | font_ss01,
                                        font_bold | font_italic,
                                        font_dwrite_cleartype_classic,
                                        font_no_antialias,
                                        font_gray_antialias};
    // Fonts stay open across inputs (as the editor's do), so that fallback faces accumulate.
    static cached_font* fonts[32] = {};
    cached_font*& font = fonts[data[0] & 31];
    if (!font)
        font = open_font(faces[data[0] & 3], 13, flag_sets[data[0] >> 2 & 7]);
    auto* shaping = dynamic_cast<direct_write_font*>(font->font());
    CHECK(shaping != nullptr);
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    size_t points = 0;
    for (utf8_iterator it(text, text + length); !it.done(); it.advance())
        ++points;

    glyph_run* run = shaping->shape_utf8(data + 1, length);
    CHECK(std::isfinite(run->width));
    CHECK(points == 0 || run->count > 0);
    CHECK(run->count == 0 || run->entries()[0].extra != 0xffffffffu);
    std::vector<uint32_t> pixels(48 * 32, 0xff000000u);
    pixel_buffer bitmap{pixels.data(), 48, 32, 48};
    for (uint32_t i = 0; i < run->count; ++i) {
        const glyph_run_entry& e = run->entries()[i];
        CHECK((e.glyph >> 16) < shaping->face_count());
        CHECK(e.extra == 0xffffffffu || e.extra < points);
        CHECK(std::isfinite(e.x) && std::isfinite(e.y));
        if (i < 8)
            shaping->rasterize(e.glyph, 8, 4, 1 + (i & 1), bitmap);
    }
    free_glyph_run(run);
    return 0;
}
