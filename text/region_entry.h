#pragma once
// region_entry: one named region set of a view (find results, bookmarks, plugin highlights). The
// key it is stored under, its scope and its icon are records of the buffer's `region_names` set
// (interned_string_set.h), so they compare by pointer.

#include <cstdint>
#include <map>

#include "region_set.h"

// Region flags.
constexpr uint32_t region_draw_empty = 0x1;
constexpr uint32_t region_hide_scaled = 0x2;
constexpr uint32_t region_draw_empty_as_overwrite = 0x4;
constexpr uint32_t region_persistent = 0x10;
constexpr uint32_t region_no_fill = 0x20;
constexpr uint32_t region_highlight_style = 0x40;
constexpr uint32_t region_hidden = 0x80;
constexpr uint32_t region_no_outline = 0x100;
constexpr uint32_t region_solid_underline = 0x200;
constexpr uint32_t region_stippled_underline = 0x400;
constexpr uint32_t region_squiggly_underline = 0x800;
// An empty region stays before text inserted exactly at its position.
constexpr uint32_t region_empty_stays = 0x1000;

struct region_entry {
    RegionSet regions;
    // A scope name whose style colours the regions; null when none was given.
    const unsigned char* scope = nullptr;
    // The gutter icon (a resource path or a bare name); null when none.
    const unsigned char* icon = nullptr;
    uint32_t flags = 0;
};

// Same scope and icon records, same flags, and the same regions (a and b; xpos and change counts
// are not compared).
inline bool region_entries_equal(const region_entry& x, const region_entry& y) {
    return x.scope == y.scope && x.icon == y.icon && x.flags == y.flags &&
           selection_regions_equal(x.regions.regions(), y.regions.regions());
}

// The named region sets of a view, keyed by names interned in the buffer's `region_names`; ordered
// by the record addresses, an order fixed while the buffer lives.
using named_region_map = std::map<const unsigned char*, region_entry>;
