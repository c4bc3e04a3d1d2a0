#pragma once
// Dropped files arrive as a "text/uri-list" (one URI per line, CR LF or LF between lines, lines
// starting with '#' are comments). Only local file URIs name files: "file:///path",
// "file://localhost/path" or "file:/path", percent-escapes decoded to bytes. File names need not be
// UTF-8, so the bytes are kept as they are; the result is in the internal path form (an absolute
// POSIX path).
//
// The text comes from another program: a line that is no local file URI, has a broken or NUL
// escape, or does not decode to an absolute path is skipped. Pure function, any thread.

#include <string>
#include <string_view>
#include <vector>

// The paths of the local files a uri-list names, in order.
std::vector<std::string> file_paths_from_uri_list(std::string_view text);

// The path of one local file URI; false (and `path` unspecified) when the URI names none.
bool file_path_from_uri(std::string_view uri, std::string& path);
