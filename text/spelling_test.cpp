// The word scanner, the packed spans, the 16-word mask, the per-scope verdict cache, and the
// spelling marks of the token storage (with a checker over a fixed word list and the
// block-comment test lexer, whose comments are the only text checked).

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "block_comment_test_lexer.h"
#include "log.h"
#include "region_set.h"
#include "scope_query.h"
#include "selection_region.h"
#include "spelling.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"

namespace {

// A value that has no UTF-8 form becomes "?", so test output stays readable for the odd code
// points some tests use.
std::string utf8(usubstring text) {
    std::string out;
    for (const char32_t* p = text.begin; p < text.end; ++p) {
        // Four bytes for the longest UTF-8 sequence and one for the terminator that += relies on.
        char bytes[5];
        out += utf8_encode_cstring(*p, bytes) ? bytes : "?";
    }
    return out;
}

// Collects the words the way production callers do, and checks the scanner's contract on each
// step: a word lies inside the remaining range, and the final empty result sits exactly at its
// end.
std::vector<std::string> words_of(const std::u32string& text) {
    std::vector<std::string> words;
    usubstring rest(text);
    for (;;) {
        usubstring word = next_spelling_word(rest);
        if (word.empty()) {
            EXPECT_EQ(word.begin, rest.end);
            break;
        }
        EXPECT_GE(word.begin, rest.begin);
        EXPECT_LE(word.end, rest.end);
        words.push_back(utf8(word));
        // Continues at the word's end, not one past it. The loop still advances, because an empty
        // word has already left it.
        rest.begin = word.end;
    }
    return words;
}

// Correct when the word is in the list; counts the questions.
class list_checker final : public SpellChecker {
public:
    explicit list_checker(std::set<std::u32string> correct) : m_correct(std::move(correct)) {}
    bool has_dictionary() const override { return loaded; }
    // Changes the list without telling anyone: masks computed earlier stay as they are until their
    // owner asks again.
    void learn(const std::u32string& word) { m_correct.insert(word); }
    bool loaded = true;
    int asked = 0;

protected:
    // Repeated questions about the same word count each time, which lets tests tell a fresh check
    // from a skipped one.
    bool is_correct_word(usubstring word) override {
        ++asked;
        return m_correct.count(word.to_ustring()) != 0;
    }

private:
    std::set<std::u32string> m_correct;
};

} // namespace

TEST(NextSpellingWord, FindsWordsByTheirLettersCaseAndApostrophes) {
    struct spelling_case {
        const char32_t* text;
        std::vector<std::string> words;
    };
    // In "a''b" neither apostrophe has a letter on both sides, so both separate. In "1's" the left
    // side is a digit: "1" is dropped for having no letter, and "s" stands alone.
    const spelling_case cases[] = {
        {U"", {}},
        {U"don't stop", {"don't", "stop"}},
        {U"don\u2019t", {"don\u2019t"}},
        {U"rock'n'roll it's.", {"rock'n'roll", "it's"}},
        {U"'quoted' words", {"quoted", "words"}}, // leading and trailing apostrophes separate
        {U"end'", {"end"}},                       // an apostrophe ending the range
        {U"a''b 'x 1's", {"a", "b", "x", "s"}},   // no letter on one side
        {U"O'Neil", {"O'Neil"}},                  // the letter after the apostrophe is not tested
        {U"camelCase plain", {"plain"}},
        {U"CAPS Capitalised", {"Capitalised"}},
        {U"under_score _x x_ ok", {"ok"}},
        {U"12345 2024", {}},                      // digits only
        {U"abc123 123abc", {"abc123", "123abc"}}, // letters with digits are checked
        {U"cafe\u0301 bar", {"cafe", "bar"}},     // a combining mark separates
        {U"na\u00efve \u0395\u03bb\u03bb\u03ac\u03b4\u03b1",
         {"na\u00efve", "\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"}},
        {U"ab\U0001D44Ecd ok", {"ok"}},          // a letter above U+FFFF skips its run
        {U"hi\U0001F600there", {"hi", "there"}}, // a symbol above U+FFFF separates
        {U"tab\tnew\nline-dash", {"tab", "new", "line", "dash"}},
    };
    for (const spelling_case& c : cases) {
        SCOPED_TRACE(utf8(usubstring(c.text)));
        EXPECT_EQ(words_of(c.text), c.words);
    }
}

TEST(NextSpellingWord, SurrogatesAndOutOfRangeValuesSeparate) {
    std::u32string text = U"ab";
    text += static_cast<char32_t>(0xD800);
    text += U"cd";
    text += static_cast<char32_t>(0x110000);
    text += U"ef";
    EXPECT_EQ(words_of(text), (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST(MisspelledWordSpans, PacksEndAndStartOfTheMarkedWords) {
    std::u32string text = U"aa, bb cc dd";
    std::vector<uint32_t> spans = {7}; // appended to, not replaced
    // Bit 1 is clear, so "bb" is passed over but still counted. "cc" covers offsets 7 to 9 and
    // packs as 9 << 8 | 7.
    misspelled_word_spans(spans, text, 0b1101);
    EXPECT_EQ(spans, (std::vector<uint32_t>{7, 2 << 8 | 0, 9 << 8 | 7, 12 << 8 | 10}));

    // Bits past the last word, and past the sixteenth, give nothing.
    spans.clear();
    // The four words use up bits 0 to 3, all clear here; the fifth request finds no word and ends
    // the scan.
    misspelled_word_spans(spans, text, 0xFFF0);
    EXPECT_TRUE(spans.empty());

    // A word ending at the 255th code point of a full token.
    std::u32string full(251, U' ');
    full += U"abcd";
    spans.clear();
    // The word runs from 251 to 255. Only the low 8 bits of a start are kept, so 251 comes back
    // whole, while a start of 256 would read as 0.
    misspelled_word_spans(spans, full, 1);
    EXPECT_EQ(spans, (std::vector<uint32_t>{255u << 8 | 251}));
}

TEST(SpellCheckerMask, MarksOnlyTheFirstSixteenWords) {
    list_checker checker({U"good"});
    std::u32string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += U"bad ";
    // Words 17 to 20 are neither marked nor asked about.
    EXPECT_EQ(checker.misspelled_word_mask(twenty), 0xFFFF);
    EXPECT_EQ(checker.asked, 16);

    // The scanner skips "CamelCase", so it takes no bit: the words are good, bad, bad, good, and
    // bits 1 and 2 are set.
    EXPECT_EQ(checker.misspelled_word_mask(U"good bad CamelCase bad good"), 0b0110);
    EXPECT_EQ(checker.misspelled_word_mask(U""), 0);
    EXPECT_EQ(checker.misspelled_word_mask(U"1234 x_y"), 0);

    checker.loaded = false;
    checker.asked = 0;
    // A missing dictionary ends the call before the scan, so the checker gets no question.
    EXPECT_EQ(checker.misspelled_word_mask(U"bad"), 0);
    EXPECT_EQ(checker.asked, 0);
}

namespace {

// Matches by substring and counts its calls. The counter belongs to the test because the selector
// itself is handed over to the cached_selector; it must outlive that object.
class counting_selector final : public ScopeSelector {
public:
    counting_selector(std::string text, int* scored) : m_text(std::move(text)), m_scored(scored) {}
    uint64_t score(substring path) const override {
        ++*m_scored;
        return std::string(path.begin, path.size()).find(m_text) != std::string::npos ? 1 : 0;
    }

private:
    std::string m_text;
    int* m_scored;
};

} // namespace

TEST(CachedSelector, ScoresEachScopeIdOnce) {
    arena records;
    atom_table scopes(records);
    const atom* code = scopes.intern("source.c ");
    const atom* comment = scopes.intern("source.c comment.line.c ");
    int scored = 0;
    cached_selector selector(std::make_unique<counting_selector>("comment", &scored));
    // Six calls over two scope ids need two scores; the other four are answered from the cache,
    // including the cached "no" for `code`.
    for (int round = 0; round < 3; ++round) {
        EXPECT_FALSE(selector.matches(code));
        EXPECT_TRUE(selector.matches(comment));
    }
    EXPECT_EQ(scored, 2);
    EXPECT_FALSE(selector.matches(nullptr));

    // Only `comment` is asked about afterwards, so the count rises by one, not two.
    selector.reset_verdicts();
    EXPECT_TRUE(selector.matches(comment));
    EXPECT_EQ(scored, 3);

    // Both scope paths contain "source". The earlier "no" for `code` would still be returned if a
    // new selector kept the old verdicts.
    selector.set_selector(std::make_unique<counting_selector>("source", &scored));
    EXPECT_TRUE(selector.matches(code));
    EXPECT_EQ(scored, 4);

    selector.set_selector(nullptr);
    EXPECT_FALSE(selector.matches(comment));
    cached_selector empty;
    EXPECT_FALSE(empty.matches(comment));
}

// --- Spelling marks of the token storage ----------------------------------------------------

namespace {

// A stand-in for the selector parser: a selector matches the scope paths that contain its text.
class contains_selector final : public ScopeSelector {
public:
    explicit contains_selector(std::string text) : m_text(std::move(text)) {}
    uint64_t score(substring path) const override {
        return std::string(path.begin, path.size()).find(m_text) != std::string::npos ? 1 : 0;
    }

private:
    std::string m_text;
};

// Returns null for an empty text or one starting with "(", which gives the tests a simple way to
// produce a selector that fails to parse.
std::unique_ptr<ScopeSelector> parse_contains(substring text) {
    if (text.size() == 0 || text.begin[0] == '(')
        return nullptr; // "does not parse"
    return std::make_unique<contains_selector>(std::string(text.begin, text.size()));
}

using node = TokenStorage::node;

// The parser is shared state outside the fixture, so it is installed before each test and taken
// out afterwards to keep it from reaching other tests.
struct StorageSpelling : ::testing::Test {
    void SetUp() override { set_scope_selector_parser(parse_contains); }
    void TearDown() override { set_scope_selector_parser(nullptr); }

    // Applies the same insertion to the storage and to a plain string, the reference text. An edit
    // made to only one of them breaks the comparison in the random test.
    void insert(int64_t pos, const std::u32string& text) {
        storage.insert(pos, usubstring(text));
        model.insert(static_cast<size_t>(pos), text);
    }

    // The mask a record must carry, found word by word without the storage's help.
    uint16_t expected_mask(const TokenRecord* t) {
        // The tests select with "comment" or with a text that does not parse.
        if (!storage.spell_checker() || storage.spelling_selector_text() != "comment" ||
            t->scope != lexer->comment_scope())
            return 0;
        uint16_t mask = 0;
        usubstring rest = t->text();
        for (int i = 0; i < 16; ++i) {
            usubstring word = next_spelling_word(rest);
            if (word.empty())
                break;
            // Consults the fixture's own word list, not the checker, so the checker's question
            // count stays untouched. A word taught to the checker must be added to `correct` as
            // well.
            if (!correct.count(word.to_ustring()))
                mask = static_cast<uint16_t>(mask | 1u << i);
            rest.begin = word.end;
        }
        return mask;
    }

    // Every mask recomputed, every count summed from scratch, the regions against the tokens.
    void check_marks() {
        // Structure comes first: the walk below relies on the node links and token counts. A
        // failed ASSERT leaves only this helper, so a caller that loops has to test
        // HasFatalFailure itself.
        std::string why;
        ASSERT_TRUE(storage.check_invariant(&why)) << why;
        int32_t total = 0;
        std::vector<SelectionRegion> expected;
        int64_t pos = 0;
        for (const node* n = storage.first_node(); n; n = n->next) {
            for (uint32_t i = 0; i < n->token_count; ++i) {
                const TokenRecord* t = n->tokens[i];
                ASSERT_EQ(t->misspelled_mask, expected_mask(t)) << "at " << pos;
                // Each set bit stands for one marked word, so the bit counts of all records add up
                // to the storage's total.
                total += std::popcount(t->misspelled_mask);
                std::vector<uint32_t> spans;
                misspelled_word_spans(spans, t->text(), t->misspelled_mask);
                // Spans are relative to their token. For "bda " starting at 7 the span is 3 << 8 |
                // 0, which becomes the region 7 to 10.
                for (uint32_t s : spans)
                    expected.emplace_back(pos + (s & 0xff), pos + (s >> 8));
                pos += t->length;
            }
        }
        EXPECT_EQ(storage.misspelled_count(), total);
        RegionSet regions;
        storage.misspelled_regions(regions);
        EXPECT_EQ(regions.regions(), expected);
        // The regions run forward, so b is the end; each must stop no later than the next one
        // starts.
        for (size_t k = 1; k < regions.size(); ++k)
            EXPECT_LE(regions[k - 1].b, regions[k].a);
    }

    std::vector<SelectionRegion> regions() {
        RegionSet out;
        storage.misspelled_regions(out);
        return out.regions();
    }

    // Order matters here, since members are initialised as declared: `checker` takes a copy of
    // `correct`, and `storage` needs `lexer` to exist.
    std::set<std::u32string> correct = {U"good", U"fine"};
    SP<list_checker> checker = make_sp<list_checker>(correct);
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage{lexer, nullptr};
    std::u32string model;
};

} // namespace

TEST_F(StorageSpelling, MarksOnlyWordsInsideTheSelector) {
    // Code: "bad ", "nope"; comment: "/* ", "bda ", "good ", "wrng ", "*/".
    insert(0, U"bad /* bda good wrng */ nope\nfine");
    EXPECT_EQ(storage.misspelled_count(), 0); // no checker yet
    EXPECT_TRUE(regions().empty());

    // The text is already stored, so this call has to mark existing records. "bad" and "nope" are
    // unknown words too, but they lie in code and stay unmarked.
    storage.set_spelling(checker, substring("comment"));
    EXPECT_EQ(storage.spelling_selector_text(), "comment");
    EXPECT_EQ(storage.misspelled_count(), 2);
    EXPECT_EQ(regions(), (std::vector<SelectionRegion>{{7, 10}, {16, 20}}));
    check_marks();

    // New records are marked as they are interned.
    insert(7, U"xyz ");
    // The four inserted code points are marked as 7 to 10 themselves and move "bda" from 7 to 11
    // and "wrng" from 16 to 20.
    EXPECT_EQ(regions(), (std::vector<SelectionRegion>{{7, 10}, {11, 14}, {20, 24}}));
    check_marks();
}

TEST_F(StorageSpelling, SameCheckerAndSelectorChangeNothing) {
    insert(0, U"/* bda wrng */");
    storage.set_spelling(checker, substring("comment"));
    // Taken after the first call, so a needless recheck by the second would raise the count above
    // it.
    int asked = checker->asked;
    EXPECT_GT(asked, 0);
    storage.set_spelling(checker, substring("comment"));
    EXPECT_EQ(checker->asked, asked);

    // recheck_spelling asks again, whatever changed.
    storage.recheck_spelling();
    EXPECT_GT(checker->asked, asked);
}

TEST_F(StorageSpelling, UnparsableSelectorAndNullCheckerClearEveryMark) {
    insert(0, U"/* bda wrng */\n/* more bad words */");
    storage.set_spelling(checker, substring("comment"));
    // Two words in the first comment and three in the second.
    EXPECT_EQ(storage.misspelled_count(), 5);

    // parse_contains returns null for this text, so the marks must go even though a checker is
    // still set.
    storage.set_spelling(checker, substring("(comment"));
    EXPECT_EQ(storage.misspelled_count(), 0);
    check_marks();

    storage.set_spelling(checker, substring("comment"));
    EXPECT_EQ(storage.misspelled_count(), 5);
    // The other half of the pair: the selector is valid, but there is nobody to ask.
    storage.set_spelling(nullptr, substring("comment"));
    EXPECT_EQ(storage.misspelled_count(), 0);
    EXPECT_TRUE(regions().empty());
    check_marks();
}

TEST_F(StorageSpelling, OnlyTheFirstSixteenWordsOfATokenAreMarked) {
    std::u32string words;
    // Builds "xa," to "xt,", twenty words. Commas instead of spaces keep them in one token, which
    // is what the limit of sixteen applies to.
    for (char32_t c = U'a'; c < U'a' + 20; ++c)
        words += std::u32string(U"x") + c + U",";
    insert(0, U"/* " + words + U" */");
    storage.set_spelling(checker, substring("comment"));
    EXPECT_EQ(storage.misspelled_count(), 16);
    std::vector<SelectionRegion> found = regions();
    ASSERT_EQ(found.size(), 16u);
    EXPECT_EQ(found.front(), SelectionRegion(3, 5));
    EXPECT_EQ(found.back(), SelectionRegion(48, 50));
    check_marks();
}

TEST_F(StorageSpelling, ListsWordsAcrossManyNodesSkippingCleanOnes) {
    std::u32string text;
    std::vector<SelectionRegion> expected;
    for (int line = 0; line < 3000; ++line) {
        if (line % 700 == 350) {
            int64_t at = static_cast<int64_t>(text.size()) + 3;
            text += U"/* wrng */\n";
            expected.emplace_back(at, at + 4);
        } else {
            text += U"code /* good fine */ bad\n";
        }
    }
    insert(0, text);
    storage.set_spelling(checker, substring("comment"));
    // Guards the test's purpose: with few nodes the listing would have nothing to skip.
    ASSERT_GT(storage.node_count(), 10u);
    EXPECT_EQ(regions(), expected);
    check_marks();
}

TEST_F(StorageSpelling, CountsStayConsistentThroughRandomEdits) {
    // Lone comment openers and closers turn the text after them into comment or code, and single
    // letters extend or change neighbouring words, so an edit can alter marks beyond its own
    // range.
    const std::u32string pieces[] = {U"bad ", U"good ",     U"/* ",        U"*/",     U"\n",
                                     U"x",    U"wrng,bda ", U"CamelCase ", U"fine\n", U"e"};
    // A fixed seed makes a failing step repeatable.
    std::mt19937 random(1234);
    storage.set_spelling(checker, substring("comment"));
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        int64_t size = static_cast<int64_t>(model.size());
        if (size > 0 && random() % 3 == 0) {
            // The + 1 lets the position be the end of the text, where b is clipped to the same
            // value and the removal is empty.
            int64_t a = static_cast<int64_t>(random() % static_cast<uint64_t>(size + 1));
            int64_t b = std::min<int64_t>(size, a + static_cast<int64_t>(random() % 12));
            storage.replace(a, b, usubstring());
            model.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
        } else {
            int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(size + 1));
            std::u32string piece;
            for (int k = 1 + static_cast<int>(random() % 4); k > 0; --k)
                piece += pieces[random() % std::size(pieces)];
            insert(at, piece);
        }
        // Lexing only up to a random point lets the marks be checked with the text tokenized to
        // different depths.
        if (step % 7 == 0)
            storage.tokenize_up_to(static_cast<int64_t>(random() % (model.size() + 1)));
        // Step 0 qualifies as well, so "bad" counts as correct from the first step on; later
        // rounds still exercise the full recheck.
        if (step % 97 == 0) {
            // The dictionary learns a word, and the buffer asks for a recheck.
            checker->learn(U"bad");
            correct.insert(U"bad");
            storage.recheck_spelling();
        }
        // Dropping the checker must empty every mask, and setting it again must rebuild them all
        // from the stored text.
        if (step % 211 == 0) {
            storage.set_spelling(nullptr, substring("comment"));
            check_marks();
            storage.set_spelling(checker, substring("comment"));
        }
        ASSERT_EQ(storage.text(), model);
        check_marks();
        // Ends the run at the first fatal failure inside check_marks; otherwise the remaining
        // steps would repeat the same trouble.
        if (HasFatalFailure())
            return;
    }
}

TEST_F(StorageSpelling, AnotherSyntaxForgetsTheVerdictsPerScopeId) {
    // "text" selects no scope of the block-comment lexer, whose code scope has id 0; the plain
    // lexer's only scope, "text.plain ", has id 0 too.
    insert(0, U"bad words here");
    // This caches "no" for scope id 0.
    storage.set_spelling(checker, substring("text"));
    EXPECT_EQ(storage.misspelled_count(), 0);
    storage.set_syntax(make_sp<buffer_test::plain_lexer>());
    // All three words are unknown. With the old verdict for id 0 still in place the count would
    // stay 0.
    EXPECT_EQ(storage.misspelled_count(), 3);
}

TEST(TextBufferSpelling, DictionaryChangeRechecksTheStorage) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    // This test does not use the fixture, so it installs the parser itself and removes it at the
    // end.
    set_scope_selector_parser(parse_contains);
    SP<list_checker> checker = make_sp<list_checker>(std::set<std::u32string>{U"fine"});
    buffer->storage().set_spelling(checker, substring("text"));
    buffer->storage().insert(0, usubstring(U"fine teh words"));
    EXPECT_EQ(buffer->storage().misspelled_count(), 2);
    // Learning alone changes no mark; the count drops from 2 to 1 only after the buffer is
    // notified, leaving "words".
    checker->learn(U"teh");
    buffer->on_dictionary_changed();
    EXPECT_EQ(buffer->storage().misspelled_count(), 1);
    set_scope_selector_parser(nullptr);
}

namespace {

// Listens for as long as it lives: the constructor registers it and the destructor removes it, so
// the log does not keep a pointer to a dead object.
class error_lines final : public log_listener {
public:
    error_lines() { add_log_listener(this); }
    ~error_lines() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        if (std::string(text).rfind("error: ", 0) == 0)
            lines.push_back(text);
    }
    std::vector<std::string> lines;
};

} // namespace

TEST(ScopeSelectorStartUp, SelectorsMadeBeforeTheParserParseOnFirstUseAfterIt) {
    // Without a parser the two selectors below are created unparsed and have to wait.
    set_scope_selector_parser(nullptr);
    error_lines errors;
    ScopeSelectorList list;
    list.add(substring("comment"));
    cached_selector cached(parse_text_scope_selector(substring("comment")));
    arena records;
    atom_table scopes(records);
    const atom* comment = scopes.intern("source comment ");

    // Used too early: no match for now, and the log says why, once per selector.
    EXPECT_EQ(list.best_match(substring("source comment")), -1);
    EXPECT_EQ(list.best_match(substring("source comment")), -1);
    EXPECT_FALSE(cached.matches(comment));
    // One line from the list's selector and one from the cached one; the second best_match added
    // none.
    ASSERT_EQ(errors.lines.size(), 2u);
    EXPECT_NE(errors.lines[0].find("\"comment\""), std::string::npos);

    set_scope_selector_parser(parse_contains);
    // The same selector object now parses on use and wins as index 0, without being added again.
    EXPECT_EQ(list.best_match(substring("source comment")), 0);
    EXPECT_TRUE(list.matches_any(substring("source comment")));
    EXPECT_FALSE(list.matches_any(substring("source")));
    // The early "no" was not kept as the verdict for that scope.
    EXPECT_TRUE(cached.matches(comment));
    // Successful parsing logs no further error.
    EXPECT_EQ(errors.lines.size(), 2u);
    set_scope_selector_parser(nullptr);
}
