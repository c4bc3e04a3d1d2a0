#pragma once
// Symbols of a lexed buffer: the named places (functions, classes, methods) that goto symbol lists.
// Which tokens are symbols is not built in: the ".tmPreferences" metadata marks scopes with
// "showInSymbolList" (and, for the symbol index, "showInIndexedSymbolList" and
// "showInIndexedReferenceList"), and "symbolTransformation" / "symbolIndexTransformation" rewrite
// a token's text into the symbol's name (s/regex/format/options entries).
//
// A "show" setting is true only for the integer 1 or the string "1"; any other value, a boolean
// true included, excludes the scope. A rules object reads the metadata once; transformations are
// compiled on first use and at most once, so a bad one is logged ("regex error: ") once per rules
// object and the names it would have changed stay as they were.
//
// Thread-safety: none; the thread that owns the buffer. The metadata is only read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "regex_transform.h"
#include "scope_query.h"
#include "selection_region.h"
#include "ustring.h"

class MetaInfoManager;
class TextBufferView;

struct view_symbol {
    SelectionRegion region;
    std::string name;
};

class symbol_extraction_rules {
public:
    explicit symbol_extraction_rules(const MetaInfoManager& meta);
    symbol_extraction_rules(const symbol_extraction_rules&) = delete;
    symbol_extraction_rules& operator=(const symbol_extraction_rules&) = delete;

    // The selectors, each list in the metadata's document order.
    ScopeSelectorList symbol_include;
    ScopeSelectorList symbol_exclude;
    ScopeSelectorList definition_include;
    ScopeSelectorList definition_exclude;
    ScopeSelectorList reference_include;
    ScopeSelectorList reference_exclude;
    ScopeSelectorList symbol_transformation_selectors;
    std::vector<ustring> symbol_transformation_texts;
    ScopeSelectorList index_transformation_selectors;
    std::vector<ustring> index_transformation_texts;
    // One slot per text, filled on first use (also when the text fails to compile part-way: what
    // compiled before the error is kept and the text is never compiled again).
    std::vector<std::optional<std::vector<regex_transform>>> compiled_symbol_transformations;
    std::vector<std::optional<std::vector<regex_transform>>> compiled_index_transformations;
};

// The symbol list of the view's buffer (lexed first), in text order: every maximal run of adjacent
// tokens chosen by the symbol-list selectors, named by its text after the best transformation for
// its first token's scope. Runs whose name becomes empty are left out; names are not trimmed.
std::vector<view_symbol> collect_view_symbols(TextBufferView& view, symbol_extraction_rules& rules);
// The same with rules made for this one call.
std::vector<view_symbol> extract_view_symbols(TextBufferView& view, const MetaInfoManager& meta);
