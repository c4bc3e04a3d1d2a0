#pragma once
// FoldData: the folds of one view. Shared (a minimap's view and a renderer that was laid out with
// it hold it too); a fold operation builds a new one instead of changing a shared one, while edits
// of the text move its regions in place.
//
// Invariants: every fold is non-empty and forward (a < b) with xpos unset; folds never overlap
// (they may touch); folds lie within the text.

#include "ref_counted.h"
#include "region_set.h"

class FoldData final : public ref_counted {
public:
    RegionSet regions;
};
