#include "encoding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "code_page_tables.h"
#include "substring.h"
#include "unicode.h"

namespace {

constexpr const char* encoding_names[encoding_count] = {
    "Undefined",
    "Western (Windows 1252)",
    "Western (ISO 8859-1)",
    "Western (ISO 8859-3)",
    "Western (ISO 8859-15)",
    "Western (Mac Roman)",
    "DOS (CP 437)",
    "Arabic (Windows 1256)",
    "Arabic (ISO 8859-6)",
    "Baltic (Windows 1257)",
    "Baltic (ISO 8859-4)",
    "Celtic (ISO 8859-14)",
    "Central European (Windows 1250)",
    "Central European (ISO 8859-2)",
    "Cyrillic (Windows 1251)",
    "Cyrillic (Windows 866)",
    "Cyrillic (ISO 8859-5)",
    "Cyrillic (KOI8-R)",
    "Cyrillic (KOI8-U)",
    "Estonian (ISO 8859-13)",
    "Greek (Windows 1253)",
    "Greek (ISO 8859-7)",
    "Hebrew (Windows 1255)",
    "Hebrew (ISO 8859-8)",
    "Nordic (ISO 8859-10)",
    "Romanian (ISO 8859-16)",
    "Turkish (Windows 1254)",
    "Turkish (ISO 8859-9)",
    "Vietnamese (Windows 1258)",
    "Hexadecimal",
    "UTF-16 BE",
    "UTF-16 BE with BOM",
    "UTF-16 LE",
    "UTF-16 LE with BOM",
    "UTF-8",
    "UTF-8 with BOM",
};

std::atomic<bool> g_hexadecimal_enabled{true};

constexpr char32_t replacement_character = 0xFFFD;
constexpr char32_t invalid_byte_mark = U'?';
constexpr char hex_digits[] = "0123456789abcdef";

bool is_code_page(encoding_id id) {
    return id >= encoding_first_code_page && id <= encoding_last_code_page;
}

const uint8_t* ubytes(const char* p) {
    return reinterpret_cast<const uint8_t*>(p);
}

// Whether the eight code points from `p` are all below U+0080.
inline bool ascii_run_of_8(const char32_t* p) {
    return (p[0] | p[1] | p[2] | p[3] | p[4] | p[5] | p[6] | p[7]) < 0x80;
}

inline void narrow_8(const char32_t* p, char* out) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(p[i]);
}

// The entry of the code page's encode table for `cp`, or null. A binary search without
// branches: text mixes code points unpredictably, and mispredicted branches would cost more than
// the eight comparisons.
const uint32_t* find_encode_entry(const uint32_t* table, char32_t cp) {
    if (cp > 0xFFFF)
        return nullptr;
    uint32_t key = static_cast<uint32_t>(cp) << 8;
    const uint32_t* base = table;
    for (size_t n = 256; n > 1; n -= n / 2)
        base = base[n / 2] < key ? base + n / 2 : base;
    base += *base < key;
    if (base == table + 256 || (*base >> 8) != cp)
        return nullptr;
    return base;
}

// A code page's encoder in two levels over the code points below U+10000: the high byte picks a
// page of 256 bytes, the low byte the byte in it; 0 where the code page lacks the code point (as
// for find_encode_entry's null), and the lowest byte where several bytes decode to it (the entry
// find_encode_entry finds).
struct code_page_encoder {
    uint16_t page_of[256] = {};
    // Page 0 is all zeros, for the high bytes the code page has nothing under.
    std::vector<uint8_t> pages = std::vector<uint8_t>(256, 0);

    explicit code_page_encoder(const uint32_t* table) {
        for (size_t i = 256; i-- > 0;) {
            const uint32_t cp = table[i] >> 8;
            if (cp > 0xFFFF)
                continue;
            const uint32_t high = cp >> 8;
            if (page_of[high] == 0) {
                page_of[high] = static_cast<uint16_t>(pages.size() / 256);
                pages.resize(pages.size() + 256, 0);
            }
            pages[size_t(page_of[high]) * 256 + (cp & 0xFF)] = static_cast<uint8_t>(table[i]);
        }
        for (char32_t c = 0; c < 0x80; ++c)
            ascii_in_place = ascii_in_place && encode(c) == c;
    }
    // Every code point below U+0080 is its own byte.
    bool ascii_in_place = true;
    // Without branches, ASCII included (every code page keeps it in place): text mixes ASCII and
    // other letters unpredictably. Above U+FFFF reads U+FFFF, which no code page has.
    uint8_t encode(char32_t cp) const {
        const uint32_t c = std::min<uint32_t>(static_cast<uint32_t>(cp), 0xFFFF);
        return pages[size_t(page_of[c >> 8]) * 256 + (c & 0xFF)];
    }
};

// Built for every code page on first use.
const code_page_encoder& encoder_for(encoding_id id) {
    static const std::vector<code_page_encoder> encoders = [] {
        std::vector<code_page_encoder> all;
        all.reserve(code_page_count);
        for (int i = 0; i < code_page_count; ++i)
            all.emplace_back(code_page_encode_tables[i]);
        return all;
    }();
    return encoders[id - 1];
}

// ---- decoding, one function per family; each leaves the cursors where it stopped ----

int decode_code_page(encoding_id id, const char*& in, const char* in_end, char32_t*& out,
                     char32_t* out_end) {
    const uint16_t* table = code_page_decode_tables[id - 1];
    size_t room = static_cast<size_t>(out_end - out);
    size_t count = static_cast<size_t>(in_end - in);
    size_t n = std::min(room, count);
    const uint8_t* p = ubytes(in);
    for (size_t i = 0; i < n; ++i)
        out[i] = table[p[i]];
    in += n;
    out += n;
    return n < count ? decode_output_full : decode_done;
}

// Bytes of an encoded surrogate (ED A0-BF xx) or of a value above U+10FFFF (F4 90-BF xx xx,
// F5-F7 xx xx xx) starting at p, which the strict decoder rejects but files show as one U+FFFD.
// 0 when p starts no such sequence; -1 when the bytes so far fit one but the input ends first.
int out_of_range_sequence_length(const uint8_t* p, const uint8_t* end) {
    auto cont = [](uint8_t b) { return b >= 0x80 && b <= 0xBF; };
    int length;
    uint8_t second_low = 0x80;
    if (p[0] == 0xED) {
        length = 3;
        second_low = 0xA0;
    } else if (p[0] == 0xF4) {
        length = 4;
        second_low = 0x90;
    } else if (p[0] >= 0xF5 && p[0] <= 0xF7) {
        length = 4;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i == end)
            return -1;
        if (!cont(p[i]) || (i == 1 && p[i] < second_low))
            return 0;
    }
    return length;
}

int decode_utf8_lenient(const char*& in, const char* in_end, char32_t*& out, char32_t* out_end,
                        bool flush) {
    while (in < in_end) {
        const char* segment = in;
        char32_t* segment_out = out;
        int status = utf8_decode_to_u32_buffer(in, in_end, out, out_end);
        if (status == utf_ok)
            return decode_done;
        if (status == utf_no_room)
            return decode_output_full;
        if (status == utf_incomplete) {
            if (!flush)
                return decode_done;
            // The file ends inside a sequence: every byte left is invalid.
            while (in < in_end) {
                if (out == out_end)
                    return decode_output_full;
                *out++ = invalid_byte_mark;
                ++in;
            }
            return decode_done;
        }
        // The bad sequence starts after the last code point written; the decoder's cursor may
        // stand on a later byte of it.
        const char* bad = segment;
        for (const char32_t* q = segment_out; q < out; ++q)
            bad += utf32_utf8_length(*q);
        in = bad;
        int length = out_of_range_sequence_length(ubytes(in), ubytes(in_end));
        if (length < 0 && !flush)
            return decode_done;
        if (out == out_end)
            return decode_output_full;
        if (length > 0) {
            *out++ = replacement_character;
            in += length;
        } else {
            *out++ = invalid_byte_mark;
            ++in;
        }
    }
    return decode_done;
}

int decode_utf16(bool big_endian, const char*& in, const char* in_end, char32_t*& out,
                 char32_t* out_end, bool flush) {
    const uint8_t* p = ubytes(in);
    const uint8_t* end = ubytes(in_end);
    auto unit = [big_endian](const uint8_t* q) -> char32_t {
        return big_endian ? (char32_t(q[0]) << 8) | q[1] : (char32_t(q[1]) << 8) | q[0];
    };
    int result = decode_done;
    while (end - p >= 2) {
        char32_t u = unit(p);
        if (u < 0xD800 || u > 0xDFFF) {
            if (out == out_end) {
                result = decode_output_full;
                break;
            }
            *out++ = u;
            p += 2;
        } else if (u <= 0xDBFF) {
            if (end - p < 4) {
                if (!flush)
                    break; // the low half may come with the next piece
                p += 2;    // the file ends after a lone high surrogate
                continue;
            }
            char32_t low = unit(p + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                p += 2; // a lone high surrogate; the unit after it is read on its own
                continue;
            }
            if (out == out_end) {
                result = decode_output_full;
                break;
            }
            *out++ = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            p += 4;
        } else {
            p += 2; // a lone low surrogate
        }
    }
    if (result == decode_done && flush && end - p == 1)
        p = end; // an odd byte at the very end holds no unit
    in = reinterpret_cast<const char*>(p);
    return result;
}

char32_t* put_hex_byte(char32_t* out, uint8_t b) {
    out[0] = static_cast<char32_t>(hex_digits[b >> 4]);
    out[1] = static_cast<char32_t>(hex_digits[b & 15]);
    return out + 2;
}

int decode_hexadecimal(const char*& in, const char* in_end, char32_t*& out, char32_t* out_end,
                       bool flush) {
    const uint8_t* p = ubytes(in);
    const uint8_t* end = ubytes(in_end);
    constexpr ptrdiff_t line_bytes = 16;
    constexpr ptrdiff_t line_code_points = 40;
    int result = decode_done;
    while (end - p >= line_bytes) {
        if (out_end - out < line_code_points) {
            result = decode_output_full;
            break;
        }
        for (int i = 0; i < line_bytes; ++i) {
            out = put_hex_byte(out, p[i]);
            if (i & 1)
                *out++ = i == line_bytes - 1 ? U'\n' : U' ';
        }
        p += line_bytes;
    }
    if (result == decode_done && flush && p < end) {
        ptrdiff_t n = end - p;
        if (out_end - out < 2 * n + n / 2) {
            result = decode_output_full;
        } else {
            for (ptrdiff_t i = 0; i < n; ++i) {
                out = put_hex_byte(out, p[i]);
                if (i & 1)
                    *out++ = U' ';
            }
            p = end;
        }
    }
    in = reinterpret_cast<const char*>(p);
    return result;
}

int decode_with_current_encoding(decode_state& state, const char*& in, const char* in_end,
                                 char32_t*& out, char32_t* out_end, bool flush);

// Undecided text is read as strict UTF-8 until the first invalid byte; then the piece is read
// again from its start in the fallback encoding.
int decode_undecided(decode_state& state, const char*& in, const char* in_end, char32_t*& out,
                     char32_t* out_end, bool flush) {
    const char* start = in;
    char32_t* start_out = out;
    int status = utf8_decode_to_u32_buffer(in, in_end, out, out_end);
    if (status == utf_incomplete && flush)
        status = utf_invalid;
    if (status != utf_invalid) {
        if (std::any_of(start_out, out, [](char32_t c) { return c > 0x7F; }))
            state.encoding = encoding_utf8;
        return status == utf_no_room ? decode_output_full : decode_done;
    }
    encoding_id fallback = state.fallback;
    if (fallback == encoding_undefined || fallback >= encoding_count)
        fallback = encoding_windows_1252;
    state.encoding = fallback;
    in = start;
    out = start_out;
    // When the output fills up first, the switch is reported by the call that finishes.
    if (decode_with_current_encoding(state, in, in_end, out, out_end, flush) ==
        decode_output_full) {
        state.fallback_unreported = true;
        return decode_output_full;
    }
    return decode_fallback;
}

int decode_with_current_encoding(decode_state& state, const char*& in, const char* in_end,
                                 char32_t*& out, char32_t* out_end, bool flush) {
    encoding_id id = state.encoding;
    if (is_code_page(id))
        return decode_code_page(id, in, in_end, out, out_end);
    switch (id) {
    case encoding_undefined:
        return decode_undecided(state, in, in_end, out, out_end, flush);
    case encoding_hexadecimal:
        return decode_hexadecimal(in, in_end, out, out_end, flush);
    case encoding_utf16_be:
    case encoding_utf16_be_bom:
        return decode_utf16(true, in, in_end, out, out_end, flush);
    case encoding_utf16_le:
    case encoding_utf16_le_bom:
        return decode_utf16(false, in, in_end, out, out_end, flush);
    case encoding_utf8:
    case encoding_utf8_bom:
        return decode_utf8_lenient(in, in_end, out, out_end, flush);
    default:
        // An id from a damaged setting: read the bytes as the default code page.
        return decode_code_page(encoding_windows_1252, in, in_end, out, out_end);
    }
}

size_t encode_hexadecimal(const char32_t*& in, const char32_t* in_end, char* out, size_t capacity) {
    const char32_t* p = in;
    size_t written = 0;
    for (;;) {
        const char32_t* high = p;
        while (high < in_end && hex_digit_value(*high) < 0)
            ++high;
        if (high == in_end) {
            p = high; // only separators were left
            break;
        }
        const char32_t* low = high + 1;
        while (low < in_end && hex_digit_value(*low) < 0)
            ++low;
        if (low == in_end || written == capacity) {
            p = high; // a single digit waits for its partner
            break;
        }
        out[written++] = static_cast<char>((hex_digit_value(*high) << 4) | hex_digit_value(*low));
        p = low + 1;
    }
    in = p;
    return written;
}

size_t encode_utf16(bool big_endian, const char32_t*& in, const char32_t* in_end, char* out,
                    size_t capacity) {
    size_t written = 0;
    auto put = [&](char32_t u) {
        out[written + (big_endian ? 0 : 1)] = static_cast<char>(u >> 8);
        out[written + (big_endian ? 1 : 0)] = static_cast<char>(u & 0xFF);
        written += 2;
    };
    const char32_t* p = in;
    for (; p < in_end && capacity - written >= 4; ++p) {
        char32_t cp = *p > 0x10FFFF ? replacement_character : *p;
        if (cp < 0x10000) {
            put(cp);
        } else {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + (cp & 0x3FF));
        }
    }
    in = p;
    return written;
}

} // namespace

const char* encoding_name(encoding_id id) {
    return id < encoding_count ? encoding_names[id] : "Bad File Encoding";
}

encoding_id encoding_from_name(substring name) {
    for (encoding_id id = 0; id < encoding_count; ++id) {
        if (name.compare_nocase(substring(encoding_names[id])) == 0)
            return id;
    }
    return encoding_undefined;
}

bool encoding_can_represent(encoding_id id, char32_t cp) {
    if (is_code_page(id)) {
        if (cp == 0)
            return true;
        const uint32_t* entry = find_encode_entry(code_page_encode_tables[id - 1], cp);
        return entry && (*entry & 0xFF) != 0;
    }
    if (id == encoding_hexadecimal)
        return hex_digit_value(cp) >= 0 || cp == U' ' || cp == U'\n';
    return id > encoding_hexadecimal && id < encoding_count;
}

size_t encode_code_points(encoding_id id, const char32_t*& in, const char32_t* in_end, char* out,
                          size_t capacity) {
    if (is_code_page(id)) {
        const code_page_encoder& encoder = encoder_for(id);
        size_t n = std::min(capacity, static_cast<size_t>(in_end - in));
        size_t i = 0;
        while (i < n) {
            if (encoder.ascii_in_place) {
                // ASCII runs eight at a time.
                while (n - i >= 8 && ascii_run_of_8(in + i)) {
                    narrow_8(in + i, out + i);
                    i += 8;
                }
            }
            if (i < n) {
                out[i] = static_cast<char>(encoder.encode(in[i]));
                ++i;
            }
        }
        in += n;
        return n;
    }
    switch (id) {
    case encoding_hexadecimal:
        return encode_hexadecimal(in, in_end, out, capacity);
    case encoding_utf16_be:
    case encoding_utf16_be_bom:
        return encode_utf16(true, in, in_end, out, capacity);
    case encoding_utf16_le:
    case encoding_utf16_le_bom:
        return encode_utf16(false, in, in_end, out, capacity);
    case encoding_utf8:
    case encoding_utf8_bom: {
        char* o = out;
        char* o_end = out + capacity;
        const char32_t* p = in;
        while (p != in_end) {
            if (in_end - p >= 8 && o_end - o >= 8 && ascii_run_of_8(p)) {
                narrow_8(p, o);
                p += 8;
                o += 8;
                continue;
            }
            if (*p < 0x80 && o != o_end) {
                *o++ = static_cast<char>(*p++);
                continue;
            }
            // Values above U+10FFFF come out as U+FFFD; that status needs no action here.
            const char32_t* one = p;
            utf32_to_utf8_buffer(one, p + 1, o, o_end);
            if (one == p)
                break; // no room for it
            p = one;
        }
        in = p;
        return static_cast<size_t>(o - out);
    }
    default:
        return 0;
    }
}

bool encoding_writes_ascii_as_is(encoding_id id) {
    if (is_code_page(id))
        return encoder_for(id).ascii_in_place;
    return id == encoding_utf8 || id == encoding_utf8_bom;
}

substring encoding_byte_order_mark(encoding_id id) {
    switch (id) {
    case encoding_utf16_be_bom:
        return substring("\xFE\xFF");
    case encoding_utf16_le_bom:
        return substring("\xFF\xFE");
    case encoding_utf8_bom:
        return substring("\xEF\xBB\xBF");
    default:
        return substring();
    }
}

void set_hexadecimal_encoding_enabled(bool on) {
    g_hexadecimal_enabled.store(on, std::memory_order_relaxed);
}

bool hexadecimal_encoding_enabled() {
    return g_hexadecimal_enabled.load(std::memory_order_relaxed);
}

int detect_and_decode(decode_state& state, bool allow_non_text, const char*& in, const char* in_end,
                      char32_t*& out, char32_t* out_end, bool flush) {
    const uint8_t* p = ubytes(in);
    ptrdiff_t n = in_end - in;
    size_t mark = 0;
    for (encoding_id id : {encoding_utf16_le_bom, encoding_utf16_be_bom, encoding_utf8_bom}) {
        substring bom = encoding_byte_order_mark(id);
        if (static_cast<size_t>(n) >= bom.size() && std::memcmp(in, bom.begin, bom.size()) == 0) {
            state.encoding = id;
            mark = bom.size();
            break;
        }
    }
    if (state.encoding == encoding_undefined && n >= 6) {
        if (!p[1] && !p[3] && !p[5] && p[0] && p[2] && p[4])
            state.encoding = encoding_utf16_le;
        else if (!p[0] && !p[2] && !p[4] && p[1] && p[3] && p[5])
            state.encoding = encoding_utf16_be;
    }
    if (state.encoding == encoding_undefined && allow_non_text && hexadecimal_encoding_enabled() &&
        std::memchr(p, 0, static_cast<size_t>(std::min<ptrdiff_t>(n, 256))) != nullptr)
        state.encoding = encoding_hexadecimal;
    in += mark;
    return decode_bytes(state, in, in_end, out, out_end, flush);
}

int decode_bytes(decode_state& state, const char*& in, const char* in_end, char32_t*& out,
                 char32_t* out_end, bool flush) {
    int result = decode_with_current_encoding(state, in, in_end, out, out_end, flush);
    if (result == decode_done && state.fallback_unreported) {
        state.fallback_unreported = false;
        result = decode_fallback;
    }
    return result;
}
text_decoder::text_decoder(size_t input_capacity, size_t output_capacity, encoding_id encoding,
                           encoding_id fallback)
    : m_input(new char[input_capacity]),
      m_output(new char32_t[std::max<size_t>(output_capacity, 64)]),
      m_input_capacity(input_capacity), m_output_capacity(std::max<size_t>(output_capacity, 64)) {
    m_state.encoding = encoding;
    m_state.fallback = fallback;
    m_output[0] = 0;
}

text_decoder::~text_decoder() = default;

int text_decoder::decode(size_t new_bytes, bool flush) {
    size_t total = m_leftover + std::min(new_bytes, input_room());
    const char* in = m_input.get();
    const char* in_end = in + total;
    char32_t* out = m_output.get();
    char32_t* out_end = out + m_output_capacity - 1;
    int result;
    if (m_first) {
        m_first = false;
        result = detect_and_decode(m_state, true, in, in_end, out, out_end, flush);
    } else {
        result = decode_bytes(m_state, in, in_end, out, out_end, flush);
    }
    m_length = static_cast<size_t>(out - m_output.get());
    m_output[m_length] = 0;
    m_leftover = static_cast<size_t>(in_end - in);
    if (m_leftover)
        std::memmove(m_input.get(), in, m_leftover);
    return result;
}
