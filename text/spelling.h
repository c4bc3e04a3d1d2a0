#pragma once
// Spell checking as the text model sees it: the word scanner, the 16-word misspelling masks that
// token records carry, and the scope selector that decides where words are checked. The checker
// that knows a dictionary lives in the editing subsystem above this one and derives from
// `SpellChecker`; the text model only holds it and asks for masks.
//
// A word is a run of letters, decimal digits and letter numbers with at least one letter, no
// underscore, no upper-case letter after its first character and no letter or digit outside the
// Basic Multilingual Plane; an apostrophe (U+0027 or U+2019) between two letters joins them into
// one word, and the letter after it is taken as it is ("O'Neil" is one word). Other runs are
// skipped rather than checked, and combining marks separate words.
//
// Thread-safety: a checker and a `cached_selector` belong to one thread at a time (the UI thread,
// which re-checks tokens while it re-lexes them). The free functions are pure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "usubstring.h"

struct atom;
class ScopeSelector;

// Only the first this many words of a token are checked and can be marked.
constexpr int max_spelling_words = 16;

// The next word in [range.begin, range.end): a subrange of `range`, or the empty range at
// range.end when no word is left. Scan on from the returned word's end for the following one.
usubstring next_spelling_word(usubstring range);

// Appends, for each word i (i < 16) of `text` whose bit is set in `mask`, the packed span
// (end << 8) | (start & 0xff), start and end being code-point offsets of the word in `text`. At
// most 16 values, in text order.
void misspelled_word_spans(std::vector<uint32_t>& out, usubstring text, uint16_t mask);

// The spell checker of one dictionary. Shared (SP) by every buffer that checks with it.
class SpellChecker : public ref_counted {
public:
    // Bit i set when word i of `text` (words as next_spelling_word finds them; only the first 16
    // count) is misspelled. 0 for an empty text and when no dictionary is loaded.
    uint16_t misspelled_word_mask(usubstring text);

    // Whether a dictionary is loaded; without one nothing is ever misspelled.
    virtual bool has_dictionary() const = 0;

    // Appends the dictionary's suggestions for `word` (UTF-8), best first, each as UTF-8. A
    // checker that cannot suggest appends nothing.
    virtual void suggest(const std::string& word, std::vector<std::string>& out);

protected:
    // Whether `word` (one word as next_spelling_word finds it) is spelled correctly. Called only
    // while has_dictionary() is true.
    virtual bool is_correct_word(usubstring word) = 0;
};

// A parsed scope selector with its verdict cached per scope id, for selectors asked about every
// token (the spelling selector). Without a selector it matches nothing.
class cached_selector {
public:
    cached_selector();
    explicit cached_selector(std::unique_ptr<ScopeSelector> selector);
    ~cached_selector();
    cached_selector(const cached_selector&) = delete;
    cached_selector& operator=(const cached_selector&) = delete;

    // Takes `selector` (null matches nothing) and forgets every verdict.
    void set_selector(std::unique_ptr<ScopeSelector> selector);
    // Forgets every verdict: the scope ids now name other scopes (the syntax changed).
    void reset_verdicts() { m_verdicts.clear(); }
    // Whether the selector scores above 0 for the scope path of `scope` (an interned scope of the
    // buffer's syntax). Computed once per scope id; a null scope matches nothing.
    bool matches(const atom* scope);

private:
    enum : uint8_t { verdict_unknown = 0, verdict_match = 1, verdict_no_match = 2 };

    std::unique_ptr<ScopeSelector> m_selector;
    std::vector<uint8_t> m_verdicts;
};
