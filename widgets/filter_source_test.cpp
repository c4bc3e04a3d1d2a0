/*
 * Checks the filtered list's ranking, notifications, row controls and preselection against
 * hand-written results and against a plain one-thread model. Tests build a source from strings,
 * set its options, drive it through set_filter and read the ranking back by row. The two model
 * tests re-score the whole list with fuzzy_query::score_item after a change of query, sort it
 * stably and apply the cut-off themselves, so a source that narrows from an earlier query must
 * still end at the same rows. Random data comes from fixed seeds, so a failing step can be
 * repeated.
 */
#include "filter_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "filter_history.h"
#include "filter_label_control.h"
#include "font_test_support.h"

namespace {

// The comma operator turns the call into an initializer, so it runs during static initialization,
// before any test lays out a label.
const bool filter_source_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// Writes notifications down as text, so that one vector comparison checks their order, rows and
// counts together. An animated change ends in " a", so expected strings without it also require
// that nothing was animated.
struct recording_subscriber : table_data_source::subscriber {
    void begin_changes() override { log.push_back("begin"); }
    void end_changes() override { log.push_back("end"); }
    void on_rows_inserted(int32_t row, int32_t count, bool animate) override {
        log.push_back("inserted " + std::to_string(row) + " " + std::to_string(count) +
                      (animate ? " a" : ""));
    }
    void on_rows_removed(int32_t row, int32_t count, bool animate) override {
        log.push_back("removed " + std::to_string(row) + " " + std::to_string(count) +
                      (animate ? " a" : ""));
    }
    void on_rows_changed(int32_t, int32_t) override { log.push_back("changed"); }
    std::vector<std::string> log;
};

// The fold flag here is for the items; a test that passes false also sets fold_query to false, so
// that the query is treated the same way as the texts.
SP<filter_source> make_source(const std::vector<std::string>& texts, bool fold = true) {
    auto bytes = std::make_unique<arena>();
    std::vector<filter_item> items;
    for (const std::string& t : texts)
        items.emplace_back(t, *bytes, fold);
    // Moving the unique_ptr hands over the arena without moving the arena object, so the bytes the
    // items were built on stay where they are.
    return SP<filter_source>(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
}

// Goes up to size(), the visible count, so hits under the cut-off are left out.
std::vector<std::string> rows(filter_source& s) {
    std::vector<std::string> v;
    for (int32_t r = 0; r < s.size(); ++r)
        v.push_back(s.items()[static_cast<size_t>(s.item_of_row(r))].text.to_string());
    return v;
}

TEST(FilterRankSort, EqualsStableSortByScoreThenIndex) {
    std::mt19937 rng(8121);
    // The sort works byte by byte on score + 0x40000000, so the list has values where bytes roll
    // over: 255 becomes 0x400000FF and 256 becomes 0x40000100, while -1 becomes 0x3FFFFFFF and 0
    // becomes 0x40000000, which changes all four bytes.
    const int32_t extremes[] = {
        fuzzy_min_score, fuzzy_max_score, 0, -1, 1, -250, 50, 255, 256, -256};
    // The sizes cover nothing to sort, a single entry, indices that fit one byte (up to 255) and,
    // with 65537 entries, the index 65536, which needs a third byte.
    for (size_t n : {0u, 1u, 255u, 256u, 65537u}) {
        SCOPED_TRACE(n);
        std::vector<filter_rank> ranks(n);
        for (size_t i = 0; i < n; ++i) {
            int32_t score = rng() % 3 == 0 ? extremes[rng() % std::size(extremes)]
                                           : static_cast<int32_t>(rng() % 2001) - 1000;
            ranks[i] = {score, static_cast<int32_t>(i)};
        }
        // Without the shuffle the entries would already stand in index order, and a sort that
        // forgot its passes by index would still pass.
        std::shuffle(ranks.begin(), ranks.end(), rng);
        std::vector<filter_rank> expected = ranks;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const filter_rank& a, const filter_rank& b) {
                             // Indices are unique, so this order has no ties and exactly one
                             // result is right.
                             return a.score != b.score ? a.score < b.score : a.index < b.index;
                         });
        // One spare element gives data() real storage to point at even when n is 0.
        std::vector<filter_rank> scratch(n + 1);
        filter_rank_sort(ranks.data(), scratch.data(), n);
        EXPECT_EQ(ranks, expected);
    }
}

TEST(FilterSource, SameQueryTwiceNotifiesOnce) {
    SP<filter_source> s = make_source({"alpha", "beta", "gamma"});
    recording_subscriber sub;
    s->set_subscriber(&sub);
    s->set_filter("a");
    // All three words contain an a, so the same three rows leave and come back: a new query
    // replaces the whole list instead of reporting single moves.
    EXPECT_EQ(sub.log, (std::vector<std::string>{"begin", "removed 0 3", "inserted 0 3", "end"}));
    sub.log.clear();
    s->set_filter("a");
    EXPECT_TRUE(sub.log.empty());
    s->set_filter("");
    EXPECT_EQ(sub.log, (std::vector<std::string>{"begin", "removed 0 3", "inserted 0 3", "end"}));
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(FilterSource, ExtendingTheQueryKeepsWhatTheShorterOneFoundTooCostly) {
    // abc deep inside a word costs 86 (rejected); the word start d brings abcd down to 5
    const std::string deep = std::string(20, 'x') + "axxxxxxbxxxxxxc_d";
    SP<filter_source> s = make_source({deep, "abc_d", "zzz"});
    // Reached from the empty query, this gives the reference order that the typed route below has
    // to reproduce.
    s->set_filter("abcd");
    const std::vector<std::string> direct = rows(*s);
    EXPECT_EQ(direct, (std::vector<std::string>{"abc_d", deep}));
    // Going through the empty query keeps abc from being reached straight from abcd.
    s->set_filter("");
    s->set_filter("abc");
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"abc_d"}));
    // The long text was no hit for abc, so narrowing to the hits alone would lose it here; it has
    // to come from the candidates.
    s->set_filter("abcd");
    EXPECT_EQ(rows(*s), direct); // typed as given at once
    // Neither text has an x after its d, so the hits run empty. Going back to abcd must then find
    // both entries again without relying on the current hits.
    s->set_filter("abcdx");
    EXPECT_EQ(s->hit_count(), 0u);
    s->set_filter("abcd");
    EXPECT_EQ(rows(*s), direct);
    // A query cut inside a character holds U+FFFD there, which the whole character does not.
    SP<filter_source> u = make_source({"caf\xc3\xa9", "cafe"});
    u->set_filter("caf\xc3");
    EXPECT_EQ(u->hit_count(), 0u);
    // By its bytes this extends the previous query, yet that query could match neither text.
    // Narrowing from what it left would lose the row.
    u->set_filter("caf\xc3\xa9");
    EXPECT_EQ(rows(*u), (std::vector<std::string>{"caf\xc3\xa9"}));
}

TEST(FilterSource, EmptyQueryShowsEverythingInOrderEvenWithCutOff) {
    SP<filter_source> s = make_source({"b", "a", "c"});
    s->cut_off = true;
    // No entry has an x, so the list is emptied first and the empty query has to bring all three
    // back. They then score 0, which a cut-off applied to the empty query would hide.
    s->set_filter("x");
    s->set_filter("");
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(s->score_of_row(0), 0);
}

TEST(FilterSource, EqualScoresKeepTheGivenOrder) {
    // The texts are given in reverse alphabetical order, so a tie broken by text instead of by
    // position would show.
    SP<filter_source> s = make_source({"zeta/ab", "beta/ab", "alpha/ab", "x"});
    s->set_filter("ab");
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"zeta/ab", "beta/ab", "alpha/ab"}));
}

TEST(FilterSource, CutOffAndRowOfItem) {
    SP<filter_source> s = make_source({"abc", "a_b_c", "xaxbxc", "abcabc", "nothing"}, false);
    s->single_line = true;
    s->fold_query = false;
    // Options are set before the first real query because set_filter reads them while it scores
    // and cuts; the constructor has already ranked the empty query with the defaults.
    s->cut_off = true;
    s->match_flags = 3;
    s->set_filter("abc");
    // The loop below needs rows on both sides of the cut-off, otherwise it would check just one of
    // the two outcomes.
    ASSERT_GT(s->hit_count(), s->visible_count());
    for (uint32_t r = 0; r < s->hit_count(); ++r) {
        SCOPED_TRACE(r);
        // The longest word has 3 letters, so a row is visible when its score is below -20 * 3 =
        // -60. In whole numbers that is -61 or less.
        EXPECT_EQ(s->score_of_row(static_cast<int32_t>(r)) <= -61, r < s->visible_count());
        EXPECT_EQ(s->row_of_item(s->item_of_row(static_cast<int32_t>(r))), static_cast<int32_t>(r));
    }
    // Item 4 is "nothing", which has no a and so has no place among the hits, visible or not.
    EXPECT_EQ(s->row_of_item(4), -1);
    // single-character words show every hit
    s->set_filter("a b");
    // The space splits the query into two words of one letter. The longest word is then below the
    // 2 letters from which the cut-off applies, and the four texts with an a and a b all stay.
    EXPECT_EQ(s->visible_count(), s->hit_count());
    EXPECT_EQ(s->hit_count(), 4u);
}

TEST(FilterSource, TwoLineRowsShowTheBaseNameAboveThePath) {
    SP<filter_source> s = make_source({"src/util.cpp"});
    s->set_filter("u");
    SP<control> row = s->create_row(0);
    ASSERT_TRUE(row);
    std::vector<SP<control>> labels = row->children();
    // An ASSERT, because the next lines index both labels and cast them to their type.
    ASSERT_EQ(labels.size(), 2u);
    auto* name = static_cast<filter_label_control*>(labels[0].get());
    auto* path = static_cast<filter_label_control*>(labels[1].get());
    EXPECT_EQ(name->text().to_string(), "util.cpp");
    EXPECT_EQ(path->text().to_string(), "src/util.cpp");
    EXPECT_TRUE(name->marks().test(0));
    // The u is character 0 of the base name, and "src/" puts four characters before it in the
    // whole path, so the same match is marked at 4.
    EXPECT_TRUE(path->marks().test(4));
    EXPECT_STREQ(name->class_string(), "quick_panel_label");
    EXPECT_STREQ(path->class_string(), "quick_panel_path_label");
    // The layout leaves 2 between the labels and 4 below the lower one, and the row is as wide as
    // the wider label.
    EXPECT_EQ(path->frame().y0, name->height() + 2);
    EXPECT_EQ(row->height(), path->frame().y1 + 4);
    EXPECT_EQ(row->width(), std::max(name->frame().x1, path->frame().x1));
    EXPECT_EQ(row->get_size_constraints().preferred.x, row->width());
    // The list has one row, so row 1 lies past its end and gives a null control.
    EXPECT_FALSE(s->create_row(1));

    // create_row reads the option at each call, so the same source can switch to single-line rows
    // without a new query.
    s->single_line = true;
    SP<control> single = s->create_row(0);
    ASSERT_EQ(single->children().size(), 1u);
    control* label = single->children()[0].get();
    EXPECT_EQ(label->frame().x0, 2);
    EXPECT_EQ(single->width(), label->frame().x1 + 2);
    EXPECT_EQ(single->height(), label->frame().y1);
}

TEST(FilterSource, PreselectionFromHistory) {
    SP<filter_source> s = make_source({"foo.txt", "file.txt", "other"});
    filter_history h;
    // Both recorded queries begin with f. For the query f the entry recorded under exactly f is
    // expected, although the one for fo was recorded later.
    h.record("f", "file.txt");
    h.record("fo", "foo.txt");
    s->set_filter("f");
    EXPECT_EQ(s->select_from_history(h), s->row_of_item(1));
    s->set_filter("fo");
    EXPECT_EQ(s->select_from_history(h), s->row_of_item(0));
    // Nothing was recorded for o, so the preselection falls back to row 0.
    s->set_filter("o");
    EXPECT_EQ(s->select_from_history(h), 0);
    // the chosen entry must be among the first 32 rows
    std::vector<std::string> many(40, "f-padding");
    many.push_back("file.txt");
    SP<filter_source> big = make_source(many);
    // The forty padding entries start with f too and come earlier in the list. With equal scores
    // they fill rows 0 to 39 and file.txt lands at row 40, beyond the 32 that are searched.
    big->set_filter("f");
    EXPECT_EQ(big->select_from_history(h), 0);
}

// The source against a plain model: every item scored one by one for the query as given at once,
// stably sorted, cut off, whatever way the query was reached.
void run_model(bool auto_complete, int steps, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* parts[] = {"src",    "lib",  "util", "Test", "main", "include", "gtk",
                           "window", "py",   "init", "std",  "io",   "h",       "cpp",
                           "x11",    "Xlib", "conf", "glib", "sys",  "info"};
    const char* seps[] = {"/", "_", ".", "-", "", "/"};
    std::vector<std::string> texts;
    // More than the threads' threshold: the threads score every rescan the model checks.
    const size_t count = filter_source::parallel_threshold + 4000;
    for (size_t i = 0; i < count; ++i) {
        std::string t;
        int n = 1 + static_cast<int>(rng() % 5);
        for (int j = 0; j < n; ++j) {
            t += parts[rng() % std::size(parts)];
            if (j + 1 < n)
                t += seps[rng() % std::size(seps)];
        }
        texts.push_back(t);
    }
    // With 20384 entries the list is also past transposition_limit, which is why the model below
    // parses its queries without transposed variants.
    SP<filter_source> s = make_source(texts, !auto_complete);
    if (auto_complete) {
        s->single_line = true;
        s->fold_query = false;
        s->cut_off = true;
        s->match_flags = 3;
    }
    recording_subscriber sub;
    s->set_subscriber(&sub);
    fuzzy_scratch scratch;
    std::string query;
    // The array's size includes the terminating NUL; the - 1 where a letter is drawn keeps it out
    // of the queries.
    const char letters[] = "abcdefghilmnoprstuwxy/._ GTX";
    for (int step = 0; step < steps; ++step) {
        std::string next = query;
        // Half of the steps append a letter, which exercises narrowing. The others delete one,
        // jump to the start of a part or clear the query, and so leave the path of extension.
        // Deleting from or clearing an empty query gives the same query again, which must stay
        // silent.
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            next.push_back(letters[rng() % (sizeof letters - 1)]);
            break;
        case 3:
            if (!next.empty())
                next.pop_back();
            break;
        case 4:
            next = std::string(parts[rng() % std::size(parts)]).substr(0, 1 + rng() % 3);
            break;
        case 5:
            next.clear();
            break;
        }
        sub.log.clear();
        // Read before set_filter, since the removal is reported with the number of rows shown
        // until then.
        const uint32_t old_visible = s->visible_count();
        s->set_filter(next);
        SCOPED_TRACE("'" + query + "' -> '" + next + "'");
        if (next == query) {
            EXPECT_TRUE(sub.log.empty());
            continue;
        }
        fuzzy_query q = fuzzy_query::parse(next, !auto_complete, false);
        std::vector<filter_rank> expected;
        for (int32_t i = 0; i < static_cast<int32_t>(texts.size()); ++i) {
            // Uses the source's own items and flags, so a difference can only come from how the
            // source picks, sorts or cuts.
            int score = q.score_item(s->items()[static_cast<size_t>(i)], s->match_flags, scratch);
            if (score != fuzzy_no_match)
                expected.push_back({score, i});
        }
        // The entries were appended in list order, so a stable sort by score alone leaves ties in
        // that order, just as sorting by score and then index does.
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const filter_rank& a, const filter_rank& b) { return a.score < b.score; });
        size_t visible = expected.size();
        // Scores ascend from here on, so counting can stop at the first one that is not under the
        // limit.
        if (auto_complete && q.longest_word >= 2) {
            visible = 0;
            while (visible < expected.size() &&
                   expected[visible].score < -20 * static_cast<int>(q.longest_word))
                ++visible;
        }
        // ASSERT leaves the function on a mismatch, which keeps the row loop below from reading
        // past the source's hits.
        ASSERT_EQ(s->hit_count(), expected.size());
        ASSERT_EQ(s->visible_count(), visible);
        for (size_t r = 0; r < expected.size(); ++r) {
            ASSERT_EQ(s->item_of_row(static_cast<int32_t>(r)), expected[r].index) << r;
            ASSERT_EQ(s->score_of_row(static_cast<int32_t>(r)), expected[r].score) << r;
        }
        // Both notifications are expected even when their count is 0, as after a query without
        // hits.
        EXPECT_EQ(sub.log,
                  (std::vector<std::string>{"begin", "removed 0 " + std::to_string(old_visible),
                                            "inserted 0 " + std::to_string(visible), "end"}));
        query = next;
    }
}

TEST(FilterSource, AgreesWithAPlainModelWhileTyping) {
    run_model(false, 120, 1);
}
TEST(FilterSource, AgreesWithAPlainModelWhileTypingAutoComplete) {
    run_model(true, 120, 2);
}

// Typing a query a character at a time gives, after every character, exactly the rows (and
// scores) of that text given at once: on short lists with transposed variants and on lists past
// the variants' limit, with and without case, word-start and cut-off rules.
TEST(FilterSource, TypedQueriesGiveTheRowsOfTheSameQueryGivenAtOnce) {
    // The parts are made of a few letters repeated, so a query can be placed in many ways and
    // swapped letters often match as well.
    std::mt19937 rng(75);
    const char* parts[] = {"te",  "ta",  "et",        "tet", "a", "Teta", "st", "x",
                           "set", "ate", "\xc3\xa9t", "T",   "e", "tt",   "sa"};
    const char* seps[] = {"/", "_", ".", "-", "", "/", " "};
    // Letters of the queries; one is two bytes, typed whole.
    const std::vector<std::string> letters = {"t", "e", "a", "s",        "x", "T", "E", "/",
                                              ".", "_", " ", "\xc3\xa9", "t", "e", "a"};
    // The last size, 10050, is past the limit for transposed variants but under
    // parallel_threshold, so it is scored on the calling thread.
    for (size_t count : {size_t(300), size_t(40), filter_source::transposition_limit + 50}) {
        std::vector<std::string> texts;
        for (size_t i = 0; i < count; ++i) {
            std::string t;
            int n = 1 + static_cast<int>(rng() % 6);
            for (int j = 0; j < n; ++j) {
                t += parts[rng() % std::size(parts)];
                if (j + 1 < n)
                    t += seps[rng() % std::size(seps)];
            }
            texts.push_back(t);
        }
        // Odd modes use the auto-complete settings, mode 0 the plain ones and mode 2 the plain
        // ones with two matching flags. Mode 3 repeats mode 1 with other random queries.
        for (int mode = 0; mode < 4; ++mode) {
            const bool auto_complete = mode % 2 == 1;
            SP<filter_source> s = make_source(texts, !auto_complete);
            if (auto_complete) {
                s->single_line = true;
                s->fold_query = false;
                s->cut_off = true;
            }
            s->match_flags = auto_complete ? 3u : 0u;
            if (mode == 2)
                s->match_flags = fuzzy_word_start_first | fuzzy_case_insensitive;
            fuzzy_scratch scratch;
            // The model scores the entire list again after each letter, so the long list gets
            // fewer queries.
            const int queries = count > 1000 ? 3 : 25;
            for (int n = 0; n < queries; ++n) {
                std::vector<std::string> typed;
                const int length = 2 + static_cast<int>(rng() % 6);
                for (int k = 0; k < length; ++k)
                    typed.push_back(letters[rng() % letters.size()]);
                s->set_filter("\x01"); // a text that no query extends
                std::string query;
                for (const std::string& letter : typed) {
                    query += letter;
                    s->set_filter(query);
                    SCOPED_TRACE(std::to_string(count) + " mode " + std::to_string(mode) + " '" +
                                 query + "'");
                    // The model has to allow transposed variants under the same size limit as the
                    // source, or the scores would differ for swapped letters.
                    fuzzy_query q = fuzzy_query::parse(query, s->fold_query,
                                                       count < filter_source::transposition_limit);
                    std::vector<filter_rank> expected;
                    for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
                        int score = q.score_item(s->items()[static_cast<size_t>(i)], s->match_flags,
                                                 scratch);
                        if (score != fuzzy_no_match)
                            expected.push_back({score, i});
                    }
                    std::stable_sort(expected.begin(), expected.end(),
                                     [](const filter_rank& a, const filter_rank& b) {
                                         return a.score < b.score;
                                     });
                    size_t visible = expected.size();
                    if (s->cut_off && q.longest_word >= 2) {
                        visible = 0;
                        while (visible < expected.size() &&
                               expected[visible].score < -20 * static_cast<int>(q.longest_word))
                            ++visible;
                    }
                    std::vector<filter_rank> got;
                    // Runs to hit_count rather than visible_count, so the order of the hits under
                    // the cut-off is checked too.
                    for (uint32_t r = 0; r < s->hit_count(); ++r)
                        got.push_back({s->score_of_row(static_cast<int32_t>(r)),
                                       s->item_of_row(static_cast<int32_t>(r))});
                    ASSERT_EQ(got, expected);
                    ASSERT_EQ(s->visible_count(), visible);
                }
            }
        }
    }
}

} // namespace
