/*
 * Splits, normalises and joins paths as plain byte ranges. path_split does the basic work of
 * finding the last '/' and the last '.', and the small accessors, path_replace_extension and
 * path_normalize are built on it. path_normalize peels names off the end of the path, resolves
 * them in that reverse order and writes the kept ones out forwards; path_join glues its two parts
 * together and leaves the rest to it.
 */
#include "path.h"

#include <vector>

#include "char_buffer.h"

namespace {

// The path without one trailing '/'.
substring without_trailing_slash(substring path) {
    if (!path.empty() && path.end[-1] == '/')
        return substring(path.begin, path.end - 1);
    return path;
}

bool is_component(substring c, const char* text) {
    return c == substring(text);
}

} // namespace

path_parts path_split(substring path) {
    path_parts parts;
    if (path.empty())
        return parts;
    substring p = without_trailing_slash(path);
    const char* slash = nullptr;
    for (const char* q = p.end; q != p.begin;) {
        if (*--q == '/') {
            slash = q;
            break;
        }
    }
    if (slash) {
        parts.dir = substring(p.begin, slash);
        parts.name = substring(slash + 1, p.end);
    } else {
        // An empty range at the path's start, not a default one, so dir still points into the
        // argument.
        parts.dir = substring(p.begin, p.begin);
        parts.name = p;
    }
    const char* dot = nullptr;
    for (const char* q = parts.name.end; q != parts.name.begin;) {
        if (*--q == '.') {
            dot = q;
            break;
        }
    }
    // A dot at the start of the name, as in ".gitignore", marks no extension.
    if (!dot || dot == parts.name.begin) {
        parts.stem = parts.name;
        // Placed at the end of the name, so the empty extension also points into the argument.
        parts.extension = substring(parts.name.end, parts.name.end);
    } else {
        parts.stem = substring(parts.name.begin, dot);
        parts.extension = substring(dot + 1, parts.name.end);
    }
    return parts;
}

substring path_dirname(substring path) {
    return path_split(path).dir;
}
substring path_basename(substring path) {
    return path_split(path).name;
}
substring path_stem(substring path) {
    return path_split(path).stem;
}
substring path_extension(substring path) {
    return path_split(path).extension;
}

std::string path_replace_extension(substring path, substring new_extension) {
    path_parts parts = path_split(path);
    std::string result;
    if (!parts.extension.empty()) {
        result.assign(path.begin, parts.extension.begin);
    } else if (parts.stem.empty()) {
        return result;
    } else {
        // stem.end lies before the dot of "archive.", so the dot added next does not double it. It
        // also lies before a trailing '/', which is how "dir/" becomes "dir.x".
        result.assign(path.begin, parts.stem.end);
        result.push_back('.');
    }
    result.append(new_extension.begin, new_extension.size());
    return result;
}

substring path_normalize(substring path, char_buffer& out) {
    // path must not point into out, as out is emptied before path is read.
    out.clear();
    if (path.empty())
        return out.str();
    const bool absolute = path[0] == '/';

    // Components from the last of the path to the first.
    std::vector<substring> components;
    // An empty component stands for the trailing '/'. It goes in first because the list runs
    // backwards, and the output loop then ends on a separator.
    if (path.end[-1] == '/')
        components.push_back(substring(path.end, path.end));
    substring rest = without_trailing_slash(path);
    while (!rest.empty()) {
        // path_split ignores one trailing '/' of what is left, which collapses "a//b". For "a///b"
        // the rest is "a//", which yields one empty component, so the result is "a//b".
        path_parts parts = path_split(rest);
        components.push_back(parts.name);
        rest = parts.dir;
    }

    // Resolve "." and "..", walking from the last component to the first.
    std::vector<substring> kept;
    // Counts the ".." components still waiting for a name to their left to cancel. In "a/../../b",
    // b is kept, the count rises to 2, a lowers it to 1, and the remaining climb gives "../b".
    size_t pending_up = 0;
    for (substring c : components) {
        if (is_component(c, "."))
            continue;
        if (is_component(c, "..")) {
            ++pending_up;
        } else if (pending_up > 0) {
            --pending_up;
        } else {
            kept.push_back(c);
        }
    }
    // Climbing above the root goes nowhere; a relative path keeps the climb it asks for.
    if (absolute) {
        // The empty component becomes the text before the first '/', which gives the leading
        // separator; any climb still pending is dropped.
        kept.push_back(substring(path.begin, path.begin));
    } else {
        for (; pending_up > 0; --pending_up)
            kept.push_back(substring(".."));
    }

    // The root alone is "/", not the empty (relative) path.
    if (absolute && kept.size() == 1)
        kept.push_back(substring(path.end, path.end));

    // kept is in reverse order, so the last entry is written first, with a '/' after each one but
    // the final.
    for (size_t i = kept.size(); i-- > 0;) {
        out.append(kept[i]);
        if (i != 0)
            out.push_back('/');
    }
    return out.str();
}

std::string path_join(substring base, substring relative) {
    // Two buffers are needed because path_normalize clears its output before reading its input.
    char_buffer joined;
    if (relative.empty() || relative[0] != '/') {
        joined.append(base);
        joined.push_back('/');
    }
    joined.append(relative);
    char_buffer out;
    return path_normalize(joined.str(), out).to_string();
}

substring path_strip_prefix(substring prefix, substring path) {
    // The byte after the prefix must be '/', so a prefix that itself ends in '/' does not match
    // "/C/proj/x" and the path comes back whole.
    if (!prefix.empty() && path.size() > prefix.size() && path.starts_with(prefix) &&
        path.begin[prefix.size()] == '/')
        return substring(path.begin + prefix.size() + 1, path.end);
    return path;
}

std::string to_native_path(substring path) {
    return path.to_string();
}
std::string to_native_path_from_string(const std::string& path) {
    return path;
}
std::string from_native_path(substring path) {
    return path.to_string();
}
std::string from_native_path_string(const std::string& path) {
    return path;
}
