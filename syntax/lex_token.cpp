/*
 * Turns regex matches into the scoped tokens of a line, in two stages. emit_capture_tokens splits
 * a match into pending spans whose paths are still relative, and resolve_pending_tokens joins
 * these to the lexer state's base path and cuts them into pieces; text outside matches goes
 * through emit_plain_tokens straight to the cutting. Tokens point into the line's text and do not
 * own it. When a capture has scoped text beyond its match, the spans can overlap those of later
 * matches, and trim_overlapping_tokens must run once the line is done.
 */
#include "lex_token.h"

#include "compiled_syntax.h"

namespace {

// The digits 1 to 9 are left out, so "1(2" stays one piece while "a(0" is cut into "a", "(" and
// "0".
bool is_word(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'0' || c >= 0x80;
}

// Braces are not in the set, so "a{b" stays whole, whereas "a/b" is cut in three.
bool is_bracket(char32_t c) {
    switch (c) {
    case U'(':
    case U')':
    case U'/':
    case U'<':
    case U'>':
    case U'[':
    case U']':
        return true;
    default:
        return false;
    }
}

} // namespace

const char32_t* next_token_piece(const char32_t* begin, const char32_t* end) {
    const char32_t* limit = end - begin > 255 ? begin + 255 : end;
    const char32_t* p = begin;
    switch (*p) {
    case U'\t':
        while (p < limit && *p == U'\t')
            ++p;
        return p;
    case U'\n':
        return p + 1;
    case U' ':
        while (p < limit && *p == U' ')
            ++p;
        return p;
    default:
        // The look-ahead is bounded by `end` and not by `limit`, so that the code point after a
        // full piece still counts as the bracket's neighbour.
        if (is_bracket(*p) && p + 1 < end && is_word(p[1]))
            return p + 1;
        break;
    }
    // Starting at the second code point means that a piece is never empty, which is what lets
    // append_pieces come to an end. It also makes p[-1] below valid.
    for (++p; p < limit; ++p) {
        char32_t c = *p;
        if (c == U'\t' || c == U'\n')
            return p;
        if (c == U' ') {
            while (p < limit && *p == U' ')
                ++p;
            return p;
        }
        // "((a" stays one piece: the first bracket has no word code point after it, and the second
        // has none before it.
        if (is_bracket(c) && p + 1 < end && is_word(p[1]) && is_word(p[-1]))
            return p;
    }
    return limit;
}

namespace {

void append_pieces(const char32_t* begin, const char32_t* end, const interned_scope* scope,
                   std::vector<LexToken>& tokens) {
    for (const char32_t* p = begin; p < end;) {
        const char32_t* piece_end = next_token_piece(p, end);
        // The token's state stays null; syntax_lex_line sets one on the first token of the line.
        tokens.push_back(LexToken{p, piece_end, scope, nullptr});
        p = piece_end;
    }
}

} // namespace

void emit_plain_tokens(const char32_t* begin, const char32_t* end, const LexerState* state,
                       std::vector<LexToken>& tokens) {
    append_pieces(begin, end, state->content_path, tokens);
}

// Clears enclosing names first, then walks the match with a stack of open captures, and last, if a
// limit is given, follows named groups past the match. For "f(ab)" with a named group on "ab" the
// pending spans are "f(", "ab" and ")", the middle one with the group's name added.
const char32_t* emit_capture_tokens(CompiledSyntax& syntax, const interned_scope* match_path,
                                    int32_t parent_names, uint32_t capture_count,
                                    const atom* const* capture_names, usubstring span,
                                    const std::vector<usubstring>& captures,
                                    std::vector<PendingToken>& pending, int32_t clear_count,
                                    const char32_t* past_end_limit) {
    const interned_scope* path = match_path;
    int32_t clear = clear_count;
    if (clear != 0 && parent_names > 0) {
        // With 2 parent names and a clear count of 3, both names go and 1 is left for the base
        // path. A count of -1 is passed on unchanged, so that the base path is dropped as well.
        if (clear == -1 || clear >= parent_names) {
            path = scope_path_name_count(path) <= parent_names
                       ? syntax.empty_path()
                       : syntax.remove_names(path, 0, parent_names);
            if (clear != -1)
                clear -= parent_names;
        } else {
            // Here the parent names suffice: with 3 of them and a count of 1, the name at index 2
            // goes, and the names of the match itself stay.
            path = syntax.remove_names(path, parent_names - clear, clear);
            clear = 0;
        }
    }
    const char32_t* mb = span.begin;
    const char32_t* me = span.end;
    if (captures.empty()) {
        if (me > mb)
            pending.push_back(PendingToken{mb, me, path, clear});
        return me;
    }
    struct open_capture {
        const interned_scope* path;
        const char32_t* end;
    };
    open_capture stack[lex_max_open_captures];
    int32_t depth = 0;
    size_t next = 0;
    const char32_t* h = mb;
    // A group that starts before `h` lies in text already given a scope and is passed over, which
    // keeps the spans in order. A group beyond capture_count has no name but still splits the
    // text.
    auto takes_part = [&](size_t i) {
        const usubstring& c = captures[i];
        if (c.begin == c.end || c.begin < h)
            return false;
        return i >= capture_count || capture_names[i] != nullptr;
    };
    while (h < me) {
        const interned_scope* t = depth ? stack[depth - 1].path : path;
        const char32_t* u = depth ? stack[depth - 1].end : me;
        while (next < captures.size() && !takes_part(next))
            ++next;
        if (next == captures.size() && depth == 0) {
            pending.push_back(PendingToken{h, me, path, clear});
            break;
        }
        // A capture that starts at or after the end of the innermost open one has to wait until
        // that one is closed below.
        if (next < captures.size() && captures[next].begin < u) {
            const usubstring& c = captures[next];
            if (c.begin > h) {
                pending.push_back(PendingToken{h, c.begin, t, clear});
                h = c.begin;
                continue;
            }
            ++next;
            if (depth == lex_max_open_captures)
                continue;
            const atom* name = next - 1 < capture_count ? capture_names[next - 1] : nullptr;
            stack[depth++] =
                open_capture{name ? syntax.append_name(t, name) : t, c.end < me ? c.end : me};
            continue;
        }
        // Nothing is left to emit when an inner capture reached the end of its enclosing one or
        // went past it; that one is then just closed.
        if (h < u) {
            pending.push_back(PendingToken{h, u, t, clear});
            h = u;
        }
        if (depth)
            --depth;
    }
    if (!past_end_limit)
        return me;
    // Groups that reach past the match (inside a look-ahead), walked as the reference tokenizer
    // walks them: in group order, those starting after the match ignored, each open group closed
    // when a later one starts at or after its end. Only the text after the match is emitted.
    depth = 0;
    // Text up to `me` already has its scopes. For a match "ab" before "cd" with a named group on
    // "bcd", the first walk ends at "b", this one adds "cd", and the result lies 2 past the match.
    const char32_t* done = me;
    auto emit_to = [&](const interned_scope* scope, const char32_t* to) {
        if (to > past_end_limit)
            to = past_end_limit;
        if (to > done) {
            pending.push_back(PendingToken{done, to, scope, clear});
            done = to;
        }
    };
    for (size_t i = 0; i < captures.size(); ++i) {
        const usubstring& c = captures[i];
        const atom* name = i < capture_count ? capture_names[i] : nullptr;
        if (c.begin == c.end || !name)
            continue;
        if (c.begin > me)
            break;
        while (depth > 0 && stack[depth - 1].end <= c.begin) {
            emit_to(stack[depth - 1].path, stack[depth - 1].end);
            --depth;
        }
        if (depth == lex_max_open_captures)
            continue;
        const interned_scope* outer = depth ? stack[depth - 1].path : path;
        // The end is not cut to `me` as in the first walk, since the part beyond it is what this
        // walk is after.
        stack[depth++] = open_capture{syntax.append_name(outer, name), c.end};
    }
    while (depth > 0) {
        emit_to(stack[depth - 1].path, stack[depth - 1].end);
        --depth;
    }
    return done;
}

// Compacts in place, leaving tokens before `first` alone. After a token over [0, 4), one over [2,
// 6) becomes [4, 6) and one over [2, 3) is dropped.
void trim_overlapping_tokens(std::vector<LexToken>& tokens, size_t first) {
    size_t out = first;
    const char32_t* reached = nullptr;
    for (size_t i = first; i < tokens.size(); ++i) {
        LexToken t = tokens[i];
        if (reached && t.begin < reached)
            t.begin = reached;
        if (t.end <= t.begin)
            continue;
        reached = t.end;
        tokens[out++] = t;
    }
    tokens.resize(out);
}

void resolve_pending_tokens(CompiledSyntax& syntax, const LexerState* state,
                            const std::vector<PendingToken>& pending,
                            std::vector<LexToken>& tokens) {
    for (const PendingToken& p : pending) {
        const interned_scope* result;
        if (!p.path && p.clear_count == 0) {
            result = state->base_path;
        } else if (!p.path && p.clear_count == -1) {
            result = syntax.empty_path();
        } else {
            // Keyed by the path and the clear count together: one path can arrive with
            // different counts in the same state.
            uint32_t id =
                p.path ? static_cast<uint32_t>(p.path->id) : static_cast<uint32_t>(-p.clear_count);
            // The id fills the upper half and the clear count the lower; bit 63 marks a missing
            // path, so that it cannot share an entry with a path whose id is not negative.
            uint64_t key = (static_cast<uint64_t>(id) << 32) |
                           static_cast<uint32_t>(p.clear_count) | (p.path ? 0 : 1ull << 63);
            // A reference to the map's slot: a new entry starts as null, and assigning to `memo`
            // below stores the result for later tokens in this state.
            const interned_scope*& memo = state->resolved_paths[key];
            if (!memo) {
                const interned_scope* base = state->base_path;
                if (p.clear_count == -1)
                    base = syntax.empty_path();
                else if (p.clear_count > 0)
                    base = syntax.drop_innermost(base, p.clear_count);
                memo = syntax.concat(base, p.path);
                // Renaming comes after the join, so that it covers names from the base path as
                // well as those of the pending path.
                if (state->names_written[0] || state->names_written[1])
                    memo = syntax.rename(memo, state->names_written, state->names_put_in);
            }
            result = memo;
        }
        append_pieces(p.begin, p.end, result, tokens);
    }
}
