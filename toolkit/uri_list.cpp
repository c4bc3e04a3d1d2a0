/*
 * Turns the text of a uri-list into local file paths. file_paths_from_uri_list cuts the text into
 * trimmed lines and hands each candidate to file_path_from_uri, which checks scheme and host, cuts
 * off query and fragment and then decodes the escapes. A line that fails is dropped without
 * affecting the others.
 */
#include "uri_list.h"

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only s is lowered, so the prefix must be given in lower case. Letters outside ASCII are compared
// as they are, whatever the locale.
bool starts_with_no_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool file_path_from_uri(std::string_view uri, std::string& path) {
    if (!starts_with_no_case(uri, "file:"))
        return false;
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        std::string_view host = rest.substr(0, slash);
        // Another machine's file is no file here.
        if (!host.empty() && !(host.size() == 9 && starts_with_no_case(host, "localhost")))
            return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    // A query or fragment is no part of the file's name (a '#' or '?' in a name is escaped).
    rest = rest.substr(0, rest.find_first_of("?#"));
    path.clear();
    path.reserve(rest.size());
    // Decoding comes after the cut at '?' and '#', so "%23" can still put a '#' into the name.
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // Both digits must exist: in "/cut%4" the '%' is at 4 and the size is 6, so 4 + 2 >= 6
            // refuses it.
            if (i + 2 >= rest.size())
                return false;
            int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so it catches a raw NUL as well as "%00". By then path may hold
        // the part decoded so far.
        if (c == '\0')
            return false;
        path.push_back(c);
    }
    return true;
}

std::vector<std::string> file_paths_from_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    std::string path;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end is still handled, and leaves text empty to end the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line[0] == '#')
            continue;
        // The same path buffer serves all lines, since file_path_from_uri clears it before
        // writing.
        if (file_path_from_uri(line, path))
            paths.push_back(path);
    }
    return paths;
}
