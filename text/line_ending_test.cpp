/*
 * Checks detection, normalisation and the lookups by name and kind. Tables of compact strings,
 * expanded by u(), cover chosen pairs, ties and texts without endings. Normalisation also runs on
 * randomly cut texts, with the carry passed from piece to piece, and the joined result is compared
 * with a separate whole-text implementation that needs no carry.
 */
#include "line_ending.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Code points from a compact text form: 'r' is CR, 'n' is LF, anything else itself.
ustring u(const std::string& s) {
    // An 'r' or 'n' cannot stand for itself here: "arnb" becomes 'a', CR, LF, 'b'.
    ustring out;
    for (char c : s)
        out.push_back(c == 'r' ? U'\r' : c == 'n' ? U'\n' : static_cast<char32_t>(c));
    return out;
}

// The reference: scan left to right, a CR LF or LF CR pair first, else a single CR or LF.
ustring reference_normalize(const ustring& s) {
    ustring out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c != U'\r' && c != U'\n') {
            out.push_back(c);
            continue;
        }
        out.push_back(U'\n');
        // The neighbour has to be the other ending character: LF CR LF skips the CR and writes two
        // LFs, while CR CR is no pair and also gives two.
        if (i + 1 < s.size() && (s[i + 1] == U'\r' || s[i + 1] == U'\n') && s[i + 1] != c)
            ++i;
    }
    return out;
}

// `text` is taken by value because its pieces are rewritten in place. `cuts` must be ascending and
// not beyond the size; equal cuts make an empty piece.
ustring normalize_in_pieces(ustring text, const std::vector<size_t>& cuts) {
    ustring out;
    int32_t carry = line_carry_none;
    size_t start = 0;
    std::vector<size_t> all = cuts;
    // The size closes the last piece, so without cuts the whole text is one piece.
    all.push_back(text.size());
    for (size_t cut : all) {
        char32_t* end = normalize_line_endings_to_lf(text.data() + start, text.data() + cut, carry);
        // Only up to `end`, since a shortened piece has leftovers behind it. The next piece still
        // starts at its old place, `cut`.
        out.append(text.data() + start, end);
        start = cut;
    }
    return out;
}

} // namespace

// In each row that has an ending the fallback differs from the expected kind, so wrongly returning
// the fallback would fail.
TEST(LineEnding, DetectTable) {
    const struct {
        const char* text;
        line_ending_kind fallback;
        line_ending_kind expected;
    } cases[] = {
        {"arnbrncn", line_ending_unix, line_ending_windows}, // two CR LF against one LF
        {"anbrnc", line_ending_cr, line_ending_unix},        // a tie goes to LF
        {"abc", line_ending_cr, line_ending_cr},             // no ending keeps the fallback
        {"", line_ending_lfcr, line_ending_lfcr},
        {"arbrcn", line_ending_unix, line_ending_cr},
        {"anrbnrc", line_ending_unix, line_ending_lfcr},
        {"arbnrc", line_ending_unix, line_ending_cr}, // CR and LF CR tie: CR first
        {"arn", line_ending_unix, line_ending_windows},
        {"nrn", line_ending_windows, line_ending_unix},    // LF CR, then LF: tie
        {"anrbrn", line_ending_unix, line_ending_windows}, // CR LF ties LF CR: CR LF first
        {"anrbr", line_ending_unix, line_ending_cr},       // CR ties LF CR: CR first
        {"r", line_ending_unix, line_ending_cr},           // an ending alone at the end
        {"rr", line_ending_unix, line_ending_cr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ustring text = u(c.text);
        EXPECT_EQ(detect_line_endings(usubstring(text), c.fallback), c.expected);
    }
}

// In "nnr" the scan for CR stops right behind a LF, and the CR is dropped as its partner. In
// "abcrnrnx" the 'x' moves from index 7 to 5.
TEST(LineEnding, NormalizeTable) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"arnb", "anb"}, {"anrb", "anb"}, {"arb", "anb"},         {"anb", "anb"},    {"rr", "nn"},
        {"nrn", "nn"},   {"rnr", "nn"},   {"nn", "nn"},           {"rrn", "nn"},     {"nnr", "nn"},
        {"", ""},        {"abc", "abc"},  {"abcrnrnx", "abcnnx"}, {"nrnrnr", "nnn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ustring text = u(c.text);
        ustring_normalize_line_endings(text);
        EXPECT_EQ(text, u(c.expected));
    }
}

// For "ar" and "nb" the first call writes 'a' and LF and leaves line_carry_after_cr, so the second
// drops its LF. With "ar" and "rb" both endings stay, as CR CR is no pair.
TEST(LineEnding, PairSplitAcrossPieces) {
    const struct {
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"ar", "nb", "anb"}, {"an", "rb", "anb"}, {"ar", "rb", "annb"}, {"an", "nb", "annb"},
        {"r", "n", "n"},     {"n", "r", "n"},     {"ar", "", "an"},     {"", "nb", "nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + "|" + c.second);
        ustring a = u(c.first);
        ustring b = u(c.second);
        int32_t carry = line_carry_none;
        char32_t* end_a = normalize_line_endings_to_lf(a.data(), a.data() + a.size(), carry);
        ustring out(a.data(), end_a);
        char32_t* end_b = normalize_line_endings_to_lf(b.data(), b.data() + b.size(), carry);
        out.append(b.data(), end_b);
        EXPECT_EQ(out, u(c.expected));
    }
}

// Random texts rich in CR and LF, cut into random pieces, against the whole-text reference.
TEST(LineEnding, RandomPiecesMatchReference) {
    // The fixed seed, with plain remainders instead of library distributions, repeats the same
    // texts on every run.
    std::mt19937 rng(8);
    const char32_t alphabet[] = {U'\r', U'\n', U'a', U'\r', U'\n', U'\u00e9'};
    for (int round = 0; round < 2000; ++round) {
        ustring text;
        size_t length = rng() % 40;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[rng() % 6]);
        std::vector<size_t> cuts;
        size_t pos = 0;
        // Steps of 0 to 5 keep the cuts ascending; a step of 0 can give an empty piece, which must
        // leave the carry alone.
        while (text.size() > 0 && (pos += rng() % 6) < text.size())
            cuts.push_back(pos);
        SCOPED_TRACE(round);
        EXPECT_EQ(normalize_in_pieces(text, cuts), reference_normalize(text));
    }
}

TEST(LineEnding, Names) {
    line_ending_kind kind = line_ending_windows;
    EXPECT_TRUE(line_ending_from_name("uNiX", kind));
    EXPECT_EQ(kind, line_ending_unix);
    EXPECT_TRUE(line_ending_from_name("windows", kind));
    EXPECT_EQ(kind, line_ending_windows);
    EXPECT_TRUE(line_ending_from_name("lfcr", kind));
    EXPECT_EQ(kind, line_ending_lfcr);
    // Differs from the last match, so the check after the failed lookups shows that `kind` was
    // left untouched.
    kind = line_ending_cr;
    EXPECT_FALSE(line_ending_from_name("Mac", kind));
    EXPECT_FALSE(line_ending_from_name("Unix ", kind));
    EXPECT_FALSE(line_ending_from_name("", kind));
    EXPECT_EQ(kind, line_ending_cr);
    for (int32_t k = 0; k < 4; ++k) {
        line_ending_kind back = line_ending_cr;
        EXPECT_TRUE(line_ending_from_name(line_ending_name(line_ending_kind(k)), back));
        EXPECT_EQ(back, k);
    }
}

TEST(LineEnding, Text) {
    EXPECT_EQ(line_ending_text(line_ending_windows).to_ustring(), U"\r\n");
    EXPECT_EQ(line_ending_text(line_ending_lfcr).to_ustring(), U"\n\r");
    EXPECT_EQ(line_ending_text(line_ending_unix).to_ustring(), U"\n");
    EXPECT_EQ(line_ending_text(line_ending_cr).to_ustring(), U"\r");
    // The enum has a fixed underlying type, so 7 and -1 can be cast to it; both reach the default
    // case.
    EXPECT_EQ(line_ending_text(static_cast<line_ending_kind>(7)).to_ustring(), U"\r\n");
    EXPECT_EQ(line_ending_text(static_cast<line_ending_kind>(-1)).to_ustring(), U"\r\n");
}
