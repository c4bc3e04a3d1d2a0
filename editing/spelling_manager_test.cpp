// The spelling manager: dictionaries from a folder package and a zipped one (copied into the cache
// for Hunspell), a missing one, words from settings of any kind, add_word and ignore_word storing
// a word once and writing the preferences, and correct_spelling with begin and end out of order
// and past the text. In a C buffer of the shipped syntax with the settings of the shipped
// preferences, the marks lie where Debian's `hunspell -l` finds misspelled words in the comments
// and strings, and follow the spelling commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "editing_test_support.h"
#include "json.h"
#include "region_set.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "spelling_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "unicode.h"

namespace {

using namespace resource_test;

// Plays the part of a buffer that registers with the manager. It only counts the notifications, so
// the test can tell a word that was stored from one that was refused.
struct counting_listener : SpellingListener {
    int changes = 0;
    void on_dictionary_changed() override { ++changes; }
};

// A mask of zero means that no word of the text is misspelled. The literals are UTF-8 and the
// checker takes UTF-32, hence the conversion. `checker` is dereferenced unchecked, so callers
// assert it first.
bool correct(const SP<HunspellChecker>& checker, const char* word) {
    return checker->misspelled_word_mask(utf8_to_u32string(substring(word))) == 0;
}

// Joins the strings stored under `key`, with a space after each one, the last included: one word
// gives "blorptastic ". A missing key or a value that is not an array gives "".
std::string words(const settings& layer, const char* key) {
    const value* v = layer.get(substring(key));
    std::string out;
    if (v && v->is_array())
        for (const value& w : v->as_array())
            out += w.as_string() + " ";
    return out;
}

// The steps build on each other: the words added through the manager are still in the layer when
// the commands run, so the later expectations list them too.
TEST(SpellingManager, DictionariesWordsAndCorrections) {
    temp_folder tmp;
    const fs::path packages = tmp.path() / "Packages";
    fs::create_directories(packages / "Dict");
    fs::copy_file("/usr/share/hunspell/en_US.dic", packages / "Dict/en_US.dic");
    fs::copy_file("/usr/share/hunspell/en_US.aff", packages / "Dict/en_US.aff");
    const fs::path zsrc = tmp.path() / "zsrc";
    fs::create_directories(zsrc);
    // A Latin-1 dictionary of one word: the first line of the ".dic" is the word count, and the
    // byte E9 is "é" in the encoding that the ".aff" declares.
    std::ofstream(zsrc / "fr.aff", std::ios::binary) << "SET ISO8859-1\n";
    std::ofstream(zsrc / "fr.dic", std::ios::binary) << "1\ncaf\xe9\n";
    zip_folder(zsrc, tmp.path() / "Z.lumarin-package", "-D");
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    // The archive lies beside the Packages folder, not in it. The second mount makes its content
    // appear as "Packages/Z/", so "fr.dic" can be asked for like a file of a plain folder.
    tree.mount({{"Packages/", packages.string()},
                {"Packages/Z/", (tmp.path() / "Z.lumarin-package").string()}});

    SpellingManager manager(tree, (tmp.path() / "Cache").string());
    SP<settings> layer = make_sp<settings>();
    // Both malformed shapes are covered: a number where the array should be, which must read as no
    // words, and below it an array with a number among its strings, which must lose only that
    // element.
    layer->set(substring("added_words"), value::construct_from_int(5));
    std::vector<value> ignored;
    ignored.push_back(value::construct_from_string("zzqx"));
    ignored.push_back(value::construct_from_int(3));
    layer->set(substring("ignored_words"), value::construct_array_move(std::move(ignored)));
    int saves = 0;
    // Set before the preferences are read, so the final count of 2 also shows that reading the
    // words does not save them.
    manager.set_save_hook([&] { ++saves; });
    manager.set_preferences(layer);
    EXPECT_TRUE(manager.added_words().empty());
    EXPECT_EQ(manager.ignored_words(), std::vector<std::string>{"zzqx"});

    // This pointer is kept to the end of the test. The words added and ignored later are checked
    // through it, so a checker already handed out has to pick them up without being fetched again.
    SP<HunspellChecker> en = manager.checker_for(substring("Packages/Dict/en_US.dic"));
    ASSERT_TRUE(en);
    EXPECT_TRUE(correct(en, "spelling"));
    EXPECT_FALSE(correct(en, "speling"));
    EXPECT_TRUE(correct(en, "zzqx"));
    SP<HunspellChecker> zipped = manager.checker_for(substring("Packages/Z/fr.dic"));
    ASSERT_TRUE(zipped);
    // The UTF-8 pair C3 A9 has to match the single byte E9 of the dictionary, which works only if
    // its declared encoding is applied.
    EXPECT_TRUE(correct(zipped, "caf\xc3\xa9"));
    EXPECT_FALSE(manager.checker_for(substring("Packages/Dict/missing.dic")));

    counting_listener buffer;
    manager.add_buffer(&buffer);
    // Each word is offered twice. The second call returns false and must neither notify the
    // listener nor save.
    EXPECT_TRUE(manager.add_word("blorptastic"));
    EXPECT_FALSE(manager.add_word("blorptastic"));
    EXPECT_TRUE(correct(en, "blorptastic"));
    EXPECT_TRUE(manager.ignore_word("qqzzy"));
    EXPECT_FALSE(manager.ignore_word("qqzzy"));
    EXPECT_TRUE(correct(en, "qqzzy"));
    // Four calls were made and two were accepted, so both counters stand at 2.
    EXPECT_EQ(buffer.changes, 2);
    EXPECT_EQ(saves, 2);
    // The stored array has replaced the number 5 that was there.
    EXPECT_EQ(words(*layer, "added_words"), "blorptastic ");
    // The list is written from the words that were read, so the number 3 is gone, and "qqzzy"
    // comes before "zzqx" by byte order.
    EXPECT_EQ(words(*layer, "ignored_words"), "qqzzy zzqx ");
    // The manager holds plain pointers to its listeners, so a listener has to be removed before it
    // goes out of scope.
    manager.remove_buffer(&buffer);

    // The commands, through the host's manager.
    auto s = edit_test::open("a.txt", "hello wrold¦");
    s->host().spelling = &manager;
    value args;
    // The text has 11 characters, so 1000 is clamped to 11, and the swapped ends give [6, 11),
    // which is "wrold".
    ASSERT_TRUE(parse_json(substring(R"({"begin": 1000, "end": 6, "correction": "world"})"), args));
    ASSERT_TRUE(s->run("correct_spelling", args));
    EXPECT_EQ(edit_test::utf8(s->text()), "hello world");
    // Here -5 is clamped to 0, and [0, 5) is "hello".
    ASSERT_TRUE(parse_json(substring(R"({"begin": 5, "end": -5, "correction": "Hello"})"), args));
    ASSERT_TRUE(s->run("correct_spelling", args));
    EXPECT_EQ(edit_test::utf8(s->text()), "Hello world");
    // The same arguments serve three runs. The repeated "add_word" still has to run successfully
    // although it stores nothing, and a word may stand in both lists.
    ASSERT_TRUE(parse_json(substring(R"({"word": "zorbix"})"), args));
    ASSERT_TRUE(s->run("add_word", args));
    ASSERT_TRUE(s->run("add_word", args));
    ASSERT_TRUE(s->run("ignore_word", args));
    EXPECT_EQ(words(*layer, "added_words"), "blorptastic zorbix ");
    EXPECT_EQ(words(*layer, "ignored_words"), "qqzzy zorbix zzqx ");
    EXPECT_TRUE(correct(en, "zorbix"));
}

// A C file as pieces: prose (the comments and strings the shipped "spelling_selector" accepts,
// each one token of the C syntax) and code, whose misspelled words (identifiers, an include
// path, a preprocessor comment) are never marked.
struct spelling_piece {
    // UTF-8; the pieces joined in order are the whole file.
    const char* text;
    // True where the words are to be checked; the misspellings in the other pieces must stay
    // unmarked.
    bool prose;
};
const spelling_piece spelling_c_file[] = {
    {"#include \"recieve.h\"\n// ", false},
    {"Teh quick brwon fox don't jumpd over teh dog", true},
    {"\nint wrng_count = 0; /* ", false},
    {"an unusal coment", true},
    {"\n   ", false},
    {"over two linnes of prose ", true},
    {"*/\nstatic const char *msg = \"", false},
    {"Helo wrold, it's recieved", true},
    {"\";\nint recieve(int speling) { return speling; }\n#if 0\nskiped lnie\n#endif\n// ", false},
    {"skiped", true},
    {"\n/* ", false},
    {"caf\xc3\xa9 na\xc3\xafve r\xc3\xa9sum\xc3\xa9 colour color CamelCase x_y", true},
    {" */\n", false},
};

// The words of the prose after the word rules, each as it lies in the file, and the set the
// hunspell program lists as misspelled.
std::vector<SelectionRegion> spelling_hunspell_marks(const ustring& file) {
    // Each word's place in the file with its UTF-8 text. A repeated word has one entry for each
    // place.
    std::vector<std::pair<SelectionRegion, std::string>> words;
    // Where the current piece starts, counted in code points as in the buffer, so "é" is one. The
    // first piece has 24, which puts "Teh" at [24, 27).
    int64_t at = 0;
    for (const spelling_piece& p : spelling_c_file) {
        const ustring text = utf8_to_u32string(substring(p.text));
        if (p.prose) {
            usubstring rest(text.data(), text.data() + text.size());
            // Each search resumes at the end of the last word. The words point into `text`, which
            // is why subtracting its start gives their offset in the piece.
            for (usubstring w = next_spelling_word(rest); !w.empty();
                 w = next_spelling_word(usubstring(w.end, rest.end))) {
                const int64_t begin = at + (w.begin - text.data());
                words.emplace_back(SelectionRegion(begin, begin + int64_t(w.size())),
                                   ustring_to_string(ustring(w.begin, w.end)));
            }
        }
        at += int64_t(text.size());
    }
    // If the pieces did not add up to the file, every region computed here would be displaced.
    EXPECT_EQ(at, int64_t(file.size()));
    temp_folder tmp;
    const fs::path input = tmp.path() / "words.txt";
    {
        // The inner block closes the stream, so the words are on disk before hunspell opens the
        // file.
        std::ofstream out(input, std::ios::binary);
        for (const auto& w : words)
            out << w.second << "\n";
    }
    std::string command = "hunspell -i utf-8 -d en_US -l < '" + input.string() + "'";
    // The program reports words, not places. One entry here therefore stands for all the places
    // where that same spelling occurs.
    std::set<std::string> misspelled;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_TRUE(pipe);
    // A function that returns a value cannot use ASSERT_TRUE, so the failure is recorded above and
    // the function is left by hand before the null pipe is read.
    if (!pipe)
        return {};
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string word(line);
        while (!word.empty() && (word.back() == '\n' || word.back() == '\r'))
            word.pop_back();
        misspelled.insert(word);
    }
    // Without this check, a hunspell that failed to start would look like one that found no
    // mistakes.
    EXPECT_EQ(pclose(pipe), 0) << command;
    // Going through `words` rather than the set keeps the order of the file, which the comparisons
    // and the navigation steps depend on.
    std::vector<SelectionRegion> out;
    for (const auto& w : words)
        if (misspelled.count(w.second))
            out.push_back(w.first);
    return out;
}

value spelling_args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    return v;
}

std::vector<SelectionRegion> spelling_marks(TextBuffer& buffer) {
    RegionSet regions;
    buffer.storage().misspelled_regions(regions);
    return regions.regions();
}

// Reads the saved file with Python's JSON parser instead of the program's own loader, so the file
// must be strict JSON. Python ends its output with a newline: one word gives "brwon\n", a missing
// key "\n", and a file that cannot be read "".
std::string spelling_user_words(const fs::path& preferences, const char* key) {
    std::string command =
        "python3 -c 'import json,sys; print(\" \".join(json.load(open(sys.argv[1]))"
        ".get(sys.argv[2], [])))' '" +
        preferences.string() + "' " + key;
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe))
            out += chunk;
        pclose(pipe);
    }
    return out;
}

TEST(SpellingManager, CFileMarksProseAsTheHunspellProgramAndFollowsTheCommands) {
    temp_folder tmp;
    const fs::path packages = tmp.path() / "Packages";
    fs::create_directories(packages / "Language - English");
    // The user's preferences are written to this folder.
    fs::create_directories(packages / "User");
    for (const char* ext : {".dic", ".aff"})
        fs::copy_file(std::string("/usr/share/hunspell/en_US") + ext,
                      packages / "Language - English" / (std::string("en_US") + ext));
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", packages.string()}});
    settings_loader preferences(&tree, nullptr);
    SpellingManager manager(tree, (tmp.path() / "Cache").string());
    // The hook refers to `preferences`, which is declared before the manager and so outlives it.
    manager.set_save_hook([&] {
        EXPECT_TRUE(preferences.save_user_settings(substring("Preferences.lumarin-settings")));
    });
    manager.set_preferences(preferences.load_settings(substring("Preferences.lumarin-settings")));

    std::string c_text;
    for (const spelling_piece& p : spelling_c_file)
        c_text += p.text;
    const ustring file = utf8_to_u32string(substring(c_text));
    // The syntax comes from the shipped packages and the dictionary from the temporary tree. The
    // manager is given both to the session and to its host, where the word commands look for it.
    edit_session session(edit_test::packages(), "a.c", file, &manager);
    session.host().spelling = &manager;
    TextBuffer& buffer = session.buffer();
    EXPECT_TRUE(spelling_marks(buffer).empty()) << "the shipped default is off";
    session.set_setting("spell_check", value::construct_from_bool(true));

    std::vector<SelectionRegion> expected = spelling_hunspell_marks(file);
    // Two empty lists would compare equal, so a minimum is required before the comparison means
    // anything.
    ASSERT_GE(expected.size(), 8u);
    EXPECT_EQ(spelling_marks(buffer), expected);
    // Finds the first occurrence only, code included: "recieve" would give the include path. It
    // suits words that first occur in prose, such as "brwon" and "wrold".
    auto word_at = [&](const char* word) {
        const ustring w = utf8_to_u32string(substring(word));
        const int64_t at = int64_t(file.find(w));
        return SelectionRegion(at, at + int64_t(w.size()));
    };
    auto without = [](std::vector<SelectionRegion> regions, SelectionRegion r) {
        regions.erase(std::remove(regions.begin(), regions.end(), r), regions.end());
        return regions;
    };

    // "add_word" takes the mark at once and writes the user's Preferences file.
    const fs::path user_file = packages / "User/Preferences.lumarin-settings";
    ASSERT_TRUE(session.run("add_word", spelling_args(R"({"word": "brwon"})")));
    expected = without(expected, word_at("brwon"));
    EXPECT_EQ(spelling_marks(buffer), expected);
    EXPECT_EQ(spelling_user_words(user_file, "added_words"), "brwon\n");
    // "ignore_word" likewise, for every occurrence.
    ASSERT_TRUE(session.run("ignore_word", spelling_args(R"({"word": "teh"})")));
    // A failed search gives npos, which becomes -1 and ends the loop. The search respects case, so
    // a mark on "Teh" stays expected.
    for (int64_t from = 0; (from = int64_t(file.find(U"teh", size_t(from)))) >= 0; ++from)
        expected = without(expected, SelectionRegion(from, from + 3));
    EXPECT_EQ(spelling_marks(buffer), expected);
    EXPECT_EQ(spelling_user_words(user_file, "ignored_words"), "teh\n");
    // The second save must not lose the word stored by the first.
    EXPECT_EQ(spelling_user_words(user_file, "added_words"), "brwon\n");

    // next and previous wrap around the buffer.
    ASSERT_GE(expected.size(), 2u);
    auto selected = [&] { return session.view().selection->selection.regions(); };
    RegionSet caret;
    // With the caret at the end of the file, the first "next_misspelling" can only succeed by
    // wrapping to the front.
    caret.add(SelectionRegion(int64_t(file.size()), int64_t(file.size())));
    view_set_selection(session.view(), caret);
    ASSERT_TRUE(session.run("next_misspelling"));
    EXPECT_EQ(selected(), std::vector<SelectionRegion>{expected.front()});
    ASSERT_TRUE(session.run("next_misspelling"));
    EXPECT_EQ(selected(), std::vector<SelectionRegion>{expected[1]});
    ASSERT_TRUE(session.run("prev_misspelling"));
    EXPECT_EQ(selected(), std::vector<SelectionRegion>{expected.front()});
    // The first word is selected here, so going back wraps to the last one.
    ASSERT_TRUE(session.run("prev_misspelling"));
    EXPECT_EQ(selected(), std::vector<SelectionRegion>{expected.back()});

    // "correct_spelling" replaces the word, and its mark goes with it.
    const SelectionRegion wrold = word_at("wrold");
    value_object args;
    args["begin"] = value::construct_int(wrold.begin());
    args["end"] = value::construct_int(wrold.end());
    args["correction"] = value::construct_from_string("world");
    ASSERT_TRUE(session.run("correct_spelling", value::construct_object_move(std::move(args))));
    EXPECT_NE(edit_test::utf8(session.text()).find("Helo world, it's"), std::string::npos);
    // "world" is as long as "wrold", so the regions after it keep their places. A correction of
    // another length would shift them.
    expected = without(expected, wrold);
    EXPECT_EQ(spelling_marks(buffer), expected);

    session.set_setting("spell_check", value::construct_from_bool(false));
    EXPECT_TRUE(spelling_marks(buffer).empty());
    EXPECT_EQ(buffer.storage().misspelled_count(), 0);
}

} // namespace
