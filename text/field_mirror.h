#pragma once
// FieldMirror: one snippet transformation that keeps a target region of a buffer equal to a
// transformed copy of a source field, regenerated when an edit step that touched the source ends.

#include <cstdint>

#include "selection_region.h"
#include "uregex.h"
#include "usubstring.h"

struct FieldMirror {
    // The field the user types in.
    SelectionRegion source;
    // The text generated from it.
    SelectionRegion target;
    // Shared with the snippet; copies share the compiled expression.
    uregex regex;
    // The replacement format.
    ustring format;
    uregex_replace_options flags = uregex_replace_default;
    // The target must be regenerated; a new mirror starts dirty.
    bool dirty = true;
    // An empty target does not move for text inserted at its own position.
    bool target_stays = false;

    // Every member equal; regions by a and b.
    friend bool operator==(const FieldMirror&, const FieldMirror&) = default;
};
