/*
 * Drives edits through a real TextBuffer and checks what each TextBufferSelection attached to it
 * looks like afterwards. The first tests give two views different selections, named sets and
 * folds, and compare them with expected regions after one insertion or erasure. The snippet tests
 * build marks, fields and a mirror by hand, then type, erase, move the caret and undo; the state
 * has to be complete before an edit ends, because snippet mode may be left at that point. The last
 * tests cover the selected-word match cache, which is searched on request and not moved with the
 * text, and the comparison of code points with signed bytes.
 */
#include "text_buffer_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_buffer.h"
#include "text_buffer_test_support.h"

namespace {

using buffer_test::fake_clock;
using buffer_test::make_buffer;

// Returns a copy as a plain vector, so one EXPECT_EQ checks the number, order and ends of the
// regions against a braced list.
std::vector<SelectionRegion> regions_of(const RegionSet& set) {
    return set.regions();
}

using regions = std::vector<SelectionRegion>;

// --- Regions of several views follow the edits
// ------------------------------------------------------

TEST(TextBufferSelection, RegionsOfSeveralViewsMoveWithEdits) {
    struct edit {
        enum kind { insert, erase } what;
        int64_t a;
        int64_t b; // insert: count of code points; erase: end
    };
    struct move_case {
        const char* name;
        edit change;
        regions caret_view;  // view 1: carets at 5 and 12
        regions ranges_view; // view 2: [2, 5] and reversed [9, 7]
        regions stays_set;   // view 2's named set with region_empty_stays: (5, 5), [10, 12]
        regions moving_set;  // view 1's named set without it: (5, 5), [10, 12]
        regions folds;       // view 1's folds: [1, 3], [6, 9]
    };
    // Each row lists the regions after its edit. For the erasure of [4, 8), positions inside
    // collapse to 4 and later ones drop by 4: caret 5 becomes 4, caret 12 becomes 8, the reversed
    // (9, 7) becomes (5, 4) and the fold [6, 9] becomes [4, 5]. On insertion a non-empty region
    // starting at the position moves, one ending there stays as it is, and one around it grows.
    const move_case cases[] = {
        {"insert at a caret",
         {edit::insert, 5, 3},
         {{8, 8}, {15, 15}},
         {{2, 5}, {12, 10}},
         {{5, 5}, {13, 15}},
         {{8, 8}, {13, 15}},
         {{1, 3}, {9, 12}}},
        {"insert at a region's begin",
         {edit::insert, 2, 2},
         {{7, 7}, {14, 14}},
         {{4, 7}, {11, 9}},
         {{7, 7}, {12, 14}},
         {{7, 7}, {12, 14}},
         {{1, 5}, {8, 11}}},
        {"insert at a region's end",
         {edit::insert, 9, 1},
         {{5, 5}, {13, 13}},
         {{2, 5}, {9, 7}},
         {{5, 5}, {11, 13}},
         {{5, 5}, {11, 13}},
         {{1, 3}, {6, 9}}},
        {"insert inside a region",
         {edit::insert, 8, 2},
         {{5, 5}, {14, 14}},
         {{2, 5}, {11, 7}},
         {{5, 5}, {12, 14}},
         {{5, 5}, {12, 14}},
         {{1, 3}, {6, 11}}},
        {"erase across regions",
         {edit::erase, 4, 8},
         {{4, 4}, {8, 8}},
         {{2, 4}, {5, 4}},
         {{4, 4}, {6, 8}},
         {{4, 4}, {6, 8}},
         {{1, 3}, {4, 5}}},
        {"erase a whole fold",
         {edit::erase, 6, 9},
         {{5, 5}, {9, 9}},
         {{2, 5}, {6, 6}},
         {{5, 5}, {7, 9}},
         {{5, 5}, {7, 9}},
         {{1, 3}}},
    };
    for (const move_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer for each row, since the expected positions count from the untouched 16
        // code points and edits would otherwise add up.
        SP<TextBuffer> buffer = make_buffer();
        buffer->insert(0, U"0123456789abcdef", true);
        SP<TextBufferSelection> one = buffer->add_selection_state();
        SP<TextBufferSelection> two = buffer->add_selection_state();
        // A new state already holds the caret (0, 0); without this reset it would turn up as an
        // extra region in the results.
        one->selection = RegionSet();
        one->selection.add(SelectionRegion(5, 5, 30.0));
        one->selection.add(SelectionRegion(12, 12));
        two->selection = RegionSet();
        two->selection.add(SelectionRegion(2, 5));
        two->selection.add(SelectionRegion(9, 7));
        // Both views use the same name, but each has its own entry with its own flags. With
        // region_empty_stays the empty region at 5 stays before text inserted there; with flags 0
        // it moves after it, which is the one difference between stays_set and moving_set.
        for (auto [view, flags] : {std::pair{two.get(), region_empty_stays}, {one.get(), 0u}}) {
            region_entry& set = view->named_regions("marks");
            set.flags = flags;
            set.regions.add(SelectionRegion(5, 5, 4.0));
            set.regions.add(SelectionRegion(10, 12));
        }
        one->folds->regions.add(SelectionRegion(1, 3));
        one->folds->regions.add(SelectionRegion(6, 9));

        if (c.change.what == edit::insert) {
            buffer->insert(c.change.a, ustring(static_cast<size_t>(c.change.b), U'+'), true);
        } else {
            SelectionRegion r(c.change.a, c.change.b);
            buffer->erase(r);
        }
        EXPECT_EQ(regions_of(one->selection), c.caret_view);
        EXPECT_EQ(regions_of(two->selection), c.ranges_view);
        EXPECT_EQ(regions_of(two->find_named_regions("marks")->regions), c.stays_set);
        EXPECT_EQ(regions_of(one->find_named_regions("marks")->regions), c.moving_set);
        EXPECT_EQ(regions_of(one->folds->regions), c.folds);
        // Every state makes its own FoldData in its constructor, so the folds added to the first
        // view must not show up here.
        EXPECT_TRUE(two->folds->regions.empty());
        // Selections lose their xpos; named sets keep it.
        for (const SelectionRegion& r : one->selection)
            EXPECT_EQ(r.xpos, -1.0);
        // on_edit passes true as the last argument when it shifts the selection and false for
        // named sets, so the 30.0 given to the caret is gone while this 4.0 survives the edit.
        EXPECT_EQ(one->find_named_regions("marks")->regions[0].xpos, 4.0);
        EXPECT_TRUE(buffer->check_invariant());
    }
}

// The buffer's list holds plain pointers, so the destructor has to take the state out of it;
// otherwise the next edit would call into a dead object. Resetting `one` drops the last reference
// and runs that destructor.
TEST(TextBufferSelection, StateLeavesTheBufferListWhenItDies) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> one = buffer->add_selection_state();
    SP<TextBufferSelection> two = buffer->add_selection_state();
    EXPECT_EQ(buffer->selection_states().size(), 2u);
    one = nullptr;
    ASSERT_EQ(buffer->selection_states().size(), 1u);
    EXPECT_EQ(buffer->selection_states()[0], two.get());
    EXPECT_EQ(two->selection[0], SelectionRegion(0, 0));
    EXPECT_TRUE(buffer->check_invariant());
}

// --- Snippet fields, marks and mirrors
// -------------------------------------------------------------

// A snippet "ab-Ab" inserted with one field over "ab" (marks 0 and 1) and a transform that
// upper-cases its a's into "Ab" (marks 2 and 3).
struct snippet_fixture {
    snippet_fixture() {
        buffer = make_buffer();
        view = buffer->add_selection_state();
        buffer->begin_edit("insert_snippet");
        buffer->insert(0, U"ab-Ab", true);
        // Filled in after the insertion, or on_edit would have shifted the marks. Each entry is a
        // position, an id and the current flag; fields and transforms refer to marks by id, and 4
        // is the first id still free.
        view->marks = {{0, 0, 0}, {2, 1, 0}, {3, 2, 0}, {5, 3, 0}};
        view->next_mark_id = 4;
        snippet_field field;
        field.placeholders.push_back({0, 1});
        snippet_transform transform;
        transform.source_start = 0;
        transform.source_end = 1;
        transform.target_start = 2;
        transform.target_end = 3;
        transform.regex = uregex_compile(U"a", uregex_compile_default);
        transform.format = U"A";
        field.transforms.push_back(transform);
        view->fields.fields = {field};
        view->fields.current = 0;
        // Sets the current flag on marks 0 and 1. on_edit reads it to decide which marks at an
        // insertion point move past the new text.
        view->fields.mark_current(view->marks);
        // check_fields returns at once when there are no field regions, so without this one moving
        // the caret away would never end snippet mode.
        view->field_regions = RegionSet(SelectionRegion(0, 2));
        view->select_current_field();
        buffer->end_edit(false, false);
    }

    void type(int64_t at, const char32_t* text) {
        clock.advance(5000);
        buffer->begin_edit("insert {\"characters\": \"a\"}");
        // The caret is placed inside the edit and before the insertion, so on_edit carries it past
        // the typed text: typing one character at 2 leaves it at 3, still touching the grown
        // field.
        view->selection = RegionSet(SelectionRegion(at, at));
        buffer->insert(at, text, false);
        buffer->end_edit(true, false);
    }

    std::vector<int64_t> mark_positions() const {
        std::vector<int64_t> positions;
        for (const snippet_mark& mark : view->marks)
            positions.push_back(mark.position);
        return positions;
    }

    // Declared first, so it exists before the constructor body makes the buffer and is destroyed
    // after the two references below.
    fake_clock clock;
    SP<TextBuffer> buffer;
    SP<TextBufferSelection> view;
};

TEST(SnippetFields, SelectingTheFieldRegistersItsMirrors) {
    snippet_fixture f;
    EXPECT_EQ(f.buffer->text(), U"ab-Ab");
    EXPECT_EQ(regions_of(f.view->selection), (regions{{0, 2}}));
    ASSERT_EQ(f.buffer->field_mirrors().size(), 1u);
    EXPECT_EQ(f.buffer->field_mirrors()[0].source, SelectionRegion(0, 2));
    EXPECT_EQ(f.buffer->field_mirrors()[0].target, SelectionRegion(3, 5));
    // target_stays is true only when the target's start mark comes before the source's in the mark
    // list; here mark 2 follows mark 0.
    EXPECT_FALSE(f.buffer->field_mirrors()[0].target_stays);
    EXPECT_FALSE(f.buffer->field_mirrors()[0].dirty);
    EXPECT_EQ(f.view->marks[0].current, 1);
    EXPECT_EQ(f.view->marks[1].current, 1);
    EXPECT_EQ(f.view->marks[2].current, 0);
}

TEST(SnippetFields, TypingAtTheFieldEndExtendsItAndRegeneratesMirrors) {
    snippet_fixture f;
    // The field's end mark moves from 2 to 3 because it is current, and the target's marks go from
    // 3 and 5 to 4 and 6. Regenerating the target turns "Ab" into "AbA", which takes its end mark
    // on to 7.
    f.type(2, U"a");
    EXPECT_EQ(f.buffer->text(), U"aba-AbA");
    EXPECT_EQ(regions_of(f.view->field_regions), (regions{{0, 3}}));
    EXPECT_EQ(f.buffer->field_mirrors()[0].source, SelectionRegion(0, 3));
    EXPECT_EQ(f.buffer->field_mirrors()[0].target, SelectionRegion(4, 7));
    // The current field's end mark moved past the typed text; while the mirror was regenerated
    // the target's marks at the insertion point stayed.
    EXPECT_EQ(f.mark_positions(), (std::vector<int64_t>{0, 3, 4, 7}));
    EXPECT_EQ(regions_of(f.view->selection), (regions{{3, 3}}));

    // Typing at the very start also extends the field: 0 is not below its begin, so [0, 3] becomes
    // [0, 4] instead of moving to [1, 4].
    f.type(0, U"a");
    EXPECT_EQ(f.buffer->text(), U"aaba-AAbA");
    EXPECT_EQ(regions_of(f.view->field_regions), (regions{{0, 4}}));

    // One undo takes back the typing and the regenerated mirror together.
    f.buffer->soft_undo();
    EXPECT_EQ(f.buffer->text(), U"aba-AbA");
    f.buffer->soft_undo();
    EXPECT_EQ(f.buffer->text(), U"ab-Ab");
    EXPECT_EQ(f.mark_positions(), (std::vector<int64_t>{0, 2, 3, 5}));
    EXPECT_EQ(f.buffer->field_mirrors()[0].target, SelectionRegion(3, 5));
    EXPECT_TRUE(f.buffer->check_invariant());
}

TEST(SnippetFields, ErasingInsideTheTargetDropsTheMirrorInsertingDoesNot) {
    snippet_fixture f;
    f.buffer->begin_edit("insert");
    f.buffer->insert(4, U"z", true);
    f.buffer->end_edit(false, false);
    ASSERT_EQ(f.buffer->field_mirrors().size(), 1u);
    EXPECT_EQ(f.buffer->field_mirrors()[0].target, SelectionRegion(3, 6));

    // The selection is still [0, 2] inside the field, so snippet mode goes on; the mirror is
    // dropped by the erasure itself, even though the text is back to what it was.
    f.buffer->begin_edit("left_delete");
    SelectionRegion r(4, 5);
    f.buffer->erase(r);
    f.buffer->end_edit(false, false);
    EXPECT_TRUE(f.buffer->field_mirrors().empty());
    EXPECT_EQ(f.buffer->text(), U"ab-Ab");
}

TEST(SnippetFields, LeavingTheFieldsEndsSnippetMode) {
    snippet_fixture f;
    // A caret inside the field keeps snippet mode; a second caret far outside ends it.
    f.buffer->begin_edit("move");
    f.view->selection = RegionSet(SelectionRegion(1, 1));
    f.buffer->end_edit(false, false);
    EXPECT_FALSE(f.view->marks.empty());
    f.buffer->begin_edit("add_caret");
    // One region outside is enough: check_fields wants every selection region to meet some field
    // region, and the caret at 5 does not reach [0, 2].
    f.view->selection.add(SelectionRegion(5, 5));
    f.buffer->end_edit(false, false);
    EXPECT_TRUE(f.view->marks.empty());
    EXPECT_TRUE(f.view->field_regions.empty());
    EXPECT_TRUE(f.buffer->field_mirrors().empty());
    EXPECT_EQ(f.view->fields.fields.size(), 1u);
    EXPECT_EQ(f.view->next_mark_id, 0);
    // Undo brings snippet mode back with its mirrors.
    f.buffer->soft_undo();
    EXPECT_EQ(f.view->marks.size(), 4u);
    EXPECT_EQ(f.buffer->field_mirrors().size(), 1u);
}

TEST(SnippetFields, MarksAtTheInsertionPoint) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"0123456789", true);
    // Two marks at 4: the first not current, the second current; one current mark after them.
    view->marks = {{2, 0, 1}, {4, 1, 0}, {4, 2, 1}, {4, 3, 0}, {8, 4, 0}};
    // Mark 1 stays at 4, mark 2 is current and moves to 6, and mark 3 follows it although it is
    // not current, since each later mark at the position moves once one has. That keeps the marks
    // in position order.
    buffer->insert(4, U"xy", true);
    std::vector<int64_t> positions;
    for (const snippet_mark& m : view->marks)
        positions.push_back(m.position);
    EXPECT_EQ(positions, (std::vector<int64_t>{2, 4, 6, 6, 10}));

    // Erasing a range collapses the marks inside it onto its start.
    SelectionRegion r(3, 8);
    // Marks 1 to 3, now at 4, 6 and 6, fall inside [3, 8) and land on 3; the one at 10 lies behind
    // it and drops by 5.
    buffer->erase(r);
    positions.clear();
    for (const snippet_mark& m : view->marks)
        positions.push_back(m.position);
    EXPECT_EQ(positions, (std::vector<int64_t>{2, 3, 3, 3, 5}));
    EXPECT_TRUE(buffer->check_invariant());
}

TEST(SnippetFields, FieldRegionsGrowOverTypedText) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"0123456789", true);
    view->field_regions.add(SelectionRegion(2, 2));
    view->field_regions.add(SelectionRegion(4, 6));
    view->field_regions.add(SelectionRegion(8, 9));
    // A selection inside the fields keeps snippet mode on when each edit ends.
    view->selection = RegionSet(SelectionRegion(0, 20));
    // Each insertion raises the count by one even if no field region changes, as on_edit bumps it
    // outside the loop.
    int32_t count = view->field_regions.change_count();
    buffer->insert(2, U"a", true); // the empty field grows, the others move
    EXPECT_EQ(regions_of(view->field_regions), (regions{{2, 3}, {5, 7}, {9, 10}}));
    buffer->insert(5, U"b", true); // at a field's start it grows
    EXPECT_EQ(regions_of(view->field_regions), (regions{{2, 3}, {5, 8}, {10, 11}}));
    buffer->insert(11, U"c", true); // at its end too
    EXPECT_EQ(regions_of(view->field_regions), (regions{{2, 3}, {5, 8}, {10, 12}}));
    EXPECT_GT(view->field_regions.change_count(), count);
}

TEST(SnippetFields, FieldListOperations) {
    snippet_field_list list;
    ASSERT_EQ(list.fields.size(), 1u);
    snippet_transform t;
    t.source_start = 7;
    t.source_end = 8;
    // Adding to index 2 of a list with one field fills the gap with an empty field, giving three.
    list.add_transform(2, t);
    ASSERT_EQ(list.fields.size(), 3u);
    EXPECT_EQ(list.fields[2].transforms.size(), 1u);

    list.fields[0].placeholders = {{0, 1}};
    list.fields[1].placeholders = {{2, 3}, {0, 1}};
    list.current = 1;
    std::vector<snippet_mark> marks = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 7, 0}};
    list.mark_current(marks);
    // Marks 0 and 1 belong to both fields: the last field (current) decides.
    EXPECT_EQ(marks[0].current, 1);
    EXPECT_EQ(marks[2].current, 1);
    EXPECT_EQ(marks[4].current, 0); // a transform source of field 2

    snippet_field_list inner;
    inner.fields[0].placeholders = {{9, 9}};
    inner.fields.push_back(snippet_field{});
    // The inner list's two fields take the place of field 1, so 3 - 1 + 2 = 4. The index stays 1
    // and now names the inner list's first field, while the old field 2 with its transform moves
    // to 3.
    list.replace_current(inner);
    ASSERT_EQ(list.fields.size(), 4u);
    EXPECT_EQ(list.current, 1);
    EXPECT_EQ(list.fields[1].placeholders[0].first, 9);
    EXPECT_EQ(list.fields[3].transforms.size(), 1u);

    std::vector<snippet_field> copy = list.fields;
    EXPECT_TRUE(snippet_fields_equal(copy, list.fields));
    copy[3].transforms[0].format = U"x";
    EXPECT_FALSE(snippet_fields_equal(copy, list.fields));
    copy = list.fields;
    copy[3].transforms[0].regex = uregex_compile(U"a", uregex_compile_default);
    EXPECT_FALSE(snippet_fields_equal(copy, list.fields));

    RegionSet set = snippet_marks::field_regions(marks, list.fields[0]);
    EXPECT_EQ(regions_of(set), (regions{{0, 1}}));
    // No mark has the id 42, and an unknown id gives position -1 instead of failing.
    snippet_field missing;
    missing.placeholders = {{42, 1}};
    EXPECT_EQ(regions_of(snippet_marks::field_regions(marks, missing)), (regions{{-1, 1}}));
}

// --- Selected-word matches
// -------------------------------------------------------------------------

TEST(TextBufferSelection, MatchCacheGrowsAndRebuilds) {
    SP<TextBuffer> buffer = make_buffer();
    SP<TextBufferSelection> view = buffer->add_selection_state();
    ustring text;
    for (int i = 0; i < 100; ++i)
        text += U"foo bar\n"; // "foo" at 8i
    buffer->insert(0, text, true);
    view->match_pattern = U"foo";
    view->match_dirty = 1;
    // The returned reference is to match_cache itself, so later calls change what it shows.
    const RegionSet& first = view->match_selection_regions(SelectionRegion(0, 40));
    EXPECT_EQ(first.size(), 6u); // the span reaches 43, so 40 is found too
    // Only [40, 80] is new, and widened by the pattern's length it is searched as [37, 83]. That
    // finds "foo" at 40 again, which merges with the cached match, and five more from 48 to 80: 6
    // + 5 = 11.
    view->match_selection_regions(SelectionRegion(30, 80));
    EXPECT_EQ(view->match_cache.size(), 11u); // grown, nothing dropped
    EXPECT_EQ(view->match_searched, SelectionRegion(0, 80));
    // A region that does not meet the searched one rebuilds.
    view->match_selection_regions(SelectionRegion(400, 420));
    EXPECT_EQ(regions_of(view->match_cache), (regions{{400, 403}, {408, 411}, {416, 419}}));
    // Any edit rebuilds on the next call.
    buffer->insert(0, U"foo", true);
    // The cached regions were not shifted by the insertion; on_edit only set match_dirty, and this
    // call searches [397, 423] afresh.
    view->match_selection_regions(SelectionRegion(400, 420));
    EXPECT_EQ(regions_of(view->match_cache), (regions{{403, 406}, {411, 414}, {419, 422}}));
    // A bad pattern matches nothing.
    view->match_pattern = U"(";
    // Assigning match_pattern does not mark the cache as stale, so whoever changes the pattern has
    // to set this too. The exception from compiling "(" is caught in find_matches, which leaves
    // the set empty.
    view->match_dirty = 1;
    EXPECT_TRUE(view->match_selection_regions(SelectionRegion(0, 40)).empty());
}

TEST(TextBufferSelection, UstringEqualsBytes) {
    struct bytes_case {
        ustring text;
        std::string bytes;
        bool equal;
    };
    // Byte 0xc3 reads as -61. U+00E9 is 233, and char32_t(-61) widens to 4294967235 in 64 bits, so
    // neither equals it; a 32-bit comparison would take the last pair for a match.
    const bytes_case cases[] = {
        {U"abc", "abc", true},
        {U"abc", "abd", false},
        {U"ab", "abc", false},
        {U"", "", true},
        {ustring(1, U'\u00e9'), "\xc3", false},
        {ustring(1, char32_t(-61)), "\xc3", false},
    };
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ustring_equals_bytes(c.text, c.bytes), c.equal);
    }
}

} // namespace
