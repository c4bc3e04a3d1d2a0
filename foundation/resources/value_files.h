#pragma once
// Value files: key maps, mouse maps and menus that every package may contribute to under one file
// name. All copies are loaded and combined into one value: key and mouse maps by joining their
// arrays, menus by merging items that share an "id".
//
// - load_value_operation: asynchronous through the resource tree, copies found as variants (the
//   user's own platform variant included), parse errors collected as load_error records for the
//   callback. A copy that cannot be read, or is larger than max_configuration_file_size, gives a
//   load_error too; an empty copy is null and is skipped like any value that is not an array.
// - load_menu_file: synchronous, for context menus loaded each time they open; always merged.
//
// UI thread, apart from the parsing step of the asynchronous reads.

#include <functional>
#include <string>
#include <vector>

#include "load_error.h"
#include "substring.h"
#include "value.h"

class resource_loader;

// Called once, on the UI thread: the file name, the combined value, the errors.
using load_value_callback =
    std::function<void(substring name, value combined, std::vector<load_error> errors)>;

class load_value_operation {
public:
    // Starts the reads; the callback runs when all are done (at once when no copy exists).
    static void start(substring name, bool merge, resource_loader& loader,
                      load_value_callback callback);
};

// Loads every copy whose file name matches `name` and merges them into `out`; true when at least
// one copy parsed.
bool load_menu_file(substring name, resource_loader& loader, value& out);

// One value: that value unchanged. Several: their arrays joined (or merged as menus), values
// that are not arrays skipped with a log line. None: an empty array.
void combine_values(std::vector<value>& values, bool merge, value& out);

// Merges the menu array `source` into the menu array `target` by item "id" (one forward pass).
void merge_menu(value& target, const value& source);
