#pragma once
// path_disambiguation_labels: the short directory labels that tell apart files of the same name.
// The directories are cut down to the part where they differ; a label of more than three
// components becomes its first component, "/…/" and its last one when that is shorter in bytes
// and no other directory of the group would read the same.

#include <string>
#include <vector>

#include "substring.h"

// Rewrites each path ('/'-separated, internal form) into its directory label, in place.
void path_disambiguation_labels(std::vector<std::string>& paths);

// The first component: a leading '/' skipped, up to the next '/' (the whole path without one).
substring path_first_component(substring path);
bool same_first_component(substring a, substring b);
