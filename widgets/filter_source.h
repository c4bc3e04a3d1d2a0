#pragma once
// filter_source: the table model behind every fuzzy-filtered list. It holds a fixed list of
// entries, keeps them ranked by the current query (best first; equal scores in the order given)
// and serves the ranked rows to a table. Typing that extends the query re-scores only the entries
// that could still match: the current hits and those the shorter query placed but found too
// costly (a longer word can be cheaper, e.g. when its last letter starts a word); any other change
// re-scores every entry. Typed and pasted queries so give the same rows. Ranking compares nothing:
// two stable radix sorts over preallocated arrays, so re-ranking allocates nothing per entry. Large
// lists are scored on several threads; the ranking is the same as on one.
//
// UI thread only (the worker threads only score, inside set_filter; between keystrokes they sleep).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "control.h"
#include "fuzzy_match.h"
#include "table_data_source.h"

class filter_history;
class filter_label_control;

struct filter_rank {
    int32_t score;
    int32_t index;
    friend bool operator==(const filter_rank&, const filter_rank&) = default;
};

// Orders ranks[0, n) by (score, index) with two stable 4-pass LSD radix sorts (by index, then by
// score + 0x40000000 as an unsigned number), using scratch[0, n) as the second array.
void filter_rank_sort(filter_rank* ranks, filter_rank* scratch, size_t n);

class filter_source : public table_data_source {
public:
    // Takes the items and the arena that holds their bytes. name gives the theme classes of the
    // labels: name + "_label" and name + "_path_label". Ranked at once with the empty query.
    filter_source(std::vector<filter_item> items, std::unique_ptr<arena> bytes, const char* name);
    ~filter_source() override;

    // ---- table_data_source ----
    void set_subscriber(subscriber* s) override { m_subscriber = s; }
    SP<control> create_row(int32_t row) override;
    int32_t size() override { return static_cast<int32_t>(m_visible_count); }

    // Re-ranks for the query; nothing (and no notification) when it is the current one.
    void set_filter(substring query);
    // The position of the item among all current hits (beyond visible_count for hits under the
    // cut-off), or -1 when it does not match.
    int32_t row_of_item(int32_t item_index) const;
    // The row to preselect for the current query, or 0.
    int32_t select_from_history(const filter_history& history) const;
    // The item shown in a row (row < hit_count).
    int32_t item_of_row(int32_t row) const { return m_ranks[static_cast<size_t>(row)].index; }
    int32_t score_of_row(int32_t row) const { return m_ranks[static_cast<size_t>(row)].score; }

    const std::vector<filter_item>& items() const { return m_items; }
    uint32_t hit_count() const { return m_hit_count; }
    uint32_t visible_count() const { return m_visible_count; }
    const std::string& query_text() const { return m_query_text; }
    const fuzzy_query& query() const { return m_query; }
    const std::string& label_class() const { return m_label_class; }
    const std::string& path_label_class() const { return m_path_label_class; }

    // Set by the owner right after construction.
    bool single_line = false;
    bool fold_query = true;
    bool cut_off = false;
    uint32_t match_flags = 0;

    // Lists below this size are scored on the calling thread alone. A first letter over the
    // command palette's 6,000 entries takes under a millisecond on one thread, while on a busy
    // machine starting and joining the threads took 8 to 30 ms; lists of folders' files (100,000
    // paths) still gain from the threads.
    static constexpr size_t parallel_threshold = 16384;
    // Lists of this size and more get no transposed variants.
    static constexpr size_t transposition_limit = 10000;

private:
    void refilter_all();
    void refilter_hits();
    void sort_and_cut();
    // Scores items[first, last) of the index list (or every item when from is null) into
    // m_scores and m_placeable.
    void score_range(size_t first, size_t last, const int32_t* from, fuzzy_scratch& scratch);
    void score_all(const int32_t* from, size_t count);
    // Keeps as hits the scored entries that match and as candidates those that are placeable.
    void collect(const int32_t* from, size_t count);

    // The scoring threads of a large list, made at its first large scoring and kept until the
    // list goes, so a keystroke starts no thread.
    class scoring_pool;

    subscriber* m_subscriber = nullptr;
    std::unique_ptr<arena> m_arena;
    std::vector<filter_item> m_items;
    std::unique_ptr<filter_rank[]> m_ranks;
    std::unique_ptr<filter_rank[]> m_scratch_ranks;
    std::unique_ptr<int32_t[]> m_scores;
    std::unique_ptr<uint8_t[]> m_placeable;
    // The entries the current query can place (a superset of the hits), in list order.
    std::unique_ptr<int32_t[]> m_candidates;
    uint32_t m_candidate_count = 0;
    uint32_t m_hit_count = 0;
    uint32_t m_visible_count = 0;
    std::string m_query_text;
    fuzzy_query m_query;
    std::string m_label_class;
    std::string m_path_label_class;
    std::vector<std::unique_ptr<fuzzy_scratch>> m_scratch;
    std::unique_ptr<scoring_pool> m_pool;
};

// The row control of a filtered list: one label (single-line rows) or two (the base name above
// the whole text). Its preferred width is the width it laid itself out to.
class filter_source_entry_container : public control {
public:
    explicit filter_source_entry_container(bool single_line) : m_single_line(single_line) {}

    void layout() override;
    void on_theme_changed() override;
    size_constraints get_size_constraints() override;

    bool single_line() const { return m_single_line; }

private:
    bool m_single_line;
    double m_width = 0;
};
