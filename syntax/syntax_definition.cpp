/*
 * Pools equal texts as single arena copies, and adds contexts to a compilation's map and worklist
 * together.
 */
#include "syntax_definition.h"

const char* text_pool::intern(substring text) {
    const char*& pooled = m_texts.find_or_insert(text);
    if (!pooled)
        pooled = arena_copy_cstring(text, *m_storage);
    return pooled;
}

ContextDefinition* context_map_insert(context_map& map, context_worklist& worklist, substring name,
                                      const ContextDefinition& context) {
    ContextDefinition& inserted = map.find_or_insert(name);
    inserted = context;
    // The worklist keeps this address, so it relies on map values staying put.
    worklist.emplace_back(name.to_string(), &inserted);
    return &inserted;
}
