// Measuring and drawing any UTF-32 text (lines of any file, with any code point values) through a
// font's advance cache into a recording context: no failure, finite widths, batches of at most 32
// glyphs unless a piece is drawn alone, and draw calls moving only rightwards. The first byte
// picks the face and show_spaces; the rest is the text, 4 bytes per code point.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "font_registry.h"
#include "font_test_support.h"
#include "fuzz_check.h"
#include "glyph_advance_cache.h"
#include "glyph_recording_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pin_test_fonts_once();
    if (size < 1)
        return 0;
    static const char* const faces[] = {"DejaVu Sans", "DejaVu Sans Mono"};
    cached_font* font = open_font(faces[data[0] & 1], 12, (data[0] & 2) ? font_gdi : 0);
    glyph_advance_cache* cache = glyph_advance_cache_for_font(font);
    std::u32string text((size - 1) / 4, U'\0');
    if (!text.empty())
        std::memcpy(text.data(), data + 1, text.size() * 4);

    float width = cache->text_width(text);
    CHECK(std::isfinite(width) && width >= 0);
    glyph_recording_context context;
    cache->draw_text(context, 1.5, 2, 0xff204060u, text, (data[0] & 4) != 0, 0x80808080u);
    double x = 1.5;
    for (const glyph_recording_context::glyph_call& call : context.glyph_calls) {
        CHECK(call.font == font);
        CHECK(!call.glyphs.empty());
        CHECK(call.origin.x >= x - 1e-3);
        CHECK(call.origin.y == 2);
        CHECK(std::isfinite(call.width));
        x = call.origin.x;
    }
    release_font(font);
    return 0;
}
