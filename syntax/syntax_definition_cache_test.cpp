/*
 * Checks the encoding of syntax definitions, the refusal of bad bodies, and the use of cache files
 * when a definition is read through a resource tree. The plain tests work mainly in memory: a
 * definition is parsed or built by hand, written to a byte_buffer, then read back through a
 * byte_reader, compared byte for byte or hashed. The DefinitionCacheTree tests work on a temporary
 * folder with a source and its cache file, and tell a cache hit from a parse by putting text that
 * cannot be parsed in place of the source. Both groups share rich_syntax.
 */
#include "syntax_definition_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "parse_exception.h"
#include "resource_test_support.h"
#include "sha256.h"
#include "syntax_resolution.h"
#include "syntax_resolution_test_support.h"
#include "syntax_yaml_reader.h"
#include "tm_language.h"

namespace {

namespace fs = std::filesystem;

// Other tests address this text by position: in main, patterns[0] is the include and patterns[1]
// the match with the nested with_prototype, because the meta and clear entries are fields of the
// context and not patterns. An edit that alters the definition read from it also alters the digest
// recorded for the current version.
const char* const rich_syntax = R"(%YAML 1.2
---
name: Rich
scope: source.rich
file_extensions: [r, rich]
first_line_match: '^#!rich'
hidden: true
variables:
  ident: '[a-z]+'
contexts:
  prototype:
    - match: '#'
      scope: comment
  main:
    - meta_scope: m
    - meta_content_scope: mc
    - clear_scopes: 2
    - include: other
    - match: '({{ident}})(=)'
      captures:
        1: name
        2: op
      push: [other, inner]
      with_prototype:
        - match: '!'
          push: other
          with_prototype:
            - match: '\?'
              pop: true
    - match: '<<'
      embed: scope:source.x
      embed_scope: e
      escape: '>>'
      escape_captures:
        0: esc
  other:
    - meta_include_prototype: false
    - match: o
      set:
        - match: p
          pop: true
  inner:
    - match: i
      pop: true
)";

// Parses under the same path as the source in DefinitionCacheTree, whose reads are compared with
// this result. A ParseException is not caught here and fails the calling test.
SyntaxDefinition parsed(const std::string& text) {
    SyntaxDefinition d;
    parse_syntax_yaml(text, "Packages/R/Rich.lumarin-syntax", d);
    return d;
}

// Cached definitions are used instead of reading the source, so what the readers make of a source
// must be tied to syntax_definition_reader_version: the digest of the cache bodies of fixed YAML
// and property-list sources is known per version. A change of either reader's output (or of the
// encoding) fails here until the version is raised and the new digest recorded beside the old.
TEST(SyntaxDefinitionCache, ReaderOutputIsTiedToItsVersion) {
    // The property-list half of the digest: an include of a repository rule, a match with
    // captures, and begin/end rules with nested patterns, beginCaptures, contentName and
    // applyEndPatternLast, so that a change in how any of these is converted shows.
    const std::string tm_source =
        "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
        "<key>name</key><string>T</string><key>scopeName</key><string>source.t</string>"
        "<key>fileTypes</key><array><string>t</string></array>"
        "<key>firstLineMatch</key><string>^#!t</string>"
        "<key>patterns</key><array>"
        "<dict><key>include</key><string>#strings</string></dict>"
        "<dict><key>match</key><string>\\b(if|else)\\b</string>"
        "<key>name</key><string>keyword.t</string>"
        "<key>captures</key><dict><key>1</key><dict><key>name</key><string>k.$1</string></dict>"
        "</dict></dict>"
        "<dict><key>begin</key><string>/\\*</string><key>end</key><string>\\*/</string>"
        "<key>name</key><string>comment.block.t</string>"
        "<key>patterns</key><array><dict><key>match</key><string>TODO</string></dict></array>"
        "</dict></array>"
        "<key>repository</key><dict><key>strings</key><dict>"
        "<key>begin</key><string>\"</string><key>end</key><string>\"</string>"
        "<key>beginCaptures</key><dict><key>0</key><dict><key>name</key><string>p.b</string>"
        "</dict></dict><key>contentName</key><string>string.t</string>"
        "<key>applyEndPatternLast</key><integer>1</integer>"
        "</dict></dict></dict></plist>\n";
    // Both bodies go into one buffer, YAML first, so one digest covers both readers. Swapping the
    // two calls would change the digest although no reader changed.
    byte_buffer bodies;
    serialize_syntax_definition(bodies, parsed(rich_syntax));
    SyntaxDefinition tm;
    std::string text = tm_source;
    tm_language_to_definition("Packages/T/T.tmLanguage", text.data(), tm);
    serialize_syntax_definition(bodies, tm);
    char digest[sha256_hex_size];
    sha256_hex(bodies.data(), bodies.size(), digest);

    // Rows of earlier versions stay as a record; the lookup below uses just the row of the version
    // now in force.
    struct known_output {
        uint32_t version;
        const char* digest;
    };
    const known_output known[] = {
        {1, "7c8e71f18c6e48e01f8bf0383c30e9af07c0898dbd6222c81eba1091c34bbb91"},
        {2, "baa8e029c7ece7802201dfb09fca23c41e7b52e1516798c0958cb528f7430b74"},
    };
    // Stays null when the version was raised but no row was added. The ASSERT_NE then ends the
    // test before the pointer is followed, and prints the digest to put in the new row.
    const known_output* current = nullptr;
    for (const known_output& k : known)
        if (k.version == syntax_definition_reader_version)
            current = &k;
    ASSERT_NE(current, nullptr) << "record the digest of the new version: " << digest;
    EXPECT_STREQ(digest, current->digest)
        << "the readers' output changed: raise syntax_definition_reader_version and record the "
           "digest";
}

// Equality has to be strict for the round trips to prove anything, so the test also makes small
// changes and expects them to be noticed.
TEST(SyntaxDefinitionCache, RoundTripsEveryFieldAndPosition) {
    const SyntaxDefinition d = parsed(rich_syntax);
    EXPECT_TRUE(survives_definition_cache(d));
    // Generated strings carry -1/-1, and a difference in one position is a difference.
    SyntaxDefinition changed = parsed(rich_syntax);
    // A line of 0 or more shows that the reader recorded a real position here, not the -1 of a
    // generated string, so the column change below alters real data.
    EXPECT_TRUE(changed.contexts.find_value("main")->patterns[0].include.line >= 0);
    changed.contexts.find_value("main")->patterns[0].include.column += 1;
    EXPECT_FALSE(same_syntax_definition(d, changed));
    // Built by hand with hardly any field set, so empty strings, empty lists and missing positions
    // go through the encoding too.
    SyntaxDefinition generated;
    generated.scope = PositionedString("text.plain");
    generated.contexts.find_or_insert("main").meta_prototype = "x";
    EXPECT_TRUE(survives_definition_cache(generated));
    // Patterns read from a TextMate grammar keep that mark.
    SyntaxDefinition textmate = parsed(rich_syntax);
    // Sets the mark on match patterns alone. The encoding has a tag for a match from a TextMate
    // grammar (2) but none for such an include, so a marked include would lose its mark on the way
    // back.
    for (auto& c : textmate.contexts)
        for (PatternDefinition& p : c.value.patterns)
            p.textmate_rules = p.kind == PatternDefinition::kind_match;
    EXPECT_TRUE(survives_definition_cache(textmate));
    // The two definitions differ in nothing but the mark, so this fails if the comparison leaves
    // the mark out.
    EXPECT_FALSE(same_syntax_definition(d, textmate));
}

// Runs the round trip over real files, which reach combinations of fields that rich_syntax does
// not have. A new fixture in the folder is picked up without a change here.
TEST(SyntaxDefinitionCache, EveryYamlFixtureRoundTrips) {
    for (const auto& entry : fs::recursive_directory_iterator(
             LUMARIN_SOURCE_DIR "/syntax/testdata/resolution/Packages")) {
        if (entry.path().extension() != ".lumarin-syntax")
            continue;
        // Puts the path of the fixture in a failure message, since the expectation in the loop is
        // the same for each file.
        SCOPED_TRACE(entry.path().string());
        SyntaxDefinition d;
        try {
            parse_syntax_yaml(resource_test::read_text(entry.path()), "F", d);
        } catch (const ParseException&) {
            continue; // the broken fixtures
        }
        EXPECT_TRUE(survives_definition_cache(d));
    }
}

// Pins the bytes themselves, which a round trip cannot do: a writer and a reader changed in the
// same way would still agree with each other.
TEST(SyntaxDefinitionCache, AnIncludeIsItsTagAndOnePositionedString) {
    PatternDefinition include;
    include.kind = PatternDefinition::kind_include;
    include.include = PositionedString("abc", 3, -1);
    // Set on purpose: an include must write its tag and its include string and nothing of its
    // match fields.
    include.match = PositionedString("never written");
    byte_buffer out;
    write_pattern_list(out, {include});
    const unsigned char expected[] = {1, 0, 0,   0,   1,   0, 0, 0,    3,   0,
                                      0, 0, 'a', 'b', 'c', 3, 0, 0xFF, 0xFF};
    ASSERT_EQ(out.size(), sizeof expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// Covers the two ways a length can be wrong, too short and too long, and then a count that is
// wrong by itself.
TEST(SyntaxDefinitionCache, DamagedBodiesAreRefused) {
    byte_buffer body;
    serialize_syntax_definition(body, parsed(rich_syntax));
    const std::string good = body.str().to_string();
    // Every cut of the body, and a byte more.
    for (size_t n = 0; n < good.size(); ++n) {
        // The loop starts at n = 0, so the empty body is among those refused.
        byte_reader in(substring(good.data(), good.data() + n));
        SyntaxDefinition d;
        EXPECT_FALSE(deserialize_syntax_definition(in, d)) << n;
    }
    // The definition itself reads completely here; it is the one byte left after it that must make
    // the result false.
    const std::string longer = good + "x";
    byte_reader in(longer);
    SyntaxDefinition d;
    EXPECT_FALSE(deserialize_syntax_definition(in, d));

    // A count the remaining bytes cannot hold is refused before anything is sized by it.
    byte_buffer huge;
    // Claims 4294967295 patterns with no byte after the count. Had the list been sized first, this
    // would ask for a huge allocation before the overrun was noticed.
    huge.write_u32(0xFFFFFFFF);
    byte_reader counted(huge.str());
    std::vector<PatternDefinition> patterns;
    read_pattern_list(counted, patterns);
    EXPECT_TRUE(counted.overran());
    EXPECT_TRUE(patterns.empty());
}

TEST(SyntaxDefinitionCache, WithPrototypeNestingIsBounded) {
    // Wraps a one-pattern list `depth` times, so the outermost list is read at depth 0 and the
    // innermost non-empty one at depth `depth`. For 2 that is three lists, at depths 0, 1 and 2.
    auto nested = [](int depth) {
        std::vector<PatternDefinition> list(1);
        for (int i = 0; i < depth; ++i) {
            std::vector<PatternDefinition> outer(1);
            outer[0].action = PatternAction::push;
            outer[0].with_prototype = std::move(list);
            list = std::move(outer);
        }
        byte_buffer out;
        write_pattern_list(out, list);
        return out.str().to_string();
    };
    // The values stand on both sides of the limit. At 256 the innermost pattern still has a
    // with_prototype list at depth 257, but it is empty and so does not overrun; at 257 a
    // non-empty list lies past the limit.
    for (int depth : {2, 255, 256, 257, 400}) {
        const std::string bytes = nested(depth);
        byte_reader in(bytes);
        std::vector<PatternDefinition> back;
        read_pattern_list(in, back);
        // Asking for at_end() as well means an accepted list must have used up its bytes, not
        // merely stopped without an overrun.
        EXPECT_EQ(!in.overran() && in.at_end(), depth <= 256) << depth;
    }
}

// Compares with the md5sum command and not with another call of our own code, so the test needs
// that command on the machine.
TEST(SyntaxDefinitionCache, DigestIsTheMd5OfTheEncodedList) {
    const SyntaxDefinition d = parsed(rich_syntax);
    const auto& list = d.contexts.find_value("main")->patterns[1].with_prototype;
    ASSERT_EQ(list.size(), 1u);
    byte_buffer encoded;
    write_pattern_list(encoded, list);
    digest_test::temp_folder tmp;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before md5sum opens it.
    std::ofstream(tmp.path() / "list", std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded.data()),
               static_cast<std::streamsize>(encoded.size()));
    EXPECT_EQ(with_prototype_digest(list),
              digest_test::first_word_of("md5sum '" + (tmp.path() / "list").string() + "'"));
}

// Reads through the resource tree: the first read parses and caches, the next takes the cache
// while the source's size and time are unchanged.
class DefinitionCacheTree : public ::testing::Test {
protected:
    fs::path source() const { return tmp.path() / "Packages/R/Rich.lumarin-syntax"; }
    fs::path cache() const { return tmp.path() / "Cache/R/Rich.lumarin-syntax.cache"; }

    void SetUp() override {
        resource_test::write_text(source(), rich_syntax);
        // Only the folder is made; the cache file and its "R" subfolder are left for the first
        // read to create.
        fs::create_directories(tmp.path() / "Cache");
        tree.mount({{"Packages/", (tmp.path() / "Packages").string()},
                    {"Cache/", (tmp.path() / "Cache").string()}});
    }
    // The definition, or the error text in its name.
    SyntaxDefinition read() {
        std::string reference = "Packages/R/Rich.lumarin-syntax";
        SyntaxDefinition d;
        try {
            read_syntax_definition(tree, reference, scopes, nullptr, d);
        } catch (const ParseException& e) {
            // Lets a test tell a failed parse from a good one by the name alone: "error: ..."
            // against "Rich".
            d.name.text = std::string("error: ") + e.what();
        }
        return d;
    }
    // Replaces the source by text that does not parse, keeping its size and time.
    void spoil_source(time_t when = resource_test::fixed_time) {
        // The same number of bytes as rich_syntax, all '[', so with the default time the size and
        // time still match the cache. Another `when` makes the cache stale and forces the parse to
        // fail.
        resource_test::write_text(source(), std::string(std::string(rich_syntax).size(), '['),
                                  when);
        tree.rescan();
    }

    // Declared before the tree, so it is destroyed after it: the folders stay on disk as long as
    // the tree that has them mounted.
    digest_test::temp_folder tmp;
    syntax_scope_table scopes;
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
};

TEST_F(DefinitionCacheTree, TheSecondReadTakesTheCache) {
    const SyntaxDefinition first = read();
    // Ties the first read to a direct parse, so that the later comparison with `first` is a
    // comparison with a right definition.
    EXPECT_TRUE(same_syntax_definition(first, parsed(rich_syntax)));
    ASSERT_TRUE(fs::exists(cache()));
    spoil_source();
    EXPECT_TRUE(same_syntax_definition(read(), first)); // nothing was parsed
}

TEST_F(DefinitionCacheTree, AChangedSourceIsParsedAndTheCacheRewritten) {
    read();
    const std::string old_cache = resource_test::read_text(cache());
    // Same size but a time 10 later, so the key no longer fits and the unreadable text is really
    // parsed.
    spoil_source(resource_test::fixed_time + 10);
    EXPECT_EQ(read().name.text.substr(0, 7), "error: ");
    // The old cache stays: a source that does not parse writes nothing.
    EXPECT_EQ(resource_test::read_text(cache()), old_cache);
    // The extra newline changes the size but not the meaning, so the read gives "Rich" again while
    // the cache file has to be written for the new key.
    resource_test::write_text(source(), std::string(rich_syntax) + "\n",
                              resource_test::fixed_time + 10);
    tree.rescan();
    EXPECT_EQ(read().name.text, "Rich");
    EXPECT_NE(resource_test::read_text(cache()), old_cache);
}

TEST_F(DefinitionCacheTree, ADamagedCacheIsAMiss) {
    read();
    struct Damage {
        const char* what;
        std::string bytes;
    };
    // A well-formed body that lacks the main context: it decodes without an overrun, so the
    // refusal has to come from a check on the content.
    byte_buffer no_main_body;
    SyntaxDefinition no_main = parsed(rich_syntax);
    no_main.contexts.erase(no_main.contexts.find("main"));
    serialize_syntax_definition(no_main_body, no_main);
    file_info info;
    ASSERT_TRUE(tree.stat_file("Packages/R/Rich.lumarin-syntax", info));
    // Filled with the size, time and content tag of the source as it stands. With any other key
    // the file would be a miss for that reason, and the damaged bodies would never be looked at.
    cache_key key;
    key.version = syntax_definition_reader_version;
    key.identity1 = info.size;
    key.identity2 = info.modification_time;
    key.content_tag = tree.content_tag("Packages/R/Rich.lumarin-syntax", info);
    byte_buffer no_main_file;
    ASSERT_TRUE(
        encode_cache_file(syntax_definition_cache_magic, key, no_main_body.str(), no_main_file));
    // Nine bytes end inside the first field: 4 for the length, 4 for "Rich", and one of the two
    // bytes of its line number. The file around it is valid, so the fault is in the body alone.
    byte_buffer short_body_file;
    ASSERT_TRUE(encode_cache_file(syntax_definition_cache_magic, key,
                                  no_main_body.str().to_string().substr(0, 9), short_body_file));
    const std::string good = resource_test::read_text(cache());
    const Damage cases[] = {
        {"truncated file", good.substr(0, good.size() - 1)},
        {"body without main", no_main_file.str().to_string()},
        {"short body", short_body_file.str().to_string()},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        resource_test::write_text(cache(), c.bytes);
        EXPECT_EQ(read().name.text, "Rich");
        // Being byte-equal to the first cache also means that each case starts from the same state
        // as the one before.
        EXPECT_EQ(resource_test::read_text(cache()), good); // rewritten
    }
}

} // namespace
