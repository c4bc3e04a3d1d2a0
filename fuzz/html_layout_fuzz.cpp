// Fuzzes styling and layout: the input's first two bytes give the width, the text up to the first
// NUL is the control's style sheet and the rest the HTML. With a fixed-metric font factory and
// image loader, every coordinate of the result is finite and every item lies inside its line
// (vertically; relative offsets aside).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "html/css_cascade.h"
#include "html/html_document.h"
#include "html/html_font.h"
#include "html/html_layout.h"

namespace {

struct fixed_face : minihtml::font_face {
    double ascent() const override { return 12; }
    double descent() const override { return 4; }
    double line_gap() const override { return 0; }
    double text_width(substring text) const override { return 8.0 * double(text.size()); }
};

struct fixed_factory : minihtml::font_factory {
    bool has_font(substring family) override { return !family.empty() && family[0] != 'x'; }
    minihtml::font_face* get_font(substring, float, minihtml::face_style) override {
        return new fixed_face;
    }
    void release_font(minihtml::font_face* face) override { delete face; }
};

struct fixed_images : minihtml::image_loader {
    minihtml::image_extent image_size(const std::string& url) override {
        return {double(url.size() % 50), 18};
    }
};

bool finite(const rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    double width = double(data[0] | (data[1] << 8)) / 16.0;
    std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t nul = rest.find('\0');
    std::string sheet = nul == std::string::npos ? std::string() : rest.substr(0, nul);
    std::string html = nul == std::string::npos ? rest : rest.substr(nul + 1);

    fixed_factory fonts;
    fixed_images images;
    minihtml::document doc(&fonts, &images);
    html_tree_builder builder(doc);
    builder.parse(substring(html));
    builder.end_of_input();
    builder.finish();
    doc.apply_styles(substring(html_control_user_agent_css), substring(sheet),
                     css_specified_style::initial());
    minihtml::layout_result r = minihtml::layout_document(doc, width);
    CHECK(std::isfinite(r.width) && std::isfinite(r.height));
    bool relative =
        html.find("relative") != std::string::npos || sheet.find("relative") != std::string::npos;
    for (const minihtml::layout_line& line : r.lines) {
        CHECK(finite(line.bounds));
        for (const minihtml::placed_item& item : line.items) {
            CHECK(finite(item.content) && finite(item.hit));
            if (!relative)
                CHECK(item.content.y0 >= line.bounds.y0 - 1e-6 &&
                      item.content.y1 <= line.bounds.y1 + 1e-6);
        }
    }
    for (const minihtml::layout_box& box : r.boxes)
        CHECK(finite(box.bounds));
    return 0;
}
