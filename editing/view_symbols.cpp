/*
 * Turns preference metadata into scope selectors and uses them to list a buffer's named regions.
 * The rules constructor sorts the documents' settings into selector lists; collect_view_symbols
 * then asks the token storage for matching runs and passes each run's text through the best
 * transformation for its scope. Selectors, transformation texts and compiled expressions share one
 * index, so those lists must stay in step. Compiled expressions live in the rules object, which
 * later calls can reuse.
 */
#include "view_symbols.h"

#include <stdexcept>

#include "atom_table.h"
#include "log.h"
#include "meta_info_manager.h"
#include "plist.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "token_storage.h"

namespace {

// True for the integer 1 or the string "1" only: property lists written by hand often say
// <true/>, which older readers never honoured, so it must keep meaning "not shown".
bool symbol_setting_true(const plist_value& v) {
    if (v.kind() == plist_kind::integer)
        return v.integer() == 1;
    return v.is_string() && v.string() == substring("1");
}

void add_show_selector(const MetaInfoManager::document_entry& doc, const atom* key,
                       ScopeSelectorList& include, ScopeSelectorList& exclude) {
    const plist_value* v = doc.settings->dict().find(key);
    // An absent key adds the scope to neither list, while a present one always lands in one of
    // them: integer 0 excludes the scope instead of doing nothing.
    if (!v)
        return;
    (symbol_setting_true(*v) ? include : exclude).add(substring(doc.scope));
}

void add_transformation(const MetaInfoManager::document_entry& doc, const atom* key,
                        ScopeSelectorList& selectors, std::vector<ustring>& texts) {
    const plist_value* v = doc.settings->dict().find(key);
    if (!v || !v->is_string())
        return;
    // Selector and text are added together, and a value that is not a string adds neither, so the
    // index from best_match also finds the text.
    selectors.add(substring(doc.scope));
    texts.push_back(substring_to_ustring(v->string()));
}

// Which transformation (by index, -1 none) serves each scope id, scored once per id per call.
class transformation_cache {
public:
    // A slot holds -2 until it is scored. Doubling makes room for the id: 200 takes the table from
    // 64 to 128 to 256. Growth moves the slots, so a returned reference is good only until the
    // next call.
    int32_t& slot(const interned_scope* scope) {
        const size_t id = scope ? static_cast<size_t>(scope->id) : 0;
        while (id >= m_slots.size())
            m_slots.resize(m_slots.size() * 2, -2);
        return m_slots[id];
    }

private:
    // Must not start empty, since doubling a size of zero would never end the loop in slot.
    std::vector<int32_t> m_slots = std::vector<int32_t>(64, -2);
};

void apply_transformation(const interned_scope* scope, const ScopeSelectorList& selectors,
                          const std::vector<ustring>& texts,
                          std::vector<std::optional<std::vector<regex_transform>>>& compiled,
                          transformation_cache& cache, ustring& name) {
    if (selectors.empty())
        return;
    int32_t& index = cache.slot(scope);
    // `index` refers into the cache, so this stores the score for later runs of the same scope, a
    // negative "no match" included.
    if (index == -2)
        index = selectors.best_match(scope ? scope->text() : substring());
    if (index < 0)
        return;
    std::optional<std::vector<regex_transform>>& slot = compiled[static_cast<size_t>(index)];
    if (!slot) {
        // The slot is filled before parsing, so an exception leaves it set and the next run does
        // not parse again. With "s/a/A/;s/[/x/" the first entry survives and still applies.
        slot.emplace();
        try {
            parse_regex_transformations(usubstring(texts[static_cast<size_t>(index)]), *slot);
        } catch (const std::runtime_error& e) {
            log_line() << "regex error: " << e.what();
        }
    }
    apply_regex_transformations(*slot, name);
}

} // namespace

symbol_extraction_rules::symbol_extraction_rules(const MetaInfoManager& meta) {
    const startup_key_atoms& keys = startup_keys();
    const std::vector<MetaInfoManager::document_entry>& docs = meta.documents();
    for (const auto& doc : docs)
        add_show_selector(doc, keys.show_in_symbol_list, symbol_include, symbol_exclude);
    for (const auto& doc : docs)
        add_show_selector(doc, keys.show_in_indexed_symbol_list, definition_include,
                          definition_exclude);
    for (const auto& doc : docs)
        add_show_selector(doc, keys.show_in_indexed_reference_list, reference_include,
                          reference_exclude);
    for (const auto& doc : docs)
        add_transformation(doc, keys.symbol_transformation, symbol_transformation_selectors,
                           symbol_transformation_texts);
    for (const auto& doc : docs)
        add_transformation(doc, keys.symbol_index_transformation, index_transformation_selectors,
                           index_transformation_texts);
    // Sized once all texts are known: one empty optional each, so every index of a text is also a
    // valid slot.
    compiled_symbol_transformations.resize(symbol_transformation_texts.size());
    compiled_index_transformations.resize(index_transformation_texts.size());
}

std::vector<view_symbol> collect_view_symbols(TextBufferView& view,
                                              symbol_extraction_rules& rules) {
    TextBuffer& buffer = *view.buffer;
    std::vector<TokenStorage::scope_run> runs;
    buffer.storage().find_by_selector(rules.symbol_include, rules.symbol_exclude, runs);
    std::vector<view_symbol> out;
    out.reserve(runs.size());
    // The cached numbers are positions in the symbol transformation list, so this cache cannot
    // also serve the index transformations.
    transformation_cache cache;
    for (const TokenStorage::scope_run& run : runs) {
        const SelectionRegion region(run.a, run.b);
        ustring name = buffer.substr(region);
        apply_transformation(run.scope, rules.symbol_transformation_selectors,
                             rules.symbol_transformation_texts,
                             rules.compiled_symbol_transformations, cache, name);
        // The region stays that of the original text, however the transformation changed the name.
        if (!name.empty())
            out.push_back({region, ustring_to_string(name)});
    }
    return out;
}

std::vector<view_symbol> extract_view_symbols(TextBufferView& view, const MetaInfoManager& meta) {
    // These rules end with the call, so expressions are compiled anew each time; callers that ask
    // repeatedly do better to keep a rules object.
    symbol_extraction_rules rules(meta);
    return collect_view_symbols(view, rules);
}
