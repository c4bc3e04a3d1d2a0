/*
 * Checks TextBuffer by comparing it with something simpler that must reach the same result. Random
 * edits run on a buffer and on a plain model side by side, and batched edits and grouped replays
 * run against a second buffer that makes the same changes one at a time. Both comparisons cover
 * text, regions and undo behaviour, so a difference shows up at the operation that caused it.
 * Seeds are fixed, and helpers that set up two buffers draw from equal generators so that both
 * sides start alike. Smaller tests pin exact results for clamping, tab expansion, positions,
 * listeners, phantoms, tokens and lexing.
 */
#include "text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "block_comment_test_lexer.h"
#include "phantom_object.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"

namespace {

using buffer_test::fake_clock;
using buffer_test::make_buffer;

// --- Model test
// --------------------------------------------------------------------------------------
//
// Random editing runs on a TextBuffer with two views and on a plain model: a u32string and, per
// view, a list of selection regions and of bookmark regions, moved by the region rules written
// out again below. After the run, undoing everything must give back the original text and
// selections exactly, and redoing everything the final ones.

struct model_view {
    std::vector<SelectionRegion> selection;
    std::vector<SelectionRegion> bookmarks;
    // Decides where an empty bookmark goes when text is inserted exactly at it: true leaves it
    // before the new text, false carries it behind.
    bool bookmarks_empty_stay = false;
};

struct model_state {
    ustring text;
    std::vector<model_view> views;
};

// Moves regions for n characters inserted at p. An empty region at p moves unless keep_empty is
// set. A region with extent moves its lower end when that is at p but its upper end only when that
// is beyond p, so text inserted at either edge stays outside: with n = 3, region (2, 5) becomes
// (5, 8) for p = 2, stays (2, 5) for p = 5, and becomes (2, 8) for p = 4.
void model_shift_insert(std::vector<SelectionRegion>& regions, int64_t p, int64_t n,
                        bool keep_empty, bool reset) {
    for (SelectionRegion& r : regions) {
        if (r.a == r.b) {
            if (r.a > p || (r.a == p && !keep_empty)) {
                r.a += n;
                r.b += n;
            }
        } else {
            // References to the region's own fields, so a reversed region is moved in place and
            // keeps its direction: (5, 2) with 3 characters inserted at 4 becomes (8, 2).
            int64_t& lo = r.a < r.b ? r.a : r.b;
            int64_t& hi = r.a < r.b ? r.b : r.a;
            bool move_hi = hi > p;
            if (lo >= p)
                lo += n;
            if (move_hi)
                hi += n;
        }
        // The reset applies to regions the insertion did not move as well, so a caret before p
        // loses its remembered xpos too.
        if (reset)
            r.xpos = -1.0;
    }
}

// Moves regions for the erasure of lo..hi. Ends beyond hi move down by the erased length and ends
// inside the range, hi included, fall to lo: erasing 3..6 turns (4, 8) into (3, 5) and (4, 5) into
// (3, 3).
void model_shift_erase(std::vector<SelectionRegion>& regions, int64_t lo, int64_t hi, bool reset) {
    std::vector<SelectionRegion> out;
    for (SelectionRegion r : regions) {
        // r is a copy, so both ends can be rewritten through pointers while the source list is
        // still being read.
        for (int64_t* end : {&r.a, &r.b}) {
            if (*end > hi)
                *end -= hi - lo;
            else if (*end >= lo)
                *end = lo;
        }
        // Regions that have collapsed onto the previous kept one are dropped: carets at 3, 4 and 5
        // become a single caret at 3 when 3..6 is erased. Only the two ends are compared, so the
        // xpos of the first one survives, and regions that merely touch stay apart.
        if (!out.empty() && out.back().a == r.a && out.back().b == r.b)
            continue;
        if (reset)
            r.xpos = -1.0;
        out.push_back(r);
    }
    regions = std::move(out);
}

// Applies one text change at p to both region lists of each view: d > 0 is an insertion of d
// characters, d < 0 an erasure of p..p - d. Selections reset xpos and let carets move with
// inserted text; bookmarks keep xpos and follow the view's own rule for empty regions. With d = 0
// nothing is touched, xpos included.
void model_shift(model_state& model, int64_t p, int64_t d) {
    for (model_view& view : model.views) {
        if (d > 0) {
            model_shift_insert(view.selection, p, d, false, true);
            model_shift_insert(view.bookmarks, p, d, view.bookmarks_empty_stay, false);
        } else if (d < 0) {
            model_shift_erase(view.selection, p, p - d, true);
            model_shift_erase(view.bookmarks, p, p - d, false);
        }
    }
}

::testing::AssertionResult same_regions(const std::vector<SelectionRegion>& expected,
                                        const RegionSet& actual) {
    // Order counts as well as content, since regions are compared index by index once the sizes
    // agree.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        const SelectionRegion& e = expected[i];
        const SelectionRegion& a = actual[i];
        // Exact comparison of xpos is enough: the tests only store -1.0 or small whole numbers in
        // it and never compute with it.
        if (e.a != a.a || e.b != a.b || e.xpos != a.xpos)
            return ::testing::AssertionFailure()
                   << "region " << i << " is (" << a.a << ", " << a.b << ", " << a.xpos
                   << "), expected (" << e.a << ", " << e.b << ", " << e.xpos << ")";
    }
    return ::testing::AssertionSuccess();
}

// Drives one seeded random run. It holds the buffer, two views on it and the model, applies each
// operation to both sides and compares them after it. The buffer makes its change first, then the
// model repeats it from values worked out beforehand, because the model's text size must still be
// the old one when positions are clamped.
class model_run {
public:
    // The model starts with a caret at 0 in each view, which is also what a new selection state
    // must hold for the first comparison to pass. The two views differ in one point: empty
    // bookmarks stay put in view 0 and move in view 1, so each insertion tests both rules.
    explicit model_run(uint32_t seed) : m_rng(seed) {
        m_buffer = make_buffer();
        for (int i = 0; i < 2; ++i) {
            m_views.push_back(m_buffer->add_selection_state());
            region_entry& bookmarks = m_views.back()->named_regions("bookmarks");
            bookmarks.flags = i == 0 ? region_empty_stays : 0;
            model_view view;
            view.selection.push_back(SelectionRegion(0, 0));
            view.bookmarks_empty_stay = i == 0;
            m_model.views.push_back(view);
        }
    }

    TextBuffer& buffer() { return *m_buffer; }
    const model_state& model() const { return m_model; }

    // Compares the buffer with the model and checks every invariant.
    ::testing::AssertionResult matches(const model_state& expected) const {
        std::string why;
        // The invariant comes first, so that a buffer broken inside is reported as such and not as
        // a difference in text or regions that follows from it.
        if (!m_buffer->check_invariant(&why))
            return ::testing::AssertionFailure() << "invariant: " << why;
        if (m_buffer->text() != expected.text)
            return ::testing::AssertionFailure() << "text differs, size " << m_buffer->size()
                                                 << " expected " << expected.text.size();
        for (size_t i = 0; i < m_views.size(); ++i) {
            auto selection = same_regions(expected.views[i].selection, m_views[i]->selection);
            if (!selection)
                return selection << " (selection of view " << i << ")";
            // The lookup can come back null, so a set lost by the buffer is reported as a failure
            // here and never dereferenced.
            region_entry* bookmarks = m_views[i]->find_named_regions("bookmarks");
            if (!bookmarks)
                return ::testing::AssertionFailure() << "bookmarks of view " << i << " missing";
            auto marks = same_regions(expected.views[i].bookmarks, bookmarks->regions);
            if (!marks)
                return marks << " (bookmarks of view " << i << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // Takes the buffer's present state as a model state. After an undo or redo this replaces the
    // model, which has no history of its own to step back through.
    model_state capture() const {
        model_state state;
        state.text = m_buffer->text();
        for (size_t i = 0; i < m_views.size(); ++i) {
            model_view view;
            view.selection = m_views[i]->selection.regions();
            view.bookmarks = m_views[i]->find_named_regions("bookmarks")->regions.regions();
            // Not read back from the buffer: it repeats the choice made in the constructor, and
            // the two must be changed together.
            view.bookmarks_empty_stay = i == 0;
            state.views.push_back(view);
        }
        return state;
    }

    // Makes the given number of top-level steps. An ASSERT in a void function leaves only that
    // function, so the loop looks at HasFailure itself to stop once a nested step has failed.
    void run(int steps) {
        for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
            // Steps lie 0 to 2499 clock units apart, so both close and distant steps occur within
            // a run.
            m_clock.advance(static_cast<uint32_t>(m_rng() % 2500));
            // Three outcomes in twelve are history moves. After them the model is captured from
            // the buffer, so the comparison below adds only the invariant check; whether the
            // history restores the right states is tested by the caller once the run is over.
            switch (m_rng() % 12) {
            case 0:
                m_buffer->soft_undo();
                m_model = capture();
                break;
            case 1:
                m_buffer->soft_redo();
                m_model = capture();
                break;
            case 2:
                m_buffer->redo();
                m_model = capture();
                break;
            default:
                step(0);
                break;
            }
            ASSERT_TRUE(matches(m_model)) << "after top-level step " << i;
            // Each begin_edit in step, nested ones included, must have been matched by its
            // end_edit.
            ASSERT_EQ(m_buffer->undo_history().edit_depth, 0);
        }
    }

private:
    // Gives a position from -2 to size + 3: the remainder lies in 0..size + 5 before 2 is taken
    // off. Positions outside the text on both sides are wanted, to exercise clamping.
    int64_t random_position() {
        return static_cast<int64_t>(m_rng() % static_cast<uint32_t>(m_model.text.size() + 6)) - 2;
    }

    ustring random_text() {
        // Beside plain letters, whitespace and a character outside the basic plane, this holds a
        // lone surrogate and a value above the last Unicode code point. The buffer must keep such
        // values as they are, since its text is compared element by element.
        static const char32_t alphabet[] = {U'a',
                                            U'b',
                                            U'c',
                                            U' ',
                                            U' ',
                                            U'\n',
                                            U'\t',
                                            U'\u00e9',
                                            U'\U0001F600',
                                            char32_t(0xD800),
                                            char32_t(0x110000)};
        // One text in four has up to 89 characters and the rest at most 5, so empty insertions
        // come up often and long ones now and then.
        size_t length = m_rng() % 4 == 0 ? m_rng() % 90 : m_rng() % 6;
        ustring text;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[m_rng() % std::size(alphabet)]);
        return text;
    }

    // A third of the regions are made empty on purpose. In the others b may be smaller than a, so
    // reversed regions are covered too.
    SelectionRegion random_region() {
        int64_t a = random_position();
        int64_t b = m_rng() % 3 == 0 ? a : random_position();
        double xpos = m_rng() % 2 ? -1.0 : static_cast<double>(m_rng() % 100);
        return SelectionRegion(a, b, xpos);
    }

    // Opens one edit, makes one to four random operations on buffer and model and closes the edit
    // again. Operations may open further edits inside it, all working on the same model, so nested
    // groups must leave the same text and regions as flat ones.
    void step(int depth) {
        static const char* const commands[] = {"insert {\"characters\": \"a\"}",
                                               "insert {\"characters\": \" \"}", "indent",
                                               "move {\"by\": \"characters\"}", ""};
        m_buffer->begin_edit(commands[m_rng() % std::size(commands)]);
        int ops = 1 + static_cast<int>(m_rng() % 4);
        for (int op = 0; op < ops && !::testing::Test::HasFailure(); ++op) {
            switch (m_rng() % 10) {
            case 0:
                // The limit allows depths 0 to 3, so at most four edits are open at once. At the
                // limit the operation does nothing.
                if (depth < 3)
                    step(depth + 1);
                break;
            case 1:
            case 2:
            case 3: {
                int64_t p = random_position();
                ustring text = random_text();
                // The buffer gets the unclamped p and has to clamp it itself. In a text of 5
                // characters, p = 8 must insert at 5 and p = -2 at 0.
                int64_t at = std::clamp<int64_t>(p, 0, static_cast<int64_t>(m_model.text.size()));
                int64_t n = m_buffer->insert(p, text, false);
                // The returned count equals the length passed in although raw is false, so tabs
                // are expected to go in unexpanded with the settings used in this run.
                ASSERT_EQ(n, static_cast<int64_t>(text.size()));
                model_shift(m_model, at, n);
                m_model.text.insert(static_cast<size_t>(at), text);
                break;
            }
            case 4:
            case 5: {
                SelectionRegion region = random_region();
                // The bounds are worked out before the call, because erase rewrites the region it
                // is given.
                int64_t lo = std::max<int64_t>(0, region.begin());
                int64_t hi =
                    std::min<int64_t>(static_cast<int64_t>(m_model.text.size()), region.end());
                m_buffer->erase(region);
                // When nothing is left after clamping, as for an empty region or one beyond the
                // end, the model stays unchanged and the buffer must too.
                if (lo < hi) {
                    ASSERT_EQ(region, SelectionRegion(lo, hi));
                    model_shift(m_model, lo, -(hi - lo));
                    m_model.text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
                }
                break;
            }
            case 6:
            case 7: {
                SelectionRegion region = random_region();
                ustring text = random_text();
                int64_t lo = std::max<int64_t>(0, region.begin());
                int64_t hi =
                    std::min<int64_t>(static_cast<int64_t>(m_model.text.size()), region.end());
                int64_t delta = m_buffer->replace(region, text, false);
                // An empty range still counts here, unlike in the erase case, since replacing
                // nothing by text is an insertion. Only a region wholly outside the text gives lo
                // > hi: with size 5, region (7, 8) gives lo = 7 and hi = 5, and nothing must
                // change.
                if (lo <= hi) {
                    auto n = static_cast<int64_t>(text.size());
                    ASSERT_EQ(delta, n - (hi - lo));
                    // Regions move by the net change alone. Putting 2 characters in place of 2..6
                    // shifts them like an erasure of 2..4, and a replacement of equal length moves
                    // none.
                    model_shift(m_model, lo, delta);
                    m_model.text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo),
                                         text);
                } else {
                    ASSERT_EQ(delta, 0);
                }
                break;
            }
            case 8: {
                size_t v = m_rng() % m_views.size();
                RegionSet selection;
                int count = 1 + static_cast<int>(m_rng() % 3);
                for (int k = 0; k < count; ++k)
                    selection.add(random_region());
                m_views[v]->selection = selection;
                // The set decides for itself what becomes of overlapping or reversed additions.
                // The model copies the resulting list, so these rules are not tested here, only
                // how the regions move afterwards.
                m_model.views[v].selection = selection.regions();
                break;
            }
            case 9: {
                size_t v = m_rng() % m_views.size();
                RegionSet& bookmarks = m_views[v]->find_named_regions("bookmarks")->regions;
                // Emptying the set one time in three keeps it from only growing, and covers edits
                // made while a view has no bookmarks.
                if (m_rng() % 3 == 0)
                    bookmarks = RegionSet();
                else
                    bookmarks.add(random_region());
                m_model.views[v].bookmarks = bookmarks.regions();
                break;
            }
            }
            // The comparison also runs while edits are still open, so text and regions have to be
            // right after each operation and not just at the end of a step.
            ASSERT_TRUE(matches(m_model)) << "depth " << depth << " op " << op;
        }
        m_buffer->end_edit(m_rng() % 2 == 0, m_rng() % 6 == 0);
    }

    std::mt19937 m_rng;
    // Declared ahead of the buffer, so it exists before the constructor makes the buffer and is
    // destroyed after m_buffer.
    fake_clock m_clock;
    SP<TextBuffer> m_buffer;
    std::vector<SP<TextBufferSelection>> m_views;
    model_state m_model;
};

// The state before each undo is pushed on a stack, so the redo that reverses that undo must bring
// back the state on top. This checks each intermediate state on the way forward, not just the two
// ends.
TEST(TextBuffer, ModelRunsUndoAndRedoEverything) {
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        model_run run(seed);
        model_state original = run.capture();
        run.run(250);
        ASSERT_FALSE(::testing::Test::HasFailure());
        model_state final_state = run.capture();
        TextBuffer& buffer = run.buffer();

        size_t undone = 0;
        std::vector<model_state> states;
        // Entries can wait on the parked stack as well as on the undo stack, so the history is
        // used up only when both are empty.
        while (!buffer.undo_history().undo_stack.empty() ||
               !buffer.undo_history().parked_stack.empty()) {
            states.push_back(run.capture());
            buffer.soft_undo();
            ++undone;
            std::string why;
            ASSERT_TRUE(buffer.check_invariant(&why)) << why;
            // Ends the loop should an undo ever leave the stacks as they were.
            ASSERT_LT(undone, 100000u);
        }
        EXPECT_TRUE(run.matches(original)) << "after undoing everything";
        // Redo entries left over from undos at the end of the run lie beyond the final state.
        while (!states.empty()) {
            ASSERT_FALSE(buffer.undo_history().redo_stack.empty());
            // Read before the redo, since afterwards a different entry, or none, is on top. It
            // serves only the failure message.
            std::string command = buffer.top_soft_redo_command().command;
            buffer.soft_redo();
            ASSERT_TRUE(run.matches(states.back())) << "redo " << states.size() << " " << command;
            states.pop_back();
            std::string why;
            ASSERT_TRUE(buffer.check_invariant(&why)) << why;
        }
        EXPECT_TRUE(run.matches(final_state)) << "after redoing everything";
        // A run that left next to no history would pass the loops above without testing them.
        EXPECT_GT(undone, 10u);
    }
}

// --- Edits ---------------------------------------------------------------------------------------

TEST(TextBuffer, InsertExpandsTabs) {
    // Each case inserts "a", a tab and "b" at column 2 of the second line, which puts the tab at
    // column 3. With tab stops at every 4 columns one space reaches column 4, giving 3 characters;
    // without tab stops the tab becomes 4 full spaces, giving 6; raw text keeps its tab.
    struct tab_case {
        bool use_tab_stops;
        bool raw;
        const char32_t* inserted;
        // What insert must return: the number of characters that went in, counted after expansion.
        int64_t result;
    };
    const tab_case cases[] = {
        {true, false, U"a b", 3},
        {false, false, U"a    b", 6},
        {true, true, U"a\tb", 3},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.result);
        SP<TextBuffer> buffer = make_buffer();
        buffer->insert(0, U"xy\nzz", true);
        buffer->set_translate_tabs_to_spaces(true);
        buffer->set_tab_size(4);
        buffer->set_use_tab_stops(c.use_tab_stops);
        EXPECT_EQ(buffer->insert(5, U"a\tb", c.raw), c.result);
        EXPECT_EQ(buffer->text(), U"xy\nzz" + ustring(c.inserted));
    }
    // Starting at column 1, the first tab needs 3 spaces to reach column 4. The line feed sets the
    // column back to 0, so the second tab takes all 4.
    EXPECT_EQ(expand_tabs(U"\tx\n\t", 4, 1, true), U"   x\n    ");
    // A tab size of 0 still turns a tab into one space.
    EXPECT_EQ(expand_tabs(U"ab\t", 0, 0, true), U"ab ");
}

// erase reports through its argument what it removed. In five characters (7, 3) is turned round
// and cut to (3, 5), which removes "de".
TEST(TextBuffer, EraseNormalisesAndClamps) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"abcde", true);
    size_t entries = buffer->undo_history().undo_stack.size();
    SelectionRegion reversed(7, 3);
    buffer->erase(reversed);
    EXPECT_EQ(reversed, SelectionRegion(3, 5));
    EXPECT_EQ(buffer->text(), U"abc");
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), entries + 1);

    // Only three characters are left, so this region lies wholly beyond the end. It must come back
    // unaltered, and no undo entry may be added for it.
    SelectionRegion outside(5, 9);
    buffer->erase(outside);
    EXPECT_EQ(outside, SelectionRegion(5, 9));
    EXPECT_EQ(buffer->undo_history().undo_stack.size(), entries + 1);

    SelectionRegion before(-4, 1);
    buffer->erase(before);
    EXPECT_EQ(before, SelectionRegion(0, 1));
    EXPECT_EQ(buffer->text(), U"bc");
}

// Position 10 in "abc" means the end and -3 the start. The returned count is that of the inserted
// text and does not depend on the clamping.
TEST(TextBuffer, InsertOutsideTheTextIsClamped) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"abc", true);
    EXPECT_EQ(buffer->insert(10, U"xy", true), 2);
    EXPECT_EQ(buffer->insert(-3, U"<", true), 1);
    EXPECT_EQ(buffer->text(), U"<abcxy");
    EXPECT_TRUE(buffer->check_invariant());
}

// Four characters become two, so the selection (7, 9) moves by -2 to (5, 7). Two characters put in
// at 1 through an empty region then move it back to (7, 9).
TEST(TextBuffer, ReplaceMovesRegionsByTheNetChange) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"0123456789", true);
    view->selection = RegionSet(SelectionRegion(7, 9));
    SelectionRegion region(2, 6);
    EXPECT_EQ(buffer->replace(region, U"xy", true), -2);
    EXPECT_EQ(buffer->text(), U"01xy6789");
    EXPECT_EQ(view->selection[0], SelectionRegion(5, 7));
    SelectionRegion empty(1, 1);
    EXPECT_EQ(buffer->replace(empty, U"++", true), 2);
    EXPECT_EQ(buffer->text(), U"0++1xy6789");
    EXPECT_EQ(view->selection[0], SelectionRegion(7, 9));
}

TEST(TextBuffer, ReadOnlyAndLoadingIgnoreEdits) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"abc", true);
    for (bool loading : {false, true}) {
        // Exactly one of the two states is on in each round, read-only first and loading second,
        // so each has to block edits by itself.
        buffer->set_read_only(!loading);
        buffer->set_loading_for_testing(loading);
        int32_t changes = buffer->change_count();
        EXPECT_EQ(buffer->insert(0, U"x", true), 0);
        SelectionRegion r(0, 2);
        buffer->erase(r);
        EXPECT_EQ(buffer->replace(r, U"y", true), 0);
        EXPECT_EQ(buffer->text(), U"abc");
        EXPECT_EQ(buffer->change_count(), changes);
    }
}

// The rows start at 0, 3, 8 and 9, and the text has 10 characters. A column is not held to its
// row: (1, 5) gives 3 + 5 = 8, the start of row 2, and (1, 10) would give 13 and is cut to 10.
// Rows beyond the last give the end, and negative values give 0.
TEST(TextBuffer, TextPointAndRowSpan) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"ab\ncdef\n\ng", true);
    struct point_case {
        int32_t row;
        int32_t column;
        int64_t position;
    };
    const point_case points[] = {{0, 0, 0},   {0, 1, 1}, {1, 0, 3},  {1, 5, 8}, {1, 10, 10},
                                 {-2, -5, 0}, {3, 0, 9}, {3, 9, 10}, {4, 0, 10}};
    for (const point_case& c : points) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
        EXPECT_EQ(buffer->text_point(c.row, c.column), c.position);
    }
    // Positions 1 and 9 lie in rows 0 and 3, so the span is 3 in either direction. Both ends in
    // one row give 0.
    EXPECT_EQ(buffer->row_span(SelectionRegion(1, 9)), 3);
    EXPECT_EQ(buffer->row_span(SelectionRegion(9, 1)), 3);
    EXPECT_EQ(buffer->row_span(SelectionRegion(4, 6)), 0);
}

// An id drawn between the making of two buffers must fall between theirs, which holds only if all
// of them draw from the same rising counter.
TEST(TextBuffer, IdsComeFromOneCounter) {
    SP<TextBuffer> a = make_buffer();
    int32_t view_id = next_text_object_id();
    SP<TextBuffer> b = make_buffer();
    EXPECT_LT(a->id(), view_id);
    EXPECT_LT(view_id, b->id());
}

// Stands in for the spelling registry by keeping the listeners that are signed on at the moment.
// It does not own them, and remove_buffer must be given a listener that was added, because the
// search result is erased without a check.
class recording_registry final : public SpellingRegistry {
public:
    void add_buffer(SpellingListener* listener) override { listeners.push_back(listener); }
    void remove_buffer(SpellingListener* listener) override {
        listeners.erase(std::find(listeners.begin(), listeners.end(), listener));
    }
    std::vector<SpellingListener*> listeners;
};

// The buffer signs on when it is made and off when it is destroyed, so the registry is declared
// outside the inner block and outlives it. A dictionary change reaches the status listeners, but
// not while the buffer is loading.
TEST(TextBuffer, SpellingRegistryAndDictionaryChanges) {
    recording_registry registry;
    {
        SP<TextBuffer> buffer =
            make_sp<TextBuffer>(make_sp<buffer_test::plain_lexer>(), nullptr, nullptr, &registry);
        ASSERT_EQ(registry.listeners.size(), 1u);
        int status = 0;
        // The address of the counter serves as the key under which remove_listeners finds this
        // listener again.
        buffer->add_status_listener(&status, [&] { ++status; });
        registry.listeners[0]->on_dictionary_changed();
        EXPECT_EQ(status, 1);
        buffer->set_loading_for_testing(true);
        registry.listeners[0]->on_dictionary_changed();
        EXPECT_EQ(status, 1);
        buffer->remove_listeners(&status);
    }
    EXPECT_TRUE(registry.listeners.empty());
}

// Counts its living instances in an int that the test owns, which shows when the buffer destroys
// its phantoms. That int must outlive each instance.
class counted_phantom final : public PhantomObject {
public:
    explicit counted_phantom(int& alive) : m_alive(alive) { ++m_alive; }
    ~counted_phantom() override { --m_alive; }
    phantom_size size_for_width(double) override { return {10.0, 5.0}; }

private:
    int& m_alive;
};

// Ids start at 1 and rise by one in each new buffer. Each addition tells the phantom listeners
// once and leaves the text as it was.
TEST(TextBuffer, PhantomsGetIdsAndTellListeners) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"ab\ncd", true);
    int told = 0;
    int alive = 0;
    buffer->add_phantoms_listener(&told, [&] { ++told; });
    EXPECT_EQ(buffer->add_phantom(nullptr, SelectionRegion(1, 1),
                                  std::make_unique<counted_phantom>(alive), 0),
              1);
    EXPECT_EQ(buffer->add_phantom(nullptr, SelectionRegion(4, 4),
                                  std::make_unique<counted_phantom>(alive), 2),
              2);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(buffer->storage().phantoms().size(), 2u);
    EXPECT_EQ(buffer->text(), U"ab\ncd");
    EXPECT_TRUE(buffer->check_invariant());
    buffer->remove_listeners(&told);
    // Drops the buffer while the counter is still there: alive is declared after buffer and would
    // go out of scope first, yet the phantom destructors write to it.
    buffer = nullptr;
    EXPECT_EQ(alive, 0);
}

// The first round must still call "second" after "first" has removed itself, and must not call
// "late", which was added during that round. In the second round "late" runs last, as the newest
// listener.
TEST(TextBuffer, ListenerRemovingItselfWhileFiring) {
    SP<TextBuffer> buffer = make_buffer();
    std::vector<std::string> calls;
    int first = 0;
    int second = 0;
    int late = 0;
    buffer->add_modified_listener(&first, [&] {
        calls.push_back("first");
        buffer->remove_listeners(&first);
        buffer->add_modified_listener(&late, [&] { calls.push_back("late"); });
    });
    buffer->add_modified_listener(&second, [&] { calls.push_back("second"); });
    buffer->insert(0, U"a", true);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    buffer->insert(0, U"b", true);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second", "late"}));
    buffer->remove_listeners(&second);
    buffer->remove_listeners(&late);
}

} // namespace

// The tokens of the whole text are fetched once, and the answer for each smaller region is then
// derived from that list by a plain scan and compared. The loops cover each pair of ends from just
// before the text to just after it.
TEST(TextBuffer, TokensInRegionFromTheTokenAtItsStartToTheOneReachingItsEnd) {
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(), nullptr);
    buffer->insert(0, U"int x; /* a b */\ny = 2;", true);
    const int64_t size = buffer->size();
    // The whole text's tokens lie end to end; every region's answer is a run of them.
    std::vector<token_scope_run> all = buffer->tokens_in_region(SelectionRegion(0, size));
    ASSERT_GT(all.size(), 4u);
    EXPECT_EQ(all.front().a, 0);
    EXPECT_EQ(all.back().b, size);
    for (size_t k = 1; k < all.size(); ++k)
        EXPECT_EQ(all[k].a, all[k - 1].b);
    const std::string comment = "source.test comment.block.test ";
    auto scope_of = [](const token_scope_run& run) { return run.scope->text().to_string(); };
    // Position 8 is the star that opens the comment, so even an empty region gives the token
    // around it.
    EXPECT_EQ(scope_of(buffer->tokens_in_region(SelectionRegion(8, 8)).front()), comment);
    EXPECT_EQ(scope_of(buffer->tokens_in_region(SelectionRegion(0, 0)).front()), "source.test ");

    // Collects tokens from the one holding lo up to the first that reaches hi. A region ending
    // exactly where a token ends does not take in the next token, and an empty region gives one
    // token, or none at the end of the text.
    auto expected = [&](int64_t lo, int64_t hi) {
        std::vector<std::pair<int64_t, int64_t>> runs;
        for (const token_scope_run& t : all) {
            // Nothing holds the end of the text.
            bool holds_lo = t.a <= lo && lo < t.b;
            if (runs.empty() && !holds_lo)
                continue;
            runs.emplace_back(t.a, t.b);
            if (t.b >= hi)
                break;
        }
        return runs;
    };
    for (int64_t lo = -2; lo <= size + 2; ++lo) {
        // Starting below lo brings in reversed regions, which must give the same answer as their
        // ordered form.
        for (int64_t hi = lo - 3; hi <= size + 2; ++hi) {
            SCOPED_TRACE(testing::Message() << lo << "-" << hi);
            std::vector<std::pair<int64_t, int64_t>> got;
            for (const token_scope_run& t : buffer->tokens_in_region(SelectionRegion(lo, hi)))
                got.emplace_back(t.a, t.b);
            // Both ends are ordered first and clamped afterwards, so a region wholly outside the
            // text shrinks to an empty one at its start or end.
            int64_t begin = std::clamp<int64_t>(std::min(lo, hi), 0, size);
            int64_t end = std::clamp<int64_t>(std::max(lo, hi), 0, size);
            ASSERT_EQ(got, expected(begin, end));
        }
    }

    // After an edit the answer comes from the re-lexed text: the comment now runs on.
    SelectionRegion close(14, 16);
    buffer->erase(close);
    std::vector<token_scope_run> after = buffer->tokens_in_region(SelectionRegion(17, 17));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(scope_of(after.front()), comment);
    EXPECT_TRUE(buffer->tokens_in_region(SelectionRegion(buffer->size(), buffer->size())).empty());
}

// --- Batched edits -------------------------------------------------------------------------------
//
// apply_edits against the edits made one at a time from the last to the first (insert, then erase
// of the old extent that now follows the inserted text), on two buffers set up alike: two views,
// each with a selection, folds, one named set whose empty regions stay and one whose do not, and
// column points; then the whole state, the undo records and an undo of the step must agree.

struct batch_case {
    ustring text;
    std::vector<TextBuffer::edit> edits;
    std::vector<ustring> texts;
};

// Positions run from 0 to size inclusive, so a region may sit at the very end, and an empty text
// does not lead to a remainder by zero. count is the number of additions made.
void random_regions(std::mt19937& rng, int64_t size, RegionSet& set, int count) {
    for (int k = 0; k < count; ++k) {
        int64_t a = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 1));
        int64_t b =
            rng() % 3 == 0 ? a : static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 1));
        set.add(SelectionRegion(a, b, rng() % 2 ? -1.0 : static_cast<double>(rng() % 50)));
    }
}

// Adds two views with random regions, folds, named sets and column points. The generator is local
// and seeded by the caller, so two buffers of equal size get identical views from equal seeds; the
// comparisons between buffers rest on this.
std::vector<SP<TextBufferSelection>> batch_views(TextBuffer& buffer, uint32_t seed) {
    std::mt19937 rng(seed);
    const int64_t size = buffer.size();
    std::vector<SP<TextBufferSelection>> views;
    for (int v = 0; v < 2; ++v) {
        SP<TextBufferSelection> view = buffer.add_selection_state();
        RegionSet selection;
        random_regions(rng, size, selection, 1 + static_cast<int>(rng() % 6));
        view->selection = selection;
        random_regions(rng, size, view->folds->regions, static_cast<int>(rng() % 3));
        region_entry& stays = view->named_regions("stays");
        stays.flags = region_empty_stays;
        random_regions(rng, size, stays.regions, static_cast<int>(rng() % 5));
        random_regions(rng, size, view->named_regions("moves").regions,
                       static_cast<int>(rng() % 5));
        view->columns.line_start = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 1));
        // Points climb from the line start to the end of the text in steps of 1 to 4, so edits
        // fall before, between and on them.
        for (int64_t p = view->columns.line_start; p <= size;
             p += 1 + static_cast<int64_t>(rng() % 4))
            view->columns.points.push_back({p, p});
        views.push_back(view);
    }
    return views;
}

::testing::AssertionResult same_sets(const char* what, const RegionSet& x, const RegionSet& y) {
    // Counts of changes have to agree as well, so a batch must register as many changes to a set
    // as the single edits do, even when the regions come out the same.
    if (x.change_count() != y.change_count())
        return ::testing::AssertionFailure()
               << what << ": change count " << x.change_count() << " vs " << y.change_count();
    return same_regions(y.regions(), x) << " (" << what << ")";
}

::testing::AssertionResult same_state(TextBuffer& x, TextBuffer& y,
                                      const std::vector<SP<TextBufferSelection>>& xv,
                                      const std::vector<SP<TextBufferSelection>>& yv) {
    if (x.text() != y.text())
        return ::testing::AssertionFailure() << "texts differ";
    if (x.change_count() != y.change_count())
        return ::testing::AssertionFailure() << "change counts differ";
    for (size_t v = 0; v < xv.size(); ++v) {
        const TextBufferSelection& a = *xv[v];
        const TextBufferSelection& b = *yv[v];
        for (auto r : {same_sets("selection", a.selection, b.selection),
                       same_sets("field regions", a.field_regions, b.field_regions),
                       same_sets("folds", a.folds->regions, b.folds->regions),
                       same_sets("stays", xv[v]->named_regions("stays").regions,
                                 yv[v]->named_regions("stays").regions),
                       same_sets("moves", xv[v]->named_regions("moves").regions,
                                 yv[v]->named_regions("moves").regions)})
            if (!r)
                return r << " in view " << v;
        // The column points are compared by their line start and their number.
        if (a.columns.line_start != b.columns.line_start ||
            a.columns.points.size() != b.columns.points.size() || a.match_dirty != b.match_dirty)
            return ::testing::AssertionFailure() << "column points or match flag in view " << v;
    }
    const UndoHistory& hx = x.undo_history();
    const UndoHistory& hy = y.undo_history();
    for (auto [what, sx, sy] : {std::tuple("undo", &hx.undo_stack, &hy.undo_stack),
                                std::tuple("redo", &hx.redo_stack, &hy.redo_stack)}) {
        // Stacks of equal height are compared by their newest entry, the one that the latest step,
        // undo or redo produced.
        if (sx->size() != sy->size())
            return ::testing::AssertionFailure() << what << " stack sizes differ";
        if (sx->empty())
            continue;
        // The changes as undo replays them, those kept in blocks included.
        auto listed = [](const UndoEntry& entry) {
            // Flattens an entry into a list of extents with their texts, so that two entries
            // compare equal when they replay the same changes, however each of them stores its
            // records.
            std::vector<std::pair<UndoExtent, ustring>> list;
            entry.for_each_change_backward([&list](const UndoExtent& region, usubstring text) {
                list.emplace_back(region, text.to_ustring());
            });
            return list;
        };
        const auto cx = listed(sx->back());
        const auto cy = listed(sy->back());
        if (cx.size() != cy.size())
            return ::testing::AssertionFailure()
                   << what << " records " << cx.size() << " vs " << cy.size();
        for (size_t i = 0; i < cx.size(); ++i)
            if (!(cx[i].first == cy[i].first) || cx[i].second != cy[i].second)
                return ::testing::AssertionFailure() << what << " record " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Each seed builds a random text and a valid list of edits, applies the list in one call on one
// buffer and edit by edit on the other, and compares the two after the step, an undo, a redo and a
// second undo. The second undo also covers records that were made by a redo.
TEST(TextBuffer, BatchedEditsEqualEditsMadeOneByOne) {
    static const char32_t alphabet[] = {U'a', U'b', U' ', U'\n', U'\t', U'\u00e9'};
    int with_blocks = 0;
    for (uint32_t seed = 1; seed <= 700; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        ustring text;
        for (uint32_t i = rng() % 24; i > 0; --i)
            text.push_back(alphabet[rng() % std::size(alphabet)]);
        const auto size = static_cast<int64_t>(text.size());
        // Edits in text order: begins strictly increasing, each end at or before the next begin.
        std::vector<ustring> texts;
        std::vector<std::pair<int64_t, int64_t>> extents;
        for (int64_t p = static_cast<int64_t>(rng() % 3); p <= size;) {
            // The second factor is 0 half of the time, so at least half of the edits are pure
            // insertions. The others cover up to 3 characters.
            int64_t end = std::min<int64_t>(size, p + static_cast<int64_t>(rng() % 4) *
                                                          static_cast<int64_t>(rng() % 2));
            ustring inserted;
            for (uint32_t i = rng() % 3; i > 0; --i)
                inserted.push_back(alphabet[rng() % std::size(alphabet)]);
            extents.emplace_back(p, end);
            texts.push_back(inserted);
            // An insertion at 2 is followed by a begin of at least 3, and an edit of 2..5 by one
            // of at least 5, so edits may touch but never overlap or share a begin.
            p = std::max(end, p + 1) + static_cast<int64_t>(rng() % 4);
        }
        // Every fourth seed types one text over regions of one width (apply_text_at, as at many
        // carets), some of them reversed.
        const bool same_text = seed % 4 == 0;
        if (same_text) {
            const int64_t width = static_cast<int64_t>(rng() % 3);
            std::vector<std::pair<int64_t, int64_t>> kept;
            for (const auto& [begin, end] : extents) {
                // Giving all extents one width can make them overlap, so those running into the
                // last kept one or past the end are dropped. With width 2 and begins 1, 2 and 4 in
                // a text of 6, 1..3 and 4..6 remain.
                if (begin + width <= size && (kept.empty() || kept.back().second <= begin))
                    kept.emplace_back(begin, begin + width);
            }
            extents = kept;
            // The conditional yields a copy of the first text, so assign is not handed a reference
            // into the vector it is overwriting.
            texts.assign(extents.size(), texts.empty() ? ustring() : texts[0]);
        }
        std::vector<TextBuffer::edit> edits;
        for (size_t k = 0; k < extents.size(); ++k)
            edits.push_back({extents[k].first, extents[k].second, usubstring(texts[k])});
        const bool raw = rng() % 2 == 0;
        const bool tabs_to_spaces = rng() % 2 == 0;

        SP<TextBuffer> batched = make_buffer();
        SP<TextBuffer> single = make_buffer();
        // Half the seeds keep the batch's records, and those of its undo and redo, in blocks
        // from one, two or three changes on.
        if (seed % 2 == 1)
            batched->set_block_records_from_for_testing(1 + seed / 2 % 3);
        std::vector<std::vector<SP<TextBufferSelection>>> views;
        // Both buffers are prepared the same way. The history is cleared after the text goes in,
        // so the step under test is the only one to undo, and the views come after the text, so
        // that their regions spread over it. The edit opened here stays open until both buffers
        // have their changes.
        for (SP<TextBuffer>* b : {&batched, &single}) {
            (*b)->set_translate_tabs_to_spaces(tabs_to_spaces);
            (*b)->insert(0, text, true);
            (*b)->clear_undo_history();
            views.push_back(batch_views(**b, seed));
            (*b)->begin_edit("insert {\"characters\": \"x\"}");
        }
        std::vector<int64_t> inserted;
        if (same_text) {
            std::vector<SelectionRegion> regions;
            for (const TextBuffer::edit& e : edits)
                regions.push_back(rng() % 2 == 0 ? SelectionRegion(e.begin, e.end)
                                                 : SelectionRegion(e.end, e.begin));
            ASSERT_TRUE(
                batched->apply_text_at(regions, edits.empty() ? usubstring() : edits[0].text, raw));
        } else {
            // This call also reports how many characters each edit put in, to be held against what
            // insert returns on the other buffer.
            ASSERT_TRUE(batched->apply_edits(edits, raw, &inserted));
        }
        // Going backwards keeps the positions of the edits still to come valid. For 3..5 replaced
        // by "xy", the insertion at 3 pushes the old extent to 5..7, which is then erased. The
        // shift uses the returned count n because expanded tabs can make it larger than the text's
        // length.
        for (size_t k = edits.size(); k-- > 0;) {
            const int64_t n = single->insert(edits[k].begin, edits[k].text, raw);
            if (!same_text) {
                ASSERT_EQ(n, inserted[k]);
            }
            SelectionRegion rest(edits[k].begin + n, edits[k].end + n);
            single->erase(rest);
        }
        for (SP<TextBuffer>* b : {&batched, &single}) {
            (*b)->end_edit(false, false);
            std::string why;
            ASSERT_TRUE((*b)->check_invariant(&why)) << why;
        }
        ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
        // A step whose edits all come to nothing may leave no entry behind.
        if (!batched->undo_history().undo_stack.empty())
            with_blocks += batched->undo_history().undo_stack.back().blocks.empty() ? 0 : 1;
        batched->soft_undo();
        single->soft_undo();
        ASSERT_EQ(batched->text(), text);
        ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
        batched->soft_redo();
        single->soft_redo();
        ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
        batched->soft_undo();
        single->soft_undo();
        ASSERT_EQ(batched->text(), text);
        ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
    }
    // The blocks were there to compare.
    EXPECT_GT(with_blocks, 200);
}

// Undo and redo replay a step's changes in runs that move the regions once; against the same
// history replayed one change at a time. A step is a batch at many places or a few plain edits
// anywhere (touching, overlapping, merging into one record); two more views are added after it,
// so undo restores no selection of theirs and only the replay moves them.
TEST(TextBuffer, UndoAndRedoReplayLikeChangesMadeOneByOne) {
    static const char32_t alphabet[] = {U'a', U'b', U' ', U'\n', U'\u00e9'};
    auto random_text = [](std::mt19937& rng, uint32_t most) {
        ustring text;
        for (uint32_t i = rng() % (most + 1); i > 0; --i)
            text.push_back(alphabet[rng() % std::size(alphabet)]);
        return text;
    };
    auto position = [](std::mt19937& rng, int64_t size) {
        return static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 1));
    };
    int redo_blocks = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const ustring text = random_text(rng, 24);
        SP<TextBuffer> batched = make_buffer();
        SP<TextBuffer> single = make_buffer();
        single->set_replay_one_by_one_for_testing(true);
        // Half the seeds keep the records of batches, undo and redo in blocks from one to four
        // changes on; the other buffer keeps a record for each change.
        if (seed % 2 == 0)
            batched->set_block_records_from_for_testing(1 + seed / 2 % 4);
        std::vector<std::vector<SP<TextBufferSelection>>> views;
        for (SP<TextBuffer>* b : {&batched, &single}) {
            (*b)->insert(0, text, true);
            (*b)->clear_undo_history();
            views.push_back(batch_views(**b, seed));
        }
        for (int step = 0; step < 2; ++step) {
            // The size of one buffer serves for both, since their texts are equal at the start of
            // each step.
            const int64_t size = batched->size();
            std::vector<ustring> texts;
            std::vector<TextBuffer::edit> edits;
            for (int64_t p = position(rng, 2); p <= size;) {
                int64_t end = std::min<int64_t>(size, p + static_cast<int64_t>(rng() % 3) *
                                                              static_cast<int64_t>(rng() % 2));
                texts.push_back(random_text(rng, 2));
                edits.push_back({p, end, {}});
                p = std::max(end, p + 1) + static_cast<int64_t>(rng() % 3);
            }
            // The texts are attached only when the vector has stopped growing, so no substring is
            // taken of a string that a later push_back moves.
            for (size_t k = 0; k < edits.size(); ++k)
                edits[k].text = usubstring(texts[k]);
            const bool as_batch = rng() % 3 != 0;
            struct plain_edit {
                int kind;
                int64_t a;
                int64_t b;
                ustring text;
            };
            // Positions run up to two beyond the end and the ends may come in either order, so
            // clamped and reversed regions enter the history too. The list is drawn once, before
            // either buffer is edited, so both get the same edits.
            std::vector<plain_edit> plain;
            for (uint32_t k = 1 + rng() % 5; k > 0; --k)
                plain.push_back({static_cast<int>(rng() % 3), position(rng, size + 2),
                                 position(rng, size + 2), random_text(rng, 3)});
            for (SP<TextBuffer>* b : {&batched, &single}) {
                (*b)->begin_edit("insert {\"characters\": \"x\"}");
                if (as_batch) {
                    ASSERT_TRUE((*b)->apply_edits(edits, true));
                } else {
                    for (plain_edit& e : plain) {
                        // Built anew for each buffer, because erase may rewrite the region it is
                        // given.
                        SelectionRegion r(e.a, e.b);
                        if (e.kind == 0)
                            (*b)->insert(e.a, e.text, true);
                        else if (e.kind == 1)
                            (*b)->erase(r);
                        else
                            (*b)->replace(r, e.text, true);
                    }
                }
                (*b)->end_edit(false, false);
            }
        }
        // The same shifted seed is used for both buffers, so the added views match each other
        // while differing from the first two.
        for (SP<TextBuffer>* b : {&batched, &single})
            for (SP<TextBufferSelection>& view : batch_views(**b, seed + 1000))
                views[b == &batched ? 0 : 1].push_back(view);
        ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
        // Undoes both steps, redoes both and undoes both again, so the last undos replay records
        // that the redos made.
        const std::pair<const char*, void (TextBuffer::*)()> moves[] = {
            {"undo", &TextBuffer::soft_undo}, {"undo", &TextBuffer::soft_undo},
            {"redo", &TextBuffer::soft_redo}, {"redo", &TextBuffer::soft_redo},
            {"undo", &TextBuffer::soft_undo}, {"undo", &TextBuffer::soft_undo}};
        for (size_t m = 0; m < std::size(moves); ++m) {
            SCOPED_TRACE(testing::Message() << moves[m].first << " " << m);
            (batched.get()->*moves[m].second)();
            (single.get()->*moves[m].second)();
            std::string why;
            ASSERT_TRUE(batched->check_invariant(&why)) << why;
            ASSERT_TRUE(same_state(*batched, *single, views[0], views[1]));
            const UndoStack& redo = batched->undo_history().redo_stack;
            if (!redo.empty())
                redo_blocks += redo.back().blocks.empty() ? 0 : 1;
        }
        // The final two undos must lead back to the text from before the first step.
        ASSERT_EQ(batched->text(), text);
    }
    // Undo recorded blocks to compare.
    EXPECT_GT(redo_blocks, 100);
}

// Each row breaks one precondition of a batch. Both entry points must then return false and leave
// the text alone, without applying the edits that were valid by themselves.
TEST(TextBuffer, BatchedEditsRefuseWhatTheyCannotStandFor) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"abcdef", true);
    SP<TextBufferSelection> view = buffer->add_selection_state();
    const ustring x = U"x";
    struct row {
        const char* name;
        std::vector<TextBuffer::edit> edits;
        // Whether begin_edit is called first; a batch is accepted only inside an open step.
        bool open_step;
        // Whether the view holds a snippet mark, which rules out a batch even when the edits
        // themselves are in order.
        bool marks;
    };
    const std::vector<row> rows = {
        {"no open step", {{1, 1, usubstring(x)}}, false, false},
        {"same begin twice", {{1, 1, usubstring(x)}, {1, 2, usubstring(x)}}, true, false},
        {"out of order", {{3, 3, usubstring(x)}, {1, 1, usubstring(x)}}, true, false},
        {"overlapping", {{1, 3, usubstring(x)}, {2, 4, usubstring(x)}}, true, false},
        {"past the end", {{5, 7, usubstring(x)}}, true, false},
        {"before the start", {{-1, 0, usubstring(x)}}, true, false},
        {"snippet marks", {{1, 1, usubstring(x)}}, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        view->marks.clear();
        if (r.marks)
            view->marks.push_back(snippet_mark{});
        if (r.open_step)
            buffer->begin_edit("x");
        EXPECT_FALSE(buffer->apply_edits(r.edits, false));
        // The same regions with one text typed over them.
        std::vector<SelectionRegion> regions;
        // The same faulty extents go to apply_text_at, so both functions have to enforce the same
        // conditions.
        for (const TextBuffer::edit& e : r.edits)
            regions.emplace_back(e.begin, e.end);
        EXPECT_FALSE(buffer->apply_text_at(regions, usubstring(x), false));
        if (r.open_step)
            buffer->end_edit(false, false);
        EXPECT_EQ(buffer->text(), U"abcdef");
    }
    // The last row leaves a mark behind, and it would make the valid batch below fail.
    view->marks.clear();
    buffer->begin_edit("x");
    // Edits that just meet are allowed, and so is one at the very end. Replacing "a", inserting at
    // 1 and inserting at 6 give "x", "x", "bcdef" and "x".
    EXPECT_TRUE(buffer->apply_edits(std::vector<TextBuffer::edit>{{0, 1, usubstring(x)},
                                                                  {1, 1, usubstring(x)},
                                                                  {6, 6, usubstring(x)}},
                                    false));
    buffer->end_edit(false, false);
    EXPECT_EQ(buffer->text(), U"xxbcdefx");
}

// Lexing at one place and at many: a step with one edit, and the undo or redo of one change, lex
// at once, as typing at one caret reads its line straight away; a step at many places, and its
// undo and redo, splice their lines and leave them to the first reader. Either way the tokens read
// are those of a full lex of the text.
TEST(TextBuffer, OneEditLexesAtOnceAndManyLeaveTheirLinesToTheReader) {
    auto lexer = make_sp<block_comment_test_lexer>();
    SP<TextBuffer> buffer = make_sp<TextBuffer>(lexer, nullptr);
    buffer->insert(0, U"int a;\nint b;\nint c;\nint d;\n", true);
    buffer->clear_undo_history();
    TokenStorage& storage = buffer->storage();
    // Lexes everything first, so that the counts of unlexed lines below come from the steps alone.
    storage.tokenize_up_to(storage.size());
    const ustring comment = U"/*";
    auto step = [&](std::vector<TextBuffer::edit> edits) {
        buffer->begin_edit("insert {\"characters\": \"/*\"}");
        ASSERT_TRUE(buffer->apply_edits(edits, true));
        buffer->end_edit(false, false);
    };
    // Finishes the lexing and compares the scope at each position with that of a new storage
    // filled with the same text. It also leaves no line pending, so each move starts from a count
    // of 0.
    auto lexed_like_fresh = [&] {
        storage.tokenize_up_to(storage.size());
        EXPECT_FALSE(storage.lexing_pending());
        TokenStorage fresh(lexer, nullptr);
        ustring all = storage.text();
        fresh.insert(0, usubstring(all));
        for (int64_t p = 0; p < storage.size(); ++p)
            ASSERT_EQ(storage.scope_at(p), fresh.scope_at(p)) << p;
    };
    struct move_case {
        const char* name;
        // Null stands for making the edit itself; otherwise this is the history move to call. The
        // rows run in order, each going on from the state the one before left.
        void (TextBuffer::*move)();
        size_t one;  // unlexed lines after the one-edit step's move
        size_t many; // and after the three-edit step's
    } moves[] = {
        {"edit", nullptr, 0, 3},
        {"undo", &TextBuffer::soft_undo, 0, 3},
        {"redo", &TextBuffer::soft_redo, 0, 3},
    };
    for (const move_case& m : moves) {
        SCOPED_TRACE(m.name);
        // One edit: into the second line.
        if (!m.move)
            step({{10, 10, usubstring(comment)}});
        else
            (buffer.get()->*m.move)();
        EXPECT_EQ(storage.unlexed_lines().size(), m.one);
        lexed_like_fresh();
    }
    // The first loop ends with a redo, so this takes its edit out again and the positions of the
    // second loop refer to the original text.
    buffer->soft_undo();
    lexed_like_fresh();
    // Each line has 7 characters, so positions 3, 10 and 24 fall in the first, second and fourth
    // lines. The three lines stay unlexed until lexed_like_fresh reads them.
    for (const move_case& m : moves) {
        SCOPED_TRACE(m.name);
        // Three edits, inside three lines.
        if (!m.move)
            step({{3, 3, usubstring(comment)},
                  {10, 10, usubstring(comment)},
                  {24, 24, usubstring(comment)}});
        else
            (buffer.get()->*m.move)();
        EXPECT_EQ(storage.unlexed_lines().size(), m.many);
        lexed_like_fresh();
    }
}

// The modified listeners learn what the changes since they last ran changed: a range of the text
// as it is now outside which the text equals the text before (in a random run of steps of one to
// four inserts, erasures, replacements and batches, and undo and redo replaying many changes), and
// whether a line feed went in or out (when not, the range holds as many before as after). A single
// edit gives its own extent exactly; a step that changes no text tells nobody.
TEST(TextBuffer, ModifiedListenersAreToldWhatChanged) {
    static const char32_t alphabet[] = {U'a', U'b', U' ', U'\n', U'\t'};
    auto line_feeds = [](const ustring& s, int64_t a, int64_t b) {
        return std::count(s.begin() + a, s.begin() + b, U'\n');
    };
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        SP<TextBuffer> buffer = make_buffer();
        ustring told_text;
        TextBuffer::text_modification told;
        int calls = 0;
        // Takes a copy of the text as the listener sees it. That copy must equal the text after
        // the step, so listeners may run only once the whole step is in place.
        buffer->add_modified_listener(&calls, [&] {
            ++calls;
            told = buffer->last_modification();
            told_text = buffer->text();
        });
        auto random_text = [&] {
            ustring t;
            for (uint32_t i = rng() % 4; i > 0; --i)
                t.push_back(alphabet[rng() % std::size(alphabet)]);
            return t;
        };
        ustring before;
        for (int step = 0; step < 12; ++step) {
            before = buffer->text();
            calls = 0;
            const uint32_t kind = rng() % 6;
            // Without an entry that changes text there is nothing to undo or redo, and an ordinary
            // step is made in its place.
            if (kind == 4 && buffer->undo_history().undo_stack.text_entry_count() != 0) {
                buffer_test::hard_undo(*buffer);
            } else if (kind == 5 && buffer->undo_history().redo_stack.text_entry_count() != 0) {
                buffer->redo();
            } else {
                buffer->begin_edit(substring("step"));
                for (uint32_t k = rng() % 4 + 1; k > 0; --k) {
                    const int64_t size = buffer->size();
                    const int64_t a = size == 0 ? 0 : int64_t(rng() % uint32_t(size + 1));
                    const int64_t b = std::min<int64_t>(size, a + int64_t(rng() % 4));
                    ustring t = random_text();
                    switch (rng() % 4) {
                    case 0:
                        buffer->insert(a, t, true);
                        break;
                    case 1: {
                        SelectionRegion r(a, b);
                        buffer->erase(r);
                        break;
                    }
                    case 2: {
                        // Given in reverse, so that the reported range has to come out ordered
                        // whichever way the region points.
                        SelectionRegion r(b, a);
                        buffer->replace(r, t, true);
                        break;
                    }
                    default: {
                        ustring t2 = random_text();
                        std::vector<TextBuffer::edit> edits{{a, b, usubstring(t)}};
                        // The second edit leaves one character after the first and is added only
                        // if it fits: with the first at 2..4, it covers 5..6 and needs a size of
                        // at least 6. The untouched character between them lies inside the
                        // reported range.
                        if (b + 2 <= size)
                            edits.push_back({b + 1, b + 2, usubstring(t2)});
                        EXPECT_TRUE(buffer->apply_edits(edits, true));
                        break;
                    }
                    }
                }
                buffer->end_edit(false, false);
            }
            const ustring after = buffer->text();
            // A step may also end with the text it began with and still tell the listeners, for
            // instance after inserting and erasing the same characters. Such a report goes through
            // the checks below like the others.
            if (after == before && calls == 0)
                continue;
            // One call for the whole step, however many edits or replayed changes it held.
            ASSERT_EQ(calls, 1);
            ASSERT_EQ(told_text, after);
            if (!told.changed) {
                EXPECT_EQ(after, before);
                continue;
            }
            ASSERT_FALSE(told.whole);
            const auto n_after = int64_t(after.size());
            const auto n_before = int64_t(before.size());
            ASSERT_LE(0, told.begin);
            ASSERT_LE(told.begin, told.end);
            ASSERT_LE(told.end, n_after);
            // Outside the range, the text before and after agree.
            const int64_t tail = n_after - told.end;
            // The text behind the range is equally long before and after, which gives the range
            // its old extent, told.begin to n_before - tail. If "abcd" becomes "axycd" with range
            // 1..3, the tail is 2 and the old range is 1..2. The assertion keeps that old range
            // from having a negative length.
            ASSERT_LE(told.begin + tail, n_before);
            EXPECT_EQ(after.substr(0, size_t(told.begin)), before.substr(0, size_t(told.begin)));
            EXPECT_EQ(after.substr(size_t(told.end)), before.substr(size_t(n_before - tail)));
            // Without line feeds in or out, the range holds as many before as after (text left
            // alone between changes may hold some).
            if (!told.line_feeds) {
                EXPECT_EQ(line_feeds(after, told.begin, told.end),
                          line_feeds(before, told.begin, n_before - tail));
            }
        }
        // The listener refers to locals of this round, so it is taken off before they go.
        buffer->remove_listeners(&calls);
    }

    // Single edits, exactly.
    SP<TextBuffer> buffer = make_buffer();
    buffer->insert(0, U"one\ntwo\nthree\n", true);
    TextBuffer::text_modification t;
    int calls = 0;
    buffer->add_modified_listener(&calls, [&] {
        ++calls;
        t = buffer->last_modification();
    });
    // The edits run in order on one text, each on the result of those before. The erasure of 6..8
    // removes the "xy" put in first, which the inserted line feed has moved from 5 to 6; erasing
    // 1..2 then removes that line feed.
    struct single {
        const char* name;
        std::function<void()> edit;
        // The expected range in the text after the edit. An erasure leaves nothing there, so its
        // range is empty and marks the place.
        int64_t begin, end;
        bool line_feeds;
    } singles[] = {
        {"an insertion", [&] { buffer->insert(5, U"xy", true); }, 5, 7, false},
        {"a line feed inserted", [&] { buffer->insert(1, U"\n", true); }, 1, 2, true},
        {"an erasure within a line",
         [&] {
             SelectionRegion r(6, 8);
             buffer->erase(r);
         },
         6, 6, false},
        {"a line break erased",
         [&] {
             SelectionRegion r(1, 2);
             buffer->erase(r);
         },
         1, 1, true},
        {"a replacement",
         [&] {
             SelectionRegion r(0, 3);
             buffer->replace(r, U"four", true);
         },
         0, 4, false},
    };
    for (const single& c : singles) {
        SCOPED_TRACE(c.name);
        calls = 0;
        c.edit();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(t.changed);
        EXPECT_EQ(t.begin, c.begin);
        EXPECT_EQ(t.end, c.end);
        EXPECT_EQ(t.line_feeds, c.line_feeds);
    }
    // A step without text changes tells nobody; marking the buffer dirty tells of no change.
    calls = 0;
    buffer->begin_edit(substring("nothing"));
    buffer->end_edit(false, false);
    EXPECT_EQ(calls, 0);
    // The two calls together must tell the listeners once, with changed false, so a listener can
    // tell a change of the dirty state from a change of text.
    buffer->mark_clean();
    buffer->mark_dirty();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(t.changed);
    buffer->remove_listeners(&calls);
}
