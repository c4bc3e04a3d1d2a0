// TextBufferView: folds against a plain model on a view and a minimap view that shares its
// selection state, the status text, the viewport rules and the saved view state, with a fake
// renderer and fake fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "block_comment_test_lexer.h"
#include "char_buffer.h"
#include "font_factory.h"
#include "json.h"
#include "layout_test_support.h"
#include "log.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "token_renderer.h"
#include "value.h"
#include "view_services.h"
#include "work_queue.h"

namespace {

// Counts the calls of make_fake_renderer. SetUp zeroes it, and the random fold test compares it
// before and after a step to see whether a fold change made exactly one renderer for both views,
// or an edit made none.
int g_renderers_made = 0;

// Answers the layout questions with constants, so the expected scroll limits and offsets can be
// worked out by hand. The constructor is inherited and params() and fold_data() are not
// overridden, so those still tell what the view really passed in.
class fake_renderer final : public TokenRenderer {
public:
    using TokenRenderer::TokenRenderer;
    void ensure_layout() override {}
    uint32_t layout_index() override { return 0; }
    // Larger than the viewports the scroll test uses. Its limits are worked out from these two
    // numbers, so changing either changes the expectations there.
    vec2 content_size() override { return {500, 300}; }
    SelectionRegion region_in_rect(const layout_rect&) override { return {}; }
    vec2 text_to_layout(int64_t) override { return {}; }
    // The two widths differ so that the text offset test can tell whether the line number setting
    // reached the renderer.
    double gutter_width(bool line_numbers) override { return line_numbers ? 40 : 14; }
};

// Has the signature set_token_renderer_factory takes. Each renderer a view asks for while the
// fixture is active passes through here and is counted.
SP<TokenRenderer> make_fake_renderer(const token_renderer_params& params) {
    ++g_renderers_made;
    return make_sp<fake_renderer>(params);
}

// Advance 10, height 16, whatever the face; whole-pixel rounding.
class fake_fonts final : public FontFactory {
public:
    // Every face, size and flag gives the same font object, so tests can compute widths as 10
    // times the number of characters. The views get a plain pointer to this factory, which is why
    // it is declared before them and outlives them.
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    test_font m_font{10, 16};
};

// The fixture for the tests that need predictable layout. Views must be made inside a test body,
// after SetUp has installed the factory, or they would get a renderer of another kind. The buffer
// is shared by all views of a test, so an edit through it reaches each of them.
struct ViewModel : ::testing::Test {
    void SetUp() override {
        set_token_renderer_factory(make_fake_renderer);
        g_renderers_made = 0;
    }
    void TearDown() override {
        // Work the test left queued is run while the buffer still exists and the fake factory is
        // still installed, so nothing spills over into the next test.
        buffer_test::run_due_ui_work();
        set_token_renderer_factory(nullptr);
    }

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    fake_fonts fonts;

    SP<TextBufferView> make_view() { return make_sp<TextBufferView>(buffer, &fonts); }
    // Replaces whatever the buffer holds. On the first call the buffer is empty, the region is (0,
    // 0) and the replacement is a plain insertion.
    void set_text(const std::u32string& text) {
        SelectionRegion all(0, buffer->size());
        buffer->replace(all, usubstring(text), true);
    }
};

// --- folds, by a plain model ---------------------------------------------------------------

using span = std::pair<int64_t, int64_t>;

// Whether two spans share at least one character, the condition for two folds to merge. Spans that
// merely touch do not: for (5, 10) and (10, 20) the larger start is 10 and the smaller end is 10.
// The equality test matters for two equal empty spans, which share no character.
bool overlaps(span x, span y) {
    return x == y || std::max(x.first, y.first) < std::min(x.second, y.second);
}

// The condition for unfolding, wider than overlaps() because a caret counts: (7, 7) lies strictly
// inside (5, 10) and opens it, while (5, 5) and (10, 20) only touch its ends and do not. Equal
// spans need their own test, since neither has an end strictly inside the other.
bool intersects(span x, span y) {
    auto inside = [](int64_t p, span s) { return p > s.first && p < s.second; };
    return x == y || inside(y.first, x) || inside(y.second, x) || inside(x.first, y) ||
           inside(x.second, y);
}

// Adds a fold to the model as the union of itself and all folds it overlaps. With (5, 10) and (20,
// 30) present, adding (8, 25) first grows to (5, 25) and then to (5, 30), leaving one fold. After
// each merge the scan starts again with the grown span, so the result does not depend on the order
// of the list.
void model_add(std::vector<span>& folds, span r) {
    for (size_t i = 0; i < folds.size();) {
        if (overlaps(folds[i], r)) {
            r = {std::min(r.first, folds[i].first), std::max(r.second, folds[i].second)};
            folds.erase(folds.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    // Nothing left in the list overlaps r here, so inserting by pair order keeps the folds sorted
    // and disjoint, as the comparison with the view's own set needs.
    folds.insert(std::upper_bound(folds.begin(), folds.end(), r), r);
}

// Keeps a and b as they stand instead of ordering them, so a comparison also notices a region that
// runs backwards.
std::vector<span> spans_of(const RegionSet& set) {
    std::vector<span> out;
    for (const SelectionRegion& r : set)
        out.push_back({r.a, r.b});
    return out;
}

} // namespace

TEST_F(ViewModel, FoldEdgeCases) {
    set_text(std::u32string(100, U'x'));
    SP<TextBufferView> view = make_view();
    // A reversed region is accepted and written back in order: the caller's r becomes (5, 10) and
    // its xpos is reset to -1.
    SelectionRegion r(10, 5);
    EXPECT_TRUE(view->fold(r));
    EXPECT_EQ(r, SelectionRegion(5, 10));
    EXPECT_EQ(r.xpos, -1.0);
    // Folding what is already folded changes nothing, and the return value says so.
    SelectionRegion equal(5, 10);
    EXPECT_FALSE(view->fold(equal));
    // Overlaps (5, 10) in two characters, so the two become the single fold (5, 20).
    SelectionRegion more(8, 20);
    EXPECT_TRUE(view->fold(more));
    EXPECT_EQ(spans_of(view->folded_regions()), (std::vector<span>{{5, 20}}));

    SelectionRegion clamped(-3, 4);
    EXPECT_TRUE(view->fold(clamped));
    EXPECT_EQ(clamped, SelectionRegion(0, 4));
    // Both ends are clamped to the text size of 100. The region is then empty, so there is nothing
    // to fold, yet the clamped values are still written back.
    SelectionRegion beyond(120, 130);
    EXPECT_FALSE(view->fold(beyond));
    EXPECT_EQ(beyond, SelectionRegion(100, 100));

    // A view with a selection state of its own: the folds made through the first view do not show
    // up in it, although both are on one buffer.
    SP<TextBufferView> other = make_view();
    RegionSet folds;
    folds.add(SelectionRegion(5, 10));
    folds.add(SelectionRegion(20, 30));
    EXPECT_TRUE(other->fold_all(folds));
    RegionSet unfolded;
    // A caret at a fold's start, and a region that fills the gap between two folds and touches
    // both, open nothing. The caret at 7 below is strictly inside and opens its fold.
    EXPECT_FALSE(other->unfold(SelectionRegion(5, 5), &unfolded));
    EXPECT_FALSE(other->unfold(SelectionRegion(10, 20), &unfolded));
    EXPECT_TRUE(unfolded.empty());
    EXPECT_TRUE(other->unfold(SelectionRegion(7, 7), &unfolded));
    EXPECT_EQ(spans_of(unfolded), (std::vector<span>{{5, 10}}));
    // Returns true although (20, 30) is still folded, because (5, 10) was opened just before and
    // is folded again.
    EXPECT_TRUE(other->fold_all(folds));
    unfolded = RegionSet();
    EXPECT_TRUE(other->unfold(SelectionRegion(0, 100), &unfolded));
    EXPECT_EQ(spans_of(unfolded), (std::vector<span>{{5, 10}, {20, 30}}));

    // Edits move the current folds in place: typing at a fold's start moves it, right after its
    // end leaves it; erasing over a fold removes it.
    EXPECT_TRUE(other->fold_all(folds));
    // Holding a reference keeps this object alive, so a newly made FoldData could not sit at the
    // same address and pass the comparison below by accident.
    SP<FoldData> current = other->fold_data();
    // Two characters at 5 shift the folds to (7, 12) and (22, 32). One more at 12, the first
    // fold's end, leaves that fold alone and shifts the second to (23, 33).
    buffer->insert(5, usubstring(U"ab"), true);
    buffer->insert(12, usubstring(U"c"), true);
    EXPECT_EQ(other->fold_data(), current);
    EXPECT_EQ(spans_of(other->folded_regions()), (std::vector<span>{{7, 12}, {23, 33}}));
    // Covers (23, 33) completely, so both its ends fall to 20 and the empty fold is dropped, while
    // (7, 12) lies before the erased text and stays.
    SelectionRegion erase(20, 40);
    buffer->erase(erase);
    EXPECT_EQ(spans_of(other->folded_regions()), (std::vector<span>{{7, 12}}));
}

TEST_F(ViewModel, RandomFoldsMatchAPlainModel) {
    // The fixed seed makes a failing step repeatable; SCOPED_TRACE below names the step.
    std::mt19937 rng(99);
    set_text(std::u32string(300, U'x'));
    SP<TextBufferView> view = make_view();
    SP<TextBufferView> minimap = make_view();
    // The minimap takes over the view's selection state and its own zoom before reset_renderer, so
    // that the renderer it then gets belongs to the shared folds. From here on a fold made through
    // the view must reach both.
    minimap->selection = view->selection;
    minimap->zoom_level = 0.5f;
    minimap->reset_renderer();
    int notified[2] = {0, 0};
    view->add_fold_listener(this, [&] { ++notified[0]; });
    minimap->add_fold_listener(this, [&] { ++notified[1]; });
    std::vector<span> model;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        int64_t size = buffer->size();
        // The start lies between -10 and size + 9 and the end from 10 before it to 29 after it.
        // Reversed, empty and partly or wholly outside regions therefore all turn up.
        auto random_region = [&] {
            int64_t a = static_cast<int64_t>(rng() % (size + 20)) - 10;
            int64_t b = a + static_cast<int64_t>(rng() % 40) - 10;
            return SelectionRegion(a, b);
        };
        std::vector<span> before = model;
        // A strong reference, not a bare pointer: while it is held, a new renderer cannot reuse
        // the old one's address, so the equality check at the end of the step is reliable.
        SP<TokenRenderer> renderer_before = view->renderer;
        int made_before = g_renderers_made;
        int notified_before = notified[0];
        bool changed = false;
        bool fold_op = true;
        RegionSet out;
        std::vector<span> want_out;
        // Of six equally likely draws one folds a region, one folds a set, two unfold and two fall
        // to the default and edit the text.
        switch (rng() % 6) {
        case 0: {
            SelectionRegion r = random_region();
            changed = view->fold(r);
            // The model clamps as the view does. A region wholly outside the text becomes empty
            // this way and must add no fold.
            span s{std::clamp<int64_t>(std::min(r.a, r.b), 0, size),
                   std::clamp<int64_t>(std::max(r.a, r.b), 0, size)};
            if (s.first < s.second)
                model_add(model, s);
            break;
        }
        case 1: {
            RegionSet set;
            for (int i = 0; i < 3; ++i)
                set.add(random_region());
            changed = view->fold_all(set);
            // Walks the set and not the three drawn regions, because add() may have merged some of
            // them.
            for (const SelectionRegion& r : set) {
                span s{std::clamp<int64_t>(r.begin(), 0, size),
                       std::clamp<int64_t>(r.end(), 0, size)};
                if (s.first < s.second)
                    model_add(model, s);
            }
            break;
        }
        case 2:
        case 3: {
            RegionSet set;
            int n = rng() % 3 == 0 ? 3 : 1;
            for (int i = 0; i < n; ++i)
                set.add(random_region());
            // Both ways of unfolding are covered: unfold() for a single region, unfold_all() for a
            // set drawn as three. The regions are not clamped for the model, since ends outside
            // the text do not change which folds they cut into.
            changed = n == 1 ? view->unfold(set[0], &out) : view->unfold_all(set, &out);
            for (const SelectionRegion& r : set) {
                // After an erase the next fold has moved into slot i, so i advances only when
                // nothing was removed. Removed folds are collected in text order, the order in
                // which the view's sorted result is compared.
                for (size_t i = 0; i < model.size();) {
                    if (intersects(model[i], {r.begin(), r.end()})) {
                        want_out.push_back(model[i]);
                        model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
                    } else {
                        ++i;
                    }
                }
            }
            EXPECT_EQ(spans_of(out), want_out);
            break;
        }
        default: {
            // An edit: the folds follow it in place, with no new renderer.
            fold_op = false;
            int64_t p = static_cast<int64_t>(rng() % (size + 1));
            if (rng() % 2) {
                int64_t n = 1 + rng() % 5;
                buffer->insert(p, usubstring(std::u32string(static_cast<size_t>(n), U'y')), true);
                // An insertion at a fold's start pushes the whole fold along, one at its end
                // leaves it alone and one inside lengthens it. Three characters put into (5, 10)
                // at 5, 10 and 7 give (8, 13), (5, 10) and (5, 13).
                for (span& s : model) {
                    if (s.first >= p)
                        s.first += n;
                    if (s.second > p)
                        s.second += n;
                }
            } else {
                // Erases one to eight characters, fewer near the end of the text. With p at the
                // very end the region is empty and the model stays as it is.
                int64_t q = std::min(size, p + 1 + static_cast<int64_t>(rng() % 8));
                SelectionRegion e(p, q);
                buffer->erase(e);
                // Where a position goes when [p, q) is erased: up to p it stays, from q on it
                // moves back by the erased length, and in between it falls to p. Erasing (8, 12)
                // turns a fold (5, 10) into (5, 8) and a fold (9, 11) into the empty (8, 8), which
                // is dropped.
                auto move = [&](int64_t x) { return x <= p ? x : x >= q ? x - (q - p) : p; };
                std::vector<span> moved;
                for (span s : model) {
                    span m{move(s.first), move(s.second)};
                    if (m.first < m.second &&
                        std::find(moved.begin(), moved.end(), m) == moved.end())
                        moved.push_back(m);
                }
                model = moved;
            }
            break;
        }
        }
        // Stops at the first difference, as every later step would build on a model that no longer
        // matches.
        ASSERT_EQ(spans_of(view->folded_regions()), model);
        ASSERT_EQ(spans_of(minimap->folded_regions()), model);
        if (!fold_op) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(g_renderers_made, made_before);
        } else {
            // A fold operation must return true exactly when the set of folds became different, so
            // folding a region inside an existing fold has to report false.
            EXPECT_EQ(changed, model != before);
        }
        if (changed) {
            // One new renderer, shared by the two views, and one notification each.
            EXPECT_EQ(g_renderers_made, made_before + 1);
            EXPECT_EQ(minimap->renderer, view->renderer);
            EXPECT_EQ(notified[0], notified_before + 1);
            EXPECT_EQ(notified[1], notified[0]);
            // Both renderers must read the very FoldData object the view holds. Edits change it in
            // place without making a renderer, so one that pointed to another object would lay out
            // stale folds.
            EXPECT_EQ(view->renderer->fold_data(), view->fold_data().get());
            EXPECT_EQ(minimap->renderer->fold_data(), view->fold_data().get());
        } else {
            // Also reached by edits, for which changed stays false: they must send no fold
            // notification and keep the renderer.
            EXPECT_EQ(notified[0], notified_before);
            EXPECT_EQ(view->renderer, renderer_before);
        }
    }
}

// --- status text ---------------------------------------------------------------------------

TEST_F(ViewModel, StatusText) {
    SP<TextBufferView> view = make_view();
    set_text(U"\tab\ncd\nef");
    buffer->set_tab_size(4);
    struct status_case {
        std::vector<SelectionRegion> selection;
        int find_count; // -1: no find set
        std::string want;
    };
    // The text has its TAB at 0 and line feeds at 3 and 6. Caret 1 follows the TAB, which fills
    // columns 1 to 4, hence column 5. The region (0, 7) passes both line feeds and so spans three
    // lines. With seven matches (0, 1) to (6, 7), the selection (2, 3) equals the third, while (2,
    // 4) equals none and gives just the total.
    const status_case cases[] = {
        {{{1, 1}}, -1, "Line 1, Column 5"},
        {{{3, 3}}, -1, "Line 1, Column 7"},
        {{{6, 6}}, -1, "Line 2, Column 3"},
        {{{0, 7}}, -1, "3 lines, 7 characters selected"},
        {{{5, 4}}, -1, "1 characters selected"},
        {{{0, 0}, {4, 4}}, -1, "2 selection regions"},
        {{}, -1, "0 selection regions"},
        {{{0, 0}}, 0, "0 matches"},
        {{{0, 1}}, 1, "1 match"},
        {{{2, 3}}, 7, "3 of 7 matches"},
        {{{2, 4}}, 7, "7 matches"},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.want);
        view->selection->selection = RegionSet();
        for (const SelectionRegion& r : c.selection)
            view->selection->selection.add(r);
        // An empty find set is not the same as no find set: a count of 0 creates the entry and
        // yields "0 matches", while -1 clears the named sets and the selection is described
        // instead.
        if (c.find_count >= 0) {
            region_entry& find = view->selection->named_regions(substring("find"));
            find.regions = RegionSet();
            for (int i = 0; i < c.find_count; ++i)
                find.regions.add(SelectionRegion(i, i + 1));
        } else {
            view->selection->regions.clear();
        }
        EXPECT_EQ(view->status_text(), c.want);
    }
    // Works on what the last case left behind, seven matches and a selection equal to none of
    // them. The current field is counted from 0, so 1 is reported as field 2.
    view->selection->fields.resize(3);
    view->selection->fields.current = 1;
    EXPECT_EQ(view->status_text(), "7 matches - Field 2 of 3");
}

TEST_F(ViewModel, StatusColumnsCountTabStops) {
    std::mt19937 rng(5);
    SP<TextBufferView> view = make_view();
    for (int round = 0; round < 80; ++round) {
        // Short lines dense with TABs, and lines of several tokens with a few TABs (most
        // tokens are counted by length).
        bool long_line = round % 2 == 1;
        size_t length = long_line ? 600 + rng() % 900 : 30;
        uint32_t one_in = long_line ? 97 : 3;
        std::u32string line;
        for (size_t i = 0; i < length; ++i)
            line += rng() % one_in == 0 ? U'\t' : (rng() % 5 == 0 ? U' ' : U'a');
        set_text(U"x\n" + line);
        buffer->set_tab_size(1 + static_cast<int32_t>(rng() % 8));
        int64_t col = static_cast<int64_t>(rng() % (line.size() + 1));
        view->selection->selection = RegionSet(SelectionRegion(2 + col, 2 + col));
        // The plain count to compare with, starting from 0. A TAB goes to the next multiple of the
        // tab size: with size 4 it takes column 5 to 8, and column 8 to 12, since a TAB on a stop
        // still advances. The status text counts from 1, hence the final + 1.
        int64_t want = 0;
        for (int64_t i = 0; i < col; ++i)
            want = line[static_cast<size_t>(i)] == U'\t'
                       ? (want / buffer->tab_size() + 1) * buffer->tab_size()
                       : want + 1;
        EXPECT_EQ(view->status_text(), "Line 2, Column " + std::to_string(want + 1));
    }
}

// Long lines keep known columns between calls; carets moving both ways, edits before and after
// the known points, other lines, other tab sizes and a replaced text give the naive count.
TEST_F(ViewModel, StatusColumnsOnLongLinesAfterEditsAndMoves) {
    std::mt19937 rng(29);
    SP<TextBufferView> view = make_view();
    std::u32string text = U"head\n";
    for (int i = 0; i < 90000; ++i)
        text += rng() % 41 == 0 ? U'\t' : (rng() % 7 == 0 ? U' ' : U'w');
    text += U"\ntail\tx";
    set_text(text);
    // Recounts from the whole text on each call and keeps nothing between calls, so it cannot be
    // misled by earlier edits. It walks back to the character after the previous line feed, counts
    // the line feeds before that point for the row, then adds up the columns.
    auto naive = [&](int64_t p) {
        std::u32string now = buffer->storage().text();
        int64_t start = p;
        while (start > 0 && now[static_cast<size_t>(start - 1)] != U'\n')
            --start;
        int64_t row = std::count(now.begin(), now.begin() + start, U'\n');
        int64_t t = buffer->tab_size();
        int64_t col = 0;
        for (int64_t i = start; i < p; ++i)
            col = now[static_cast<size_t>(i)] == U'\t' ? (col / t + 1) * t : col + 1;
        return "Line " + std::to_string(row + 1) + ", Column " + std::to_string(col + 1);
    };
    for (int step = 0; step < 300; ++step) {
        int64_t size = buffer->size();
        int kind = static_cast<int>(rng() % 10);
        if (kind == 0) {
            // An edit somewhere: a few characters, now and then a line feed or a TAB.
            int64_t at = static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 1));
            if (rng() % 2) {
                std::u32string piece = rng() % 8 == 0 ? U"a\nb" : (rng() % 2 ? U"\tzz" : U"q");
                buffer->insert(at, usubstring(piece), true);
            } else {
                // At the very end of the text n is 0, and the erase is skipped.
                int64_t n = std::min<int64_t>(size - at, 1 + static_cast<int64_t>(rng() % 4));
                SelectionRegion gone(at, at + n);
                if (n > 0)
                    buffer->erase(gone);
            }
        } else if (kind == 1) {
            buffer->set_tab_size(1 + static_cast<int32_t>(rng() % 8));
        } else if (kind == 2 && step % 50 == 0) {
            // The whole text replaced by one of the same size.
            std::u32string now = buffer->storage().text();
            // Each 'w' becomes a TAB, so the columns change while the text size and the line
            // starts do not. Known columns that were judged by the size alone would be wrong after
            // this.
            std::replace(now.begin(), now.end(), U'w', U'\t');
            SelectionRegion all(0, buffer->size());
            buffer->replace(all, usubstring(now), true);
        }
        // Read again because the step may have edited the text. The caret may stand anywhere from
        // 0 to the size itself, so the end of the text is covered too.
        size = buffer->size();
        int64_t p = static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 1));
        view->selection->selection = RegionSet(SelectionRegion(p, p));
        ASSERT_EQ(view->status_text(), naive(p)) << "step " << step << " at " << p;
    }
}

// --- viewport -------------------------------------------------------------------------------

TEST_F(ViewModel, ViewportPosition) {
    SP<TextBufferView> view = make_view();
    std::vector<std::pair<vec2, bool>> told;
    // Four calls follow but three reports are expected: moving to the position the view already
    // has tells the listener nothing.
    view->viewport_listener = [&](vec2 p, bool animate) { told.push_back({p, animate}); };
    // Line height 16: a step of at most 17 from rest is not animated.
    view->set_viewport_position({0, 0}, true);
    view->set_viewport_position({0, 17}, true);
    // Set by hand because no control is there to report where the scroll has got to. It makes the
    // view be at rest at 17, so the step of 23 to 40 counts as a long one; leaving it unchanged
    // afterwards makes the next step fall within an animation.
    view->shown_position = {0, 17};
    view->set_viewport_position({0, 40}, true);
    // During an animation (shown != target) a short step keeps its flag.
    view->set_viewport_position({0, 45}, true);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_FALSE(told[0].second);
    EXPECT_TRUE(told[1].second);
    EXPECT_TRUE(told[2].second);
    EXPECT_EQ(view->viewport_position, (vec2{0, 45}));
}

TEST_F(ViewModel, ScrollLimitsAndTextOffset) {
    SP<TextBufferView> view = make_view();
    view->viewport_size = {200, 100};
    // Content 500 x 300 (the fake), 'M' 10 pixels, line height 16.
    EXPECT_EQ(view->scroll_limit(), (vec2{320, 284}));
    view->draw.scroll_past_end = 0;
    EXPECT_EQ(view->scroll_limit(), (vec2{320, 200}));
    // A viewport without height gives a vertical limit of 0 from scroll_limit(), whereas
    // content_scroll_limit() still answers the full 300.
    view->viewport_size = {200, 0};
    EXPECT_EQ(view->scroll_limit(), (vec2{320, 0}));
    EXPECT_EQ(view->content_scroll_limit(), (vec2{320, 300}));

    struct offset_case {
        uint8_t gutter;
        uint8_t line_numbers;
        uint8_t fold_buttons;
        double want;
    };
    // Without a gutter just the margin of 4 remains, whatever the other two settings say. With
    // one, the fake's width of 14 or 40 is added, and then 13 with fold buttons or 14 without.
    const offset_case cases[] = {
        {0, 1, 1, 4}, {1, 0, 1, 14 + 4 + 13}, {1, 1, 1, 40 + 4 + 13}, {1, 1, 0, 40 + 4 + 14}};
    for (const offset_case& c : cases) {
        view->draw.gutter = c.gutter;
        view->draw.line_numbers = c.line_numbers;
        view->draw.fold_buttons = c.fold_buttons;
        EXPECT_EQ(view->text_x_offset(), c.want);
    }
}

TEST_F(ViewModel, SettingsAreAppliedAndNotifiedLater) {
    SP<TextBufferView> view = make_view();
    int changed = 0;
    view->add_changed_listener(this, [&] { ++changed; });
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("tab_size"), value::construct_from_int(3));
    layer->set(substring("word_wrap"), value::construct_from_bool(true));
    layer->set(substring("wrap_width"), value::construct_from_int(-5));
    layer->set(substring("line_padding_top"), value::construct_double(2.0));
    // A view wraps by default: start from one that does not.
    SP<settings> unwrapped = make_sp<settings>();
    unwrapped->set(substring("word_wrap"), value::construct_from_bool(false));
    view->set_settings(unwrapped);
    // Delivers the notification the first settings caused, so that the count started at 0 below
    // belongs to the second set alone.
    buffer_test::run_due_ui_work();
    changed = 0;
    view->viewport_position = {30, 50};
    std::vector<std::pair<vec2, bool>> told;
    view->viewport_listener = [&](vec2 p, bool animate) { told.push_back({p, animate}); };
    view->set_settings(layer);
    // Three characters of 10 pixels give the tab width, and the negative wrap width is taken as 0.
    // These values are in place as soon as set_settings returns, and the renderer already has
    // them; the changed listeners hear of it only when the queued work runs.
    EXPECT_EQ(view->draw.tab_width, 30.0f);
    EXPECT_EQ(view->draw.wrap_width, 0.0f);
    EXPECT_EQ(view->draw.line_padding_top, 2.0f);
    EXPECT_EQ(view->renderer->params().tab_width, 30.0f);
    // Turning word wrap on while scrolled sideways scrolls back to x 0, animated.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, (vec2{0, 50}));
    EXPECT_TRUE(told[0].second);
    EXPECT_EQ(changed, 0);
    buffer_test::run_due_ui_work();
    EXPECT_EQ(changed, 1);
    // Applying the same layer again changes nothing and so must not notify a second time.
    view->set_settings(layer);
    buffer_test::run_due_ui_work();
    EXPECT_EQ(changed, 1);
    view->remove_listeners(this);
}

// --- saved state ----------------------------------------------------------------------------

namespace {

std::string to_json(const settings& s) {
    char_buffer out;
    value::construct_object_copy(s.to_map()).to_json(out);
    return std::string(out.str().begin, out.str().size());
}

// Text that does not parse is recorded as a failure without ending the test, and a value that is
// not an object gives empty settings, so callers always get a usable pointer.
SP<settings> from_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return settings::settings_from_map(v.is_object() ? v.as_object() : value_object());
}

} // namespace

TEST_F(ViewModel, SavedStateGoldenAndRoundTrip) {
    set_text(U"hello world\nsecond line");
    SP<TextBufferView> view = make_view();
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("tab_size"), value::construct_from_int(2));
    layer->set(substring("command_mode"), value::construct_from_bool(false));
    layer->set(substring("inverse_caret_state"), value::construct_from_bool(true));
    view->set_settings(layer);
    view->viewport_position = {1.5, 40};
    view->zoom_level = 0.5f;
    // Runs backwards on purpose: the saved pair and the restored selection must keep a at 5 and b
    // at 2.
    view->selection->selection = RegionSet(SelectionRegion(5, 2));
    view->selection->selection.add(SelectionRegion(8, 8));
    region_entry& marks = view->selection->named_regions(substring("marks"));
    marks.regions.add(SelectionRegion(1, 3));
    marks.scope = buffer->region_names().intern(substring("string"));
    marks.icon = buffer->region_names().intern(substring("dot"));
    marks.flags = region_persistent | region_no_fill;
    // Has no region_persistent flag, so it must be missing from the saved text below.
    region_entry& lost = view->selection->named_regions(substring("lost"));
    lost.regions.add(SelectionRegion(0, 1));

    settings saved;
    view->save_state(saved, false);
    // The exact text fixes the saved format. The size 23 is 11 + 1 + 11 characters, and 48 is the
    // value of the two flags set on "marks". Of the three settings just tab_size is written,
    // because save_state is called with false here; the call with true below keeps command_mode.
    EXPECT_EQ(to_json(saved),
              "{\"buffer_size\": 23, \"regions\": {\"marks\": {\"flags\": 48, \"icon\": "
              "\"dot\", \"regions\": [[1, 3]], \"scope\": \"string\"}}, \"selection\": "
              "[[5, 2], [8, 8]], \"settings\": {\"tab_size\": 2}, \"translation.x\": 1.5, "
              "\"translation.y\": 40.0, \"zoom_level\": 0.5}");
    settings kept;
    view->save_state(kept, true);
    EXPECT_NE(kept.get(substring("settings"))->find_key(substring("command_mode")), nullptr);

    SP<TextBufferView> back = make_view();
    SP<settings> source = settings::settings_from_map(saved.to_map());
    back->restore_state(source);
    // Must come after restore_state: it plays the end of loading, when the parts of the state that
    // wait for the text are applied. Saving before it would not show the restored selection.
    buffer->fire_load_callbacks();
    settings again;
    back->save_state(again, false);
    EXPECT_EQ(to_json(again), to_json(saved));
    EXPECT_EQ(back->selection->selection[0].a, 5);
    EXPECT_EQ(back->selection->selection[0].b, 2);
    EXPECT_EQ(back->selection->selection[0].xpos, -1.0);
    EXPECT_EQ(back->viewport_position, (vec2{1.5, 40}));
}

TEST_F(ViewModel, RestoreCases) {
    set_text(U"0123456789");
    struct restore_case {
        const char* name;
        const char* json;
        // The caret {0, 0} is what a new view has, so it stands for "nothing was restored". A
        // selection is taken when the saved size equals the buffer's 10 characters or reading is
        // forced, and forced regions are clamped: (2, 40) becomes (2, 10).
        std::vector<span> selection;
        vec2 translation;
        float zoom;
        // How many named sets are left. In the last case "a" and "e" are; "b" has no flags, the
        // regions of "c" are not an array, and the flags of "d" are out of range.
        size_t named;
    };
    const restore_case cases[] = {
        {"everything",
         R"({"buffer_size":10,"selection":[[2,4]],"translation.x":3,
           "translation.y":4.5,"zoom_level":2})",
         {{2, 4}},
         {3, 4.5},
         2.0f,
         0},
        {"another size restores no selection",
         R"({"buffer_size":9,"selection":[[2,4]],
           "translation.y":7})",
         {{0, 0}},
         {0, 7},
         1.0f,
         0},
        {"forced",
         R"({"buffer_size":9,"selection":[[2,40]],"force_read_selection":true})",
         {{2, 10}},
         {0, 0},
         1.0f,
         0},
        {"overlapping regions merge",
         R"({"buffer_size":10,"selection":[[1,4],[3,6]]})",
         {{1, 6}},
         {0, 0},
         1.0f,
         0},
        {"one or three members are skipped",
         R"({"buffer_size":10,"selection":[[1],[2,3,4],[5,6]]})",
         {{5, 6}},
         {0, 0},
         1.0f,
         0},
        {"reals truncate",
         R"({"buffer_size":10.9,"selection":[[1.9,3.2]]})",
         {{1, 3}},
         {0, 0},
         1.0f,
         0},
        {"out-of-range reals and negative ends are skipped",
         R"({"buffer_size":10,"selection":[[1e400,2],[-1,3],[1e30,1],[4,5]]})",
         {{4, 5}},
         {0, 0},
         1.0f,
         0},
        {"infinite buffer size counts as missing",
         R"({"buffer_size":1e400,"selection":[[1,2]]})",
         {{0, 0}},
         {0, 0},
         1.0f,
         0},
        {"a zoom of 0, below 0 or infinite is ignored",
         R"({"buffer_size":10,"zoom_level":0,"translation.x":1e400})",
         {{0, 0}},
         {0, 0},
         1.0f,
         0},
        {"negative zoom", R"({"zoom_level":-2})", {{0, 0}}, {0, 0}, 1.0f, 0},
        {"infinite zoom", R"({"zoom_level":1e400})", {{0, 0}}, {0, 0}, 1.0f, 0},
        {"zoom beyond a float", R"({"zoom_level":1e300})", {{0, 0}}, {0, 0}, 1.0f, 0},
        {"mistyped keys",
         R"({"selection":"x","regions":[],"zoom_level":"2","translation.x":true,
           "buffer_size":10})",
         {{0, 0}},
         {0, 0},
         1.0f,
         0},
        {"named regions, good and bad",
         R"({"buffer_size":10,"regions":{
           "a":{"regions":[[1,2]],"flags":16.7,"scope":"s"},
           "b":{"regions":[[1,2]]},
           "c":{"regions":"x","flags":1},
           "d":{"regions":[[1,200]],"flags":1e400},
           "e":{"regions":[[3,200]],"flags":1}}})",
         {{0, 0}},
         {0, 0},
         1.0f,
         2},
    };
    for (const restore_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<TextBufferView> view = make_view();
        view->restore_state(from_json(c.json));
        buffer->fire_load_callbacks();
        EXPECT_EQ(spans_of(view->selection->selection), c.selection);
        EXPECT_EQ(view->viewport_position, c.translation);
        EXPECT_EQ(view->zoom_level, c.zoom);
        EXPECT_EQ(view->selection->regions.size(), c.named);
        view->remove_listeners(this);
        // The buffer outlives each case's view, so what is registered under the view's address is
        // taken off before the next case fires the load callbacks.
        buffer->remove_listeners(view.get());
    }
    // Takes the last case once more to look into its sets, so the case with the named regions has
    // to stay at the end of the table. Its flags of 16.7 are cut to 16.
    SP<TextBufferView> view = make_view();
    view->restore_state(from_json(cases[std::size(cases) - 1].json));
    buffer->fire_load_callbacks();
    region_entry* a = view->selection->find_named_regions(substring("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, 16u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(interned_string_set::record_text(a->scope).begin),
                    1),
        "s");
    // Restored named regions are not clamped.
    EXPECT_EQ(spans_of(view->selection->find_named_regions(substring("e"))->regions),
              (std::vector<span>{{3, 200}}));
}

TEST_F(ViewModel, RestoredNamedRegionsBeyondAnyTextAreSkippedAndSurviveEdits) {
    set_text(U"0123456789");
    struct bound_case {
        const char* name;
        const char* regions;
        std::vector<span> kept;
    };
    // Region ends are moved by adding to them, so an end near the largest 64-bit integer would
    // overflow at the next insertion. The cases place the bound above 4000000000001 and below
    // 1e17, and a region with just one end beyond it is dropped whole while its neighbour stays.
    const bound_case cases[] = {
        {"the largest integer", "[[9223372036854775807,9223372036854775807],[1,2]]", {{1, 2}}},
        {"one end beyond the bound", "[[3,9223372036854775000],[4,5]]", {{4, 5}}},
        {"a real beyond the bound", "[[1e17,1e17],[6,7]]", {{6, 7}}},
        {"far past the text but within the bound",
         "[[3,200],[4000000000000,4000000000001]]",
         {{3, 200}, {4000000000000, 4000000000001}}},
    };
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<TextBufferView> view = make_view();
        // The flags are needed for the set to be restored at all, and the size of 10 matches the
        // text.
        std::string json =
            std::string(R"({"buffer_size":10,"regions":{"r":{"flags":1,"regions":)") + c.regions +
            "}}}";
        view->restore_state(from_json(json.c_str()));
        buffer->fire_load_callbacks();
        region_entry* r = view->selection->find_named_regions(substring("r"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(spans_of(r->regions), c.kept);
        // Edits move the restored regions; none may overflow.
        buffer->insert(0, usubstring(U"abc"), true);
        std::vector<span> shifted;
        for (span s : c.kept)
            shifted.push_back({s.first + 3, s.second + 3});
        EXPECT_EQ(spans_of(r->regions), shifted);
        // Brings the text back to ten characters, since the next case's saved size is compared
        // with it. This comes after the shifted regions were checked, because the replacement
        // moves them again.
        SelectionRegion all(0, buffer->size());
        buffer->replace(all, usubstring(U"0123456789"), true);
        buffer->remove_listeners(view.get());
    }
}

// Without a renderer factory (the text view control not started) a view lays its text out with
// the base renderer.
TEST(ViewWithoutRendererFactory, LaysItsTextOutItself) {
    // Set here explicitly because the factory is global and this test does not use the fixture.
    set_token_renderer_factory(nullptr);
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(U"ab\ncdef"), true);
    fake_fonts fonts;
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    ASSERT_NE(view->renderer, nullptr);
    // Advance 10, rows 16: "cdef" is the widest row; two rows and the selection border.
    EXPECT_EQ(view->renderer->content_size(), (vec2{40, 33}));
    view->viewport_size = {20, 10};
    EXPECT_EQ(view->scroll_limit(), (vec2{40, 33 - 16}));
    EXPECT_EQ(view->content_scroll_limit(), (vec2{40, 33 - 10}));
    // Position 5 comes after "ab", the line feed and "cd": two characters into the second row, so
    // (20, 16). The point (21, 20) leads back to the same position, and a window point far below
    // and to the right gives the end of the text, 7.
    EXPECT_EQ(view->layout_point_of(5), (vec2{20, 16}));
    EXPECT_EQ(view->text_point_at_layout({21, 20}), 5);
    EXPECT_EQ(view->text_point_at_window({100, 100}), 7);
    // A viewport of 20 by 10 covers part of the first row and two characters across, so the
    // visible region ends at 2.
    SelectionRegion shown = view->visible_region();
    EXPECT_EQ(shown.a, 0);
    EXPECT_EQ(shown.b, 2);
    // The gutter (14 without line numbers), the margin (4) and the fold buttons (13).
    EXPECT_EQ(view->text_x_offset(), 31);

    // Without fonts every row is empty and a pixel high (rows are never flat), yet every
    // question has an answer.
    SP<TextBufferView> bare = make_sp<TextBufferView>(buffer, nullptr);
    ASSERT_NE(bare->renderer, nullptr);
    EXPECT_EQ(bare->layout_point_of(5), (vec2{0, 1}));
    EXPECT_EQ(bare->scroll_limit(), (vec2{0, 2}));
    EXPECT_EQ(bare->content_scroll_limit(), (vec2{0, 3}));
    // All characters have no width here, so several positions share a point; the test asks for a
    // valid position and not for a certain one.
    int64_t hit = bare->text_point_at_layout({3, 3});
    EXPECT_TRUE(hit >= 0 && hit <= 7) << hit;
    SelectionRegion nothing_shown = bare->visible_region();
    EXPECT_TRUE(nothing_shown.a >= 0 && nothing_shown.b <= 7);
    EXPECT_EQ(bare->text_x_offset(), 31);
    // Both views go before the buffer, so that the storage can be asked whether each took its
    // layout with it.
    view.reset();
    bare.reset();
    EXPECT_EQ(buffer->storage().layout_count(), 0u);
    buffer_test::run_due_ui_work();
}

// An edit that changes the lexer state of every later line ("/*" typed at the top): the next
// paint lexes about as far as the painted rows, not the whole text.
TEST(ViewWithoutRendererFactory, PaintAfterAnEditLexesOnlyWhatIsShown) {
    set_token_renderer_factory(nullptr);
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    SP<TextBuffer> buffer = make_sp<TextBuffer>(lexer, nullptr);
    std::u32string text;
    for (int i = 0; i < 20000; ++i)
        text += U"int x = 1;\n";
    buffer->insert(0, usubstring(text), true);
    // Lexes all 220000 code points in advance. Together with the first paint this leaves nothing
    // to be done for the first time, so the counter reset below measures the work caused by the
    // edit alone.
    buffer->storage().tokenize_up_to(buffer->size());
    fake_fonts fonts;
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    view->viewport_size = {800, 600};
    const layout_rect painted{0, 0, 800, 600};
    // No canvas is needed: the base renderer's draw ignores it and just has the storage lexed up
    // to the end of the painted region.
    view->draw_text(nullptr, painted, true, nullptr);

    lexer->code_points_lexed = 0;
    buffer->insert(0, usubstring(U"/*"), true);
    // What a paint asks: the scroll limits, the shown text, the drawing.
    view->scroll_limit();
    view->content_scroll_limit();
    SelectionRegion shown = view->renderer->region_in_rect(painted);
    view->draw_text(nullptr, painted, true, nullptr);
    // 600 pixels are 38 rows of 11 code points; lexing goes on to the end of a tree node.
    EXPECT_LT(lexer->code_points_lexed, 20000) << "shown " << shown.a << ".." << shown.b;
    // The lower limit guards against passing by not lexing at all: at least the painted 418 code
    // points have to be gone through after the edit.
    EXPECT_GT(lexer->code_points_lexed, 38 * 11);
    // The shown rows are lexed: what is still queued lies after them.
    const std::vector<int64_t>& queued = buffer->storage().relex_queue();
    // Something must still be queued, which shows that the rest of the text was put off and not
    // lexed by the paint.
    ASSERT_FALSE(queued.empty());
    EXPECT_GE(queued.front(), 38 * 11);
    buffer_test::run_due_ui_work();
}

namespace {

// Collects log lines for as long as it lives. It registers its own address, so it must stay where
// it was made, and the destructor takes it off again before the lines go away.
struct view_log_capture final : log_listener {
    view_log_capture() { add_log_listener(this); }
    ~view_log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    // Counts the lines that contain the part, not its occurrences, so one logged message counts
    // once.
    int count(const char* part) const {
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::vector<std::string> lines;
};

} // namespace

// A view that needs the editing services while nobody installed them says so once in the log,
// not on every paint; a paint that needs nothing of them says nothing.
TEST(ViewServices, AMissingHookIsOneLoggedError) {
    set_token_renderer_factory(nullptr);
    // Setting the hook, even to null, also clears the mark that its absence was logged. Without
    // this an earlier test that had already caused the error would make the count below come out
    // as 0.
    set_view_editing_services(nullptr);
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(U"alpha beta gamma\n"), true);
    fake_fonts fonts;
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    view->viewport_size = {800, 600};
    const layout_rect painted{0, 0, 800, 600};
    const char* error = "error: the view editing services";
    view_log_capture log;

    // A caret selects nothing, so the check of the selection's size fails before the services are
    // asked for, and plain text has no tag around the caret to be matched.
    view->selection->selection = RegionSet(SelectionRegion(7, 7));
    view->draw_text(nullptr, painted, true, nullptr);
    EXPECT_EQ(log.count(error), 0);

    // A selected word makes each paint ask for the services. The first finds the hook empty and
    // logs it, the two others find it already logged.
    view->selection->selection = RegionSet(SelectionRegion(6, 10)); // "beta"
    for (int paint = 0; paint < 3; ++paint)
        view->draw_text(nullptr, painted, true, nullptr);
    EXPECT_EQ(log.count(error), 1);

    // Emptied anew, the hook is reported anew.
    set_view_editing_services(nullptr);
    view->selection->selection = RegionSet(SelectionRegion(0, 5)); // "alpha"
    view->draw_text(nullptr, painted, true, nullptr);
    EXPECT_EQ(log.count(error), 2);
    view.reset();
    buffer_test::run_due_ui_work();
}
