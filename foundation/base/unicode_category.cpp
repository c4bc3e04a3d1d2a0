#include "unicode_category.h"

#include <algorithm>

#include "unicode_tables.h"

// ASCII is a direct table; everything else is a binary search over the runs of equal category,
// taking the run that starts at or before the code point.

int32_t unicode_general_category(char32_t cp) {
    using namespace unicode_tables;
    if (cp < 0x80)
        return k_category_ascii[cp];
    if (cp > 0x10FFFF)
        return uc_Cn;
    const uint32_t* first = k_category_runs;
    const uint32_t* last = k_category_runs + k_category_run_count;
    uint32_t key = (static_cast<uint32_t>(cp) << 11) | 0x7FF;
    const uint32_t* after = std::upper_bound(first, last, key);
    return static_cast<int32_t>(after[-1] & 0x7FF);
}
