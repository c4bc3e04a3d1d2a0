/*
 * Reads a dropped list in two layers: the list parser cuts the data into lines, and the URI
 * decoder turns each remaining line into a path or refuses it. The decoder moves one pointer
 * forward over scheme, host and path, so each check relies on the earlier ones having passed.
 * Neither layer keeps state between calls, and a refused line costs only itself.
 */
#include "px_uri_list.h"

namespace {

// Returns -1 for a non-digit, so the caller needs only a sign check.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equal_nocase(substring a, substring b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool starts_with_nocase(substring s, substring prefix) {
    return s.size() >= prefix.size() && equal_nocase({s.begin, s.begin + prefix.size()}, prefix);
}

}  // namespace

bool px_file_uri_to_path(substring uri, substring local_host_name, std::string& out) {
    if (!starts_with_nocase(uri, "file:")) return false;
    const char* p = uri.begin + 5;
    if (uri.end - p >= 2 && p[0] == '/' && p[1] == '/') {
        const char* host_end = p + 2;
        while (host_end < uri.end && *host_end != '/') ++host_end;
        substring host(p + 2, host_end);
        if (!host.empty() && !equal_nocase(host, "localhost") &&
            (local_host_name.empty() || !equal_nocase(host, local_host_name)))
            return false;
        p = host_end;
    }
    if (p == uri.end || *p != '/') return false;
    std::string path;
    path.reserve(static_cast<size_t>(uri.end - p));
    for (; p < uri.end; ++p) {
        if (*p == '#' || *p == '\0') return false;
        if (*p != '%') {
            path.push_back(*p);
            continue;
        }
        // Both digits must lie inside the URI before they are read: a final "%2" leaves two bytes
        // and fails.
        if (uri.end - p < 3) return false;
        int hi = hex_value(p[1]), lo = hex_value(p[2]);
        if (hi < 0 || lo < 0) return false;
        // For "%E9", 14 * 16 + 9 = 233, stored as the single byte 0xE9.
        char byte = static_cast<char>(hi * 16 + lo);
        // An escaped separator would change where the path's parts divide; NUL ends C strings.
        if (byte == '/' || byte == '\0') return false;
        path.push_back(byte);
        // The loop's own ++p steps over the third byte of the escape.
        p += 2;
    }
    out = std::move(path);
    return true;
}

std::vector<std::string> px_parse_uri_list(substring data, substring local_host_name) {
    std::vector<std::string> paths;
    const char* start = data.begin;
    while (start < data.end) {
        const char* end = start;
        while (end < data.end && *end != '\n') ++end;
        substring line = substring(start, end).trim(" \t\r");
        // Advances before any skip below, so that a blank or comment line cannot stall the loop.
        start = end < data.end ? end + 1 : end;
        // Some senders end the list with a NUL.
        while (!line.empty() && line.end[-1] == '\0') --line.end;
        if (line.empty() || *line.begin == '#') continue;
        std::string path;
        if (px_file_uri_to_path(line, local_host_name, path)) paths.push_back(std::move(path));
    }
    return paths;
}
