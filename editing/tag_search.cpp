/*
 * Finds markup tags through the scopes the syntax gave to their punctuation, then reads the name
 * and kind of each tag from its characters. Every search steps from tag to tag with find_tag and
 * keeps the names still waiting for a partner on a stack of its own. Walking forward yields the
 * closing tag of a given opening tag; walking backward yields the opening tag around a position,
 * from which the pair search goes forward again for the other end. Self-closing tags never enter a
 * stack.
 */
#include "tag_search.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "substring.h"
#include "text_buffer.h"
#include "token_storage.h"

namespace {

const char* const begin_selector =
    "punctuation.definition.tag.begin - meta.tag.sgml.doctype - meta.tag.preprocessor";
const char* const end_selector = "punctuation.definition.tag.end";
const char* const html_selector = "text.html";

bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n';
}

// These HTML elements have no closing tag, so a "<br>" on a stack would wait in vain. Lengths are
// compared first, which keeps std::equal inside `n`.
bool is_void_element(const ustring& name) {
    static const char* const names[] = {"area",  "base",   "br",    "col",    "command", "embed",
                                        "hr",    "img",    "input", "keygen", "link",    "meta",
                                        "param", "source", "track", "wbr"};
    for (const char* n : names) {
        size_t len = std::char_traits<char>::length(n);
        if (name.size() == len && std::equal(name.begin(), name.end(), n))
            return true;
    }
    return false;
}

ustring name_of(const TextBuffer& buffer, const tag_info& tag) {
    return buffer.storage().substr(tag.name);
}

// Walking backwards over tags: a closing tag's name waits on `stack` for its opening tag. An
// opening tag drops the names it cannot pair (unbalanced markup) and pairs with the next one; it
// is unpaired, so encloses the start of the walk, when nothing is left to pair with.
bool unpaired_open_tag(std::vector<ustring>& stack, ustring name, bool is_closing) {
    if (is_closing) {
        stack.push_back(std::move(name));
        return false;
    }
    while (!stack.empty() && stack.back() != name)
        stack.pop_back();
    if (stack.empty())
        return true;
    stack.pop_back();
    return false;
}

} // namespace

bool find_tag(TokenStorage& storage, int64_t p, bool forward, int64_t limit, tag_info& out) {
    out = tag_info();
    // Going backward starts at p - 1, so a caller that passes the start of one tag gets an earlier
    // one.
    int64_t f =
        storage.find_scope_match(forward ? p : p - 1, substring(begin_selector), forward, limit);
    if (f < 0)
        return false;
    int64_t e = storage.find_scope_match(f + 1, substring(end_selector), true, limit);
    if (e < 0)
        return false;
    out.tag = SelectionRegion(f, e + 1);
    enum { before_name, in_name, attributes, after_slash } state = before_name;
    // The name ends at the tag's end unless a blank or slash comes sooner: "</div>" at 0 gives the
    // name [2, 5).
    int64_t name_begin = f + 1, name_end = e;
    bool named = false;
    for (int64_t i = f + 1; i <= e; ++i) {
        char32_t c = storage.char_at(i);
        switch (state) {
        case before_name:
            if (c == U'/') {
                out.is_closing = true;
            } else if (!is_blank(c)) {
                name_begin = i;
                named = true;
                state = in_name;
            }
            break;
        case in_name:
            if (is_blank(c) || c == U'/') {
                name_end = i;
                state = c == U'/' ? after_slash : attributes;
            }
            break;
        case attributes:
            if (c == U'/')
                state = after_slash;
            break;
        // A slash counts only if nothing but blanks follows it up to `e`; in "<a href=x/y>" the
        // "y" cancels it.
        case after_slash:
            if (!is_blank(c))
                state = attributes;
            break;
        }
    }
    if (!named)
        name_begin = name_end = e;
    out.name = SelectionRegion(name_begin, std::max(name_begin, name_end));
    if (state == after_slash)
        out.is_self_closing = true;
    if (out.is_closing || out.is_self_closing)
        return true;
    // Only in HTML: in other markup an element called "link" may well have content and a closing
    // tag.
    if (storage.score_selector(f, substring(html_selector)) != 0 &&
        is_void_element(storage.substr(out.name)))
        out.is_self_closing = true;
    return true;
}

bool find_matching_close_tag(TextBuffer& buffer, int64_t limit, const tag_info& open,
                             tag_info& close) {
    TokenStorage& storage = buffer.storage();
    ustring name = name_of(buffer, open);
    int64_t s = open.tag.end();
    int64_t bound = std::min(s + limit, storage.size());
    std::vector<ustring> stack;
    while (s < bound) {
        tag_info t;
        if (!find_tag(storage, s, true, limit, t) || t.tag.begin() >= bound)
            return false;
        s = t.tag.end();
        if (t.is_self_closing)
            continue;
        ustring n = name_of(buffer, t);
        if (!t.is_closing) {
            stack.push_back(std::move(n));
            continue;
        }
        // In "<a><b><i></b></a>", "</b>" drops the unclosed "i" and pairs with "b", so "</a>"
        // meets an empty stack and matches.
        while (!stack.empty() && stack.back() != n)
            stack.pop_back();
        if (stack.empty()) {
            if (n != name)
                return false;
            close = t;
            return true;
        }
        stack.pop_back();
    }
    return false;
}

bool find_enclosing_tag_pair(TextBuffer& buffer, int64_t p, int64_t limit, tag_info& open,
                             tag_info& close, bool skip_containing_open) {
    TokenStorage& storage = buffer.storage();
    if (limit <= 0)
        limit = storage.size();
    int64_t s = p;
    int64_t lower = std::max<int64_t>(p - limit, 0);
    std::vector<ustring> stack;
    // Set when p lies on a closing tag: only an opening tag of that name will do, and others left
    // unpaired are passed over.
    ustring wanted;
    bool first = true;
    while (s >= lower) {
        tag_info t;
        if (!find_tag(storage, s, false, limit, t))
            return false;
        bool holds_p = t.tag.begin() <= p && p <= t.tag.end();
        if (skip_containing_open && !t.is_closing && !t.is_self_closing && holds_p) {
            // `s` has to fall on each round, or the loop would not end.
            if (t.tag.begin() >= s)
                return false;
            s = t.tag.begin();
            first = false;
            continue;
        }
        if (!skip_containing_open && first && t.is_closing && holds_p) {
            wanted = name_of(buffer, t);
            s = t.tag.begin();
            first = false;
            continue;
        }
        first = false;
        // A tag at 0 makes `s` -1, which ends the loop.
        s = t.tag.begin() - 1;
        if (t.is_self_closing)
            continue;
        ustring n = name_of(buffer, t);
        // The stack must be updated for every tag, so this call has to come before the test of the
        // name.
        if (unpaired_open_tag(stack, n, t.is_closing) && (wanted.empty() || wanted == n)) {
            open = t;
            return find_matching_close_tag(buffer, limit, open, close);
        }
    }
    return false;
}

// Looks only at tags that begin before p, so in "<a></a>" with p between the two tags, "a" is the
// result.
bool buffer_find_unclosed_tag(TextBuffer& buffer, int64_t p, tag_info& out) {
    TokenStorage& storage = buffer.storage();
    p = std::clamp<int64_t>(p, 0, storage.size());
    std::vector<ustring> stack;
    int64_t s = p;
    while (s > 0) {
        tag_info t;
        // Passing `s` as the limit lets the search reach back to the start of the buffer.
        if (!find_tag(storage, s, false, s, t))
            return false;
        if (t.tag.begin() >= s)
            return false;
        s = t.tag.begin();
        if (t.is_self_closing)
            continue;
        if (unpaired_open_tag(stack, name_of(buffer, t), t.is_closing)) {
            out = t;
            return true;
        }
    }
    return false;
}
