/*
 * Runs the preference metadata manager over small property lists written into a mounted resource
 * tree, and the summary body reader over hand-made bytes. The string helpers nest to form one
 * document, the fixture writes it, and a rescan makes the tree current before a manager loads it.
 * The recorded log shows which path a load took: a "generating meta info summary" line means the
 * files were parsed, its absence that the cache was used. The tests cover selector choice, merged
 * shell variables, broken documents, cache reuse and damaged caches.
 */
#include "meta_info_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "syntax_finder_test_support.h"
#include "syntax_resolution_test_support.h"

namespace {

using namespace resource_test;
using resolution_test::log_recorder;

// A ".tmPreferences" document: the scope (left out when null) and the raw body of "settings".
std::string preferences(const char* scope, const std::string& settings) {
    // The scope and the settings go in as they are, without XML escaping, so callers pass text
    // that is valid inside an element.
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)";
    if (scope)
        text += std::string("<key>scope</key><string>") + scope + "</string>";
    return text + settings + "</dict></plist>";
}

std::string settings_dict(const std::string& members) {
    return "<key>settings</key><dict>" + members + "</dict>";
}

std::string string_member(const char* key, const char* v) {
    return std::string("<key>") + key + "</key><string>" + v + "</string>";
}

// A "shellVariables" array of name/value pairs.
std::string shell_variables(const std::vector<std::pair<const char*, const char*>>& pairs) {
    std::string text = "<key>shellVariables</key><array>";
    for (const auto& [name, v] : pairs)
        text += "<dict>" + string_member("name", name) + string_member("value", v) + "</dict>";
    return text + "</array>";
}

std::string text_of(const plist_value* v) {
    return v && v->is_string() ? v->string().to_string() : std::string("<none>");
}

class MetaInfoFiles : public ::testing::Test {
protected:
    MetaInfoFiles() { files.mount(); }
    // Stamped `seconds` past a fixed time: a rewrite with another stamp is always a change.
    void write(const std::string& path, const std::string& text, int seconds = 0) {
        files.write(path, text, seconds);
    }
    size_t generations(const log_recorder& log) const {
        return static_cast<size_t>(
            std::count(log.lines.begin(), log.lines.end(), "generating meta info summary"));
    }

    finder_test::packages files;
    // Refers into `files`, which therefore has to be declared first.
    resource_loader& tree = files.tree;
    recording_target errors;
};

TEST_F(MetaInfoFiles, BestSettingBySelectorScore) {
    write(
        "Packages/X/Indent.tmPreferences",
        preferences("source.x", settings_dict(string_member("increaseIndentPattern", "general"))));
    write("Packages/X/Strings.tmPreferences",
          preferences("source.x string",
                      settings_dict(string_member("increaseIndentPattern", "in string"))));
    // At a source.x scope this selector ties with the plain "source.x" of the file in X, which is
    // listed earlier and wins; at source.y it is the only one that matches.
    write("Packages/Y/Other.tmPreferences",
          preferences("source.x, source.y",
                      settings_dict(string_member("increaseIndentPattern", "tie, first wins") +
                                    string_member("icon", "y"))));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_EQ(meta.documents().size(), 3u);

    struct {
        const char* setting;
        const char* scope;
        const char* expected;
    } cases[] = {
        {"increaseIndentPattern", "source.x string.quoted.double ", "in string"},
        {"increaseIndentPattern", "source.x meta.block ", "general"},
        {"increaseIndentPattern", "source.y ", "tie, first wins"},
        {"increaseIndentPattern", "text.plain ", "<none>"},
        {"icon", "source.y ", "y"},
        {"icon", "source.z ", "<none>"},
        {"decreaseIndentPattern", "source.x ", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(meta.best_setting_for_scope(substring(c.setting), substring(c.scope))),
                  c.expected)
            << c.setting << " at " << c.scope;
}

TEST_F(MetaInfoFiles, SpecificCommentStartCancelsGeneralEnd) {
    write("Packages/X/Comments.tmPreferences",
          preferences("source.x", settings_dict(shell_variables({{"TM_COMMENT_START", "/* "},
                                                                 {"TM_COMMENT_END", " */"},
                                                                 {"TM_COMMENT_START_2", "// "},
                                                                 {"TM_OTHER", "kept"}}))));
    write("Packages/X/Embedded.tmPreferences",
          preferences("source.x meta.embedded",
                      settings_dict(shell_variables({{"TM_COMMENT_START", "# "}}))));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);

    using vars = std::map<std::string, std::string>;
    // The general document is applied first and gives four variables; the embedded one then erases
    // TM_COMMENT_END and overwrites TM_COMMENT_START. TM_COMMENT_START_2 stays, because the
    // embedded document does not set it.
    EXPECT_EQ(
        meta.shell_variables_for_scope("shellVariables", "source.x meta.embedded "),
        (vars{{"TM_COMMENT_START", "# "}, {"TM_COMMENT_START_2", "// "}, {"TM_OTHER", "kept"}}));
    EXPECT_EQ(meta.shell_variables_for_scope("shellVariables", "source.x "),
              (vars{{"TM_COMMENT_START", "/* "},
                    {"TM_COMMENT_END", " */"},
                    {"TM_COMMENT_START_2", "// "},
                    {"TM_OTHER", "kept"}}));
    // No selector matches here, while the next query names a setting that is not in the index;
    // both give an empty map.
    EXPECT_TRUE(meta.shell_variables_for_scope("shellVariables", "text.plain ").empty());
    EXPECT_TRUE(meta.shell_variables_for_scope("noSuchSetting", "source.x ").empty());
}

TEST_F(MetaInfoFiles, BrokenDocumentsAreReportedAndSkipped) {
    const std::string good = settings_dict(string_member("icon", "ok"));
    write("Packages/P/A Good.tmPreferences", preferences("source.good", good));
    write("Packages/P/B String Settings.tmPreferences",
          preferences("source.bad", "<key>settings</key><string>x</string>"));
    write("Packages/P/C No Settings.tmPreferences",
          preferences("source.bad", string_member("name", "none")));
    write("Packages/P/D No Scope.tmPreferences", preferences(nullptr, good));
    write("Packages/P/E Not Xml.tmPreferences", "this is not a property list");
    // A root that is an array is readable, so it goes into the summary; reload() then passes over
    // it without an error because it is not a dictionary.
    write("Packages/P/F Array.tmPreferences",
          R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)");
    write("Packages/P/G Late Settings.tmPreferences",
          preferences("source.late", settings_dict(string_member("icon", "late"))));

    log_recorder log;
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    // E comes first although it is fifth in the listing, because parsing the files ends before the
    // documents are looked at. B, C and D follow in listing order, and F adds nothing.
    ASSERT_EQ(errors.errors.size(), 4u);
    EXPECT_EQ(errors.errors[0].rfind(
                  "error loading meta info from Packages/P/E Not Xml.tmPreferences: ", 0),
              0u)
        << errors.errors[0];
    EXPECT_EQ(errors.errors[1], "Error loading meta info: Settings must be dictionaries");
    EXPECT_EQ(errors.errors[2], "Error loading meta info: No settings key");
    EXPECT_EQ(errors.errors[3].rfind("Error loading meta info: ", 0), 0u) << errors.errors[3];
    EXPECT_NE(errors.errors[3].find("scope"), std::string::npos) << errors.errors[3];

    ASSERT_EQ(meta.documents().size(), 2u);
    EXPECT_EQ(meta.documents()[0].scope, "source.good");
    EXPECT_EQ(meta.documents()[1].scope, "source.late");
    EXPECT_EQ(text_of(meta.best_setting_for_scope("icon", "source.late ")), "late");
    // A document that failed left no setting behind.
    EXPECT_EQ(meta.best_setting_for_scope("icon", "source.bad "), nullptr);

    // The summary was written without the broken file: it is not reported again, while the
    // documents' own faults are, on every reload.
    errors.errors.clear();
    meta.reload();
    // Still the one generation from the constructor: the reload took the values from the summary.
    EXPECT_EQ(generations(log), 1u);
    ASSERT_EQ(errors.errors.size(), 3u);
    EXPECT_EQ(errors.errors[0], "Error loading meta info: Settings must be dictionaries");
    EXPECT_EQ(errors.errors[1], "Error loading meta info: No settings key");
    EXPECT_EQ(errors.errors[2].rfind("Error loading meta info: ", 0), 0u);
}

TEST_F(MetaInfoFiles, UnchangedFilesReadTheSummaryAndTouchingOneRegeneratesItOnce) {
    for (int i = 0; i < 5; ++i)
        write("Packages/P/File " + std::to_string(i) + ".tmPreferences",
              preferences(("source.p" + std::to_string(i)).c_str(),
                          settings_dict(string_member("icon", ("v" + std::to_string(i)).c_str()))));
    log_recorder log;
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    EXPECT_EQ(generations(log), 1u);
    EXPECT_TRUE(std::filesystem::exists(files.root() / "Cache/Default/Meta Info Summary.cache"));
    const uint64_t first = meta.change_value_now();
    // Zero is the value m_change starts with, so a nonzero one shows that the load has set a
    // digest.
    EXPECT_NE(first, 0u);

    int notified = 0;
    observer watching([&] { ++notified; });
    // Added after construction, so the change made by the first load is not counted.
    meta.change_value().add_listener(&watching);

    log.lines.clear();
    // The stamps are the same, and so are the summary bytes and the digest: nothing is logged and
    // no listener is called.
    meta.reload();
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_EQ(meta.change_value_now(), first);
    EXPECT_EQ(text_of(meta.best_setting_for_scope("icon", "source.p3 ")), "v3");

    // A second manager over the same tree starts from the summary too.
    {
        // The block ends the second manager before the file is rewritten, so only `meta` reacts to
        // the later rescan.
        tree.rescan();
        MetaInfoManager again(tree, &errors);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(again.change_value_now(), first);
        EXPECT_EQ(text_of(again.best_setting_for_scope("icon", "source.p4 ")), "v4");
    }

    // The 10 seconds give the file a new modification time, so its stamps no longer match the
    // summary.
    write("Packages/P/File 2.tmPreferences",
          preferences("source.p2", settings_dict(string_member("icon", "changed"))), 10);
    // No reload() call is needed: the rescan reports the change to the listener that the
    // constructor registered, and that one reloads.
    tree.rescan();
    EXPECT_EQ(generations(log), 1u);
    EXPECT_EQ(notified, 1);
    EXPECT_NE(meta.change_value_now(), first);
    EXPECT_EQ(text_of(meta.best_setting_for_scope("icon", "source.p2 ")), "changed");
    // `watching` is declared after `meta` and so is destroyed before it; it is removed while both
    // still exist.
    meta.change_value().remove_listener(&watching);
}

TEST_F(MetaInfoFiles, DamagedSummaryIsAMiss) {
    write("Packages/P/One.tmPreferences",
          preferences("source.one", settings_dict(string_member("icon", "one"))));
    log_recorder log;
    {
        // This manager exists only to have the summary written, which is the first of the two
        // generations counted below.
        tree.rescan();
        MetaInfoManager meta(tree, &errors);
    }
    // The written summary, its value count made a lie the bytes cannot hold.
    char_buffer body;
    ASSERT_TRUE(read_cache_file(tree, meta_info_summary_path, meta_info_summary_magic,
                                meta_info_summary_key(), body));
    std::string damaged = body.to_string();
    // The count and the two stamps (time and content tag) of the one file come first.
    ASSERT_GE(damaged.size(), 24u);
    // The value count starts at 4 + 2 * 8 = 20 and was 1; stored low byte first, it becomes
    // 0x007f7f7f = 8355711. The stamps before it are untouched, so the body gets past their
    // comparison and fails on this count.
    damaged[20] = damaged[21] = damaged[22] = '\x7f';
    // Stored with the valid magic and key, so that the damage is left for
    // read_meta_info_summary_body to find.
    ASSERT_TRUE(write_cache_file(tree, meta_info_summary_path, meta_info_summary_magic,
                                 meta_info_summary_key(), substring(damaged)));
    tree.rescan();
    MetaInfoManager meta(tree, &errors);
    EXPECT_EQ(generations(log), 2u);
    EXPECT_EQ(text_of(meta.best_setting_for_scope("icon", "source.one ")), "one");
    EXPECT_TRUE(errors.errors.empty());
}

TEST(MetaInfoSummaryBody, EveryDamageIsAMiss) {
    const std::vector<uint64_t> times{7, 9};
    // The layout is the stamp count at 0, the stamps at 4 and 12, the value count at 20, the
    // value's kind at 24 and its string length at 28. The cases below overwrite numbers at these
    // offsets.
    byte_buffer good;
    good.write_u32(2);
    good.write_u64(7);
    good.write_u64(9);
    good.write_u32(1);
    plist_value v;
    v.set_string(substring("text"));
    v.write_cache(good);
    const std::string whole = good.str().to_string();

    plist_document document;
    std::vector<plist_value> values;
    ASSERT_TRUE(read_meta_info_summary_body(substring(whole), times, document, values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].string().to_string(), "text");

    auto with_u32_at = [&](size_t offset, uint32_t n) {
        std::string s = whole;
        // Low byte first, as the summary stores it: 3 at offset 0 becomes the bytes 03 00 00 00.
        for (int i = 0; i < 4; ++i)
            s[offset + static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
        return s;
    };
    // For the value count 0x40000000, times 4 bytes would be 2^32, which is 0 in 32 bits; the
    // reader divides the bytes left instead and so rejects it. The body with an extra "x" reads
    // completely and fails only on the check for the end.
    const std::vector<std::string> damaged = {
        "",
        whole.substr(0, 3),
        whole.substr(0, whole.size() - 1),
        whole + "x",
        with_u32_at(0, 3),           // another number of files
        with_u32_at(0, 0xffffffff),  // a time count the bytes cannot hold
        with_u32_at(20, 0x40000000), // a value count the bytes cannot hold
        with_u32_at(24, 9),          // an unknown kind
        with_u32_at(28, 0xfffffff0), // a string longer than the bytes left
    };
    for (const std::string& body : damaged) {
        std::vector<plist_value> out;
        EXPECT_FALSE(read_meta_info_summary_body(substring(body), times, document, out))
            << body.size();
        // The list is handed over only after the whole body has been read, so even a fault in the
        // last bytes leaves it empty.
        EXPECT_TRUE(out.empty());
    }
    std::vector<plist_value> out;
    // The body is intact here and only the second stamp differs, 8 against the stored 9.
    EXPECT_FALSE(read_meta_info_summary_body(substring(whole), {7, 8}, document, out));
}

} // namespace
