// The spelling manager: dictionaries from a folder package and a zipped one (copied into the cache
// for Hunspell), a missing one, words from settings of any kind, add_word and ignore_word storing
// a word once and writing the preferences, and correct_spelling with begin and end out of order
// and past the text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editing_test_support.h"
#include "json.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "spelling_manager.h"
#include "unicode.h"

namespace {

using namespace resource_test;

struct counting_listener : SpellingListener {
    int changes = 0;
    void on_dictionary_changed() override { ++changes; }
};

bool correct(const SP<HunspellChecker>& checker, const char* word) {
    return checker->misspelled_word_mask(utf8_to_u32string(substring(word))) == 0;
}

std::string words(const settings& layer, const char* key) {
    const value* v = layer.get(substring(key));
    std::string out;
    if (v && v->is_array())
        for (const value& w : v->as_array())
            out += w.as_string() + " ";
    return out;
}

TEST(SpellingManager, DictionariesWordsAndCorrections) {
    temp_folder tmp;
    const fs::path packages = tmp.path() / "Packages";
    fs::create_directories(packages / "Dict");
    fs::copy_file("/usr/share/hunspell/en_US.dic", packages / "Dict/en_US.dic");
    fs::copy_file("/usr/share/hunspell/en_US.aff", packages / "Dict/en_US.aff");
    const fs::path zsrc = tmp.path() / "zsrc";
    fs::create_directories(zsrc);
    std::ofstream(zsrc / "fr.aff", std::ios::binary) << "SET ISO8859-1\n";
    std::ofstream(zsrc / "fr.dic", std::ios::binary) << "1\ncaf\xe9\n";
    zip_folder(zsrc, tmp.path() / "Z.lumarin-package", "-D");
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", packages.string()},
                {"Packages/Z/", (tmp.path() / "Z.lumarin-package").string()}});

    SpellingManager manager(tree, (tmp.path() / "Cache").string());
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("added_words"), value::construct_from_int(5));
    std::vector<value> ignored;
    ignored.push_back(value::construct_from_string("zzqx"));
    ignored.push_back(value::construct_from_int(3));
    layer->set(substring("ignored_words"), value::construct_array_move(std::move(ignored)));
    int saves = 0;
    manager.set_save_hook([&] { ++saves; });
    manager.set_preferences(layer);
    EXPECT_TRUE(manager.added_words().empty());
    EXPECT_EQ(manager.ignored_words(), std::vector<std::string>{"zzqx"});

    SP<HunspellChecker> en = manager.checker_for(substring("Packages/Dict/en_US.dic"));
    ASSERT_TRUE(en);
    EXPECT_TRUE(correct(en, "spelling"));
    EXPECT_FALSE(correct(en, "speling"));
    EXPECT_TRUE(correct(en, "zzqx"));
    SP<HunspellChecker> zipped = manager.checker_for(substring("Packages/Z/fr.dic"));
    ASSERT_TRUE(zipped);
    EXPECT_TRUE(correct(zipped, "caf\xc3\xa9"));
    EXPECT_FALSE(manager.checker_for(substring("Packages/Dict/missing.dic")));

    counting_listener buffer;
    manager.add_buffer(&buffer);
    EXPECT_TRUE(manager.add_word("blorptastic"));
    EXPECT_FALSE(manager.add_word("blorptastic"));
    EXPECT_TRUE(correct(en, "blorptastic"));
    EXPECT_TRUE(manager.ignore_word("qqzzy"));
    EXPECT_FALSE(manager.ignore_word("qqzzy"));
    EXPECT_TRUE(correct(en, "qqzzy"));
    EXPECT_EQ(buffer.changes, 2);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(words(*layer, "added_words"), "blorptastic ");
    EXPECT_EQ(words(*layer, "ignored_words"), "qqzzy zzqx ");
    manager.remove_buffer(&buffer);

    // The commands, through the host's manager.
    auto s = edit_test::open("a.txt", "hello wrold¦");
    s->host().spelling = &manager;
    value args;
    ASSERT_TRUE(parse_json(substring(R"({"begin": 1000, "end": 6, "correction": "world"})"), args));
    ASSERT_TRUE(s->run("correct_spelling", args));
    EXPECT_EQ(edit_test::utf8(s->text()), "hello world");
    ASSERT_TRUE(parse_json(substring(R"({"begin": 5, "end": -5, "correction": "Hello"})"), args));
    ASSERT_TRUE(s->run("correct_spelling", args));
    EXPECT_EQ(edit_test::utf8(s->text()), "Hello world");
    ASSERT_TRUE(parse_json(substring(R"({"word": "zorbix"})"), args));
    ASSERT_TRUE(s->run("add_word", args));
    ASSERT_TRUE(s->run("add_word", args));
    ASSERT_TRUE(s->run("ignore_word", args));
    EXPECT_EQ(words(*layer, "added_words"), "blorptastic zorbix ");
    EXPECT_EQ(words(*layer, "ignored_words"), "qqzzy zorbix zzqx ");
    EXPECT_TRUE(correct(en, "zorbix"));
}

} // namespace
