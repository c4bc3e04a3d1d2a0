// Checks glob_match_nocase against a straightforward dynamic-programming matcher on arbitrary
// patterns and names, and runs the path operations over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "file_pattern.h"
#include "path.h"

namespace {

bool is_continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// match[i][j]: pattern[i..] matches text[j..].
bool reference_match(const std::string& p, const std::string& t) {
    // An empty pattern matches every name; the table alone would let it match only an empty one.
    if (p.empty())
        return true;
    const size_t pn = p.size(), tn = t.size();
    std::vector<std::vector<char>> m(pn + 1, std::vector<char>(tn + 1, 0));
    m[pn][tn] = 1;
    // Rows run from the pattern's end because each reads row i + 1, and columns from the text's
    // end because '*' also reads column j + 1.
    for (size_t i = pn; i-- > 0;) {
        for (size_t j = tn + 1; j-- > 0;) {
            if (p[i] == '*') {
                // '*' either stops here or takes one more byte and stays active. Column tn is
                // visited too, so a trailing '*' can match nothing.
                m[i][j] = m[i + 1][j] || (j < tn && m[i][j + 1]);
            } else if (j < tn && p[i] == '?') {
                // '?' takes a whole UTF-8 character: for the bytes E2 82 AC at j = 0, k moves on
                // to 3.
                size_t k = j + 1;
                while (k < tn && is_continuation(static_cast<unsigned char>(t[k])))
                    ++k;
                m[i][j] = m[i + 1][k];
            } else if (j < tn) {
                // Only A to Z are folded; other bytes must be equal. At column tn the entry stays
                // 0.
                m[i][j] = lower(p[i]) == lower(t[j]) && m[i + 1][j + 1];
            }
        }
    }
    return m[0][0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512)
        return 0; // the reference is quadratic
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    // Without a newline cut is npos, and substr then takes the whole input as the pattern.
    std::string pattern = input.substr(0, cut);
    std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

    if (glob_match_nocase(pattern, text) != reference_match(pattern, text))
        std::abort();

    file_pattern fp = make_file_pattern(pattern);
    (void)file_pattern_matches_path(fp, text, "/folder");

    char_buffer out;
    substring normal = path_normalize(input, out);
    if (normal.size() > input.size() + 1)
        std::abort();
    (void)path_join(pattern, text);
    (void)path_replace_extension(input, "x");
    (void)path_strip_prefix(pattern, text);
    return 0;
}
