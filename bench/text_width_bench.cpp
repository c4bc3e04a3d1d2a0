// text_width through a font's advance cache beside HarfBuzz alone shaping the same lines with the
// same face, size and features, in the same run: 10 MB of /usr/include source and 1 MB of mixed
// Latin, Greek, Cyrillic and Han text. The cold pass measures with a new cache over a newly
// opened font (every code point and cluster shaped once), the warm pass with the filled cache.
// HarfBuzz shapes with the faces the font itself used, the requested one and its fallbacks, so that
// both sum the same advances (the difference of the totals is printed).
// Prints MB/s and the ratios; the machine's load average is printed beside them.

#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_source.h"
#include "char_buffer.h"
#include "direct_write_font.h"
#include "font_registry.h"
#include "font_test_support.h"
#include "glyph_advance_cache.h"
#include "unicode.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::vector<std::u32string> split_lines(const std::string& text) {
    std::vector<std::u32string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        char_buffer buffer;
        usubstring line =
            utf8_to_utf32_buffer(substring(text.data() + at, text.data() + end), buffer);
        lines.push_back(line.to_ustring());
        at = end + 1;
    }
    return lines;
}

// Words of four scripts, 60 to 100 code points a line.
std::string mixed_text(size_t bytes) {
    std::mt19937 random(38);
    struct script {
        char32_t first, last;
    } scripts[] = {{'a', 'z'}, {0x3b1, 0x3c9}, {0x430, 0x44f}, {0x4e00, 0x4e00 + 3000}};
    std::u32string text;
    std::string out;
    while (out.size() < bytes) {
        text.clear();
        size_t length = 60 + random() % 40;
        while (text.size() < length) {
            const script& s = scripts[random() % 4];
            size_t word = 2 + random() % 7;
            for (size_t i = 0; i < word; ++i)
                text.push_back(s.first + random() % (s.last - s.first + 1));
            text.push_back(' ');
        }
        text.back() = '\n';
        char_buffer buffer;
        out += utf32_to_char_buffer(text, buffer).to_string();
    }
    return out;
}

double load_average() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// Cuts `line` into runs of one face, each code point going to the first face that maps it (the
// requested one first), and shapes each run with that face; returns the summed advances.
double harfbuzz_width(const std::vector<hb_font_t*>& fonts, hb_buffer_t* buffer,
                      const std::u32string& line) {
    auto face_of = [&](char32_t c) {
        hb_codepoint_t glyph;
        for (size_t f = 0; f < fonts.size(); ++f)
            if (hb_font_get_nominal_glyph(fonts[f], c, &glyph))
                return f;
        return size_t(0);
    };
    double width = 0;
    size_t at = 0;
    while (at < line.size()) {
        const size_t face = fonts.size() == 1 ? 0 : face_of(line[at]);
        size_t end = fonts.size() == 1 ? line.size() : at + 1;
        while (end < line.size() && face_of(line[end]) == face)
            ++end;
        hb_buffer_clear_contents(buffer);
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(line.data()),
                            int(line.size()), unsigned(at), int(end - at));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(fonts[face], buffer, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
        for (unsigned i = 0; i < n; ++i)
            width += pos[i].x_advance;
        at = end;
    }
    return width;
}

void run(const char* name, const std::vector<std::u32string>& lines, size_t bytes, float size) {
    // A font no other pass has opened (its own size), so that the cold pass starts empty.
    cached_font* font = open_font("DejaVu Sans Mono", size + 0.001f, 0);
    double cold_seconds, warm_seconds, width = 0;
    {
        glyph_advance_cache cache(font);
        auto start = clock_type::now();
        for (const std::u32string& line : lines)
            width += cache.text_width(line);
        cold_seconds = seconds_since(start);
        start = clock_type::now();
        for (const std::u32string& line : lines)
            width += cache.text_width(line);
        warm_seconds = seconds_since(start);
    }
    width /= 2;

    // HarfBuzz alone over the faces the font shaped these lines with (the requested one and the
    // fallbacks it found for what that one lacks), with the same size, load flags and features.
    auto* shaping = static_cast<direct_write_font*>(font->font());
    FT_Library lib;
    FT_Init_FreeType(&lib);
    std::vector<hb_font_t*> fonts;
    for (uint32_t f = 0; f < shaping->face_count(); ++f) {
        FT_Face face;
        if (FT_New_Face(lib, shaping->face_file(f).c_str(), shaping->face_file_index(f), &face))
            continue;
        FT_Set_Char_Size(face, 0, FT_F26Dot6((size + 0.001f) * 64), 72, 72);
        hb_font_t* hb = hb_ft_font_create_referenced(face);
        FT_Done_Face(face); // the HarfBuzz font holds its own reference
        hb_ft_font_set_load_flags(hb, FT_LOAD_NO_HINTING);
        fonts.push_back(hb);
    }
    release_font(font);
    hb_buffer_t* buffer = hb_buffer_create();
    double hb_width = 0;
    auto start = clock_type::now();
    for (const std::u32string& line : lines)
        hb_width += harfbuzz_width(fonts, buffer, line);
    double hb_seconds = seconds_since(start);
    hb_width /= 64;
    hb_buffer_destroy(buffer);
    for (hb_font_t* hb : fonts)
        hb_font_destroy(hb);
    FT_Done_FreeType(lib);

    double mb = double(bytes) / 1e6;
    std::printf("%-28s %6.2f MB  harfbuzz %8.1f MB/s  cold %8.1f MB/s (%.2fx harfbuzz's time)  "
                "warm %8.1f MB/s (%.1fx harfbuzz's throughput)  [widths %.0f %.0f, %zu faces, "
                "differ by %.3f%%] load %.1f\n",
                name, mb, mb / hb_seconds, mb / cold_seconds, cold_seconds / hb_seconds,
                mb / warm_seconds, hb_seconds / warm_seconds, hb_width, width, fonts.size(),
                100.0 * std::abs(hb_width - width) / std::max(1.0, hb_width), load_average());
}

} // namespace

int main() {
    pin_test_fonts(LUMARIN_SOURCE_DIR);
    std::string source = bench_source_text("/usr/include", 10 << 20);
    std::vector<std::u32string> source_lines = split_lines(source);
    std::string mixed = mixed_text(1 << 20);
    std::vector<std::u32string> mixed_lines = split_lines(mixed);
    for (int round = 0; round < 3; ++round) {
        run("/usr/include source", source_lines, source.size(), 13 + round);
        run("Latin/Greek/Cyrillic/Han", mixed_lines, mixed.size(), 13 + round);
    }
    return 0;
}
