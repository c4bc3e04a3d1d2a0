#pragma once
// Text encodings: files are bytes in one of 35 encodings, the text model holds code points.
//
// Decoding is streaming: a file is read in fixed-size pieces and every piece is decoded into a
// caller-provided output, carrying incomplete sequences over to the next piece, so any file is
// decoded with fixed buffers. Detection (byte order marks, the UTF-16 zero-byte pattern, binary
// files as Hexadecimal) runs once, on the first piece.
//
// Error rules when decoding:
// - undecided text (encoding 0) that is not valid UTF-8 switches to the state's fallback encoding
//   (Windows-1252 when none is set) and reports decode_fallback;
// - in text known to be UTF-8 each invalid byte becomes "?", an encoded surrogate or a value above
//   U+10FFFF becomes U+FFFD;
// - unpaired UTF-16 surrogates are dropped;
// - bytes a single-byte code page leaves undefined decode to the code point of the same value,
//   so they are written back unchanged (except ISO 8859-8's 0xD7, whose value is taken by 0xAA:
//   it reads as U+0000).
//
// Hexadecimal shows every byte as two lower-case hex digits, 16 bytes to a line in eight groups of
// four digits. Encoding reads the digits back in pairs, upper-case digits meaning the same values;
// spaces and line feeds between digits are skipped. Any other character cannot be written in
// Hexadecimal, and a save must then be refused rather than falling back to another encoding: the
// file behind a hex view is binary, and writing the digits as text would destroy it.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "substring.h"
#include "usubstring.h"

using encoding_id = uint32_t;

enum : encoding_id {
    encoding_undefined = 0, // auto-detect on reading
    encoding_windows_1252 = 1,
    encoding_first_code_page = 1,
    encoding_last_code_page = 28, // 1-28: single-byte code pages
    encoding_hexadecimal = 29,
    encoding_utf16_be = 30,
    encoding_utf16_be_bom = 31,
    encoding_utf16_le = 32,
    encoding_utf16_le_bom = 33,
    encoding_utf8 = 34,
    encoding_utf8_bom = 35,
    encoding_count = 36, // ids from here on are invalid
};

// The encoding's display name ("UTF-8", "Western (Windows 1252)", ...); "Bad File Encoding" for
// ids of encoding_count and above.
const char* encoding_name(encoding_id id);
// The id whose name equals `name` ignoring ASCII case; 0 when none does.
encoding_id encoding_from_name(substring name);

// Whether `cp` can be written in a single-byte code page (U+0000 always can) or in Hexadecimal
// (hex digits of either case, space and LF). UTF encodings hold everything; 0 and invalid ids
// hold nothing.
bool encoding_can_represent(encoding_id id, char32_t cp);

// Whether `id` writes every code point below U+0080 as the one byte of its value (UTF-8 and the
// code pages that keep ASCII in place), so that an ASCII run can be copied byte for byte.
bool encoding_writes_ascii_as_is(encoding_id id);

// Encodes code points from `in` into `out` (room for `capacity` bytes) and returns the bytes
// written; `in` advances over what was consumed. Stops early when the next code point does not
// fit. A code point a code page lacks is written as byte 0 (callers check representability
// first); a value above U+10FFFF becomes U+FFFD in UTF-8 and UTF-16. Hexadecimal turns each pair
// of digits into a byte and consumes the separators between them; a single digit left at the end
// is not consumed. Byte order marks are the caller's. Encoding 0 and invalid ids write nothing.
size_t encode_code_points(encoding_id id, const char32_t*& in, const char32_t* in_end, char* out,
                          size_t capacity);

// The byte order mark a file in `id` starts with ("with BOM" encodings); empty for the others.
// Static storage.
substring encoding_byte_order_mark(encoding_id id);

// The process-wide switch of the "enable_hexadecimal_encoding" setting (on by default): whether
// detection may read a file with a zero byte near its start as Hexadecimal.
void set_hexadecimal_encoding_enabled(bool on);
bool hexadecimal_encoding_enabled();

enum decode_result : int {
    decode_done = 0,
    // Everything was decoded, and undecided text turned out not to be UTF-8: the state's encoding
    // is now the fallback, used for this piece and all later ones. Reported once.
    decode_fallback = 1,
    // The output is full; the input cursor is on the first byte not decoded yet.
    decode_output_full = 2,
};

// What a streaming decode carries between pieces.
struct decode_state {
    encoding_id encoding = encoding_undefined; // 0 while undecided (pure ASCII so far)
    encoding_id fallback = encoding_undefined; // taken for undecided non-UTF-8; 0 = Windows-1252
    // The switch to the fallback happened in a call that ended with a full output; the next call
    // that finishes reports it.
    bool fallback_unreported = false;
};

// Detection, then decode_bytes; run on the first piece of a file. A byte order mark overrides the
// state's encoding and is skipped; an undecided state then tries the UTF-16 zero-byte pattern
// (six bytes at least) and, when `allow_non_text` and the hexadecimal switch allow it, a zero
// byte among the first 256 bytes (Hexadecimal).
int detect_and_decode(decode_state& state, bool allow_non_text, const char*& in, const char* in_end,
                      char32_t*& out, char32_t* out_end, bool flush);

// Decodes bytes from `in` into code points at `out` (up to out_end) by the state's encoding; both
// cursors advance. Without `flush`, bytes at the end that may belong to a sequence continued in
// the next piece are left unconsumed; with `flush` (the last piece) they are decoded as invalid.
int decode_bytes(decode_state& state, const char*& in, const char* in_end, char32_t*& out,
                 char32_t* out_end, bool flush);

// The state of one file read: a fixed input buffer into which the caller reads, left-over bytes
// kept at its start, and a fixed output buffer that each call refills. Not thread-safe; lives for
// one read.
class text_decoder {
public:
    // `output_capacity` counts code points including the terminating 0 (at least 64).
    text_decoder(size_t input_capacity, size_t output_capacity, encoding_id encoding,
                 encoding_id fallback);
    text_decoder(const text_decoder&) = delete;
    text_decoder& operator=(const text_decoder&) = delete;
    ~text_decoder();

    // Where the caller reads new bytes to: input_room() bytes after the left-over ones.
    char* input_free() { return m_input.get() + m_leftover; }
    size_t input_room() const { return m_input_capacity - m_leftover; }

    // Decodes the left-over bytes plus `new_bytes` just read into input_free(), replacing the
    // output; the last call passes no new bytes and `flush`. Bytes not consumed move to the start
    // of the input buffer. Returns a decode_result.
    int decode(size_t new_bytes, bool flush);

    // What the last decode produced, followed by a 0 that the range does not count. Valid until
    // the next decode.
    usubstring output() const { return usubstring(m_output.get(), m_output.get() + m_length); }
    // The encoding found so far: 0 while the text is empty or pure ASCII.
    encoding_id encoding() const { return m_state.encoding; }
    size_t leftover() const { return m_leftover; }

private:
    std::unique_ptr<char[]> m_input;
    std::unique_ptr<char32_t[]> m_output;
    size_t m_input_capacity;
    size_t m_output_capacity;
    size_t m_leftover = 0;
    size_t m_length = 0;
    bool m_first = true;
    decode_state m_state;
};
