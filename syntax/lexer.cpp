#include "lexer.h"

#include "compiled_syntax.h"
#include "lex_token.h"
#include "log.h"

namespace {

// Lines longer than this are not matched.
constexpr ptrdiff_t max_lexed_line = 16384;
// Empty pushes at one position before the line is given up.
constexpr int32_t loop_guard_repeats = 32;
// A state with more ancestors takes no push from a non-empty match.
constexpr uint32_t max_depth_for_text_push = 256;
// A state with this many ancestors takes no push at all: empty matches would otherwise stack
// about 33 states per position of a line.
constexpr uint32_t max_state_depth = 4096;

struct step_outcome {
    const ContextPattern* pattern = nullptr;
    usubstring span;
    const atom* escape = nullptr; // embed: the escape with back-references substituted
    // A TextMate begin match pushing a context whose names refer to groups: those names with the
    // texts of the begin match put in.
    const atom* names_put_in[2] = {nullptr, nullptr};
};

struct line_lexer {
    LexScratch& scratch;
    CompiledSyntax& syntax;
    std::vector<LexToken>& tokens;
    const char32_t* line_begin;
    const char32_t* cur;
    const char32_t* end;
    const LexerState* state;
    uint64_t key;
    const char32_t* line_end;
    const LexerState* line_state;
    // The text's first line: \A of TextMate patterns may match.
    bool first_line = false;
    // Some tokens overlap those after them (a group scoped text past its match).
    bool overlapping = false;

    void new_key() { key = syntax.next_search_key(); }

    // Where \G of the current context's TextMate patterns may match: the end of the match that
    // pushed it in this line, or the line's start after a push that took the previous line feed.
    const char32_t* anchor() const {
        if (!scratch.anchors.empty() && scratch.anchors.back().first == state)
            return scratch.anchors.back().second;
        return state == line_state && state->anchor_at_line_start ? line_begin : nullptr;
    }
    void pop_state() {
        if (!scratch.anchors.empty() && scratch.anchors.back().first == state)
            scratch.anchors.pop_back();
        state = state->parent;
    }

    bool lex_step(const char32_t* guard_pos, step_outcome& out);
    void check_while_conditions();
    bool check_escape(EscapeFrame* frame);
    void leave_escape();
    void push_targets(const step_outcome& outcome);
};

bool line_lexer::lex_step(const char32_t* guard_pos, step_outcome& out) {
    CompiledContext* context = state->context;
    // A TextMate context pushed by an empty match may end with an empty match at the same place:
    // the main loop then stays in it and ends the line.
    const bool textmate_pop =
        context->last_pop >= 0 && context->patterns[context->last_pop].textmate_rules;
    int32_t guard_pattern =
        (guard_pos == cur && context->pattern_count > 0 && !textmate_pop) ? context->last_pop : -1;
    usubstring span;
    const bool away = context->has_away_matcher && cur != anchor();
    ContextMatcher& matcher = context->has_later_matchers && !first_line
                                  ? (away ? context->later_away_matcher : context->later_matcher)
                                  : (away ? context->away_matcher : context->matcher);
    int32_t index = matcher.search(scratch, key, cur, end, line_begin, end, span, scratch.captures,
                                   guard_pattern, guard_pos);
    if (index < 0)
        return false;
    const ContextPattern& p = context->patterns[index];
    if (span.begin > cur)
        scratch.pending.push_back(PendingToken{cur, span.begin, context->content_path, 0});
    int32_t clear_sum = 0;
    if (p.kind == pattern_kind_push || p.kind == pattern_kind_embed)
        for (uint32_t t = 0; t < p.target_count; ++t)
            clear_sum += p.targets[t]->clear_scopes;
    const interned_scope* match_path = p.match_path;
    const atom* const* capture_names = p.capture_names;
    if (const NameReferences* refs = p.name_references) {
        match_path = syntax.append_name(
            refs->base, syntax.substitute_name_references(refs->scope, span, scratch.captures));
        if (refs->capture0)
            match_path = syntax.append_name(
                match_path,
                syntax.substitute_name_references(refs->capture0, span, scratch.captures));
        scratch.names.clear();
        for (uint32_t g = 0; g < p.capture_count; ++g)
            scratch.names.push_back(
                syntax.substitute_name_references(p.capture_names[g], span, scratch.captures));
        capture_names = scratch.names.data();
    }
    out.names_put_in[0] = out.names_put_in[1] = nullptr;
    if (p.kind == pattern_kind_push && p.textmate_rules && p.target_count == 1 &&
        p.targets[0]->names_refer_to_groups) {
        const CompiledContext* target = p.targets[0];
        const atom* written[2] = {target->meta_name, target->meta_content_name};
        for (int i = 0; i < 2; ++i)
            out.names_put_in[i] =
                syntax.substitute_name_references(written[i], span, scratch.captures);
        // The begin match carries the pushed context's name (its innermost occurrence: a
        // context that pushes itself has the enclosing one's as well).
        match_path = syntax.rename(match_path, written, out.names_put_in, true);
    }
    if (emit_capture_tokens(syntax, match_path, p.parent_names, p.capture_count, capture_names,
                            span, scratch.captures, scratch.pending, clear_sum,
                            p.textmate_rules ? end : nullptr) > span.end)
        overlapping = true;
    out.pattern = &p;
    out.span = span;
    out.escape = p.kind == pattern_kind_embed
                     ? syntax.substitute_backrefs(p.embed->escape->text(), scratch.captures)
                     : nullptr;
    return true;
}

// The while conditions of the stack at the line's start, outermost first, each searched from where
// the one before it ended; its \G matches there (or at the line's start after a push that took the
// previous line feed). The first that fails ends its context and every context inside it, and the
// line goes on in the context that pushed it.
void line_lexer::check_while_conditions() {
    size_t count = 0;
    for (const LexerState* s = state; s; s = s->parent)
        count += s->context->while_index >= 0 ? 1 : 0;
    if (count == 0)
        return;
    std::vector<const LexerState*> conditions;
    conditions.reserve(count);
    for (const LexerState* s = state; s; s = s->parent)
        if (s->context->while_index >= 0)
            conditions.push_back(s);
    const char32_t* anchor_pos = state->anchor_at_line_start ? line_begin : nullptr;
    for (auto it = conditions.rbegin(); it != conditions.rend(); ++it) {
        const LexerState* w = *it;
        CompiledContext* c = w->context;
        ContextMatcher& m = cur == anchor_pos ? c->while_matcher : c->while_away_matcher;
        new_key();
        scratch.captures.clear();
        usubstring span;
        if (m.search(scratch, key, cur, end, line_begin, end, span, scratch.captures, -1, nullptr) <
            0) {
            state = w->parent;
            break;
        }
        const ContextPattern& p = c->patterns[c->while_index];
        scratch.pending.clear();
        if (span.begin > cur)
            scratch.pending.push_back(PendingToken{cur, span.begin, c->content_path, 0});
        emit_capture_tokens(syntax, p.match_path, p.parent_names, p.capture_count, p.capture_names,
                            span, scratch.captures, scratch.pending, 0);
        resolve_pending_tokens(syntax, w, scratch.pending, tokens);
        anchor_pos = span.end;
        if (span.end > cur)
            cur = span.end;
    }
    new_key();
    scratch.pending.clear();
    scratch.captures.clear();
    if (anchor_pos && anchor_pos == cur)
        scratch.anchors.emplace_back(state, anchor_pos);
}

bool line_lexer::check_escape(EscapeFrame* frame) {
    if (!frame || frame->records.empty())
        return false;
    usubstring span;
    std::vector<usubstring> captures;
    int32_t index =
        frame->matcher.search(scratch, key, cur, end, line_begin, end, span, captures, -1, nullptr);
    if (index < 0)
        return false;
    EscapeEntry entry;
    entry.begin = span.begin;
    entry.saved_end = end;
    entry.record = frame->records[static_cast<size_t>(index)];
    entry.span = span;
    const EscapeRecord& r = entry.record;
    emit_capture_tokens(syntax, syntax.append_name(nullptr, r.escape_capture0), 0,
                        static_cast<uint32_t>(r.escape_capture_count), r.escape_captures, span,
                        captures, entry.pending, 0);
    scratch.escapes.push_back(std::move(entry));
    end = span.begin;
    // The effective line end moved: memos made for the longer line no longer hold.
    new_key();
    return true;
}

void line_lexer::leave_escape() {
    EscapeEntry entry = std::move(scratch.escapes.back());
    scratch.escapes.pop_back();
    end = entry.saved_end;
    cur = entry.span.end;
    state = entry.record.embedding_state;
    resolve_pending_tokens(syntax, state, entry.pending, tokens);
    new_key();
}

void line_lexer::push_targets(const step_outcome& outcome) {
    const ContextPattern& p = *outcome.pattern;
    SP<EscapeFrame> frame = state->escape_frame;
    const interned_scope* embed_scope = nullptr;
    if (p.kind == pattern_kind_embed) {
        SP<EscapeFrame> made = make_sp<EscapeFrame>();
        if (frame) {
            made->records = frame->records;
            made->sources = frame->sources;
        }
        EscapeRecord record;
        record.escape = outcome.escape;
        record.embed_scope = p.embed->embed_scope;
        record.escape_capture0 = p.embed->escape_capture0;
        record.escape_captures = p.embed->escape_captures;
        record.escape_capture_count = p.embed->escape_capture_count;
        record.embedding_state = state;
        made->records.push_back(record);
        made->sources.push_back(PatternSource{outcome.escape->text(), 0, 0});
        try {
            build_context_matcher(made->matcher, made->sources,
                                  static_cast<int32_t>(made->sources.size() - 1), syntax);
            check_escape(made.get());
            frame = made;
        } catch (const oniguruma::regex_error& e) {
            // An escape that does not compile is never found: the embed runs to the end.
            log_line() << "error in regex: " << e.what();
        }
        embed_scope = p.embed->embed_scope;
    }
    bool empty = outcome.span.end <= outcome.span.begin;
    const char32_t* me = outcome.span.end;
    bool took_line_feed = p.textmate_rules && me == line_end && me > line_begin && me[-1] == U'\n';
    for (uint32_t t = 0; t < p.target_count; ++t) {
        if (state->depth >= max_state_depth || (state->depth > max_depth_for_text_push && !empty))
            continue;
        CompiledContext* target = p.targets[t];
        if (target->back_reference) {
            try {
                target = syntax.specialise(target, scratch.captures);
                if (!target)
                    continue;
            } catch (const oniguruma::regex_error& e) {
                log_line() << "error in regex: " << e.what();
                continue;
            }
        }
        bool anchor_at_line_start =
            took_line_feed && (target->has_away_matcher || target->while_index >= 0);
        if (outcome.names_put_in[0] || outcome.names_put_in[1])
            state = syntax.named_child_state(state, target, outcome.names_put_in[0],
                                             outcome.names_put_in[1], anchor_at_line_start);
        else
            state = syntax.child_state(state, target,
                                       p.kind == pattern_kind_embed ? outcome.escape : nullptr,
                                       embed_scope, frame.get(), anchor_at_line_start);
        scratch.anchors.emplace_back(state, me);
    }
}

} // namespace

const LexerState* syntax_lex_line(LexScratch& scratch, const LexerState* state,
                                  const char32_t*& line_begin, const char32_t*& line_end,
                                  std::vector<LexToken>& tokens) {
    size_t first = tokens.size();
    const LexerState* given = state;
    const bool first_line = state->first_line;
    if (first_line)
        state = state->context->owner->root_state();
    if (line_end - line_begin > max_lexed_line || !state->context->pattern_count) {
        emit_plain_tokens(line_begin, line_end, state, tokens);
        if (tokens.size() > first)
            tokens[first].state = given;
        if (line_end - line_begin > max_lexed_line || !state->escape_frame)
            return state;
        tokens.resize(first);
    }
    CompiledSyntax& syntax = *state->context->owner;
    line_lexer lx{scratch,  syntax, tokens, line_begin, line_begin,
                  line_end, state,  0,      line_end,   state};
    lx.first_line = first_line;
    lx.new_key();
    scratch.escapes.clear();
    scratch.anchors.clear();
    const char32_t* guard_pos = nullptr;
    const LexerState* guard_state = nullptr;
    int32_t repeats = 0;
    lx.check_escape(state->escape_frame.get());
    lx.check_while_conditions();
    for (;;) {
        scratch.pending.clear();
        scratch.captures.clear();
        const char32_t* step_guard =
            (guard_state && lx.state->parent == guard_state) ? guard_pos : nullptr;
        step_outcome outcome;
        if (!lx.lex_step(step_guard, outcome)) {
            emit_plain_tokens(lx.cur, lx.end, lx.state, tokens);
            if (scratch.escapes.empty())
                break;
            lx.leave_escape();
            continue;
        }
        const ContextPattern& p = *outcome.pattern;
        const char32_t* mb = outcome.span.begin;
        const char32_t* me = outcome.span.end;
        // Empty pushes, embeds and sets at one place can repeat for ever (a set may return to
        // the very state it left): each counts towards the loop guard.
        if (me <= mb && (p.kind == pattern_kind_push || p.kind == pattern_kind_embed ||
                         p.kind == pattern_kind_set)) {
            if (mb == guard_pos) {
                if (++repeats > loop_guard_repeats) {
                    emit_plain_tokens(lx.cur, lx.end, lx.state, tokens);
                    if (scratch.escapes.empty())
                        break;
                    lx.leave_escape();
                    continue;
                }
            } else {
                guard_pos = mb;
                guard_state = lx.state;
                repeats = 0;
            }
        }
        lx.cur = me;
        if (p.kind == pattern_kind_pop && lx.state->parent && !scratch.escapes.empty() &&
            scratch.escapes.back().record.embedding_state == lx.state->parent) {
            int32_t n = scope_path_name_count(scratch.escapes.back().record.embed_scope);
            for (PendingToken& t : scratch.pending)
                if (t.clear_count != -1 && t.begin >= mb)
                    t.clear_count += n;
        }
        resolve_pending_tokens(syntax, lx.state, scratch.pending, tokens);
        switch (p.kind) {
        case pattern_kind_match:
            if (me > mb || !p.textmate_rules)
                continue;
            // A TextMate match rule that matched the empty string leaves the context it matched
            // in, and the rest of the line takes the scope of the one around it: the reference
            // tokenizer stops there rather than loop, and the next line goes on from that state.
            if (lx.state->parent && scratch.escapes.empty())
                lx.pop_state();
            emit_plain_tokens(lx.cur, lx.end, lx.state, tokens);
            if (scratch.escapes.empty())
                break;
            lx.leave_escape();
            continue;
        case pattern_kind_pop:
            if (p.textmate_rules && me <= mb && step_guard == mb) {
                // Pushed and ended at one place without advancing: the reference tokenizer
                // takes that for a slip of the grammar, stays in the context and ends the line.
                emit_plain_tokens(lx.cur, lx.end, lx.state, tokens);
                if (scratch.escapes.empty())
                    break;
                lx.leave_escape();
                continue;
            }
            if (!lx.state->parent) {
                if (me <= mb) {
                    emit_plain_tokens(lx.cur, lx.end, lx.state, tokens);
                    if (scratch.escapes.empty())
                        break;
                    lx.leave_escape();
                }
                continue;
            }
            if (!scratch.escapes.empty() &&
                scratch.escapes.back().record.embedding_state == lx.state->parent) {
                emit_plain_tokens(lx.cur, lx.end, lx.state->parent, tokens);
                lx.leave_escape();
                continue;
            }
            lx.pop_state();
            continue;
        case pattern_kind_set:
            if (lx.state->parent)
                lx.pop_state();
            lx.push_targets(outcome);
            continue;
        default:
            lx.push_targets(outcome);
            continue;
        }
        break;
    }
    if (lx.overlapping)
        trim_overlapping_tokens(tokens, first);
    if (tokens.size() > first)
        tokens[first].state = given;
    scratch.escapes.clear();
    return lx.state;
}
