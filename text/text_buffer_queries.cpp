// Read-only queries of a buffer around a position: its words for completion, the brackets that
// enclose a position, the bracket balance of a region and the misspelled word under a position.

#include <algorithm>
#include <limits>

#include "scope_query.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "ustring.h"

namespace {

constexpr char32_t opening_brackets[4] = {U'(', U'[', U'{', U'<'};
constexpr char32_t closing_brackets[4] = {U')', U']', U'}', U'>'};

// The kind (0..3) of an enabled opening or closing bracket, or -1.
int opening_kind(char32_t c, int32_t mask) {
    for (int k = 0; k < 4; ++k)
        if ((mask >> k & 1) && c == opening_brackets[k])
            return k;
    return -1;
}

int closing_kind(char32_t c, int32_t mask) {
    for (int k = 0; k < 4; ++k)
        if ((mask >> k & 1) && c == closing_brackets[k])
            return k;
    return -1;
}

// One scan of the enclosing-bracket search from `pos` towards `limit`, forwards (reading the code
// point at pos) or backwards (the one before pos). A counted bracket that closes in the scan's
// direction lowers its kind's depth (all start at 1), one that opens raises it. Stops where a depth
// reaches 0 and returns that kind, leaving `pos` there; -1 when the limit is reached.
int scan_brackets(TokenStorage& storage, cached_selector& counted, int32_t mask, int64_t& pos,
                  int64_t limit, bool forward) {
    int depth[4] = {1, 1, 1, 1};
    if (forward ? pos >= limit : pos <= limit)
        return -1;
    // Forward, the text is lexed a piece at a time as the scan reaches it: a bracket typed above
    // many lines whose scopes it changes lexes only as far as its partner, not the whole limit.
    constexpr int64_t lex_step = 512;
    int64_t lexed = pos;
    if (forward) {
        lexed = std::min(limit, pos + lex_step);
        storage.tokenize_up_to(lexed);
    }
    TokenStorage::iterator it = storage.seek(forward ? pos : pos - 1);
    for (; forward ? pos < limit : pos > limit; forward ? ++pos : --pos) {
        if (forward && pos >= lexed) {
            lexed = std::min(limit, pos + lex_step);
            storage.tokenize_up_to(lexed);
            it = storage.seek(pos);
        }
        if (counted.matches(it.token()->scope)) {
            char32_t c = *it;
            int lower = forward ? closing_kind(c, mask) : opening_kind(c, mask);
            int raise = forward ? opening_kind(c, mask) : closing_kind(c, mask);
            if (lower >= 0 && --depth[lower] == 0)
                return lower;
            if (raise >= 0)
                ++depth[raise];
        }
        if (forward)
            it.increment();
        else
            it.decrement();
    }
    return -1;
}

} // namespace

void TextBuffer::extract_words(int64_t caret, size_t min_length, std::vector<usubstring>& out,
                               arena& words_arena) {
    ustring separators = m_word_separators;
    size_t dash = separators.find(U'-');
    if (dash != ustring::npos)
        separators.erase(dash, 1);
    m_storage->extract_words(usubstring(separators), min_length, caret, out, words_arena);
}

cached_selector& TextBuffer::bracket_selector() {
    if (!m_bracket_syntax) {
        m_bracket_selector.set_selector(parse_text_scope_selector(substring("-(comment, string)")));
    } else if (m_bracket_syntax != m_storage->syntax()) {
        // Scope ids now name the scopes of another syntax.
        m_bracket_selector.reset_verdicts();
    }
    m_bracket_syntax = m_storage->syntax();
    return m_bracket_selector;
}

SelectionRegion TextBuffer::find_enclosing_brackets(int64_t position, bracket_kind_flags kinds,
                                                    int64_t max_distance) {
    const SelectionRegion none(0, 0);
    const int32_t kind_mask = kinds & 15;
    if (!kind_mask)
        return none;
    const int64_t text_size = m_storage->size();
    const int64_t p = std::clamp<int64_t>(position, 0, text_size);
    const int64_t d = std::max<int64_t>(max_distance, 0);
    const int64_t forward_limit = d >= text_size - p ? text_size : p + d;
    const int64_t backward_limit = d >= p ? 0 : p - d;
    // The tokens before the position now; those after it as the forward scan reads them.
    m_storage->tokenize_up_to(p);
    cached_selector& counted = bracket_selector();
    auto counts = [&](const TokenStorage::iterator& it) {
        return counted.matches(it.token()->scope);
    };

    int64_t forward = p;
    int64_t backward = p;
    TokenStorage::iterator it = m_storage->seek(p);
    if (p < text_size && counts(it) && opening_kind(*it, kind_mask) >= 0 &&
        closing_kind(*it, kind_mask) < 0) {
        forward = backward = p + 1;
    } else if (p > 0) {
        TokenStorage::iterator before = m_storage->seek(p - 1);
        if (counts(before) && closing_kind(*before, kind_mask) >= 0 &&
            opening_kind(*before, kind_mask) < 0)
            forward = backward = p - 1;
    }

    int forward_kind = scan_brackets(*m_storage, counted, kind_mask, forward, forward_limit, true);
    int backward_kind =
        scan_brackets(*m_storage, counted, kind_mask, backward, backward_limit, false);
    // Each scan stops at the first kind whose depth reaches 0; the pair needs the same kind on
    // both sides.
    if (forward_kind < 0 || forward_kind != backward_kind)
        return none;
    return SelectionRegion(backward - 1, forward + 1);
}

int32_t TextBuffer::bracket_balance(const SelectionRegion& region, bracket_kind_flags kinds,
                                    int64_t& out_position) {
    const int64_t text_size = m_storage->size();
    const int64_t begin = std::clamp<int64_t>(region.begin(), 0, text_size);
    const int64_t end = std::clamp<int64_t>(region.end(), 0, text_size);
    const int32_t kind_mask = kinds & 15;
    if (!kind_mask || begin >= end)
        return 0;
    m_storage->tokenize_up_to(end);
    cached_selector& counted = bracket_selector();
    int32_t depth = 0;
    int32_t lowest = 0;
    int64_t lowest_at = -1;
    std::vector<int64_t> open;
    TokenStorage::iterator it = m_storage->seek(begin);
    for (int64_t pos = begin; pos < end; ++pos, it.increment()) {
        char32_t c = *it;
        bool opening = opening_kind(c, kind_mask) >= 0;
        bool closing = closing_kind(c, kind_mask) >= 0;
        if ((!opening && !closing) || !counted.matches(it.token()->scope))
            continue;
        if (opening) {
            ++depth;
            open.push_back(pos);
        } else {
            --depth;
            if (!open.empty())
                open.pop_back();
            if (depth < lowest) {
                lowest = depth;
                lowest_at = pos;
            }
        }
    }
    if (depth > 0)
        out_position = open.back();
    else if (depth < 0)
        out_position = lowest_at;
    return depth;
}

bool TextBuffer::misspelled_word_at(int64_t position, std::vector<ustring>& suggestions,
                                    SelectionRegion& word) {
    const int64_t p = std::clamp<int64_t>(position, 0, m_storage->size());
    m_storage->tokenize_up_to(p);
    TokenStorage::iterator it = m_storage->seek(p);
    if (it.at_end())
        return false;
    const TokenRecord* token = it.token();
    if (!token->misspelled_mask)
        return false;
    std::vector<uint32_t> spans;
    misspelled_word_spans(spans, token->text(), token->misspelled_mask);
    const int64_t offset = it.offset;
    for (uint32_t span : spans) {
        int64_t start = span & 0xff;
        int64_t end = span >> 8;
        if (offset < start || offset >= end)
            continue;
        word = SelectionRegion(p - offset + start, p - offset + end);
        if (SpellChecker* checker = m_storage->spell_checker()) {
            std::string utf8 =
                usubstring_to_string(usubstring(token->chars() + start, token->chars() + end));
            std::vector<std::string> found;
            if (!utf8.empty())
                checker->suggest(utf8, found);
            for (const std::string& s : found)
                suggestions.push_back(cstring_to_ustring(s.c_str()));
        }
        return true;
    }
    return false;
}
