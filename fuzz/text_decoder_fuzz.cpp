// Decodes arbitrary bytes in every encoding, once whole and once in pieces of varying sizes into
// small outputs, and checks what must hold for any file:
// - pieces give the same text as one read (when no fallback switched encodings part way);
// - a single-byte code page writes the bytes back unchanged, and so does Hexadecimal when it was
//   chosen from the start (a fallback to it leaves the ASCII read before the switch as text);
// - line-ending normalisation in pieces equals normalisation at once.
// Input: byte 0 the requested encoding, byte 1 the fallback, byte 2 the piece-size seed, then the
// file's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "code_page_tables.h"
#include "encoding.h"
#include "line_ending.h"

namespace {

struct piece_sizes {
    uint32_t state;
    size_t next(size_t limit) {
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 16) % limit;
    }
};

ustring read_all(const uint8_t* bytes, size_t size, encoding_id requested, encoding_id fallback,
                 size_t input_capacity, size_t output_capacity, piece_sizes* sizes, bool& fell_back,
                 encoding_id& found) {
    text_decoder decoder(input_capacity, output_capacity, requested, fallback);
    ustring text;
    size_t next = 0;
    bool first = true;
    fell_back = false;
    while (next < size) {
        size_t n = std::min(decoder.input_room(), size - next);
        // The first piece is read whole (up to 256 bytes) so that detection sees the same bytes.
        if (sizes && !first)
            n = std::min(n, sizes->next(input_capacity));
        first = false;
        std::memcpy(decoder.input_free(), bytes + next, n);
        next += n;
        fell_back |= decoder.decode(n, false) == decode_fallback;
        text.append(decoder.output().view());
    }
    for (int guard = 0;; ++guard) {
        if (guard > 100000)
            abort();
        int r = decoder.decode(0, true);
        fell_back |= r == decode_fallback;
        text.append(decoder.output().view());
        if (r != decode_output_full)
            break;
    }
    if (decoder.leftover() != 0)
        abort();
    found = decoder.encoding();
    return text;
}

std::string encode_all(encoding_id id, const ustring& text) {
    std::string out;
    const char32_t* in = text.data();
    const char32_t* end = in + text.size();
    char buf[97];
    while (in < end) {
        size_t n = encode_code_points(id, in, end, buf, sizeof buf);
        if (n == 0)
            break;
        out.append(buf, n);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    encoding_id requested = data[0] % (encoding_count + 1);
    encoding_id fallback = data[1] % (encoding_count + 1);
    piece_sizes sizes{data[2]};
    const uint8_t* bytes = data + 3;
    size -= 3;

    bool whole_fell_back = false, pieces_fell_back = false;
    encoding_id whole_found = 0, pieces_found = 0;
    ustring whole = read_all(bytes, size, requested, fallback, size + 300, size * 3 + 100, nullptr,
                             whole_fell_back, whole_found);
    ustring pieces =
        read_all(bytes, size, requested, fallback, 300, 64, &sizes, pieces_fell_back, pieces_found);
    if (!whole_fell_back && !pieces_fell_back && (whole != pieces || whole_found != pieces_found))
        abort();

    if (whole_found == encoding_hexadecimal && !whole_fell_back &&
        encode_all(whole_found, whole) != std::string(reinterpret_cast<const char*>(bytes), size))
        abort();
    if (whole_found >= encoding_first_code_page && whole_found <= encoding_last_code_page) {
        std::string back = encode_all(whole_found, whole);
        bool lossless = true;
        for (size_t i = 0; i < size; ++i)
            lossless &= bytes[i] == 0 || code_page_decode_tables[whole_found - 1][bytes[i]] != 0;
        if (lossless && back != std::string(reinterpret_cast<const char*>(bytes), size))
            abort();
    }

    ustring at_once = whole;
    ustring_normalize_line_endings(at_once);
    ustring in_pieces;
    int32_t carry = line_carry_none;
    for (size_t start = 0; start < whole.size();) {
        size_t n = std::min(sizes.next(40), whole.size() - start);
        char32_t* end =
            normalize_line_endings_to_lf(whole.data() + start, whole.data() + start + n, carry);
        in_pieces.append(whole.data() + start, end);
        start += n;
    }
    if (in_pieces != at_once)
        abort();
    detect_line_endings(usubstring(whole), line_ending_unix);
    return 0;
}
