#pragma once
// Property lists read through the resource tree, with their binary cache under "Cache/". The
// reader itself (plist.h) knows nothing of resources, so that lower layers may parse property
// lists they are handed.

#include <string>

#include "substring.h"

class plist_document;
class plist_value;
class resource_loader;

// The cache file of a property list: "Cache/" + the path after "Packages/" + ".cache" for a
// package resource; otherwise the path + ".cache".
std::string plist_cache_path(substring resource_path);

// Reads a property list through the resource tree. With `use_cache`, a cache file under "Cache/"
// that matches the resource's size, modification time and content tag
// (resource_loader::content_tag) and plist_cache_version is read instead of the XML, and after
// parsing the XML the cache is written again. Throws ParseException ("Unable to open " + path
// among them); `out` is untouched then.
void load_plist_resource(resource_loader& loader, substring resource_path, plist_value& out,
                         plist_document& document, bool use_cache);
