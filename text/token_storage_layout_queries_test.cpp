// Layout queries: hand-computed points and hits at the edges of rows, folds and phantoms, and
// random texts whose answers must equal a walk over the whole token sequence from the start.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fold_data.h"
#include "layout_test_support.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

using node = TokenStorage::node;

// --- the brute-force model -----------------------------------------------------------------

// Every token of the text in order, phantoms included.
std::vector<TokenRecord*> all_tokens(const TokenStorage& s) {
    // The pointers are borrowed: the nodes still own the tokens, so the list serves only until the
    // next change of the text. Following next from the first node gives text order without the
    // tree.
    std::vector<TokenRecord*> out;
    for (const node* n = s.first_node(); n; n = n->next)
        out.insert(out.end(), n->tokens, n->tokens + n->token_count);
    return out;
}

// One walk from the start of the text over every token, no tree: the point of every position
// (paddings not added) and every hit candidate, in text order.
struct whole_walk {
    // One entry for each position from 0 to the size, so size + 1 in all. A phantom adds no entry,
    // as it holds no text position.
    std::vector<layout_xy> points;
    // Filled through hit_target's trace pointer in the second walk, not by the loop that gathers
    // the points.
    std::vector<hit_target::candidate> candidates;
};

// Walks the tokens twice, once for points and once for hit candidates, with a fresh layout_walker
// each time. It shares the walker's placing rules with the queries under test, but nothing of how
// they find where to start.
whole_walk walk_whole_text(TokenStorage& s, uint32_t k) {
    // Comes before the tokens are gathered, so that the list reaches the end of the text.
    s.tokenize_up_to(s.size());
    whole_walk out;
    const layout_record& record = s.layout(k);
    std::vector<TokenRecord*> tokens = all_tokens(s);

    layout_walker w;
    w.init(record, 0);
    // These two carry the point before a phantom across it. In "ab" with a phantom of width 15 at
    // 1, the walker stands at x 25 when it meets "b", but position 1 belongs at the remembered x
    // 10. At a row start the remembered x is 0 and the point after the phantom is taken instead: x
    // 15 for position 3 of "ab\ncd".
    bool after_phantom = false;
    layout_xy remembered;
    int64_t start = 0;
    for (TokenRecord* t : tokens) {
        if (!t->is_phantom()) {
            if (after_phantom && remembered.x != 0)
                out.points.push_back(remembered);
            else
                out.points.push_back({w.state.x, w.y});
            // Positions inside a token come from a copy of the walker that places the token with a
            // target ending at that position, so w itself stays before the token. For position 2
            // of "abc def" the target covers 0 to 2 and gives x 20. If the target is not found,
            // the point before the token stands in.
            for (int e = 1; e < t->length; ++e) {
                layout_walker copy = w;
                layout_point_target target;
                target.target_begin = start;
                target.target_end = start + e;
                copy.point = &target;
                copy.place_token(t);
                out.points.push_back(target.found ? layout_xy{target.x, target.row_top}
                                                  : layout_xy{w.state.x, w.y});
            }
        }
        w.place_token(t);
        start += t->length;
        after_phantom = t->is_phantom();
        // Skipped after a phantom, so that several phantoms in a row all leave the point after the
        // last real token.
        if (!after_phantom)
            remembered = {w.state.x, w.y};
    }
    // The end of the text has no token of its own. Its point is where the walker stopped, so a
    // phantom at the very end lies before it.
    out.points.push_back({w.state.x, w.y});

    // The target is set up before the first token is placed, because the walker offers candidates
    // while it places tokens.
    hit_target h;
    h.line_height = record.line_height();
    h.line_padding_top = record.line_padding_top;
    h.trace = &out.candidates;
    layout_walker hw;
    hw.init(record, 0);
    hw.hit = &h;
    for (TokenRecord* t : tokens)
        hw.place_token(t);
    return out;
}

// The rules of the hit test applied to all candidates in order.
int64_t choose(const std::vector<hit_target::candidate>& candidates, double line_height, double px,
               double py, uint32_t mode, int64_t size) {
    // The hit aims one pixel left of the point. Between boundaries at 10 and 20, a px of 15 aims
    // at 14 and takes the left one, while 17 aims at 16 and takes the right one.
    double tx = px - 1.0;
    // Starting this far away lets the first candidate that passes the mode's test win for a finite
    // point.
    double best_row = -DBL_MAX;
    double best_x = -DBL_MAX;
    int64_t best = -1;
    for (const hit_target::candidate& c : candidates) {
        double m = c.row_middle;
        // Mode 1 drops rows whose top is more than a pixel below the point. With rows 16 high the
        // second row has its middle at 24 and its top at 16: py 14 drops it, since 15 > 14, and py
        // 17 keeps it.
        if (mode == 1 && m - line_height / 2 - 1.0 > py)
            continue;
        // Mode 2 keeps only rows whose middle is below the point. With middles at 8 and 24, py 30
        // leaves none, and the fallback at the end answers.
        if (mode == 2 && py >= m)
            continue;
        // Rows are compared before x. A row that is farther by 0.001 or more loses, but one at the
        // same distance passes and replaces the earlier row: with middles at 8 and 24, py 16 goes
        // to the second.
        if (std::fabs(best_row - py) + 0.001 <= std::fabs(m - py))
            continue;
        // On a change of row the best x is forgotten. Otherwise a candidate of the nearer row
        // could lose to one of the row just given up.
        if (std::fabs(best_row - m) > 0.001) {
            best_row = m;
            best_x = -DBL_MAX;
        }
        // At equal distance the later candidate wins, so of several positions at one x the last in
        // text order is chosen.
        if (std::fabs(best_x - tx) >= std::fabs(c.x - tx)) {
            best_x = c.x;
            best = c.position;
        }
    }
    // No row passed: a point below 0 gives the end of the text, other points give its start.
    if (best >= 0)
        return best;
    return py > 0 ? size : 0;
}

bool near(double a, double b, double relative) {
    // A tolerance of 0 asks for exact equality, which is used where the advances are whole
    // numbers.
    if (relative == 0)
        return a == b;
    // The floor of 1.0 makes the tolerance absolute for small values, so a coordinate close to 0
    // is not held to an almost exact match.
    return std::fabs(a - b) <= relative * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// A text with its own lexer and font for the cases worked by hand. The lexer is declared before
// the storage because members are initialised in that order and the storage takes it.
struct small_text {
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s{lexer, nullptr};
    test_font font{10, 16};

    explicit small_text(const std::u32string& text) { s.insert(0, usubstring(text)); }
    // Returns the index by which later queries name this layout.
    uint32_t add(const layout_params& p, SP<FoldData> folds = nullptr) {
        return s.add_layout(make_record(&font, p, std::move(folds))).index();
    }
};

// Points tested one by one, checked again as batches (one a mode): a batch gives each point what
// the choice among all candidates gives it.
struct batch_of_points {
    // Both arrays are indexed by mode, and within a mode the two vectors run in parallel: the
    // wanted answer of a point has the point's index.
    std::vector<layout_xy> points[3];
    std::vector<int64_t> wants[3];

    void add(uint32_t mode, layout_xy p, int64_t want) {
        points[mode].push_back(p);
        wants[mode].push_back(want);
    }
    // Both edges of up to 30 rows from a random height downwards, as a column selection asks, in
    // a random mode.
    void add_column(std::mt19937& rng, const std::vector<hit_target::candidate>& candidates,
                    double line_height, double width, double height, int64_t size) {
        // One mode serves the whole column, so its points stay together in one batch in the order
        // they are made.
        uint32_t mode = static_cast<uint32_t>(rng() % 3);
        // The edges fall from 30 pixels left of the text to just under 50 right of the widest
        // candidate, and either may be the left one.
        double xa = -30.0 + static_cast<double>(rng() % static_cast<uint32_t>(width + 80));
        double xb = -30.0 + static_cast<double>(rng() % static_cast<uint32_t>(width + 80));
        double y = -20.0 + static_cast<double>(rng() % static_cast<uint32_t>(height + 40));
        // Steps by one line height whatever the real row heights are, so beside tall or phantom
        // rows the points land at varying heights within a row.
        for (int row = 0; row < 30 && y <= height + line_height; ++row, y += line_height)
            for (double x : {xa, xb})
                add(mode, {x, y}, choose(candidates, line_height, x, y, mode, size));
    }
    // With `kept` (one a mode, last used before a change of the text or the layout), each batch
    // also runs twice through the records kept there: the first finds them fallen, the second
    // standing, and both give the same answers.
    void check(TokenStorage& s, uint32_t k, kept_hit_records* kept = nullptr) {
        for (uint32_t mode = 0; mode < 3; ++mode) {
            // With kept records, run -1 is the plain batch, run 0 the first call through the
            // records and run 1 its repeat.
            for (int run = kept ? -1 : 0; run < (kept ? 2 : 1); ++run) {
                // No position is -7, so an answer that was never written shows up as a mismatch.
                std::vector<int64_t> got(points[mode].size(), -7);
                if (run < 0) {
                    s.positions_at_points(k, points[mode].data(), points[mode].size(),
                                          hit_row_mode(mode), got.data());
                } else {
                    bool stood = s.positions_at_points(k, points[mode].data(), points[mode].size(),
                                                       hit_row_mode(mode), got.data(), kept[mode]);
                    // Run 0 must report that the records did not stand and run 1 that they did.
                    // Equal answers alone would not show whether the records were used again.
                    EXPECT_EQ(stood, run == 1) << "mode " << mode;
                }
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != wants[mode][i]) {
                        ADD_FAILURE() << "batched point (" << points[mode][i].x << ", "
                                      << points[mode][i].y << ") mode " << mode << " run " << run
                                      << ": " << got[i] << " want " << wants[mode][i];
                        return;
                    }
            }
        }
    }
};

} // namespace

// --- edges by hand ---------------------------------------------------------------------------

TEST(TokenStorageLayoutQueries, PointsOfPositions) {
    struct point_case {
        const char* name;
        std::u32string text;
        // In order: tab width, wrap width, indent of subsequent lines, top padding. A row breaks
        // when it would reach the wrap width, not only when it would pass it: at 100 with advance
        // 10 a row takes nine clusters, so position 12 of the long token is the fourth on its row,
        // at x 30.
        layout_params params;
        // Begin and end of each fold. In the cases below the marker takes 22: a fold from 2 to 5
        // begins at x 20, its inside and its end are at 42, and position 6 is at 52.
        std::vector<std::pair<int64_t, int64_t>> folds;
        // At 1 in "ab", the end of the text lies at 10 + 15 + 10 = 35.
        int64_t phantom_at; // -1: none; an inline phantom of width 15
        int64_t pos;
        double x;
        // The top of the row, with a positive top padding added.
        double y;
    };
    // Advance 10, font height 16, tab width 40.
    const point_case cases[] = {
        {"empty text", U"", {}, {}, -1, 0, 0, 0},
        {"empty text with padding", U"", {40, FLT_MAX, false, 3, 2}, {}, -1, 0, 0, 3},
        {"negative padding is not added", U"ab", {40, FLT_MAX, false, -3, 2}, {}, -1, 1, 10, 0},
        {"inside a token", U"abc def", {}, {}, -1, 2, 20, 0},
        {"second row", U"ab\ncd", {}, {}, -1, 4, 10, 16},
        {"at the LF", U"ab\ncd", {}, {}, -1, 2, 20, 0},
        {"end of text", U"ab\ncd", {}, {}, -1, 5, 20, 16},
        {"end after a final LF", U"ab\n", {}, {}, -1, 3, 0, 16},
        {"past the end is clamped", U"ab\ncd", {}, {}, -1, 99, 20, 16},
        {"before the start is clamped", U"ab\ncd", {}, {}, -1, -7, 0, 0},
        {"after a TAB", U"a\tb", {}, {}, -1, 2, 40, 0},
        {"wrap between tokens: end of the upper row", U"abcd efgh", {40, 90}, {}, -1, 5, 50, 0},
        {"a wrapped token's inside is on the lower row", U"abcd efgh", {40, 90}, {}, -1, 6, 10, 16},
        {"over-long token broken by clusters",
         std::u32string(25, U'x'),
         {40, 100},
         {},
         -1,
         12,
         30,
         16},
        {"fold begin", U"abcdefgh", {}, {{2, 5}}, -1, 2, 20, 0},
        {"inside a fold: after its marker", U"abcdefgh", {}, {{2, 5}}, -1, 3, 42, 0},
        {"fold end", U"abcdefgh", {}, {{2, 5}}, -1, 5, 42, 0},
        {"after a fold", U"abcdefgh", {}, {{2, 5}}, -1, 6, 52, 0},
        {"fold at the start", U"abcdefgh", {}, {{0, 3}}, -1, 0, 0, 0},
        {"after a mid-row phantom: before it", U"ab", {}, {}, 1, 1, 10, 0},
        {"after the phantom's token", U"ab", {}, {}, 1, 2, 35, 0},
        {"phantom at a row start: after it", U"ab\ncd", {}, {}, 3, 3, 15, 16},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(c.name);
        small_text t(c.text);
        if (c.phantom_at >= 0)
            t.s.add_phantom(nullptr, 1, SelectionRegion(c.phantom_at, c.phantom_at),
                            std::make_unique<test_phantom>(15, 16), 0);
        uint32_t k = t.add(c.params, c.folds.empty() ? nullptr : make_folds(c.folds));
        layout_xy p = t.s.layout_point(k, c.pos);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
        // A preferred x of -1 states no preference and must give exactly the plain answer, hence
        // the comparison without tolerance.
        layout_xy q = t.s.layout_point_with_xpos(k, c.pos, -1.0);
        EXPECT_EQ(q.x, p.x);
        EXPECT_EQ(q.y, p.y);
    }
}

TEST(TokenStorageLayoutQueries, TabsInsideTokensReachTheNextStop) {
    // Advance 10 and tab width 40: a position's x is its column as `expand -t 4` counts it, times
    // 10, wherever its TABs sit in their tokens.
    struct tab_case {
        const char* name;
        std::u32string text;
        // Handed to plain_lexer, so that TABs are tried both inside word tokens and in runs of
        // blanks.
        bool tabs_in_words;
    };
    const tab_case cases[] = {
        {"a TAB inside a word", U"a\tb", true},
        {"text after a TAB in the same word", U"ab\tcdefg\thi", true},
        {"a word led by TABs", U"\t\tx\ty", true},
        {"a blank run that starts with a space", U" \t x", false},
        {"blanks and TABs mixed after a word", U"abc  \t \tz", false},
        {"two TABs", U"\t\t", false},
        {"a TAB inside a word on a later line", U"xy\nabcde\tf", true},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<layout_test_lexer> lexer = plain_lexer(c.tabs_in_words);
        TokenStorage s{lexer, nullptr};
        test_font font{10, 16};
        s.insert(0, usubstring(c.text));
        uint32_t k = s.add_layout(make_record(&font, {})).index();
        // Column and row are counted from the text alone, so this check does not lean on the
        // walker as the random tests do.
        int64_t column = 0;
        double row = 0;
        // Includes the end of the text, which has a point too; the loop leaves before it would
        // read a character there.
        for (size_t p = 0; p <= c.text.size(); ++p) {
            SCOPED_TRACE(p);
            layout_xy xy = s.layout_point(k, static_cast<int64_t>(p));
            EXPECT_DOUBLE_EQ(xy.x, column * 10.0);
            EXPECT_DOUBLE_EQ(xy.y, row);
            // The height is the middle of a 16 high row. Aiming a pixel left of the boundary is 1
            // away from it and at least 9 from the one before, so the same position must come
            // back.
            EXPECT_EQ(s.position_at_point(k, {column * 10.0, row + 8}, hit_row_mode::nearest),
                      static_cast<int64_t>(p));
            if (p == c.text.size())
                break;
            // The LF itself has been checked at the end of the upper row; only the position after
            // it starts the next one.
            if (c.text[p] == U'\n') {
                column = 0;
                row += 16;
            } else {
                // A TAB advances at least one column, even from a stop: column 4 goes to 8. In
                // "ab\tcdefg\thi" the first goes from 2 to 4 and the second from 9 to 12.
                column = c.text[p] == U'\t' ? (column / 4 + 1) * 4 : column + 1;
            }
        }
    }
}

TEST(TokenStorageLayoutQueries, PreferredXAtAWrap) {
    small_text t(U"abcd efgh\nxy");
    uint32_t k = t.add({40, 90});
    struct xpos_case {
        // The nearer of the two x values wins and a tie goes to the upper row: 20 is nearer to 0,
        // while 25 is as far from 0 as from 50 and gives 50. The -1 is no coordinate here, or it
        // would choose 0.
        double preferred;
        double x;
        double y;
    };
    // Position 5 ends the upper row (x 50) and starts the lower one (x 0).
    const xpos_case cases[] = {{0, 0, 16}, {20, 0, 16}, {25, 50, 0}, {60, 50, 0}, {-1.0, 50, 0}};
    for (const xpos_case& c : cases) {
        SCOPED_TRACE(c.preferred);
        layout_xy p = t.s.layout_point_with_xpos(k, 5, c.preferred);
        EXPECT_DOUBLE_EQ(p.x, c.x);
        EXPECT_DOUBLE_EQ(p.y, c.y);
    }
    // Not at a wrap: the preferred x changes nothing; at a LF neither.
    layout_xy p = t.s.layout_point_with_xpos(k, 7, 0);
    EXPECT_DOUBLE_EQ(p.x, 20);
    EXPECT_DOUBLE_EQ(p.y, 16);
    // Position 9 is the LF after "efgh". Although the next row starts at the preferred x 0, the
    // point stays at the end of its own row.
    p = t.s.layout_point_with_xpos(k, 9, 0);
    EXPECT_DOUBLE_EQ(p.x, 40);
}

TEST(TokenStorageLayoutQueries, PositionsAtPoints) {
    struct hit_case {
        const char* name;
        std::u32string text;
        // Only the edges of a fold can be hit. With edges at 20 and 42, x 30 aims at 29 and is
        // nearer to the begin, x 40 aims at 39 and is nearer to the end.
        std::vector<std::pair<int64_t, int64_t>> folds;
        // The phantom moves the second row's middle from 24 to 16 + 30 + 8 = 54. The border
        // between the rows is then at 31, which the cases at 30 and 32 enclose.
        int64_t tall_phantom_at; // -1: none; a phantom of height 30 below its row
        double x;
        double y;
        // 0 takes the nearest row, 1 is for moving up and 2 for moving down.
        uint32_t mode;
        int64_t want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const hit_case cases[] = {
        {"left of a row", U"ab\ncd", {}, -1, -30, 20, 0, 3},
        {"halfway between boundaries takes the left one", U"abc", {}, -1, 15, 8, 0, 1},
        {"just right of halfway", U"abc", {}, -1, 17, 8, 0, 2},
        {"past the end of a row: before its LF", U"ab\ncd", {}, -1, 300, 8, 0, 2},
        {"below the text: nearest on the last row", U"ab\ncd", {}, -1, 12, 400, 0, 4},
        {"above the text: nearest on the first row", U"ab\ncd", {}, -1, 12, -50, 0, 1},
        {"the empty row after a final LF", U"ab\n", {}, -1, 50, 20, 0, 3},
        {"moving down from the last row finds nothing", U"ab\ncd", {}, -1, 12, 30, 2, 5},
        {"moving down above the text finds the first row", U"ab\ncd", {}, -1, 12, -5, 2, 1},
        {"moving up takes a row whose top is at most a pixel below",
         U"ab\ncd",
         {},
         -1,
         12,
         17,
         1,
         4},
        {"moving up rejects rows further below", U"ab\ncd", {}, -1, 12, 14, 1, 1},
        {"nothing found above the text when moving up", U"ab", {}, -1, 12, -5, 1, 0},
        {"fold: its begin", U"abcdefgh", {{2, 5}}, -1, 30, 8, 0, 2},
        {"fold: its end", U"abcdefgh", {{2, 5}}, -1, 40, 8, 0, 5},
        {"tall row: the gap's upper half goes to it", U"ab\ncd", {}, 1, 12, 30, 0, 1},
        {"tall row: the gap's lower half to the next row", U"ab\ncd", {}, 1, 12, 32, 0, 4},
        {"NaN gives 0", U"ab\ncd", {}, -1, nan, 8, 0, 0},
        {"NaN y gives 0", U"ab\ncd", {}, -1, 8, nan, 0, 0},
        {"infinite y below gives the size", U"ab\ncd", {}, -1, 8, inf, 0, 5},
        {"infinite y above gives 0", U"ab\ncd", {}, -1, 8, -inf, 0, 0},
        {"infinite x to the left: the row start", U"ab\ncd", {}, -1, -inf, 20, 0, 3},
        {"infinite x to the right: the row end", U"ab\ncd", {}, -1, inf, 20, 0, 5},
    };
    for (const hit_case& c : cases) {
        SCOPED_TRACE(c.name);
        small_text t(c.text);
        if (c.tall_phantom_at >= 0)
            t.s.add_phantom(nullptr, 1, SelectionRegion(c.tall_phantom_at, c.tall_phantom_at),
                            std::make_unique<test_phantom>(5, 30), 1);
        uint32_t k = t.add({}, c.folds.empty() ? nullptr : make_folds(c.folds));
        EXPECT_EQ(t.s.position_at_point(k, {c.x, c.y}, hit_row_mode(c.mode)), c.want);
    }
}

TEST(TokenStorageLayoutQueries, UnknownLayoutAnswersZero) {
    // No layout is added, so index 3 names none.
    small_text t(U"abc");
    layout_xy p = t.s.layout_point(3, 2);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(t.s.position_at_point(3, {25, 5}, hit_row_mode::nearest), 0);
    layout_xy points[2] = {{25, 5}, {1, 1}};
    // Preset to -1 so that the zeros expected below must have been written by the call.
    int64_t out[2] = {-1, -1};
    t.s.positions_at_points(3, points, 2, hit_row_mode::nearest, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
}

TEST(TokenStorageLayoutQueries, MeasureTextRun) {
    test_font font(10, 16);
    // A run that begins with a TAB advances every code point to the next stop.
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 0, usubstring(U"\t")), 40);
    // From 15 the first TAB reaches 40 and the second 80, which is 65 in all.
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 15, usubstring(U"\t\t")), 65);
    // A start this close to the stop at 40 counts as being on it, so the TAB goes on to 80 instead
    // of advancing by 0.0005.
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 39.9995, usubstring(U"\t")), 40.0005f);
    // The "x" goes to a stop as well, from 40 to 80, because the run began with a TAB.
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 0, usubstring(U"\tx")), 80);
    // A run that does not begin with a TAB gives every code point its font advance, the TAB
    // included: 3 times 10, whatever the start.
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 15, usubstring(U"ab\t")), 30);
    EXPECT_FLOAT_EQ(measure_text_run(&font, 40, 0, usubstring(U"")), 0);
    EXPECT_FLOAT_EQ(measure_text_run(nullptr, 40, 0, usubstring(U"ab")), 0);
}

// --- against the whole walk ----------------------------------------------------------------

TEST(TokenStorageLayoutQueries, RandomTextsMatchAWalkOfTheWholeText) {
    struct config {
        const char* name;
        layout_params params;
        float advance;
        float height;
        bool source;
    };
    const config configs[] = {
        {"wrap off", {40, FLT_MAX, false}, 10, 16, false},
        {"wrap on", {40, 170, false, 2, 1}, 10, 16, true},
        {"wrap on, indent subsequent lines", {32, 130, true}, 10, 16, false},
        {"fractional advances", {29.3f, 151.7f, true, 1.5f, 0.25f}, 7.3f, 15.5f, true},
    };
    // The mix covers combining marks, wide characters, empty rows, indents and words far longer
    // than the wrap widths, which have to be broken inside.
    const std::u32string pieces[] = {
        U"a",
        U"word ",
        U"\t",
        U"\n",
        U"  ",
        U"\t\tx\n",
        U"    deep\n",
        U"e\u0301",
        U"\u6f22\u5b57 ",
        std::u32string(300, U'x'),
        std::u32string(40, U'y'),
        U"\n\n",
        U"if (x) {\n",
        U"a b c d e f g h i j\n",
        U"k l m n o p q r s t u v ",
    };
    for (const config& c : configs) {
        SCOPED_TRACE(c.name);
        // Sums of whole advances are exact in whatever order they are added. Fractional ones may
        // round differently when the tree adds them in groups, so those get a small relative
        // tolerance.
        double tolerance = c.advance == std::floor(c.advance) ? 0.0 : 1e-9;
        std::mt19937 rng(4321);
        test_font font(c.advance, c.height);
        SP<layout_test_lexer> lexer = c.source ? source_lexer() : plain_lexer();
        TokenStorage s(lexer, nullptr);
        std::u32string text;
        // Enough small tokens for several nodes.
        for (int i = 0; i < 60; ++i)
            text += pieces[rng() % std::size(pieces)];
        for (int i = 0; i < 40; ++i)
            text += U"a b c d e f g h i j k l m n o p q r s t\n";
        s.insert(0, usubstring(text));
        EXPECT_GE(s.node_count(), 3u);
        // The test keeps its own reference to the folds it gives the layout, so that each round
        // can shift them with the text.
        SP<FoldData> folds = make_sp<FoldData>();
        // Folds are 1 to 30 long and start 150 apart, so they begin disjoint and inside the text.
        for (int64_t at = 7; at + 30 < static_cast<int64_t>(text.size()); at += 150)
            folds->regions.add(SelectionRegion(at, at + 1 + static_cast<int64_t>(rng() % 30)));
        uint64_t next_id = 1;
        auto add_phantom = [&] {
            int64_t at = static_cast<int64_t>(rng() % (text.size() + 1));
            s.add_phantom(nullptr, next_id++, SelectionRegion(at, at),
                          std::make_unique<test_phantom>(5.0 + rng() % 60, rng() % 40),
                          static_cast<uint8_t>(rng() % 3));
        };
        for (int i = 0; i < 8; ++i)
            add_phantom();
        uint32_t k = s.add_layout(make_record(&font, c.params, folds)).index();

        // Declared outside the rounds, so that each round after the first meets records filled
        // before its edit.
        kept_hit_records kept[3];
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            // An edit, and the folds moved along as a view moves them.
            int64_t a = static_cast<int64_t>(rng() % (text.size() + 1));
            // The range may be empty, which makes the edit a pure insertion.
            int64_t b = std::min<int64_t>(static_cast<int64_t>(text.size()),
                                          a + static_cast<int64_t>(rng() % 20));
            std::u32string piece = pieces[rng() % std::size(pieces)];
            s.replace(a, b, usubstring(piece));
            text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), piece);
            // The erased range is taken out of the folds before the insertion is applied, in the
            // order in which a replacement changes positions.
            if (a < b)
                folds->regions.shift_for_erase(SelectionRegion(a, b), false);
            folds->regions.shift_for_insert(a, static_cast<int64_t>(piece.size()), false, false);
            // An edit can swallow a fold whole. Erasing gives the index to go on from, so i
            // advances only past folds that stay.
            for (size_t i = 0; i < folds->regions.size();) {
                if (folds->regions[i].empty())
                    i = folds->regions.erase(i);
                else
                    ++i;
            }
            if (rng() % 2)
                add_phantom();
            ASSERT_EQ(s.text(), text);

            whole_walk model = walk_whole_text(s, k);
            int64_t size = s.size();
            // Has to hold before the loop below indexes the model by position.
            ASSERT_EQ(static_cast<int64_t>(model.points.size()), size + 1);
            // The model leaves the top padding out, and the layout ignores a negative one.
            double pad = std::max<double>(c.params.pad_top, 0.0);
            // Counts the positions that share a point. The way back from a point is only unique
            // where the count is 1.
            std::map<std::pair<double, double>, int> seen;
            std::vector<layout_xy> have(static_cast<size_t>(size) + 1);
            for (int64_t p = 0; p <= size; ++p) {
                have[p] = s.layout_point(k, p);
                const layout_xy& want = model.points[static_cast<size_t>(p)];
                if (!near(have[p].x, want.x, tolerance) ||
                    !near(have[p].y, want.y + pad, tolerance)) {
                    ADD_FAILURE() << "position " << p << " of " << size << ": (" << have[p].x
                                  << ", " << have[p].y << ") want (" << want.x << ", "
                                  << want.y + pad << ")";
                    return;
                }
                ++seen[{have[p].x, have[p].y}];
            }

            // Points all over and around the text, in the three modes.
            double width = 0;
            double height = 0;
            for (const hit_target::candidate& cand : model.candidates) {
                width = std::max(width, cand.x);
                height = std::max(height, cand.row_middle);
            }
            double line_height = s.layout(k).line_height();
            batch_of_points batch;
            for (int i = 0; i < 200; ++i) {
                // Points reach beyond the text on every side, so the fallback answers are tested
                // along with the rows.
                double px = -30.0 + static_cast<double>(rng() % static_cast<uint32_t>(width + 80));
                double py = -40.0 + static_cast<double>(rng() % static_cast<uint32_t>(height + 90));
                if (i % 3 == 0)
                    px += 0.5;
                uint32_t mode = static_cast<uint32_t>(rng() % 3);
                int64_t want = choose(model.candidates, line_height, px, py, mode, size);
                int64_t got = s.position_at_point(k, {px, py}, hit_row_mode(mode));
                if (got != want) {
                    ADD_FAILURE() << "point (" << px << ", " << py << ") mode " << mode << ": "
                                  << got << " want " << want;
                    return;
                }
                batch.add(mode, {px, py}, want);
            }
            batch.add_column(rng, model.candidates, line_height, width, height, size);
            batch.check(s, k, kept);

            // Back from every point, outside folds, off wrap points and where no other position
            // shares the point.
            for (int64_t p = 0; p <= size; ++p) {
                // Strictly inside only: the begin and the end of a fold can both be hit and stay
                // in the check.
                bool folded = false;
                for (const SelectionRegion& r : folds->regions.regions())
                    folded = folded || (r.begin() < p && p < r.end());
                // Such a position ends one row and starts the next, so it has two points, of which
                // layout_point gives the upper.
                bool at_wrap =
                    p < size && text[static_cast<size_t>(p)] != U'\n' && have[p + 1].y != have[p].y;
                // The hit test aims a pixel left of the point: a boundary less than 2 pixels
                // before it (a narrow TAB) is nearer.
                bool narrow = p > 0 && have[p - 1].y == have[p].y && have[p].x - have[p - 1].x < 2;
                if (folded || at_wrap || narrow || seen[{have[p].x, have[p].y}] != 1)
                    continue;
                EXPECT_EQ(s.position_at_point(k, have[p], hit_row_mode::nearest), p)
                    << "position " << p;
            }
            // The checks above do not stop the test, so this keeps one bad round from being
            // followed by more.
            if (HasFailure())
                return;
        }
    }
}

// Long unwrapped rows of many nodes, with TABs, wide and zero-width code points, folds and
// phantoms: every hit equals the choice among all candidates of the whole text, while a hit walks
// only a few nodes of its row.
TEST(TokenStorageLayoutQueries, HitsOnLongRowsMatchAWalkOfTheWholeText) {
    const std::u32string pieces[] = {
        U"a ", U"word ", U"\t", U"xy\t", U"e\u0301 ", U"\u6f22\u5b57 ", U"  ", U"longer_name ",
    };
    std::mt19937 rng(97);
    test_font font(7, 16);
    // Halves are exact in binary, so rows get fractional widths without rounding.
    font.special[U'y'] = 11.5f;
    SP<layout_test_lexer> lexer = plain_lexer();
    TokenStorage s(lexer, nullptr);
    std::u32string text;
    // Without wrapping each of these lines is a single row of 4000 pieces. The short line after
    // them gives a row that ends far left of most points.
    for (int line = 0; line < 3; ++line) {
        for (int i = 0; i < 4000; ++i)
            text += pieces[rng() % std::size(pieces)];
        text += U"\n";
    }
    text += U"short\n";
    s.insert(0, usubstring(text));
    ASSERT_GE(s.node_count(), 20u);
    SP<FoldData> folds = make_sp<FoldData>();
    for (int64_t at = 50; at + 40 < static_cast<int64_t>(text.size()); at += 2500)
        folds->regions.add(SelectionRegion(at, at + 1 + static_cast<int64_t>(rng() % 40)));
    for (uint64_t id = 1; id <= 12; ++id) {
        int64_t at = static_cast<int64_t>(rng() % (text.size() + 1));
        s.add_phantom(nullptr, id, SelectionRegion(at, at),
                      std::make_unique<test_phantom>(5.0 + rng() % 60, rng() % 40),
                      static_cast<uint8_t>(rng() % 3));
    }
    uint32_t k = s.add_layout(make_record(&font, {28, FLT_MAX, false, 2, 1}, folds)).index();

    whole_walk model = walk_whole_text(s, k);
    double width = 0;
    double height = 0;
    for (const hit_target::candidate& cand : model.candidates) {
        width = std::max(width, cand.x);
        height = std::max(height, cand.row_middle);
    }
    double line_height = s.layout(k).line_height();
    // The largest count over the single hits. It is read right after each query, before the
    // batches run.
    size_t most_walked = 0;
    batch_of_points batch;
    for (int i = 0; i < 600; ++i) {
        double px = -30.0 + static_cast<double>(rng() % static_cast<uint32_t>(width + 80));
        double py = -40.0 + static_cast<double>(rng() % static_cast<uint32_t>(height + 90));
        if (i % 3 == 0)
            px += 0.5;
        uint32_t mode = static_cast<uint32_t>(rng() % 3);
        int64_t want = choose(model.candidates, line_height, px, py, mode, s.size());
        int64_t got = s.position_at_point(k, {px, py}, hit_row_mode(mode));
        ASSERT_EQ(got, want) << "point (" << px << ", " << py << ") mode " << mode;
        most_walked = std::max(most_walked, s.hit_test_nodes_walked());
        batch.add(mode, {px, py}, want);
    }
    for (int column = 0; column < 4; ++column)
        batch.add_column(rng, model.candidates, line_height, width, height, s.size());
    // These start out unused, so the first run through them must find nothing standing, as after
    // an edit.
    kept_hit_records kept[3];
    batch.check(s, k, kept);
    // A row here spans some ten nodes; a hit walks the node under the target, the last one
    // before it that offers a candidate, and the rows around.
    EXPECT_LE(most_walked, 8u);
}
