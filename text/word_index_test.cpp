// The word index against the buffer's own word list: random texts under random edits and undo,
// read through two lexers whose token boundaries (and so the pieces words are scored by) differ.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "block_comment_test_lexer.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "word_index.h"

namespace {

std::vector<std::u32string> direct_words(TextBuffer& buffer, int64_t caret, size_t min_length) {
    arena a;
    std::vector<usubstring> out;
    buffer.extract_words(caret, min_length, out, a);
    std::vector<std::u32string> words;
    for (usubstring w : out)
        words.push_back(w.to_ustring());
    return words;
}

std::vector<std::u32string> indexed_words(word_index& index, int64_t caret, size_t min_length,
                                          usubstring must_hold = usubstring()) {
    arena a;
    std::vector<usubstring> out;
    index.extract_words(caret, min_length, out, a, must_hold);
    std::vector<std::u32string> words;
    for (usubstring w : out)
        words.push_back(w.to_ustring());
    return words;
}

std::u32string word_index_random_text(std::mt19937& rng, size_t length) {
    static const std::u32string alphabet = U"abcab-x.y  \n/*\"\u00e9";
    std::u32string s;
    for (size_t i = 0; i < length; ++i)
        s += alphabet[rng() % alphabet.size()];
    return s;
}

TEST(WordIndex, MatchesTheBuffersWordListUnderRandomEditsAndUndo) {
    struct lexer_case {
        const char* name;
        SP<SyntaxLexer> lexer;
    };
    const lexer_case lexers[] = {
        {"plain text cut every 3 code points", make_sp<buffer_test::plain_lexer>(3)},
        {"block comments and strings", make_sp<block_comment_test_lexer>(true)},
    };
    for (const lexer_case& lc : lexers) {
        std::mt19937 rng(72);
        for (int round = 0; round < 3; ++round) {
            SP<TextBuffer> buffer = make_sp<TextBuffer>(lc.lexer, nullptr);
            buffer->set_word_separators(U".-/*\"");
            buffer->insert(0, usubstring(word_index_random_text(rng, 200 + rng() % 1500)), true);
            word_index index;
            for (int step = 0; step < 25; ++step) {
                int64_t size = buffer->size();
                switch (rng() % 4) {
                case 0:
                case 1:
                    buffer->insert(size ? int64_t(rng() % (size + 1)) : 0,
                                   usubstring(word_index_random_text(rng, 1 + rng() % 12)), true);
                    break;
                case 2:
                    if (size > 0) {
                        int64_t a = rng() % size;
                        SelectionRegion r(a, std::min(size, a + 1 + int64_t(rng() % 20)));
                        buffer->erase(r);
                    }
                    break;
                default:
                    buffer_test::hard_undo(*buffer);
                }
                if (step % 3 == 2 && rng() % 2)
                    continue; // some edits pile up before the index catches up
                ASSERT_TRUE(index.stale(*buffer) || buffer->change_count() == 0);
                index.catch_up(*buffer);
                ASSERT_FALSE(index.stale(*buffer));
                size = buffer->size();
                for (int64_t caret : {int64_t(-1), int64_t(0), size / 2, size, size + 1}) {
                    for (size_t min_length : {size_t(0), size_t(4)}) {
                        ASSERT_EQ(indexed_words(index, caret, min_length),
                                  direct_words(*buffer, caret, min_length))
                            << lc.name << " round " << round << " step " << step << " caret "
                            << caret << " min " << min_length;
                    }
                }
            }
            // Narrowing to a prefix keeps the order and drops the words that lack a letter of it.
            int64_t caret = buffer->size() / 3;
            std::vector<std::u32string> narrowed;
            for (const std::u32string& w : direct_words(*buffer, caret, 0))
                if (w.find_first_of(U"bB") != std::u32string::npos &&
                    w.find_first_of(U"xX") != std::u32string::npos)
                    narrowed.push_back(w);
            EXPECT_EQ(indexed_words(index, caret, 0, usubstring(U"BX")), narrowed) << lc.name;
        }
    }
}

TEST(WordIndex, CatchingUpRereadsOnlyTheChangedNodes) {
    std::mt19937 rng(7);
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(true), nullptr);
    buffer->set_word_separators(U".");
    std::u32string text;
    while (text.size() < 400000)
        text += U"alpha beta.gamma delta\n";
    buffer->insert(0, usubstring(text), true);
    word_index index;
    index.catch_up(*buffer);
    size_t all = index.last_reread();
    EXPECT_GT(all, 100u);
    buffer->insert(23 * 8000, usubstring(U"zeta "), true);
    EXPECT_TRUE(index.stale(*buffer));
    index.catch_up(*buffer);
    EXPECT_LE(index.last_reread(), 3u);
    // The far groups rank by their counts: the new word is there, the common ones lead.
    std::vector<std::u32string> words = indexed_words(index, 10, 0);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words.back(), U"zeta");
    EXPECT_EQ(index.word_count(), 5u);
    index.catch_up(*buffer);
    EXPECT_EQ(index.last_reread(), 0u);

    // Plain text waiting to be lexed (a large file just loaded) holds the words it will hold
    // lexed: the index caught up over it is current, not stale until the whole text is lexed.
    SP<TextBuffer> loaded = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(true), nullptr);
    loaded->set_word_separators(U".");
    loaded->storage().begin_plain_text();
    loaded->insert(0, usubstring(text), true);
    ASSERT_TRUE(loaded->storage().has_plain_text());
    word_index plain_index;
    plain_index.catch_up(*loaded);
    EXPECT_FALSE(plain_index.stale(*loaded));
    EXPECT_EQ(indexed_words(plain_index, 0, 0), direct_words(*loaded, 0, 0));
    while (loaded->storage().lex_pending(1 << 16)) {
    }
    // Once it is all lexed the index is stale once, and caught up it equals a fresh one.
    EXPECT_TRUE(plain_index.stale(*loaded));
    plain_index.catch_up(*loaded);
    EXPECT_FALSE(plain_index.stale(*loaded));
    word_index lexed_index;
    lexed_index.catch_up(*loaded);
    EXPECT_EQ(indexed_words(plain_index, 0, 0), indexed_words(lexed_index, 0, 0));
}

TEST(WordIndex, AnEmptiedBufferKeepsItsNodesGroup) {
    // Emptying the buffer leaves a node of no length; its group must outlive the catch-up that
    // found it empty, or the next catch-up reads a freed group (ASan).
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(true), nullptr);
    word_index index;
    index.catch_up(*buffer);
    const char32_t* texts[] = {U"one two", U"", U"three", U"", U"four five"};
    for (const char32_t* text : texts) {
        SelectionRegion all(0, buffer->size());
        buffer->erase(all);
        buffer->insert(0, usubstring(std::u32string(text)), true);
        index.catch_up(*buffer);
        EXPECT_EQ(indexed_words(index, 0, 0), direct_words(*buffer, 0, 0))
            << "after \"" << (text[0] ? "text" : "empty") << "\"";
        // Without a caret every group is read by its counts: an emptied group counts nothing.
        EXPECT_EQ(indexed_words(index, -1, 0), direct_words(*buffer, -1, 0));
    }
}

TEST(WordIndex, SlicedCatchUpMatchesUnderEditsBetweenSlices) {
    // Passes of a node or two at a time, with edits landing between the slices (so that passes
    // start over from what they read), end equal to the buffer's own word list.
    std::mt19937 rng(143);
    size_t restarts = 0, slices = 0;
    for (int round = 0; round < 4; ++round) {
        SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<buffer_test::plain_lexer>(3), nullptr);
        buffer->set_word_separators(U".-/*\"");
        buffer->insert(0, usubstring(word_index_random_text(rng, 6000 + rng() % 6000)), true);
        word_index index;
        for (int step = 0; step < 8; ++step) {
            int edits = 0;
            while (!index.catch_up_some(*buffer, 1 + rng() % 2)) {
                ++slices;
                EXPECT_TRUE(index.catching_up());
                if (edits < 3 && rng() % 3 == 0) {
                    ++edits;
                    int64_t size = buffer->size();
                    if (rng() % 2 || size < 40) {
                        buffer->insert(int64_t(rng() % (size + 1)),
                                       usubstring(word_index_random_text(rng, 1 + rng() % 30)),
                                       true);
                    } else {
                        int64_t a = rng() % (size - 30);
                        SelectionRegion r(a, a + 1 + int64_t(rng() % 30));
                        buffer->erase(r);
                    }
                }
            }
            restarts += index.last_restarts();
            EXPECT_FALSE(index.catching_up());
            ASSERT_FALSE(index.stale(*buffer));
            int64_t size = buffer->size();
            for (int64_t caret : {int64_t(0), size / 2, size})
                ASSERT_EQ(indexed_words(index, caret, 0), direct_words(*buffer, caret, 0))
                    << "round " << round << " step " << step << " caret " << caret;
            buffer->insert(int64_t(rng() % (size + 1)),
                           usubstring(word_index_random_text(rng, 1 + rng() % 40)), true);
        }
    }
    EXPECT_GT(slices, 20u);
    EXPECT_GT(restarts, 0u);
}

TEST(WordIndex, SlicedPassesOverManyNodesGatherAndCountTheirGroupsInChunks) {
    // Tokens of one code point fill nodes quickly. With a budget of one unit a slice reads one
    // node, so a pass walks in as many slices as there are nodes, then gathers the groups
    // gather_chunk nodes a slice and recounts them count_chunk nodes a slice; edits may land in
    // any of these, and the pass still gives the buffer's own word list.
    std::mt19937 rng(144);
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<buffer_test::plain_lexer>(1), nullptr);
    buffer->insert(0, usubstring(word_index_random_text(rng, 300000)), true);
    auto node_count = [&] {
        size_t n = 0;
        for (const TokenStorage::node* p = buffer->storage().first_node(); p; p = p->next)
            ++n;
        return n;
    };
    ASSERT_GT(node_count(), 2 * word_index::gather_chunk);
    word_index index;
    size_t first_slices = 0;
    for (int step = 0; step < 4; ++step) {
        // Other separators: a whole pass, not a catch-up from the change log.
        buffer->set_word_separators(step % 2 ? U".-/*\"" : U".-/*\"x");
        // The first pass without edits; then one edit during the walk, one between the first
        // chunks of gathering, one a few slices before the end, while the groups are recounted.
        const size_t nodes = node_count();
        const size_t edit_at = step == 1   ? 1 + rng() % nodes
                               : step == 2 ? nodes + 1
                                           : first_slices - 4;
        size_t slices = 0;
        while (!index.catch_up_some(*buffer, 1)) {
            if (++slices == edit_at && step > 0)
                buffer->insert(int64_t(rng() % (buffer->size() + 1)),
                               usubstring(word_index_random_text(rng, 1 + rng() % 40)), true);
        }
        if (step == 0) {
            first_slices = slices;
            // A slice a node, at least two of gathering, one per count_chunk nodes recounted.
            EXPECT_GE(first_slices, nodes + 2 + nodes / word_index::count_chunk);
        } else {
            EXPECT_EQ(index.last_restarts(), 1u);
        }
        ASSERT_FALSE(index.stale(*buffer));
        const int64_t size = buffer->size();
        for (int64_t caret : {int64_t(-1), size / 3})
            ASSERT_EQ(indexed_words(index, caret, 0), direct_words(*buffer, caret, 0))
                << "step " << step << " caret " << caret;
    }
}

TEST(WordIndex, CatchingUpFromTheChangeLogMatchesAWholeReadingAcrossManyNodes) {
    // A text of some 600 K code points (three groups) under typing at a moving caret, edits
    // elsewhere, pastes large enough to make and drop nodes, and undo. The index catches up from
    // the storage's change log, re-reading a few nodes per small edit. Without a caret every
    // occurrence counts 1 and every group is read by its counts, so the groups' counts must give
    // the buffer's own word list exactly; with a caret the list narrowed to a prefix's letters
    // equals the whole list narrowed afterwards.
    std::mt19937 rng(140);
    static const char* const vocabulary[] = {"print", "parse", "prev",  "buffer", "bucket",
                                             "next",  "node",  "state", "stack",  "index"};
    auto words = [&](size_t n) {
        std::u32string s;
        for (size_t i = 0; i < n; ++i) {
            s += string_to_ustring(vocabulary[rng() % 10]);
            s += string_to_ustring(std::to_string(rng() % 300));
            s += (i % 9 == 8) ? U"\n" : (rng() % 3 ? U" " : U".");
        }
        return s;
    };
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(true), nullptr);
    buffer->set_word_separators(U".-/*\"");
    buffer->insert(0, usubstring(words(70000)), true);
    ASSERT_GT(buffer->size(), 2 * word_index::group_size);
    word_index index;
    index.catch_up(*buffer);
    int64_t caret = buffer->size() / 2;
    size_t small_edits = 0, small_rereads = 0;
    for (int step = 0; step < 32; ++step) {
        const int64_t size = buffer->size();
        bool small = true;
        switch (rng() % 6) {
        case 0:
        case 1: {
            // Typing a word at the caret, letter by letter.
            std::u32string w = string_to_ustring(vocabulary[rng() % 10]) + U" ";
            for (char32_t c : w) {
                buffer->insert(caret, usubstring(std::u32string(1, c)), true);
                ++caret;
            }
            break;
        }
        case 2: {
            int64_t a = int64_t(rng() % uint64_t(size - 50));
            SelectionRegion r(a, a + 1 + int64_t(rng() % 40));
            buffer->erase(r);
            if (a < caret)
                caret = std::max(a, caret - 41);
            break;
        }
        case 3: {
            // A paste of a few thousand words: new nodes, and later ones re-read.
            small = false;
            int64_t a = int64_t(rng() % uint64_t(size));
            std::u32string text = words(500 + rng() % 3000);
            buffer->insert(a, usubstring(text), true);
            if (a <= caret)
                caret += int64_t(text.size());
            break;
        }
        case 4:
            // A block comment opened (and the next undo closes it): the lexing after it changes.
            small = false;
            buffer->insert(int64_t(rng() % uint64_t(size)), usubstring(U"/*"), true);
            break;
        default:
            small = false;
            buffer_test::hard_undo(*buffer);
            caret = std::min(caret, buffer->size());
        }
        caret = std::clamp<int64_t>(caret, 0, buffer->size());
        ASSERT_TRUE(index.stale(*buffer));
        index.catch_up(*buffer);
        ASSERT_FALSE(index.stale(*buffer));
        if (small) {
            ++small_edits;
            small_rereads += index.last_reread();
            EXPECT_TRUE(index.last_from_log()) << "step " << step;
        }
        if (step % 8 != 7)
            continue;
        ASSERT_EQ(indexed_words(index, -1, 0), direct_words(*buffer, -1, 0)) << "step " << step;
        for (int64_t at : {caret, int64_t(0), buffer->size()}) {
            std::vector<std::u32string> all = indexed_words(index, at, 3);
            for (const char32_t* letters : {U"pr", U"Bu", U"x", U"st1"}) {
                std::vector<std::u32string> narrowed;
                for (const std::u32string& w : all) {
                    std::u32string lower = w;
                    for (char32_t& c : lower)
                        c = c < 128 ? char32_t(std::tolower(int(c))) : c;
                    bool holds = true;
                    for (const char32_t* l = letters; *l; ++l)
                        holds = holds &&
                                lower.find(char32_t(std::tolower(int(*l)))) != std::u32string::npos;
                    if (holds)
                        narrowed.push_back(w);
                }
                ASSERT_EQ(indexed_words(index, at, 3, usubstring(std::u32string(letters))),
                          narrowed)
                    << "step " << step << " caret " << at;
            }
        }
    }
    // A letter typed re-reads the node it lands in, and at most the one after it.
    EXPECT_GT(small_edits, 10u);
    EXPECT_LE(small_rereads, 3 * small_edits);
}

} // namespace
