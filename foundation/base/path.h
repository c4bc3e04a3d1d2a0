#pragma once
// Pure text operations on paths; none touches the file system.
//
// The internal path is the POSIX path: UTF-8 bytes (or any bytes: a file name that is not valid
// UTF-8 passes through every operation unchanged), separated by '/'. An absolute path starts with
// '/'; one starting with "//" keeps both separators. A trailing '/' is allowed and kept by
// path_normalize. On this platform the native form of a path is the internal form.
//
// Returned substrings point into the argument (or into the caller's buffer for path_normalize)
// and live as long as it does.

#include <string>

#include "substring.h"

class char_buffer;

struct path_parts {
    substring dir;       // before the last '/', or an empty range at the start
    substring name;      // after the last '/', ignoring one trailing '/'
    substring stem;      // the name without its extension and its dot
    substring extension; // after the name's last '.', which must not be its first byte
};

// '/C/a/b.tar.gz' -> dir '/C/a', name 'b.tar.gz', stem 'b.tar', extension 'gz'. One trailing '/'
// is ignored: 'dir/sub/' -> dir 'dir', name 'sub'. '.gitignore' has no extension; 'archive.' has
// the stem 'archive' and no extension.
path_parts path_split(substring path);
substring path_dirname(substring path);
substring path_basename(substring path);
substring path_stem(substring path);
substring path_extension(substring path);

// The path with its extension replaced, or added after the stem when it has none; new_extension
// has no dot. An empty name gives the empty string. A trailing '/' is not carried over.
std::string path_replace_extension(substring path, substring new_extension);

// Removes "." components, resolves ".." against the component before it and collapses doubled
// separators ('a//b' -> 'a/b'; each further '/' in a row keeps one empty component). A relative
// path keeps the ".." components that climb out of it ('../a' stays '../a'); an absolute path
// never climbs above the root ('/a/../../b' -> '/b'). Writes into `out` (replaced) and returns
// its contents.
substring path_normalize(substring path, char_buffer& out);

// base + "/" + relative, normalised; a relative part starting with '/' replaces the base. An
// empty base gives "/" + relative.
std::string path_join(substring base, substring relative);

// The path below the folder `prefix` ('/C/proj', '/C/proj/x' -> 'x'); the path unchanged when it
// does not lie strictly below the prefix ('/C/proj' and '/C/project/x' are unrelated).
substring path_strip_prefix(substring prefix, substring path);

// Native forms are the internal forms on this platform: these copy the bytes unchanged, so that
// no file name is ever altered on its way to or from the operating system.
std::string to_native_path(substring path);
std::string to_native_path_from_string(const std::string& path);
std::string from_native_path(substring path);
std::string from_native_path_string(const std::string& path);
