// Any JSON as a view's settings layer: read as the view reads it, then a small buffer laid out
// and painted once into a 256 × 256 raster with the appearance it gave. No failure, and every
// width, padding and place finite (settings numbers may be infinite or huge).
#include <cmath>
#include <cstdint>

#include "json.h"
#include "px_canvas_font_factory.h"
#include "settings.h"
#include "text_paint_support.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static px_canvas_font_factory factory;
    value v;
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!parse_json(substring(bytes, bytes + size), v) || !v.is_object())
        return 0;
    SP<settings> layer = make_sp<settings>();
    for (auto& [key, member] : v.as_object()) {
        // Faces are opened by name: keep to installed ones so the font cache stays small.
        if (key == "font_face")
            continue;
        layer->set(substring(key), member);
    }
    ViewDrawSettings s;
    s.read_settings(*layer, &factory);
    CHECK(std::isfinite(s.tab_width) && s.tab_width >= 1);
    CHECK(std::isfinite(s.wrap_width) && s.wrap_width >= 0);
    CHECK(std::isfinite(s.line_padding_top) && std::fabs(s.line_padding_top) <= 1000);
    CHECK(std::isfinite(s.line_padding_bottom) && std::fabs(s.line_padding_bottom) <= 1000);
    CHECK(std::isfinite(s.font_size) && s.font_size >= 2 && s.font_size <= 128);
    CHECK(s.caret_extra_width >= 0 && s.caret_extra_width <= 10);
    for (float r : s.rulers)
        CHECK(std::isfinite(r));
    float wrap = s.word_wrap && s.wrap_width > 0 ? s.wrap_width : 3.4e38f;
    static const std::u32string text =
        U"int main(void) {\n\tif (a->b == c) // \u4e2d\u6587 e\u0301\n\t\treturn \u05e9\u05dc\u05d5"
        U"\u05dd;\n}\n";
    text_paint_fuzz::paint(text, text_paint_fuzz::record_of(s, nullptr, wrap));
    return 0;
}
