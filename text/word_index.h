#pragma once
// word_index: a buffer's completion words kept between requests, so that asking for them does not
// walk the text. It splits the token sequence into pieces and words exactly as
// TokenStorage::extract_words does and remembers them per node of the token tree.
//
// Nodes are gathered into groups of about `group_size` code points, each with its word counts.
// A request scores the words of every group within `near_distance` of the caret occurrence by
// occurrence with extract_words' formula (in text order, so the sums are the same to the bit) and
// a farther group's words by their counts over the distance of the group's middle. A buffer
// smaller than `near_distance` therefore ranks exactly as extract_words does. Only the words a
// request can list (long enough, holding the letters asked for) are summed, and only the nodes
// between the near groups' ends are visited.
//
// Catching up after edits reads the storage's node change log: it re-reads the nodes that changed
// and, after each run of them, the following nodes until one begins with the unfinished piece it
// was read with, and splices them in; the groups' counts change by what left and what came. Its
// cost follows the edit, not the text. A whole pass (the first reading, a log that overflowed,
// another storage or separators) compares every node with what was read before (tokens are
// interned, so equal pointers mean equal text, and a node is known by a hash of its token
// pointers) and re-reads the changed ones; over a large buffer it runs in slices between the
// UI's other work. UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "token_storage.h"
#include "usubstring.h"

class TextBuffer;
class arena;

class word_index {
public:
    static constexpr int64_t near_distance = int64_t(1) << 20;
    static constexpr int64_t group_size = int64_t(1) << 18;
    // After a whole pass's walk, the nodes' groups are found this many nodes at a time (about
    // what reading one node costs).
    static constexpr size_t gather_chunk = 256;
    // A group (some hundred nodes) is recounted this many nodes at a time.
    static constexpr size_t count_chunk = 16;

    word_index();
    ~word_index();
    word_index(const word_index&) = delete;
    word_index& operator=(const word_index&) = delete;

    // Whether the buffer changed (text, lexing, storage or separators) since the last catch_up.
    bool stale(TextBuffer& buffer) const;
    // Lexes the whole text and re-reads the nodes whose tokens changed.
    void catch_up(TextBuffer& buffer);
    // The same in slices: goes on for at most `budget` units of work, each about what reading
    // one node costs (a node read, eight nodes compared, the groups of gather_chunk nodes found,
    // count_chunk nodes of a group recounted), past the start of the pass; true when the index is
    // current. The index answers extract_words only between passes, so a caller that needs it
    // finishes the pass (catch_up). An edit between slices makes the pass start over, reusing
    // every node read so far that did not change.
    bool catch_up_some(TextBuffer& buffer, size_t budget);
    // Whether a pass is under way.
    bool catching_up() const { return m_pass != nullptr; }
    // The words as TextBuffer::extract_words lists them (caret outside [0, size]: no caret), from
    // the index as of the last catch_up. The words are copied into `words_arena`. With
    // `must_hold`, only the words that hold each of its code points (lower-cased, in any order):
    // a superset of what a fuzzy match of it, letters swapped or not, can accept.
    void extract_words(int64_t caret, size_t min_length, std::vector<usubstring>& out,
                       arena& words_arena, usubstring must_hold = usubstring());

    // The number of nodes re-read by the last catch_up (tests and benchmarks).
    size_t last_reread() const { return m_last_reread; }
    // Whether the last catch-up read the storage's change log (not a whole pass).
    bool last_from_log() const { return m_last_from_log; }
    // How often edits made the last pass start over.
    size_t last_restarts() const { return m_last_restarts; }
    size_t word_count() const;

private:
    struct piece {
        int64_t u; // relative to the node's start (negative: the piece began in earlier nodes)
        int32_t v; // relative to the node's start (a node holds at most 494 tokens of 255)
        uint32_t first;
    };
    struct node_entry;
    struct group;
    struct dictionary;
    struct pass;

    // Catches up from the storage's node change log, re-reading only the changed nodes and those
    // after them whose unfinished piece changed; false when a whole pass is needed instead.
    bool catch_up_changes(TextBuffer& buffer);
    std::unique_ptr<node_entry> read_node(const TokenStorage::node* n, ustring& carry);
    // Every group's extent again from the node list; groups without nodes go.
    void refresh_extents();
    // Gives a group its (word id, occurrences) list and keeps the postings in step.
    void set_counts(group& g, std::vector<std::pair<uint32_t, uint32_t>> counts);
    void drop_empty_groups();
    void begin_pass(TextBuffer& buffer);
    void end_walk();
    // The extents of the nodes' groups, and the members of the groups to recount, for the nodes
    // from the last gathered one up to `end`.
    void gather(size_t end);
    // Counts the words of the group's nodes from the last counted one up to `end`.
    void count_members(const std::vector<const node_entry*>& nodes, size_t end);
    // Installs the counts of the group whose nodes are all counted.
    void finish_group(group& g);
    void finish_pass(TextBuffer& buffer);

    std::unique_ptr<dictionary> m_words;
    // The nodes in text order, with their starts and groups beside them (kept apart so that the
    // starts shift, and the groups' extents are found, without visiting every entry).
    std::vector<std::unique_ptr<node_entry>> m_nodes;
    std::vector<int64_t> m_starts;
    std::vector<group*> m_owners;
    std::vector<const TokenStorage::node*> m_node_ptrs;
    // The storage's node change log as of the last catch-up.
    uint64_t m_log_position = 0;
    std::vector<std::unique_ptr<group>> m_groups;
    // Per word id, the groups holding it with its occurrences there (the groups' counts turned
    // around), so that a request reads only the listed words' counts.
    std::vector<std::vector<std::pair<group*, uint32_t>>> m_postings;
    // The piece after the last token that ends in a separator (the text's last piece).
    std::vector<uint32_t> m_tail_words;
    int64_t m_tail_u = 0;
    int64_t m_size = 0;
    const void* m_storage = nullptr;
    uint64_t m_serial = 0;
    int32_t m_change_count = -1;
    size_t m_relex_pending = 0;
    // The last catch-up read plain text (still to be lexed).
    bool m_over_plain_text = false;
    bool m_lexed = false;
    ustring m_separators;
    size_t m_last_reread = 0;
    size_t m_last_restarts = 0;
    bool m_last_from_log = false;
    std::unique_ptr<pass> m_pass;
    // Per-request scratch, indexed by word id.
    std::vector<double> m_scores;
    std::vector<uint32_t> m_touched;
    std::vector<uint8_t> m_state;
};
