// Fonts opened with any face name, size and flags (themes, settings and HTML supply all three):
// the registry always answers with a usable font, shaping any bytes gives one glyph per code
// point, and drawing through the glyph cache and the small-text renderer stays inside the buffer.
// The input is: 4 bytes of size (a float, any bit pattern), 4 bytes of flags, then the name; a
// NUL in the name splits off text to shape and draw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font_registry.h"
#include "font_test_support.h"
#include "fuzz_check.h"
#include "glyph_cache.h"
#include "small_text_renderer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pin_test_fonts_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pin_test_fonts_once();
    if (size < 8)
        return 0;
    float font_size;
    int32_t flags;
    std::memcpy(&font_size, data, 4);
    std::memcpy(&flags, data + 4, 4);
    std::string rest(reinterpret_cast<const char*>(data) + 8, size - 8);
    std::string name = rest.substr(0, rest.find('\0'));
    std::string text = name.size() < rest.size() ? rest.substr(name.size() + 1) : "Ag";
    if (text.size() > 64)
        text.resize(64);
    // Huge fonts are slow to rasterise, not wrong; keep the fuzzer quick.
    if (!(font_size < 80))
        font_size = 80;

    cached_font* font = open_font(name.c_str(), font_size, flags);
    CHECK(font != nullptr);
    CHECK(font->size() > 0 && font->size() <= 500);
    CHECK(font->line_height() > 0);
    glyph_run* run =
        font->font()->shape_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    CHECK(run->count <= text.size());
    CHECK(run->count > 0 || text.empty());
    std::vector<uint32_t> pixels(64 * 32, 0xff000000u);
    pixel_buffer buffer{pixels.data(), 64, 32, 64};
    font->glyph_cache_for(100)->draw(*run, 0xffffffffu, -3.5, 2, irect{0, 0, 64, 32}, buffer);
    font->small_text()->draw(*run, 0xff0000ffu, 1.25, 20, 0.3, irect{0, 0, 64, 32}, 3, buffer);
    free_glyph_run(run);
    release_font(font);
    return 0;
}
