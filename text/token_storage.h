#pragma once
// TokenStorage: the whole text of one buffer as a sequence of interned tokens.
//
// A token is an immutable `TokenRecord` of at most 255 code points with the scope the lexer gave
// it; identical tokens (same code points, scope and lexer start state) share one record, allocated
// from an arena and freed only with the storage. The sequence lives in the nodes of a red-black
// tree (token_tree.h) whose nodes also form a list in text order and carry character and newline
// counts, so positions, rows and sizes are found by one descent. An edit re-lexes the whole lines
// it touches at once, and further lines whose lexer state changed are queued for later; with
// deferred lexing, each edit of a batch inside one short line only splices its code points into
// the tokens there and queues the line itself. Whatever reads tokens lexes the queued lines it
// reaches first (tokenize_up_to), so tokens read always equal those of a full lex.
//
// Plain text: a large text can go in without being lexed (begin_plain_text). From the plain start
// to the end, each line is cut into plain tokens (runs of word characters, runs of blanks, other
// code points one by one) in the syntax's main scope, the first carrying a start state no lexer
// returns; edits there cut their lines the same way. Lexing then goes forward from the plain
// start: lex_pending in idle time, or a reader whose limit lies within `plain_reach` of it. A
// reader further on gets the plain tokens (the scope queries and the drawing report those as the
// text's scopes), so that the end of a large text is shown and edited at once.
//
// All positions are code-point offsets from the start of the text. Out-of-range positions are
// clamped by the queries and ignored by the edits; nothing here reports an error.
//
// Token invariants, relied on by every user of the storage:
// - a LF is always a token by itself, so every line begins with a new token;
// - the first visible token of every line carries the lexer state at the start of that line;
// - phantom tokens (flag 8) have length 0: they take no position and iteration skips them.
//
// Threading: one thread at a time uses a storage (the UI thread, or the reader thread that fills a
// fresh storage nobody else sees yet). Only the `SyntaxLexer` is shared; its lock is held around
// every compile check and lexing run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "layout_tracker.h"
#include "line_ending.h"
#include "ref_counted.h"
#include "spelling.h"
#include "substring.h"
#include "syntax_lexer.h"
#include "usubstring.h"

struct SelectionRegion;
class RegionSet;
class PhantomObject;
class ScopeSelector;
class ScopeSelectorList;
struct hit_node_cache;

// One distinct token. Never changed after creation except `width` and `misspelled_mask`. The code
// points follow the fixed fields; the start state, when present, lies in the 8 bytes in front.
struct TokenRecord {
    static constexpr uint8_t flag_whitespace = 1;   // only blanks and TABs (or empty)
    static constexpr uint8_t flag_source_known = 2; // flag_source holds the scope's verdict
    static constexpr uint8_t flag_source = 4;       // the scope is source code
    static constexpr uint8_t flag_phantom = 8;      // an inline object, length 0
    static constexpr uint8_t flag_start_state = 16; // a start state lies in front
    static constexpr uint8_t flag_has_tab = 32;     // holds a TAB

    const interned_scope* scope;
    // Advance in the storage's measuring font; 0 for a token starting with TAB or without a font.
    float width;
    uint8_t flags;
    uint8_t length;
    // Bit i: the i-th word of the token is misspelled (first 16 words only).
    uint16_t misspelled_mask;

    const char32_t* chars() const { return reinterpret_cast<const char32_t*>(this + 1); }
    usubstring text() const { return usubstring(chars(), chars() + length); }
    const LexerState* start_state() const {
        return (flags & flag_start_state) ? reinterpret_cast<const LexerState* const*>(this)[-1]
                                          : nullptr;
    }
    bool is_phantom() const { return (flags & flag_phantom) != 0; }
    // A line end: a token whose first code point is LF (it is then the LF alone).
    bool is_line_end() const { return length != 0 && chars()[0] == U'\n'; }
};
static_assert(sizeof(TokenRecord) == 16, "code points start right after the fixed fields");

// A phantom token: a record of length 0 (flag_phantom only, the syntax's main scope) that stands
// for an inline object in the token sequence. Owned by its entry in the storage's phantom list.
struct PhantomToken {
    TokenRecord record;
    // 0 inline, 1 below the row from its x, 2 a block across the row.
    uint8_t layout_kind = 0;
    PhantomObject* object = nullptr;
};

// One phantom of the storage's sorted phantom list.
struct PhantomEntry {
    // a <= b.
    int64_t a = 0;
    int64_t b = 0;
    // The region was not empty when added: an edit that collapses it removes the phantom.
    bool remove_when_empty = false;
    // An empty region does not move behind text inserted at its position.
    bool stays_before_insert = true;
    const atom* key = nullptr;
    uint64_t id = 0;
    std::unique_ptr<PhantomToken> token;

    PhantomEntry();
    PhantomEntry(PhantomEntry&&) noexcept;
    PhantomEntry& operator=(PhantomEntry&&) noexcept;
    // Destroys the object with the token.
    ~PhantomEntry();
};

// A run of tokens {a, b} with the scope of its first token (TokenStorage::scope_run).
struct token_scope_run {
    int64_t a = 0;
    int64_t b = 0;
    double xpos = -1.0;
    const interned_scope* scope = nullptr;
};

// The nodes' records of TokenStorage::positions_at_points kept from one batch to the next (the
// pointer moves of one drag): they stand while the storage's text and layouts are as they were,
// and are forgotten at the first batch after any change.
class kept_hit_records {
public:
    kept_hit_records();
    ~kept_hit_records();
    kept_hit_records(const kept_hit_records&) = delete;
    kept_hit_records& operator=(const kept_hit_records&) = delete;

private:
    friend class TokenStorage;
    std::unique_ptr<hit_node_cache> m_cache;
    uint32_t m_layout_index = 0;
    uint64_t m_layout_epoch = 0;
};

class TokenStorage final : public LayoutTracker {
public:
    struct node; // token_tree.h

    // How find, find_all and find_all_in_regions read the pattern, combined with |.
    enum search_flags : uint32_t {
        // The pattern is a regular expression, matched with case.
        search_regex = 0,
        // Every character of the pattern matches itself.
        search_literal = 0x1,
        // Case is folded with codepoint_to_lower on both sides.
        search_ignore_case = 0x2,
    };
    friend constexpr search_flags operator|(search_flags a, search_flags b) {
        return search_flags(uint32_t(a) | uint32_t(b));
    }

    // A position inside the token sequence, one code point at a time. The end of the text is
    // {last node, its token count, 0}. An iterator stays valid only until the next edit. The tree
    // operations below take iterators that stand on a token boundary (offset 0).
    struct iterator {
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const char32_t*;
        using reference = char32_t;

        const TokenStorage* storage = nullptr;
        node* current = nullptr;
        uint32_t index = 0;
        int32_t offset = 0;
        int64_t position = 0;

        // One code point forward, skipping phantom tokens; at the end it stays there.
        iterator increment();
        // One code point back, skipping phantom tokens; at the first code point it stays there.
        iterator decrement();

        const TokenRecord* token() const;
        bool at_end() const;
        // The code point here; 0 at the end.
        char32_t operator*() const;
        iterator& operator++() {
            increment();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            increment();
            return old;
        }
        iterator& operator--() {
            decrement();
            return *this;
        }
        iterator operator--(int) {
            iterator old = *this;
            decrement();
            return old;
        }
        // Iterators of one storage are equal when they stand at the same position.
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.position == b.position;
        }
    };

    // An empty text (one empty node) lexed with `syntax` (never null), styled by `styler` (which
    // may be null).
    TokenStorage(SP<SyntaxLexer> syntax, SP<StyleCache> styler);
    ~TokenStorage() override;
    TokenStorage(const TokenStorage&) = delete;
    TokenStorage& operator=(const TokenStorage&) = delete;

    // --- Text queries -----------------------------------------------------------------------
    // Number of code points.
    int64_t size() const;
    // The same length as kept with every edit, without refreshing the tree's counts as size()
    // does (a descent needs them fresh; a clamp does not).
    int64_t length() const { return m_total_characters; }
    // The text between the region's ends, ordered and clamped to [0, size].
    ustring substr(const SelectionRegion& region) const;
    ustring substr(int64_t begin, int64_t end) const;
    ustring text() const;
    // Hands the code points between `begin` and `end` (ordered and clamped to [0, size]) to
    // `take` in order, as they lie in the tokens (one call per token or part of one), without
    // copying them; nothing is lexed. The pieces are valid only during the call.
    void read_pieces(int64_t begin, int64_t end, const std::function<void(usubstring)>& take) const;
    // The code point at `pos`; 0 when pos < 0 or pos >= size.
    char32_t char_at(int64_t pos) const;
    // `pos` clamped to [0, size]; row = LFs before it, col = code points since the last LF.
    void rowcol(int64_t pos, int32_t& row, int32_t& col) const;
    // The visual column of `pos` (clamped) in its line: every code point from the line start
    // counts 1, except a TAB, which advances to the next multiple of `tab_size` (at least 1).
    // Tokens without a TAB are counted by their length.
    int64_t visual_column(int64_t pos, int32_t tab_size) const;
    // The same counted on from `from` (on the line of `pos`, at or before it), whose visual
    // column is `from_column`. With `checkpoints`, the token starts passed about every
    // column_checkpoint_spacing code points after the last point listed are appended.
    struct column_checkpoint {
        int64_t position = 0;
        int64_t column = 0;
    };
    static constexpr int64_t column_checkpoint_spacing = 16384;
    int64_t visual_column_from(int64_t from, int64_t from_column, int64_t pos, int32_t tab_size,
                               std::vector<column_checkpoint>* checkpoints = nullptr) const;
    // A number no other storage of the process has had (a storage replaced by a reload may
    // reuse the old one's address).
    uint64_t serial() const { return m_serial; }
    // The position just after the row-th LF (row >= 1); -1 when the text has fewer LFs; 0 for
    // row <= 0.
    int64_t find_row_start(int32_t row) const;
    // Appends the position of every LF in [lo, hi) (clamped) to `out`, in order. A LF is a token
    // of its own and every node counts its LFs, so nodes without one are passed over whole and no
    // code point is read.
    void line_feed_positions(int64_t lo, int64_t hi, std::vector<int64_t>& out) const;
    // Whether [lo, hi) (clamped) holds a LF. Walks from the seek cache over whole nodes as
    // line_feed_positions does, so an edit's few code points (the cache stands on them already)
    // cost no descent; a long range is answered by two descents instead.
    bool has_line_feed(int64_t lo, int64_t hi) const;

    // --- Edits (called through TextBuffer, which records undo and moves regions) ---------------
    // Inserts `text` at `pos`; an empty text or a position outside [0, size] changes nothing.
    void insert(int64_t pos, usubstring text);
    // Replaces the region (either orientation) by `text`; a region reaching outside [0, size]
    // changes nothing. Erasing is replacing by an empty text.
    void replace(const SelectionRegion& region, usubstring text);
    void replace(int64_t begin, int64_t end, usubstring text);
    // Removes every token, record and queued re-lex; syntax, styler and file state stay.
    void clear();

    // The shared record for (code points, scope, start state), created when missing.
    TokenRecord* intern_token(usubstring chars, const interned_scope* scope,
                              const LexerState* start_state);
    // Makes room in the intern table for `records` records at once, so that filling a storage
    // whose size is known in advance does not grow the table step by step.
    void reserve_records(uint64_t records);
    // Drops the records no token uses any more (edits do it on their own once such records
    // outweigh the used ones by `record_garbage_allowance` and more). The used records move:
    // record pointers taken before are stale afterwards, as after any edit.
    void compact_records();
    // compact_records when the records no token uses outweigh the live ones well; outside a
    // batch only (a batch checks at its end). What no token uses is bounded from above by the
    // records of the tokens edits removed since the last compaction: a text that only grows
    // (an output panel following a build) leaves none and is never compacted.
    void compact_when_garbage();
    static constexpr size_t record_garbage_allowance = size_t{64} << 20;
    // Bytes of the records in the arena (all of them, and those in use at the last compaction).
    size_t record_bytes() const { return m_record_bytes; }

    // --- Lexing (whole lines only) ---------------------------------------------------------
    // Lexes `buffer` (whole lines; the last may lack its LF) from `state` and inserts its tokens at
    // `at`, whose text position is `start`. Queues the next line when its stored start state is
    // not the state the buffer ends in.
    void lex_and_insert(iterator at, int64_t start, const LexerState* state, usubstring buffer);
    // Interns the spans (pointing into one buffer that starts at text position `start`) and
    // inserts their records at `at`; returns the iterator just after them.
    iterator insert_lexed_tokens(iterator at, int64_t start, const std::vector<LexToken>& spans);
    // Line starts whose stored start state may be stale, ascending, without duplicates.
    const std::vector<int64_t>& relex_queue() const { return m_relex_queue; }
    void queue_relex(int64_t pos);
    // Before the tokens of [a, b) are replaced: drops queued positions in (a, b] and moves later
    // ones by a - b.
    void unqueue_range(int64_t a, int64_t b);

    // Re-lexes from the queued line start `pos` (and the line before it) until the lexer state at a
    // line end equals the state stored in the next line, or the text ends (false), or a line ends
    // past `limit` (true). `end` receives the position after the last line lexed.
    // With `unlexed`, the line at `pos` is lexed whatever the states say; without `stale`, lexing
    // starts at `pos` itself, whose stored start state is right.
    // A run reaching the plain start lexes on into the plain text only when `limit` lies within
    // `reach` of it.
    bool relex_from(int64_t pos, int64_t limit, int64_t& end, bool stale = true,
                    bool unlexed = false, int64_t reach = plain_reach);
    // Runs the queued re-lexing that correct tokens up to `limit` need; a run cut off by the limit
    // stays queued at its end. Plain text is lexed only when `limit` lies within `reach` of the
    // plain start; otherwise the tokens from there on stay plain.
    static constexpr int64_t plain_reach = int64_t{1} << 15;
    void tokenize_up_to(int64_t limit, int64_t reach = plain_reach);
    // Lines whose tokens an edit spliced without lexing (deferred lexing), by their starts,
    // ascending, without duplicates. Their first tokens keep the start state they had.
    const std::vector<int64_t>& unlexed_lines() const { return m_unlexed_lines; }
    // Whether some tokens may still differ from a full lex (a queued line of either kind).
    bool lexing_pending() const;
    // The first position whose tokens may still differ from a full lex (the earliest line of
    // either queue), or size() when neither holds one.
    int64_t first_pending_position() const;
    // Runs the queued lexing from the first queued line through about `budget` code points more
    // (at least one line), plain text included; true when lexing is still pending afterwards.
    // For idle time.
    bool lex_pending(int64_t budget);
    // A slice of idle lexing bounded by time as well: `clock` reads seconds, and the slice, the
    // storing of its tokens and the layouts they change included, should take at most `seconds`.
    // Lexing stops at the first line end `check_every` code points or more after the last look
    // at the clock where the time spent, and what storing the tokens lexed so far is expected to
    // take (as the slices before took it), reach the bound; at least one line is lexed.
    static constexpr int64_t lex_time_check = 256;
    struct lex_time_bound {
        std::function<double()> clock;
        double seconds = 0;
        int64_t check_every = lex_time_check;
    };
    bool lex_pending(int64_t budget, const lex_time_bound& bound);
    // From here on the text from the start of the last line to the end, and whatever is inserted
    // there, goes in as plain tokens to be lexed later (see the header comment). Texts of more
    // than `plain_text_threshold` code points are loaded this way, and set_syntax re-lexes them
    // this way too.
    void begin_plain_text();
    static constexpr int64_t plain_text_threshold = int64_t{4} << 20;
    // Whether some text is still plain, and where it starts (a line start); no_plain_text when
    // none is.
    static constexpr int64_t no_plain_text = INT64_MAX;
    bool has_plain_text() const { return m_plain_start != no_plain_text; }
    int64_t plain_start() const { return m_plain_start; }
    // The start state the first token of a plain line carries: no lexer gives it.
    static const LexerState* plain_state();
    // Colours plain text shown far from the plain start before the forward lexing gets there:
    // the plain lines among those from `lex_ahead_lead` code points before `from` through `to`
    // are lexed, the first from the grammar's initial state at a line start, the others from
    // the state the line before ends in, at most `lex_ahead_limit` code points a call. Their
    // tokens stay pending (they lie past the plain start, and the forward lexing lexes them
    // again when it gets there), so that tokens before first_pending_position() still equal a
    // full lex. Nothing happens when `to` lies within `reach` of the plain start: reads lex
    // there properly. For a paint, before it reads the tokens of the rows it shows. True when
    // some line was lexed.
    static constexpr int64_t lex_ahead_lead = 8192;
    static constexpr int64_t lex_ahead_limit = int64_t{1} << 16;
    bool lex_ahead(int64_t from, int64_t to, int64_t reach = plain_reach);
    // With deferred lexing on, an edit inside an edit batch that stays inside one line of at most
    // `max_unlexed_line_length` code points (before and after), has no LF in its text, leaves the
    // line not empty and meets no phantom changes the tokens of that line in place (the text
    // joins the token before it, or the first of the line) and queues the line in
    // unlexed_lines(); every other edit, and every edit outside a batch, lexes at once. Off by
    // default.
    void set_deferred_lexing(bool on) { m_deferred_lexing = on; }
    bool deferred_lexing() const { return m_deferred_lexing; }
    static constexpr int64_t max_unlexed_line_length = 4096;
    // Brackets edits made line after line from the last to the first (as
    // TextBuffer::apply_edits makes them) or from the first to the last (an undo): inside, and
    // only there, deferred lexing splices lines, collects them and moves the queues once at the
    // end, instead of once per edit. Edits in another order, or that lex at once, work too, only
    // slower. Open one only around more than one edit. Calls nest; the outermost end finishes the
    // batch. `edits`, when known, is how many edits are coming: room for their lines is made
    // once, not by growing as they come.
    // Each spliced line takes a record of its own, so the intern table is grown for them once.
    void begin_edit_batch(size_t edits = 0) {
        if (m_batch_depth++ == 0 && edits > 0)
            make_batch_room(edits);
    }
    void end_edit_batch();
    // Lexes the whole text again with `syntax` (nothing when it is the same handle); every phantom
    // is destroyed when the syntax changes. A text over plain_text_threshold becomes plain text,
    // lexed later.
    void set_syntax(SP<SyntaxLexer> syntax);
    void relex_all();

    // --- Searching (token_storage_search.cpp) ------------------------------------------------
    // Literal patterns of 1 to 63 code points are scanned bit-parallel over the tokens; everything
    // else runs boost.regex over the storage in place. Results are {match start, match end}. With
    // `format` and `replacements`, each reported match appends its replacement (the format
    // unchanged for literal searches, else boost's format syntax). All three throw RegexError
    // ("<reason> in regular expression <pattern>") when the pattern does not compile or matching
    // fails; matches reported before a matching failure stay in the output.
    //
    // The first match starting at or after `pos` (clamped), or {-1, -1}.
    SelectionRegion find(const ustring& pattern, search_flags flags, int64_t pos,
                         const ustring* format = nullptr,
                         std::vector<ustring>* replacements = nullptr) const;
    // Every match in the text, appended to `out` in order, never merged.
    void find_all(const ustring& pattern, search_flags flags, RegionSet& out,
                  const ustring* format = nullptr,
                  std::vector<ustring>* replacements = nullptr) const;
    // Every match inside each region (clamped, ordered), region by region; each region's start
    // counts as the start of a text, a line and a word.
    void find_all_in_regions(const ustring& pattern, search_flags flags,
                             const std::vector<SelectionRegion>& regions, RegionSet& out,
                             const ustring* format = nullptr,
                             std::vector<ustring>* replacements = nullptr) const;

    // --- Scope queries (token_storage_scopes.cpp) -----------------------------------------------
    // A run of tokens from the selector queries: {a, b} with the scope of its first token, or with
    // the index of the selector that chose it.
    using scope_run = token_scope_run;
    struct selector_run {
        int64_t a = 0;
        int64_t b = 0;
        double xpos = -1.0;
        int32_t index = -1;
    };
    // The scope at `pos` (the last code point's at the size); the syntax's main scope on an empty
    // text. Lexes up to `pos` first.
    const interned_scope* scope_at(int64_t pos);
    const interned_scope* scope_of(const iterator& it) const;
    // The score of the selector text against the scope at `pos`; 0 for no match.
    uint64_t score_selector(int64_t pos, substring selector);
    // The region around `pos` (or `pos` - 1 unless at_position) that belongs to one scope.
    SelectionRegion extract_scope(int64_t pos, bool at_position);
    // Every visible token from the one holding the region's lower end through the first reaching
    // its upper end.
    std::vector<scope_run> tokens_in_region(const SelectionRegion& region);
    // The start of the next (or previous) token within `limit` whose scope the selector matches;
    // -1 when none.
    int64_t find_scope_match(int64_t pos, substring selector, bool forward, int64_t limit);
    // Runs of adjacent tokens chosen by `include` and not by `exclude`.
    void find_by_selector(const ScopeSelectorList& include, const ScopeSelectorList& exclude,
                          std::vector<scope_run>& out);
    void find_by_selector_index(const ScopeSelectorList& include, const ScopeSelectorList& exclude,
                                std::vector<selector_run>& out);
    // The styler's style for a scope path given as text (interned in the syntax's table, which
    // is compiled first when needed); null without a styler.
    const Style* style_for_scope_string(substring scope);

    // --- Word lists for completion (token_storage_words.cpp) --------------------------------
    // Both lex the whole text first and split it at " \t\n" and `separators`. A caret outside
    // [0, size] (such as -1) means no caret. Highest score first; equal scores in descending word
    // order (words ordered by their code points, a proper prefix first).
    //
    // Every distinct word shorter than 256 code points and at least `min_length` long. A piece of
    // text between separators (a '-' stays inside it, not at its ends) adds 1 / its end's distance
    // from the caret to each of its words (1 without a caret); the piece holding the caret adds
    // nothing. The words are copied into `words_arena` and live as long as it does.
    void extract_words(usubstring separators, size_t min_length, int64_t caret,
                       std::vector<usubstring>& out, arena& words_arena);
    // The tokens longer than `prefix` that begin with it (trailing separators removed), except
    // one holding the caret; each occurrence adds (1 - its start's distance from the caret / the
    // size) squared, or 1 without a caret.
    void extract_completions(int64_t caret, usubstring prefix, usubstring separators,
                             std::vector<ustring>& out);

    // --- Phantoms ----------------------------------------------------------------------------
    // Places `object` (owned from now on) at `region` (normalised and clamped) and re-lexes the
    // line holding its lower end; returns that line's region.
    SelectionRegion add_phantom(const atom* key, uint64_t id, const SelectionRegion& region,
                                std::unique_ptr<PhantomObject> object, uint8_t layout_kind);
    // Remove the matching phantoms, re-lex each of their lines once, and destroy them.
    void erase_phantoms_by_key(const atom* key);
    void erase_phantoms_by_id(uint64_t id);
    // Only phantoms whose region is empty and lies at `pos`.
    void erase_phantoms_at(int64_t pos);
    // Sorted by (a, b); equal regions keep their insertion order.
    const std::vector<PhantomEntry>& phantoms() const { return m_phantoms; }
    // Re-lexes the line holding `pos` with the phantoms that fall in it; returns the line's region.
    SelectionRegion relex_line(int64_t pos);

    SyntaxLexer* syntax() const { return m_syntax.get(); }
    StyleCache* styler() const { return m_styler.get(); }
    // Makes `styler` the colour scheme of every node.
    void set_styler(SP<StyleCache> styler);

    // --- File state ------------------------------------------------------------------------
    // "Unix" (LF) until a file or the settings decide.
    line_ending_kind line_endings = line_ending_unix;
    bool line_endings_unset = true;
    // The file's encoding; undefined until a load or a save decides.
    encoding_id encoding = encoding_undefined;
    // What a save of a new file uses.
    encoding_id default_encoding = encoding_utf8;

    // --- Spelling (token_storage_spelling.cpp) -----------------------------------------------
    // The selector text of a new storage: prose, strings and comments, not code.
    static const char* const default_spelling_selector;
    // Checks the words of the tokens whose scope `selector` selects with `checker` (null turns
    // spell checking off). When the checker or the selector text differs from the current one,
    // every record gets its mask again and every node recounts; otherwise nothing happens. A
    // selector text that does not parse selects nothing.
    void set_spelling(SP<SpellChecker> checker, substring selector);
    // Recomputes every mask and count unconditionally: the dictionary's words changed.
    void recheck_spelling();
    // Appends every misspelled word, in text order, as the region {start, end}; never merged.
    // Tokens not re-lexed yet (tokenize_up_to) are reported with the scopes they have.
    void misspelled_regions(RegionSet& out) const;
    // The number of misspelled words in the text.
    int32_t misspelled_count() const;
    SpellChecker* spell_checker() const { return m_spell_checker.get(); }
    const std::string& spelling_selector_text() const { return m_spelling_selector_text; }

    // --- Layouts -----------------------------------------------------------------------------
    // Registers a layout and lays the whole text out for it at once.
    layout_handle add_layout(const layout_record& record) override;
    void remove_layout(uint32_t index) override;
    MeasuringFont* measuring_font() const { return m_measuring_font; }
    // Whether the token's scope is source code (the selector "source - comment"); the verdict is
    // cached in the record's flags. The layout walk indents wrapped source code one tab further.
    static bool matches_source_code(TokenRecord* record);

    // --- Layout queries (token_storage_layout_queries.cpp) -----------------------------------
    // All take a layout index; an index that names no layout gives (0, 0) and 0. Positions are
    // clamped to [0, size]. A point of a position is where its code point begins: x, and the top
    // of its row plus the line padding top (when positive). A position just after a phantom is
    // shown before the phantom; positions inside a fold are shown after the fold's marker.
    layout_xy layout_point(uint32_t layout_index, int64_t pos);
    // Lays out the nodes edits left pending, as they are lexed now (lines queued for re-lexing
    // keep their tokens until a query or the drawing reaches them), and refreshes the layout and
    // count aggregates, so that the root's blocks describe the whole text. Lexes nothing.
    void update_layouts();
    // As layout_point, except that a position where a row wraps is shown at the start of the lower
    // row when that is nearer `preferred_x` (-1.0: no preference).
    layout_xy layout_point_with_xpos(uint32_t layout_index, int64_t pos, double preferred_x);
    // The position under `point`: on the row whose middle is nearest the point's y among those
    // `mode` allows, the code-point boundary nearest x - 1. When no row qualifies: the size when
    // y > 0, else 0. A NaN or infinite y gives 0 or the size.
    int64_t position_at_point(uint32_t layout_index, layout_xy point, hit_row_mode mode);
    // position_at_point of each of `count` points into `out`, laying out each node the tests reach
    // once for the whole batch (a column of rows costs about one walk over them, not one a row).
    void positions_at_points(uint32_t layout_index, const layout_xy* points, size_t count,
                             hit_row_mode mode, int64_t* out);
    // The same with the node records of earlier batches kept in `kept`. Returns whether they still
    // stood (the text and layouts unchanged since the last batch through `kept`); when not, they
    // were forgotten first, and so should whatever a caller keeps beside them.
    bool positions_at_points(uint32_t layout_index, const layout_xy* points, size_t count,
                             hit_row_mode mode, int64_t* out, kept_hit_records& kept);
    // Changes with every change of the laid-out text or of the layouts (a node laid out again,
    // added or removed, a layout added or removed), to a value no storage had before. Pending
    // layout work counts once it is done (update_layouts).
    uint64_t layout_epoch() const { return m_layout_epoch; }

    // --- Tree (token_tree.cpp) ---------------------------------------------------------------
    // The iterator at `pos` (clamped): the visible token holding it, or the end iterator.
    // Sequential seeks (P, P + 1, P - 1) are served from a cache.
    iterator seek(int64_t pos) const;
    // As seek, adding to `newlines` the number of LFs before `pos`.
    iterator row_of(int64_t pos, int32_t& newlines) const;
    iterator begin_iterator() const;
    iterator end_iterator() const;

    // Puts `count` records at `at` (a token boundary). The insert cursor becomes the last node
    // filled.
    void insert_tokens(iterator at, TokenRecord* const* records, uint32_t count);
    // Removes the tokens in [first, last) (token boundaries) and returns the iterator at the token
    // after the removed run.
    iterator erase_tokens(iterator first, iterator last);
    // Merges small neighbours into `n` (never `stop`).
    void coalesce_nodes(node* n, node* stop);
    void destroy_nodes();
    // Hands the styler reference on from `n` to the following nodes, as long as it differs.
    void propagate_styler(node* n);

    // The change log of the nodes, for readers that keep something per node (the word index):
    // each change of a node's tokens and each node linked in appends the node's address, each
    // node erased its address with the low bit set. A reader remembers node_log_end() and later
    // reads what came after it. Only the last node_log_limit entries are kept, and replacing
    // every node forgets them all, so a reader that fell behind learns it must read everything.
    static constexpr size_t node_log_limit = 4096;
    uint64_t node_log_end() const { return m_node_log_base + m_node_log.size(); }
    // Appends the entries after `position` to `out`; false when they are no longer kept.
    bool node_log_since(uint64_t position, std::vector<uintptr_t>& out) const;

    node* root() const { return m_root; }
    node* first_node() const { return m_first; }
    node* last_node() const { return m_last; }
    node* insert_cursor() const { return m_insert_cursor; }
    // Forgets the seek cache; every change of the token sequence calls it.
    void invalidate_seek_cache() const { m_seek_valid = false; }

    // Checks every structural rule (red-black colours and black heights, parent links, list order,
    // first and last, lazily maintained counts, token shape and line starts, every token interned,
    // the seek cache). Linear in the number of tokens. Returns false and describes the first broken
    // rule in `why` (when given).
    bool check_invariant(std::string* why = nullptr) const;
    // Checks that every record of the intern table is found by its own key exactly once. Linear in
    // the number of records ever interned (which only clear() lowers), so tests call it less often.
    bool check_intern_table(std::string* why = nullptr) const;

    // Intern table statistics, for tests and measurements. While the table grows, the records
    // of the smaller table it replaced are moved over a slice at a time with each new record,
    // so that no single intern waits for a pass over all of them; both tables answer meanwhile.
    uint32_t intern_count() const { return m_intern_count; }
    // A replaced table of up to this many slots is moved at once.
    static constexpr uint32_t intern_moved_whole = 4096;
    // Slots of the replaced table moved with each new record: the table doubles once it is half
    // full, so the replaced one is empty well before the next doubling.
    static constexpr uint32_t intern_slots_per_insert = 8;
    uint32_t intern_capacity() const { return m_intern_capacity; }
    size_t node_count() const;
    // Nodes whose tokens the last position_at_point walked, for tests and measurements.
    size_t hit_test_nodes_walked() const { return m_hit_nodes_walked; }

private:
    // Tests build node shapes that edits alone do not produce.
    friend struct token_storage_test_access;

    // Inserts `n` before `before` (at the end when null).
    void insert_node(node* n, node* before);
    // Appends a node to the change log (see node_log_end).
    void log_node(const node* n, bool erased);
    // Unlinks and frees `n`; returns the node after it.
    node* erase_node(node* n);
    // Rotates `x` down to `side` (0 left, 1 right): its child on the other side takes its place.
    void rotate(node* x, int side);
    void replace_in_parent(node* old_child, node* new_child);
    void insert_fixup(node* n);
    void erase_fixup(node* x, node* parent);
    node* new_node();
    void free_node(node* n);
    bool in_node_slab(const node* n) const;
    // To `capacity` slots (a power of two), or twice as many as now. A table of more than
    // `intern_moved_whole` slots is moved a slice at a time (move_intern_slice).
    void grow_intern_table(uint32_t capacity = 0);
    // Moves up to `slots` slots of the replaced table into the current one; frees the replaced
    // table once all are moved.
    void move_intern_slice(uint32_t slots);
    void release_intern_table();
    // The records of `count` tokens an edit removes: kept in m_recent_drops (or, for many, added
    // to m_dropped_record_bytes at once).
    void note_dropped(TokenRecord* const* tokens, uint32_t count);
    // The records of `count` tokens an edit puts in: each one dropped recently is in use again.
    void note_reused(TokenRecord* const* tokens, uint32_t count);
    // Adds the recent drops not used again to m_dropped_record_bytes.
    void flush_recent_drops();
    // Empties m_recent_drops without counting what it holds (the records are gone or moved).
    void forget_recent_drops();
    // The slot of `record` in m_recent_drops: its own, or (add) a free one given to it, or null.
    std::pair<TokenRecord*, uint32_t>* recent_drop_slot(TokenRecord* record, bool add);
    static size_t record_size(uint32_t length, bool has_state);
    // The table's record with the key (code points, scope, start state) of `record`, or null.
    TokenRecord* find_interned(const TokenRecord* record) const;
    void measure_record(TokenRecord* record);
    // The record's misspelling mask under the current checker and spelling selector.
    uint16_t spelling_mask(const TokenRecord* record);
    // Every interned record's mask again, then every node's count.
    void recompute_spelling();
    // Lays one layout out from `n` on (the start state at the first node), until a node's exit
    // state equals the entry state stored in the next one. Pending marks stay.
    void relayout_from(node* n, uint32_t layout_index);
    // Relayouts the pending nodes and refreshes the layout aggregates (token_storage_layout.cpp).
    void bring_layouts_up_to_date();
    // Where a point query starts: the node holding `pos` (< size), the characters before it and
    // the height of the rows completed before it.
    struct layout_descent {
        node* n = nullptr;
        int64_t before = 0;
        double y = 0;
    };
    layout_descent descend_to_position(uint32_t layout_index, int64_t pos) const;
    // The walk of a point query up to `pos` (< size): A is the point of pos, B the start of the row
    // after it (both without padding).
    void locate_position(uint32_t layout_index, int64_t pos, layout_xy& a, layout_xy& b);
    // Moves the valid seek cache to `pos` (< size) by walking at most a few tokens; false, moving
    // nothing, when `pos` lies further away.
    bool walk_seek_cache(int64_t pos) const;
    // One hit test on up-to-date layouts, its node walks served from `cache` when given.
    int64_t hit_test(uint32_t layout_index, layout_xy point, hit_row_mode mode,
                     hit_node_cache* cache);
    void replace_lines(iterator first, iterator last, int64_t a, usubstring text, int64_t b);
    // lex_and_insert of the concatenation of `parts`, each of which holds whole lines.
    // With `plain`, the parts are cut into plain tokens instead (nothing is queued).
    void lex_parts_and_insert(iterator at, int64_t start, const LexerState* state,
                              const usubstring* parts, size_t part_count, bool plain = false);
    void lex_into_empty(usubstring text, bool plain);
    // Re-lexes the lines holding [a, b] with [a, b) replaced by `text`; returns the lines' region
    // before the edit.
    SelectionRegion relex_lines(int64_t a, int64_t b, usubstring text);
    // The same for an edit inside one line that is too long to be matched before and after it:
    // re-cuts only the spans the edit can change. False, changing nothing, when that does not
    // apply.
    bool recut_long_line(int64_t a, int64_t b, usubstring text);
    // The deferred edit of set_deferred_lexing; false, changing nothing, when it does not apply.
    bool splice_unlexed(int64_t a, int64_t b, usubstring text);
    // Moves the queues by the batch's collected lines and queues those lines.
    void flush_edit_batch();
    // Lexes what a point query at `pos` needs: the lines up to it when some layout wraps.
    void lex_for_layout(int64_t pos);
    // Moves the phantom entries for [a, b) replaced by n code points; entries that must go are
    // moved to `removed`.
    void shift_phantoms(int64_t a, int64_t b, int64_t n, std::vector<PhantomEntry>& removed);
    template <class Match> void erase_phantoms_if(Match match);
    void ensure_compiled();
    const ScopeSelector& parsed_selector(substring text);
    template <class Run, class Value>
    void find_runs(const ScopeSelectorList& include, const ScopeSelectorList& exclude,
                   std::vector<Run>& out, Value value);

    // LayoutTracker part: m_layouts, m_handles (base class).
    SP<SyntaxLexer> m_syntax;
    SP<StyleCache> m_styler;

    TokenRecord** m_intern_slots = nullptr;
    // The records interned or found last, by hash; emptied with the table's records.
    std::array<TokenRecord*, 1024> m_recent_records{};
    uint32_t m_intern_capacity = 0;
    // Records in both tables (those of the replaced table not moved yet included).
    uint32_t m_intern_count = 0;
    // The table being replaced (null when none) and its next slot to move: its slots before
    // that are in the current table too.
    TokenRecord** m_moving_slots = nullptr;
    uint32_t m_moving_capacity = 0;
    uint32_t m_moving_next = 0;
    arena m_record_arena{8192, 8192};
    size_t m_record_bytes = 0;
    size_t m_live_record_bytes = 0;
    // The records of the tokens edits removed since the last compaction, counted once per token
    // (a record several of them shared counts each time), less those put back: at least all the
    // garbage there is. A line lexed again mostly gets its old records back: the records of the
    // recent removals wait in m_recent_drops, a table of {record, times removed} open-addressed
    // by the record's address (made on the first removal, at most recent_drops_limit of its
    // recent_drop_slots used, the used ones listed in m_recent_drop_used), and each one an edit
    // puts in again is taken off. Every lookup is a probe or two: a batch of a million edits
    // (replace all) pays no search of the whole list per edit.
    size_t m_dropped_record_bytes = 0;
    std::vector<std::pair<TokenRecord*, uint32_t>> m_recent_drops;
    std::vector<uint32_t> m_recent_drop_used;
    static constexpr size_t recent_drops_limit = 4096;
    static constexpr size_t recent_drop_slots = 2 * recent_drops_limit;
    size_t m_garbage_allowance = record_garbage_allowance;

    node* m_root = nullptr;
    // The code points of every linked node, kept by each change of a node's own counts and each
    // node erased: the length of the text without refreshing the tree's counts, which an edit
    // batch would otherwise do from the root at every edit.
    int64_t m_total_characters = 0;
    uint64_t m_serial;
    node* m_first = nullptr;
    node* m_last = nullptr;
    node* m_insert_cursor = nullptr;
    // The slabs nodes are cut from ({first byte, node count}), the slots of the newest one used so
    // far, and the slots of erased nodes, linked through their first word.
    std::vector<std::pair<char*, size_t>> m_node_slabs;
    size_t m_slab_nodes = 0;
    size_t m_slab_used = 0;
    void* m_free_nodes = nullptr;

    SP<SpellChecker> m_spell_checker;
    cached_selector m_spelling_selector;
    std::string m_spelling_selector_text;

    MeasuringFont* m_measuring_font = nullptr;

    mutable iterator m_seek_iterator;
    mutable int64_t m_seek_position = 0;
    mutable bool m_seek_valid = false;

    size_t m_hit_nodes_walked = 0;
    std::vector<uintptr_t> m_node_log;
    uint64_t m_node_log_base = 0;
    uint64_t m_layout_epoch = 0;
    // A new layout_epoch.
    void bump_layout_epoch();
    std::vector<int64_t> m_relex_queue;
    // The start state the last edit found for the line it queued at `m_known_start_pos` (-1:
    // none): the run from that line starts there instead of lexing the edited line again. Any
    // later edit forgets it.
    int64_t m_known_start_pos = -1;
    const LexerState* m_known_start_state = nullptr;
    std::vector<int64_t> m_unlexed_lines;
    // Where the plain text starts (begin_plain_text); no_plain_text when no text is plain.
    int64_t m_plain_start = no_plain_text;
    // The time bound of the running lex_pending slice (null outside one), when it started by the
    // bound's clock, the code points its runs lexed, and whether a run stopped for time; the
    // seconds storing a lexed code point took in the slices before (blended over slices).
    const lex_time_bound* m_time_bound = nullptr;
    double m_slice_started = 0;
    int64_t m_slice_lexed = 0;
    bool m_slice_timed_out = false;
    double m_slice_lex_seconds = 0;
    double m_store_seconds_per_code_point = 0;
    bool slice_time_is_up(int64_t lexed_in_run) const;
    bool m_deferred_lexing = false;
    int m_batch_depth = 0;
    // The lines a batch spliced, in the order spliced, each where it starts in the form the
    // batch's later edits leave alone: going up the text (later edits after it) its start, going
    // down (later edits before it) its distance from the end of the text; and the size change on
    // each line (a line stays within max_unlexed_line_length, so the change fits 16 bits). At
    // the end the starts, in text order, join the unlexed lines in the memory of one of the two
    // vectors, which may trade places; neither gives its memory back, so later batches reuse it.
    std::vector<int64_t> m_batch_lines;
    std::vector<int16_t> m_batch_deltas;
    static_assert(max_unlexed_line_length < INT16_MAX);
    // The batch's first line's distance from the end of the text, kept until a second line tells
    // which of the two forms the first takes.
    int64_t m_batch_first_from_end = 0;
    // 1 when the batch's lines go up the text, -1 when down, 0 while it has one.
    int m_batch_direction = 0;
    // Room for the lines of a batch of `edits` edits.
    void make_batch_room(size_t edits);
    std::vector<PhantomEntry> m_phantoms;
    std::map<std::string, std::unique_ptr<ScopeSelector>, std::less<>> m_selector_cache;

    // Scratch of lex_and_insert and insert_lexed_tokens, kept to avoid an allocation per edit.
    std::vector<LexToken> m_spans;
    std::vector<TokenRecord*> m_records;
};

// begin_edit_batch for a scope (TokenStorage).
class token_edit_batch {
public:
    explicit token_edit_batch(TokenStorage& storage, size_t edits = 0);
    ~token_edit_batch();
    token_edit_batch(const token_edit_batch&) = delete;
    token_edit_batch& operator=(const token_edit_batch&) = delete;

private:
    TokenStorage& m_storage;
};
