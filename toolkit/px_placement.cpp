#include "px_placement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "px_surface.h"

namespace {

constexpr int field_count = 11;
constexpr uint32_t highest_show_command = 11;

// A whole field as one number of type T (an optional '-' for signed T, digits only otherwise);
// nothing when it is empty, has anything else in it or does not fit.
template <typename T> std::optional<T> parse_number(substring field) {
    field = field.trim(" \t");
    if (field.begin == field.end)
        return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(field.begin, field.end, value);
    if (error != std::errc() || end != field.end)
        return std::nullopt;
    return value;
}

// A logical edge in device pixels, or nothing when it leaves the int32 range.
std::optional<int32_t> edge_to_device(int32_t logical, px_scale scale) {
    if (!(std::fabs(logical * scale) < 2147483647.0))
        return std::nullopt;
    return px_round_to_device(logical, scale);
}

// A device edge in logical units by the same rounding.
int32_t edge_to_logical(int32_t device, px_scale scale) {
    return px_round_to_device(device / scale, 1.0);
}

bool overlaps(const irect& a, const irect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The gap between two rectangles along one axis (0 when their spans meet or overlap).
int64_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return std::max<int64_t>({0, int64_t{b0} - a1, int64_t{a0} - b1});
}

// Moves [lo, hi) inside [m0, m1), shrinking it to the span's length when longer.
void fit_span(int32_t& lo, int32_t& hi, int32_t m0, int32_t m1) {
    int64_t length = std::min<int64_t>(int64_t{hi} - lo, int64_t{m1} - m0);
    int64_t start = std::clamp<int64_t>(lo, m0, int64_t{m1} - length);
    lo = static_cast<int32_t>(start);
    hi = static_cast<int32_t>(start + length);
}

} // namespace

std::string px_format_placement(const px_placement& placement, px_scale scale) {
    const irect& n = placement.normal;
    irect logical = {edge_to_logical(n.x0, scale), edge_to_logical(n.y0, scale),
                     edge_to_logical(n.x1, scale), edge_to_logical(n.y1, scale)};
    char text[160];
    std::snprintf(text, sizeof text, "%d,%u,%u,%d,%d,%d,%d,%d,%d,%d,%d",
                  placement.full_screen ? 1 : 0, placement.flags, placement.show_command,
                  placement.min_x, placement.min_y, placement.max_x, placement.max_y, logical.y1,
                  logical.x0, logical.y0, logical.x1);
    return text;
}

std::optional<px_placement> px_parse_placement(substring text, px_scale scale) {
    if (!(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    substring fields[field_count];
    int count = 0;
    const char* start = text.begin;
    for (const char* p = text.begin;; ++p) {
        if (p == text.end || *p == ',') {
            if (count == field_count)
                return std::nullopt;
            fields[count++] = substring(start, p);
            if (p == text.end)
                break;
            start = p + 1;
        }
    }
    if (count != field_count)
        return std::nullopt;

    auto full_screen = parse_number<int32_t>(fields[0]);
    auto flags = parse_number<uint32_t>(fields[1]);
    auto show = parse_number<uint32_t>(fields[2]);
    if (!full_screen || (*full_screen != 0 && *full_screen != 1) || !flags || !show ||
        *show > highest_show_command)
        return std::nullopt;
    int32_t numbers[8];
    for (int i = 0; i < 8; ++i) {
        auto n = parse_number<int32_t>(fields[3 + i]);
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    const int32_t bottom = numbers[4], left = numbers[5], top = numbers[6], right = numbers[7];
    if (!(left < right) || !(top < bottom))
        return std::nullopt;
    auto x0 = edge_to_device(left, scale), y0 = edge_to_device(top, scale);
    auto x1 = edge_to_device(right, scale), y1 = edge_to_device(bottom, scale);
    if (!x0 || !y0 || !x1 || !y1 || !(*x0 < *x1) || !(*y0 < *y1))
        return std::nullopt;

    px_placement placement;
    placement.full_screen = *full_screen == 1;
    placement.flags = *flags;
    placement.show_command = *show;
    placement.min_x = numbers[0];
    placement.min_y = numbers[1];
    placement.max_x = numbers[2];
    placement.max_y = numbers[3];
    placement.normal = {*x0, *y0, *x1, *y1};
    return placement;
}

irect px_clamp_onto_monitors(const irect& normal, const std::vector<irect>& monitors) {
    const irect* nearest = nullptr;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (const irect& m : monitors) {
        if (m.empty())
            continue;
        if (overlaps(normal, m))
            return normal;
        // Squares of gaps up to 2^32 pass the int64 range: compare in doubles.
        double dx = static_cast<double>(gap(normal.x0, normal.x1, m.x0, m.x1));
        double dy = static_cast<double>(gap(normal.y0, normal.y1, m.y0, m.y1));
        double distance = dx * dx + dy * dy;
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = &m;
        }
    }
    if (!nearest)
        return normal;
    irect moved = normal;
    fit_span(moved.x0, moved.x1, nearest->x0, nearest->x1);
    fit_span(moved.y0, moved.y1, nearest->y0, nearest->y1);
    return moved;
}
