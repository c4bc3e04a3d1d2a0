/*
 * Compiles the flat contexts of a syntax into contexts with patterns, scope paths and regex
 * matchers, and builds the tree of lexer states used while lexing. build_compiled_syntax first
 * makes one context per flat context, then fills in patterns, targets and matchers, and last makes
 * the start state. States grow on demand: child_state and named_child_state look up a push in the
 * parent's maps and make the state only when it is new. Contexts whose pops or line conditions
 * refer back to captured groups get their matchers in specialise, per captured text. Names,
 * regexes and paths are interned in tables owned by CompiledSyntax, so its contexts and states
 * must not outlive it.
 */
#include "compiled_syntax.h"

#include <cctype>
#include <cstring>

#include "log.h"
#include "murmur_hash.h"
#include "parse_exception.h"
#include "rcache.h"
#include "regex_error.h"
#include "syntax_definition.h"
#include "unicode.h"

namespace {

// Lets append_name treat a missing path as an empty one.
substring path_text(const interned_scope* path) {
    return path ? path->text() : substring("");
}

// The atom of a pooled text, or null when the text is missing or empty.
const atom* intern_name(atom_table& table, const char* text) {
    if (!text || !*text)
        return nullptr;
    return table.intern(substring(text));
}

} // namespace

// Tracks whether the previous character was an unpaired backslash. In the regex text \\1 the first
// backslash sets the flag and the second clears it, so the 1 is a plain digit and the answer is
// false. A \0 counts as well, and so does a digit escape inside a character class.
bool regex_has_back_reference(substring regex) {
    bool escaped = false;
    for (const char* p = regex.begin; p < regex.end; ++p) {
        if (escaped) {
            if (*p >= '0' && *p <= '9')
                return true;
            escaped = false;
        } else if (*p == '\\') {
            escaped = true;
        }
    }
    return false;
}

namespace {

// Calls `anchor(p)` for each \G (or \A, with `letter` 'A') outside a character class (p at its
// backslash).
template <typename F> void for_each_anchor(substring regex, char letter, F anchor) {
    // Classes can nest, as in [a[bc]], so a depth is kept rather than a flag; anchors count only
    // at depth 0.
    int32_t class_depth = 0;
    for (const char* p = regex.begin; p < regex.end; ++p) {
        if (*p == '\\') {
            if (p + 1 < regex.end && p[1] == letter && class_depth == 0)
                anchor(p);
            // Steps over the escaped character, so that \[ opens no class and the G in \\G is not
            // taken for an anchor.
            ++p;
        } else if (*p == '[') {
            ++class_depth;
            // A "]" first in a class (after an optional "^") is a member.
            if (p + 1 < regex.end && p[1] == '^')
                ++p;
            if (p + 1 < regex.end && p[1] == ']')
                ++p;
        } else if (*p == ']' && class_depth > 0) {
            // The depth test in the condition keeps a literal "]" outside a class from taking the
            // depth below zero.
            --class_depth;
        }
    }
}

bool regex_has_anchor(substring regex, char letter) {
    bool found = false;
    for_each_anchor(regex, letter, [&](const char*) { found = true; });
    return found;
}

// Copies the stretches between anchors and puts a class that fits no character in place of each
// one. With letter G, a\Gb becomes a[^\s\S]b: "a" is copied, the class is added, and the tail "b"
// follows after the loop. Replacing the anchor rather than deleting it makes only the alternatives
// that need it fail.
std::string regex_without_anchor(substring regex, char letter) {
    std::string out;
    const char* copied = regex.begin;
    for_each_anchor(regex, letter, [&](const char* p) {
        out.append(copied, p);
        out += "[^\\s\\S]";
        // Two bytes on: the backslash and the letter.
        copied = p + 2;
    });
    out.append(copied, regex.end);
    return out;
}

// The context's sources with the chosen anchors of its TextMate patterns never matching.
std::vector<PatternSource> sources_without(CompiledContext& context,
                                           const std::vector<PatternSource>& sources,
                                           bool search_anchor, bool start_anchor) {
    // Works on a copy in the same order, because out[i] and context.patterns[i] must describe the
    // same pattern.
    std::vector<PatternSource> out = sources;
    for (size_t i = 0; i < out.size(); ++i) {
        // Patterns that are not TextMate rules keep their anchors as written.
        if (!context.patterns[i].textmate_rules)
            continue;
        std::string text = out[i].text.to_string();
        if (search_anchor)
            text = regex_without_anchor(substring(text), 'G');
        if (start_anchor)
            text = regex_without_anchor(substring(text), 'A');
        // A source holds only a view of its text, and the local string dies at the end of this
        // pass, so a changed regex is interned in the owner's table. An unchanged one keeps its
        // old text.
        if (text != out[i].text.view())
            out[i].text = context.owner->regex_table().intern(substring(text))->text();
    }
    return out;
}

} // namespace

bool regex_has_search_anchor(substring regex) {
    return regex_has_anchor(regex, 'G');
}

std::string regex_without_search_anchor(substring regex) {
    return regex_without_anchor(regex, 'G');
}

bool regex_has_start_anchor(substring regex) {
    return regex_has_anchor(regex, 'A');
}

// Builds the extra matchers for positions where \G or \A of TextMate patterns must not match. The
// sources must run parallel to context.patterns. When set_key is given, the same anchors are taken
// out of the key list too, so that the key still corresponds to the patterns being built.
void build_away_matcher(CompiledContext& context, const std::vector<PatternSource>& sources,
                        int32_t mode, const std::vector<PatternSource>* set_key) {
    bool search_anchor = false;
    bool start_anchor = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!context.patterns[i].textmate_rules)
            continue;
        search_anchor = search_anchor || regex_has_search_anchor(sources[i].text);
        start_anchor = start_anchor || regex_has_start_anchor(sources[i].text);
    }
    // Both flags are set even when false, which also overwrites the values a copied context
    // brought along from its original.
    context.has_away_matcher = search_anchor;
    context.has_later_matchers = start_anchor;
    auto build = [&](ContextMatcher& matcher, bool without_search, bool without_start) {
        std::vector<PatternSource> key;
        if (set_key)
            key = sources_without(context, *set_key, without_search, without_start);
        build_context_matcher(matcher,
                              sources_without(context, sources, without_search, without_start),
                              mode, *context.owner, set_key ? &key : nullptr);
    };
    if (search_anchor)
        build(context.away_matcher, true, false);
    // With \G alone only away_matcher is built; with \A alone the two later matchers are built
    // from the same texts, as there is no \G to take out; with both, three matchers exist.
    if (start_anchor) {
        build(context.later_matcher, false, true);
        build(context.later_away_matcher, true, true);
    }
}

void build_while_matchers(CompiledContext& context, substring condition_text) {
    // A condition may match the empty string (a look-ahead, a blank line).
    std::vector<PatternSource> condition{PatternSource{condition_text, 0, -1}};
    // Without a \G in the condition the away matcher gets the same text as the normal one, so both
    // are there to use whatever the condition holds.
    std::vector<PatternSource> away = condition;
    if (regex_has_search_anchor(condition_text))
        away[0].text = context.owner->regex_table()
                           .intern(substring(regex_without_search_anchor(condition_text)))
                           ->text();
    build_context_matcher(context.while_matcher, condition, 0, *context.owner);
    build_context_matcher(context.while_away_matcher, away, 0, *context.owner);
}

// A quick test for $ or ${ followed by a digit. It may say yes to text that
// substitute_name_references then leaves alone: ${1} passes here, but without a case change it is
// not replaced.
bool scope_name_has_reference(substring name) {
    for (const char* p = name.begin; p + 1 < name.end; ++p)
        if (*p == '$' &&
            (std::isdigit(static_cast<unsigned char>(p[1])) ||
             (p[1] == '{' && p + 2 < name.end && std::isdigit(static_cast<unsigned char>(p[2])))))
            return true;
    return false;
}

// Puts captured texts into a scope name. With group 1 "Foo", "meta.$1" gives "meta.Foo" and
// "meta.${1:/downcase}" gives "meta.foo". A name without references comes back as the same atom;
// otherwise the result is interned, even when it ends up empty.
const atom* CompiledSyntax::substitute_name_references(const atom* name, usubstring match,
                                                       const std::vector<usubstring>& captures) {
    if (!name || !scope_name_has_reference(name->text()))
        return name;
    substring text = name->text();
    std::string out;
    for (const char* p = text.begin; p < text.end;) {
        const char* q = p + 1;
        bool braces = q < text.end && *q == '{';
        // An ordinary character, or a "$" at the very end, is copied as it stands.
        if (*p != '$' || q >= text.end) {
            out.push_back(*p++);
            continue;
        }
        // Adds one when there is a brace, so that q stands on the first digit in both forms.
        q += braces;
        size_t group = 0;
        // At most six digits are read, which keeps the group number small; further digits stay in
        // the name as plain text.
        const char* digits = q;
        while (q < text.end && std::isdigit(static_cast<unsigned char>(*q)) && q - digits < 6)
            group = group * 10 + static_cast<size_t>(*q++ - '0');
        int change = 0; // 1 downcase, 2 upcase
        if (braces) {
            // Inside braces only the two case changes are accepted, and q moves past the closing
            // brace. With anything else q goes back to digits, which the test below reads as "no
            // reference".
            substring rest(q, text.end);
            if (rest.view().starts_with(":/downcase}"))
                change = 1, q += 11;
            else if (rest.view().starts_with(":/upcase}"))
                change = 2, q += 9;
            else
                q = digits; // not a reference
        }
        // Only the "$" is copied here; the loop then takes the rest of the text character by
        // character, so an unknown group such as $9 stays in the name as written.
        if (q == digits || group > captures.size()) {
            out.push_back(*p++);
            continue;
        }
        usubstring captured = group == 0 ? match : captures[group - 1];
        // A group that took no part in the match has a null begin and gives an empty text.
        std::string piece = captured.begin ? utf32_to_string(captured) : std::string();
        // Leading dots are dropped, so "a.$1" with the group ".b" gives "a.b" and not "a..b". A
        // text of dots alone becomes empty.
        size_t dots = piece.find_first_not_of('.');
        piece.erase(0, dots == std::string::npos ? piece.size() : dots);
        for (char& c : piece)
            if (change)
                c = static_cast<char>(change == 1 ? std::tolower(static_cast<unsigned char>(c))
                                                  : std::toupper(static_cast<unsigned char>(c)));
        out += piece;
        p = q;
    }
    return m_name_table.intern(substring(out));
}

// Counts blanks, which works because append_name puts one after each name: "a b " has two names. A
// null path has none. A scope written as "a b" in one piece therefore counts as two.
int32_t scope_path_name_count(const interned_scope* path) {
    if (!path)
        return 0;
    int32_t n = 0;
    for (char c : path->text().view())
        n += c == ' ';
    return n;
}

// Frees a state and its descendants from both child maps. It uses a stack of its own instead of
// recursion, so that a long chain of nested pushes cannot exhaust the call stack.
void LexerState::destroy_tree(LexerState* root) {
    if (!root)
        return;
    std::vector<LexerState*> stack{root};
    while (!stack.empty()) {
        LexerState* state = stack.back();
        stack.pop_back();
        // The child pointers are put on the stack before their parent is deleted, since only the
        // parent's maps hold them.
        for (auto& child : state->children)
            stack.push_back(child.second);
        for (auto& child : state->named_children)
            stack.push_back(child.second);
        state->children.clear();
        state->named_children.clear();
        delete state;
    }
}

// Hashes the key by its size in bytes, not up to a terminator, as specialise puts zero characters
// between the groups.
size_t CompiledSyntax::specialised_key_hash::operator()(
    const std::pair<CompiledContext*, ustring>& key) const {
    size_t p = reinterpret_cast<size_t>(key.first);
    uint32_t m = murmur_hash2(key.second.data(),
                              static_cast<int32_t>(key.second.size() * sizeof(char32_t)), 7);
    return p ^ (m + 0x9E3779B9u + (p << 6) + (p >> 2));
}

// The three tables are given m_arena, so the class must declare the arena before them: members are
// constructed in the order of their declaration, not of this list.
CompiledSyntax::CompiledSyntax()
    : m_arena(4096, 16384), m_regex_table(m_arena), m_path_table(m_arena), m_name_table(m_arena) {}

// The start state differs from the root only when a syntax has a separate first-line state. The
// comparison keeps a shared state from being deleted twice.
CompiledSyntax::~CompiledSyntax() {
    // States hold escape frames whose matchers hold Oniguruma handles: free them before the
    // contexts and caches they point into.
    if (m_start_state != m_root_state)
        LexerState::destroy_tree(m_start_state);
    LexerState::destroy_tree(m_root_state);
    m_start_state = nullptr;
    m_root_state = nullptr;
    // Then the references to pattern sets, so that the sets only this syntax used go.
    m_specialised.clear();
    m_context_list.clear();
    m_contexts.clear();
    m_pattern_sets.clear();
    release_unused_pattern_sets();
}

// Makes a context owned by m_contexts, with its pattern and source arrays in the arena. It has no
// place in the context list yet: the caller must pass it to add_context before it can be a push
// target. With no patterns the arrays are not allocated.
CompiledContext* CompiledSyntax::alloc_context(int32_t pattern_count, bool back_reference) {
    auto context = std::make_unique<CompiledContext>();
    context->owner = this;
    context->pattern_count = pattern_count;
    context->back_reference = back_reference;
    if (pattern_count > 0) {
        size_t n = static_cast<size_t>(pattern_count);
        context->patterns =
            new (m_arena.alloc_aligned(alignof(ContextPattern), n * sizeof(ContextPattern)))
                ContextPattern[n];
        context->sources =
            new (m_arena.alloc_aligned(alignof(PatternSource), n * sizeof(PatternSource)))
                PatternSource[n];
    }
    // The list holds unique pointers, so the returned address stays valid when the list grows.
    m_contexts.push_back(std::move(context));
    return m_contexts.back().get();
}

// Copies the fields by hand, so a field added to CompiledContext must be added here too, or
// specialised contexts lose it. The arrays are new, but the target, name and embed data the
// patterns point to are shared with the original.
CompiledContext* CompiledSyntax::copy_context(const CompiledContext& context) {
    CompiledContext* copy = alloc_context(context.pattern_count, context.back_reference);
    ContextPattern* patterns = copy->patterns;
    PatternSource* sources = copy->sources;
    copy->matcher = context.matcher;
    copy->has_away_matcher = context.has_away_matcher;
    copy->away_matcher = context.away_matcher;
    copy->has_later_matchers = context.has_later_matchers;
    copy->later_matcher = context.later_matcher;
    copy->later_away_matcher = context.later_away_matcher;
    copy->while_index = context.while_index;
    copy->while_matcher = context.while_matcher;
    copy->while_away_matcher = context.while_away_matcher;
    copy->while_source = context.while_source;
    copy->content_path = context.content_path;
    copy->meta_path = context.meta_path;
    copy->own_top_path = context.own_top_path;
    // Still the original's index; add_context gives the copy its own.
    copy->index = context.index;
    copy->last_pop = context.last_pop;
    copy->clear_scopes = context.clear_scopes;
    copy->meta_name = context.meta_name;
    copy->meta_content_name = context.meta_content_name;
    copy->names_refer_to_groups = context.names_refer_to_groups;
    for (int32_t i = 0; i < context.pattern_count; ++i) {
        patterns[i] = context.patterns[i];
        sources[i] = context.sources[i];
    }
    return copy;
}

// The index is the position in the list, and child_state and named_child_state use it in their
// keys, so listed contexts must not be moved or removed while states exist.
void CompiledSyntax::add_context(CompiledContext* context) {
    context->index = static_cast<uint32_t>(m_context_list.size());
    m_context_list.push_back(context);
}

const interned_scope* CompiledSyntax::append_name(const interned_scope* path, const atom* name) {
    if (!name || name->length == 0)
        return path ? path : empty_path();
    m_path_buffer.assign(path_text(path).begin, path_text(path).size());
    m_path_buffer.append(name->bytes(), static_cast<size_t>(name->length));
    m_path_buffer.push_back(' ');
    return m_path_table.intern(substring(m_path_buffer));
}

// When one side is null or empty the other is returned as it is, without building or interning a
// text.
const interned_scope* CompiledSyntax::concat(const interned_scope* a, const interned_scope* b) {
    if (!a)
        return b ? b : empty_path();
    if (!b || b->length == 0)
        return a;
    if (a->length == 0)
        return b;
    m_path_buffer.assign(a->bytes(), static_cast<size_t>(a->length));
    m_path_buffer.append(b->bytes(), static_cast<size_t>(b->length));
    return m_path_table.intern(substring(m_path_buffer));
}

// Keeps the first n names, leaves out the next m and keeps the rest; a negative m leaves out
// everything after the first n. For "a b c " with n = 1 and m = 1, keep_end falls after "a " and
// rest_begin before "c ", giving "a c ".
const interned_scope* CompiledSyntax::remove_names(const interned_scope* path, int32_t n,
                                                   int32_t m) {
    if (!path)
        return path;
    substring text = path->text();
    // Byte offsets after the n-th and the (n + m)-th blank.
    const char* keep_end = n == 0 ? text.begin : nullptr;
    const char* rest_begin = nullptr;
    int32_t names = 0;
    for (const char* p = text.begin; p < text.end; ++p) {
        if (*p != ' ')
            continue;
        ++names;
        if (names == n)
            keep_end = p + 1;
        if (m >= 0 && names == n + m)
            rest_begin = p + 1;
    }
    // The path has fewer than n names, so there is nothing to take out.
    if (!keep_end)
        return path;
    m_path_buffer.assign(text.begin, static_cast<size_t>(keep_end - text.begin));
    if (rest_begin)
        m_path_buffer.append(rest_begin, static_cast<size_t>(text.end - rest_begin));
    return m_path_table.intern(substring(m_path_buffer));
}

// Turns a count from the inner end into one from the outer end: dropping 1 of "a b c " keeps the
// first 3 - 1 = 2 names, "a b ". Dropping as many names as there are, or more, gives the empty
// path.
const interned_scope* CompiledSyntax::drop_innermost(const interned_scope* path, int32_t n) {
    int32_t names = scope_path_name_count(path);
    if (names <= n)
        return empty_path();
    return remove_names(path, names - n, -1);
}

// The caller must store the state in a child map of its parent or as the syntax's root or start
// state, as those are the places from which the destructor frees states.
LexerState* CompiledSyntax::new_state(const LexerState* parent) {
    auto* state = new LexerState;
    state->parent = parent;
    state->depth = parent ? parent->depth + 1 : 0;
    ++m_state_count;
    return state;
}

// Replaces each back-reference by the captured text, escaped so that it matches literally: ^\1$
// with group 1 "E.T" becomes ^E\.T$. Group 0 and groups beyond the captures are replaced by
// nothing.
const atom* CompiledSyntax::substitute_backrefs(substring pattern,
                                                const std::vector<usubstring>& captures) {
    if (!regex_has_back_reference(pattern))
        return m_regex_table.intern(pattern);
    static const char32_t special[] = U".[]{}+*?|^$()-,=:!\\";
    std::string out;
    out.reserve(pattern.size());
    bool escaped = false;
    for (const char* p = pattern.begin; p < pattern.end; ++p) {
        if (escaped && *p >= '0' && *p <= '9') {
            out.pop_back(); // the backslash
            size_t group = 0;
            // The number stops growing once it reaches 100000, so a long run of digits cannot
            // overflow and is still seen as out of range.
            for (; p < pattern.end && *p >= '0' && *p <= '9'; ++p)
                group = group < 100000 ? group * 10 + static_cast<size_t>(*p - '0') : group;
            // The inner loop ended one past the last digit, and the for loop steps forward again.
            --p;
            if (group >= 1 && group <= captures.size()) {
                ustring escaped_text;
                for (char32_t c : captures[group - 1].view()) {
                    // The size less one leaves out the terminating zero of the array, so a zero
                    // character is not escaped.
                    if (std::char_traits<char32_t>::find(special, std::size(special) - 1, c))
                        escaped_text.push_back(U'\\');
                    escaped_text.push_back(c);
                }
                out += utf32_to_string(usubstring(escaped_text));
            }
            escaped = false;
            continue;
        }
        // A backslash escapes the next character only if it is not itself escaped, so in \\1 the
        // digit is copied as plain text.
        escaped = !escaped && *p == '\\';
        out.push_back(*p);
    }
    return m_regex_table.intern(substring(out));
}

// Returns the copy of target in which the back-references of pops and of the line condition are
// replaced by these captures, making it on first use. Null means the limit is reached, so a caller
// must be ready for it. A regex that does not compile throws from here.
CompiledContext* CompiledSyntax::specialise(CompiledContext* target,
                                            const std::vector<usubstring>& captures) {
    // The key holds only the groups the pops refer to, so that pushes which differ elsewhere share
    // one context.
    std::vector<bool> referenced(captures.size() + 1, false);
    // The line condition is read from while_source, because its slot in sources holds a pattern
    // that never matches. Patterns after last_pop cannot be pops and are passed over.
    for (int32_t i = 0; i < target->pattern_count; ++i) {
        const bool condition = i == target->while_index;
        if (!condition && (i > target->last_pop || target->patterns[i].kind != pattern_kind_pop))
            continue;
        substring text = condition ? target->while_source : target->sources[i].text;
        bool escaped = false;
        for (const char* p = text.begin; p < text.end; ++p) {
            if (escaped && *p >= '0' && *p <= '9') {
                size_t group = 0;
                for (; p < text.end && *p >= '0' && *p <= '9'; ++p)
                    group = group < 100000 ? group * 10 + static_cast<size_t>(*p - '0') : group;
                --p;
                if (group < referenced.size())
                    referenced[group] = true;
                escaped = false;
                continue;
            }
            escaped = !escaped && *p == '\\';
        }
    }
    // Each group adds its text, if referred to, and always a zero character. With captures "EOT"
    // and "x" and only \1 in use the key is EOT, zero, zero; the zeros keep "ab", "c" apart from
    // "a", "bc".
    ustring key;
    for (size_t g = 1; g <= captures.size(); ++g) {
        if (referenced[g])
            key.append(captures[g - 1].begin, captures[g - 1].end);
        key.push_back(0);
    }
    auto it = m_specialised.find({target, key});
    if (it != m_specialised.end())
        return it->second;
    // Only new combinations are refused; those made earlier are still found above. The message is
    // logged once per syntax.
    if (m_specialised.size() >= max_specialised_contexts) {
        if (!m_specialised_limit_logged)
            log_line() << "too many contexts specialised for back-references; no more are made";
        m_specialised_limit_logged = true;
        return nullptr;
    }
    CompiledContext* copy = copy_context(*target);
    std::vector<PatternSource> sources(copy->sources, copy->sources + copy->pattern_count);
    // The own engine refuses the back-references, so the context's own pattern set serves the
    // copy too: only the substituted patterns run on Oniguruma, and no set is made per capture.
    const std::vector<PatternSource> original = sources;
    for (int32_t i = 0; i <= copy->last_pop; ++i) {
        PatternSource& s = sources[static_cast<size_t>(i)];
        if (copy->patterns[i].kind == pattern_kind_pop && regex_has_back_reference(s.text)) {
            s.text = substitute_backrefs(s.text, captures)->text();
            copy->sources[i] = s;
        }
    }
    // The references are gone, so the copy now counts as an ordinary context with matchers.
    copy->back_reference = false;
    // Built before the context is listed: a substituted pattern that does not compile leaves
    // nothing half-made behind.
    build_context_matcher(copy->matcher, sources, -1, *this, &original);
    build_away_matcher(*copy, sources, -1, &original);
    // A condition without references needs no work, as copy_context has already brought over its
    // matchers.
    if (copy->while_index >= 0 && regex_has_back_reference(copy->while_source)) {
        copy->while_source = substitute_backrefs(copy->while_source, captures)->text();
        build_while_matchers(*copy, copy->while_source);
    }
    // Listing comes before the copy can be returned, since child_state needs its index.
    add_context(copy);
    m_specialised.emplace(std::make_pair(target, std::move(key)), copy);
    return copy;
}

// Finds or makes the state entered when target is pushed from state. The key holds the target's
// index in the upper half and the escape's id, or the -1 or -2 below, in the lower half; the cast
// to 32 bits keeps a negative value from spilling into the index. With the parent at "source.x "
// and a target content path "string ", the new content path is "source.x string ".
const LexerState* CompiledSyntax::child_state(const LexerState* state, CompiledContext* target,
                                              const atom* escape, const interned_scope* embed_scope,
                                              EscapeFrame* frame, bool anchor_at_line_start) {
    // No escape: -1, or -2 for a push whose \G position is the next line's start (never an
    // embed).
    uint64_t key = (static_cast<uint64_t>(target->index) << 32) |
                   static_cast<uint32_t>(escape                 ? static_cast<int32_t>(escape->id)
                                         : anchor_at_line_start ? -2
                                                                : -1);
    LexerState*& child = state->children[key];
    if (child)
        return child;
    LexerState* made = new_state(state);
    made->context = target;
    // The state's content path (its base path and its context's content path; in a named
    // state, with the group texts put in).
    const interned_scope* base = state->content_path;
    if (embed_scope)
        base = concat(base, embed_scope);
    // Clearing works on the parent's names, embed scope included, before the target's own names
    // are added: a negative clear_scopes removes them all, a positive one that many from the inner
    // end.
    if (target->clear_scopes < 0)
        base = empty_path();
    else if (target->clear_scopes > 0)
        base = drop_innermost(base, target->clear_scopes);
    // A top path is added only when it differs from that of the context being left, so pushes
    // within the same one do not repeat it.
    if (target->own_top_path != state->context->own_top_path)
        base = concat(base, target->own_top_path);
    made->base_path = base;
    made->content_path = concat(base, target->content_path);
    made->escape_frame = SP<EscapeFrame>(frame);
    made->anchor_at_line_start = anchor_at_line_start;
    child = made;
    return made;
}

namespace {

// Named states per syntax: beyond this, pushes keep their names as written (a file of 100k
// distinct heredoc tags would otherwise grow a state for each).
constexpr size_t max_named_states = 4096;

} // namespace

// Like child_state, but with meta and content, the names after group texts were put in, in place
// of the target's written ones. States are kept apart by the path these names form and by the
// line-start flag in the top bit.
const LexerState* CompiledSyntax::named_child_state(const LexerState* state,
                                                    CompiledContext* target, const atom* meta,
                                                    const atom* content,
                                                    bool anchor_at_line_start) {
    const interned_scope* named = append_name(append_name(nullptr, meta), content);
    uint64_t key = (static_cast<uint64_t>(target->index) << 32) |
                   static_cast<uint32_t>(named ? named->id : 0) |
                   (anchor_at_line_start ? 1ull << 63 : 0);
    auto found = state->named_children.find(key);
    if (found != state->named_children.end())
        return found->second;
    // Named states made earlier are still found above; only new names fall back to the plain
    // state.
    if (m_named_state_count >= max_named_states)
        return child_state(state, target, nullptr, nullptr, nullptr, anchor_at_line_start);
    ++m_named_state_count;
    // The plain state has the base path and clearing worked out already, so this one takes its
    // base path and only renames the content path.
    const LexerState* plain =
        child_state(state, target, nullptr, nullptr, nullptr, anchor_at_line_start);
    LexerState* made = new_state(state);
    made->context = target;
    made->base_path = plain->base_path;
    made->anchor_at_line_start = anchor_at_line_start;
    made->names_written[0] = target->meta_name;
    made->names_written[1] = target->meta_content_name;
    made->names_put_in[0] = meta;
    made->names_put_in[1] = content;
    made->content_path = rename(plain->content_path, made->names_written, made->names_put_in);
    state->named_children.emplace(key, made);
    return made;
}

// Replaces whole names in a path, from[i] by to[i]. A pair with a null or with two equal atoms is
// ignored. With innermost_only just the last matching name changes: for "a b a " and a to x, the
// result is "a b x ".
const interned_scope* CompiledSyntax::rename(const interned_scope* path, const atom* const from[2],
                                             const atom* const to[2], bool innermost_only) {
    if (!path)
        return path;
    substring text = path->text();
    auto replacement_of = [&](substring name) -> const atom* {
        const atom* replacement = nullptr;
        for (int i = 0; i < 2; ++i)
            if (from[i] && to[i] && from[i] != to[i] && from[i]->text().view() == name.view())
                replacement = to[i];
        return replacement;
    };
    // The first walk goes on to the end and keeps the last match, which is the innermost as paths
    // run from outer to inner.
    const char* innermost = nullptr;
    for (const char* p = text.begin; innermost_only && p < text.end;) {
        const char* blank = p;
        while (blank < text.end && *blank != ' ')
            ++blank;
        if (replacement_of(substring(p, blank)))
            innermost = p;
        p = blank + 1;
    }
    std::string out;
    bool changed = false;
    for (const char* p = text.begin; p < text.end;) {
        const char* blank = p;
        while (blank < text.end && *blank != ' ')
            ++blank;
        substring name(p, blank);
        const atom* replacement = innermost_only && p != innermost ? nullptr : replacement_of(name);
        if (replacement) {
            changed = true;
            out.append(replacement->text().begin, replacement->text().end);
        } else {
            out.append(name.begin, name.end);
        }
        out.push_back(' ');
        p = blank + 1;
    }
    // When nothing was replaced the path itself is returned and the rebuilt text is dropped.
    return changed ? m_path_table.intern(substring(out)) : path;
}

// Builds the whole syntax from the flat contexts, of which the first is the main one. Texts are
// copied or interned, so the result does not point into the flat patterns. A regex that fails to
// compile is reported as a ParseException.
std::unique_ptr<CompiledSyntax> build_compiled_syntax(const std::vector<FlatContext*>& flat,
                                                      const std::string& cache_path,
                                                      resource_loader* loader) {
    auto syntax = std::make_unique<CompiledSyntax>();
    CompiledSyntax& s = *syntax;
    if (flat.empty())
        return make_plain_text_syntax();
    // The compiled pattern sets of the last build: matchers whose pattern lists are unchanged
    // find their sets in the map instead of compiling them.
    read_rcache(cache_path, loader, s);

    // First pass: one compiled context per flat context, with its own paths.
    for (size_t i = 0; i < flat.size(); ++i) {
        FlatContext* fc = flat[i];
        // The second pass uses this index to turn a flat target into its compiled context. Targets
        // may point forwards or in circles, so the contexts must all exist before patterns are
        // filled in.
        fc->index = static_cast<uint32_t>(i);
        bool back_reference = false;
        for (const FlatPattern& p : fc->patterns)
            if ((p.action == static_cast<uint8_t>(PatternAction::pop) ||
                 p.action == static_cast<uint8_t>(PatternAction::textmate_while)) &&
                p.regex && regex_has_back_reference(substring(p.regex)))
                back_reference = true;
        CompiledContext* c =
            s.alloc_context(static_cast<int32_t>(fc->patterns.size()), back_reference);
        s.add_context(c);
        const atom* meta = intern_name(s.name_table(), fc->meta_scope);
        const atom* meta_content = intern_name(s.name_table(), fc->meta_content_scope);
        c->meta_path = meta ? s.append_name(nullptr, meta) : nullptr;
        // The content path includes the meta path: meta "string" and content "string.body" give
        // "string " and "string string.body ".
        c->content_path = meta_content ? s.append_name(c->meta_path, meta_content) : c->meta_path;
        c->clear_scopes = fc->clear_scopes;
        c->meta_name = meta;
        c->meta_content_name = meta_content;
        c->names_refer_to_groups = (meta && scope_name_has_reference(meta->text())) ||
                                   (meta_content && scope_name_has_reference(meta_content->text()));
    }

    // Second pass: patterns, targets, paths and matchers.
    const std::vector<CompiledContext*>& contexts = s.contexts();
    std::vector<PatternSource> sources;
    for (size_t i = 0; i < flat.size(); ++i) {
        FlatContext* fc = flat[i];
        CompiledContext* c = contexts[i];
        c->last_pop = -1;
        sources.clear();
        for (size_t j = 0; j < fc->patterns.size(); ++j) {
            const FlatPattern& fp = fc->patterns[j];
            ContextPattern& cp = c->patterns[j];
            PatternSource& src = c->sources[j];
            const char* text = arena_copy_cstring(substring(fp.regex ? fp.regex : ""), s.storage());
            src.text = substring(text);
            cp.kind = fp.action;
            cp.textmate_rules = fp.textmate_rules;
            // Entry 0 of the captures names the whole match, so the groups number one less than
            // the entries.
            cp.capture_count =
                fp.captures.empty() ? 0 : static_cast<uint32_t>(fp.captures.size() - 1);
            cp.target_count = static_cast<uint32_t>(fp.targets.size());
            if (!fp.targets.empty()) {
                auto** targets = static_cast<CompiledContext**>(s.storage().alloc_aligned(
                    alignof(CompiledContext*), fp.targets.size() * sizeof(CompiledContext*)));
                for (size_t t = 0; t < fp.targets.size(); ++t)
                    targets[t] = contexts[fp.targets[t]->index];
                cp.targets = targets;
            }
            const interned_scope* base = nullptr;
            switch (cp.kind) {
            case pattern_kind_pop:
                // Text that ends a context lies outside its content scope, so a pop is based on
                // the meta path alone.
                base = c->meta_path;
                src.flags = 2;
                // Overwritten by each pop in turn, so it ends as the index of the last one and
                // stays -1 without any.
                c->last_pop = static_cast<int32_t>(j);
                break;
            case pattern_kind_push:
            case pattern_kind_set:
            case pattern_kind_embed:
                base = c->content_path;
                // Counted before the targets' meta paths are added, so it tells how many leading
                // names belong to this context and not to the targets.
                cp.parent_names = scope_path_name_count(base);
                for (uint32_t t = 0; t < cp.target_count; ++t)
                    base = s.concat(base, cp.targets[t]->meta_path);
                src.flags = 0;
                break;
            default:
                base = c->content_path;
                // A TextMate match rule may match the empty string; the lexer then ends the line
                // as TextMate grammars are read.
                src.flags = fp.textmate_rules ? 0 : 1;
                break;
            }
            cp.match_path = s.append_name(base, intern_name(s.name_table(), fp.scope));
            if (!fp.captures.empty() && fp.captures[0] && *fp.captures[0])
                cp.match_path =
                    s.append_name(cp.match_path, intern_name(s.name_table(), fp.captures[0]));
            if (cp.capture_count > 0) {
                auto** names = static_cast<const atom**>(s.storage().alloc_aligned(
                    alignof(const atom*), cp.capture_count * sizeof(const atom*)));
                for (uint32_t g = 1; g <= cp.capture_count; ++g)
                    names[g - 1] = intern_name(s.name_table(), fp.captures[g]);
                cp.capture_names = names;
            }
            // A plain match needs no groups beyond those with names. The other kinds are not
            // limited; the groups of a push can be needed to specialise its target.
            src.capture_limit =
                cp.kind == pattern_kind_match ? static_cast<int32_t>(cp.capture_count) : -1;
            bool references = false;
            if (fp.textmate_rules) {
                references = fp.scope && scope_name_has_reference(substring(fp.scope));
                for (const char* name : fp.captures)
                    references = references || (name && scope_name_has_reference(substring(name)));
            }
            if (references) {
                auto* refs =
                    new (s.storage().alloc_aligned(alignof(NameReferences), sizeof(NameReferences)))
                        NameReferences;
                // The path without the pattern's own scope is kept, since the scope and group
                // names must be put in anew for each match.
                refs->base = base;
                refs->scope = intern_name(s.name_table(), fp.scope);
                if (!fp.captures.empty())
                    refs->capture0 = intern_name(s.name_table(), fp.captures[0]);
                cp.name_references = refs;
                // A name may refer to any group.
                src.capture_limit = -1;
            }
            if (cp.kind == pattern_kind_embed) {
                auto* embed = new (s.storage().alloc_aligned(alignof(EmbedData), sizeof(EmbedData)))
                    EmbedData;
                // The interned atom's id takes part in the key of child_state, so equal escapes
                // lead to the same state.
                embed->escape = s.regex_table().intern(substring(fp.escape ? fp.escape : ""));
                embed->embed_scope =
                    s.append_name(nullptr, intern_name(s.name_table(), fp.embed_scope));
                // append_name gives an empty path for a missing scope; null lets child_state skip
                // it.
                if (embed->embed_scope && embed->embed_scope->length == 0)
                    embed->embed_scope = nullptr;
                if (!fp.escape_captures.empty()) {
                    embed->escape_capture0 = intern_name(s.name_table(), fp.escape_captures[0]);
                    int32_t n = static_cast<int32_t>(fp.escape_captures.size()) - 1;
                    if (n > 0) {
                        auto** names = static_cast<const atom**>(s.storage().alloc_aligned(
                            alignof(const atom*), static_cast<size_t>(n) * sizeof(const atom*)));
                        for (int32_t g = 1; g <= n; ++g)
                            names[g - 1] = intern_name(s.name_table(),
                                                       fp.escape_captures[static_cast<size_t>(g)]);
                        embed->escape_captures = names;
                    }
                    embed->escape_capture_count = n;
                }
                cp.embed = embed;
            }
            if (cp.kind == pattern_kind_while) {
                // Only the lexer's line-start check runs the condition itself; one that refers
                // back to the begin match's groups is built when the context is specialised.
                c->while_source = src.text;
                if (!regex_has_back_reference(src.text)) {
                    try {
                        build_while_matchers(*c, src.text);
                    } catch (const oniguruma::regex_error& e) {
                        throw ParseException(std::string("Error in regex: ") + e.what());
                    }
                }
                c->while_index = static_cast<int32_t>(j);
                // A look-ahead that always fails keeps the pattern in its slot, so that the
                // indices of sources and patterns still agree, but the normal matcher never picks
                // it. The condition itself lives on in while_source.
                src.text = substring("(?!)");
            }
            sources.push_back(src);
        }
        // A context with back-references stays without a matcher here, as its regexes are complete
        // only once specialise puts the captures in.
        if (!c->back_reference) {
            try {
                build_context_matcher(c->matcher, sources, -1, s);
                build_away_matcher(*c, sources, -1);
            } catch (const oniguruma::regex_error& e) {
                throw ParseException(std::string("Error in regex: ") + e.what());
            }
        }
    }

    // The start state.
    // A main context whose pop patterns refer back to groups is entered by no push: its
    // references capture nothing.
    CompiledContext* main = contexts[0];
    // With an empty capture list each reference is replaced by nothing, so \1 in a pop of the main
    // context simply disappears.
    if (main->back_reference) {
        try {
            main = s.specialise(main, {});
        } catch (const oniguruma::regex_error& e) {
            throw ParseException(std::string("Error in regex: ") + e.what());
        }
    }
    // The root has no parent and depth 0. Its base path is the syntax scope of the first flat
    // context, and the main context's content path comes on top.
    LexerState* start = s.new_state(nullptr);
    start->context = main;
    start->base_path = s.append_name(nullptr, intern_name(s.name_table(), flat[0]->syntax_scope));
    start->content_path = s.concat(start->base_path, main->content_path);
    s.m_start_state = start;
    s.m_root_state = start;
    // One context with \A in its patterns is enough to need a separate first-line state; without
    // one, start and root remain the same state.
    for (const CompiledContext* c : s.contexts()) {
        if (!c->has_later_matchers)
            continue;
        // Only the first line of a text starts here, where the \A of TextMate patterns may
        // match; lexing goes on from the root state itself.
        LexerState* first = s.new_state(nullptr);
        first->context = start->context;
        first->base_path = start->base_path;
        first->content_path = start->content_path;
        first->first_line = true;
        s.m_start_state = first;
        break;
    }
    // Runs only when the matchers above were built: a regex error throws before this line and no
    // cache is written.
    write_rcache(cache_path, loader, s);
    return syntax;
}

// A syntax with a single context without patterns, so the lexer stays in one state. It also stands
// in for a definition that has no contexts.
std::unique_ptr<CompiledSyntax> make_plain_text_syntax() {
    auto syntax = std::make_unique<CompiledSyntax>();
    CompiledSyntax& s = *syntax;
    CompiledContext* c = s.alloc_context(0, false);
    s.add_context(c);
    // The blank at the end is part of the format: scope_path_name_count and remove_names find
    // names by it.
    const interned_scope* plain = s.intern_path("text.plain ");
    c->content_path = plain;
    c->meta_path = plain;
    c->own_top_path = plain;
    build_context_matcher(c->matcher, {}, -1, s);
    LexerState* start = s.new_state(nullptr);
    start->context = c;
    start->base_path = plain;
    start->content_path = plain;
    s.m_start_state = start;
    s.m_root_state = start;
    return syntax;
}
