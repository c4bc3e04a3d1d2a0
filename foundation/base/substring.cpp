/*
 * Searches, trims, compares and splits a range of bytes given by two pointers. Results are
 * pointers or smaller ranges into the same text, so they must not outlive it. The searches return
 * nullptr when nothing matches, and the comparisons go by the first differing byte and then by
 * length.
 */
#include "substring.h"

#include <cstring>

// Every comparison here goes by length, never by C-string rules: text may hold NUL bytes (JSON's
// "\u0000" puts them there), and a NUL must not end a comparison early.

substring::substring(const char* cstr) : begin(cstr), end(cstr ? cstr + std::strlen(cstr) : cstr) {}

size_t substring::count(char byte) const {
    size_t n = 0;
    for (const char* p = begin; p != end; ++p)
        n += (*p == byte);
    return n;
}

namespace {

// strchr also finds the set's own terminator, so without the first test a NUL in the text would
// belong to every set.
bool in_set(char c, const char* set) {
    return c != '\0' && std::strchr(set, c) != nullptr;
}

// Only the sign is exact for huge lengths: the difference is capped at 0x7fffffff to fit an int.
// Lengths 3 and 5 give -2.
int length_difference(size_t a, size_t b) {
    if (a == b)
        return 0;
    size_t d = a < b ? b - a : a - b;
    int m = d > 0x7fffffff ? 0x7fffffff : static_cast<int>(d);
    return a < b ? -m : m;
}

bool equal_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

} // namespace

const char* substring::find_first_of(const char* set) const {
    for (const char* p = begin; p != end; ++p)
        if (in_set(*p, set))
            return p;
    return nullptr;
}

const char* substring::find(substring needle) const {
    // An empty needle matches at the start, even in an empty range.
    if (needle.empty())
        return begin;
    if (needle.size() > size())
        return nullptr;
    size_t pos = view().find(needle.view());
    return pos == std::string_view::npos ? nullptr : begin + pos;
}

const char* substring::find_nocase(substring needle) const {
    if (needle.empty())
        return begin;
    // Must come before last is computed, or end - needle.size() would point before the text.
    if (needle.size() > size())
        return nullptr;
    // The last place where the needle still fits: for 5 bytes and a needle of 2 it is begin + 3.
    const char* last = end - needle.size();
    for (const char* p = begin; p <= last; ++p)
        if (equal_nocase(p, needle.begin, needle.size()))
            return p;
    return nullptr;
}

substring substring::trim(const char* set) const {
    const char* b = begin;
    const char* e = end;
    // The end is trimmed first and the start may not pass it, so text made up wholly of set
    // characters becomes an empty range at begin.
    while (e != b && in_set(e[-1], set))
        --e;
    while (b != e && in_set(*b, set))
        ++b;
    return substring(b, e);
}

int substring::compare(substring other) const {
    size_t n = size() < other.size() ? size() : other.size();
    for (size_t i = 0; i < n; ++i) {
        int a = (*this)[i];
        int b = other[i];
        if (a != b)
            return a - b;
    }
    return length_difference(size(), other.size());
}

int substring::compare_nocase(substring other) const {
    size_t n = size() < other.size() ? size() : other.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        int a = static_cast<unsigned char>(ascii_lower(begin[i]));
        int b = static_cast<unsigned char>(ascii_lower(other.begin[i]));
        if (a != b)
            return a - b;
    }
    return length_difference(size(), other.size());
}

// Texts that differ only in case, such as "a" and "A", are told apart by their bytes, so 0 means
// they are identical.
int substring::compare_nocase_then_bytes(substring other) const {
    int r = compare_nocase(other);
    return r != 0 ? r : compare(other);
}

bool substring::starts_with(substring prefix) const {
    return prefix.size() <= size() && view().substr(0, prefix.size()) == prefix.view();
}

bool substring::ends_with(substring suffix) const {
    return suffix.size() <= size() && view().substr(size() - suffix.size()) == suffix.view();
}

// "\n", "\r" and "\r\n" each end one line: "a\r\n\nb" gives "a", "" and "b". A break at the very
// end adds no empty last line.
void substring::split_lines(std::vector<substring>& out) const {
    const char* line = begin;
    for (const char* p = begin; p != end; ++p) {
        if (*p != '\n' && *p != '\r')
            continue;
        out.emplace_back(line, p);
        // The test against end comes first because p[1] may lie outside the range.
        if (*p == '\r' && p + 1 != end && p[1] == '\n')
            ++p;
        line = p + 1;
    }
    if (line != end)
        out.emplace_back(line, end);
}

// Neighbouring delimiters yield no empty pieces: ",a,,b" split at "," gives "a" and "b". Pieces
// are appended to what out already holds.
void substring::split_any_of(const char* delimiters, std::vector<substring>& out) {
    const char* run = nullptr;
    for (const char* p = begin; p != end; ++p) {
        bool delimiter = in_set(*p, delimiters);
        if (delimiter && run) {
            out.emplace_back(run, p);
            run = nullptr;
        } else if (!delimiter && !run) {
            run = p;
        }
    }
    if (run)
        out.emplace_back(run, end);
    // The text counts as consumed, so this substring is left empty, while the pieces still point
    // into it.
    begin = end;
}
