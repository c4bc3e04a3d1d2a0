// HunspellChecker against the system's en_US dictionary: word by word against the verdicts of the
// hunspell program on words taken from the machine's licence texts, the user's added and ignored
// words, a missing dictionary, and the token storage's marks with the real selector parser.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "char_buffer.h"
#include "file_system.h"
#include "hunspell_checker.h"
#include "log.h"
#include "region_set.h"
#include "scope_query.h"
#include "selection_region.h"
#include "text_buffer.h"
#include "text_scope_selectors.h"
#include "token_storage.h"
#include "unicode.h"

namespace {

// load derives the affix file from this path by swapping the extension, and the hunspell program
// below is given the same path without ".dic", so both sides judge by the same two files.
const char* const en_us = "/usr/share/hunspell/en_US.dic";

// A fresh checker per call, so words added in one test do not reach another. `ignored` is passed
// on as a pointer and has to outlive the returned checker.
SP<HunspellChecker> load_en_us(const std::vector<std::string>* ignored = nullptr,
                               const std::vector<std::string>& added = {}) {
    SP<HunspellChecker> checker = make_sp<HunspellChecker>(ignored);
    checker->load(substring(en_us), added);
    return checker;
}

// Bit 0 of the mask belongs to the first word of the text, so `word` should hold a single word: if
// it splits into several, the verdicts on the later ones are dropped here.
bool misspelled(HunspellChecker& checker, const std::string& word) {
    ustring text = utf8_to_u32string(substring(word));
    return (checker.misspelled_word_mask(text) & 1) != 0;
}

// The distinct words of a text file as next_spelling_word finds them, in order of appearance.
void collect_words(const char* path, size_t limit, std::vector<std::string>& out,
                   std::set<std::string>& seen) {
    char_buffer bytes;
    // A failed ASSERT leaves this helper and not the test that called it, which is why the caller
    // also checks how many words it got.
    ASSERT_TRUE(read_whole_file(substring(path), bytes, 1 << 20)) << path;
    ustring text = utf8_to_u32string(bytes.str());
    usubstring rest(text);
    // `limit` counts the words this call adds. A word already in `seen`, from this file or an
    // earlier one, is stepped over without using up the limit, so four files at 150 give at most
    // 600 words.
    for (size_t taken = 0; taken < limit;) {
        usubstring word = next_spelling_word(rest);
        if (word.empty())
            break;
        // The search goes on right behind the word just found. `rest` and `word` are views into
        // `text`, which has to stay unchanged during the loop.
        rest.begin = word.end;
        std::string utf8 = utf32_to_string(word);
        if (seen.insert(utf8).second) {
            out.push_back(utf8);
            ++taken;
        }
    }
}

// The output lines of the hunspell program on the en_US dictionary with `options`, given one
// word per input line.
std::vector<std::string> hunspell_program_lines(const char* options,
                                                const std::vector<std::string>& words) {
    // mkstemp replaces the six X in place, so `path` names the real file afterwards and can be
    // used for the command and the unlink.
    std::string path =
        (std::filesystem::temp_directory_path() / "lumarin_spelling_XXXXXX").string();
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    std::string input;
    for (const std::string& w : words)
        input += w + "\n";
    // The whole input goes out in one write, and a short write fails the test. Otherwise the
    // program would judge fewer words and the rest would look correct.
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    std::string command =
        std::string("hunspell -i utf-8 ") + options + " -d /usr/share/hunspell/en_US < " + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe) {
        char line[4096];
        // fgets hands over at most 4095 characters at a time, far more than one word and its
        // suggestions need. Empty output lines are kept as empty strings, and the callers have to
        // cope with them.
        while (fgets(line, sizeof line, pipe)) {
            std::string l(line);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                l.pop_back();
            lines.push_back(l);
        }
        // The shell returns a non-zero status when the hunspell program is not installed or fails,
        // so an empty result is not mistaken for "no misspelled words".
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(path.c_str());
    return lines;
}

// The words the hunspell program reports as misspelled.
std::set<std::string> hunspell_program_misspelled(const std::vector<std::string>& words) {
    // With "-l" the program prints just the words it rejects, so a word absent from the set counts
    // as correct.
    std::vector<std::string> lines = hunspell_program_lines("-l", words);
    return std::set<std::string>(lines.begin(), lines.end());
}

// What `hunspell -a` suggests for each word it rejects.
std::map<std::string, std::vector<std::string>>
hunspell_program_suggestions(const std::vector<std::string>& words) {
    std::map<std::string, std::vector<std::string>> result;
    for (const std::string& l : hunspell_program_lines("-a", words)) {
        // "& word count offset: s1, s2" or "# word offset" (no suggestions).
        if (l.size() < 2 || (l[0] != '&' && l[0] != '#'))
            continue;
        // For "& teh 2 0: the, tea" the search from index 2 finds the space at 5, and substr(2, 3)
        // gives "teh".
        size_t word_end = l.find(' ', 2);
        // The entry is made before the line is checked for suggestions, so a rejected word without
        // any, as in "# zxqvj 0", still appears in the map with an empty list.
        std::vector<std::string>& list = result[l.substr(2, word_end - 2)];
        size_t colon = l.find(": ");
        if (l[0] == '#' || colon == std::string::npos)
            continue;
        // In "& teh 2 0: the, tea" the colon is at 9, so `at` starts at 11. The comma at 14 yields
        // "the" and moves `at` to 16; no further comma is found, so the end, 19, yields "tea".
        // `at` becomes 21, past the size, and the loop stops.
        for (size_t at = colon + 2; at <= l.size();) {
            size_t comma = l.find(", ", at);
            if (comma == std::string::npos)
                comma = l.size();
            list.push_back(l.substr(at, comma - at));
            at = comma + 2;
        }
    }
    return result;
}

// Collects log lines for as long as it lives, so it has to be declared before the calls whose
// messages a test wants to see. `lines` is constructed before the constructor body registers the
// listener, and each text is copied into it.
class log_capture final : public log_listener {
public:
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(HunspellChecker, AgreesWithTheHunspellProgramOnRealText) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    for (const char* file :
         {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
          "/usr/share/common-licenses/MPL-2.0", "/usr/share/common-licenses/Artistic"})
        collect_words(file, 150, words, seen);
    for (const char* made_up :
         {"teh", "recieve", "wrng", "speling", "acommodate", "Pariss", "licensse", "don't", "dont",
          "won’t", "Copyrite", "abc123", "naïve", "façade", "colour", "Colour", "zebra", "Zebra"}) {
        if (seen.insert(made_up).second)
            words.push_back(made_up);
    }
    // At most 600 words come from the files and 18 from the list above. The lower bound catches a
    // licence file that is missing or yields too few words, which would leave the comparison with
    // little to compare.
    ASSERT_GT(words.size(), 400u);

    SP<HunspellChecker> checker = load_en_us();
    ASSERT_TRUE(checker->has_dictionary());
    std::set<std::string> expected = hunspell_program_misspelled(words);
    // Real licence text is mostly correct, the made-up words mostly not: both verdicts occur.
    EXPECT_GT(expected.size(), 10u);
    EXPECT_LT(expected.size(), words.size() / 2);
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        // Both sides are reduced to "misspelled or not" for the same UTF-8 word, and the check
        // goes both ways: a word wrongly accepted fails just like one wrongly rejected.
        EXPECT_EQ(misspelled(*checker, word), expected.count(word) != 0);
    }
}

TEST(HunspellChecker, MaskMarksEachMisspelledWordOfAToken) {
    SP<HunspellChecker> checker = load_en_us();
    // The lowest bit is the first word. "teh" is word 1 and "brwon" word 3, so the mask is 2 + 8 =
    // 0b01010.
    EXPECT_EQ(checker->misspelled_word_mask(U"the teh quick brwon fox"), 0b01010);
    // Mixed case, all capitals, underscores and digits, the usual shapes of identifiers, must not
    // produce a mark.
    EXPECT_EQ(checker->misspelled_word_mask(U"CamelCase ALLCAPS snake_case 1234"), 0);
    EXPECT_EQ(checker->misspelled_word_mask(U""), 0);
}

TEST(HunspellChecker, IgnoredWordsAreCorrectInByteOrder) {
    std::vector<std::string> ignored = {"naïve", "wrng", "Zürich", "zzyzx"};
    // The checker expects the list in byte order, and std::string compares its characters as
    // unsigned bytes, so a plain sort gives that order for UTF-8 as well.
    std::sort(ignored.begin(), ignored.end());
    // 'Z' is 0x5A and 'n' is 0x6E, so the capital comes first; an alphabetical order would put
    // this word behind "wrng".
    ASSERT_EQ(ignored.front(), "Zürich"); // bytes, not letters
    SP<HunspellChecker> plain = load_en_us();
    SP<HunspellChecker> checker = load_en_us(&ignored);
    for (const std::string& word : ignored) {
        SCOPED_TRACE(word);
        // The checker without the list has to reject the word first, which shows that the list,
        // and not the dictionary, makes it correct below.
        EXPECT_TRUE(misspelled(*plain, word));
        EXPECT_FALSE(misspelled(*checker, word));
    }
    // The whole word has to match: an ignored "wrng" does not cover a longer word that starts with
    // it.
    EXPECT_TRUE(misspelled(*checker, "wrngg"));
    // The list is the caller's: a word ignored later (kept in order) counts at once.
    ignored.insert(std::upper_bound(ignored.begin(), ignored.end(), "qqzx"), "qqzx");
    // No reload is needed because the checker points at the vector object itself. The insert may
    // move the elements to new memory, but the vector stays where it is.
    EXPECT_FALSE(misspelled(*checker, "qqzx"));
}

TEST(HunspellChecker, AddedWordsAndTheirCapitalisedFormsAreCorrectUntilReloaded) {
    SP<HunspellChecker> checker = load_en_us(nullptr, {"blorptastic"});
    EXPECT_FALSE(misspelled(*checker, "blorptastic"));
    // Only the lower-case form was added; the form with a capital, as at the start of a sentence,
    // is accepted along with it.
    EXPECT_FALSE(misspelled(*checker, "Blorptastic"));
    EXPECT_TRUE(misspelled(*checker, "blorptasticc"));
    // Added words live in the loaded dictionary, so loading the same path with an empty list drops
    // them.
    checker->load(substring(en_us), {});
    EXPECT_TRUE(misspelled(*checker, "blorptastic"));
}

TEST(HunspellChecker, MissingDictionaryLoadsNothingAndSaysSo) {
    log_capture log;
    SP<HunspellChecker> checker = load_en_us();
    EXPECT_TRUE(checker->has_dictionary());
    // The dictionary loaded before is dropped even though the new path leads nowhere, and the
    // added word is not enough to make a dictionary.
    checker->load(substring("/nonexistent/xx_XX.dic"), {"word"});
    EXPECT_FALSE(checker->has_dictionary());
    // Without a dictionary nothing is marked, not even a plain misspelling; the mask is the same
    // as for correct text.
    EXPECT_EQ(checker->misspelled_word_mask(U"wrng"), 0);
    // The whole list is compared, so an extra message or a changed order fails too.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"loading dictionary /usr/share/hunspell/en_US.dic",
                                        "dictionary /nonexistent/xx_XX.dic not found"}));
}

TEST(HunspellChecker, StorageMarksCommentsButNotCodeWithTheDefaultSelector) {
    // Whether the storage or the selector parser comes first must not matter.
    for (bool parser_first : {true, false}) {
        SCOPED_TRACE(parser_first ? "parser first" : "storage first");
        // The parser is global state. It is cleared at the start of each round, or the second
        // round would still have the one installed by the first and would not test the "storage
        // first" order.
        set_scope_selector_parser(nullptr);
        if (parser_first)
            install_text_scope_selectors();
        SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
        TokenStorage storage(lexer, nullptr);
        if (!parser_first)
            install_text_scope_selectors();
        EXPECT_EQ(storage.spelling_selector_text(),
                  "markup.raw, source string.quoted - punctuation - meta.preprocessor.c.include, "
                  "source comment - source comment.block.preprocessor, -(source, constant, "
                  "keyword, storage, support, variable, markup.underline.link, meta.tag)");
        // Both misspellings occur inside and outside the comments: "teh" at 7 and 19, "brwon" at
        // 32 and 41. Only those at 19 and 41 are expected below, as the half-open ranges 19 to 22
        // and 41 to 46.
        std::u32string text = U"wrng = teh; /* the teh quick */\nbrwon /* brwon fox */";
        storage.insert(0, usubstring(text));
        // The checker is set after the insert, so tokens that already exist have to be checked as
        // well, not just those of later edits.
        storage.set_spelling(load_en_us(), substring(storage.spelling_selector_text()));
        RegionSet regions;
        storage.misspelled_regions(regions);
        EXPECT_EQ(regions.regions(), (std::vector<SelectionRegion>{{19, 22}, {41, 46}}));
        EXPECT_EQ(storage.misspelled_count(), 2);
        std::string why;
        EXPECT_TRUE(storage.check_invariant(&why)) << why;
    }
    set_scope_selector_parser(nullptr);
}

TEST(HunspellChecker, SuggestionsOfTheMisspelledWordAtAPositionAreThoseOfTheHunspellProgram) {
    install_text_scope_selectors();
    // The literal of the eighth word is split because a hex escape takes in every hex digit that
    // follows: without the break, "adee" would become part of the escape.
    const std::vector<std::string> words = {"teh",
                                            "recieve",
                                            "speling",
                                            "wrng",
                                            "brwon",
                                            "zxqvj",
                                            "Acommodate",
                                            "fa\xc3\xa7"
                                            "adee",
                                            "na\xc3\xafvte",
                                            "r\xc3\xa9sum\xc3\xa9"};
    std::map<std::string, std::vector<std::string>> expected = hunspell_program_suggestions(words);
    // Every word needs an entry, with or without suggestions. A word the program accepts would be
    // missing here, and expected[w] below would quietly create an empty list for it.
    ASSERT_EQ(expected.size(), words.size());

    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    SP<TextBuffer> buffer = make_sp<TextBuffer>(lexer, nullptr);
    // The words are put into one comment, since the default selector does not have code checked.
    std::string text = "/*";
    for (const std::string& w : words)
        text += " " + w;
    text += " */";
    ustring utext = utf8_to_u32string(substring(text));
    buffer->insert(0, usubstring(utext), true);
    buffer->storage().set_spelling(load_en_us(),
                                   substring(buffer->storage().spelling_selector_text()));

    int64_t start = 3;
    for (const std::string& w : words) {
        SCOPED_TRACE(w);
        // Positions count code points, not bytes: the word with the cedilla has 8 bytes of UTF-8
        // but a length of 7.
        int64_t length = static_cast<int64_t>(utf8_to_u32string(substring(w)).size());
        // The first and the last character of the word must give the same region and suggestions.
        for (int64_t at : {start, start + length - 1}) {
            std::vector<ustring> suggestions;
            SelectionRegion word(-1, -1);
            ASSERT_TRUE(buffer->misspelled_word_at(at, suggestions, word));
            EXPECT_EQ(word, SelectionRegion(start, start + length));
            std::vector<std::string> got;
            for (const ustring& s : suggestions)
                got.push_back(utf32_to_string(s));
            EXPECT_EQ(got, expected[w]);
        }
        std::vector<ustring> suggestions;
        SelectionRegion word;
        // The position right behind a word no longer belongs to it. For "teh", 3 and 5 hit and 6
        // misses, and the next word starts at 3 + 3 + 1 = 7.
        EXPECT_FALSE(buffer->misspelled_word_at(start + length, suggestions, word));
        EXPECT_TRUE(suggestions.empty());
        start += length + 1;
    }
    set_scope_selector_parser(nullptr);
}

namespace {

// A dictionary in ISO-8859-1 (its affix file's SET): words reach Hunspell in that encoding, and a
// word the encoding cannot hold is misspelled unless ignored or added.
TEST(HunspellChecker, WordsReachALatin1DictionaryInItsEncoding) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "lumarin_latin1_XXXXXX").string();
    // mkdtemp fills in the X in place, so the file paths may be built from `folder` only after
    // this call.
    ASSERT_TRUE(mkdtemp(folder.data()));
    const std::string dic = folder + "/latin1.dic";
    // The affix file shares the base name "latin1" with the dictionary, because load finds it by
    // the extension alone. Each stream is a temporary that closes at the end of its statement, so
    // both files are complete before load reads them.
    std::ofstream(folder + "/latin1.aff", std::ios::binary) << "SET ISO8859-1\nTRY esiancl\n";
    // The first line of a .dic file is its word count. The accented letters are single Latin-1
    // bytes here, 0xE9 and 0xEF, while the rows below use two-byte UTF-8.
    std::ofstream(dic, std::ios::binary) << "3\ncaf\xe9\nna\xefve\nplain\n";
    std::vector<std::string> ignored = {"\xc5\x93uf"};
    auto checker = make_sp<HunspellChecker>(&ignored);
    // Added words arrive as UTF-8. The first fits ISO-8859-1; the second starts with a letter that
    // this encoding lacks.
    checker->load(substring(dic), {"cr\xc3\xa8me", "\xc5\x93uvre"});
    struct row {
        const char* word; // UTF-8
        bool correct;
    };
    const row rows[] = {
        {"caf\xc3\xa9", true},
        {"na\xc3\xafve", true},
        {"plain", true},
        {"cafe", false},
        {"cr\xc3\xa8me", true},
        {"Cr\xc3\xa8me", true},
        {"\xc5\x93uvre", false}, // added, but ISO-8859-1 cannot hold it
        {"\xc5\x93uf", true},    // ignored: decided before the encoding
        {"\xc3\xa9t\xc3\xa9", false},
        {"caf\xc3\xa9s", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.word);
        ustring word = utf8_to_u32string(substring(r.word));
        // Each row is a single word, so a mask of 0 means that it is correct.
        EXPECT_EQ(checker->misspelled_word_mask(word) == 0, r.correct);
    }
    std::vector<std::string> suggestions;
    // The question is in UTF-8 and so is the expected answer, although the dictionary stores
    // Latin-1: suggestions have to be converted back. Their order is not checked.
    checker->suggest("caf\xc3\xa8", suggestions);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "caf\xc3\xa9"), suggestions.end());
    // The checks after mkdtemp are EXPECTs, which do not end the test, so the folder is removed
    // even when one of them fails.
    std::filesystem::remove_all(folder);
}

} // namespace
