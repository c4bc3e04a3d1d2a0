#pragma once
// Find, find all and replace in one view: turns the find panel's options into a pattern and the
// buffer search's flags, restricts a search to regions when asked, wraps around, reports through
// the status bar, and makes each selection change or replacement one edit of the buffer. The
// matching itself is TokenStorage::find, find_all and find_all_in_regions (boost.regex over the
// buffer); their RegexError never leaves these operations: it becomes the status message and "no
// match".
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "region_set.h"
#include "selection_region.h"
#include "substring.h"
#include "token_storage.h"
#include "ustring.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

// Find option bits (the find panel's switches).
constexpr uint32_t find_regex = 0x1;
constexpr uint32_t find_case_sensitive = 0x2;
constexpr uint32_t find_whole_word = 0x4;
constexpr uint32_t find_reverse = 0x8;
constexpr uint32_t find_wrap = 0x10;
constexpr uint32_t find_preserve_case = 0x20;
// Put an empty caret at the start of the match instead of selecting it.
constexpr uint32_t find_caret_only = 0x40;

// A search with its options; with `format`, every match found appends its formatted replacement to
// `replacements` (in match order).
struct find_request {
    uint32_t options = 0;
    const ustring* format = nullptr;
    std::vector<ustring>* replacements = nullptr;
};

struct find_pattern {
    ustring pattern;
    TokenStorage::search_flags flags = TokenStorage::search_regex;
};

// The pattern and search flags of a find text: literal unless regex or whole word is on; a whole
// word is "\b" + (escaped, when not a regex) text + "\b".
find_pattern build_find_pattern(usubstring text, bool regex, bool case_sensitive, bool whole_word);
// Every line feed written as \n and every tab as \t.
std::string escape_newlines_and_tabs(const std::string& text);

// The first match after `position` (at it when inclusive), wrapping to the start when asked. With
// regions only the matches inside them count. {-1, -1} when none. May throw RegexError.
SelectionRegion view_find_forward(TextBufferView& view, const RegionSet& regions,
                                  const find_pattern& pattern, int64_t position, bool inclusive,
                                  bool wrap, const ustring* format,
                                  std::vector<ustring>* replacements);
// The last match starting before `position`, wrapping to the end when asked.
SelectionRegion view_find_backward(TextBufferView& view, const RegionSet& regions,
                                   const find_pattern& pattern, int64_t position, bool wrap,
                                   const ustring* format, std::vector<ustring>* replacements);
// One search as the find panel runs it, with its status messages; never throws RegexError.
SelectionRegion view_find(TextBufferView& view, const RegionSet& regions, usubstring text,
                          int64_t position, bool inclusive, const find_request& request);
bool view_find_next_from_selection(TextBufferView& view, const RegionSet& regions, usubstring text,
                                   uint32_t options);
bool view_find_at_and_select(TextBufferView& view, const RegionSet& regions, usubstring text,
                             int64_t position, bool inclusive, uint32_t options);
// Selects every match and says how many there are.
bool view_find_all(TextBufferView& view, const RegionSet& regions, usubstring text,
                   uint32_t options);

// `replacement` with the letter case of the matched text taken over character by character
// (Unicode simple case mappings); a longer replacement continues in the case of the match when
// the match was all of one case.
ustring preserve_case_replacement(const TextBuffer& buffer, const SelectionRegion& match,
                                  const ustring& replacement);
void buffer_replace_match(TextBuffer& buffer, const SelectionRegion& match,
                          const ustring& replacement, bool preserve_case);
void view_replace_next(TextBufferView& view, const RegionSet& regions, usubstring text,
                       const ustring& format, uint32_t options);
// Replaces every match in one edit and says how many. The selection, and the view's named region
// set `area_name` when given (the regions searched in), keep the text they held, grown or shrunk
// by the replacements inside them.
void view_replace_all(TextBufferView& view, const RegionSet& regions, usubstring text,
                      const ustring& format, uint32_t options, substring area_name = substring());

// Unicode simple case mappings of one code point (the case variants of its folding orbit).
char32_t codepoint_simple_upper(char32_t cp);
char32_t codepoint_simple_lower(char32_t cp);
bool codepoint_is_upper(char32_t cp);
bool codepoint_is_lower(char32_t cp);
