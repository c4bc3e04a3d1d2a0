/*
 * Works on snippet fields and the marks they refer to by id. Lookups scan the mark vector from the
 * front, and an id that is not found travels on as position -1. The list operations change only
 * the fields, so mark_current has to run again before the mark flags follow.
 */
#include "snippet_fields.h"

#include <algorithm>

void snippet_field_list::mark_current(std::vector<snippet_mark>& marks) const {
    // Goes through the whole vector without stopping, so marks sharing an id would all be set,
    // whereas index_of takes the first.
    auto set = [&marks](int32_t id, bool current) {
        for (snippet_mark& mark : marks) {
            if (mark.id == id)
                mark.current = current ? 1 : 0;
        }
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        bool current_field = static_cast<int64_t>(i) == current;
        for (const auto& [start, end] : fields[i].placeholders) {
            set(start, current_field);
            set(end, current_field);
        }
        for (const snippet_transform& transform : fields[i].transforms) {
            set(transform.source_start, current_field);
            set(transform.source_end, current_field);
        }
    }
}

void snippet_field_list::add_transform(int32_t index, snippet_transform transform) {
    if (index < 0)
        return;
    // Index 3 on a list of one field grows it to four; widening before the + 1 keeps the largest
    // int32_t from overflowing.
    if (fields.size() < static_cast<size_t>(index) + 1)
        fields.resize(static_cast<size_t>(index) + 1);
    fields[static_cast<size_t>(index)].transforms.push_back(std::move(transform));
}

void snippet_field_list::replace_current(const snippet_field_list& other) {
    if (current < 0 || static_cast<size_t>(current) >= fields.size())
        return;
    // With fields A, B, C, current 1 and other X, Y the result is A, X, Y, C, and current now
    // names X. `other` must be a different list, since insert may not read from the vector it
    // changes.
    auto at = fields.erase(fields.begin() + current);
    fields.insert(at, other.fields.begin(), other.fields.end());
}

namespace snippet_marks {

int64_t index_of(const std::vector<snippet_mark>& marks, int32_t id) {
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].id == id)
            return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t position(const std::vector<snippet_mark>& marks, int32_t id) {
    int64_t i = index_of(marks, id);
    return i < 0 ? -1 : marks[static_cast<size_t>(i)].position;
}

RegionSet field_regions(const std::vector<snippet_mark>& marks, const snippet_field& field) {
    RegionSet set;
    // A placeholder with both marks missing becomes the empty region at -1.
    for (const auto& [start, end] : field.placeholders)
        set.add(SelectionRegion(position(marks, start), position(marks, end)));
    return set;
}

} // namespace snippet_marks

bool snippet_fields_equal(const std::vector<snippet_field>& x,
                          const std::vector<snippet_field>& y) {
    auto transforms_equal = [](const snippet_transform& s, const snippet_transform& t) {
        return s.source_start == t.source_start && s.source_end == t.source_end &&
               s.target_start == t.target_start && s.target_end == t.target_end &&
               s.regex == t.regex && s.format == t.format && s.options == t.options;
    };
    // The four-iterator form also compares lengths, so a shorter y is unequal, not overrun.
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](const snippet_field& f, const snippet_field& g) {
                          return f.placeholders == g.placeholders &&
                                 std::equal(f.transforms.begin(), f.transforms.end(),
                                            g.transforms.begin(), g.transforms.end(),
                                            transforms_equal);
                      });
}
