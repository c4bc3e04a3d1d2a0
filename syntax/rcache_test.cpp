// The compiled pattern-set cache with the C grammar of the lexer fixture: a second build compiles
// nothing and lexes alike, a changed context recompiles its one set, and a damaged or foreign file
// is a silent miss that the next build repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "compiled_syntax.h"
#include "digest_test_support.h"
#include "rcache.h"
#include "regex_instruction.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using pattern_list = std::vector<regex_pattern_entry>;

// A pattern list as one comparable text.
std::string list_text(const pattern_list& list) {
    std::string out;
    for (const regex_pattern_entry& e : list)
        out += e.pattern + '\0' + std::to_string(e.flags) + ' ' + std::to_string(e.capture_limit) +
               '\n';
    return out;
}

// A packages folder holding the fixture's C grammar as "Packages/G/c.tmLanguage", and a cache
// folder; each build gets a fresh resource tree, syntax loader and process-wide set map, as a new
// start of the editor would.
//
// A first build compiles every set, which is most of a test's time under the sanitizers: it is
// made once for the suite, and a test that starts from a built cache starts from a copy of the
// cache folder it wrote (SecondBuildCompilesNoSetAndLexesAlike makes its own first build).
class RcacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_first = new first_build;
        make_folders(suite_first->folder.path());
        suite_first->compiled = build_at(suite_first->folder.path()).compiled;
        drop_shared_pattern_sets();
    }
    static void TearDownTestSuite() {
        delete suite_first;
        suite_first = nullptr;
    }
    void SetUp() override { make_folders(folder.path()); }
    void TearDown() override { drop_shared_pattern_sets(); }

    static void make_folders(const fs::path& root) {
        fs::create_directories(root / "Packages" / "G");
        fs::create_directories(root / "Cache");
        fs::copy_file(fs::path(LUMARIN_BINARY_DIR) / "syntax/lex-grammars/G/c.tmLanguage",
                      root / "Packages" / "G" / "c.tmLanguage");
    }

    fs::path packages() const { return folder.path() / "Packages"; }
    fs::path cache() const { return folder.path() / "Cache"; }
    fs::path grammar_file() const { return packages() / "G" / "c.tmLanguage"; }
    fs::path rcache_file() const { return cache() / "G" / "c.tmLanguage.rcache"; }

    // The cache folder as the suite's first build left it; the sets that build compiled.
    uint64_t start_from_first_build() {
        EXPECT_TRUE(suite_first);
        if (!suite_first)
            return 0;
        fs::copy(suite_first->folder.path() / "Cache", cache(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        EXPECT_TRUE(fs::exists(rcache_file()));
        return suite_first->compiled;
    }

    struct build {
        std::unique_ptr<resource_loader> tree;
        std::unique_ptr<SyntaxLoader> loader;
        SP<Syntax> syntax;
        uint64_t compiled = 0; // pattern sets compiled by the build
    };

    build build_c() { return build_at(folder.path()); }

    static build build_at(const fs::path& root) {
        drop_shared_pattern_sets();
        build b;
        b.tree = std::make_unique<resource_loader>(
            [](substring) { return resource_test::nocase_then_bytes; }, ".lumarin-package");
        b.tree->mount(
            {{"Packages/", (root / "Packages").string()}, {"Cache/", (root / "Cache").string()}});
        b.loader = std::make_unique<SyntaxLoader>(b.tree.get());
        b.syntax = b.loader->get_syntax("Packages/G/c.tmLanguage");
        uint64_t before = pattern_sets_compiled();
        lexing_guard guard(b.syntax.get());
        b.syntax->compile();
        b.compiled = pattern_sets_compiled() - before;
        EXPECT_NE(b.syntax->main_scope()->text().to_string(), "text.plain ");
        return b;
    }

    // The sets of the cache file on disk, by pattern list (empty when it does not read).
    std::vector<SP<SharedPatternSet>> file_sets() {
        resource_loader tree([](substring) { return resource_test::nocase_then_bytes; },
                             ".lumarin-package");
        tree.mount({{"Cache/", cache().string()}});
        char_buffer body;
        std::vector<SP<SharedPatternSet>> sets;
        if (read_cache_file(tree, "Cache/G/c.tmLanguage.rcache", rcache_magic, rcache_key(), body))
            read_rcache_body(substring(body.data(), body.data() + body.size()), sets);
        return sets;
    }

    // Sets the file gives a fresh syntax (0: a miss).
    size_t sets_read() {
        resource_loader tree([](substring) { return resource_test::nocase_then_bytes; },
                             ".lumarin-package");
        tree.mount({{"Cache/", cache().string()}});
        CompiledSyntax syntax;
        return read_rcache("Cache/G/c.tmLanguage.rcache", &tree, syntax);
    }

    struct first_build {
        digest_test::temp_folder folder;
        uint64_t compiled = 0;
    };
    static first_build* suite_first;

    digest_test::temp_folder folder;
};

RcacheTest::first_build* RcacheTest::suite_first = nullptr;

// Every token of the fixture's C inputs as (length, scope path), line states included by the
// storage's own re-lexing rules.
std::vector<std::pair<size_t, std::string>> lex_corpus(SP<Syntax> syntax) {
    std::vector<std::pair<size_t, std::string>> out;
    for (const char* input : {"c/zlib.h", "c/expat.h"}) {
        std::string text =
            read_file(fs::path(LUMARIN_SOURCE_DIR) / "syntax/testdata/lex/inputs" / input);
        SP<TextBuffer> buffer = make_sp<TextBuffer>(syntax, make_sp<Styler>());
        buffer->insert(0, usubstring(utf8_to_u32string(substring(text))), true);
        buffer->storage().tokenize_up_to(buffer->size());
        for (const TokenStorage::node* n = buffer->storage().first_node(); n; n = n->next)
            for (uint32_t i = 0; i < n->token_count; ++i) {
                const TokenRecord* t = n->tokens[i];
                out.emplace_back(t->text().size(), t->scope->text().to_string());
            }
    }
    return out;
}

} // namespace

TEST_F(RcacheTest, SecondBuildCompilesNoSetAndLexesAlike) {
    build first = build_c();
    EXPECT_GT(first.compiled, 20u);
    ASSERT_TRUE(fs::exists(rcache_file()));
    EXPECT_EQ(file_sets().size(), first.syntax->compiled()->pattern_sets().size());
    auto written = fs::last_write_time(rcache_file());
    std::string bytes = read_file(rcache_file());

    build second = build_c();
    EXPECT_EQ(second.compiled, 0u);
    EXPECT_EQ(second.syntax->compiled()->sets_added, 0u);
    // Every set came from the file, so the build wrote nothing.
    EXPECT_EQ(fs::last_write_time(rcache_file()), written);
    EXPECT_EQ(read_file(rcache_file()), bytes);

    std::vector<std::pair<size_t, std::string>> a = lex_corpus(first.syntax);
    std::vector<std::pair<size_t, std::string>> b = lex_corpus(second.syntax);
    EXPECT_GT(a.size(), 10000u);
    EXPECT_TRUE(a == b);
}

// Two syntaxes whose files hold the same pattern list run one set.
TEST_F(RcacheTest, LoadedSetsAreSharedAcrossSyntaxes) {
    start_from_first_build();
    drop_shared_pattern_sets();
    CompiledSyntax one;
    CompiledSyntax two;
    resource_loader tree([](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package");
    tree.mount({{"Cache/", cache().string()}});
    ASSERT_GT(read_rcache("Cache/G/c.tmLanguage.rcache", &tree, one), 0u);
    ASSERT_GT(read_rcache("Cache/G/c.tmLanguage.rcache", &tree, two), 0u);
    for (const auto& [key, set] : one.pattern_sets())
        EXPECT_EQ(two.pattern_sets().at(key).get(), set.get());
}

TEST_F(RcacheTest, ChangedContextCompilesItsOneSetAndDropsTheOldEntry) {
    start_from_first_build();
    std::vector<SP<SharedPatternSet>> before = file_sets();
    ASSERT_FALSE(before.empty());
    // A pattern that one set alone holds and the grammar file writes once (without characters
    // that the property list escapes): wrapping it in a group changes that one pattern list.
    std::string grammar = read_file(grammar_file());
    std::string chosen;
    for (const SP<SharedPatternSet>& s : before)
        for (const regex_pattern_entry& e : s->set.entries()) {
            if (e.pattern.size() < 8 || e.pattern.find_first_of("<>&\"'") != std::string::npos)
                continue;
            size_t holders = std::count_if(before.begin(), before.end(), [&](const auto& t) {
                const pattern_list& list = t->set.entries();
                return std::any_of(list.begin(), list.end(), [&](const regex_pattern_entry& x) {
                    return x.pattern == e.pattern;
                });
            });
            size_t at = grammar.find(">" + e.pattern + "<");
            if (holders == 1 && at != std::string::npos &&
                grammar.find(">" + e.pattern + "<", at + 1) == std::string::npos && chosen.empty())
                chosen = e.pattern;
        }
    ASSERT_FALSE(chosen.empty());
    grammar.replace(grammar.find(">" + chosen + "<") + 1, chosen.size(), "(?:" + chosen + ")");
    write_file(grammar_file(), grammar);

    build changed = build_c();
    EXPECT_EQ(changed.compiled, 1u);
    std::vector<SP<SharedPatternSet>> after = file_sets();
    ASSERT_EQ(after.size(), before.size());
    std::set<std::string> old_keys, new_keys;
    for (const auto& s : before)
        old_keys.insert(list_text(s->set.entries()));
    for (const auto& s : after)
        new_keys.insert(list_text(s->set.entries()));
    std::vector<std::string> gone, added;
    std::set_difference(old_keys.begin(), old_keys.end(), new_keys.begin(), new_keys.end(),
                        std::back_inserter(gone));
    std::set_difference(new_keys.begin(), new_keys.end(), old_keys.begin(), old_keys.end(),
                        std::back_inserter(added));
    ASSERT_EQ(gone.size(), 1u);
    ASSERT_EQ(added.size(), 1u);
    std::string expected = gone[0];
    expected.replace(expected.find(chosen + '\0'), chosen.size(), "(?:" + chosen + ")");
    EXPECT_EQ(added[0], expected);
    // And the rewritten file serves the next build whole.
    EXPECT_EQ(build_c().compiled, 0u);
}

// Truncating the file or flipping any field of it (header fields, or the compressed body) reads
// as no cache; so does a file of another stored-form version. The next build compiles every set
// and writes a good file again.
TEST_F(RcacheTest, DamagedOrForeignFileIsASilentMissThatTheBuildRepairs) {
    const uint64_t first_compiled = start_from_first_build();
    EXPECT_GT(first_compiled, 20u);
    const std::string good = read_file(rcache_file());
    ASSERT_GT(good.size(), 64u);
    ASSERT_GT(sets_read(), 0u);

    struct damage {
        const char* name;
        std::string bytes;
    };
    std::vector<damage> cases;
    // Header: magic, reserved word, identity (stored-form version, 0), body sizes.
    for (size_t offset : {0, 4, 8, 16, 24, 28}) {
        std::string b = good;
        b[offset] = static_cast<char>(b[offset] ^ 0x01);
        cases.push_back({"flipped header field", b});
    }
    for (size_t offset : {size_t{32}, good.size() / 2, good.size() - 1}) {
        std::string b = good;
        b[offset] = static_cast<char>(b[offset] ^ 0x40);
        cases.push_back({"flipped body byte", b});
    }
    for (size_t length : {size_t{0}, size_t{3}, size_t{8}, size_t{24}, size_t{32}, good.size() / 2,
                          good.size() - 1})
        cases.push_back({"truncated", good.substr(0, length)});
    cases.push_back({"trailing byte", good + '\0'});
    {
        // The same body written by a build whose engine stores programs in another form, or
        // whose compilers made other programs.
        char_buffer body;
        ASSERT_TRUE(decode_cache_file(substring(good), rcache_magic, rcache_key(), body));
        cache_key other_form = rcache_key();
        ++other_form.identity1;
        cache_key other_compiler = rcache_key();
        ++other_compiler.version;
        for (const auto& [what, key] : {std::pair{"other stored-form version", other_form},
                                        std::pair{"other compiler version", other_compiler}}) {
            byte_buffer other;
            ASSERT_TRUE(encode_cache_file(
                rcache_magic, key, substring(body.data(), body.data() + body.size()), other));
            cases.push_back({what, other.str().to_string()});
        }
    }
    for (const damage& d : cases) {
        SCOPED_TRACE(d.name);
        write_file(rcache_file(), d.bytes);
        EXPECT_EQ(sets_read(), 0u);
    }

    build repaired = build_c();
    EXPECT_EQ(repaired.compiled, first_compiled);
    EXPECT_EQ(build_c().compiled, 0u);
}

// The body reader is all or nothing: every shortened body, and a body with bytes after its last
// set, is refused whole.
TEST_F(RcacheTest, BodyReadsWholeOrNotAtAll) {
    start_from_first_build();
    char_buffer body;
    ASSERT_TRUE(
        decode_cache_file(substring(read_file(rcache_file())), rcache_magic, rcache_key(), body));
    std::string text(body.data(), body.size());
    std::vector<SP<SharedPatternSet>> sets;
    ASSERT_TRUE(read_rcache_body(substring(text), sets));
    size_t whole = sets.size();
    // Cutting inside the last set, at its start, and at word boundaries through the first sets.
    std::vector<size_t> lengths = {text.size() - 1, text.size() - 4};
    for (size_t n = 0; n < std::min<size_t>(text.size(), 4096); n += 4)
        lengths.push_back(n);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(read_rcache_body(substring(text.substr(0, n)), sets));
        EXPECT_TRUE(sets.empty());
    }
    EXPECT_FALSE(read_rcache_body(substring(text + std::string(4, '\0')), sets));
    // A set count larger than the sets held.
    std::string more = text;
    more[0] = static_cast<char>(more[0] + 1);
    EXPECT_FALSE(read_rcache_body(substring(more), sets));
    ASSERT_TRUE(read_rcache_body(substring(text), sets));
    EXPECT_EQ(sets.size(), whole);
}

// A well-formed file (good header, good zlib) whose program jumps out of bounds: the stored-form
// reader's validator refuses the set, and with it the whole file; the build compiles instead of
// running it.
TEST_F(RcacheTest, ProgramThatWouldRunOutOfBoundsDropsTheFile) {
    const uint64_t first_compiled = start_from_first_build();
    EXPECT_GT(first_compiled, 20u);
    char_buffer decoded;
    ASSERT_TRUE(decode_cache_file(substring(read_file(rcache_file())), rcache_magic, rcache_key(),
                                  decoded));
    std::string body(decoded.data(), decoded.size());
    auto u32_at = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(body[at + static_cast<size_t>(i)]);
        return v;
    };
    // The first set: its sources, then its instruction words.
    size_t at = 4;
    uint32_t sources = u32_at(at);
    at += 4;
    for (uint32_t i = 0; i < sources; ++i)
        at += 4 + u32_at(at) + 8;
    uint32_t words = u32_at(at);
    at += 4;
    size_t jump = 0;
    for (uint32_t i = 0; i < words && !jump; ++i) {
        uint32_t op = u32_at(at + 4 * i) & 0x3F;
        if (op == op_jump || op == op_split)
            jump = at + 4 * i;
    }
    ASSERT_NE(jump, 0u);
    uint32_t word = (u32_at(jump) & 0x3F) | ((words + 1000) << 6);
    for (int i = 0; i < 4; ++i)
        body[jump + static_cast<size_t>(i)] = static_cast<char>(word >> (8 * i));
    byte_buffer file;
    ASSERT_TRUE(encode_cache_file(rcache_magic, rcache_key(), substring(body), file));
    write_file(rcache_file(), file.str().to_string());

    EXPECT_EQ(sets_read(), 0u);
    EXPECT_EQ(build_c().compiled, first_compiled);
}
