// The layout walks against the storage's own layout: random texts (tabs, CJK, combining marks,
// joined emoji, control characters, comments, folds, wrap widths down to one character, indented
// continuation lines) walked whole, by rows and by regions; every run must lie where the storage's
// layout_point puts its first character, region walks must give the text walk's runs inside the
// region, and the gutter walk one line per logical line. Then the edge cases of line breaking.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "layout_test_support.h"
#include "layout_walks.h"
#include "scope_query.h"
#include "text_draw_context.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

// "source - comment" and friends over the lexers' space-separated scope paths.
class prefix_selector final : public ScopeSelector {
public:
    prefix_selector(std::string include, std::string exclude)
        : m_include(std::move(include)), m_exclude(std::move(exclude)) {}
    uint64_t score(substring path) const override {
        std::string p(path.begin, path.size());
        return holds(p, m_include) && (m_exclude.empty() || !holds(p, m_exclude)) ? 1 : 0;
    }

private:
    static bool holds(const std::string& path, const std::string& name) {
        return (" " + path).find(" " + name) != std::string::npos;
    }
    std::string m_include;
    std::string m_exclude;
};

std::unique_ptr<ScopeSelector> parse_prefix_selector(substring text) {
    std::string s(text.begin, text.size());
    size_t minus = s.find(" - ");
    if (minus == std::string::npos)
        return std::make_unique<prefix_selector>(s, "");
    return std::make_unique<prefix_selector>(s.substr(0, minus), s.substr(minus + 3));
}

struct walked_run {
    int64_t position;
    double x;
    double row_top;
    double width;
    std::u32string text;
    friend bool operator==(const walked_run&, const walked_run&) = default;
};

// Records what a walk hands over: runs, line feeds (as runs of "\n") and fold markers (as empty
// runs).
class recorder final : public layout_walk_visitor {
public:
    void run(const TokenRecord*, const char32_t* b, const char32_t* e, int64_t p, double x,
             double top, double w) override {
        runs.push_back({p, x, top, w, std::u32string(b, e)});
    }
    void newline(const TokenRecord*, int64_t p, double x, double top, double w) override {
        runs.push_back({p, x, top, w, U"\n"});
    }
    void fold_marker(int64_t p, double x, double top, double w) override {
        runs.push_back({p, x, top, w, U""});
    }
    std::vector<walked_run> runs;
};

std::vector<walked_run> walk(TokenStorage& s, uint32_t k, layout_rect clip, bool region = false,
                             int64_t a = 0, int64_t b = 0) {
    recorder r;
    layout_walk_limits limits;
    limits.clip = clip;
    limits.region_walk = region;
    limits.region_begin = a;
    limits.region_end = b;
    walk_layout(s, k, limits, -1, r);
    return r.runs;
}

const layout_rect everything{0, -1e9, 1e9, 1e9};

std::u32string random_text(std::mt19937& rng, size_t length) {
    static const std::u32string pieces[] = {
        U"word",
        U"x",
        U" ",
        U"  ",
        U"\t",
        U"\n",
        U"\n",
        U"// note",
        U"\u4e2d\u6587",
        U"e\u0301",
        U"\U0001F468\u200D\U0001F469",
        U"\x01",
        U"\x7f",
        U"longerwordthanmostrows",
        U"->",
        U"==",
        U"\u05e9\u05dc\u05d5\u05dd",
    };
    std::u32string text;
    while (text.size() < length)
        text += pieces[rng() % std::size(pieces)];
    return text;
}

struct selector_scope {
    selector_scope() { set_scope_selector_parser(parse_prefix_selector); }
    ~selector_scope() { set_scope_selector_parser(nullptr); }
};

} // namespace

TEST(LayoutWalks, RunsLieWhereTheStoragePlacesTheirFirstCharacter) {
    selector_scope selectors;
    std::mt19937 rng(50);
    test_font font(10, 16);
    int markers = 0;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        std::u32string text = random_text(rng, 40 + rng() % 400);
        SP<layout_test_lexer> lexer = round % 2 ? source_lexer() : plain_lexer();
        TokenStorage s(lexer, nullptr);
        s.insert(0, usubstring(text));
        layout_params p;
        p.tab_width = 40;
        // Down to one character per row.
        p.wrap_width = round % 5 == 0 ? FLT_MAX : static_cast<float>(10 + rng() % 300);
        p.indent = rng() % 2;
        p.pad_top = static_cast<float>(rng() % 3);
        p.pad_bottom = static_cast<float>(rng() % 2);
        std::vector<std::pair<int64_t, int64_t>> folds;
        for (int64_t at = 0; at + 4 < static_cast<int64_t>(text.size());) {
            at += 1 + rng() % 60;
            int64_t end = std::min<int64_t>(at + 1 + rng() % 30, text.size());
            if (at < end && rng() % 2)
                folds.push_back({at, end});
            at = end + 1;
        }
        layout_handle h = s.add_layout(make_record(&font, p, make_folds(folds)));
        uint32_t k = h.index();
        double pad = std::max(0.0f, p.pad_top);

        std::vector<walked_run> all = walk(s, k, everything);
        ASSERT_FALSE(all.empty());
        // A position where a row wraps is shown by the storage at the end of the upper row: there
        // the run must start the next row, right after the piece before it.
        const walked_run* before = nullptr;
        for (const walked_run& r : all) {
            if (r.text.empty()) {
                ++markers; // a fold marker stands before the text it hides
                before = &r;
                continue;
            }
            layout_xy at = s.layout_point(k, r.position);
            bool here = at.x == r.x && at.y == r.row_top + pad;
            bool wrapped = before && before->row_top < r.row_top && before->text != U"\n" &&
                           at.x == before->x + before->width && at.y == before->row_top + pad;
            ASSERT_TRUE(here || wrapped) << "run at " << r.position << " placed " << r.x << ","
                                         << r.row_top << " storage " << at.x << "," << at.y;
            before = &r;
        }

        // The drawing pass's visitor keeps the same places.
        text_draw_context context(nullptr, text_draw_fill_line_end, everything, s.layout(k),
                                  nullptr, false);
        layout_walk_limits limits;
        limits.clip = everything;
        walk_layout(s, k, limits, -1, context);
        size_t drawn = 0;
        for (const walked_run& r : all)
            drawn += r.text.empty() ? 0 : 1;
        ASSERT_EQ(context.runs().size(), drawn);
        std::vector<walked_run> texts;
        std::copy_if(all.begin(), all.end(), std::back_inserter(texts),
                     [](const walked_run& r) { return !r.text.empty(); });
        for (size_t i = 0; i < context.runs().size(); ++i) {
            const text_run& r = context.runs()[i];
            ASSERT_EQ(r.position, texts[i].position);
            ASSERT_EQ(r.x, texts[i].x);
            ASSERT_EQ(r.y, texts[i].row_top + p.pad_top);
            ASSERT_EQ(std::u32string(r.begin, r.end), texts[i].text);
        }

        // A band of rows: every run of a row meeting it is handed over, as in the whole walk.
        double height = all.back().row_top + 100;
        double y0 = std::floor(std::uniform_real_distribution<double>(0, height)(rng));
        layout_rect band{0, y0, 1e9, y0 + 40};
        std::vector<walked_run> some = walk(s, k, band);
        for (const walked_run& r : some)
            ASSERT_NE(std::find(all.begin(), all.end(), r), all.end()) << r.position;
        double row = s.layout(k).line_height();
        for (const walked_run& r : all) {
            if (r.row_top < band.y1 && band.y0 <= r.row_top + row - 1 && !r.text.empty()) {
                ASSERT_NE(std::find(some.begin(), some.end(), r), some.end()) << r.position;
            }
        }

        // A region: the whole walk's runs inside it.
        int64_t a = rng() % (text.size() + 1);
        int64_t b = std::min<int64_t>(text.size(), a + rng() % 80);
        auto inside = [&](const walked_run& r) {
            int64_t end = r.position + std::max<int64_t>(1, r.text.size());
            return r.position < b && end > a && !r.text.empty();
        };
        std::vector<walked_run> region = walk(s, k, everything, true, a, b);
        std::vector<walked_run> expected, got;
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected), inside);
        std::copy_if(region.begin(), region.end(), std::back_inserter(got), inside);
        ASSERT_EQ(got, expected) << "region " << a << ".." << b;

        // The gutter: one line per logical line, numbered and placed as a brute-force count says.
        std::vector<gutter_line> lines;
        walk_gutter_lines(s, k, everything, [&](const gutter_line& l) { lines.push_back(l); });
        int64_t newlines = std::count(text.begin(), text.end(), U'\n');
        // Lines whose line feed is folded away are still lines of the text, but not shown.
        int64_t hidden = 0;
        for (auto [fa, fb] : folds)
            hidden += std::count(text.begin() + fa, text.begin() + fb, U'\n');
        ASSERT_EQ(static_cast<int64_t>(lines.size()), newlines + 1 - hidden);
        int64_t begin = 0;
        for (size_t i = 0; i < lines.size() && hidden == 0; ++i) {
            EXPECT_EQ(lines[i].row, static_cast<int64_t>(i));
            EXPECT_EQ(lines[i].begin, begin);
            EXPECT_EQ(lines[i].top + pad, s.layout_point(k, begin).y);
            size_t lf = text.find(U'\n', begin);
            begin = lf == std::u32string::npos ? text.size() : lf + 1;
        }
    }
    EXPECT_GT(markers, 20) << "the texts were folded";
}

TEST(LayoutWalks, BandsOfAGutterWalkGiveTheRealLineInProgress) {
    test_font font(10, 16);
    TokenStorage s(plain_lexer(), nullptr);
    std::u32string text;
    for (int i = 0; i < 50; ++i)
        text += U"line " + std::u32string(static_cast<size_t>(i % 7) * 4, U'w') + U"\n";
    s.insert(0, usubstring(text));
    layout_params p;
    p.wrap_width = 60;
    layout_handle h = s.add_layout(make_record(&font, p));
    std::vector<gutter_line> whole;
    walk_gutter_lines(s, h.index(), everything, [&](const gutter_line& l) { whole.push_back(l); });
    ASSERT_EQ(whole.size(), 51u);
    for (double y0 : {0.0, 100.0, 333.0, 700.0}) {
        SCOPED_TRACE(y0);
        std::vector<gutter_line> band;
        walk_gutter_lines(s, h.index(), {0, y0, 1000, y0 + 50},
                          [&](const gutter_line& l) { band.push_back(l); });
        ASSERT_FALSE(band.empty());
        for (const gutter_line& l : band) {
            const gutter_line& w = whole[static_cast<size_t>(l.row)];
            EXPECT_EQ(l.begin, w.begin);
            EXPECT_EQ(l.top, w.top);
            EXPECT_EQ(l.end, w.end);
        }
    }
}

TEST(LayoutWalks, EdgeCasesOfLineBreaking) {
    selector_scope selectors;
    test_font font(10, 16);
    struct edge_case {
        const char* name;
        std::u32string text;
        float tab_width;
        float wrap_width;
        bool source;
        std::vector<std::pair<int64_t, int64_t>> folds;
        // position, x, row top of runs (and markers) in walk order
        std::vector<std::tuple<int64_t, double, double>> runs;
    } cases[] = {
        {"a tab at x 0 and at x 32 is a whole tab wide each",
         U"\t\tx",
         32,
         FLT_MAX,
         false,
         {},
         {{0, 0, 0}, {1, 32, 0}, {2, 64, 0}}},
        {"a run exactly filling the row goes to the next one",
         U"abc defg",
         32,
         70,
         false,
         {},
         {{0, 0, 0}, {3, 30, 0}, {4, 0, 16}}},
        {"without word wrap nothing wraps",
         U"abc defg hij",
         32,
         FLT_MAX,
         false,
         {},
         {{0, 0, 0}, {3, 30, 0}, {4, 40, 0}, {8, 80, 0}, {9, 90, 0}}},
        {"a word wider than the row is broken between clusters, never alone at the indent",
         U"abcdefgh",
         32,
         30,
         false,
         {},
         {{0, 0, 0},
          {1, 10, 0},
          {2, 0, 16},
          {3, 10, 16},
          {4, 0, 32},
          {5, 10, 32},
          {6, 0, 48},
          {7, 10, 48}}},
        {"source code wrapped whole starts a tab right of the wrap indent",
         U"abc defg",
         20,
         70,
         true,
         {},
         {{0, 0, 0}, {3, 30, 0}, {4, 20, 16}}},
        {"a comment wrapped whole starts at the wrap indent",
         U"// defg",
         20,
         60,
         true,
         {},
         {{0, 0, 0}, {2, 20, 0}, {3, 0, 16}}},
        {"folded text adds nothing; the rest follows the marker on the same row",
         U"abc defg hij",
         32,
         FLT_MAX,
         false,
         {{4, 8}},
         {{0, 0, 0}, {3, 30, 0}, {4, 40, 0}, {8, 62, 0}, {9, 72, 0}}},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenStorage s(c.source ? source_lexer() : plain_lexer(), nullptr);
        s.insert(0, usubstring(c.text));
        layout_params p;
        p.tab_width = c.tab_width;
        p.wrap_width = c.wrap_width;
        layout_handle h = s.add_layout(make_record(&font, p, make_folds(c.folds)));
        std::vector<walked_run> runs = walk(s, h.index(), everything);
        std::vector<std::tuple<int64_t, double, double>> got;
        for (const walked_run& r : runs)
            got.push_back({r.position, r.x, r.row_top});
        EXPECT_EQ(got, c.runs);
    }
}

TEST(LayoutWalks, ARegionInTheMiddleOfANodeLaysOutWhatIsBeforeItButHandsNothingOfIt) {
    test_font font(10, 16);
    TokenStorage s(plain_lexer(), nullptr);
    s.insert(0, usubstring(U"alpha beta gamma"));
    layout_handle h = s.add_layout(make_record(&font, layout_params{}));
    std::vector<walked_run> runs = walk(s, h.index(), everything, true, 11, 13);
    // Everything up to the token that reaches the region's end, at its real place.
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().position, 11);
    EXPECT_EQ(runs.back().x, 110);
}

// The objects walk: where each kind of embedded object stands, against the rows the storage lays
// out around it.
TEST(LayoutWalks, ObjectsStandWhereTheLayoutPutsThem) {
    test_font font(10, 16);
    struct object_case {
        const char* name;
        uint8_t kind;
        float wrap_width;
        float pad_top;
        std::vector<std::pair<int64_t, int64_t>> folds;
        // x0, y0, x1, y1 of the one object (none when folded away)
        std::vector<std::tuple<double, double, double, double>> rects;
    } cases[] = {
        {"inline after two characters", 0, FLT_MAX, 0, {}, {{20, 0, 50, 20}}},
        {"inline moved to a new row when it reaches the wrap width",
         0,
         50,
         0,
         {},
         {{0, 16, 30, 36}}},
        {"inline below the top padding", 0, FLT_MAX, 2, {}, {{20, 2, 50, 22}}},
        {"below the row from its x", 1, FLT_MAX, 0, {}, {{20, 16, 50, 26}}},
        {"below the row and under its padding", 1, FLT_MAX, 3, {}, {{20, 22, 50, 32}}},
        {"a block across a finite wrap width", 2, 100, 0, {}, {{0, 16, 100, 26}}},
        {"a block without word wrap keeps its own width", 2, FLT_MAX, 0, {}, {{0, 16, 30, 26}}},
        {"folded away", 0, FLT_MAX, 0, {{1, 4}}, {}},
    };
    for (const object_case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenStorage s(plain_lexer(), nullptr);
        s.insert(0, usubstring(U"abcdef\nxyz"));
        auto object = std::make_unique<test_phantom>(30, c.kind == 0 ? 20 : 10);
        PhantomObject* expected = object.get();
        s.add_phantom(nullptr, 1, SelectionRegion(2, 2), std::move(object), c.kind);
        layout_params p;
        p.wrap_width = c.wrap_width;
        p.pad_top = c.pad_top;
        layout_handle h =
            s.add_layout(make_record(&font, p, c.folds.empty() ? nullptr : make_folds(c.folds)));
        std::vector<object_rect> got;
        object_rects(s, h.index(), got, everything, -1);
        ASSERT_EQ(got.size(), c.rects.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].object, expected);
            EXPECT_EQ(std::make_tuple(got[i].x0, got[i].y0, got[i].x1, got[i].y1), c.rects[i]);
        }
        // The next line starts below whatever the object added to its row.
        if (!got.empty() && c.kind != 0) {
            double pad = c.pad_top;
            EXPECT_EQ(s.layout_point(h.index(), 7).y, 16 + pad + 10 + pad);
        }
    }
}

// Objects of many rows: a walk of a band reports those of the rows meeting the band, as the walk
// of everything places them.
TEST(LayoutWalks, ObjectsOfABandAreThoseOfTheWholeWalkInIt) {
    std::mt19937 rng(7);
    test_font font(10, 16);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TokenStorage s(plain_lexer(), nullptr);
        // Several nodes, so that bands skip some.
        std::u32string text = random_text(rng, 3000 + rng() % 2000);
        s.insert(0, usubstring(text));
        ASSERT_TRUE(s.root()->left || s.root()->right);
        for (uint64_t id = 1; id <= 12; ++id) {
            int64_t at = rng() % text.size();
            s.add_phantom(nullptr, id, SelectionRegion(at, at),
                          std::make_unique<test_phantom>(5 + rng() % 60, 5 + rng() % 40),
                          static_cast<uint8_t>(rng() % 3));
        }
        layout_params p;
        p.wrap_width = static_cast<float>(80 + rng() % 300);
        p.pad_top = static_cast<float>(rng() % 3);
        uint32_t k = s.add_layout(make_record(&font, p)).index();
        std::vector<object_rect> all;
        object_rects(s, k, all, everything, -1);
        EXPECT_EQ(all.size(), s.phantoms().size());
        for (const object_rect& r : all) {
            EXPECT_LE(r.x0, r.x1);
            EXPECT_LT(r.y0, r.y1);
        }
        double bottom = 0;
        for (const object_rect& r : all)
            bottom = std::max(bottom, r.y1);
        for (double top = 0; top < bottom; top += 37) {
            layout_rect band{0, top, 1e9, top + 37};
            std::vector<object_rect> got;
            object_rects(s, k, got, band, -1);
            for (const object_rect& r : all) {
                bool in_band = r.y0 < band.y1 && band.y0 <= r.y1;
                bool reported = std::any_of(got.begin(), got.end(), [&](const object_rect& g) {
                    return g.object == r.object && g.x0 == r.x0 && g.y0 == r.y0;
                });
                // A band walk visits whole nodes: it may report more, never fewer.
                if (in_band && r.y0 >= top) {
                    EXPECT_TRUE(reported) << "object at " << r.x0 << "," << r.y0 << " band " << top;
                }
            }
        }
    }
}

// The fold-lines walk: one record per visual line; folds mark the line they start on; blank
// lines take the depth of the line below; a band gives the whole walk's records in it.
TEST(LayoutWalks, FoldLinesGiveOneRecordPerVisualLine) {
    selector_scope selectors;
    std::mt19937 rng(122);
    test_font font(10, 16);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        // Several nodes, so that bands enter some in the middle of a line.
        std::u32string text = random_text(rng, 3000 + rng() % 2000);
        TokenStorage s(round % 2 ? source_lexer() : plain_lexer(), nullptr);
        s.insert(0, usubstring(text));
        ASSERT_TRUE(s.root()->left || s.root()->right);
        layout_params p;
        p.wrap_width = round % 4 == 0 ? FLT_MAX : static_cast<float>(60 + rng() % 300);
        p.pad_top = static_cast<float>(rng() % 3);
        std::vector<std::pair<int64_t, int64_t>> folds;
        for (int64_t at = 0; at + 4 < static_cast<int64_t>(text.size());) {
            at += 1 + rng() % 60;
            int64_t end = std::min<int64_t>(at + 1 + rng() % 30, text.size());
            if (at < end && rng() % 2)
                folds.push_back({at, end});
            at = end + 1;
        }
        uint32_t k = s.add_layout(make_record(&font, p, make_folds(folds))).index();
        std::vector<fold_line> lines = fold_lines(s, k, everything);
        std::vector<walked_run> pieces = walk(s, k, everything);
        // Rows holding a run that is not blank, and rows holding a fold marker.
        std::vector<double> text_rows, marker_rows, all_rows;
        for (const walked_run& r : pieces) {
            all_rows.push_back(r.row_top);
            if (r.text.empty())
                marker_rows.push_back(r.row_top);
            else if (r.text.find_first_not_of(U" \t\n") != std::u32string::npos)
                text_rows.push_back(r.row_top);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            const fold_line& l = lines[i];
            if (i > 0) {
                ASSERT_LT(lines[i - 1].y, l.y) << "records go down row by row";
            }
            EXPECT_TRUE(std::count(all_rows.begin(), all_rows.end(), l.y)) << l.y;
            EXPECT_TRUE(l.position == 0 || text[l.position - 1] == U'\n') << l.position;
            int32_t row = 0;
            s.row_of(l.position, row);
            EXPECT_LE(s.layout_point(k, l.position).y, l.y + std::max(0.0f, p.pad_top));
            bool marker = std::count(marker_rows.begin(), marker_rows.end(), l.y) > 0;
            EXPECT_EQ(l.folded, marker) << "row " << l.y;
            if (l.blank && i + 1 < lines.size() && !lines[i + 1].blank) {
                EXPECT_EQ(l.depth, lines[i + 1].depth);
            }
        }
        for (double y : text_rows) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const fold_line& l) { return l.y == y && !l.blank; }))
                << "row " << y << " has text but no record";
        }
        // Bands: the records meeting the band, as the whole walk gives them (blank records may
        // take another depth when the line below them lies outside the band).
        double line_height = s.layout(k).line_height();
        ASSERT_FALSE(lines.empty());
        for (double top = 0; top < lines.back().y + line_height; top += 53) {
            layout_rect band{0, top, 1e9, top + 53};
            std::vector<fold_line> got = fold_lines(s, k, band);
            std::vector<fold_line> want;
            for (const fold_line& l : lines)
                if (l.y < band.y1 && band.y0 < l.y + line_height)
                    want.push_back(l);
            ASSERT_EQ(got.size(), want.size()) << "band " << top;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].y, want[i].y);
                EXPECT_EQ(got[i].position, want[i].position);
                EXPECT_EQ(got[i].folded, want[i].folded);
                EXPECT_EQ(got[i].blank, want[i].blank);
                if (!got[i].blank) {
                    EXPECT_EQ(got[i].depth, want[i].depth);
                }
            }
        }
    }
}
