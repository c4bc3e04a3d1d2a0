#pragma once
// The orders of packages in the two resource trees: "Default" before every other package and
// "User" after every other, the rest with ASCII letters folded and ties broken by bytes (two
// packages whose names differ only in case are two packages, in a fixed order).

#include "substring.h"

// The main tree's order of package names.
int package_name_order(substring a, substring b);
// The listing tree's order of package file names ("Default.lumarin-package" first,
// "User.lumarin-package" last).
int package_file_order(substring a, substring b);
