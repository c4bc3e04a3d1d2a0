#include "unicode.h"

#include <cstring>
#include <utility>

#include "char_buffer.h"
#include "value.h"

// Every UTF-8 decoder here is Bjoern Hoehrmann's table-driven DFA: a byte-class table followed by
// a transition table indexed by state + class, states being multiples of 12 (0 accepts, 12
// rejects). It rejects every ill-formed sequence in one table lookup per byte. Runs of ASCII are
// copied eight bytes at a time without running the automaton. Outputs are sized once, from an
// upper bound or an exact count, and never grow while decoding.

namespace {

constexpr uint32_t k_accept = 0;
constexpr uint32_t k_reject = 12;

// clang-format off
constexpr uint8_t k_utf8d[] = {
    // Byte classes.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    10, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 3, 3, 11, 6, 6, 6, 5, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    // Transitions: state + class -> state.
    0, 12, 24, 36, 60, 96, 84, 12, 12, 12, 48, 72, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 0, 12, 12, 12, 12, 12, 0, 12, 0, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 24, 12, 12, 12, 12, 12, 12, 12, 24, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12, 12, 36, 12, 12, 12, 12, 12, 36, 12, 36, 12, 12,
    12, 36, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
};
// clang-format on
static_assert(sizeof k_utf8d == 256 + 108);

inline uint32_t decode_step(uint32_t& state, uint32_t& cp, uint8_t byte) {
    uint32_t type = k_utf8d[byte];
    cp = state != k_accept ? (byte & 0x3Fu) | (cp << 6) : (0xFFu >> type) & byte;
    state = k_utf8d[256 + state + type];
    return state;
}

// Decodes the sequence at p (p != end) for the streaming converters. On success p moves past it.
// An invalid byte leaves p on that byte (utf_invalid); a sequence cut off by `end` leaves p where
// the sequence began (utf_incomplete).
inline int decode_sequence(const uint8_t*& p, const uint8_t* end, uint32_t& cp) {
    const uint8_t* start = p;
    uint32_t state = k_accept;
    do {
        decode_step(state, cp, *p);
        if (state == k_reject)
            return utf_invalid;
        ++p;
    } while (state != k_accept && p != end);
    if (state != k_accept) {
        p = start;
        return utf_incomplete;
    }
    return utf_ok;
}

constexpr uint64_t k_high_bits = 0x8080808080808080ull;

inline bool ascii8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return (w & k_high_bits) == 0;
}

const uint8_t* ubytes(const char* p) {
    return reinterpret_cast<const uint8_t*>(p);
}

// Decodes the whole input, calling emit(cp) for every complete code point and emit_ascii8(p) for
// eight ASCII bytes at once. False on a rejected byte or an unfinished sequence at the end.
template <class Emit, class EmitAscii8>
bool decode_all(const uint8_t* p, const uint8_t* end, Emit emit, EmitAscii8 emit_ascii8) {
    uint32_t state = k_accept;
    uint32_t cp = 0;
    while (p != end) {
        if (state == k_accept) {
            while (end - p >= 8 && ascii8(p)) {
                emit_ascii8(p);
                p += 8;
            }
            if (p == end)
                break;
            if (*p < 0x80) {
                emit(char32_t(*p++));
                continue;
            }
        }
        decode_step(state, cp, *p++);
        if (state == k_accept)
            emit(char32_t(cp));
        else if (state == k_reject)
            return false;
    }
    return state == k_accept;
}

inline char16_t* put_utf16(char16_t* out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

// Writes the UTF-8 form of cp (the caller has made room); surrogates in their three-byte form and
// values above U+10FFFF as U+FFFD. Returns the new cursor.
inline char* put_utf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xEF);
        *out++ = static_cast<char>(0xBF);
        *out++ = static_cast<char>(0xBD);
    }
    return out;
}

inline bool is_surrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}
inline bool encodable(char32_t cp) {
    return cp <= 0x10FFFF && !is_surrogate(cp);
}

// Decodes into out (UTF-16 or UTF-32 units), which holds at least one unit per input byte.
// Returns the end, or null.
template <class Unit> Unit* decode_to(const uint8_t* p, const uint8_t* end, Unit* out) {
    bool ok = decode_all(
        p, end,
        [&](char32_t cp) {
            if constexpr (sizeof(Unit) == 2)
                out = put_utf16(out, cp);
            else
                *out++ = cp;
        },
        [&](const uint8_t* a) {
            for (int i = 0; i < 8; ++i)
                out[i] = a[i];
            out += 8;
        });
    return ok ? out : nullptr;
}

// Decodes the text into `buffer` (its old contents replaced). Returns the units written, or an
// empty range with the buffer emptied.
template <class Unit>
std::pair<Unit*, Unit*> decode_to_buffer(substring text, char_buffer& buffer) {
    buffer.clear();
    buffer.reserve(text.size() * sizeof(Unit));
    Unit* out = reinterpret_cast<Unit*>(buffer.data());
    Unit* end = decode_to(ubytes(text.begin), ubytes(text.end), out);
    if (!end)
        return {};
    buffer.set_size(static_cast<size_t>(end - out) * sizeof(Unit));
    return {out, end};
}

// Encodes code points into out, which has room for utf32_utf8_length bytes; null at the first one
// that cannot be encoded.
char* encode_to_utf8(const char32_t* p, const char32_t* end, char* out) {
    while (p != end) {
        while (end - p >= 4 && (p[0] | p[1] | p[2] | p[3]) < 0x80) {
            out[0] = static_cast<char>(p[0]);
            out[1] = static_cast<char>(p[1]);
            out[2] = static_cast<char>(p[2]);
            out[3] = static_cast<char>(p[3]);
            out += 4;
            p += 4;
        }
        if (p == end)
            break;
        if (!encodable(*p))
            return nullptr;
        out = put_utf8(out, *p++);
    }
    return out;
}

// UTF-8 bytes of the text, or SIZE_MAX when a code point cannot be encoded.
size_t checked_utf8_length(usubstring text) {
    size_t n = 0;
    for (const char32_t* p = text.begin; p != text.end; ++p) {
        char32_t cp = *p;
        if (cp < 0x80) {
            n += 1;
        } else {
            if (!encodable(cp))
                return SIZE_MAX;
            n += utf32_utf8_length(cp);
        }
    }
    return n;
}

} // namespace

std::u16string utf8_to_wstring_n(const char* bytes, size_t length) {
    std::u16string result;
    if (length == 0)
        return result;
    result.resize(length);
    char16_t* end = decode_to(ubytes(bytes), ubytes(bytes) + length, result.data());
    if (!end)
        return std::u16string();
    result.resize(static_cast<size_t>(end - result.data()));
    return result;
}

std::u16string utf8_to_wstring(substring text) {
    return utf8_to_wstring_n(text.begin, text.size());
}

size_t utf8_to_utf16_into(const char* bytes, size_t length, char16_t* out, size_t capacity) {
    const char* in = bytes;
    char16_t* cursor = out;
    int status = utf8_to_utf16_units(in, bytes + length, cursor, out + capacity);
    if (status != utf_ok) {
        if (capacity > 0)
            out[0] = 0;
        return 0;
    }
    return static_cast<size_t>(cursor - out);
}

utf16_range utf8_to_utf16_buffer(substring text, char_buffer& buffer) {
    auto [begin, end] = decode_to_buffer<char16_t>(text, buffer);
    return utf16_range{begin, end};
}

usubstring utf8_to_utf32_buffer(substring text, char_buffer& buffer) {
    auto [begin, end] = decode_to_buffer<char32_t>(text, buffer);
    return usubstring(begin, end);
}

size_t utf8_count_code_points(substring text) {
    size_t n = 0;
    bool ok = decode_all(
        ubytes(text.begin), ubytes(text.end), [&](char32_t) { ++n; },
        [&](const uint8_t*) { n += 8; });
    return ok ? n : 0;
}

ustring utf8_to_u32string(substring text) {
    size_t n = utf8_count_code_points(text);
    ustring result;
    if (n == 0)
        return result;
    result.resize(n);
    decode_to(ubytes(text.begin), ubytes(text.end), result.data());
    return result;
}

substring utf16_to_utf8_buffer(const char16_t* units, size_t count, char_buffer& buffer) {
    buffer.clear();
    buffer.reserve(3 * count + 1);
    const char16_t* in = units;
    char* out = buffer.data();
    if (utf16_to_utf8_units(in, units + count, out, buffer.data() + buffer.capacity()) != utf_ok)
        return substring();
    buffer.set_size(static_cast<size_t>(out - buffer.data()));
    return buffer.str();
}

std::string utf16_to_utf8_string(const char16_t* units, size_t count) {
    char_buffer buffer;
    return utf16_to_utf8_buffer(units, count, buffer).to_string();
}

std::string wstring_to_utf8(const std::u16string& text) {
    return utf16_to_utf8_string(text.data(), text.size());
}

size_t utf32_utf8_length(usubstring text) {
    size_t n = 0;
    for (const char32_t* p = text.begin; p != text.end; ++p)
        n += utf32_utf8_length(*p);
    return n;
}

int encode_utf8_code_point(char32_t cp, char* out, bool& error) {
    if (!encodable(cp))
        error = true;
    return static_cast<int>(put_utf8(out, cp) - out);
}

substring utf32_to_char_buffer(usubstring text, char_buffer& buffer) {
    // The buffer is reused by its owner, so it is sized by the upper bound of 4 bytes per code
    // point, and the text is checked while it is encoded: one pass instead of two.
    buffer.clear();
    if (text.empty())
        return substring();
    buffer.reserve(text.size() * 4 + 1);
    char* end = encode_to_utf8(text.begin, text.end, buffer.data());
    if (!end)
        return substring();
    buffer.set_size(static_cast<size_t>(end - buffer.data()));
    return buffer.str();
}

std::string utf32_to_string(usubstring text) {
    std::string result;
    size_t n = checked_utf8_length(text);
    if (n == SIZE_MAX || n == 0)
        return result;
    result.resize(n);
    encode_to_utf8(text.begin, text.end, result.data());
    return result;
}

bool utf8_encode_cstring(char32_t cp, char out[5]) {
    bool error = false;
    int n = encode_utf8_code_point(cp, out, error);
    if (error) {
        out[0] = 0;
        return false;
    }
    out[n] = 0;
    return true;
}

int utf8_to_utf16_units(const char*& in, const char* in_end, char16_t*& out, char16_t* out_end) {
    const uint8_t* p = ubytes(in);
    const uint8_t* end = ubytes(in_end);
    char16_t* o = out;
    int status = utf_ok;
    while (p != end) {
        const uint8_t* start = p;
        uint32_t cp = 0;
        status = decode_sequence(p, end, cp);
        if (status != utf_ok)
            break;
        if (out_end - o < (cp < 0x10000 ? 1 : 2)) {
            p = start;
            status = utf_no_room;
            break;
        }
        o = put_utf16(o, cp);
    }
    in = reinterpret_cast<const char*>(p);
    out = o;
    return status;
}

int utf8_decode_to_u32_buffer(const char*& in, const char* in_end, char32_t*& out,
                              char32_t* out_end) {
    const uint8_t* p = ubytes(in);
    const uint8_t* end = ubytes(in_end);
    char32_t* o = out;
    int status = utf_ok;
    while (p != end) {
        if (o == out_end) {
            status = utf_no_room;
            break;
        }
        if (*p < 0x80) {
            *o++ = *p++;
            continue;
        }
        uint32_t cp = 0;
        status = decode_sequence(p, end, cp);
        if (status != utf_ok)
            break;
        *o++ = cp;
    }
    in = reinterpret_cast<const char*>(p);
    out = o;
    return status;
}

int utf16_to_utf8_units(const char16_t*& in, const char16_t* in_end, char*& out, char* out_end) {
    const char16_t* p = in;
    char* o = out;
    int status = utf_ok;
    while (p != in_end) {
        char32_t cp = *p;
        int units = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (in_end - p < 2) {
                status = utf_incomplete;
                break;
            }
            char32_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF) {
                status = utf_invalid;
                break;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            units = 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            status = utf_invalid;
            break;
        }
        if (out_end - o < static_cast<ptrdiff_t>(utf32_utf8_length(cp))) {
            status = utf_no_room;
            break;
        }
        o = put_utf8(o, cp);
        p += units;
    }
    in = p;
    out = o;
    return status;
}

int utf32_to_utf8_buffer(const char32_t*& in, const char32_t* in_end, char*& out, char* out_end) {
    const char32_t* p = in;
    char* o = out;
    bool out_of_range = false;
    int status = utf_ok;
    for (; p != in_end; ++p) {
        char32_t cp = *p;
        if (out_end - o < static_cast<ptrdiff_t>(utf32_utf8_length(cp))) {
            status = utf_no_room;
            break;
        }
        if (cp > 0x10FFFF)
            out_of_range = true;
        o = put_utf8(o, cp);
    }
    in = p;
    out = o;
    if (status == utf_ok && out_of_range)
        status = utf_invalid;
    return status;
}

// The UTF-32 reading of a value lives with the decoder it uses, keeping value.cpp free of it.
bool value::get_ustring(std::u32string& out) const {
    if (!is_string())
        return false;
    out = utf8_to_u32string(str());
    return true;
}
