// Ranking on a real list: the file names under Debian 12's /usr/include, against reviewed top
// fives and against fzf's matcher on the same list.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filter_source.h"

namespace {

// getline drops the newline, so entries compare equal to fzf's output lines once theirs is popped.
// A file that cannot be opened gives an empty list, not an error.
std::vector<std::string> fixture_paths() {
    std::ifstream in(std::string(LUMARIN_SOURCE_DIR) + "/widgets/testdata/usr_include_paths.txt");
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(in, line))
        paths.push_back(line);
    return paths;
}

// Goto-anything settings.
SP<filter_source> goto_anything(const std::vector<std::string>& paths) {
    // Each item is built with this arena, so it is made first. Both then move into the source
    // together, which keeps the bytes alive as long as the items.
    auto bytes = std::make_unique<arena>();
    std::vector<filter_item> items;
    for (const std::string& p : paths)
        items.emplace_back(p, *bytes, true);
    return SP<filter_source>(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
}

// Rows are in ranked order, and item_of_row turns a row into an index into items(). The result is
// shorter than n when fewer rows exist.
std::vector<std::string> top(filter_source& s, size_t n) {
    std::vector<std::string> v;
    for (int32_t r = 0; r < s.size() && v.size() < n; ++r)
        v.push_back(s.items()[static_cast<size_t>(s.item_of_row(r))].text.to_string());
    return v;
}

TEST(FuzzyRanking, TopFiveOnUsrInclude) {
    std::vector<std::string> paths = fixture_paths();
    // Catches a missing or truncated list here, before it shows up as five confusing ranking
    // failures.
    ASSERT_GT(paths.size(), 20000u);
    SP<filter_source> s = goto_anything(paths);
    struct {
        const char* query;
        std::vector<std::string> top;
    } cases[] = {
        {"stdio",
         {"stdio.h", "stdio_ext.h", "perf/bpf/stdio.h", "x86_64-linux-gnu/bits/stdio.h",
          "x86_64-linux-gnu/bits/stdio2.h"}},
        // word starts beat the letters of a name: stream_handle before string.h
        {"strh",
         {"boost/asio/windows/stream_handle.hpp", "python3.11/internal/pycore_strhex.h",
          "llvm-14/llvm/IR/StructuralHash.h", "x86_64-linux-gnu/bits/struct_stat_time64_helper.h",
          "x86_64-linux-gnu/bits/types/struct_msqid64_ds_helper.h"}},
        {"sysinf",
         {"linux/sysinfo.h", "x86_64-linux-gnu/sys/sysinfo.h",
          "boost/units/systems/information.hpp", "x86_64-linux-gnu/sys/inotify.h",
          "boost/units/systems/si/luminous_flux.hpp"}},
        // glibconfig.h lives under /usr/lib; only four names qualify
        {"glibconf",
         {"libpng16/pnglibconf.h", "x86_64-linux-gnu/libxslt/xsltconfig.h",
          "boost/config/detail/select_stdlib_config.hpp", "glib-2.0/gobject/gobjectnotifyqueue.c"}},
        {"xlib",
         {"X11/Xlib.h", "X11/Xlibint.h", "X11/XlibConf.h", "cairo/cairo-xlib.h",
          "cairo/cairo-xlib-xrender.h"}},
    };
    // One source serves all the queries, each replacing the last. Whole vectors are compared, so
    // order and count both matter: a fifth match for glibconf would fail the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        s->set_filter(c.query);
        std::vector<std::string> got = top(*s, 5);
        EXPECT_EQ(got, c.top);
    }
}

// The differential with fzf --filter -i --literal: every entry we match it matches too, and every
// entry it matches that we do not has a word of 3 or more letters costing above 50, or hit the
// search limits.
TEST(FuzzyRanking, AgreesWithFzfOnSubsequenceQueries) {
    if (std::system("command -v fzf > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "fzf is not installed";
    const std::string file =
        std::string(LUMARIN_SOURCE_DIR) + "/widgets/testdata/usr_include_paths.txt";
    std::vector<std::string> paths = fixture_paths();
    SP<filter_source> s = goto_anything(paths);
    // A fixed seed with plain % instead of a library distribution gives the same queries on each
    // run and with each standard library.
    std::mt19937 rng(2026);
    fuzzy_scratch scratch;
    size_t costly = 0, limited = 0, both = 0;
    for (int round = 0; round < 12; ++round) {
        // a subsequence of a random path, without fzf's operator characters
        const std::string& from = paths[rng() % paths.size()];
        std::string query;
        // Between 2 and 6 characters are aimed for. Each eligible byte is taken with a chance of
        // about one in three, so a short path can yield fewer, or none.
        size_t len = 2 + rng() % 5;
        for (size_t i = 0; i < from.size() && query.size() < len; ++i) {
            char c = from[i];
            // A quote would also end the quoting of the shell command below, and a lone byte from
            // 0x80 up would be a broken piece of a UTF-8 character.
            if (c == ' ' || c == '\'' || c == '^' || c == '$' || c == '!' || c == '|' ||
                c == '\\' || static_cast<unsigned char>(c) >= 0x80)
                continue;
            if (rng() % 3 == 0)
                query.push_back(c);
        }
        if (query.empty())
            continue;
        SCOPED_TRACE(query);
        // Clearing the filter first starts each round from the same state, whatever the previous
        // query left behind.
        s->set_filter("");
        s->set_filter(query);
        // Sets, because only membership is compared here; the two matchers may rank differently.
        std::set<std::string> ours;
        for (uint32_t r = 0; r < s->hit_count(); ++r)
            ours.insert(s->items()[static_cast<size_t>(s->item_of_row(static_cast<int32_t>(r)))]
                            .text.to_string());

        std::string command = "fzf --filter='" + query + "' -i --literal < '" + file + "'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> theirs;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string l(line);
            if (!l.empty() && l.back() == '\n')
                l.pop_back();
            theirs.insert(l);
        }
        pclose(pipe);

        // This direction allows no exceptions: a match of ours that fzf lacks is a failure.
        for (const std::string& o : ours)
            EXPECT_TRUE(theirs.count(o)) << o;
        fuzzy_query q = fuzzy_query::parse(query, true, false);
        for (const std::string& t : theirs) {
            if (ours.count(t)) {
                ++both;
                continue;
            }
            // Rebuilt with the same arguments as in goto_anything, so the normalized text and
            // bonuses are those the source worked from.
            arena a;
            filter_item item(t, a, true);
            usubstring text = fuzzy_decode(item.normalized, scratch);
            // Copied because fuzzy_score is handed the same scratch that decoded the text.
            std::u32string copy(text.begin, text.end);
            // The scratch is shared by all rounds and its count keeps running, so only a change
            // from this value tells that this entry hit a limit.
            const uint64_t before = scratch.limit_hits;
            bool explained = false;
            for (const fuzzy_word& w : q.words) {
                int cost = fuzzy_score(w.chars, copy, item.bonuses, 0, scratch);
                // Tested before the cost, so an entry that hit a limit is counted there even if
                // its cost is also above 50.
                if (scratch.limit_hits != before) {
                    ++limited;
                    explained = true;
                    break;
                }
                // For a three-letter word 51 explains the miss and 50 does not; a two-letter word
                // costing 80 or a plain no-match explains nothing.
                if (w.chars.size() >= 3 && cost != fuzzy_no_match && cost > 50) {
                    ++costly;
                    explained = true;
                    break;
                }
            }
            EXPECT_TRUE(explained) << t;
        }
    }
    std::printf("matched by both: %zu; only by fzf: %zu for a word costing above 50, %zu at the "
                "search limits\n",
                both, costly, limited);
    // Without this, the test would pass even if neither side matched anything.
    EXPECT_GT(both, 0u);
}

} // namespace
