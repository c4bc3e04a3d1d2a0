#pragma once
// The snippet fields of a view: after a snippet is inserted, its placeholders are tracked by marks
// (positions that move with the text), grouped into fields the user steps through, with
// transforms that mirror one range of text into another.
//
// Fields name marks by id, never by index, so marks can be added and removed in between. A mark
// id without a mark reads as position -1.

#include <cstdint>
#include <utility>
#include <vector>

#include "region_set.h"
#include "uregex.h"
#include "usubstring.h"

struct snippet_mark {
    int64_t position = 0;
    int32_t id = 0;
    // The mark belongs to the current field: text typed at its position goes before it.
    uint8_t current = 0;

    friend bool operator==(const snippet_mark&, const snippet_mark&) = default;
};

// A mirror: the text between the source marks, transformed, becomes the text between the target
// marks.
struct snippet_transform {
    int32_t source_start = 0;
    int32_t source_end = 0;
    int32_t target_start = 0;
    int32_t target_end = 0;
    // May hold no expression. Copies share the compiled expression.
    uregex regex;
    ustring format;
    uregex_replace_options options = uregex_replace_default;
};

struct snippet_field {
    // (start mark id, end mark id) per placeholder.
    std::vector<std::pair<int32_t, int32_t>> placeholders;
    std::vector<snippet_transform> transforms;
};

struct snippet_field_list {
    std::vector<snippet_field> fields;
    int32_t current = 0;

    // One empty field, current index 0.
    snippet_field_list() : fields(1) {}

    // Sets `current` of every mark that a field names (placeholder ends and transform sources):
    // true for the current field's marks, false for the others'. Fields are visited in order, so a
    // mark named by several fields ends with the verdict of the last.
    void mark_current(std::vector<snippet_mark>& marks) const;
    // Grows the list with empty fields up to index + 1, then appends the transform to that field.
    void add_transform(int32_t index, snippet_transform transform);
    // Replaces the current field by all fields of `other` (a snippet inserted inside a field); the
    // current index is unchanged.
    void replace_current(const snippet_field_list& other);
    void resize(size_t count) { fields.resize(count); }
};

namespace snippet_marks {
// The position of the mark with `id`, or -1 when there is none.
int64_t position(const std::vector<snippet_mark>& marks, int32_t id);
// The index in `marks` of the mark with `id`, or -1.
int64_t index_of(const std::vector<snippet_mark>& marks, int32_t id);
// The placeholders of `field` as regions (start mark, end mark), merged into a set.
RegionSet field_regions(const std::vector<snippet_mark>& marks, const snippet_field& field);
} // namespace snippet_marks

// Same fields: equal placeholder pairs, and transforms with equal ids, regexes (both without an
// expression or sharing one), formats and options.
bool snippet_fields_equal(const std::vector<snippet_field>& x, const std::vector<snippet_field>& y);
