// Scope queries over a TokenStorage: the scope at a position, selector scores, the region of one
// scope, the tokens of a region, and runs of tokens chosen by selector lists.
//
// Position queries lex only up to what they read; queries over the whole text lex all of it first.
// Parsed selectors are cached per storage by their text; the list queries cache their verdict per
// scope id for the length of one query.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "atom_table.h"
#include "log.h"
#include "scope_query.h"
#include "selection_region.h"
#include "token_tree.h"

namespace {

using node = TokenStorage::node;

// Null until set_scope_selector_parser installs one. It is atomic because selectors may be made
// and scored on one thread while another installs the parser.
std::atomic<scope_selector_parser> g_parser{nullptr};

// Stands in for a text the parser rejects. A score of 0 means "no match" throughout these queries,
// so such a selector can be listed, cached and scored like any other.
class never_matching_selector final : public ScopeSelector {
public:
    uint64_t score(substring) const override { return 0; }
};

// Turns a null from the parser into a selector that matches nothing, so callers can dereference
// the result without a check.
std::unique_ptr<ScopeSelector> parse_with(scope_selector_parser parser, substring text) {
    std::unique_ptr<ScopeSelector> result = parser(text);
    if (!result)
        result = std::make_unique<never_matching_selector>();
    return result;
}

// A selector made before any parser was installed: it parses its text on the first use after one
// is. Until then a use is a fault of the program's start-up, logged once, never a silent "no".
class deferred_selector final : public ScopeSelector {
public:
    // The text is copied because a substring only points at the caller's characters, while the
    // parse may come much later.
    explicit deferred_selector(substring text) : m_text(text.begin, text.size()) {}

    uint64_t score(substring scope_path) const override {
        const ScopeSelector* selector = resolve();
        return selector ? selector->score(scope_path) : 0;
    }
    bool parsed() const override { return resolve() != nullptr; }

private:
    // Parses at most once. The first load is the lock-free path for every use after the parse;
    // only uses before it take the lock. The selector keeps the parser it was parsed with, even if
    // another is installed later.
    const ScopeSelector* resolve() const {
        if (const ScopeSelector* selector = m_parsed.load(std::memory_order_acquire))
            return selector;
        std::lock_guard<std::mutex> guard(m_lock);
        // Another thread may have finished the parse while this one waited for the lock.
        if (m_selector)
            return m_selector.get();
        scope_selector_parser parser = g_parser.load();
        if (!parser) {
            if (!m_reported) {
                m_reported = true;
                log_line() << "error: the scope selector \"" << m_text
                           << "\" was used before a selector parser was installed; it matches "
                              "nothing until one is";
            }
            // The failure is not remembered, so the next use looks for a parser again.
            return nullptr;
        }
        m_selector = parse_with(parser, substring(m_text));
        // Stored only once the selector is fully built. The release pairs with the acquire load
        // above, so a thread that sees the pointer without the lock also sees the object behind
        // it.
        m_parsed.store(m_selector.get(), std::memory_order_release);
        return m_selector.get();
    }

    std::string m_text;
    mutable std::mutex m_lock;
    // Owns the parsed selector and is read and written under m_lock; m_parsed is the same pointer
    // for readers without the lock.
    mutable std::unique_ptr<ScopeSelector> m_selector;
    mutable std::atomic<const ScopeSelector*> m_parsed{nullptr};
    mutable bool m_reported = false;
};

// A visible token by (node, index), stepping over phantoms.
struct token_cursor {
    // Null until cursor_at succeeds; token() and end() must not be called before that.
    node* n = nullptr;
    uint32_t i = 0;
    int64_t start = 0; // text position of the token's first code point

    const TokenRecord* token() const { return n->tokens[i]; }
    int64_t end() const { return start + token()->length; }

    // The step is tried on copies, so a failed one leaves the cursor on the last visible token.
    bool next() {
        node* m = n;
        uint32_t k = i + 1;
        if (!skip_to_visible(m, k))
            return false;
        // Must come before n and i change, because end() reads the token being left.
        start = end();
        n = m;
        i = k;
        return true;
    }
    bool prev() {
        if (!step_back_to_visible(n, i))
            return false;
        // The cursor already stands on the earlier token, so its own length is taken off: from a
        // token at 5 back to one of length 3 gives 2.
        start -= token()->length;
        return true;
    }
};

// The visible token holding the iterator's code point; false at the end of the text.
bool cursor_at(const TokenStorage::iterator& it, token_cursor& out) {
    if (it.at_end() || it.index >= it.current->token_count)
        return false;
    out.n = it.current;
    out.i = it.index;
    // Steps back from inside the token to its start: position 6 at offset 1 gives 5.
    out.start = it.position - it.offset;
    return true;
}

// A token without a scope is scored and compared as an empty path.
substring scope_text(const interned_scope* scope) {
    return scope ? scope->text() : substring();
}

// Whether `path` is at least as long as `prefix` and begins with it.
bool extends(substring path, substring prefix) {
    // The sizes are compared first, so memcmp never reads past the end of a shorter path.
    return path.size() >= prefix.size() &&
           std::memcmp(path.begin, prefix.begin, prefix.size()) == 0;
}

// Counts equal leading characters without regard to where scope names end: "source.c" and
// "source.d" share 7.
size_t common_prefix(substring a, substring b) {
    size_t n = std::min(a.size(), b.size());
    size_t k = 0;
    while (k < n && a.begin[k] == b.begin[k])
        ++k;
    return k;
}

} // namespace

void set_scope_selector_parser(scope_selector_parser parser) {
    g_parser.store(parser);
}

std::unique_ptr<ScopeSelector> parse_text_scope_selector(substring text) {
    if (scope_selector_parser parser = g_parser.load())
        return parse_with(parser, text);
    return std::make_unique<deferred_selector>(text);
}

// The index of the highest score, or -1 when every score is 0. The comparison is strict, so a tie
// goes to the earlier selector: scores 0, 7, 7 give 1.
int ScopeSelectorList::best_match(substring scope_path) const {
    int best = -1;
    uint64_t best_score = 0;
    for (size_t k = 0; k < m_selectors.size(); ++k) {
        uint64_t s = m_selectors[k]->score(scope_path);
        if (s > best_score) {
            best_score = s;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// An empty list matches nothing, so an empty exclude list excludes nothing.
bool ScopeSelectorList::matches_any(substring scope_path) const {
    for (const auto& s : m_selectors) {
        if (s->score(scope_path) != 0)
            return true;
    }
    return false;
}

// The text is copied into a key only on a miss. Texts that do not parse are cached too, as
// selectors that never match. The reference points into the cache's entry and must not outlive it.
const ScopeSelector& TokenStorage::parsed_selector(substring text) {
    std::string_view key(text.begin, text.size());
    auto it = m_selector_cache.find(key);
    if (it == m_selector_cache.end())
        it = m_selector_cache.emplace(std::string(key), parse_text_scope_selector(text)).first;
    return *it->second;
}

const interned_scope* TokenStorage::scope_of(const iterator& it) const {
    if (it.at_end())
        return m_syntax->main_scope();
    const TokenRecord* t = it.token();
    return t ? t->scope : m_syntax->main_scope();
}

// The scope is interned even when there is no styler; the result is then null.
const Style* TokenStorage::style_for_scope_string(substring scope) {
    // One lock across compiling and interning: the syntax's table grows only under it.
    lexing_guard guard(m_syntax.get());
    if (!m_syntax->is_compiled())
        m_syntax->compile();
    const interned_scope* interned = m_syntax->intern_scope(scope);
    return m_styler ? m_styler->style_for_scope(interned) : nullptr;
}

const interned_scope* TokenStorage::scope_at(int64_t pos) {
    int64_t total = size();
    // The position just past the last code point answers for that code point: in a text of 13,
    // position 13 is read as 12. An empty text keeps position 0, and scope_of then falls back to
    // the main scope.
    if (pos > 0 && pos == total)
        --pos;
    tokenize_up_to(pos);
    ensure_compiled();
    return scope_of(seek(pos));
}

uint64_t TokenStorage::score_selector(int64_t pos, substring selector) {
    const interned_scope* scope = scope_at(pos);
    return parsed_selector(selector).score(scope_text(scope));
}

SelectionRegion TokenStorage::extract_scope(int64_t pos, bool at_position) {
    int64_t total = size();
    tokenize_up_to(total);
    // Chooses the code point at pos or the one before it: for pos 5 that is 5 or 4. The clamp
    // keeps position 0 on the first code point.
    int64_t q = at_position ? pos : std::max<int64_t>(pos - 1, 0);
    token_cursor here;
    if (!cursor_at(seek(q), here))
        return SelectionRegion(0, total);
    substring path = scope_text(here.token()->scope);
    token_cursor left = here;
    token_cursor right = here;
    // Widens [left, right] while the neighbouring paths begin with prefix. Each side moves a copy
    // and commits it only after the test, so the first token that fails stays outside. Returns
    // whether anything was added.
    auto grow = [&](substring prefix) {
        bool added = false;
        for (token_cursor c = left; c.prev() && extends(scope_text(c.token()->scope), prefix);) {
            left = c;
            added = true;
        }
        for (token_cursor c = right; c.next() && extends(scope_text(c.token()->scope), prefix);) {
            right = c;
            added = true;
        }
        return added;
    };
    if (!grow(path)) {
        // Alone: grow along the neighbour that shares the longer leading part of the path.
        token_cursor before = here;
        token_cursor after = here;
        size_t shared_before =
            before.prev() ? common_prefix(scope_text(before.token()->scope), path) : 0;
        size_t shared_after =
            after.next() ? common_prefix(scope_text(after.token()->scope), path) : 0;
        // An equal share on both sides, including none at all, gives no side to prefer, and the
        // token stays alone.
        if (shared_before != shared_after) {
            const token_cursor& wider = shared_before > shared_after ? before : after;
            // Uses the neighbour's whole path, not just the shared part, so that neighbour is
            // taken in and further tokens must continue its path.
            grow(scope_text(wider.token()->scope));
        }
    }
    return SelectionRegion(left.start, right.end());
}

// Tokens are returned whole, not clipped: with tokens [5,7) and [7,9), the region 6 to 8 gives
// both. An empty region inside the text still gives the token it lies in.
std::vector<TokenStorage::scope_run> TokenStorage::tokens_in_region(const SelectionRegion& region) {
    tokenize_up_to(size());
    std::vector<scope_run> out;
    token_cursor c;
    if (!cursor_at(seek(region.begin()), c))
        return out;
    for (;;) {
        out.push_back({c.start, c.end(), -1.0, c.token()->scope});
        if (c.end() >= region.end() || !c.next())
            break;
    }
    return out;
}

// Returns the start of the nearest matching token, or -1. Searching backward begins with the token
// holding pos; searching forward skips it unless it starts exactly at pos. Lone slashes are passed
// over both ways, lone spaces only forward.
int64_t TokenStorage::find_scope_match(int64_t pos, substring selector, bool forward,
                                       int64_t limit) {
    tokenize_up_to(forward ? pos + limit : pos);
    const ScopeSelector& s = parsed_selector(selector);
    token_cursor c;
    bool found = cursor_at(seek(pos), c);
    auto single = [](const TokenRecord* t, char32_t ch) {
        return t->length == 1 && t->chars()[0] == ch;
    };
    if (forward) {
        int64_t bound = pos + limit;
        for (; found; found = c.next()) {
            const TokenRecord* t = c.token();
            if (c.start >= pos && s.score(scope_text(t->scope)) != 0 && !single(t, U'/') &&
                !single(t, U' '))
                return c.start;
            // Checked after the match, so a token that starts before the bound and crosses it
            // still counts.
            if (c.end() >= bound)
                break;
        }
        return -1;
    }
    int64_t bound = pos - limit;
    while (found) {
        const TokenRecord* t = c.token();
        if (s.score(scope_text(t->scope)) != 0 && !single(t, U'/'))
            return c.start;
        // The starting token is tested whatever the limit; earlier ones only if they start after
        // the bound. From 12 with limit 3, a token at 10 is tested and one at 9 is not.
        if (!c.prev() || !(bound < c.start))
            break;
    }
    return -1;
}

// One pass over all tokens, joining adjacent matches into runs appended to out. The value argument
// decides whether a verdict may continue the open run and how a new run is built.
template <class Run, class Value>
void TokenStorage::find_runs(const ScopeSelectorList& include, const ScopeSelectorList& exclude,
                             std::vector<Run>& out, Value value) {
    if (include.empty())
        return;
    tokenize_up_to(size());
    // Indexed by scope id: -2 is not yet worked out, -1 is no match or excluded, and anything else
    // is the index of the winning include selector.
    std::vector<int32_t> verdicts(64, -2);
    Run run;
    bool open = false;
    int32_t run_verdict = -1;
    int64_t pos = 0;
    for (node* n = m_first; n; n = n->next) {
        for (uint32_t k = 0; k < n->token_count; ++k) {
            const TokenRecord* t = n->tokens[k];
            if (t->is_phantom())
                continue;
            int64_t start = pos;
            pos += t->length;
            size_t id = t->scope ? static_cast<size_t>(t->scope->id) : 0;
            while (id >= verdicts.size())
                verdicts.resize(verdicts.size() * 2, -2);
            // Bound only after the table has grown, since a resize would leave the reference
            // dangling.
            int32_t& verdict = verdicts[id];
            if (verdict == -2) {
                substring path = scope_text(t->scope);
                verdict = include.best_match(path);
                if (verdict != -1 && exclude.matches_any(path))
                    verdict = -1;
            }
            if (verdict == -1)
                continue;
            // pos also advances over rejected tokens, so a gap shows as run.b != start: a run
            // ending at 2 is not continued by a token at 9.
            if (open && run.b == start && value.extends(run_verdict, verdict)) {
                run.b = pos;
                continue;
            }
            if (open)
                out.push_back(run);
            run = value.make(start, pos, t, verdict);
            run_verdict = verdict;
            open = true;
        }
    }
    // The last run has no later token to push it out.
    if (open)
        out.push_back(run);
}

void TokenStorage::find_by_selector(const ScopeSelectorList& include,
                                    const ScopeSelectorList& exclude, std::vector<scope_run>& out) {
    struct by_scope {
        // Every adjacent match joins, so a run may span several scopes; it carries the scope of
        // its first token.
        bool extends(int32_t, int32_t) const { return true; }
        scope_run make(int64_t a, int64_t b, const TokenRecord* t, int32_t) const {
            return {a, b, -1.0, t->scope};
        }
    };
    find_runs(include, exclude, out, by_scope{});
}

void TokenStorage::find_by_selector_index(const ScopeSelectorList& include,
                                          const ScopeSelectorList& exclude,
                                          std::vector<selector_run>& out) {
    struct by_index {
        // A run breaks where another selector wins, even with no gap in the text.
        bool extends(int32_t run, int32_t verdict) const { return run == verdict; }
        selector_run make(int64_t a, int64_t b, const TokenRecord*, int32_t verdict) const {
            return {a, b, -1.0, verdict};
        }
    };
    find_runs(include, exclude, out, by_index{});
}

namespace {

// The parsed "source - comment", made on first use by each thread that lays text out (in practice
// the UI thread) and again only when another selector parser is installed.
struct source_code_selector {
    scope_selector_parser parser = nullptr;
    std::unique_ptr<ScopeSelector> selector;
};

const ScopeSelector& source_code_selector_for_this_thread() {
    thread_local source_code_selector cached;
    scope_selector_parser parser = g_parser.load();
    // The parser is compared as well, so a deferred selector made while none was installed is
    // replaced by a parsed one once it is.
    if (!cached.selector || cached.parser != parser) {
        cached.parser = parser;
        cached.selector = parse_text_scope_selector(substring("source - comment"));
    }
    return *cached.selector;
}

} // namespace

// The answer is kept in the record's flags. flag_source_known separates "not asked yet" from
// "asked, and no", so the selector is scored only until an answer has been stored.
bool TokenStorage::matches_source_code(TokenRecord* record) {
    if (!(record->flags & TokenRecord::flag_source_known)) {
        const ScopeSelector& selector = source_code_selector_for_this_thread();
        // Without a parser yet, the answer is not one to keep.
        if (!selector.parsed())
            return false;
        bool source = selector.score(scope_text(record->scope)) != 0;
        record->flags |= TokenRecord::flag_source_known;
        if (source)
            record->flags |= TokenRecord::flag_source;
        else
            record->flags &= static_cast<uint8_t>(~TokenRecord::flag_source);
    }
    return (record->flags & TokenRecord::flag_source) != 0;
}
