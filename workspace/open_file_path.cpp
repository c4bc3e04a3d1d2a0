/*
 * Turns a path as typed or passed in into a normalized path with an optional row and column.
 * resolve_open_path ties the steps together: it splits off a trailing position, normalizes the
 * unsplit text and asks the file system which reading applies. Rows and columns are written
 * 1-based and stored 0-based.
 */
#include "open_file_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "char_buffer.h"
#include "path.h"

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The position of the ':' that starts a trailing ":digits", or -1.
int64_t trailing_number_colon(substring text) {
    const char* p = text.end;
    while (p > text.begin && is_digit(p[-1]))
        --p;
    // Rejects text that ends without a digit, is digits throughout, or has something other than a
    // colon before them.
    if (p == text.end || p == text.begin || p[-1] != ':')
        return -1;
    return (p - 1) - text.begin;
}

// A run of decimal digits read as a 1-based number and made 0-based (0 gives -1); a value past
// int32 saturates.
int32_t zero_based(substring digits) {
    int64_t value = 0;
    for (const char* p = digits.begin; p < digits.end; ++p) {
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value never gets near the int64 limit however long the run
        // is. 2147483648 gives 2147483646, the same as 2147483647.
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max() - 1;
    }
    return static_cast<int32_t>(value - 1);
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// b must already be lower case. The final check rejects a mere prefix, such as "jp" against
// "jpeg".
bool equals_ascii_nocase(substring a, const char* b) {
    size_t i = 0;
    for (const char* p = a.begin; p < a.end; ++p) {
        if (b[i] == 0 || ascii_lower(*p) != b[i])
            return false;
        ++i;
    }
    return b[i] == 0;
}

} // namespace

// "a.txt:12:5" gives a.txt, row 11, column 4, and "a.txt:12" gives row 11, column 0. In ":12:5"
// the first colon would leave no name, so the path is ":12" with row 4.
open_position split_encoded_position(substring path) {
    open_position result;
    int64_t last = trailing_number_colon(path);
    if (last < 0) {
        result.path = path.to_string();
        return result;
    }
    substring before(path.begin, path.begin + last);
    substring last_number(path.begin + last + 1, path.end);
    int64_t first = trailing_number_colon(before);
    // A file name is never empty: "12:5" alone is a name, not a position.
    if (first > 0) {
        result.path = substring(path.begin, path.begin + first).to_string();
        result.row = zero_based(substring(before.begin + first + 1, before.end));
        result.column = std::max(zero_based(last_number), 0);
        result.split = true;
    } else if (last > 0) {
        result.path = before.to_string();
        result.row = zero_based(last_number);
        result.column = 0;
        result.split = true;
    } else {
        result.path = path.to_string();
    }
    return result;
}

std::optional<uint32_t> untitled_buffer_id(substring path) {
    // The length check leaves room for at least one character between prefix and ">".
    const substring prefix(std::string_view("<untitled "));
    if (path.size() <= prefix.size() + 1 || !path.starts_with(prefix) || path.end[-1] != '>')
        return std::nullopt;
    substring digits(path.begin + prefix.size(), path.end - 1);
    // Ten digits are enough for the uint32 maximum, 4294967295, and cannot overflow the 64-bit
    // sum.
    if (digits.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (const char* p = digits.begin; p < digits.end; ++p) {
        if (!is_digit(*p))
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Names of untitled buffers pass through untouched, absolute paths are only normalized, and others
// are joined to directory.
std::string normalize_open_path(substring path, substring directory) {
    if (path.starts_with(substring("<untitled")))
        return path.to_string();
    if (!path.empty() && path[0] == '/') {
        char_buffer out;
        return path_normalize(path, out).to_string();
    }
    return path_join(directory, path);
}

// Goes by the extension alone, in either case; the file is not opened.
bool is_image_path(substring path) {
    substring extension = path_extension(path);
    for (const char* image : {"jpeg", "jpg", "gif", "png", "ico", "bmp"}) {
        if (equals_ascii_nocase(extension, image))
            return true;
    }
    return false;
}

open_position resolve_open_path(substring path, bool with_position, substring directory) {
    open_position result;
    if (with_position)
        result = split_encoded_position(path);
    else
        result.path = path.to_string();
    std::string whole = normalize_open_path(path, directory);
    if (!result.split) {
        result.path = std::move(whole);
        return result;
    }
    struct stat st;
    // An existing file whose real name ends like a position wins: if "a.txt:12" exists, it is
    // opened itself and the split row and column are discarded.
    if (stat(whole.c_str(), &st) == 0) {
        result = open_position();
        result.path = std::move(whole);
        return result;
    }
    // The split path is still as written, so it needs its own normalizing.
    result.path = normalize_open_path(substring(result.path), directory);
    return result;
}
