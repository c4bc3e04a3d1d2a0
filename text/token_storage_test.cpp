#include "token_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "measuring_font.h"
#include "selection_region.h"
#include "token_tree.h"

// A small lexer with the contract of the real one: tokens of at most 255 code points, a LF
// alone, words split after their blanks, the start state on the first token of a line. In
// `stateful` mode a double quote opens or closes a string that continues over line ends, so the
// state at a line's end can differ from the state stored in the next line; a line longer than
// 16384 code points is never matched and keeps its incoming state.
struct LexerState {
    int in_string;
};
struct LexScratch {};

// Reaches the tree operations that edits use internally.
struct token_storage_test_access {
    static void insert_node(TokenStorage& storage, TokenStorage::node* n,
                            TokenStorage::node* before) {
        storage.insert_node(n, before);
    }
    static void set_garbage_allowance(TokenStorage& storage, size_t bytes) {
        storage.m_garbage_allowance = bytes;
    }
    // The slots of the replaced intern table (0 when none) and the next one to move.
    static uint32_t moving_capacity(const TokenStorage& storage) {
        return storage.m_moving_capacity;
    }
    static uint32_t moving_next(const TokenStorage& storage) { return storage.m_moving_next; }
    static size_t dropped_bytes(const TokenStorage& storage) {
        return storage.m_dropped_record_bytes;
    }
};

namespace {

using node = TokenStorage::node;

class test_lexer final : public SyntaxLexer {
public:
    explicit test_lexer(bool stateful) : m_stateful(stateful), m_paths(m_arena) {
        m_text_scope = m_paths.intern("text.test ");
        m_string_scope = m_paths.intern("text.test string.test ");
        new_critical_section(&m_lock);
    }
    ~test_lexer() override { delete_critical_section(&m_lock); }

    void enter_lexing() override {
        enter_critical_section(m_lock);
        ++m_lock_depth;
    }
    void leave_lexing() override {
        --m_lock_depth;
        leave_critical_section(m_lock);
    }
    bool is_compiled() const override { return m_compiled; }
    void compile() override {
        EXPECT_GT(m_lock_depth, 0) << "compile without the lexing lock";
        m_compiled = true;
        ++compile_count;
    }
    const LexerState* initial_state() const override { return &m_states[0]; }
    const interned_scope* main_scope() const override { return m_text_scope; }
    const interned_scope* intern_scope(substring path) override { return m_paths.intern(path); }
    LexScratch* new_scratch() override { return new LexScratch; }
    void free_scratch(LexScratch* scratch) override { delete scratch; }

    const LexerState* lex_line(LexScratch*, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        EXPECT_GT(m_lock_depth, 0) << "lexing without the lexing lock";
        EXPECT_TRUE(m_compiled);
        lexed_lines.emplace_back(begin, end);
        size_t first = spans.size();
        bool matched = end - begin <= 16384 && m_stateful;
        int in_string = state->in_string;
        const char32_t* p = begin;
        while (p < end) {
            const char32_t* q = p;
            if (*q == U'\n') {
                ++q;
            } else {
                while (q < end && q - p < 255 && *q != U'\n' && *q != U' ')
                    ++q;
                while (q < end && q - p < 255 && *q == U' ')
                    ++q;
            }
            // A quote toggles the string state from the code point after it.
            const char32_t* piece = p;
            for (const char32_t* c = p; c < q; ++c) {
                if (matched && *c == U'"') {
                    spans.push_back(
                        {piece, c + 1, in_string ? m_string_scope : m_text_scope, nullptr});
                    piece = c + 1;
                    in_string = !in_string;
                }
            }
            if (piece < q)
                spans.push_back({piece, q, in_string ? m_string_scope : m_text_scope, nullptr});
            p = q;
        }
        if (spans.size() > first)
            spans[first].state = state;
        return &m_states[in_string];
    }

    const interned_scope* text_scope() const { return m_text_scope; }
    const interned_scope* string_scope() const { return m_string_scope; }
    const LexerState* state(int in_string) const { return &m_states[in_string]; }

    int compile_count = 0;
    std::vector<std::u32string> lexed_lines;

private:
    bool m_stateful;
    bool m_compiled = false;
    int m_lock_depth = 0;
    critical_section* m_lock = nullptr;
    arena m_arena;
    atom_table m_paths;
    const interned_scope* m_text_scope;
    const interned_scope* m_string_scope;
    LexerState m_states[2] = {{0}, {1}};
};

class test_styler final : public StyleCache {
public:
    void clear_scope_cache() override {}
    const Style* style_for_scope(const interned_scope*) override { return nullptr; }
};

class fixed_font final : public MeasuringFont {
public:
    explicit fixed_font(float advance) : m_advance(advance) {}
    float char_width(char32_t) override { return m_advance; }
    float measure(usubstring run) override { return m_advance * static_cast<float>(run.size()); }
    float height() const override { return 16.0f; }

private:
    float m_advance;
};

std::u32string storage_u32(const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
}

usubstring S(const std::u32string& s) {
    return usubstring(s);
}

struct storage_fixture {
    explicit storage_fixture(bool stateful = false)
        : lexer(make_sp<test_lexer>(stateful)), storage(lexer, make_sp<test_styler>()) {}

    SP<test_lexer> lexer;
    TokenStorage storage;
};

std::vector<const TokenRecord*> tokens_of(const TokenStorage& storage) {
    std::vector<const TokenRecord*> result;
    for (const node* n = storage.first_node(); n; n = n->next)
        result.insert(result.end(), n->tokens, n->tokens + n->token_count);
    return result;
}

std::u32string token_text(const TokenRecord* t) {
    return std::u32string(t->text().view());
}

#define EXPECT_VALID(storage)                                                                      \
    do {                                                                                           \
        std::string why_;                                                                          \
        ASSERT_TRUE((storage).check_invariant(&why_)) << why_;                                     \
        ASSERT_TRUE((storage).check_intern_table(&why_)) << why_;                                  \
    } while (0)

// Row and column of `pos` in the model, given the positions where its lines start.
void model_rowcol(const std::vector<int64_t>& line_starts, int64_t pos, int32_t& row,
                  int32_t& col) {
    auto line = std::upper_bound(line_starts.begin(), line_starts.end(), pos) - 1;
    row = static_cast<int32_t>(line - line_starts.begin());
    col = static_cast<int32_t>(pos - *line);
}

// Plain memory comparison: the model runs compare whole texts after every step.
bool same_text(const std::u32string& a, const std::u32string& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

} // namespace

TEST(TokenStorage, InsertIntoEmptyGivesOneTokenPerLineEndAndPiece) {
    storage_fixture f;
    f.storage.insert(0, S(U"a\nb"));
    EXPECT_VALID(f.storage);
    auto tokens = tokens_of(f.storage);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(token_text(tokens[0]), U"a");
    EXPECT_EQ(token_text(tokens[1]), U"\n");
    EXPECT_EQ(token_text(tokens[2]), U"b");
    for (const TokenRecord* t : tokens)
        EXPECT_EQ(t->scope, f.lexer->text_scope());
    EXPECT_EQ(tokens[0]->start_state(), f.lexer->state(0));
    EXPECT_EQ(tokens[1]->start_state(), nullptr);
    EXPECT_EQ(tokens[2]->start_state(), f.lexer->state(0));
    EXPECT_EQ(f.storage.size(), 3);
    int32_t row = -1, col = -1;
    f.storage.rowcol(2, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(f.lexer->compile_count, 1);
}

TEST(TokenStorage, IgnoresEditsOutsideTheText) {
    storage_fixture f;
    f.storage.insert(0, S(U"hello\nworld"));
    struct edit {
        int64_t a, b;
        std::u32string text;
    };
    const edit cases[] = {
        {-1, -1, U"x"}, {12, 12, U"x"}, {3, 3, U""}, {-1, 2, U""}, {4, 12, U"y"}, {0, 0, U""},
    };
    for (const edit& e : cases) {
        SCOPED_TRACE(testing::Message() << e.a << ".." << e.b);
        if (e.a == e.b)
            f.storage.insert(e.a, S(e.text));
        else
            f.storage.replace(e.a, e.b, S(e.text));
        EXPECT_EQ(f.storage.text(), U"hello\nworld");
        EXPECT_VALID(f.storage);
    }
}

TEST(TokenStorage, QueriesClampOrAnswerZeroOutsideTheText) {
    storage_fixture f;
    f.storage.insert(0, S(U"abc\ndef"));
    EXPECT_EQ(f.storage.char_at(7), 0u);
    EXPECT_EQ(f.storage.char_at(-1), 0u);
    EXPECT_EQ(f.storage.char_at(4), U'd');
    EXPECT_EQ(f.storage.substr(6, 2), U"c\nde");
    EXPECT_EQ(f.storage.substr(2, 6), U"c\nde");
    EXPECT_EQ(f.storage.substr(SelectionRegion(6, 2)), U"c\nde");
    EXPECT_EQ(f.storage.substr(5, 100), U"ef");
    EXPECT_EQ(f.storage.substr(-5, 1), U"a");
    int32_t row, col;
    f.storage.rowcol(100, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 3);
    f.storage.rowcol(-3, row, col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(f.storage.find_row_start(1), 4);
    EXPECT_EQ(f.storage.find_row_start(2), -1);
    EXPECT_EQ(f.storage.find_row_start(0), 0);
}

TEST(TokenStorage, TokensNeverExceed255AndLineFeedsStandAlone) {
    storage_fixture f(true);
    // A line longer than 16384 code points is cut without matching (its quotes change nothing),
    // a long word is cut every 255 code points.
    std::u32string text =
        U"x\n" + std::u32string(20000, U'q') + U"\"\n" + std::u32string(700, U'w') + U"\n\n\"s\"\n";
    f.storage.insert(0, S(text));
    EXPECT_VALID(f.storage);
    EXPECT_EQ(f.storage.text(), text);
    size_t longest = 0;
    for (const TokenRecord* t : tokens_of(f.storage))
        longest = std::max<size_t>(longest, t->length);
    EXPECT_EQ(longest, 255u);
    // The over-long line kept the state it started in: the line after it begins outside a string.
    int64_t after_long = f.storage.find_row_start(2);
    TokenStorage::iterator it = f.storage.seek(after_long);
    EXPECT_EQ(it.token()->start_state(), f.lexer->state(0));
    // Inserting inside the over-long line re-lexes it whole and keeps it unmatched.
    f.storage.insert(100, S(U"\"quoted\nsplit"));
    text.insert(100, U"\"quoted\nsplit");
    EXPECT_EQ(f.storage.text(), text);
    EXPECT_VALID(f.storage);
}

TEST(TokenStorage, EqualLinesShareRecordsUnlessTheirStartStateDiffers) {
    storage_fixture f(true);
    f.storage.insert(0, S(U"same line\nsame line\n\"\nsame line\n"));
    EXPECT_VALID(f.storage);
    auto tokens = tokens_of(f.storage);
    // "same " and "line" of rows 0 and 1 are the same records.
    ASSERT_GE(tokens.size(), 6u);
    EXPECT_EQ(tokens[0], tokens[3]);
    EXPECT_EQ(tokens[1], tokens[4]);
    // Row 3 starts inside the string: its first record has another start state and scope.
    int64_t row3 = f.storage.find_row_start(3);
    const TokenRecord* first_of_row3 = f.storage.seek(row3).token();
    EXPECT_NE(first_of_row3, tokens[0]);
    EXPECT_EQ(first_of_row3->start_state(), f.lexer->state(1));
    EXPECT_EQ(token_text(first_of_row3), U"same ");
}

TEST(TokenStorage, EditReLexesOnlyTheTouchedLineAndQueuesTheNextWhenItsStateChanged) {
    storage_fixture f(true);
    f.storage.insert(0, S(U"one\ntwo words\nthree\n"));
    f.lexer->lexed_lines.clear();
    f.storage.insert(6, S(U"X"));
    ASSERT_EQ(f.lexer->lexed_lines.size(), 1u);
    EXPECT_EQ(f.lexer->lexed_lines[0], U"twXo words\n");
    EXPECT_TRUE(f.storage.relex_queue().empty());

    // A quote leaves the line inside a string: the next line's stored state is now stale.
    f.lexer->lexed_lines.clear();
    f.storage.insert(5, S(U"\""));
    ASSERT_EQ(f.lexer->lexed_lines.size(), 1u);
    EXPECT_EQ(f.lexer->lexed_lines[0], U"t\"wXo words\n");
    ASSERT_EQ(f.storage.relex_queue().size(), 1u);
    EXPECT_EQ(f.storage.relex_queue()[0], f.storage.find_row_start(2));
    EXPECT_VALID(f.storage);

    // A queued position after an edited line follows the edit; one inside it disappears.
    f.storage.insert(0, S(U"++"));
    EXPECT_EQ(f.storage.relex_queue()[0], f.storage.find_row_start(2));
    f.storage.replace(f.storage.find_row_start(1), f.storage.find_row_start(2) + 1, S(U""));
    EXPECT_TRUE(f.storage.relex_queue().empty());
    EXPECT_VALID(f.storage);
}

TEST(TokenStorage, InsertAtTheEndAfterALineFeedReLexesTheLastLine) {
    storage_fixture f;
    f.storage.insert(0, S(U"first\nsecond\n"));
    f.lexer->lexed_lines.clear();
    f.storage.insert(13, S(U"third"));
    // The empty last line has no token that could carry its start state.
    ASSERT_EQ(f.lexer->lexed_lines.size(), 2u);
    EXPECT_EQ(f.lexer->lexed_lines[0], U"second\n");
    EXPECT_EQ(f.lexer->lexed_lines[1], U"third");
    EXPECT_EQ(f.storage.text(), U"first\nsecond\nthird");
    EXPECT_VALID(f.storage);
}

TEST(TokenStorage, ClearEmptiesTextAndInternTable) {
    storage_fixture f;
    f.storage.insert(0, S(U"some text\nmore text\n"));
    f.storage.clear();
    EXPECT_EQ(f.storage.size(), 0);
    EXPECT_EQ(f.storage.intern_count(), 0u);
    EXPECT_EQ(f.storage.node_count(), 1u);
    EXPECT_VALID(f.storage);
    f.storage.insert(0, S(U"again"));
    EXPECT_EQ(f.storage.text(), U"again");
    EXPECT_VALID(f.storage);
}

// Only removed tokens can leave records no token uses: a text that only grows keeps its records
// where they are (a compaction would copy every one of them), also when each piece ends inside a
// line that the next piece lexes again; a text replaced over and over is compacted.
TEST(TokenStorage, RecordsAreCompactedOnlyForTheGarbageEditsLeave) {
    auto line = [](int i) {
        std::string l = "file_" + std::to_string(i) + ".c:" + std::to_string(i % 97) +
                        ": warning unused name_" + std::to_string(i * 7) + "\n";
        return std::u32string(l.begin(), l.end());
    };
    struct step_case {
        const char* name;
        // Puts piece k of the run into the storage and the model.
        std::function<void(TokenStorage&, std::u32string&, int, const std::u32string&)> edit;
        bool compacts;
    };
    const size_t allowance = 4096;
    const step_case cases[] = {
        {"whole lines appended",
         [](TokenStorage& s, std::u32string& model, int, const std::u32string& piece) {
             s.insert(s.size(), S(piece));
             model += piece;
         },
         false},
        {"pieces cut inside lines appended",
         [](TokenStorage& s, std::u32string& model, int k, const std::u32string& piece) {
             // Two halves, the first ending inside the line: the next re-lexes its start.
             size_t cut = 5 + size_t(k) % 17;
             s.insert(s.size(), S(piece.substr(0, cut)));
             s.insert(s.size(), S(piece.substr(cut)));
             model += piece;
         },
         false},
        {"the whole text replaced",
         [](TokenStorage& s, std::u32string& model, int, const std::u32string& piece) {
             s.replace(0, s.size(), S(piece + piece));
             model = piece + piece;
         },
         true},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_fixture f;
        token_storage_test_access::set_garbage_allowance(f.storage, allowance);
        std::u32string model = line(0);
        f.storage.insert(0, S(model));
        const TokenRecord* first = tokens_of(f.storage).front();
        size_t most_bytes = 0;
        for (int k = 1; k < 1500; ++k) {
            c.edit(f.storage, model, k, line(k));
            most_bytes = std::max(most_bytes, f.storage.record_bytes());
        }
        ASSERT_EQ(f.storage.text(), model);
        EXPECT_VALID(f.storage);
        if (c.compacts) {
            // Garbage goes once it outweighs the live records by the allowance.
            EXPECT_LT(most_bytes, 4 * allowance);
        } else {
            EXPECT_GT(f.storage.record_bytes(), 20 * allowance);
            EXPECT_EQ(tokens_of(f.storage).front(), first) << "the records were copied";
        }
        // An explicit compaction keeps every token, and frees no more than the removed tokens'
        // records (what the automatic one takes for the most garbage there can be).
        std::vector<std::u32string> before;
        for (const TokenRecord* t : tokens_of(f.storage))
            before.push_back(token_text(t));
        const size_t bytes_before = f.storage.record_bytes();
        const size_t dropped = token_storage_test_access::dropped_bytes(f.storage);
        f.storage.compact_records();
        EXPECT_LE(bytes_before - f.storage.record_bytes(), dropped);
        if (!c.compacts) {
            EXPECT_LT(dropped, bytes_before / 2);
        }
        std::vector<std::u32string> after;
        for (const TokenRecord* t : tokens_of(f.storage))
            after.push_back(token_text(t));
        EXPECT_EQ(before, after);
        EXPECT_VALID(f.storage);
    }
}

// A doubling intern table moves the records of the one it replaces a slice with each new record:
// no intern waits for all of them, both tables answer meanwhile, every key keeps its one record,
// and a compaction or a pass over all records (a new measuring font) in the middle finishes it.
TEST(TokenStorage, AGrowingInternTableMovesItsRecordsASliceAtATime) {
    enum class middle { nothing, compaction, new_font };
    for (middle m : {middle::nothing, middle::compaction, middle::new_font}) {
        SCOPED_TRACE(int(m));
        storage_fixture f;
        const interned_scope* scope = f.lexer->text_scope();
        std::vector<std::u32string> keys;
        std::vector<TokenRecord*> records;
        auto key = [](size_t i) {
            std::string k = "key_" + std::to_string(i);
            return std::u32string(k.begin(), k.end());
        };
        auto intern_next = [&] {
            keys.push_back(key(keys.size()));
            records.push_back(f.storage.intern_token(S(keys.back()), scope, nullptr));
        };
        // Up to a doubling of a table too large to move at once.
        while (token_storage_test_access::moving_capacity(f.storage) <=
               TokenStorage::intern_moved_whole) {
            intern_next();
            ASSERT_LT(keys.size(), 100000u);
        }
        const uint32_t replaced = token_storage_test_access::moving_capacity(f.storage);
        EXPECT_GT(token_storage_test_access::moving_next(f.storage), 0u);
        EXPECT_LE(token_storage_test_access::moving_next(f.storage),
                  TokenStorage::intern_slots_per_insert);
        EXPECT_TRUE(f.storage.check_intern_table());
        // Every key is found, in whichever table it is, as the record it had.
        for (size_t i = 0; i < keys.size(); i += 7)
            ASSERT_EQ(f.storage.intern_token(S(keys[i]), scope, nullptr), records[i]) << i;
        EXPECT_EQ(f.storage.intern_count(), keys.size());
        if (m == middle::compaction) {
            f.storage.insert(0, S(keys[3] + U" " + keys[4000] + U"\n"));
            f.storage.compact_records();
            EXPECT_EQ(token_storage_test_access::moving_capacity(f.storage), 0u);
            EXPECT_VALID(f.storage);
            continue;
        }
        if (m == middle::new_font) {
            fixed_font font(7);
            layout_record record;
            record.measuring_font = &font;
            layout_handle h = f.storage.add_layout(record);
            EXPECT_EQ(token_storage_test_access::moving_capacity(f.storage), 0u);
            EXPECT_FLOAT_EQ(records[1]->width, 7.0f * float(keys[1].size()));
            EXPECT_FLOAT_EQ(records.back()->width, 7.0f * float(keys.back().size()));
            f.storage.release_layout(h);
            EXPECT_TRUE(f.storage.check_intern_table());
            continue;
        }
        uint32_t next = token_storage_test_access::moving_next(f.storage);
        size_t inserts = 0;
        while (token_storage_test_access::moving_capacity(f.storage) != 0) {
            intern_next();
            ++inserts;
            uint32_t now = token_storage_test_access::moving_capacity(f.storage) == 0
                               ? replaced
                               : token_storage_test_access::moving_next(f.storage);
            ASSERT_LE(now - next, TokenStorage::intern_slots_per_insert);
            next = now;
            if (inserts % 97 == 0) {
                ASSERT_TRUE(f.storage.check_intern_table());
            }
        }
        // Done long before the table is half full again.
        EXPECT_LE(inserts, replaced / TokenStorage::intern_slots_per_insert + 1);
        EXPECT_LT(2 * size_t(f.storage.intern_count()), f.storage.intern_capacity());
        std::string why;
        EXPECT_TRUE(f.storage.check_intern_table(&why)) << why;
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(f.storage.intern_token(S(keys[i]), scope, nullptr), records[i]) << i;
        EXPECT_EQ(f.storage.intern_count(), keys.size());
    }
}

TEST(TokenStorage, ErasingEverythingLeavesOneEmptyNode) {
    storage_fixture f;
    std::u32string text;
    for (int i = 0; i < 3000; ++i)
        text += U"w\n";
    f.storage.insert(0, S(text));
    EXPECT_GT(f.storage.node_count(), 10u);
    f.storage.replace(0, f.storage.size(), S(U""));
    EXPECT_EQ(f.storage.size(), 0);
    EXPECT_EQ(f.storage.node_count(), 1u);
    EXPECT_VALID(f.storage);
    for (int64_t pos : {0, 5}) {
        TokenStorage::iterator it = f.storage.seek(pos);
        EXPECT_TRUE(it.at_end());
        EXPECT_EQ(it.current, f.storage.first_node());
        EXPECT_EQ(it.index, 0u);
    }
    EXPECT_EQ(f.storage.begin_iterator(), f.storage.end_iterator());
}

TEST(TokenStorage, RowOfAtTheSizeCountsEveryNewline) {
    storage_fixture f;
    std::u32string text;
    for (int i = 0; i < 2500; ++i)
        text += (i % 7 == 0) ? U"\n" : U"ab\n";
    f.storage.insert(0, S(text));
    int32_t newlines = 0;
    TokenStorage::iterator it = f.storage.row_of(f.storage.size(), newlines);
    EXPECT_TRUE(it.at_end());
    EXPECT_EQ(newlines, 2500);
}

// Phantom records are made by the phantom machinery; a hand-made one serves for the walks here.
struct phantom_record {
    alignas(8) unsigned char bytes[sizeof(TokenRecord)];
    TokenRecord* get() {
        auto* r = reinterpret_cast<TokenRecord*>(bytes);
        r->scope = nullptr;
        r->width = 0;
        r->flags = TokenRecord::flag_phantom;
        r->length = 0;
        r->misspelled_mask = 0;
        return r;
    }
};

TEST(TokenStorageIterator, WalksEveryCodePointForwardsAndBackwardsSkippingPhantoms) {
    storage_fixture f;
    std::u32string text;
    for (int i = 0; i < 800; ++i)
        text += (i % 50 == 0) ? std::u32string(300, U'L') + U"\n"
                              : U"line " + storage_u32(std::to_string(i)) + U"\n";
    f.storage.insert(0, S(text));
    phantom_record storage_for[4];
    TokenRecord* phantom = storage_for[0].get();
    // Phantoms at the start, at a node boundary, in the middle of a node and at the end.
    f.storage.insert_tokens(f.storage.end_iterator(), &phantom, 1);
    const node* second = f.storage.first_node()->next;
    ASSERT_NE(second, nullptr);
    TokenStorage::iterator at;
    at.storage = &f.storage;
    at.current = const_cast<node*>(second);
    at.index = 0;
    f.storage.insert_tokens(at, &phantom, 1);
    at.current = f.storage.first_node();
    at.index = 7;
    f.storage.insert_tokens(at, &phantom, 1);
    at.index = 0;
    f.storage.insert_tokens(at, &phantom, 1);
    EXPECT_VALID(f.storage);
    EXPECT_EQ(f.storage.text(), text);

    std::u32string forward;
    TokenStorage::iterator it = f.storage.begin_iterator();
    EXPECT_EQ(it.position, 0);
    for (; !it.at_end(); it.increment())
        forward.push_back(*it);
    EXPECT_EQ(forward, text);
    EXPECT_EQ(it.position, static_cast<int64_t>(text.size()));
    EXPECT_EQ(it, f.storage.end_iterator());
    // An increment at the end stays there.
    it.increment();
    EXPECT_EQ(it.position, static_cast<int64_t>(text.size()));

    std::u32string backward;
    it = f.storage.end_iterator();
    while (it.position > 0) {
        it.decrement();
        backward.push_back(*it);
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, text);
    // A decrement at the first code point stays there.
    it.decrement();
    EXPECT_EQ(it.position, 0);
    EXPECT_EQ(*it, text[0]);

    // The iterator is a standard bidirectional iterator.
    EXPECT_EQ(std::u32string(f.storage.begin_iterator(), f.storage.end_iterator()), text);
    EXPECT_EQ(std::count(f.storage.begin_iterator(), f.storage.end_iterator(), U'\n'), 800);
}

TEST(TokenStorageIterator, OnlyPhantomsGiveBeginEqualToEnd) {
    storage_fixture f;
    phantom_record storage_for;
    TokenRecord* phantom = storage_for.get();
    f.storage.insert_tokens(f.storage.end_iterator(), &phantom, 1);
    EXPECT_EQ(f.storage.begin_iterator(), f.storage.end_iterator());
    EXPECT_TRUE(f.storage.begin_iterator().at_end());
}

TEST(TokenStorage, SequentialSeeksAgreeWithTheText) {
    storage_fixture f;
    std::u32string text;
    for (int i = 0; i < 1500; ++i)
        text += i % 3 ? U"ab cd\n" : U"\n";
    f.storage.insert(0, S(text));
    // Forwards one by one, then backwards: every answer comes from the cache after the first, and
    // the invariant checks the cache against a descent.
    for (int64_t p = 0; p <= static_cast<int64_t>(text.size()); ++p) {
        TokenStorage::iterator it = f.storage.seek(p);
        ASSERT_EQ(*it, p < static_cast<int64_t>(text.size()) ? text[p] : 0u) << p;
        if (p % 997 == 0)
            EXPECT_VALID(f.storage);
    }
    for (int64_t p = static_cast<int64_t>(text.size()); p >= 0; --p) {
        ASSERT_EQ(f.storage.char_at(p), p < static_cast<int64_t>(text.size()) ? text[p] : 0u) << p;
        if (p % 991 == 0)
            EXPECT_VALID(f.storage);
    }
}

// Seeks jump near and far from the cached place (a short walk over tokens, or a descent) and
// always stand where a descent would; line feeds are listed from the tokens and node counts.
// Phantoms sit at the start, at a node boundary and inside a node.
TEST(TokenStorage, SeeksAtAnyDistanceAndLineFeedPositionsAgreeWithTheText) {
    storage_fixture f;
    std::u32string text;
    for (int i = 0; i < 900; ++i)
        text += (i % 40 == 0)  ? std::u32string(700, U'L') + U"\n"
                : (i % 7 == 0) ? std::u32string(U"\n")
                               : U"ab " + storage_u32(std::to_string(i)) + U" cd\n";
    text += U"tail";
    f.storage.insert(0, S(text));
    phantom_record storage_for;
    TokenRecord* phantom = storage_for.get();
    TokenStorage::iterator at;
    at.storage = &f.storage;
    at.current = f.storage.first_node()->next;
    ASSERT_NE(at.current, nullptr);
    at.index = 0;
    f.storage.insert_tokens(at, &phantom, 1);
    at.current = f.storage.first_node();
    at.index = 5;
    f.storage.insert_tokens(at, &phantom, 1);
    at.index = 0;
    f.storage.insert_tokens(at, &phantom, 1);
    EXPECT_VALID(f.storage);
    ASSERT_EQ(f.storage.text(), text);
    const auto size = static_cast<int64_t>(text.size());

    std::mt19937 rng(55);
    int64_t p = 0;
    for (int step = 0; step < 6000; ++step) {
        const int kind = static_cast<int>(rng() % 4);
        const int64_t jump = kind == 0   ? static_cast<int64_t>(rng() % 17) - 8
                             : kind == 1 ? static_cast<int64_t>(rng() % 121) - 60
                             : kind == 2 ? static_cast<int64_t>(rng() % 2001) - 1000
                                         : static_cast<int64_t>(rng() % (size + 1)) - p;
        p = std::clamp<int64_t>(p + jump, 0, size);
        const TokenStorage::iterator it = f.storage.seek(p);
        int32_t newlines = 0;
        const TokenStorage::iterator fresh = f.storage.row_of(p, newlines);
        ASSERT_EQ(it.position, p);
        ASSERT_EQ(*it, p < size ? text[static_cast<size_t>(p)] : 0u) << p;
        ASSERT_TRUE(it.current == fresh.current && it.index == fresh.index &&
                    it.offset == fresh.offset)
            << "seek to " << p << " after a jump of " << jump;
        if (step % 500 == 0)
            EXPECT_VALID(f.storage);
    }

    ASSERT_GT(f.storage.node_count(), 8u); // so that has_line_feed descends for long ranges
    for (int step = 0; step < 400; ++step) {
        int64_t lo = static_cast<int64_t>(rng() % (size + 21)) - 10;
        int64_t hi = step % 4 == 0 ? lo + static_cast<int64_t>(rng() % 40)
                                   : static_cast<int64_t>(rng() % (size + 21)) - 10;
        std::vector<int64_t> expected{-7}; // what was in the output before stays
        for (int64_t q = std::max<int64_t>(lo, 0); q < std::min(hi, size); ++q)
            if (text[static_cast<size_t>(q)] == U'\n')
                expected.push_back(q);
        std::vector<int64_t> got{-7};
        f.storage.line_feed_positions(lo, hi, got);
        ASSERT_EQ(got, expected) << "[" << lo << ", " << hi << ")";
        // Short ranges walk from the seek cache, long ones (over 8 nodes) descend twice.
        ASSERT_EQ(f.storage.has_line_feed(lo, hi), expected.size() > 1)
            << "[" << lo << ", " << hi << ")";
    }
}

TEST(TokenTree, InsertingIntoAFullNodeMovesItsTailAndFillsNewNodes) {
    storage_fixture f;
    TokenRecord* x = f.storage.intern_token(S(U"x"), f.lexer->text_scope(), f.lexer->state(0));
    TokenRecord* lf = f.storage.intern_token(S(U"\n"), f.lexer->text_scope(), nullptr);
    std::vector<TokenRecord*> lines;
    for (int i = 0; i < 247; ++i) {
        lines.push_back(x);
        lines.push_back(lf);
    }
    f.storage.insert_tokens(f.storage.end_iterator(), lines.data(), 494);
    ASSERT_EQ(f.storage.node_count(), 1u);
    ASSERT_EQ(f.storage.first_node()->token_count, 494u);

    std::vector<TokenRecord*> more(lines.begin(), lines.end());
    while (more.size() < 1000)
        more.insert(more.end(), lines.begin(), lines.end());
    more.resize(1000);
    TokenStorage::iterator at = f.storage.seek(200); // token 200 of the full node
    ASSERT_EQ(at.index, 200u);
    f.storage.insert_tokens(at, more.data(), 1000);
    EXPECT_VALID(f.storage);
    std::vector<uint32_t> counts;
    for (const node* n = f.storage.first_node(); n; n = n->next)
        counts.push_back(n->token_count);
    // 200 stay, 294 of the new tokens fill the node, then 494, then 212; the old tail of 294 sits
    // in a node of its own after them.
    EXPECT_EQ(counts, (std::vector<uint32_t>{494, 494, 212, 294}));
    EXPECT_EQ(f.storage.insert_cursor(), f.storage.first_node()->next->next);
    EXPECT_EQ(f.storage.size(), 1494);
}

TEST(TokenTree, CoalescingMergesNeighboursUpTo493Tokens) {
    struct merge_case {
        uint32_t left, right;
        size_t nodes_after;
    };
    const merge_case cases[] = {{247, 246, 1}, {247, 247, 2}, {1, 492, 1}, {400, 94, 2}};
    for (const merge_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " + " << c.right);
        storage_fixture f;
        TokenRecord* x = f.storage.intern_token(S(U"x"), f.lexer->text_scope(), f.lexer->state(0));
        TokenRecord* lf = f.storage.intern_token(S(U"\n"), f.lexer->text_scope(), nullptr);
        std::vector<TokenRecord*> run;
        for (uint32_t i = 0; i < 494; ++i)
            run.push_back(i % 2 ? lf : x);
        // Two nodes of `left` and `right` tokens: fill one, split it by an insertion.
        f.storage.insert_tokens(f.storage.end_iterator(), run.data(), c.left + c.right);
        node* only = f.storage.first_node();
        node* second = new node(&f.storage, f.storage.styler());
        token_storage_test_access::insert_node(f.storage, second, nullptr);
        second->insert_tokens(0, only->tokens + c.left, c.right);
        only->erase_tokens(c.left, c.left + c.right);
        ASSERT_EQ(f.storage.node_count(), 2u);
        f.storage.coalesce_nodes(only, nullptr);
        EXPECT_EQ(f.storage.node_count(), c.nodes_after);
        EXPECT_VALID(f.storage);
    }
}

TEST(TokenStorage, LayoutsMeasureRecordsAndGiveEveryNodeABlock) {
    storage_fixture f;
    f.storage.insert(0, S(U"ab cd\n\tindent\n"));
    for (const TokenRecord* t : tokens_of(f.storage))
        EXPECT_EQ(t->width, 0.0f) << "no measuring font yet";

    fixed_font font(7.0f);
    layout_record record;
    record.measuring_font = &font;
    record.line_padding_top = 1;
    record.line_padding_bottom = 2;
    layout_handle first = f.storage.add_layout(record);
    EXPECT_EQ(first.index(), 0u);
    for (const TokenRecord* t : tokens_of(f.storage)) {
        float expected = t->chars()[0] == U'\t' ? 0.0f : 7.0f * t->length;
        EXPECT_EQ(t->width, expected) << std::string(t->text().begin, t->text().end);
    }
    // New records are measured when they are made.
    f.storage.insert(0, S(U"wide "));
    EXPECT_EQ(f.storage.seek(0).token()->width, 35.0f);

    layout_handle second = f.storage.add_layout(record);
    EXPECT_EQ(second.index(), 1u);
    for (const node* n = f.storage.first_node(); n; n = n->next) {
        ASSERT_EQ(n->layout_blocks.size(), 2u);
        EXPECT_EQ(n->layout_blocks[1].entry.row_height, 19.0);
    }
    f.storage.release_layout(first);
    EXPECT_EQ(f.storage.layout_count(), 1u);
    EXPECT_EQ(second.index(), 0u);
    EXPECT_VALID(f.storage);
    f.storage.insert(3, S(U"x\ny")); // nodes made now get one block
    EXPECT_VALID(f.storage);
    f.storage.release_layout(second);
    EXPECT_EQ(f.storage.layout_count(), 0u);
    EXPECT_VALID(f.storage);
}

// Edits at the very end, at token boundaries and at node boundaries, against the model.
TEST(TokenStorage, EditsAtTokenAndNodeBoundaries) {
    storage_fixture f(true);
    std::u32string model;
    for (int i = 0; i < 1200; ++i)
        model += (i % 5 == 0) ? U"\"q\" x\n" : (i % 5 == 1 ? U"\n" : U"word  other\n");
    f.storage.insert(0, S(model));
    ASSERT_GT(f.storage.node_count(), 3u);

    std::mt19937 rng(7);
    const std::u32string inserts[] = {U"", U"z", U"\n", U"a\nb", U"\"", U"  "};
    for (int round = 0; round < 300; ++round) {
        // Collect token and node boundary positions.
        std::vector<int64_t> token_bounds, node_bounds;
        int64_t pos = 0;
        for (const node* n = f.storage.first_node(); n; n = n->next) {
            node_bounds.push_back(pos);
            for (uint32_t i = 0; i < n->token_count; ++i) {
                token_bounds.push_back(pos);
                pos += n->tokens[i]->length;
            }
        }
        node_bounds.push_back(pos);
        token_bounds.push_back(pos);
        const std::vector<int64_t>& bounds = round % 3 == 0 ? node_bounds : token_bounds;
        int64_t a = round % 10 == 9 ? pos : bounds[rng() % bounds.size()];
        int64_t b = std::min<int64_t>(pos, a + (rng() % 3 == 0 ? 0 : rng() % 4));
        if (round % 4 == 0)
            b = bounds[rng() % bounds.size()];
        const std::u32string& text = inserts[rng() % std::size(inserts)];
        SCOPED_TRACE(testing::Message() << "round " << round << " at " << a << ".." << b);
        f.storage.replace(a, b, S(text));
        if (a > b)
            std::swap(a, b);
        model.replace(a, b - a, text);
        ASSERT_EQ(f.storage.text(), model);
        EXPECT_VALID(f.storage);
    }
}

// --- model test ----------------------------------------------------------------------------------

namespace {

std::u32string random_text(std::mt19937_64& rng) {
    static const char32_t alphabet[] = U"abcxyz   \t\t\"\n\n\n";
    auto pick = [&] { return alphabet[rng() % (std::size(alphabet) - 1)]; };
    switch (rng() % 8) {
    case 0:
        return {};
    case 1:
    case 2:
        return std::u32string(1, pick());
    case 3: { // a long run without line ends
        std::u32string s(200 + rng() % 600, U'm');
        for (size_t i = 0; i < s.size(); i += 1 + rng() % 90)
            s[i] = U' ';
        return s;
    }
    case 4: { // whole lines
        std::u32string s;
        for (int n = 1 + rng() % 4; n > 0; --n)
            s += U"line " + std::u32string(rng() % 6, U'w') + U"\n";
        return s;
    }
    case 5: // many line feeds
        return std::u32string(1 + rng() % 12, U'\n') + U"k";
    default: {
        std::u32string s;
        for (int n = 1 + rng() % 12; n > 0; --n)
            s.push_back(pick());
        return s;
    }
    }
}

// Applies `steps` random edits to a storage and to a std::u32string and compares them after every
// step; the structural invariant is checked every `check_every` steps.
struct model_stats {
    double mean_size = 0;
    double mean_nodes = 0;
    size_t max_nodes = 0;
};

model_stats run_model(bool stateful, uint64_t seed, int steps, size_t max_size, int check_every,
                      size_t initial_lines = 0) {
    storage_fixture f(stateful);
    std::u32string model;
    for (size_t i = 0; i < initial_lines; ++i)
        model += (i % 3 == 0) ? U"\n" : (i % 3 == 1 ? U"ab \"c\n" : U"x y z\n");
    f.storage.insert(0, S(model));
    model_stats stats;
    std::mt19937_64 rng(seed);
    std::vector<int64_t> line_starts;
    for (int step = 0; step < steps; ++step) {
        int64_t size = static_cast<int64_t>(model.size());
        std::u32string text = random_text(rng);
        int kind = static_cast<int>(rng() % 3);
        if (model.size() > max_size)
            kind = 2;
        int64_t a = static_cast<int64_t>(rng() % (size + 1));
        if (rng() % 16 == 0)
            a = size; // the very end
        int64_t b = a;
        if (kind != 0) {
            // Mostly short spans; now and then a large part of the text.
            int64_t span = rng() % 64 == 0 ? static_cast<int64_t>(rng() % (size + 1))
                                           : static_cast<int64_t>(rng() % 40);
            b = std::min(size, a + span);
        }
        if (kind == 0) {
            f.storage.insert(a, S(text));
            model.insert(static_cast<size_t>(a), text);
        } else if (kind == 1) {
            if (rng() % 2)
                f.storage.replace(b, a, S(text)); // reversed regions are replaced the same way
            else
                f.storage.replace(a, b, S(text));
            model.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), text);
        } else {
            f.storage.replace(a, b, S(U""));
            model.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
        }

        SCOPED_TRACE(testing::Message() << "step " << step << " kind " << kind << " at " << a
                                        << ".." << b << " size " << model.size());
        size = static_cast<int64_t>(model.size());
        EXPECT_EQ(f.storage.size(), size);
        if (f.storage.size() != size || !same_text(f.storage.text(), model)) {
            EXPECT_EQ(f.storage.text(), model);
            return stats;
        }
        line_starts.assign(1, 0);
        const char32_t* data = model.data();
        for (int64_t i = 0; i < size; ++i) {
            if (data[i] == U'\n')
                line_starts.push_back(i + 1);
        }
        for (int probe = 0; probe < 4; ++probe) {
            int64_t pos = probe == 0 ? size : static_cast<int64_t>(rng() % (size + 1));
            int32_t row, col, model_row, model_col;
            f.storage.rowcol(pos, row, col);
            model_rowcol(line_starts, pos, model_row, model_col);
            EXPECT_EQ(row, model_row) << "rowcol at " << pos;
            EXPECT_EQ(col, model_col) << "rowcol at " << pos;
            EXPECT_EQ(f.storage.char_at(pos), pos < size ? model[pos] : 0u) << "char at " << pos;
            int32_t r = static_cast<int32_t>(rng() % (line_starts.size() + 2));
            int64_t expected = r < static_cast<int32_t>(line_starts.size()) ? line_starts[r] : -1;
            EXPECT_EQ(f.storage.find_row_start(r), expected) << "row " << r;
        }
        if (testing::Test::HasFailure())
            return stats;
        if (step % check_every == 0 || step == steps - 1) {
            std::string why;
            EXPECT_TRUE(f.storage.check_invariant(&why)) << why;
            if (!why.empty())
                return stats;
        }
        if (step % 5000 == 0 || step == steps - 1) {
            std::string why;
            EXPECT_TRUE(f.storage.check_intern_table(&why)) << why;
        }
        size_t nodes = f.storage.node_count();
        stats.mean_size += static_cast<double>(model.size()) / steps;
        stats.mean_nodes += static_cast<double>(nodes) / steps;
        stats.max_nodes = std::max(stats.max_nodes, nodes);
    }
    return stats;
}

} // namespace

// The main model run: 10^5 edits on a text of up to a few thousand code points (several nodes),
// the structural invariant after every step.
TEST(TokenStorageModel, RandomEditsAgreeWithAPlainString) {
    model_stats stats = run_model(false, 20240501, 100000, 4000, 1, 300);
    EXPECT_GE(stats.max_nodes, 4u) << "the run should span several nodes";
}

// The same with a lexer whose line-end state changes with the text, so edits queue re-lexing.
TEST(TokenStorageModel, RandomEditsWithAStatefulLexer) {
    run_model(true, 77, 10000, 4000, 1, 300);
}

// A larger tree (hundreds of nodes, deeper rebalancing): the invariant every 25 steps.
TEST(TokenStorageModel, RandomEditsOnALargeText) {
    model_stats stats = run_model(true, 4242, 5000, 200000, 25, 60000);
    EXPECT_GE(stats.max_nodes, 200u);
}
