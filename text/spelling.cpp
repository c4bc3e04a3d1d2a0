#include "spelling.h"

// The word scanner tests only general categories (letters 0-4, Nd 8, Nl 9) and the simple case
// folding, so it allocates nothing and takes linear time in the scanned text.

#include "atom_table.h"
#include "case_folding.h"
#include "scope_query.h"
#include "unicode_category.h"

namespace {

bool is_letter(int32_t category) {
    return category >= uc_Lu && category <= uc_Lo;
}

bool is_apostrophe(char32_t c) {
    return c == U'\'' || c == U'\u2019';
}

} // namespace

usubstring next_spelling_word(usubstring range) {
    const char32_t* start = range.begin; // of the candidate
    bool ok = true;
    bool no_letter = true;
    const char32_t* p = range.begin;
    while (p < range.end) {
        char32_t c = *p;
        // An apostrophe inside the candidate joins the letters on its sides; the letter after it is
        // taken as it is, so "O'Neil" stays one word.
        if (is_apostrophe(c) && p != start && p + 1 < range.end &&
            is_letter(unicode_general_category(p[-1])) &&
            is_letter(unicode_general_category(p[1]))) {
            p += 2;
            continue;
        }
        int32_t category = unicode_general_category(c);
        bool letter = is_letter(category);
        if (!letter && category != uc_Nd && category != uc_Nl && c != U'_') {
            if (p != start && ok && !no_letter)
                return usubstring(start, p);
            start = p + 1;
            ok = true;
            no_letter = true;
            ++p;
            continue;
        }
        if (letter)
            no_letter = false;
        // Camel case, capitals, identifiers with underscores and text outside the Basic
        // Multilingual Plane are not prose: such runs are skipped, not marked.
        if (c > 0xFFFF || c == U'_' || (p != start && codepoint_to_lower(c) != c))
            ok = false;
        ++p;
    }
    if (p != start && ok && !no_letter)
        return usubstring(start, range.end);
    return usubstring(range.end, range.end);
}

void misspelled_word_spans(std::vector<uint32_t>& out, usubstring text, uint16_t mask) {
    usubstring rest = text;
    for (int i = 0; i < max_spelling_words && mask >> i; ++i) {
        usubstring word = next_spelling_word(rest);
        if (word.empty())
            return;
        if (mask & (1u << i)) {
            uint32_t start = static_cast<uint32_t>(word.begin - text.begin);
            uint32_t end = static_cast<uint32_t>(word.end - text.begin);
            out.push_back(end << 8 | (start & 0xff));
        }
        rest.begin = word.end;
    }
}

uint16_t SpellChecker::misspelled_word_mask(usubstring text) {
    if (text.empty() || !has_dictionary())
        return 0;
    uint16_t mask = 0;
    usubstring rest = text;
    for (int i = 0; i < max_spelling_words; ++i) {
        usubstring word = next_spelling_word(rest);
        if (word.empty())
            break;
        if (!is_correct_word(word))
            mask = static_cast<uint16_t>(mask | (1u << i));
        rest.begin = word.end;
    }
    return mask;
}

cached_selector::cached_selector() = default;

cached_selector::cached_selector(std::unique_ptr<ScopeSelector> selector)
    : m_selector(std::move(selector)) {}

cached_selector::~cached_selector() = default;

void cached_selector::set_selector(std::unique_ptr<ScopeSelector> selector) {
    m_selector = std::move(selector);
    m_verdicts.clear();
}

void SpellChecker::suggest(const std::string&, std::vector<std::string>&) {}

bool cached_selector::matches(const atom* scope) {
    if (!scope || !m_selector)
        return false;
    // A selector still waiting for its parser answers "no" for now only.
    if (!m_selector->parsed())
        return false;
    if (scope->id < 0)
        return m_selector->score(scope->text()) != 0;
    size_t id = static_cast<size_t>(scope->id);
    if (id >= m_verdicts.size())
        m_verdicts.resize(id + 1, verdict_unknown);
    uint8_t& verdict = m_verdicts[id];
    if (verdict == verdict_unknown)
        verdict = m_selector->score(scope->text()) != 0 ? verdict_match : verdict_no_match;
    return verdict == verdict_match;
}
