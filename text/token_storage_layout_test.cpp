// The layout walk of TokenStorage: hand-computed geometry of small texts, the placement rules at
// their edges, and random edits whose incrementally maintained layouts must equal layouts made
// from scratch.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "block_comment_test_lexer.h"
#include "fold_data.h"
#include "layout_test_support.h"
#include "measuring_font.h"
#include "phantom_object.h"
#include "scope_query.h"
#include "selection_region.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

using node = TokenStorage::node;

// Matches a scope path holding a scope that is, or begins with, the selector's first name
// followed by '.', unless it also holds one for the name after " - ". Counts its parses.
class test_selector final : public ScopeSelector {
public:
    // An empty exclude means that no scope rules a path out: score() skips the second test then.
    test_selector(std::string include, std::string exclude)
        : m_include(std::move(include)), m_exclude(std::move(exclude)) {}
    // The result is a plain yes or no, with 0 for no match. With include "source" and exclude
    // "comment", the path "source.c " scores 1 and "source.c comment.line.c " scores 0, because
    // one excluded scope outweighs the included one.
    uint64_t score(substring path) const override {
        std::string p(path.begin, path.size());
        if (!holds(p, m_include) || (!m_exclude.empty() && holds(p, m_exclude)))
            return 0;
        return 1;
    }

private:
    // Cuts the path at blanks and tests each piece. A trailing blank adds no piece, since start
    // then equals the path's size and the loop ends. An empty path holds nothing.
    static bool holds(const std::string& path, const std::string& name) {
        size_t start = 0;
        while (start < path.size()) {
            size_t stop = path.find(' ', start);
            if (stop == std::string::npos)
                stop = path.size();
            std::string scope = path.substr(start, stop - start);
            // rfind with position 0 can match at the front alone, which makes it a prefix test.
            // The added '.' keeps name parts whole: "source" matches "source" and "source.c" but
            // not "sourcecode".
            if (scope == name || scope.rfind(name + ".", 0) == 0)
                return true;
            start = stop + 1;
        }
        return false;
    }
    std::string m_include;
    std::string m_exclude;
};

// Raised by both parser functions below and never reset, so a test has to compare it with a value
// it took earlier.
int g_parses = 0;

std::unique_ptr<ScopeSelector> parse_test_selector(substring text) {
    ++g_parses;
    std::string s(text.begin, text.size());
    // The text is cut at the first " - ", whose three characters belong to neither name. Without
    // that separator the whole text is the included name.
    size_t minus = s.find(" - ");
    if (minus == std::string::npos)
        return std::make_unique<test_selector>(s, "");
    return std::make_unique<test_selector>(s.substr(0, minus), s.substr(minus + 3));
}

// Accepts any path, so a verdict of "no" seen while this selector is in force must have been
// reached earlier.
class always_selector final : public ScopeSelector {
public:
    uint64_t score(substring) const override { return 1; }
};

// Ignores the selector text but still counts as a parse, like parse_test_selector.
std::unique_ptr<ScopeSelector> parse_match_everything(substring) {
    ++g_parses;
    return std::make_unique<always_selector>();
}

// Installs a parser for the life of the object. The destructor puts nullptr back even when an
// ASSERT leaves the test early, and also when the test has meanwhile installed another parser, so
// later tests do not inherit one.
struct selector_parser_scope {
    explicit selector_parser_scope(scope_selector_parser parser) {
        set_scope_selector_parser(parser);
    }
    ~selector_parser_scope() { set_scope_selector_parser(nullptr); }
};

// Width is that of the widest row; height includes the last, still open row.
struct extent {
    double width = 0;
    double height = 0;
};

// The size of the whole laid-out text, read from the root as a view would.
extent whole_text(TokenStorage& s, uint32_t k) {
    // Must come before the root is read, because edits may leave the blocks behind the text until
    // the text is tokenized to its end.
    s.tokenize_up_to(s.size());
    const layout_block& b = s.root()->layout_blocks[k];
    // The subtree value is 0 when the root has no right child. The root is then itself the last
    // node in text order, and the open row's height stands in its own block.
    double last = b.subtree_last_row_height != 0 ? b.subtree_last_row_height : b.last_row_height;
    // The rows heights count finished rows, so the open row is added once at the end. For "abc\n"
    // at height 16 that is 16 for the finished row plus 16 for the empty one after the LF, 32 in
    // all.
    return {std::max(b.max_width, b.children_max_width),
            b.rows_height + b.children_rows_height + last};
}

// The state after the last token, whose x is the end of the last row. The result refers into the
// last node's block, so it should be read before the storage is edited again.
const layout_state& final_state(TokenStorage& s, uint32_t k) {
    s.tokenize_up_to(s.size());
    return s.last_node()->layout_blocks[k].exit;
}

// Everything of two states but the block counters. Propagation stops at a state that is equal
// in the first indent_level counters, so counters of deeper levels may keep values from an earlier
// layout of the text; they are compared only between lines, never against a fresh layout.
bool same_geometry(const layout_state& a, const layout_state& b) {
    // The floating-point fields are compared exactly: the same tokens walked from the same state
    // must give identical values, so a tolerance would hide a stale block.
    return a.x == b.x && a.line_x == b.line_x && a.wrap_indent == b.wrap_indent &&
           a.row_height == b.row_height && a.ws_done == b.ws_done &&
           a.indent_level == b.indent_level;
}

std::string describe(const layout_state& s) {
    std::string out = "{x " + std::to_string(s.x) + ", line_x " + std::to_string(s.line_x) +
                      ", wrap_indent " + std::to_string(s.wrap_indent) + ", row_height " +
                      std::to_string(s.row_height) + ", ws_done " + std::to_string(s.ws_done) +
                      ", level " + std::to_string(s.indent_level) + ", counters";
    // Prints 8 of the 32 counters to keep messages short. A difference in a deeper counter can
    // therefore fail a check without showing in the text.
    for (int i = 0; i < 8; ++i)
        out += " " + std::to_string(s.level_counters[i]);
    return out + "}";
}

// What the aggregates of a subtree must be, recomputed from the nodes' own blocks.
struct subtree_sums {
    // Finished rows of the subtree, without the open row that its last node ends in.
    double rows = 0;
    double max_width = 0;
    double last_row = 0; // of the subtree's last node
};

// Walks the tree bottom-up. A block's children sums leave out the node's own rows, while the
// returned sums include them, so that the parent can use them as its children's share. The failure
// count is shared through the whole recursion and with the caller.
subtree_sums check_aggregates(const node* n, uint32_t k, int& failures) {
    if (!n)
        return {};
    subtree_sums l = check_aggregates(n->left, k, failures);
    subtree_sums r = check_aggregates(n->right, k, failures);
    const layout_block& b = n->layout_blocks[k];
    double children_rows = l.rows + r.rows;
    double children_max = std::max(l.max_width, r.max_width);
    // Without a right child the stored value must be 0, the mark by which whole_text knows to use
    // the node's own last row.
    double subtree_last = n->right ? r.last_row : 0.0;
    if (b.children_rows_height != children_rows || b.children_max_width != children_max ||
        b.subtree_last_row_height != subtree_last) {
        // Every stale node is counted, but after three messages the rest stay silent, so a broken
        // large tree does not flood the log.
        if (failures++ < 3)
            ADD_FAILURE() << "stale aggregates: children rows " << b.children_rows_height << " vs "
                          << children_rows << ", children width " << b.children_max_width << " vs "
                          << children_max << ", last row " << b.subtree_last_row_height << " vs "
                          << subtree_last;
    }
    // In text order the right subtree follows the node, so the last row of this subtree is the
    // right child's if there is one and the node's own otherwise.
    return {children_rows + b.rows_height, std::max({children_max, b.max_width}),
            n->right ? r.last_row : b.last_row_height};
}

// Brings layout k up to date, lays the same parameters out from scratch beside it and compares
// every node's blocks; checks the entry-state chain and the aggregates.
void expect_layout_current(TokenStorage& s, uint32_t k) {
    // Tokenizing to the end settles pending work first; the comparison below assumes finished
    // blocks in all nodes.
    s.tokenize_up_to(s.size());
    std::string why;
    ASSERT_TRUE(s.check_invariant(&why)) << why;
    // The copied record carries the same font, parameters and folds. Adding it to the same storage
    // puts the new blocks into the same nodes, so both layouts can be compared node by node
    // without matching up node boundaries.
    layout_record copy = s.layout(k);
    layout_handle fresh = s.add_layout(copy);
    uint32_t f = fresh.index();
    int failures = 0;
    int index = 0;
    for (const node* n = s.first_node(); n; n = n->next, ++index) {
        const layout_block& have = n->layout_blocks[k];
        const layout_block& want = n->layout_blocks[f];
        // Counters are left out here, since a fresh layout may legitimately differ in those of
        // deeper levels. The replay below covers them.
        bool ok = same_geometry(have.entry, want.entry) && same_geometry(have.exit, want.exit) &&
                  have.rows_height == want.rows_height &&
                  have.last_row_height == want.last_row_height && have.max_width == want.max_width;
        // Where one node stops the next must begin. The first node has no predecessor, so its
        // entry is checked against the fresh layout alone.
        if (n->prev && !(have.entry == n->prev->layout_blocks[k].exit))
            ok = false;
        // Each node's exit state and metrics are its walk from its own entry state, counters
        // included.
        layout_walker replay;
        // The walker is set up for the node's text offset first, and then its state is replaced by
        // the stored entry state. Its y counts from the node's start, which is why it can be
        // compared with rows_height below.
        replay.init(s.layout(k), n->offset());
        replay.state = have.entry;
        for (uint32_t i = 0; i < n->token_count; ++i)
            replay.place_token(n->tokens[i]);
        if (!same_geometry(replay.state, have.exit) ||
            !std::equal(replay.state.level_counters, replay.state.level_counters + 32,
                        have.exit.level_counters) ||
            replay.y != have.rows_height || replay.max_width != have.max_width)
            ok = false;
        if (!ok && failures++ < 3)
            ADD_FAILURE() << "node " << index << " of " << s.node_count() << ": entry "
                          << describe(have.entry) << " want " << describe(want.entry) << "; exit "
                          << describe(have.exit) << " want " << describe(want.exit) << "; rows "
                          << have.rows_height << " want " << want.rows_height << "; last row "
                          << have.last_row_height << " want " << want.last_row_height << "; width "
                          << have.max_width << " want " << want.max_width;
    }
    // The extra layout was added after layout k, so taking it out does not move index k, which the
    // aggregate check still uses.
    s.release_layout(fresh);
    check_aggregates(s.root(), k, failures);
    // Covers node blocks and aggregates together, because check_aggregates went on counting in the
    // same variable.
    EXPECT_EQ(failures, 0);
}

// A storage over the same text, phantoms and layout parameters, made in one go.
extent fresh_extent(TokenStorage& s, SP<SyntaxLexer> lexer, const std::u32string& text,
                    uint32_t k) {
    TokenStorage fresh(lexer, nullptr);
    // One single insert, so no state can be left over from earlier edits. This catches errors that
    // the second layout in the same storage would share, such as wrong tokens.
    fresh.insert(0, usubstring(text));
    // Ids are numbered anew, as they need to differ within this storage alone.
    uint64_t id = 1;
    for (const PhantomEntry& e : s.phantoms()) {
        // The cast relies on the tests here adding no phantom objects but test_phantom.
        auto* object = static_cast<test_phantom*>(e.token->object);
        // The original object belongs to the other storage's token, so a new one of equal size is
        // made.
        fresh.add_phantom(nullptr, id++, SelectionRegion(e.a, e.b),
                          std::make_unique<test_phantom>(object->width, object->height),
                          e.token->layout_kind);
    }
    // Taken from the edited storage, so the new layout uses the folds where the edits have moved
    // them.
    layout_record copy = s.layout(k);
    // Dropping the returned handle does not remove the layout. It is the first one in this
    // storage, hence index 0 below.
    fresh.add_layout(copy);
    return whole_text(fresh, 0);
}

} // namespace

// --- whole texts by hand
// ---------------------------------------------------------------------------

TEST(TokenStorageLayout, WholeTextSizesOfSmallTexts) {
    // Expected sizes can be followed by hand. With paddings 2 and 3 a line is 16 + 2 + 3 = 21
    // high, so three rows make 63. "abcd efgh" ends at 90: a wrap width of 90 is reached and the
    // word wraps, leaving "abcd " at 50, while 91 is not reached. For 25 x at wrap width 100, a
    // row holds 9 because the tenth would end at 100, giving rows of 9, 9 and 7.
    struct size_case {
        const char* name;
        std::u32string text;
        layout_params params;
        double width;
        double height;
    };
    // Advance 10, font height 16; tab width 40.
    const size_case cases[] = {
        {"empty text: one open row", U"", {}, 0, 16},
        {"one row", U"abc", {}, 30, 16},
        {"LF adds its own width and a row", U"abc\n", {}, 40, 32},
        {"paddings make the line height", U"a\nb\nc", {40, FLT_MAX, false, 2, 3}, 20, 63},
        {"widest row wins", U"ab\nabcdef\nabc", {}, 70, 48},
        {"wrap off never wraps", std::u32string(1000, U'x'), {}, 10000, 16},
        {"exact reach wraps", U"abcd efgh", {40, 90, false}, 50, 32},
        {"one pixel more stays", U"abcd efgh", {40, 91, false}, 90, 16},
        {"TAB at line start is a whole tab", U"\tx", {}, 50, 16},
        {"TAB at an exact stop is a whole tab", U"abcd\tx", {}, 90, 16},
        {"TAB after a partial cell", U"ab\tx", {}, 50, 16},
        {"CJK and combining marks", U"\u6f22e\u0301", {}, 30, 16},
        {"cluster breaking of a word wider than a row",
         std::u32string(25, U'x'),
         {40, 100, false},
         90,
         48},
    };
    test_font font(10, 16);
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer();
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        layout_handle h = s.add_layout(make_record(&font, c.params));
        extent e = whole_text(s, h.index());
        EXPECT_DOUBLE_EQ(e.width, c.width);
        EXPECT_DOUBLE_EQ(e.height, c.height);
        // Even an empty text has a root node with a block. Its one row is open, so it counts as
        // last row and not as a finished one.
        if (c.text.empty()) {
            const layout_block& b = s.root()->layout_blocks[0];
            EXPECT_EQ(b.rows_height, 0.0);
            EXPECT_EQ(b.last_row_height, 16.0);
        }
    }
}

// Brackets the tolerance from both sides, for the layout walk and for measure_leading_whitespace,
// which have to agree on where a TAB ends.
TEST(TokenStorageLayout, TabStopTolerance) {
    // 'a' ends 0.0005 before the first stop: the TAB skips that stop. 'b' ends 0.002 before it:
    // the TAB reaches it.
    struct tab_case {
        char32_t lead;
        double x_after_tab;
    };
    const tab_case cases[] = {{U'a', 80.0}, {U'b', 40.0}};
    test_font font(10, 16);
    font.special[U'a'] = 39.9995f;
    font.special[U'b'] = 39.998f;
    for (const tab_case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.lead));
        SP<layout_test_lexer> lexer = plain_lexer();
        TokenStorage s(lexer, nullptr);
        std::u32string text{c.lead, U'\t'};
        s.insert(0, usubstring(text));
        s.add_layout(make_record(&font, {}));
        EXPECT_NEAR(final_state(s, 0).x, c.x_after_tab, 1e-4);
        // The function returns a width and not a position, so the start is subtracted. The 10 is
        // the blank after the TAB; the 'x' ends the whitespace and adds nothing. For 'a' that
        // makes 80 - 39.9995 + 10 = 50.0005.
        EXPECT_NEAR(
            measure_leading_whitespace(font.special[c.lead], usubstring(U"\t x"), s.layout(0)),
            c.x_after_tab - font.special[c.lead] + 10.0, 1e-4);
    }
}

// A fold is replaced by one 22-wide marker, and folded line ends make no rows. In "ab\ncd\nef\ngh"
// with fold 1 to 7, the first row is 'a' (10), the marker (32), 'f' (42) and the LF (52); "gh"
// follows on the second and ends at 20. Touching folds are not merged: 10 + 22 + 22 + 10 = 64.
TEST(TokenStorageLayout, FoldsPutOneMarkerAtEachBegin) {
    struct fold_case {
        const char* name;
        std::u32string text;
        std::vector<std::pair<int64_t, int64_t>> folds;
        double width;
        double height;
        double last_x;
    };
    // Advance 10, font height 16: markers are 22 wide.
    const fold_case cases[] = {
        {"fold at 0: marker at x 0", U"abc\ndef", {{0, 2}}, 42, 32, 30},
        {"fold at the end of the last line", U"abc\ndef", {{5, 7}}, 40, 32, 32},
        {"fold over the end: only its marker", U"abc\ndef", {{3, 7}}, 52, 16, 52},
        {"fold inside a token", U"abcdef", {{2, 4}}, 62, 16, 62},
        {"two touching folds: two markers", U"abcdef", {{1, 3}, {3, 5}}, 64, 16, 64},
        {"fold over several lines", U"ab\ncd\nef\ngh", {{1, 7}}, 52, 32, 20},
    };
    test_font font(10, 16);
    for (const fold_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer();
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        SP<FoldData> folds = make_folds(c.folds);
        layout_handle h = s.add_layout(make_record(&font, {}, folds));
        // One reference is held by the test and one by the layout's record, so nothing else may
        // have kept the folds.
        EXPECT_EQ(folds->ref_count(), 2);
        extent e = whole_text(s, 0);
        EXPECT_DOUBLE_EQ(e.width, c.width);
        EXPECT_DOUBLE_EQ(e.height, c.height);
        EXPECT_DOUBLE_EQ(final_state(s, 0).x, c.last_x);
        s.release_layout(h);
        EXPECT_EQ(folds->ref_count(), 1) << "removing the layout releases its folds";
    }
}

TEST(TokenStorageLayout, MarkerWidthFollowsTheFontHeight) {
    // Pairs of font height and marker width, chosen on both sides of the steps: the width changes
    // on reaching 28, 44 and 70.
    const std::pair<float, double> cases[] = {{27, 22}, {28, 30}, {43, 30},
                                              {44, 44}, {69, 44}, {70, 58}};
    for (auto [height, marker] : cases) {
        SCOPED_TRACE(height);
        test_font font(10, height);
        SP<layout_test_lexer> lexer = plain_lexer();
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(U"abc"));
        // The fold covers the whole text, so the final x is the marker's width and nothing else.
        s.add_layout(make_record(&font, {}, make_folds({{0, 3}})));
        EXPECT_DOUBLE_EQ(final_state(s, 0).x, marker);
    }
}

// A word that reaches the wrap width goes to the next row at wrap_indent, and in source code one
// tab further. Fifteen x after "abcde " would end at 60 + 150 = 210, past 200. Moved to 40 they
// end at 190, and in plain text or a comment, moved to 0, at 150.
TEST(TokenStorageLayout, SourceCodeWrapsOneTabFurther) {
    // Needed before the layout is made, as the walk asks for the source-code verdict when it wraps
    // a word.
    selector_parser_scope parser(parse_test_selector);
    struct wrap_case {
        const char* name;
        const char* root;
        std::u32string text;
        double width;
        double height;
        double last_x;
    };
    // Advance 10, tab width 40, wrap width 200; "abcde " places the word at x 60.
    const wrap_case cases[] = {
        {"source word fits at wrap_indent + tab", "source.c ", U"abcde " + std::u32string(15, U'x'),
         190, 32, 190},
        {"plain word wraps to wrap_indent", "text.plain ", U"abcde " + std::u32string(15, U'x'),
         150, 32, 150},
        // 170 does not fit at 40: clusters from x 60, 13 on the first row, the rest from 0.
        {"source word too wide even there", "source.c ", U"abcde " + std::u32string(17, U'x'), 190,
         32, 40},
        {"comment in source is not source", "source.c ", U"a//de " + std::u32string(15, U'x'), 150,
         32, 150},
    };
    test_font font(10, 16);
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first scope path is for ordinary text and the second for comments. The last case
        // differs from the first by just the "//" in its text.
        SP<layout_test_lexer> lexer =
            make_sp<layout_test_lexer>(c.root, "source.c comment.line.c ", false);
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        s.add_layout(make_record(&font, {40, 200, false}));
        extent e = whole_text(s, 0);
        EXPECT_DOUBLE_EQ(e.width, c.width);
        EXPECT_DOUBLE_EQ(e.height, c.height);
        EXPECT_DOUBLE_EQ(final_state(s, 0).x, c.last_x);
    }
}

// A line's level is its leading whitespace measured in tabs, and going back to a lower level
// raises the counters from the new level up to the old one. From 5 to 2, counters 2, 3, 4 and 5
// become 1, while 0 and 1 stay untouched. Blank lines neither change the level nor count.
TEST(TokenStorageLayout, IndentationLevelsAndCounters) {
    struct indent_case {
        const char* name;
        std::u32string text;
        // Whether the lexer leaves TABs inside word tokens. Both ways of cutting the text must
        // give the same level.
        bool tabs_in_words;
        uint16_t level;
        std::vector<uint16_t> counters; // the first 8
        double wrap_indent;             // with indent_subsequent_lines
    };
    const indent_case cases[] = {
        {"two TABs give level 2", U"\t\tx", false, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 80},
        {"a TAB-led word measures all its TABs", U"\t\tx", true, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 80},
        {"blank lines keep the level",
         U"\t\tx\n\t\t\n    \n",
         false,
         2,
         {0, 0, 0, 0, 0, 0, 0, 0},
         0},
        {"dedent 5 to 2 counts 5, 4, 3 and 2",
         U"\t\t\t\t\tx\n\t\ty",
         false,
         2,
         {0, 0, 1, 1, 1, 1, 0, 0},
         80},
        {"back to 0 counts every level", U"\t\t\tx\ny", false, 0, {1, 1, 1, 1, 0, 0, 0, 0}, 0},
        {"spaces: 4 blanks are one level", U"    x", false, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 40},
        {"a blank between TABs", U"\t \tx", false, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 80},
    };
    test_font font(10, 16);
    for (const indent_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer(c.tabs_in_words);
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        // Wrapping is off, yet wrap_indent is still kept up with the indentation. It is 0 after a
        // final LF, since the new line has no indentation yet.
        s.add_layout(make_record(&font, {40, FLT_MAX, true}));
        const layout_state& st = final_state(s, 0);
        EXPECT_EQ(st.indent_level, c.level);
        // Copied into a vector so that a mismatch prints all eight values.
        EXPECT_EQ(std::vector<uint16_t>(st.level_counters, st.level_counters + 8), c.counters);
        EXPECT_DOUBLE_EQ(st.wrap_indent, c.wrap_indent);
    }
}

TEST(TokenStorageLayout, WrappedRowsStartAtTheIndent) {
    // "\t\t" then words: with indent_subsequent_lines the continuation rows start at 80.
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    s.insert(0, usubstring(U"\t\taaaa bbbb cccc"));
    s.add_layout(make_record(&font, {40, 200, true}));
    s.add_layout(make_record(&font, {40, 200, false}));
    // Row 1: TABs to 80, "aaaa " to 130, "bbbb " to 180; "cccc" wraps.
    EXPECT_DOUBLE_EQ(final_state(s, 0).x, 120);
    // The second layout of the same text breaks at the same word, but without
    // indent_subsequent_lines its row starts at 0: 0 + 40 instead of 80 + 40.
    EXPECT_DOUBLE_EQ(final_state(s, 1).x, 40);
    EXPECT_DOUBLE_EQ(whole_text(s, 0).height, 32);
}

// Kind 0 sits in the row and can raise it: 16 becomes 20. The other kinds add their height below
// the row: 16 + 20 = 36. Kind 1 is offered what is left from x, 500 - 30 = 470. Kind 2 takes the
// full wrap width from 0, and unknown kinds take it from x, so "abc" gives 30 + 300 = 330.
TEST(TokenStorageLayout, Phantoms) {
    struct phantom_case {
        const char* name;
        std::u32string text;
        int64_t at;
        uint8_t kind;
        double w, h;
        float wrap;
        double width, height;
        double available; // what the phantom was offered
    };
    // Advance 10, font height 16.
    const phantom_case cases[] = {
        {"inline phantom on the row", U"abc", 3, 0, 30, 20, FLT_MAX, 60, 20, FLT_MAX},
        {"inline phantom that wraps keeps the row it left", U"abcdefgh\nxy", 8, 0, 30, 40, 100, 80,
         72, 100},
        {"kind 1 below the row from x", U"abc", 3, 1, 50, 20, 500, 80, 36, 470},
        {"kind 2 spans the wrap width", U"abc", 3, 2, 50, 20, 300, 300, 36, 300},
        {"kind 2 keeps its width with wrap off", U"abc", 3, 2, 50, 20, FLT_MAX, 50, 36, FLT_MAX},
        {"other kinds start at x", U"abc", 3, 7, 50, 20, 300, 330, 36, 300},
    };
    test_font font(10, 16);
    for (const phantom_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer();
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        auto object = std::make_unique<test_phantom>(c.w, c.h);
        // Ownership moves to the storage in the next call. The raw pointer stays usable because
        // the phantom is not removed before the storage goes.
        test_phantom* seen = object.get();
        s.add_phantom(nullptr, 1, SelectionRegion(c.at, c.at), std::move(object), c.kind);
        s.add_layout(make_record(&font, {40, c.wrap, false}));
        extent e = whole_text(s, 0);
        EXPECT_DOUBLE_EQ(e.width, c.width);
        EXPECT_DOUBLE_EQ(e.height, c.height);
        // The object remembers the width it was last offered, which shows the walk's input to the
        // phantom and not just the resulting size.
        EXPECT_DOUBLE_EQ(seen->last_available, c.available);
    }
}

// Where rows end: fold markers, character clusters and inline phantoms at the wrap width.
TEST(TokenStorageLayout, RowEdges) {
    struct phantom_at {
        int64_t at;
        uint8_t kind;
        double w, h;
    };
    // TAB stops follow the unwrapped line, not the row. After 25 x the line is at 250 and the row
    // at 30; the next stop is 280, so the TAB is 30 wide, ends at 60, and 'z' ends at 70. In the
    // TAB-led cluster the line is at 120, two code points take 40 each, and 30 + 80 passes the
    // wrap width of 100, so the cluster moves to a third row.
    struct edge_case {
        const char* name;
        std::u32string text;
        bool tabs_in_words;
        float wrap;
        std::vector<std::pair<int64_t, int64_t>> folds;
        std::vector<phantom_at> phantoms;
        // In the last case the kind 1 phantom makes the first row 16 + 20 = 36 high. The inline
        // one would end at 110 and wraps, and its row keeps 36 although the phantom is just 10
        // high. The line after the LF is back at 16.
        double width, height, last_x;
    };
    // Advance 10 (CJK 20, combining marks 0), font height 16, tab width 40, markers 22.
    const edge_case cases[] = {
        {"a marker that exactly reaches the wrap width wraps",
         U"abcdefghij",
         false,
         102,
         {{8, 10}},
         {},
         80,
         32,
         22},
        {"a marker one pixel short stays", U"abcdefghij", false, 103, {{8, 10}}, {}, 102, 16, 102},
        {"a cluster wider than a row gets a row of its own",
         U"\u6f22\u6f22",
         false,
         15,
         {},
         {},
         20,
         32,
         20},
        {"an over-long run still advances the line for TAB stops",
         std::u32string(25, U'x') + U"\tz",
         false,
         120,
         {},
         {},
         110,
         48,
         70},
        {"a TAB-led cluster takes one tab stop per code point",
         U"aaaaaaaaaaaa\t\u0301",
         true,
         100,
         {},
         {},
         90,
         48,
         80},
        {"an inline phantom exactly reaching the wrap width wraps",
         U"abc",
         false,
         100,
         {},
         {{3, 0, 70, 10}},
         70,
         32,
         70},
        {"a wrapping inline phantom keeps the height of the row it left",
         U"abcdefgh\nx",
         false,
         100,
         {},
         {{2, 1, 10, 20}, {8, 0, 30, 10}},
         80,
         36 + 36 + 16,
         10},
    };
    test_font font(10, 16);
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer(c.tabs_in_words);
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(c.text));
        uint64_t id = 1;
        for (const phantom_at& p : c.phantoms)
            s.add_phantom(nullptr, id++, SelectionRegion(p.at, p.at),
                          std::make_unique<test_phantom>(p.w, p.h), p.kind);
        // Cases without folds pass nullptr, so the walk is also exercised with no fold data at all
        // and not with an empty set.
        s.add_layout(make_record(&font, {40, c.wrap, false},
                                 c.folds.empty() ? nullptr : make_folds(c.folds)));
        extent e = whole_text(s, 0);
        EXPECT_DOUBLE_EQ(e.width, c.width);
        EXPECT_DOUBLE_EQ(e.height, c.height);
        EXPECT_DOUBLE_EQ(final_state(s, 0).x, c.last_x);
    }
}

// The phantom at 3 lies within the fold from 2 to 5. Had it been laid out, the row would be wider
// by 100 and 50 high.
TEST(TokenStorageLayout, PhantomInsideAFoldIsNotLaidOut) {
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    s.insert(0, usubstring(U"abcdef"));
    auto object = std::make_unique<test_phantom>(100, 50);
    test_phantom* seen = object.get();
    s.add_phantom(nullptr, 1, SelectionRegion(3, 3), std::move(object), 0);
    s.add_layout(make_record(&font, {}, make_folds({{2, 5}})));
    extent e = whole_text(s, 0);
    EXPECT_DOUBLE_EQ(e.width, 20 + 22 + 10);
    EXPECT_DOUBLE_EQ(e.height, 16);
    EXPECT_EQ(seen->last_available, -1.0) << "a folded phantom is never asked for its size";
}

// --- incremental upkeep
// ----------------------------------------------------------------------------

TEST(TokenStorageLayout, AnEditRelaysOutOnlyUntilStatesSettle) {
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    std::u32string text;
    for (int i = 0; i < 3000; ++i)
        text += U"word other\n";
    s.insert(0, usubstring(text));
    s.add_layout(make_record(&font, {}));
    // With few nodes the middle one could be the edited node or its neighbour, and the test would
    // prove nothing.
    ASSERT_GT(s.node_count(), 4u);
    // The first edit moves the insert cursor to the start, away from the node marked below.
    s.insert(10, usubstring(U"longer "));
    s.tokenize_up_to(s.size());
    // A marker in a middle node's block: only a relayout of that node overwrites it.
    node* middle = s.first_node();
    for (size_t i = 0; i < s.node_count() / 2; ++i)
        middle = middle->next;
    // A real width cannot be negative, so -5 survives only if the walk leaves this node alone.
    middle->layout_blocks[0].max_width = -5;
    s.insert(20, usubstring(U"x"));
    s.tokenize_up_to(s.size());
    EXPECT_EQ(middle->layout_blocks[0].max_width, -5) << "a far node was laid out again";
    // Puts back the true value before the full comparison: "word other\n" is 11 characters of 10.
    middle->layout_blocks[0].max_width = 110;
    expect_layout_current(s, 0);
    // Position 10 was the first line's LF, so that line is now "word otherlonger \n", 18
    // characters. The 'x' went into the second line, which reaches just 120.
    EXPECT_DOUBLE_EQ(whole_text(s, 0).width, 180);
    // Neither edit added an LF: 3000 finished rows and the empty one after the last LF.
    EXPECT_DOUBLE_EQ(whole_text(s, 0).height, 3001 * 16);
}

// A font whose blank has no width gives a tab width of 0: TABs take no room and every line is at
// level 0, with no division by zero.
TEST(TokenStorageLayout, ZeroTabWidth) {
    test_font font(10, 16);
    TokenStorage s(plain_lexer(true), nullptr);
    s.insert(0, usubstring(U"\t\tx\n\tyy\tz"));
    s.add_layout(make_record(&font, {0, 50, true}));
    extent e = whole_text(s, 0);
    // The first line is 'x' and its LF, 20 wide; the second is "yy" and 'z', 30 wide, below the
    // wrap width of 50.
    EXPECT_DOUBLE_EQ(e.width, 30);
    EXPECT_DOUBLE_EQ(e.height, 32);
    EXPECT_EQ(final_state(s, 0).indent_level, 0);
    // Just the blank between the two TABs has a width.
    EXPECT_FLOAT_EQ(measure_leading_whitespace(0, usubstring(U"\t \t"), s.layout(0)), 10.0f);
}

// Regression: the empty node a clear leaves behind was never laid out, so the empty text had
// no height.
TEST(TokenStorageLayout, ClearedTextIsOneEmptyRow) {
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    s.insert(0, usubstring(std::u32string(3000, U'a') + U"\nb"));
    s.add_layout(make_record(&font, {}));
    // The layout stays registered, so the node left by the clear needs a block of its own for it.
    s.clear();
    extent e = whole_text(s, 0);
    EXPECT_DOUBLE_EQ(e.width, 0);
    EXPECT_DOUBLE_EQ(e.height, 16);
    // Text inserted after the clear must be laid out from the empty node's state, without remains
    // of the old 3000-character line.
    s.insert(0, usubstring(U"ab"));
    expect_layout_current(s, 0);
    EXPECT_DOUBLE_EQ(whole_text(s, 0).width, 20);
}

TEST(TokenStorageLayout, RemovingALayoutKeepsTheOthers) {
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    s.insert(0, usubstring(U"abc def\nghi"));
    // "def" after "abc " would end at 70, past 50, so this layout has one row more than the wide
    // one: 48 against 32.
    layout_handle narrow = s.add_layout(make_record(&font, {40, 50, false}));
    layout_handle wide = s.add_layout(make_record(&font, {}));
    EXPECT_DOUBLE_EQ(whole_text(s, wide.index()).height, 32);
    EXPECT_DOUBLE_EQ(whole_text(s, narrow.index()).height, 48);
    s.release_layout(narrow);
    // Blocks are addressed by position, so removing index 0 moves the other layout down. Its
    // handle follows, which is why code should ask the handle again and not keep an old index.
    EXPECT_EQ(wide.index(), 0u);
    s.insert(0, usubstring(U"xx\n"));
    EXPECT_DOUBLE_EQ(whole_text(s, wide.index()).height, 48);
    expect_layout_current(s, 0);
}

// Random edits against layouts made from scratch: per node (a second copy of the layout on the
// same storage) and for the whole text (a fresh storage holding the same text and phantoms).
TEST(TokenStorageLayout, RandomEditsMatchLayoutsMadeFromScratch) {
    selector_parser_scope parser(parse_test_selector);
    // Each configuration switches on a different mix of wrapping, folds and phantoms, so a
    // failure's trace already narrows down the rule involved.
    struct config {
        const char* name;
        bool block_comments; // the stateful lexer (TABs inside words) or the source lexer
        layout_params params;
        bool folds;
        bool phantoms;
    };
    const config configs[] = {
        {"wrap off", true, {40, FLT_MAX, false}, false, false},
        {"wrap on, indent", false, {40, 230, true}, false, false},
        {"narrow wrap, folds", true, {32, 75, true}, true, false},
        {"wrap on, phantoms", false, {40, 300, false}, false, true},
        {"wrap off, folds and phantoms", false, {40, FLT_MAX, true}, true, true},
        {"wrap on, folds and phantoms", true, {24, 160, true}, true, true},
    };
    const std::u32string pieces[] = {
        U"a",
        U"word ",
        U"\t",
        U"\n",
        U"  ",
        U"/*",
        U"*/",
        U"//",
        U"\t\tindent\n",
        U"    deep\n",
        U"e\u0301",
        U"\u6f22\u5b57",
        std::u32string(300, U'x'),
        U"if (x) {\n",
        U"}\n",
        U"\n\n",
    };
    test_font font(10, 16);
    for (const config& c : configs) {
        SCOPED_TRACE(c.name);
        // Seeded anew for each configuration, so its edits do not depend on the configurations run
        // before it.
        std::mt19937 rng(1234);
        SP<SyntaxLexer> lexer;
        if (c.block_comments)
            lexer = make_sp<block_comment_test_lexer>();
        else
            lexer = source_lexer();
        TokenStorage s(lexer, nullptr);
        // A plain mirror of the storage's text. Every edit below is made to both, and offsets are
        // drawn from this one.
        std::u32string text;
        for (int i = 0; i < 400; ++i)
            text += pieces[rng() % std::size(pieces)];
        s.insert(0, usubstring(text));
        SP<FoldData> folds;
        if (c.folds) {
            folds = make_sp<FoldData>();
            // A fold is 1 to 40 long and the starts are 97 apart, so folds never overlap at first.
            // The loop condition keeps the longest one within the text.
            for (int64_t at = 5; at + 40 < static_cast<int64_t>(text.size()); at += 97)
                folds->regions.add(SelectionRegion(at, at + 1 + static_cast<int64_t>(rng() % 40)));
        }
        uint64_t next_id = 1;
        // Positions run from 0 to the text's size inclusive, so a phantom may stand at the very
        // end. The kinds 0 to 3 cover inline, below the row and an unlisted kind.
        auto add_phantom = [&] {
            int64_t at = static_cast<int64_t>(rng() % (text.size() + 1));
            s.add_phantom(nullptr, next_id++, SelectionRegion(at, at),
                          std::make_unique<test_phantom>(5.0 + rng() % 60, rng() % 30),
                          static_cast<uint8_t>(rng() % 4));
        };
        if (c.phantoms) {
            for (int i = 0; i < 12; ++i)
                add_phantom();
        }
        layout_handle h = s.add_layout(make_record(&font, c.params, folds));
        // Checks the starting layout before any edit, so that a failure in the rounds points to
        // the upkeep.
        expect_layout_current(s, h.index());

        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            int64_t size = static_cast<int64_t>(text.size());
            int64_t a = static_cast<int64_t>(rng() % (text.size() + 1));
            // Ranges are up to 29 long and cut off at the end of the text. They may be empty,
            // which the branch below turns into an insert.
            int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(rng() % 30));
            std::u32string piece =
                rng() % 3 == 0 ? std::u32string() : pieces[rng() % std::size(pieces)];
            // An empty piece makes a replace a pure erase, but an insert of nothing would test
            // nothing, so it becomes "z".
            if (rng() % 2 == 0 || a == b) {
                if (piece.empty())
                    piece = U"z";
                s.insert(a, usubstring(piece));
                text.insert(static_cast<size_t>(a), piece);
                // The fold data is shared with the layout and is moved here by the test, so it has
                // to be shifted by the same amount as the text before the layout is next compared.
                if (folds)
                    folds->regions.shift_for_insert(a, static_cast<int64_t>(piece.size()), false,
                                                    false);
            } else {
                s.replace(a, b, usubstring(piece));
                text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), piece);
                if (folds) {
                    // Erase first and insert second, the same two steps that the replace makes on
                    // the text.
                    folds->regions.shift_for_erase(SelectionRegion(a, b), false);
                    if (!piece.empty())
                        folds->regions.shift_for_insert(a, static_cast<int64_t>(piece.size()),
                                                        false, false);
                    // A fold whose text was erased entirely is left empty and is dropped. erase()
                    // returns the index to go on with, so i is not advanced in that case.
                    for (size_t i = 0; i < folds->regions.size();) {
                        if (folds->regions[i].empty())
                            i = folds->regions.erase(i);
                        else
                            ++i;
                    }
                }
            }
            if (c.phantoms && rng() % 5 == 0)
                add_phantom();
            // The emptiness test also keeps the modulo below from dividing by zero.
            if (c.phantoms && rng() % 7 == 0 && !s.phantoms().empty())
                s.erase_phantoms_by_id(s.phantoms()[rng() % s.phantoms().size()].id);
            if (rng() % 4 == 0) {
                // A reader of the text's start brings every layout up to date.
                s.tokenize_up_to(static_cast<int64_t>(rng() % (text.size() + 1)));
            }
            // Comparing in every third round lets edits pile up, so the layout must also cope with
            // several changes between two complete updates.
            if (round % 3 != 2)
                continue;
            ASSERT_EQ(s.text(), text);
            expect_layout_current(s, h.index());
            // An ASSERT inside expect_layout_current leaves that function alone. Stopping here
            // keeps one broken layout from failing all later rounds as well.
            if (HasFailure())
                return;
            // The per-node check compares layouts over the same tokens. This one also covers the
            // tokens, the phantoms and the sums read from the root.
            extent have = whole_text(s, h.index());
            extent want = fresh_extent(s, lexer, text, h.index());
            EXPECT_DOUBLE_EQ(have.width, want.width);
            EXPECT_DOUBLE_EQ(have.height, want.height);
        }
    }
}

// An edit of a node's last lines changes the indentation level that the next node starts with:
// the change must be carried into the following nodes until their states settle.
TEST(TokenStorageLayout, LevelChangesAtNodeEndsAreCarriedForward) {
    test_font font(10, 16);
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    std::mt19937 rng(5);
    std::u32string text;
    for (int i = 0; i < 2500; ++i) {
        // Zero to three TABs per line, with about one line in five blank. Levels thus change
        // often, and blank lines have to hand the level through.
        text.append(rng() % 4, U'\t');
        text += rng() % 5 == 0 ? U"\n" : U"w\n";
    }
    s.insert(0, usubstring(text));
    layout_handle h = s.add_layout(make_record(&font, {40, FLT_MAX, true}));
    ASSERT_GT(s.node_count(), 3u);
    // Edits that raise the level, put text before the indentation or split the line.
    const std::u32string edits[] = {U"\t", U"\t\t\t", U"x", U"\n"};
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        // The start of the last line of a node (the LF before a node boundary, stepped back over).
        size_t pick = 1 + rng() % (s.node_count() - 1);
        // pick is at least 1, so the node found always has a predecessor whose last line can be
        // edited.
        node* n = s.first_node();
        for (size_t i = 0; i < pick; ++i)
            n = n->next;
        s.tokenize_up_to(s.size());
        int64_t boundary = n->offset();
        // If the node before ends in an LF at boundary - 1, the search must start one earlier to
        // find the LF before the last line. With the boundary at 100 and LFs at 96 and 99, the
        // search from 98 finds 96 and the line starts at 97.
        size_t line_start =
            text.rfind(U'\n', static_cast<size_t>(std::max<int64_t>(boundary - 2, 0)));
        int64_t at = line_start == std::u32string::npos ? 0 : static_cast<int64_t>(line_start) + 1;
        // Removing a leading TAB lowers the level, so changes are carried forward in both
        // directions.
        if (rng() % 3 == 0 && at < static_cast<int64_t>(text.size()) && text[at] == U'\t') {
            s.replace(at, at + 1, usubstring(U""));
            text.erase(static_cast<size_t>(at), 1);
        } else {
            const std::u32string& e = edits[rng() % std::size(edits)];
            s.insert(at, usubstring(e));
            text.insert(static_cast<size_t>(at), e);
        }
        // Checked after every single edit, since a later edit nearby could lay the same nodes out
        // again and hide a change that was not carried on.
        expect_layout_current(s, h.index());
        if (HasFailure())
            return;
    }
}

// Without folds, phantoms, TABs or wrapping, the size follows from the lines alone: rows of line
// height, and the widest line's code points plus its LF.
TEST(TokenStorageLayout, UnwrappedSizeFollowsTheLines) {
    test_font font(10, 16);
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage s(lexer, nullptr);
    // Added while the storage is still empty, so the layout is built by upkeep alone.
    layout_handle h = s.add_layout(make_record(&font, {40, FLT_MAX, false}));
    std::mt19937 rng(99);
    std::u32string text;
    const std::u32string pieces[] = {
        U"a",  U"bc ",    U"\n",      U"   ",  U"/*",
        U"*/", U"\u6f22", U"e\u0301", U"\n\n", std::u32string(270, U'q')};
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        int64_t at = static_cast<int64_t>(rng() % (text.size() + 1));
        const std::u32string& piece = pieces[rng() % std::size(pieces)];
        s.insert(at, usubstring(piece));
        text.insert(static_cast<size_t>(at), piece);
        double width = 0;
        double line = 0;
        // Starts at 1 for the open row that even an empty text has.
        double rows = 1;
        for (char32_t cp : text) {
            // The LF's own width is added before the line is reset, so "bc \n" counts 40. A
            // combining mark adds 0.
            line += font.char_width(cp);
            width = std::max(width, line);
            if (cp == U'\n') {
                line = 0;
                rows += 1;
            }
        }
        // The expected size is computed without the layout code, so an error common to incremental
        // and fresh layouts would still show here.
        extent e = whole_text(s, h.index());
        ASSERT_DOUBLE_EQ(e.height, rows * 16);
        ASSERT_DOUBLE_EQ(e.width, width);
    }
}

// --- the source-code verdict
// -----------------------------------------------------------------------

TEST(TokenStorageLayout, SourceCodeVerdictIsCachedInTheRecord) {
    selector_parser_scope parser(parse_test_selector);
    // No layout is added to either storage in this test: a layout walk might ask for verdicts
    // itself and set the flags too early.
    TokenStorage c_storage(source_lexer(), nullptr);
    TokenStorage plain(plain_lexer(), nullptr);
    c_storage.insert(0, usubstring(U"int x; // note"));
    plain.insert(0, usubstring(U"int x"));

    // Returns the record in the node itself and not a copy, so flags set by a call can be read
    // back through the pointer.
    auto record_at = [](TokenStorage& s, int64_t pos) {
        TokenStorage::iterator it = s.seek(pos);
        return it.current->tokens[it.index];
    };
    struct verdict_case {
        TokenStorage* storage;
        int64_t pos;
        bool source;
    };
    const verdict_case cases[] = {{&c_storage, 0, true},
                                  {&c_storage, 4, true},
                                  {&c_storage, 7, false},
                                  {&c_storage, 10, false},
                                  {&plain, 0, false}};
    // Other tests may already have raised the counter, so the difference is what counts.
    int parses_before = g_parses;
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.pos);
        TokenRecord* r = record_at(*c.storage, c.pos);
        // Holds because each case asks about a record not asked before; two positions in the same
        // token would fail here.
        EXPECT_EQ(r->flags & (TokenRecord::flag_source_known | TokenRecord::flag_source), 0);
        EXPECT_EQ(TokenStorage::matches_source_code(r), c.source);
        // The known flag is set for a negative verdict too. Without it, "no" could not be told
        // from "not asked yet".
        EXPECT_NE(r->flags & TokenRecord::flag_source_known, 0);
        EXPECT_EQ((r->flags & TokenRecord::flag_source) != 0, c.source);
    }
    // The records share one parsed selector, however many of them are asked.
    EXPECT_LE(g_parses - parses_before, 1) << "the selector is parsed once";

    // Once known, the verdict comes from the record: a parser that accepts everything changes
    // nothing for it, while a record not yet asked gets the new selector's verdict.
    set_scope_selector_parser(parse_match_everything);
    // This record was asked in the last case above, under the first selector, and keeps its "no".
    EXPECT_FALSE(TokenStorage::matches_source_code(record_at(plain, 0)));
    // Position 3 is the blank after "int", which none of the cases touched.
    TokenRecord* unasked = record_at(plain, 3);
    ASSERT_EQ(unasked->flags & TokenRecord::flag_source_known, 0);
    // Installing a parser also drops the selector parsed before, or this plain-text record would
    // still be judged by the old one.
    EXPECT_TRUE(TokenStorage::matches_source_code(unasked));
}
