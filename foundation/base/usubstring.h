#pragma once
// ustring and usubstring: text as 32-bit code points, so that every position and length of the
// text model counts code points and random access is a plain index.
//
// A code point here is any 32-bit value: nothing rejects values above U+10FFFF or surrogates;
// only the UTF-8 encoder (unicode.h) has an opinion about them. Comparisons go by length, never by
// C-string rules, because code point 0 can occur inside text.

#include <cstddef>
#include <string>
#include <string_view>

// Owned UTF-32 text. Keeps up to 3 code points inside the object before it allocates.
using ustring = std::u32string;

// A non-owning range over code points, valid only while the owner lives; passed by value.
struct usubstring {
    const char32_t* begin = nullptr;
    const char32_t* end = nullptr;

    constexpr usubstring() = default;
    constexpr usubstring(const char32_t* b, const char32_t* e) : begin(b), end(e) {}
    // Over a NUL-terminated run of code points (not including the terminator).
    usubstring(const char32_t* cstr)
        : begin(cstr), end(cstr ? cstr + std::char_traits<char32_t>::length(cstr) : cstr) {}
    usubstring(const ustring& s) : begin(s.data()), end(s.data() + s.size()) {}
    constexpr usubstring(std::u32string_view s) : begin(s.data()), end(s.data() + s.size()) {}

    // Over the string's current storage; invalidated by any change to the string.
    static usubstring from_ustring(const ustring& s) { return usubstring(s); }
    ustring to_ustring() const { return begin == end ? ustring() : ustring(begin, end); }

    size_t size() const { return static_cast<size_t>(end - begin); }
    bool empty() const { return begin == end; }
    char32_t operator[](size_t i) const { return begin[i]; }
    std::u32string_view view() const { return std::u32string_view(begin, size()); }

    // Pointer to the first occurrence of `needle`, or null. An empty needle yields begin (also
    // for an empty haystack); a needle longer than the haystack yields null.
    const char32_t* find(usubstring needle) const {
        if (needle.empty())
            return begin;
        size_t pos = view().find(needle.view());
        return pos == std::u32string_view::npos ? nullptr : begin + pos;
    }
    // True when this text is at least as long as `prefix` and begins with it.
    bool starts_with(usubstring prefix) const { return view().starts_with(prefix.view()); }

    friend bool operator==(usubstring a, usubstring b) {
        return (a.begin == b.begin && a.end == b.end) || a.view() == b.view();
    }
    // Lexicographic by code-point value; a proper prefix orders first.
    friend bool operator<(usubstring a, usubstring b) { return a.view() < b.view(); }
};
