#pragma once
// Fuzzy matching: the one scorer behind every filtered list. Scores are costs (lower is better);
// `fuzzy_no_match` means the entry does not match.
//
// An entry (`filter_item`) is prepared once: its text, the text as matched (`normalized`, one code
// point per code point of `text`) and one signed bonus byte per code point that makes word starts
// and file names cheap to match. A query (`fuzzy_query`) is a list of words; each word is placed
// in the entry's code points in order by a bounded best-first search (at most 64 pending states,
// 1,024 pops, 256 complete matches and 64 starting candidates), so the cost of scoring one entry
// is bounded by its length times those limits whatever its bytes.
//
// Only the first `fuzzy_max_examined` code points of an entry are looked at (positions are kept in
// 16 bits); nothing beyond them matches or is marked. Text that is not UTF-8 decodes with U+FFFD
// for each ill-formed part (as `utf8_iterator` does), so the rest of a file name still matches.
//
// Everything is re-entrant: the tables sized by the input live in a caller-owned `fuzzy_scratch`
// that grows to the largest entry once and is reused, so ranking allocates nothing per entry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "substring.h"
#include "usubstring.h"

class arena;

constexpr int fuzzy_no_match = 2147483647;
// The range a whole query's cost is held to, so that it never wraps and always sorts by the
// radix key (score + 0x40000000 as an unsigned 32-bit number) below `fuzzy_no_match`.
constexpr int fuzzy_min_score = -0x40000000;
constexpr int fuzzy_max_score = 0x3FFFFFFF;

constexpr size_t fuzzy_max_examined = 65535;

// Match flags.
constexpr unsigned fuzzy_prefix_bonus = 1;
constexpr unsigned fuzzy_case_insensitive = 2;
constexpr unsigned fuzzy_word_start_first = 4;

// Which code points of an entry matched: bit i % 64 of words[i / 64]. Positions 192 and above are
// never marked.
struct match_mask {
    uint64_t words[3] = {0, 0, 0};

    static constexpr size_t limit = 192;
    bool test(size_t i) const { return i < limit && ((words[i / 64] >> (i % 64)) & 1) != 0; }
    void set(size_t i) {
        if (i < limit)
            words[i / 64] |= uint64_t(1) << (i % 64);
    }
    bool any() const { return (words[0] | words[1] | words[2]) != 0; }
    friend bool operator==(const match_mask&, const match_mask&) = default;
};

// Tables sized by the input, owned by the caller and reused across calls (one per thread).
// Everything here grows to the largest input seen and is never shrunk.
struct fuzzy_scratch {
    fuzzy_scratch() = default;
    fuzzy_scratch(const fuzzy_scratch&) = delete;
    fuzzy_scratch& operator=(const fuzzy_scratch&) = delete;

    // The decoded code points of the entry being scored (`fuzzy_query::score_item`).
    char32_t* code_points(size_t n);
    // The case-folded keys of the examined stretch (case-insensitive scoring).
    char32_t* keys(size_t n);
    // Occurrence links: one per examined position.
    uint16_t* links(size_t n);
    // Earliest positions: one per word character.
    uint16_t* earliest(size_t n);
    // Open-addressed table of the word's characters from U+0080 up: key and head position.
    char32_t* hash_keys(size_t n);
    uint16_t* hash_heads(size_t n);

    // Counts the searches that ended early at one of the limits (tests use it to know that a
    // result is the true minimum).
    uint64_t limit_hits = 0;

private:
    template <class T> struct grow_array {
        std::unique_ptr<T[]> data;
        size_t capacity = 0;
        T* get(size_t n) {
            if (n > capacity) {
                size_t c = capacity ? capacity : 64;
                while (c < n)
                    c *= 2;
                data.reset(new T[c]);
                capacity = c;
            }
            return data.get();
        }
    };
    grow_array<char32_t> m_code_points;
    grow_array<char32_t> m_keys;
    grow_array<uint16_t> m_links;
    grow_array<uint16_t> m_earliest;
    grow_array<char32_t> m_hash_keys;
    grow_array<uint16_t> m_hash_heads;
};

// The matching form of a text, written into out (replaced): whitespace becomes a blank, '\' a
// '/', and with fold every code point is lower-cased. One code point per code point of the text
// (ill-formed parts become U+FFFD). The result lives in out.
substring fuzzy_normalize_text(substring text, bool fold, char_buffer& out);

// One signed bonus byte per code point of text, written into out (replaced); lives in out.
substring fuzzy_char_bonuses(substring text, char_buffer& out);

// The last path component, without one trailing separator ('/' or '\'); the whole text (less that
// separator) when there is none.
substring filter_path_basename(substring text);

// One entry of a filtered list: three ranges into the arena that the list owns.
struct filter_item {
    filter_item() = default;
    // Copies text, its matching form (folded when fold is set) and its bonuses into the arena.
    filter_item(substring text, arena& a, bool fold);

    substring text;
    substring normalized;
    substring bonuses;
};

// The entries of texts in the same order, each as filter_item(text, a, fold) makes it. Long lists
// are prepared on several threads; the bytes land in a in a few large pieces.
std::vector<filter_item> make_filter_items(const std::vector<std::string>& texts, arena& a,
                                           bool fold);

struct fuzzy_word {
    ustring chars;
    // The word with two adjacent characters swapped (never the first); empty unless asked for.
    std::vector<ustring> variants;
};

struct fuzzy_query {
    // Splits at blanks and tabs; each word is normalised (folded when fold is set); with
    // transpositions, words of 3 or more code points get their swapped variants.
    static fuzzy_query parse(substring query, bool fold, bool transpositions);

    // The cost of the whole query against the entry: the sum of its words' costs held to
    // [fuzzy_min_score, fuzzy_max_score], or fuzzy_no_match. 0 without words.
    int score_item(const filter_item& item, unsigned flags, fuzzy_scratch& scratch) const;
    // The same, and whether every word (or one of its variants) can be placed in the entry at
    // all. A word that cannot be placed cannot be once it is longer (each variant of a longer
    // word holds the shorter word or one of its variants in order), while one placed at too high
    // a cost can become cheap: an entry stays a candidate for the queries that extend this one
    // exactly while it is placeable.
    int score_item(const filter_item& item, unsigned flags, fuzzy_scratch& scratch,
                   bool& placeable) const;

    uint64_t longest_word = 0;
    std::vector<fuzzy_word> words;
};

// The cost of matching word in text (bonuses: one signed byte per code point of text); 0 for an
// empty word. Code points of text beyond the bonuses are not examined.
int fuzzy_score(usubstring word, usubstring text, substring bonuses, unsigned flags,
                fuzzy_scratch& scratch);
int fuzzy_score(usubstring word, usubstring text, substring bonuses, unsigned flags);

// The same cost, and the positions of the best match in marks: OR-ed in for a one-character word,
// assigned for longer ones, untouched when there is no match.
int fuzzy_score_positions(usubstring word, usubstring text, substring bonuses, match_mask* marks,
                          unsigned flags, fuzzy_scratch& scratch);
int fuzzy_score_positions(usubstring word, usubstring text, substring bonuses, match_mask* marks,
                          unsigned flags);

// Which code points of the entry the query matches, for drawing.
match_mask fuzzy_match_mask(const fuzzy_query& query, const filter_item& item, unsigned flags);

// Decodes text as `utf8_iterator` does into the scratch's code point array; the range lives until
// the scratch's next use.
usubstring fuzzy_decode(substring text, fuzzy_scratch& scratch);
