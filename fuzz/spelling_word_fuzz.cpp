// Runs the spelling word scanner over arbitrary code points (the text of any file can reach it)
// and checks what every word must be: inside the scanned range, in order, with a letter, without
// underscores or separators, an apostrophe only between letters, and no code point above U+FFFF
// except a letter right after an apostrophe (which the scanner takes without testing it).
// The mask and the packed spans must agree with the words found.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "spelling.h"
#include "unicode.h"
#include "unicode_category.h"

namespace {

bool is_letter(char32_t c) {
    return unicode_general_category(c) <= uc_Lo;
}
bool is_apostrophe(char32_t c) {
    return c == U'\'' || c == U'\u2019';
}

// Every word is misspelled.
class reject_all final : public SpellChecker {
public:
    bool has_dictionary() const override { return true; }

protected:
    bool is_correct_word(usubstring) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // First byte even: the rest is UTF-8; odd: 3-byte little-endian values, out of range ones too.
    ustring text;
    if ((data[0] & 1) == 0) {
        text = utf8_to_u32string(substring(reinterpret_cast<const char*>(data) + 1,
                                           reinterpret_cast<const char*>(data) + size));
    } else {
        for (size_t i = 1; i + 3 <= size; i += 3)
            text += static_cast<char32_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16);
    }

    std::vector<uint32_t> expected_spans;
    usubstring rest(text);
    int words = 0;
    for (;;) {
        usubstring word = next_spelling_word(rest);
        CHECK(word.begin >= rest.begin && word.end <= rest.end && word.begin <= word.end);
        if (word.empty()) {
            CHECK(word.begin == rest.end);
            break;
        }
        bool letter = false;
        for (const char32_t* p = word.begin; p < word.end; ++p) {
            char32_t c = *p;
            CHECK(c != U'_');
            CHECK(c <= 0xFFFF || (p > word.begin && is_apostrophe(p[-1])));
            if (is_apostrophe(c)) {
                CHECK(p > word.begin && p + 1 < word.end && is_letter(p[-1]) && is_letter(p[1]));
                continue;
            }
            int32_t k = unicode_general_category(c);
            CHECK(k <= uc_Lo || k == uc_Nd || k == uc_Nl);
            letter = letter || k <= uc_Lo;
        }
        CHECK(letter);
        if (words < max_spelling_words && word.end - text.data() <= 255)
            expected_spans.push_back(static_cast<uint32_t>(word.end - text.data()) << 8 |
                                     static_cast<uint32_t>(word.begin - text.data()));
        ++words;
        rest.begin = word.end;
    }

    reject_all checker;
    int marked = words < max_spelling_words ? words : max_spelling_words;
    CHECK(checker.misspelled_word_mask(text) == ((1u << marked) - 1));
    if (text.size() <= 255) {
        std::vector<uint32_t> spans;
        misspelled_word_spans(spans, text, 0xFFFF);
        CHECK(spans == expected_spans);
    }
    return 0;
}
