#pragma once
// px_input_client: what the platform layer edits through while an input method composes text in
// the focused control: the uncommitted composition that is replaced as the user types, the cursor
// inside it, and the committed text. The window finds it along the focus chain
// (message_get_input_client). Text crosses the interface as UTF-8; ranges are text points, and a
// missing range is (-1, -1). Points are window coordinates. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry.h"
#include "vec2.h"

struct px_text_range {
    int64_t start = -1;
    int64_t end = -1;
    bool operator==(const px_text_range&) const = default;
};

class px_input_client {
public:
    virtual ~px_input_client() = default;
    virtual bool has_composition() = 0;
    // The composition's extent, ordered; (-1, -1) when there is none.
    virtual px_text_range composition_range() = 0;
    // Removes the composed text and ends the composition.
    virtual void cancel_composition() = 0;
    // The last selection region, ordered; (-1, -1) when there is none.
    virtual px_text_range selection_range() = 0;
    // Commits text over a range.
    virtual void insert_text(std::string_view text, px_text_range range) = 0;
    // Replaces the composition (or, when none runs, the selection) by text; the cursor range is
    // relative to the composition's start. Empty text ends the composition.
    virtual void set_composition(std::string_view text, px_text_range cursor) = 0;
    virtual std::string text_in_range(px_text_range range) = 0;
    virtual int64_t text_point_at(vec2 window_point) = 0;
    // A rectangle of zero size below the text point, where a candidate window goes.
    virtual rect caret_rect(int64_t point) = 0;
    virtual void font(std::string& face, double& size) = 0;
};
