// The whole drawing pass of a view over regions from commands and plugins and a user's scheme:
// the input picks a small text, folds, up to four region sets with their flags and underline
// kinds, the selection, the scheme's border width, corner radius and style, indent guide options,
// the scale and the clip. The pass paints into a raster whose clip is surrounded by guard bands:
// no failure, and no pixel written outside the clip.
// Input: wrap byte, fold count, two bytes per fold, set count, per set (flags, region count, two
// bytes per region), selection count and regions, border width, radius, corner style, guide
// options, scaled, clip x0, y0, x1, y1, then the text.
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "fuzz_check.h"
#include "layout_test_support.h"
#include "layout_token_renderer.h"
#include "px_canvas.h"
#include "px_canvas_font_factory.h"
#include "region_set.h"
#include "settings.h"
#include "style.h"
#include "token_storage.h"
#include "ustring.h"
#include "view_draw_settings.h"

namespace {

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    static px_canvas_font_factory factory;
    static ViewDrawSettings appearance = [] {
        ViewDrawSettings s;
        SP<settings> layer = make_sp<settings>();
        layer->set(substring("font_face"), value::construct_from_string("DejaVu Sans Mono"));
        s.read_settings(*layer, &factory);
        return s;
    }();
    static Style styles[4];
    static bool made = false;
    if (!made) {
        styles[0].background = {0, 0, 1, 0.5f};
        styles[1].background = {1, 0, 0, 1};
        styles[1].underline_style = 2;
        styles[2].foreground = {0, 1, 0, 1};
        styles[3].underline_style = 3;
        made = true;
    }
    reader in{data, size};
    ViewDrawSettings s = appearance;
    uint8_t wrap = in.next();
    SP<FoldData> folds = make_sp<FoldData>();
    for (int i = 0, n = in.next() % 6; i < n; ++i) {
        uint8_t a = in.next();
        folds->regions.add(SelectionRegion(a, a + 1 + in.next() % 40));
    }
    std::vector<std::unique_ptr<RegionSet>> sets;
    std::vector<region_draw_entry> entries;
    for (int i = 0, n = in.next() % 5; i < n; ++i) {
        uint8_t f = in.next();
        auto set = std::make_unique<RegionSet>();
        for (int j = 0, m = in.next() % 12; j < m; ++j) {
            uint8_t a = in.next();
            uint8_t b = in.next();
            // Unmerged sets may overlap; merged ones never do.
            if (f & 0x80)
                set->add(SelectionRegion(a, b));
            else
                set->add(SelectionRegion(std::min(a, b), std::max(a, b)));
        }
        region_draw_entry e;
        e.style = &styles[f % 4];
        e.style_text = (f >> 2) & 1;
        e.draw_empty = (f >> 3) & 1;
        e.empty_as_overwrite = (f >> 4) & 1;
        e.outline = (f >> 5) & 1;
        e.fill = (f >> 6) & 1;
        e.underline = (f >> 2) % 4;
        e.fill_color = {uint8_t(f), 0, 255, 255};
        e.line_color = {255, uint8_t(f), 0, 255};
        e.regions = set.get();
        entries.push_back(e);
        sets.push_back(std::move(set));
    }
    RegionSet selection;
    for (int j = 0, m = in.next() % 8; j < m; ++j) {
        uint8_t a = in.next();
        selection.add(SelectionRegion(a, in.next()));
    }
    s.colors.selection = &styles[0];
    s.colors.inactive_selection = &styles[0];
    s.colors.find_highlight = &styles[1];
    s.colors.brackets = &styles[2];
    s.colors.bracket_contents = &styles[3];
    s.colors.tags = &styles[3];
    s.colors.selection_border_width = int8_t(in.next());
    s.colors.selection_corner_radius = int8_t(in.next());
    s.colors.selection_corner_style = int8_t(in.next());
    uint8_t options = in.next();
    s.indent_guide_flags = options & 0x3f;
    s.draw_white_space_all = (options >> 6) & 1;
    s.draw_white_space_selection = (options >> 7) & 1;
    s.rulers = {float(options)};
    uint8_t mode = in.next();
    draw_flags flags = draw_flags(mode & 0xf);
    double x0 = in.next(), y0 = in.next();
    double x1 = x0 + in.next(), y1 = y0 + in.next();
    std::string bytes(reinterpret_cast<const char*>(data) + in.at, size - in.at);
    ustring text = string_to_ustring(bytes);

    TokenStorage storage(plain_lexer(), nullptr);
    storage.insert(0, usubstring(text));
    token_renderer_params p;
    p.storage = &storage;
    p.folds = folds;
    std::copy(std::begin(s.fonts), std::end(s.fonts), p.fonts);
    p.tab_width = s.tab_width;
    p.word_wrap = wrap != 0;
    p.wrap_width = wrap;
    SP<LayoutTokenRenderer> renderer = make_sp<LayoutTokenRenderer>(p);

    // A 256 x 256 raster with the clip inside it, guard bands all round.
    const int side = 256;
    const uint32_t guard = 0x12345678u;
    std::vector<uint32_t> pixels(size_t(side) * side, guard);
    int cx0 = 32 + int(x0) / 2, cy0 = 32 + int(y0) / 2;
    int cx1 = std::min(side - 32, cx0 + int(x1 - x0)),
        cy1 = std::min(side - 32, cy0 + int(y1 - y0));
    if (cx1 <= cx0 || cy1 <= cy0)
        return 0;
    {
        pixel_buffer buffer{pixels.data(), side, side, side};
        cairo_render_context context(buffer, {cx0, cy0, cx1, cy1}, 1.0);
        context.translate(cx0 - x0, cy0 - y0);
        px_canvas canvas(context, (mode & 0x10) != 0);
        layout_rect clip{x0, y0, x0 + (cx1 - cx0), y0 + (cy1 - cy0)};
        std::vector<layout_rect> highlighted = {{0, y0, 300, y0 + 10}};
        renderer->draw(&canvas, flags, clip, {0, 0}, selection, entries,
                       SelectionRegion(in.next(), in.next()), SelectionRegion(in.next(), 0),
                       SelectionRegion(0, 0), s, &highlighted);
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (x < cx0 || x >= cx1 || y < cy0 || y >= cy1)
                CHECK(pixels[size_t(y) * side + x] == guard);
    return 0;
}
