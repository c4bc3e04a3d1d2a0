/*
 * Tests the wrapper's row arithmetic by comparing it with plain lists of row ids. A vector source
 * feeds the wrapper, which feeds a mirror list built from notifications. After a change the mirror
 * is compared with a list computed from the source and the wrapper's two fields, and with what
 * create_row returns. The first comparison catches wrong notifications, the second a wrong
 * mapping. Fixed tables cover the edge cases and a seeded random run covers their combinations.
 */
#include "drag_data_source.h"

#include <gtest/gtest.h>

#include <random>

#include "table_test_support.h"

namespace {

// Source ids start at 0, so -1 can't be mistaken for a source row.
constexpr int32_t placeholder_id = -1;

// Ids equal row numbers at the start, so expected lists can be read as source rows.
SP<vector_source> source_of(int32_t n) {
    auto s = make_sp<vector_source>();
    for (int32_t i = 0; i < n; ++i)
        s->ids.push_back(i);
    return s;
}

// The wrapper doesn't subscribe by itself, so this does it; without it the source's changes would
// not reach the wrapper. The source gets a raw pointer, so the returned reference must be held
// while the source still changes.
SP<drag_data_source> wrap(const SP<vector_source>& source, int32_t hidden) {
    auto w = make_sp<drag_data_source>(source, hidden);
    source->set_subscriber(w.get());
    w->set_placeholder_control(make_sp<id_control>(placeholder_id));
    return w;
}

// What the wrapper should show, computed from its fields alone.
std::vector<int32_t> naive_shown(const vector_source& s, int32_t hidden, int32_t placeholder) {
    std::vector<int32_t> out;
    for (int32_t r = 0; r < static_cast<int32_t>(s.ids.size()); ++r)
        if (r != hidden)
            out.push_back(s.ids[r]);
    // The hidden row has to be gone first, because the placeholder counts shown rows. With 5 rows,
    // hidden 1 and placeholder 3, {0, 2, 3, 4} becomes {0, 2, 3, -1, 4}.
    if (placeholder >= 0)
        out.insert(out.begin() + placeholder, placeholder_id);
    return out;
}

std::vector<int32_t> shown(drag_data_source& w) {
    std::vector<int32_t> out;
    for (int32_t r = 0; r < w.size(); ++r)
        out.push_back(id_of(w.create_row(r).get()));
    return out;
}

TEST(DragDataSource, ShownRowsTable) {
    struct row_case {
        int32_t hidden, placeholder;
        std::vector<int32_t> expected;
    };
    // In the case {4, 4} four rows remain once row 4 is hidden, so 4 is the last place the
    // placeholder can take.
    const row_case cases[] = {
        {2, -1, {0, 1, 3, 4}},
        {-1, 1, {0, placeholder_id, 1, 2, 3, 4}},
        {0, 0, {placeholder_id, 1, 2, 3, 4}},
        {4, 4, {0, 1, 2, 3, placeholder_id}},
        {-1, -1, {0, 1, 2, 3, 4}},
        {1, 3, {0, 2, 3, placeholder_id, 4}},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "hidden " << c.hidden << " placeholder " << c.placeholder);
        auto s = source_of(5);
        auto w = wrap(s, c.hidden);
        w->set_placeholder_row(c.placeholder);
        EXPECT_EQ(w->size(), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(shown(*w), c.expected);
        EXPECT_EQ(w->create_row(-1), nullptr);
        EXPECT_EQ(w->create_row(w->size()), nullptr);
    }
}

TEST(DragDataSource, RemovalsThatTakeTheHiddenRowOrSpanThePlaceholder) {
    struct removal_case {
        int32_t hidden, placeholder, row, count;
        int32_t hidden_after, placeholder_after;
    };
    // For the last case, hiding row 3 cuts the removal from 5 shown rows to 4. The placeholder at
    // 1 splits those into 1 before and 3 after, reported as (2, 3) and then (0, 1), which leaves
    // the placeholder at 0.
    const removal_case
        cases[] =
            {
                {2, -1, 1, 3, -1, -1}, // takes the hidden row
                {2, -1, 3, 1, 2, -1},  {2, -1, 0, 1, 1, -1},
                {-1, 2, 1, 3, -1, 1}, // across the placeholder: it moves to the start of the range
                {-1, 2, 2, 2, -1, 2},  {-1, 2, 0, 2, -1, 0},
                {-1, 2, 3, 2, -1, 2},  {1, 1, 0, 3, -1, 0},
                {3, 1, 0, 5, -1, 0},
            };
    for (const removal_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hidden " << c.hidden << " placeholder " << c.placeholder
                                        << " remove " << c.row << "+" << c.count);
        auto s = source_of(6);
        auto w = wrap(s, c.hidden);
        w->set_placeholder_row(c.placeholder);
        mirror_subscriber m(w.get());
        w->set_subscriber(&m);
        s->erase(c.row, c.count);
        EXPECT_EQ(w->hidden_row(), c.hidden_after);
        EXPECT_EQ(w->placeholder_row(), c.placeholder_after);
        EXPECT_FALSE(m.bad);
        EXPECT_EQ(m.rows, naive_shown(*s, w->hidden_row(), w->placeholder_row()));
        EXPECT_EQ(m.rows, shown(*w));
    }
}

TEST(DragDataSource, ChangedSourceRowsAreNotPassedOn) {
    auto s = source_of(3);
    auto w = wrap(s, 1);
    mirror_subscriber m(w.get());
    w->set_subscriber(&m);
    // Counted from here, so that earlier batches don't matter.
    int32_t batches = m.batches;
    s->change(0, 7);
    EXPECT_EQ(m.rows, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(m.batches, batches + 1); // the batch itself still arrives
}

// Random placeholder moves and source inserts and removes: the mirror kept from the wrapper's
// notifications alone equals the naive shown list after every batch.
TEST(DragDataSource, ModelMirrorEqualsNaiveShownList) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto s = source_of(8);
        // Starts clear of the first ids 0 to 7, so no two rows share an id and a swapped row shows
        // up.
        int32_t next_id = 100;
        // Gives -1 to 7: no hidden row, or one of the eight.
        auto w = wrap(s, static_cast<int32_t>(rng() % 9) - 1);
        mirror_subscriber m(w.get());
        w->set_subscriber(&m);
        for (int step = 0; step < 1500; ++step) {
            int32_t n = s->size();
            switch (rng() % 4) {
            case 0: {
                int32_t r = static_cast<int32_t>(rng() % (n + 1));
                std::vector<int32_t> v(1 + rng() % 3);
                for (int32_t& id : v)
                    id = next_id++;
                s->insert(r, v);
                break;
            }
            case 1:
                if (n > 0) {
                    int32_t r = static_cast<int32_t>(rng() % n);
                    // n - r is at least 1 here, so the modulo has no zero divisor and the range
                    // stays inside the source.
                    int32_t c = 1 + static_cast<int32_t>(rng() % std::min<int32_t>(3, n - r));
                    s->erase(r, c);
                }
                break;
            default:
                // Gives -1 to size(). While a placeholder is shown, size() counts it and lies one
                // past the last legal place, so calls that must do nothing are tried as well.
                w->set_placeholder_row(static_cast<int32_t>(rng() % (w->size() + 2)) - 1);
                break;
            }
            // Stops at the first bad step, since later mismatches would just follow from it.
            ASSERT_FALSE(m.bad) << "step " << step;
            ASSERT_EQ(m.rows, naive_shown(*s, w->hidden_row(), w->placeholder_row()))
                << "step " << step;
            ASSERT_EQ(m.rows, shown(*w)) << "step " << step;
        }
    }
}

} // namespace
