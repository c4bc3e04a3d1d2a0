// File decoding and encoding beside glibc's iconv(3) on the same bytes.
//
// Ours runs the way files are read and saved: a text_decoder fed 32 KB pieces into a 320 KB
// output (detection on the first piece), and encode_code_points into a 256 KB buffer. iconv
// converts the whole buffer in one call, its best case. The texts are 32 MB: UTF-8 source code
// with about 10% non-ASCII characters, the same text in UTF-16 LE, and Cyrillic prose in
// Windows-1251; and 8 MB in four other code pages, written.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "code_page_tables.h"
#include "encoding.h"
#include "line_ending.h"
#include "unicode.h"

namespace {

// Measures conversion throughput by building fixed texts once, then running this program's decoder
// or encoder and iconv over the same data. The text functions keep their results in static locals,
// and the benchmark bodies ask for them before the timed loop starts, so building them is not
// measured. Reading goes through read_like_a_loader and writing through save_like_a_writer, while
// both iconv directions share iconv_convert and its output buffer; time_conversion times them all.
// The working buffers are static too, so the benchmarks must run on one thread.
constexpr size_t text_bytes = 32u << 20;
constexpr size_t piece_bytes = 0x8000;
// 0x14000 code points of 4 bytes make the 320 KB output. That is 2.5 code points for each of a
// piece's 32,768 bytes, so even a single-byte encoding fits with room to spare.
constexpr size_t output_code_points = 0x14000;
constexpr size_t save_buffer_bytes = 0x40000;

// Appends whole lines chosen with a fixed seed, so each run gets the same text. The size is
// checked only between lines, so the result can end a little past text_bytes.
std::string make_utf8_text() {
    static const char* const lines[] = {
        "    for (size_t i = 0; i < count; ++i) {\r\n",
        "        total += values[i] * weight; // running sum\r\n",
        "    }\r\n",
        "static int parse_header(const char* begin, const char* end, header& out);\r\n",
        "    return std::string(name.begin(), name.end());\r\n",
    };
    // Mixes encoded lengths: in UTF-8 the first five take 2 bytes, U+4E2D and U+20AC take 3, and
    // U+1F600 takes 4. The last also needs a surrogate pair in UTF-16.
    static const char32_t others[] = {0xE9, 0xFC, 0x3B1, 0x416, 0x5D0, 0x4E2D, 0x20AC, 0x1F600};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < text_bytes) {
        for (const char* c = lines[rng() % 5]; *c; ++c) {
            // CR and LF are never replaced, so the line ends stay whole for the normalizing
            // benchmark.
            if (*c != '\r' && *c != '\n' && rng() % 10 == 0) {
                char out[4];
                bool error = false;
                s.append(out, static_cast<size_t>(
                                  encode_utf8_code_point(others[rng() % 8], out, error)));
            } else {
                s.push_back(*c);
            }
        }
    }
    return s;
}

const std::string& utf8_text() {
    static const std::string text = make_utf8_text();
    return text;
}

const ustring& utf8_text_code_points() {
    static const ustring text = utf8_to_u32string(utf8_text());
    return text;
}

const std::string& utf16le_text() {
    static const std::string text = [] {
        const ustring& cps = utf8_text_code_points();
        // UTF-16 needs at most 4 bytes per code point, so one call has room for the whole text;
        // the string is then cut to the bytes written.
        std::string out(cps.size() * 4, '\0');
        const char32_t* in = cps.data();
        size_t n = encode_code_points(encoding_utf16_le, in, cps.data() + cps.size(), out.data(),
                                      out.size());
        out.resize(n);
        return out;
    }();
    return text;
}

// Cyrillic words and punctuation in Windows-1251 (letters 0xC0-0xFF, spaces, line ends).
const std::string& cp1251_text() {
    static const std::string text = [] {
        std::mt19937 rng(2);
        std::string s;
        while (s.size() < text_bytes) {
            // rng() % 8 gives 0 to 7, so a word has 3 to 10 letters.
            for (int w = 0, n = 3 + static_cast<int>(rng() % 8); w < n; ++w)
                s.push_back(static_cast<char>(0xC0 + rng() % 64));
            s.push_back(rng() % 12 == 0 ? '\n' : ' ');
        }
        return s;
    }();
    return text;
}

const ustring& cp1251_code_points() {
    static const ustring text = [] {
        // 14 is also the id that BM_ReadCp1251 and BM_WriteCp1251 pass; all three must name the
        // same code page as iconv's "CP1251".
        decode_state state{14, 0};
        // Each byte of this code page is one code point, so the byte count is enough room.
        ustring out(cp1251_text().size(), U'\0');
        const char* in = cp1251_text().data();
        char32_t* o = out.data();
        decode_bytes(state, in, in + cp1251_text().size(), o, o + out.size(), true);
        return out;
    }();
    return text;
}

// Copies the bytes into the decoder's own input space piece by piece and takes the output after
// each decode, before the next one. Returns the number of code points, after normalization if that
// is asked for.
size_t read_like_a_loader(const std::string& bytes, encoding_id requested, bool normalize) {
    text_decoder decoder(piece_bytes, output_code_points, requested, 0);
    std::vector<char32_t> piece(output_code_points);
    size_t total = 0;
    size_t next = 0;
    // Kept outside the lambda so that what one piece leaves behind reaches the next: a CR LF pair
    // can be cut by a piece boundary.
    int32_t carry = line_carry_none;
    auto take = [&] {
        usubstring out = decoder.output();
        if (normalize) {
            // Normalizing rewrites the text in place, so it works on a copy. The copy fits because
            // piece has the same capacity the decoder was given.
            std::memcpy(piece.data(), out.begin, out.size() * sizeof(char32_t));
            total += static_cast<size_t>(
                normalize_line_endings_to_lf(piece.data(), piece.data() + out.size(), carry) -
                piece.data());
        } else {
            total += out.size();
        }
    };
    while (next < bytes.size()) {
        size_t n = std::min(decoder.input_room(), bytes.size() - next);
        std::memcpy(decoder.input_free(), bytes.data() + next, n);
        next += n;
        decoder.decode(n, false);
        take();
    }
    // An empty last call tells the decoder that the input has ended, and whatever it still puts
    // out is counted too.
    decoder.decode(0, true);
    take();
    return total;
}

size_t save_like_a_writer(const ustring& text, encoding_id id) {
    // Static, so that only the first call pays for allocating it. Each round overwrites the
    // previous output, as only the byte count is kept.
    static std::vector<char> buffer(save_buffer_bytes);
    const char32_t* in = text.data();
    const char32_t* end = in + text.size();
    size_t total = 0;
    // encode_code_points moves in past what it consumed, and this ends the loop; a full buffer
    // just means another round.
    while (in < end)
        total += encode_code_points(id, in, end, buffer.data(), buffer.size());
    return total;
}

// One output for every conversion, touched before any timing so that page faults are not counted.
std::vector<char>& iconv_output() {
    // The worst case is single-byte text turned into UTF-32, 4 bytes for each byte. The
    // Windows-1251 text can pass text_bytes by at most 10 bytes, which is 40 more here, within the
    // spare 64.
    static std::vector<char> out(text_bytes * 4 + 64, 1);
    return out;
}

// Returns the bytes written, taken from how far iconv lowered out_left. Opening and closing the
// descriptor is part of the timed work.
size_t iconv_convert(const char* to, const char* from, const char* bytes, size_t size) {
    std::vector<char>& out = iconv_output();
    iconv_t cd = iconv_open(to, from);
    char* in = const_cast<char*>(bytes);
    size_t in_left = size;
    char* o = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    return out.size() - out_left;
}

// Times `convert` over the whole text, counting `counted_bytes` (the text in its file encoding)
// per run.
template <class Convert>
void time_conversion(benchmark::State& state, size_t counted_bytes, Convert convert) {
    // The returned size goes to DoNotOptimize so that the compiler can't drop the conversion as
    // unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(convert());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(counted_bytes));
}

void time_read(benchmark::State& state, const std::string& bytes, encoding_id requested,
               bool normalize) {
    time_conversion(state, bytes.size(),
                    [&] { return read_like_a_loader(bytes, requested, normalize); });
}

void time_iconv_read(benchmark::State& state, const std::string& bytes, const char* from) {
    time_conversion(state, bytes.size(),
                    [&] { return iconv_convert("UTF-32LE", from, bytes.data(), bytes.size()); });
}

// Throughput counts the encoded file's bytes, not the 4 bytes per code point in memory, so it
// compares directly with the iconv figure and with reading.
void time_write(benchmark::State& state, const ustring& text, encoding_id id, size_t file_bytes) {
    time_conversion(state, file_bytes, [&] { return save_like_a_writer(text, id); });
}

void time_iconv_write(benchmark::State& state, const ustring& text, const char* to,
                      size_t file_bytes) {
    time_conversion(state, file_bytes, [&] {
        // The code points are handed over as raw memory, which matches "UTF-32LE" only on a
        // little-endian machine. Naming the byte order also means no byte order mark is expected.
        return iconv_convert(to, "UTF-32LE", reinterpret_cast<const char*>(text.data()),
                             text.size() * 4);
    });
}

void BM_ReadUtf8(benchmark::State& state) {
    time_read(state, utf8_text(), encoding_undefined, false);
}

void BM_ReadUtf8NormalizingLineEndings(benchmark::State& state) {
    time_read(state, utf8_text(), encoding_undefined, true);
}

void BM_IconvUtf8(benchmark::State& state) {
    time_iconv_read(state, utf8_text(), "UTF-8");
}

void BM_ReadUtf16Le(benchmark::State& state) {
    time_read(state, utf16le_text(), encoding_utf16_le, false);
}

void BM_IconvUtf16Le(benchmark::State& state) {
    time_iconv_read(state, utf16le_text(), "UTF-16LE");
}

void BM_ReadCp1251(benchmark::State& state) {
    time_read(state, cp1251_text(), 14, false);
}

void BM_IconvCp1251(benchmark::State& state) {
    time_iconv_read(state, cp1251_text(), "CP1251");
}

void BM_WriteUtf8(benchmark::State& state) {
    time_write(state, utf8_text_code_points(), encoding_utf8, utf8_text().size());
}

void BM_IconvWriteUtf8(benchmark::State& state) {
    time_iconv_write(state, utf8_text_code_points(), "UTF-8", utf8_text().size());
}

void BM_WriteUtf16Le(benchmark::State& state) {
    time_write(state, utf8_text_code_points(), encoding_utf16_le, utf16le_text().size());
}

void BM_IconvWriteUtf16Le(benchmark::State& state) {
    time_iconv_write(state, utf8_text_code_points(), "UTF-16LE", utf16le_text().size());
}

void BM_WriteCp1251(benchmark::State& state) {
    time_write(state, cp1251_code_points(), 14, cp1251_text().size());
}

void BM_IconvWriteCp1251(benchmark::State& state) {
    time_iconv_write(state, cp1251_code_points(), "CP1251", cp1251_text().size());
}

// Other code pages, written as files are saved beside iconv: 8 MB of words, half of their letters
// ASCII and half the code page's other bytes (those iconv writes back as the same byte, so both
// convert every code point).
struct code_page_text {
    std::string bytes;
    ustring code_points;
};

// Finds the high bytes on which the decode table and iconv agree, then builds random words from
// them and ASCII letters. Ids start at 1, hence the id - 1 index into the tables.
code_page_text make_code_page_text(encoding_id id, const char* iconv_name) {
    std::string high;
    iconv_t cd = iconv_open(iconv_name, "UTF-32LE");
    for (int b = 0x80; b < 0x100; ++b) {
        char in_bytes[4];
        char32_t cp = code_page_decode_tables[id - 1][static_cast<uint8_t>(b)];
        std::memcpy(in_bytes, &cp, 4);
        char* in = in_bytes;
        size_t in_left = 4;
        char out_byte = 0;
        char* out = &out_byte;
        size_t out_left = 1;
        // Returns the descriptor to its initial state, so a failed conversion of one byte can't
        // affect the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // A byte is kept if it decodes to a non-ASCII code point that iconv converts without
        // substitution (result 0) into exactly one byte, the same one. The cast matters where char
        // is signed: 0xE9 would otherwise compare as -23.
        if (cp >= 0x80 && iconv(cd, &in, &in_left, &out, &out_left) == 0 && out_left == 0 &&
            static_cast<uint8_t>(out_byte) == b)
            high.push_back(static_cast<char>(b));
    }
    iconv_close(cd);
    std::mt19937 rng(3);
    code_page_text text;
    while (text.bytes.size() < (8u << 20)) {
        // At least one high byte must have passed the test above, as the remainder by high.size()
        // needs a nonzero size.
        for (int w = 0, n = 3 + static_cast<int>(rng() % 8); w < n; ++w)
            text.bytes.push_back(rng() % 2 ? static_cast<char>('a' + rng() % 26)
                                           : high[rng() % high.size()]);
        text.bytes.push_back(rng() % 12 == 0 ? '\n' : ' ');
    }
    for (char b : text.bytes)
        text.code_points.push_back(code_page_decode_tables[id - 1][static_cast<uint8_t>(b)]);
    return text;
}

// Builds the texts at registration, before any benchmark runs. Each row's id and iconv name must
// mean the same code page.
void register_other_code_pages() {
    static const struct {
        encoding_id id;
        const char* iconv_name;
        const char* label;
    } pages[] = {{1, "CP1252", "Cp1252"},
                 {21, "ISO-8859-7", "Iso8859_7"},
                 {17, "KOI8-R", "Koi8R"},
                 {6, "CP437", "Cp437"}};
    for (const auto& page : pages) {
        // Both lambdas hold a share of the text, which keeps it alive after this function returns.
        auto text = std::make_shared<code_page_text>(make_code_page_text(page.id, page.iconv_name));
        benchmark::RegisterBenchmark((std::string("BM_Write") + page.label).c_str(),
                                     [text, id = page.id](benchmark::State& state) {
                                         time_write(state, text->code_points, id,
                                                    text->bytes.size());
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_IconvWrite") + page.label).c_str(),
                                     [text, name = page.iconv_name](benchmark::State& state) {
                                         time_iconv_write(state, text->code_points, name,
                                                          text->bytes.size());
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

BENCHMARK(BM_ReadUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUtf8NormalizingLineEndings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvWriteUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvWriteUtf16Le)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvWriteCp1251)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // iconv_convert asks for this buffer inside the timed loop, so without this call the first
    // iconv benchmark would also pay for creating it.
    iconv_output();
    // Must come before RunSpecifiedBenchmarks, which runs only what is registered by then.
    register_other_code_pages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
