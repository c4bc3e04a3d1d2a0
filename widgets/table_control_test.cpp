/*
 * Checks how the table keeps a limited set of row controls in step with its source and view, and
 * how a position animation moves a control through its keyframes. The table tests build a fixture
 * over a given number of rows, change the source, selection or position, and compare the result
 * with worked numbers or with the fixture's naive list. Scroll position and view are set
 * separately, so a test that moves one brings the other along before it compares slots. The
 * animation switch is global, so tests that set it put the old value back.
 */
#include "table_control.h"

#include <gtest/gtest.h>

#include <random>

#include "animation_settings.h"
#include "position_animation.h"
#include "recording_window_test_support.h"
#include "scroll_test_support.h"
#include "table_test_support.h"
#include "value.h"

namespace {

TEST(TableControl, RowHeightComesFromTheFirstRowAndSlotsCoverTheView) {
    table_fixture f(50);
    EXPECT_EQ(f.table->row_height(), 12); // 10 and the padding of 1 above and below
    EXPECT_EQ(f.table->slot_count(), 10); // ceil(100 / 12) + 1
    EXPECT_EQ(f.slot_ids(), f.naive_ids());
    // 130 / 12 is 10.8, so row 10 is the first one partly in view; row 12 then stands at 12 * 12 =
    // 144.
    f.view(130);
    EXPECT_EQ(f.table->first_visible_row(), 10);
    EXPECT_EQ(f.slot_ids(), f.naive_ids());
    EXPECT_EQ(f.table->slot_control(12)->frame().y0, 144);
    EXPECT_EQ(f.table->get_size_constraints().preferred, (vec2{42, 600}));
}

TEST(TableControl, EdgeCases) {
    // The cases have no captures, so each converts to a plain function pointer and builds its own
    // fixture; a failed ASSERT leaves only its own case and the loop goes on.
    struct edge_case {
        const char* name;
        void (*run)();
    };
    const edge_case cases[] = {
        {"an empty source has no row height and one slot; scroll_to_row waits for the height",
         [] {
             table_fixture f(0);
             EXPECT_EQ(f.table->row_height(), 0);
             EXPECT_EQ(f.table->slot_count(), 1);
             f.table->scroll_to_row(3, 2, false);
             EXPECT_TRUE(f.scroller.scrolled_into_view.empty());
             f.source->insert(0, {0, 1, 2, 3, 4, 5});
             EXPECT_EQ(f.table->row_height(), 12); // a row added sets the height
             f.table->layout();
             // The request made while the height was 0 is carried out by this layout: row 3 starts
             // at 3 * 12 = 36.
             ASSERT_EQ(f.scroller.scrolled_into_view.size(), 1u);
             EXPECT_EQ(f.scroller.scrolled_into_view[0].y0, 36);
         }},
        {"rows inserted above the view keep the same rows in view",
         [] {
             table_fixture f(50);
             f.table->set_scroll_position({0, 120});
             f.view(120);
             f.source->insert(2, {100, 101, 102});
             f.follow();
             // Three rows of 12 went in above, so 120 becomes 156 and the first row in view still
             // has id 10, now at row 13.
             EXPECT_EQ(f.table->scroll_position().y, 156);
             EXPECT_EQ(f.slot_ids()[0], 10);
             EXPECT_EQ(f.slot_ids(), f.naive_ids());
         }},
        {"removing the anchor row makes the position absolute",
         [] {
             table_fixture f(50);
             f.table->set_scroll_position({0, 126});
             f.view(126);
             // Position 126 lies 6 units into row 10, and the erased rows 9 to 11 include it.
             f.source->erase(9, 3);
             EXPECT_EQ(f.table->scroll_position().y, 126);
             f.source->insert(0, {100});
             EXPECT_EQ(f.table->scroll_position().y, 126); // no longer follows the rows
         }},
        {"new rows are never selected, even inside a selected range",
         [] {
             table_fixture f(20);
             f.table->select(2, select_clear);
             f.table->select(6, select_extend);
             f.source->insert(4, {100, 101});
             // Ranges are half-open: rows 2 to 6 were [2, 7), and two rows inserted at 4 split
             // that into [2, 4) and [6, 9).
             EXPECT_EQ(f.table->selection().ranges, (std::vector<row_range>{{2, 4}, {6, 9}}));
             EXPECT_FALSE(f.table->slot_control(4)->selected());
             EXPECT_TRUE(f.table->slot_control(3)->selected());
         }},
        {"with animation off removed rows go at once and nothing animates",
         [] {
             bool saved = animation_enabled;
             animation_enabled = false;
             table_fixture f(20);
             // Both changes ask for animation, so it is the global switch alone that must suppress
             // it.
             f.source->erase(2, 2, true);
             f.source->insert(1, {100}, true);
             int32_t rows = 0;
             for (control* c = f.table->first_child(); c; c = c->next_sibling()) {
                 ++rows;
                 EXPECT_FALSE(c->has_animations());
             }
             // An equal count shows that no control of a removed row lingers as an extra child.
             EXPECT_EQ(rows, f.table->slot_count());
             EXPECT_EQ(f.slot_ids(), f.naive_ids());
             animation_enabled = saved;
         }},
        {"row_padding set to the same value does nothing; another re-measures",
         [] {
             table_fixture f(20);
             f.table->set_row_padding({1, 1, 1, 1});
             EXPECT_EQ(f.table->row_height(), 12);
             f.table->set_row_padding({2, 3, 2, 3});
             // The vertical padding is the second and fourth value: 10 + 3 + 3 = 16, which puts
             // row 2 at 32.
             EXPECT_EQ(f.table->row_height(), 16);
             EXPECT_EQ(f.table->slot_control(2)->frame().y0, 32);
         }},
        {"rows out of range are ignored",
         [] {
             table_fixture f(5);
             EXPECT_EQ(f.table->row_at_y(-1), -1);
             // Five rows of 12 end at 60, which is already past the last row; 59 is still in row
             // 4.
             EXPECT_EQ(f.table->row_at_y(60), -1);
             EXPECT_EQ(f.table->row_at_y(59), 4);
             f.table->scroll_to_row(-1, 2, false);
             f.table->scroll_to_row(5, 2, false);
             EXPECT_TRUE(f.scroller.scrolled_into_view.empty());
             f.table->select(-4, select_clear);
             f.table->select(99, 0);
             EXPECT_EQ(f.table->selected_row(), -1);
         }},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Random batches of inserts, removes and changes above, inside and below the view, with
// animation on and off: after each batch the slots hold what a naive list gives for the view, the
// selection follows its rows, and once animations end every row stands at its place.
TEST(TableControl, ModelAgainstANaiveList) {
    bool saved = animation_enabled;
    for (bool animate : {false, true}) {
        animation_enabled = animate;
        // The seeds are fixed and mt19937 gives the same sequence everywhere, so the trace and
        // step number lead back to a failure.
        for (uint32_t seed : {11u, 12u}) {
            SCOPED_TRACE(testing::Message() << "animate " << animate << " seed " << seed);
            std::mt19937 rng(seed);
            table_fixture f(60);
            std::vector<bool> selected(60, false); // parallel to the source's ids
            int32_t next_id = 1000;
            f.table->set_scroll_position({0, 240});
            f.follow();
            for (int step = 0; step < 400; ++step) {
                // Size, first visible row and its id are taken before the change, because the
                // anchor check further down compares against them.
                int32_t n = f.source->size();
                int32_t first = f.table->first_visible_row();
                int32_t first_id = n > first ? f.source->ids[first] : -1;
                bool above = false;
                // A position that lost its anchor row no longer follows the rows.
                bool anchored = !f.table->scroll_is_absolute();
                switch (rng() % 6) {
                case 0:
                case 1: {
                    // n + 1 choices, so that a batch can also be appended after the last row or go
                    // into an empty list.
                    int32_t r = static_cast<int32_t>(rng() % (n + 1));
                    std::vector<int32_t> v(1 + rng() % 4);
                    for (int32_t& id : v)
                        id = next_id++;
                    // An insert exactly at the first visible row is not counted as above it, so
                    // the anchor check skips it.
                    above = r < first;
                    f.source->insert(r, v, rng() % 2 == 0);
                    selected.insert(selected.begin() + r, v.size(), false);
                    break;
                }
                case 2:
                    if (n > 0) {
                        int32_t r = static_cast<int32_t>(rng() % n);
                        // The count is capped by the rows left from r on; at the last row only 1
                        // is possible.
                        int32_t c = 1 + static_cast<int32_t>(rng() % std::min<int32_t>(4, n - r));
                        // The whole range must end before the first visible row: with first 20,
                        // removing [17, 20) counts, but [18, 21) takes row 20 itself and does not.
                        above = r + c <= first;
                        f.source->erase(r, c, rng() % 2 == 0);
                        selected.erase(selected.begin() + r, selected.begin() + r + c);
                    }
                    break;
                case 3:
                    // The row gets a new id but the mirror stays as it is, so a changed row has to
                    // keep its selection.
                    if (n > 0)
                        f.source->change(static_cast<int32_t>(rng() % n), next_id++);
                    break;
                case 4:
                    if (n > 0) {
                        int32_t r = static_cast<int32_t>(rng() % n);
                        int32_t flags =
                            (rng() % 2 ? select_clear : 0) | (rng() % 3 == 0 ? select_extend : 0);
                        f.table->select(r, flags);
                        // The outcome of a select is copied from the table, not modelled. What the
                        // mirror tests is that this selection then follows its rows through later
                        // inserts, removes and changes.
                        for (int32_t i = 0; i < f.source->size(); ++i)
                            selected[i] = f.table->is_row_selected(i);
                    }
                    break;
                default:
                    // Moves by -100 to 99 units, held at 0 at the top.
                    f.view(std::max(0.0, f.table->scroll_position().y +
                                             static_cast<int32_t>(rng() % 200) - 100.0));
                    // Hands the view's new origin to the table as its position, so that the follow
                    // below does not go back to the old one.
                    f.table->set_scroll_position(f.table->viewport().origin());
                    break;
                }
                // Settling in only about one step of three lets later batches arrive while earlier
                // animations still run.
                if (rng() % 3 == 0)
                    f.settle();
                f.follow();
                ASSERT_EQ(f.slot_ids(), f.naive_ids()) << "step " << step;
                if (above && anchored && first_id >= 0) {
                    ASSERT_EQ(f.source->ids[f.table->first_visible_row()], first_id)
                        << "step " << step;
                }
                // The selection is checked for every row, in view or not; the loop after it checks
                // that the row controls show the same state.
                for (int32_t i = 0; i < f.source->size(); ++i)
                    ASSERT_EQ(f.table->is_row_selected(i), bool(selected[i]))
                        << "step " << step << " row " << i;
                for (int32_t i = 0; i < f.table->slot_count(); ++i) {
                    // A slot past the end of a short list has no control, so null is skipped.
                    if (table_row* r = f.table->slot_control(f.table->first_slot_row() + i)) {
                        ASSERT_EQ(r->selected(), bool(selected[f.table->first_slot_row() + i]));
                    }
                }
            }
            f.settle();
            int32_t children = 0;
            for (control* c = f.table->first_child(); c; c = c->next_sibling())
                ++children;
            int32_t placed = 0;
            for (int32_t i = 0; i < f.table->slot_count(); ++i) {
                int32_t r = f.table->first_slot_row() + i;
                if (table_row* w = f.table->slot_control(r)) {
                    ++placed;
                    // Rows must have reached their exact multiple of the row height, with no
                    // sideways offset left over.
                    EXPECT_EQ(w->frame().y0, r * f.table->row_height());
                    EXPECT_EQ(w->frame().x0, 0);
                }
            }
            // Any child beyond the placed rows would be a removed row's control that outlived its
            // animation.
            EXPECT_EQ(children, placed);
        }
    }
    animation_enabled = saved;
}

TEST(PositionAnimation, KeyframesInOrderAndSmoothstep) {
    SP<control> c = make_sp<control>();
    c->set_frame({0, 0, 10, 10});
    position_animation a(c.get(), position_animation::axis_y, position_animation::smoothstep);
    // Keyframes are added out of order on purpose; they must end up as times 1, 2, 2 with values
    // 0, 20, 40.
    a.add_keyframe(2, 20);
    a.add_keyframe(1, 0);
    a.add_keyframe(2, 40); // after the keyframe of the same time
    ASSERT_EQ(a.keyframes().size(), 3u);
    EXPECT_EQ(a.keyframes()[2].value, 40);
    EXPECT_TRUE(a.step(0.5)); // waits
    EXPECT_EQ(c->frame().y0, 0);
    EXPECT_TRUE(a.step(1.25));
    // A quarter of the way from time 1 to 2, smoothstep gives (3 - 0.5) * 0.0625 = 0.15625, so y
    // is 3.125. The target is 20, the first keyframe at time 2, not 40.
    EXPECT_DOUBLE_EQ(c->frame().y0, 20 * (3 - 2 * 0.25) * 0.25 * 0.25);
    EXPECT_EQ(c->frame().height(), 10);
    // False means finished: at the last time the final keyframe's value applies, so y jumps to 40.
    EXPECT_FALSE(a.step(2));
    EXPECT_EQ(c->frame().y0, 40);
    position_animation empty(c.get(), position_animation::axis_x, 1);
    // Without keyframes the animation is over at its first step.
    EXPECT_FALSE(empty.step(0));
}

} // namespace
