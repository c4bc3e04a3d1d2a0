/*
 * Ranks a list of items against a typed query and builds the controls that show the resulting
 * rows. A changed query text is scored against the whole list or, when it extends the previous
 * text, against the remaining candidates; the hits are then sorted, cut to the visible rows and
 * announced to the subscriber. The steps share arrays of scores and flags indexed by position in
 * the scored list, so scoring, collecting and sorting must run in that order. Long lists are
 * scored by the calling thread together with a pool of helpers.
 */
#include "filter_source.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "filter_history.h"
#include "filter_label_control.h"
#include "utf8_iterator.h"

namespace {

// One stable counting pass over byte `shift / 8` of key(rank); skipped when every rank has the
// same byte there (the order would not change). Returns whether the ranks moved to `to`.
template <class Key>
bool radix_pass(const filter_rank* from, filter_rank* to, size_t n, unsigned shift, Key key) {
    size_t counts[256] = {};
    for (size_t i = 0; i < n; ++i)
        ++counts[(key(from[i]) >> shift) & 0xFF];
    // An empty input also ends here, since the first count of 0 equals n.
    for (size_t b = 0; b < 256; ++b)
        if (counts[b] == n)
            return false;
    // Turns the counts into the first output position of each byte value: counts 2, 0, 3 become 0,
    // 2, 2.
    size_t offset = 0;
    for (size_t b = 0; b < 256; ++b) {
        size_t c = counts[b];
        counts[b] = offset;
        offset += c;
    }
    // Reading front to back and advancing the position after each write keeps equal bytes in their
    // order, on which the later passes depend.
    for (size_t i = 0; i < n; ++i)
        to[counts[(key(from[i]) >> shift) & 0xFF]++] = from[i];
    return true;
}

// Sorts ascending by a 32-bit key, lowest byte first. Both buffers need room for n ranks, and the
// contents of scratch are lost.
template <class Key> void radix_sort(filter_rank* ranks, filter_rank* scratch, size_t n, Key key) {
    filter_rank* from = ranks;
    filter_rank* to = scratch;
    for (unsigned shift = 0; shift < 32; shift += 8) {
        if (radix_pass(from, to, n, shift, key))
            std::swap(from, to);
    }
    // After an odd number of passes that moved ranks the result lies in scratch. Keys that differ
    // in just one byte, for example, cause one move and so need this copy.
    if (from != ranks)
        std::memcpy(ranks, from, n * sizeof(filter_rank));
}

// Whether the text's last code point is whole: a query ending inside a character decodes to
// U+FFFD there, which its extension does not hold.
bool ends_on_whole_code_point(substring text) {
    // The start value makes an empty text count as whole, so the first query typed after an empty
    // one is treated as an extension.
    char32_t last = 0;
    for (utf8_iterator it(text); !it.done(); it.advance())
        last = it.code_point();
    return last != utf8_iterator::replacement;
}

// Match marks count code points, not bytes, so the prefix is decoded rather than measured by
// pointer difference. The pointer must lie within text.
size_t code_points_before(substring text, const char* at) {
    fuzzy_scratch scratch;
    return fuzzy_decode(substring(text.begin, at), scratch).size();
}

} // namespace

void filter_rank_sort(filter_rank* ranks, filter_rank* scratch, size_t n) {
    // Sorting by index first lets the stable second sort leave equal scores in item order.
    radix_sort(ranks, scratch, n,
               [](const filter_rank& r) { return static_cast<uint32_t>(r.index); });
    // The offset makes negative scores sort before positive ones as unsigned keys: -50 becomes
    // 0x3FFFFFCE, 0 becomes 0x40000000. This holds for scores from -0x40000000 up; lower ones
    // would wrap round to the end.
    radix_sort(ranks, scratch, n,
               [](const filter_rank& r) { return static_cast<uint32_t>(r.score) + 0x40000000u; });
}

// The array sizes are read from m_items, so that member has to be initialised before the arrays.
filter_source::filter_source(std::vector<filter_item> items, std::unique_ptr<arena> bytes,
                             const char* name)
    : m_arena(std::move(bytes)), m_items(std::move(items)),
      m_ranks(new filter_rank[m_items.size() + 1]),
      m_scratch_ranks(new filter_rank[m_items.size() + 1]),
      m_scores(new int32_t[m_items.size() + 1]), m_placeable(new uint8_t[m_items.size() + 1]),
      m_candidates(new int32_t[m_items.size() + 1]), m_label_class(std::string(name) + "_label"),
      m_path_label_class(std::string(name) + "_path_label") {
    // Starts in the state of an empty query: each item is a hit with score 0, in item order, and a
    // candidate for the first real query.
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_ranks[i] = {0, static_cast<int32_t>(i)};
        m_candidates[i] = static_cast<int32_t>(i);
    }
    m_hit_count = m_visible_count = m_candidate_count = static_cast<uint32_t>(m_items.size());
}

filter_source::~filter_source() = default;

void filter_source::set_filter(substring query) {
    if (substring(m_query_text) == query)
        return;
    fuzzy_query parsed =
        fuzzy_query::parse(query, fold_query, m_items.size() < transposition_limit);
    // Must be worked out before m_query_text is overwritten. Going from "ab" to "abc" rescores
    // just the candidates left by "ab"; going back to "ab" needs the full list, because dropped
    // items may match again.
    const bool extends = query.starts_with(m_query_text) && ends_on_whole_code_point(m_query_text);
    m_query_text = query.to_string();
    m_query = std::move(parsed);
    if (extends)
        refilter_hits();
    else
        refilter_all();
}

// Results are stored at position i of the scored list, not at the item's number; collect reads
// them the same way. Ranges that do not overlap write different elements, so several workers can
// run this at once, each with its own scratch.
void filter_source::score_range(size_t first, size_t last, const int32_t* from,
                                fuzzy_scratch& scratch) {
    for (size_t i = first; i < last; ++i) {
        const size_t item = from ? static_cast<size_t>(from[i]) : i;
        bool placeable = true;
        m_scores[i] = m_query.score_item(m_items[item], match_flags, scratch, placeable);
        m_placeable[i] = placeable;
    }
}

void filter_source::collect(const int32_t* from, size_t count) {
    uint32_t hits = 0;
    uint32_t candidates = 0;
    // from may be m_candidates itself: the write position never passes the read position.
    for (size_t i = 0; i < count; ++i) {
        const int32_t item = from ? from[i] : static_cast<int32_t>(i);
        // The two tests are independent: an item that does not match now stays a candidate while
        // it is placeable, so a longer query can still find it. With scores none, -30, none and
        // flags 1, 1, 0 for items 0 to 2, the hits are {1} and the candidates {0, 1}.
        if (m_scores[i] != fuzzy_no_match)
            m_ranks[hits++] = {m_scores[i], item};
        if (m_placeable[i])
            m_candidates[candidates++] = item;
    }
    m_hit_count = hits;
    m_candidate_count = candidates;
}

// Helpers that sleep between scorings. run() hands out [first, last) chunks of a scoring through
// one counter; the calling thread takes chunks too, so a helper the system holds back before it
// wakes costs nothing: it finds every chunk taken and goes back to sleep. run() returns once the
// chunks are all scored and no helper is inside the scoring any more.
class filter_source::scoring_pool {
public:
    using score_fn = std::function<void(size_t first, size_t last, size_t worker)>;

    // Helpers are numbered from 1, because worker 0 is the thread that calls run.
    explicit scoring_pool(size_t helpers) {
        m_threads.reserve(helpers);
        for (size_t t = 1; t <= helpers; ++t)
            m_threads.emplace_back([this, t] { serve(t); });
    }

    ~scoring_pool() {
        {
            // Setting the flag under the mutex keeps a helper from missing the wake-up between
            // testing its condition and falling asleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    size_t workers() const { return m_threads.size() + 1; }

    // Takes one scoring at a time, as the job fields are shared. The chunk must not be 0, or the
    // counter would never reach count.
    void run(size_t count, size_t chunk, const score_fn& score) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_job = &score;
            m_count = count;
            m_chunk = chunk;
            m_next.store(0, std::memory_order_relaxed);
            ++m_generation;
        }
        m_wake.notify_all();
        take_chunks(score, 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        // From here on a helper that wakes late finds no job, so m_busy can only fall. Without
        // this it could pick up a pointer to a function that is gone once run has returned.
        m_job = nullptr;
        m_idle.wait(lock, [this] { return m_busy == 0; });
    }

private:
    void take_chunks(const score_fn& score, size_t worker) {
        for (;;) {
            // With count 1000 and chunk 400 the workers get [0, 400), [400, 800) and [800, 1000);
            // the next one reads 1200 and stops.
            const size_t first = m_next.fetch_add(m_chunk, std::memory_order_relaxed);
            if (first >= m_count)
                return;
            score(first, std::min(m_count, first + m_chunk), worker);
        }
    }

    void serve(size_t worker) {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The generation test keeps a helper that has finished from joining the same job again
            // while m_job is still set.
            m_wake.wait(lock, [&] { return m_stop || (m_job && m_generation != seen); });
            if (m_stop)
                return;
            seen = m_generation;
            const score_fn* score = m_job;
            // Raised under the same lock that read m_job, so run cannot find the pool idle between
            // the two.
            ++m_busy;
            lock.unlock();
            take_chunks(*score, worker);
            lock.lock();
            if (--m_busy == 0)
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    const score_fn* m_job = nullptr;
    uint64_t m_generation = 0;
    size_t m_busy = 0;
    bool m_stop = false;
    // Set under the mutex before the generation changes; read by helpers that saw that generation.
    size_t m_count = 0;
    size_t m_chunk = 1;
    std::atomic<size_t> m_next{0};
    std::vector<std::thread> m_threads;
};

void filter_source::score_all(const int32_t* from, size_t count) {
    size_t threads = 1;
    if (count >= parallel_threshold) {
        if (!m_pool) {
            // hardware_concurrency may return 0 when the number is unknown; the clamp then gives 1
            // and no pool is made. With 4 hardware threads the pool gets 3 helpers.
            const size_t wanted = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
            if (wanted > 1)
                m_pool = std::make_unique<scoring_pool>(wanted - 1);
        }
        if (m_pool)
            threads = m_pool->workers();
    }
    // Each worker needs its own scratch. The vector is grown before the run because the workers
    // index it without a lock.
    while (m_scratch.size() < threads)
        m_scratch.push_back(std::make_unique<fuzzy_scratch>());
    if (threads == 1) {
        score_range(0, count, from, *m_scratch[0]);
        return;
    }
    // Small chunks even out texts of different costs between the threads, and a thread the
    // system holds back in the middle of a chunk keeps little work from the others.
    const size_t chunk = std::clamp<size_t>(count / (threads * 48), 64, 512);
    const scoring_pool::score_fn score = [&](size_t first, size_t last, size_t worker) {
        score_range(first, last, from, *m_scratch[worker]);
    };
    m_pool->run(count, chunk, score);
}

void filter_source::refilter_all() {
    const uint32_t old_visible = m_visible_count;
    if (m_subscriber) {
        m_subscriber->begin_changes();
        m_subscriber->on_rows_removed(0, static_cast<int32_t>(old_visible), false);
    }
    const size_t n = m_items.size();
    // Without words nothing is scored or cut. The candidates are refilled too, since earlier
    // queries may have shrunk them.
    if (m_query.words.empty()) {
        for (size_t i = 0; i < n; ++i) {
            m_ranks[i] = {0, static_cast<int32_t>(i)};
            m_candidates[i] = static_cast<int32_t>(i);
        }
        m_hit_count = m_candidate_count = static_cast<uint32_t>(n);
        m_visible_count = m_hit_count;
    } else {
        score_all(nullptr, n);
        collect(nullptr, n);
        sort_and_cut();
    }
    if (m_subscriber) {
        m_subscriber->on_rows_inserted(0, static_cast<int32_t>(m_visible_count), false);
        m_subscriber->end_changes();
    }
}

// Rescores the candidates, not just the previous hits. The candidate list can only shrink here;
// refilter_all fills it again.
void filter_source::refilter_hits() {
    const uint32_t old_visible = m_visible_count;
    if (m_query.words.empty()) {
        // Only the empty text extends nothing but itself, and it was handled as equal.
        for (uint32_t i = 0; i < m_hit_count; ++i)
            m_ranks[i].score = 0;
    } else {
        score_all(m_candidates.get(), m_candidate_count);
        collect(m_candidates.get(), m_candidate_count);
    }
    sort_and_cut();
    if (m_subscriber) {
        m_subscriber->begin_changes();
        m_subscriber->on_rows_removed(0, static_cast<int32_t>(old_visible), false);
        m_subscriber->on_rows_inserted(0, static_cast<int32_t>(m_visible_count), false);
        m_subscriber->end_changes();
    }
}

// Lower scores are better and come first. Hits past the cut stay in m_ranks, behind the visible
// ones.
void filter_source::sort_and_cut() {
    filter_rank_sort(m_ranks.get(), m_scratch_ranks.get(), m_hit_count);
    m_visible_count = m_hit_count;
    if (cut_off && m_query.longest_word >= 2) {
        // A longest word of 3 gives a limit of -60: of the sorted scores -90, -61, -60, -5 the
        // first two stay visible. The binary search relies on the sort just done.
        const int64_t limit = -20 * static_cast<int64_t>(m_query.longest_word);
        const filter_rank* end =
            std::partition_point(m_ranks.get(), m_ranks.get() + m_hit_count,
                                 [&](const filter_rank& r) { return r.score < limit; });
        m_visible_count = static_cast<uint32_t>(end - m_ranks.get());
    }
}

// Searches the hits past the cut as well, so a result can lie beyond the visible rows. Returns -1
// for an item that is not a hit.
int32_t filter_source::row_of_item(int32_t item_index) const {
    for (uint32_t i = 0; i < m_hit_count; ++i)
        if (m_ranks[i].index == item_index)
            return static_cast<int32_t>(i);
    return -1;
}

// Picks the row chosen earlier for the shortest recorded query that starts with the current text,
// looking at no more than the first 32 visible rows. For "fi", an entry for "fin" beats one for
// "find"; among equal lengths the earlier entry wins. Falls back to row 0.
int32_t filter_source::select_from_history(const filter_history& history) const {
    const uint32_t limit = std::min<uint32_t>(m_visible_count, 32);
    size_t best_length = 2147483647;
    int32_t result = 0;
    for (size_t h = 0; h < history.size(); ++h) {
        const auto& [query, chosen] = history[h];
        if (query.size() >= best_length || !substring(query).starts_with(m_query_text))
            continue;
        for (uint32_t row = 0; row < limit; ++row) {
            if (m_items[static_cast<size_t>(m_ranks[row].index)].text == substring(chosen)) {
                result = static_cast<int32_t>(row);
                // The length is recorded only once the chosen text was found in a row, so an entry
                // whose item is not shown does not block a longer query.
                best_length = query.size();
                break;
            }
        }
    }
    return result;
}

SP<control> filter_source::create_row(int32_t row) {
    if (row < 0 || static_cast<uint32_t>(row) >= m_visible_count)
        return nullptr;
    const filter_item& item = m_items[static_cast<size_t>(m_ranks[static_cast<size_t>(row)].index)];
    const match_mask marks = fuzzy_match_mask(m_query, item, match_flags);
    SP<filter_source_entry_container> container(new filter_source_entry_container(single_line));
    if (single_line) {
        SP<filter_label_control> label(new filter_label_control(false, false));
        label->set_class(m_label_class.c_str());
        label->set_text(item.text);
        label->set_marks(marks);
        container->add_child(label.get());
    } else {
        const substring base = filter_path_basename(item.text);
        // The marks refer to the full text and must be moved to the start of the base name. If
        // that starts at code point 4, mark 5 becomes 1 and marks below 4 are dropped.
        const size_t shift = code_points_before(item.text, base.begin);
        match_mask base_marks;
        for (size_t i = shift; i < match_mask::limit; ++i)
            if (marks.test(i))
                base_marks.set(i - shift);
        SP<filter_label_control> name(new filter_label_control(true, false));
        name->set_class(m_label_class.c_str());
        name->set_text(base);
        name->set_marks(base_marks);
        SP<filter_label_control> path(new filter_label_control(false, false));
        path->set_class(m_path_label_class.c_str());
        path->set_text(item.text);
        path->set_marks(marks);
        // The order matters: layout puts the first child on the upper line.
        container->add_child(name.get());
        container->add_child(path.get());
    }
    container->layout();
    return container;
}

void filter_source_entry_container::layout() {
    // Children come front to back, which is the order they were added in.
    std::vector<SP<control>> labels = children();
    const rect f = frame();
    if (m_single_line) {
        if (labels.empty())
            return;
        control* label = labels[0].get();
        label->resize_to_preferred_if_changed();
        // Leaves 2 units on either side: a label 100 wide and 18 high gives a container of 104 by
        // 18.
        label->set_position({2, 0});
        set_frame({f.x0, f.y0, f.x0 + label->frame().x1 + 2, f.y0 + label->frame().y1});
    } else {
        if (labels.size() < 2)
            return;
        control* first = labels[0].get();
        control* second = labels[1].get();
        first->resize_to_preferred_if_changed();
        second->resize_to_preferred_if_changed();
        // Stacks the labels with a gap of 2 and adds 4 below: labels of 80 by 20 and 120 by 15
        // give a container of 120 by 41.
        first->set_position({0, 0});
        second->set_position({0, first->height() + 2});
        set_frame({f.x0, f.y0, f.x0 + std::max(first->frame().x1, second->frame().x1),
                   f.y0 + std::max(first->frame().y1, second->frame().y1) + 4});
    }
    m_width = width();
}

void filter_source_entry_container::on_theme_changed() {
    // The labels' preferred sizes can change with the theme, so the stored width has to be worked
    // out again.
    layout();
}

size_constraints filter_source_entry_container::get_size_constraints() {
    size_constraints c;
    // Reports the width stored by the last layout, without measuring, and a preferred height of 0.
    c.preferred = {m_width, 0};
    return c;
}
