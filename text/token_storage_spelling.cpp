// Spelling marks of a TokenStorage: every interned record carries the misspelling mask of its
// words, and every tree node the number of misspelled words of its tokens with the sum over its
// subtree, so the misspelled words of a large text are listed without visiting clean nodes.
//
// A mask is computed when its record is created (intern_token) and recomputed for every record
// when the checker, the selector or the dictionary changes; records are shared, so a recheck costs
// one dictionary lookup per distinct word-bearing token, not per occurrence.

#include <bit>

#include "region_set.h"
#include "scope_query.h"
#include "selection_region.h"
#include "token_tree.h"

const char* const TokenStorage::default_spelling_selector =
    "markup.raw, source string.quoted - punctuation - meta.preprocessor.c.include, source comment "
    "- source comment.block.preprocessor, -(source, constant, keyword, storage, support, variable, "
    "markup.underline.link, meta.tag)";

uint16_t TokenStorage::spelling_mask(const TokenRecord* record) {
    if (!m_spell_checker ||
        (record->flags & (TokenRecord::flag_whitespace | TokenRecord::flag_phantom)))
        return 0;
    if (!m_spelling_selector.matches(record->scope))
        return 0;
    return m_spell_checker->misspelled_word_mask(record->text());
}

void TokenStorage::recompute_spelling() {
    // A pass over every record anyway: the replaced table's are moved first.
    move_intern_slice(UINT32_MAX);
    for (uint32_t s = 0; s < m_intern_capacity; ++s) {
        if (TokenRecord* r = m_intern_slots[s])
            r->misspelled_mask = spelling_mask(r);
    }
    for (node* n = m_first; n; n = n->next)
        n->recount_misspelled();
}

void TokenStorage::set_spelling(SP<SpellChecker> checker, substring selector) {
    bool changed = false;
    if (checker.get() != m_spell_checker.get()) {
        m_spell_checker = std::move(checker);
        changed = true;
    }
    if (std::string_view(selector.begin, selector.size()) != m_spelling_selector_text) {
        m_spelling_selector_text.assign(selector.begin, selector.size());
        m_spelling_selector.set_selector(parse_text_scope_selector(m_spelling_selector_text));
        changed = true;
    }
    if (changed)
        recompute_spelling();
}

void TokenStorage::recheck_spelling() {
    recompute_spelling();
}

int32_t TokenStorage::misspelled_count() const {
    m_root->update_counts();
    return m_root->total_misspelled();
}

void TokenStorage::misspelled_regions(RegionSet& out) const {
    out.reserve(out.size() + static_cast<size_t>(misspelled_count()));
    std::vector<uint32_t> spans;
    int64_t pos = 0;
    for (const node* n = m_first; n; n = n->next) {
        if (n->misspelled == 0) {
            pos += n->characters;
            continue;
        }
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            if (t->misspelled_mask) {
                spans.clear();
                misspelled_word_spans(spans, t->text(), t->misspelled_mask);
                for (uint32_t span : spans)
                    out.append_unmerged(SelectionRegion(pos + (span & 0xff), pos + (span >> 8)));
            }
            pos += t->length;
        }
    }
}
