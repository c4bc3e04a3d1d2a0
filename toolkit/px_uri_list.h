#pragma once
// Dropped files arrive as "text/uri-list": one URI per line (CRLF or LF), "#" lines are comments.
// Only local file URIs name files here: "file:///path", "file://localhost/path",
// "file://<this host>/path" and "file:/path" (scheme letters in any case). Their paths are
// percent-decoded into bytes as they are: a file name that is not UTF-8 stays exactly the bytes
// it is, so the file can be opened.
//
// Outside input: a line that is not such a URI (another scheme, another host, a bad or NUL or "/"
// escape, a "#" fragment, a relative path) is skipped and the other lines still count. The
// acceptance rules are those of GLib's g_filename_from_uri, restricted to local hosts.

#include <string>
#include <vector>

#include "substring.h"

// The local paths of the file URIs in the list, in order (duplicates kept). `local_host_name` is
// this machine's host name (compared ASCII case-insensitively, like "localhost"); empty accepts
// only "localhost" and an empty host.
std::vector<std::string> px_parse_uri_list(substring data, substring local_host_name);

// One URI's local path, or false (out untouched) when the URI is not a local file URI.
bool px_file_uri_to_path(substring uri, substring local_host_name, std::string& out);
