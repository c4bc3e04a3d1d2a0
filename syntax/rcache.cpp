/*
 * Turns a syntax's compiled pattern sets into a cache file body and back. On reading, the decoded
 * body is parsed whole before the syntax's map is touched, so a refused file leaves the map as it
 * was. On writing, the map is first pruned to the sets the matchers point at, then serialised, so
 * writing must follow the build that sets those matchers.
 */
#include "rcache.h"

#include <unordered_set>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "compiled_syntax.h"
#include "regex_instruction.h"

namespace {

// The least a stored set takes: its six counts.
constexpr size_t min_set_bytes = 6 * 4;

} // namespace

cache_key rcache_key() {
    cache_key key;
    key.version = k_regex_compiler_version;
    key.identity1 = k_regex_stored_form_version;
    return key;
}

bool read_rcache_body(substring body, std::vector<SP<SharedPatternSet>>& sets) {
    sets.clear();
    byte_reader in(body);
    uint32_t count = in.read_u32();
    // The division bounds the count before memory is reserved for it: with 100 bytes left, 100 /
    // 24 gives 4, so a count of 5 is refused.
    if (in.overran() || count > in.remaining() / min_set_bytes)
        return false;
    sets.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        SP<SharedPatternSet> set = make_sp<SharedPatternSet>();
        if (!set->set.read(in)) {
            sets.clear();
            return false;
        }
        sets.push_back(std::move(set));
    }
    if (in.overran() || !in.at_end()) {
        sets.clear();
        return false;
    }
    return true;
}

void write_rcache_body(const std::vector<const SharedPatternSet*>& sets, byte_buffer& out) {
    out.write_u32(static_cast<uint32_t>(sets.size()));
    for (const SharedPatternSet* set : sets)
        set->set.write(out);
}

size_t read_rcache(const std::string& cache_path, resource_loader* loader, CompiledSyntax& syntax) {
    if (cache_path.empty() || !loader)
        return 0;
    char_buffer body;
    if (!read_cache_file(*loader, substring(cache_path), rcache_magic, rcache_key(), body))
        return 0;
    std::vector<SP<SharedPatternSet>> sets;
    if (!read_rcache_body(substring(body.data(), body.data() + body.size()), sets))
        return 0;
    for (SP<SharedPatternSet>& set : sets) {
        // The key is copied out first because the next line moves the set away.
        std::vector<regex_pattern_entry> key = set->set.entries();
        syntax.pattern_sets()[std::move(key)] = share_pattern_set(std::move(set));
    }
    // Moved-from elements still count here, and two sets with equal pattern lists count twice
    // though they share one map entry.
    return sets.size();
}

void write_rcache(const std::string& cache_path, resource_loader* loader, CompiledSyntax& syntax) {
    // With no set added, neither map nor file is pruned; unused entries stay until a build adds
    // one.
    if (cache_path.empty() || !loader || syntax.sets_added == 0)
        return;
    // Only the sets this definition's matchers run are kept: an entry of a pattern list that
    // changed (or of a context that went away) is dropped here.
    std::unordered_set<const SharedPatternSet*> used;
    for (const CompiledContext* context : syntax.contexts())
        for (const ContextMatcher* m :
             {&context->matcher, &context->away_matcher, &context->later_matcher,
              &context->later_away_matcher, &context->while_matcher, &context->while_away_matcher})
            if (const SharedPatternSet* set = m->pattern_set())
                used.insert(set);
    pattern_set_map& map = syntax.pattern_sets();
    std::vector<const SharedPatternSet*> kept;
    // Sets are matched by address, not by pattern list. The pointers in kept are borrowed from the
    // map, so its entries must outlive the write below.
    for (auto it = map.begin(); it != map.end();) {
        if (used.count(it->second.get())) {
            kept.push_back(it->second.get());
            ++it;
        } else {
            it = map.erase(it);
        }
    }
    // An existing file is left as it is, not replaced by an empty one.
    if (kept.empty())
        return;
    byte_buffer body;
    body.reserve(256);
    write_rcache_body(kept, body);
    write_cache_file(*loader, substring(cache_path), rcache_magic, rcache_key(), body.str());
}
