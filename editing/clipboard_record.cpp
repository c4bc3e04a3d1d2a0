/*
 * Converts a clipboard_record to length-prefixed bytes and back. Writer and reader handle the
 * fields in the same order, so a change to one must be matched in the other. Reading moves a
 * single position through the bytes, and a failed step ends it.
 */
#include "clipboard_record.h"

#include <cstdint>

namespace {

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// Reads a u32 at `pos` and advances; false when fewer than four bytes remain.
bool get_u32(std::string_view bytes, size_t& pos, uint32_t& v) {
    // `pos` never passes the size, so this subtraction cannot wrap.
    if (bytes.size() - pos < 4)
        return false;
    v = 0;
    // Without the unsigned cast, a byte such as 0xFF could sign-extend over the higher bits.
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(static_cast<unsigned char>(bytes[pos + size_t(i)])) << (8 * i);
    pos += 4;
    return true;
}

bool get_string(std::string_view bytes, size_t& pos, std::string& out) {
    uint32_t n = 0;
    if (!get_u32(bytes, pos, n) || bytes.size() - pos < n)
        return false;
    out.assign(bytes.substr(pos, n));
    pos += n;
    return true;
}

bool only_blanks(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

std::string write_clipboard_record(const clipboard_record& record) {
    std::string out;
    // 13 is the fixed part: 4 for the version, 1 for the flag and 4 for each length.
    out.reserve(13 + record.syntax.size() + record.indentation.size());
    put_u32(out, clipboard_record_version);
    out += char(record.whole_lines ? 1 : 0);
    put_u32(out, uint32_t(record.syntax.size()));
    out += record.syntax;
    put_u32(out, uint32_t(record.indentation.size()));
    out += record.indentation;
    return out;
}

bool read_clipboard_record(std::string_view bytes, clipboard_record& out) {
    out = clipboard_record();
    size_t pos = 0;
    uint32_t version = 0;
    if (!get_u32(bytes, pos, version) || version != clipboard_record_version)
        return false;
    if (pos >= bytes.size())
        return false;
    clipboard_record r;
    r.whole_lines = bytes[pos++] != 0;
    if (!get_string(bytes, pos, r.syntax) || !get_string(bytes, pos, r.indentation))
        return false;
    if (!only_blanks(r.indentation))
        r.indentation.clear();
    // Assigned only once every field has parsed, so a failure leaves the default set above.
    out = std::move(r);
    return true;
}
