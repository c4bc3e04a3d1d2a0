#include "font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "utf8_iterator.h"

namespace {

struct option_word {
    const char* word;
    int32_t flag;
};

constexpr option_word option_words[] = {
    {"bold", font_bold},
    {"italic", font_italic},
    {"no_antialias", font_no_antialias},
    {"gray_antialias", font_gray_antialias},
    {"subpixel_antialias", font_subpixel_antialias},
    {"directwrite", font_directwrite},
    {"gdi", font_gdi},
    {"no_round", font_no_round},
    {"dwrite_cleartype_classic", font_dwrite_cleartype_classic},
    {"dwrite_cleartype_natural", font_dwrite_cleartype_natural},
    {"no_liga", font_no_liga},
    {"no_clig", font_no_clig},
    {"no_calt", font_no_calt},
    {"dlig", font_dlig},
};

} // namespace

rect fx_font::ink_box(uint32_t) {
    font_metrics m = metrics();
    double h = std::max(0.0, double(m.ascent) + double(m.descent) + double(m.line_gap));
    return {-h, -h, 2 * h, 2 * h};
}

int32_t font_option_flag(substring word) {
    for (const option_word& o : option_words)
        if (word == substring(o.word))
            return o.flag;
    // "ss01" .. "ss10"
    if (word.size() == 4 && word.begin[0] == 's' && word.begin[1] == 's' && word.begin[2] >= '0' &&
        word.begin[2] <= '1' && word.begin[3] >= '0' && word.begin[3] <= '9') {
        int n = (word.begin[2] - '0') * 10 + (word.begin[3] - '0');
        if (n >= 1 && n <= 10)
            return font_ss01 << (n - 1);
    }
    return 0;
}

glyph_run* alloc_glyph_run(uint32_t count) {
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
    points.reserve(length);
    const char* begin = reinterpret_cast<const char*>(bytes);
    for (utf8_iterator it(begin, begin + length); !it.done(); it.advance())
        points.push_back(it.code_point());
    return font.measure(points.data(), static_cast<uint32_t>(points.size()));
}
