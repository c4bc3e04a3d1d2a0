/*
 * Compares two names with one pinned to the front and another to the back.
 */
#include "package_order.h"

namespace {

int special_first_last(substring a, substring b, substring first, substring last) {
    // "User" against "Default" returns 1 here; swapped, the next test returns -1.
    if (b == first)
        return a == first ? 0 : 1;
    if (a == first)
        return -1;
    if (b == last)
        return a == last ? 0 : -1;
    if (a == last)
        return 1;
    return a.compare_nocase_then_bytes(b);
}

} // namespace

int package_name_order(substring a, substring b) {
    return special_first_last(a, b, "Default", "User");
}

int package_file_order(substring a, substring b) {
    return special_first_last(a, b, "Default.lumarin-package", "User.lumarin-package");
}
