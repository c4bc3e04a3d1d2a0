#pragma once
// Markup tags found by their scopes, not by parsing text: a tag runs from a token scoped as the
// beginning punctuation of a tag to the next token scoped as its end punctuation. On top of that,
// the tag pair around a position and the closing tag of an opening one. HTML void elements count
// as self-closing in HTML scopes.
//
// Searches lex the text as far as they look; each step is bounded by `limit` characters.

#include <cstdint>

#include "selection_region.h"

class TextBuffer;
class TokenStorage;

struct tag_info {
    // From the first character of the beginning token to one past the first of the end token.
    SelectionRegion tag{-1, -1};
    SelectionRegion name{-1, -1};
    bool is_closing = false;
    bool is_self_closing = false;
};

// The next tag forward from p, or the previous one backward from p - 1, within `limit`.
bool find_tag(TokenStorage& storage, int64_t p, bool forward, int64_t limit, tag_info& out);
// The innermost pair of tags around p, searching back at most `limit` (0: the whole text).
// With skip_containing_open an opening tag holding p is passed over (to reach the next level
// out); without it a closing tag holding p makes the search look for its own opening tag.
bool find_enclosing_tag_pair(TextBuffer& buffer, int64_t p, int64_t limit, tag_info& open,
                             tag_info& close, bool skip_containing_open);
// The closing tag that matches `open`, within `limit` of its end.
bool find_matching_close_tag(TextBuffer& buffer, int64_t limit, const tag_info& open,
                             tag_info& close);
// The innermost opening tag left unclosed before p (stray closing tags are dropped when an
// opening tag of another name is met).
bool buffer_find_unclosed_tag(TextBuffer& buffer, int64_t p, tag_info& out);
