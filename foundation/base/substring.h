#pragma once
// substring: a non-owning byte range over UTF-8 text. It is never assumed to be NUL-terminated and
// is valid only while the owner of its bytes lives. Its order (`compare`) is the order of every
// string-keyed map in the system.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct substring {
    const char* begin = nullptr;
    const char* end = nullptr;

    constexpr substring() = default;
    constexpr substring(const char* b, const char* e) : begin(b), end(e) {}
    // Over a NUL-terminated C string (not including the terminator).
    substring(const char* cstr);
    substring(const std::string& s) : begin(s.data()), end(s.data() + s.size()) {}
    constexpr substring(std::string_view s) : begin(s.data()), end(s.data() + s.size()) {}

    static substring from_string(const std::string& s) { return substring(s); }

    size_t size() const { return static_cast<size_t>(end - begin); }
    bool empty() const { return begin == end; }
    unsigned char operator[](size_t i) const { return static_cast<unsigned char>(begin[i]); }
    std::string_view view() const { return std::string_view(begin, size()); }
    std::string to_string() const { return std::string(begin, size()); }

    // Number of bytes equal to `byte`.
    size_t count(char byte) const;
    // Pointer to the first byte that occurs in the NUL-terminated `set`, or null.
    const char* find_first_of(const char* set) const;
    // Pointer to the first occurrence of `needle`, or null. An empty needle yields begin.
    const char* find(substring needle) const;
    // As find, with ASCII letters compared case-insensitively.
    const char* find_nocase(substring needle) const;
    // The range without trailing, then leading, bytes that occur in the NUL-terminated `set`.
    substring trim(const char* set) const;

    // Three-way order by unsigned bytes; a prefix orders before its extensions.
    int compare(substring other) const;
    // As compare, with 'A'..'Z' folded to 'a'..'z'.
    int compare_nocase(substring other) const;
    // compare_nocase, then compare on a tie: a stable order for case-insensitive sorting.
    int compare_nocase_then_bytes(substring other) const;

    bool starts_with(substring prefix) const;
    bool ends_with(substring suffix) const;

    // Appends one substring per line: lines end at LF, CR or CR LF; a line may be empty; the
    // bytes after the last terminator make a last line only when there are any ('a\nb\n' gives
    // "a", "b"; 'a\n\nb' gives "a", "", "b").
    void split_lines(std::vector<substring>& out) const;
    // Appends every maximal run of bytes that are not in the NUL-terminated `delimiters`, in
    // order, and advances this substring to its end.
    void split_any_of(const char* delimiters, std::vector<substring>& out);

    friend bool operator==(substring a, substring b) {
        return a.size() == b.size() && a.view() == b.view();
    }
};

inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of an ASCII hexadecimal digit of either case (a byte or a code point), or -1.
constexpr int hex_digit_value(char32_t c) {
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}
