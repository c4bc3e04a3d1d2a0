#include "selection_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "caret_stops.h"
#include "measuring_font.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"

int64_t buffer_line_start(const TextBuffer& buffer, int64_t point) {
    int32_t row = 0, col = 0;
    buffer.storage().rowcol(point, row, col);
    return std::clamp<int64_t>(point, 0, buffer.size()) - col;
}

int64_t buffer_line_end(const TextBuffer& buffer, int64_t point) {
    const TokenStorage& storage = buffer.storage();
    int32_t row = 0, col = 0;
    storage.rowcol(point, row, col);
    int64_t next = storage.find_row_start(row + 1);
    return next < 0 ? storage.size() : next - 1;
}

int64_t buffer_full_line_end(const TextBuffer& buffer, int64_t point) {
    int64_t e = buffer_line_end(buffer, point);
    return buffer.storage().char_at(e) == U'\n' ? e + 1 : e;
}

RegionSet region_set_in_bulk(std::vector<SelectionRegion> regions) {
    std::stable_sort(regions.begin(), regions.end());
    RegionSet out;
    out.reserve(regions.size());
    // In order, every add lands at the tail: no element moves.
    for (const SelectionRegion& r : regions)
        out.add(r);
    return out;
}

void selection_apply(TextBufferView& view, const RegionSet& regions) {
    view.buffer->break_glue();
    RegionSet& target = view.selection->selection;
    int32_t count = target.change_count();
    target = regions;
    target.set_change_count(count + 1);
}

void selection_apply(TextBufferView& view, std::vector<SelectionRegion> regions) {
    selection_apply(view, region_set_in_bulk(std::move(regions)));
}

namespace {

struct visible_rect {
    double left, top, right, bottom;
};

visible_rect view_rect(TextBufferView& view) {
    visible_rect r;
    r.left = view.viewport_position.x;
    r.top = view.viewport_position.y;
    r.right = r.left + view.viewport_size.x;
    r.bottom = r.top + view.viewport_size.y;
    r.bottom -= view.line_height();
    if (!view.draw.word_wrap && view.draw.fonts[0])
        r.right -= 3 * double(view.draw.fonts[0]->char_width(U'M'));
    double z = view.zoom_level;
    r.right = r.left + (r.right - r.left) * z;
    r.bottom = r.top + (r.bottom - r.top) * z;
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

bool inside(const visible_rect& r, vec2 p, double pad_top) {
    double y = p.y - pad_top;
    return r.left <= p.x && p.x < r.right && r.top <= y && y < r.bottom;
}

} // namespace

void selection_show_point(TextBufferView& view, int64_t point, bool surrounds, bool animate) {
    view.unfold(SelectionRegion(point, point));
    vec2 p = view.layout_point_of(point);
    double pad = view.draw.line_padding_top;
    visible_rect r = view_rect(view);
    if (!inside(r, p, pad)) {
        double y = p.y - pad;
        double dx = p.x < r.left ? p.x - r.left : p.x > r.right ? p.x - r.right : 0.0;
        double s = surrounds ? (r.bottom - r.top) / 2 : 0.0;
        double dy = y < r.top      ? std::floor(y - r.top - s)
                    : y > r.bottom ? std::floor(y - r.bottom + s)
                                   : 0.0;
        vec2 limit = view.scroll_limit();
        vec2 next{std::clamp(view.viewport_position.x + dx, 0.0, limit.x),
                  std::clamp(view.viewport_position.y + dy, 0.0, limit.y)};
        if (!(next == view.viewport_position))
            view.set_viewport_position(next, animate);
    }
    view.selection->check_fields();
}

void selection_show_region(TextBufferView& view, const SelectionRegion& region, bool surrounds) {
    selection_show_point(view, region.a, surrounds, true);
    if (region.b != region.a)
        selection_show_point(view, region.b, surrounds, true);
}

void selection_show_regions(TextBufferView& view, const std::vector<SelectionRegion>& regions,
                            bool surrounds) {
    if (regions.empty())
        return;
    visible_rect r = view_rect(view);
    double pad = view.draw.line_padding_top;
    double best = DBL_MAX;
    int64_t best_point = regions[0].b;
    for (const SelectionRegion& region : regions) {
        vec2 p = view.layout_point_of(region.b);
        if (inside(r, p, pad))
            return;
        double d1 = std::hypot(p.x - r.right, p.y - r.bottom);
        double d2 = std::hypot(p.x - r.left, p.y - r.top);
        double d = std::min(d1, d2);
        if (d < best) {
            best = d;
            best_point = region.b;
        }
    }
    selection_show_point(view, best_point, surrounds, true);
}

SelectionRegion selection_visible_line_region(TextBufferView& view) {
    double h = view.line_height();
    if (h <= 0)
        return SelectionRegion(0, 0);
    double z = view.zoom_level;
    double first = std::ceil(z * view.viewport_position.y / h) * h;
    double last = std::floor(z * (view.viewport_position.y + view.viewport_size.y) / h) * h - 1;
    return SelectionRegion(view.text_point_at_layout({0, first}),
                           view.text_point_at_layout({DBL_MAX, last}));
}

SelectionRegion selection_word_region(TextBufferView& view, int64_t p) {
    usubstring seps(view.buffer->word_separators());
    uint32_t flags = view_classify_point(view, seps, p);
    auto find = [&](bool forward, uint32_t mask) {
        return view_find_by_class(view, p, forward, mask, seps);
    };
    if (flags & class_empty_line)
        return SelectionRegion(p, p);
    if (flags & class_word_start)
        return SelectionRegion(p, find(true, 0x82));
    if (flags & class_word_end)
        return SelectionRegion(find(false, 0x41), p);
    return SelectionRegion(find(false, 0xCF), find(true, 0xCF));
}

SelectionRegion selection_word_cover(TextBufferView& view, const SelectionRegion& region) {
    SelectionRegion wa = selection_word_region(view, region.a);
    if (region.a == region.b)
        return wa;
    return SelectionRegion::cover(wa, selection_word_region(view, region.b));
}

namespace {

int64_t indent_level(const TextBuffer& buffer, int64_t p, bool cross) {
    const TokenStorage& s = buffer.storage();
    int64_t size = s.size();
    // The first line counts like any other: an indented first line has its level.
    if (p < 0 || p >= size)
        return 0;
    int64_t t = std::max(1, buffer.tab_size());
    int64_t width = 0;
    for (; p < size; ++p) {
        char32_t c = s.char_at(p);
        if (c == U' ')
            ++width;
        else if (c == U'\t')
            width = (width / t + 1) * t;
        else if (c == U'\n' && cross)
            width = 0;
        else
            break;
    }
    return (width + t - 1) / t;
}

} // namespace

SelectionRegion selection_indented_region(TextBufferView& view, int64_t point) {
    const TextBuffer& buffer = *view.buffer;
    int64_t size = buffer.size();
    point = std::clamp<int64_t>(point, 0, size);
    int32_t row = 0, col = 0;
    buffer.storage().rowcol(point, row, col);
    int64_t line = point - col;
    int64_t c = indent_level(buffer, line, true);
    if (c == 0)
        return SelectionRegion(line, line);
    int64_t a = line;
    for (int32_t r = row; r >= 0; --r) {
        int64_t start = buffer.text_point(r, 0);
        if (indent_level(buffer, start, true) < c)
            break;
        a = start;
    }
    int64_t last = line;
    for (int32_t r = row + 1;; ++r) {
        int64_t start = buffer.text_point(r, 0);
        if (start >= size || indent_level(buffer, start, true) < c)
            break;
        last = start;
    }
    return SelectionRegion(a, buffer_full_line_end(buffer, last));
}
