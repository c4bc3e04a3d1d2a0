// UTF-8 <-> UTF-32 conversion beside glibc's iconv(3) on the same bytes, and case-folded
// comparison of two long strings beside glibc's wcsncasecmp.
//
// The text is 100 MB of ASCII source code with about 10% of its characters non-ASCII (two-,
// three- and four-byte forms mixed), the shape of a large source tree with comments and
// strings in other scripts.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "case_folding.h"
#include "char_buffer.h"
#include "unicode.h"

namespace {

constexpr size_t k_text_bytes = 100u << 20;

const std::string& mixed_text() {
    static const std::string text = [] {
        static const char* const lines[] = {
            "    for (size_t i = 0; i < count; ++i) {\n",
            "        total += values[i] * weight; // running sum\n",
            "    }\n",
            "static int parse_header(const char* begin, const char* end, header& out);\n",
            "#include <vector>\n",
            "    return std::string(name.begin(), name.end());\n",
        };
        static const char32_t others[] = {0xE9,   0xFC,   0x3B1,  0x416,   0x5D0,  0x4E2D,
                                          0x65E5, 0x20AC, 0xAC00, 0x1F600, 0x1D11E};
        std::mt19937 rng(1);
        std::string s;
        s.reserve(k_text_bytes + 256);
        while (s.size() < k_text_bytes) {
            for (const char* c = lines[rng() % 6]; *c; ++c) {
                if (*c != '\n' && rng() % 10 == 0) {
                    char out[4];
                    bool error = false;
                    char32_t cp = others[rng() % (sizeof others / sizeof others[0])];
                    s.append(out, static_cast<size_t>(encode_utf8_code_point(cp, out, error)));
                } else {
                    s.push_back(*c);
                }
            }
        }
        return s;
    }();
    return text;
}

const ustring& mixed_text_utf32() {
    static const ustring text = utf8_to_u32string(mixed_text());
    return text;
}

void BM_utf8_to_utf32(benchmark::State& state) {
    const std::string& text = mixed_text();
    char_buffer out;
    utf8_to_utf32_buffer(text, out); // the first call grows the buffer and faults its pages in
    for (auto _ : state) {
        usubstring r = utf8_to_utf32_buffer(text, out);
        benchmark::DoNotOptimize(r.begin);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// iconv converting `size` bytes from `from` to `to` (into `out_bytes` of room) in one call per
// run, with the shift state reset each time; counts `counted_bytes` per run.
void time_iconv(benchmark::State& state, const char* to, const char* from, const char* bytes,
                size_t size, size_t out_bytes, size_t counted_bytes) {
    std::vector<char> out(out_bytes);
    iconv_t cd = iconv_open(to, from);
    for (auto _ : state) {
        char* in = const_cast<char*>(bytes);
        size_t in_left = size;
        char* o = out.data();
        size_t out_left = out.size();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1))
            state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * counted_bytes));
}

void BM_iconv_utf8_to_utf32(benchmark::State& state) {
    const std::string& text = mixed_text();
    time_iconv(state, "UTF-32LE", "UTF-8", text.data(), text.size(), text.size() * 4, text.size());
}

void BM_utf32_to_utf8(benchmark::State& state) {
    const ustring& text = mixed_text_utf32();
    char_buffer out;
    utf32_to_char_buffer(text, out);
    for (auto _ : state) {
        substring r = utf32_to_char_buffer(text, out);
        benchmark::DoNotOptimize(r.begin);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mixed_text().size()));
}

void BM_iconv_utf32_to_utf8(benchmark::State& state) {
    const ustring& text = mixed_text_utf32();
    time_iconv(state, "UTF-8", "UTF-32LE", reinterpret_cast<const char*>(text.data()),
               text.size() * 4, text.size() * 4, mixed_text().size());
}

// Two 1 MB texts (in UTF-8 bytes) that differ only in case, compared to the end.
std::pair<ustring, ustring> case_pair() {
    ustring a = utf8_to_u32string(substring(mixed_text().data(), mixed_text().data() + (1u << 20)));
    // Cut at a code point boundary: utf8_to_u32string is all-or-nothing.
    size_t n = 1u << 20;
    while (a.empty() && n > 0)
        a = utf8_to_u32string(substring(mixed_text().data(), mixed_text().data() + --n));
    ustring b = a;
    for (char32_t& c : b)
        if (c >= 'a' && c <= 'z')
            c -= 32;
        else if (c == 0x3B1)
            c = 0x391;
    return {a, b};
}

int compare_folded(const ustring& a, const ustring& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t x = codepoint_to_lower(a[i]), y = codepoint_to_lower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

void BM_compare_folded(benchmark::State& state) {
    auto [a, b] = case_pair();
    for (auto _ : state) {
        int r = compare_folded(a, b);
        if (r != 0)
            state.SkipWithError("texts differ");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.size() * 4));
}

void BM_wcsncasecmp(benchmark::State& state) {
    auto [a, b] = case_pair();
    // wchar_t is UTF-32 on this platform.
    std::wstring wa(a.begin(), a.end()), wb(b.begin(), b.end());
    std::setlocale(LC_ALL, "C.UTF-8");
    for (auto _ : state) {
        int r = wcsncasecmp(wa.c_str(), wb.c_str(), wa.size());
        if (r != 0)
            state.SkipWithError("texts differ");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.size() * 4));
}

} // namespace

BENCHMARK(BM_utf8_to_utf32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iconv_utf8_to_utf32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_utf32_to_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_iconv_utf32_to_utf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compare_folded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_wcsncasecmp)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
