// Fuzzy filtering over every path under /usr (and a million paths made by repeating that list
// under distinct top folders), with goto-anything settings, beside fzf --filter on the same file in
// the same run.
//
// For each query set the query is typed one letter at a time up to six letters: the time of each
// set_filter (p50 and p99 over the rounds), and, for each length from scratch, building the source
// from the list plus one set_filter, against fzf --filter=QUERY for that length (its own threads;
// the process start is included). Memory per item is the source's arena, items and rank arrays.
// fzf is skipped when it is not installed.
//
// Usage: fuzzy_filter_bench [rounds [lists [fzf]]]
//   lists: which lists to run, any of "100k", "usr" and "1m" joined by commas (default all three);
//   fzf: "no" leaves fzf out (the from-scratch table then shows ours only).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "bench_command.h"
#include "filter_source.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Nearest-rank percentile. The vector is taken by value, so sorting leaves the caller's samples in
// the order they were measured. With five samples p 0.5 gives index 0.5 * 4 + 0.5 = 2.5, cut to 2,
// the middle one; p 0.99 gives 4.46, cut to 4, so at the default five rounds the p99 of one length
// equals its max.
double percentile(std::vector<double> v, double p) {
    // Must come before the index is computed: size() - 1 would wrap on an empty vector.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// A TMPDIR that is set but empty counts as unset; otherwise the list files would land in the root
// folder.
std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// One complete, unfiltered source over the paths, the unit of work both tables time or start from.
// The items are made while `bytes` still holds the arena, then both move into the source together,
// since the items' text lies in that arena.
SP<filter_source> build(const std::vector<std::string>& paths) {
    auto bytes = std::make_unique<arena>(1 << 16, 1 << 22);
    std::vector<filter_item> items = make_filter_items(paths, *bytes, true);
    SP<filter_source> s(new filter_source(std::move(items), std::move(bytes), "quick_panel"));
    s->single_line = false;
    s->fold_query = true;
    s->cut_off = false;
    s->match_flags = 0;
    return s;
}

// Samples of one measurement. The starting bounds are chosen so that the first time added replaces
// both; `all` keeps every sample because the median can't be derived from the bounds.
struct range {
    double lo = 1e300, hi = 0;
    std::vector<double> all;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        all.push_back(v);
    }
    double median() const { return percentile(all, 0.5); }
};

// `file` must hold the same paths as `paths`, one per line: fzf reads the file while our source
// takes the vector, and the hit columns are compared side by side. `scratch_queries` limits only
// the from-scratch table; the keystroke table goes through every query.
void run(const char* label, const std::vector<std::string>& paths, const std::string& file,
         int rounds, bool have_fzf, size_t scratch_queries = 5) {
    const char* queries[] = {"stdioh", "gtkwin", "pyinit", "libcso", "xlibh"};
    std::printf("\n== %s: %zu paths, %d rounds ==\n", label, paths.size(), rounds);

    range build_ms;
    size_t memory = 0;
    {
        for (int r = 0; r < rounds; ++r) {
            auto start = clock_type::now();
            SP<filter_source> s = build(paths);
            build_ms.add(ms_since(start));
            // Counted in the first round only, as each round builds from the same list, and after
            // the clock has been read, so walking the items doesn't add to the build time.
            if (r == 0) {
                memory = paths.size() *
                         (sizeof(filter_item) + 2 * sizeof(filter_rank) + sizeof(int32_t));
                // the arena's bytes: text, normalized and bonuses of every item
                size_t bytes = 0;
                for (const filter_item& item : s->items())
                    bytes += item.text.size() + item.normalized.size() + item.bonuses.size();
                memory += bytes;
            }
        }
    }
    std::printf("build: median %.1f ms (range %.1f..%.1f); memory per item %.1f bytes\n",
                build_ms.median(), build_ms.lo, build_ms.hi,
                static_cast<double>(memory) / static_cast<double>(paths.size()));

    std::printf("per keystroke (typed one letter at a time), set_filter ms:\n");
    std::printf("  %-8s %-3s %10s %10s %10s %8s\n", "query", "len", "p50", "p99", "max", "hits");
    std::vector<double> all_keys;
    for (const char* q : queries) {
        // Seven slots let a query length from 1 to 6 serve directly as the index; slot 0 stays
        // empty.
        std::vector<std::vector<double>> per_len(7);
        std::vector<uint32_t> hits(7);
        // One source serves all rounds of a query, so building it stays out of the keystroke
        // times.
        SP<filter_source> s = build(paths);
        for (int r = 0; r < rounds; ++r) {
            // Clears the previous round's full query, untimed, so that the first letter is again
            // typed into an empty filter.
            s->set_filter("");
            // The second bound matters for "xlibh", which stops at 5; the printing loop below
            // repeats it so that no row appears for a length never run.
            for (size_t len = 1; len <= 6 && len <= std::string(q).size(); ++len) {
                auto start = clock_type::now();
                s->set_filter(std::string(q, len));
                double t = ms_since(start);
                per_len[len].push_back(t);
                all_keys.push_back(t);
                hits[len] = s->hit_count();
            }
        }
        for (size_t len = 1; len <= 6 && len <= std::string(q).size(); ++len)
            std::printf("  %-8s %-3zu %10.2f %10.2f %10.2f %8u\n", q, len,
                        percentile(per_len[len], 0.5), percentile(per_len[len], 0.99),
                        percentile(per_len[len], 1.0), hits[len]);
    }
    // Pooled over all queries and lengths: four queries of six lengths and one of five give 29
    // samples a round, 145 in five rounds.
    std::printf("  all keystrokes: p50 %.2f ms, p99 %.2f ms\n", percentile(all_keys, 0.5),
                percentile(all_keys, 0.99));

    std::printf("from scratch, build + set_filter vs fzf --filter (ms, median [range]):\n");
    std::printf("  %-8s %-3s %26s %26s %8s %8s\n", "query", "len", "ours", "fzf", "ours#", "fzf#");
    for (size_t qi = 0; qi < scratch_queries && qi < std::size(queries); ++qi) {
        const char* q = queries[qi];
        for (size_t len = 1; len <= 6 && len <= std::string(q).size(); ++len) {
            const std::string query(q, len);
            range ours, theirs;
            uint32_t our_hits = 0;
            size_t fzf_hits = 0;
            // Each round builds a new source, so no result of an earlier query can shorten this
            // one. Ours and fzf take turns within a round, which spreads a change in the machine's
            // load over both.
            for (int r = 0; r < rounds; ++r) {
                auto start = clock_type::now();
                SP<filter_source> s = build(paths);
                s->set_filter(query);
                ours.add(ms_since(start));
                our_hits = s->hit_count();
                if (have_fzf) {
                    auto fstart = clock_type::now();
                    std::string out =
                        bench_command_output("fzf --filter='" + query + "' < '" + file + "'");
                    // The time is taken before the output's lines are counted, so the counting
                    // isn't charged to fzf.
                    theirs.add(ms_since(fstart));
                    fzf_hits = static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
                }
            }
            char a[64], b[64] = "skipped";
            std::snprintf(a, sizeof a, "%.1f [%.1f..%.1f]", ours.median(), ours.lo, ours.hi);
            if (have_fzf)
                std::snprintf(b, sizeof b, "%.1f [%.1f..%.1f]", theirs.median(), theirs.lo,
                              theirs.hi);
            std::printf("  %-8s %-3zu %26s %26s %8u %8zu\n", q, len, a, b, our_hits, fzf_hits);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that isn't a number; the lower bound turns that into one round, so
    // every measurement has a sample.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string lists = argc > 2 ? argv[2] : "100k,usr,1m";
    // A plain substring test, so the order of the names doesn't matter: "1m,usr" picks the same
    // lists as "usr,1m".
    auto wanted = [&](const char* list) { return lists.find(list) != std::string::npos; };
    // The closing `true` makes the command succeed even when find meets folders it can't read.
    std::string listing = bench_command_output("find /usr 2>/dev/null; true");
    std::vector<std::string> paths;
    // Splits at newlines, dropping empty lines and keeping a last line that lacks its newline.
    // "a\n\nb" gives "a" and "b"; `start` then becomes 5, past the size of 4, which ends the loop.
    for (size_t start = 0; start < listing.size();) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        if (end > start)
            paths.emplace_back(listing, start, end - start);
        start = end + 1;
    }
    const bool fzf_wanted = !(argc > 3 && std::string(argv[3]) == "no");
    const bool have_fzf = fzf_wanted && !bench_command_output("command -v fzf").empty();
    if (fzf_wanted && !have_fzf)
        std::printf("fzf is not installed: its columns are skipped\n");

    const std::string dir = temp_dir();
    // Returns the name so the call can stand as an argument of run. The stream is closed when the
    // lambda returns, so the whole list is in the file before fzf opens it.
    auto write = [&](const std::vector<std::string>& list, const std::string& name) {
        std::ofstream out(name);
        for (const std::string& p : list)
            out << p << '\n';
        return name;
    };

    std::vector<std::string> first(paths.begin(),
                                   paths.begin() + std::min<size_t>(paths.size(), 100000));
    if (wanted("100k"))
        run("first 100,000 paths under /usr", first,
            write(first, dir + "/fuzzy_filter_bench_100k.txt"), rounds, have_fzf);
    if (wanted("usr"))
        run("every path under /usr", paths, write(paths, dir + "/fuzzy_filter_bench_usr.txt"),
            rounds, have_fzf);
    // Removing a file that was never written merely fails, and the result is ignored, so the lists
    // that ran needn't be tracked.
    if (!wanted("1m")) {
        std::remove((dir + "/fuzzy_filter_bench_100k.txt").c_str());
        std::remove((dir + "/fuzzy_filter_bench_usr.txt").c_str());
        return 0;
    }

    std::vector<std::string> million;
    million.reserve(1000000);
    for (int copy = 0; million.size() < 1000000; ++copy)
        for (const std::string& p : paths) {
            if (million.size() == 1000000)
                break;
            // The copy number keeps repeated paths distinct. With 300,000 paths, copies 0 to 2 go
            // in whole and copy 3 gives its first 100,000.
            million.push_back("/copy" + std::to_string(copy) + p);
        }
    // Only the first two queries are run from scratch here, since each round of each length builds
    // a million items anew.
    run("1,000,000 paths", million, write(million, dir + "/fuzzy_filter_bench_1m.txt"), rounds,
        have_fzf, 2);
    std::remove((dir + "/fuzzy_filter_bench_100k.txt").c_str());
    std::remove((dir + "/fuzzy_filter_bench_usr.txt").c_str());
    std::remove((dir + "/fuzzy_filter_bench_1m.txt").c_str());
    return 0;
}
