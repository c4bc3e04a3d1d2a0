#include "syntax_resolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "flat_contexts.h"
#include "parse_exception.h"
#include "syntax_resolution_test_support.h"

namespace {

using namespace resolution_test;

const std::string testdata = LUMARIN_SOURCE_DIR "/syntax/testdata/resolution";

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

syntax_scope_table test_scopes() {
    syntax_scope_table scopes;
    scopes.find_or_insert("source.ref") = "Packages/Ref/Ref.lumarin-syntax";
    scopes.find_or_insert("source.bad") = "Packages/Bad/Bad.lumarin-syntax";
    scopes.find_or_insert("source.badvar") = "Packages/Bad/BadVariable.lumarin-syntax";
    return scopes;
}

// Resolves and flattens Packages/<name>/Main.lumarin-syntax: the log lines, the error, the
// files read, the resolved syntax and the flat contexts, as one JSON object.
std::string resolve_and_dump(const std::string& name) {
    package_tree packages(testdata + "/Packages");
    const std::string path = "Packages/" + name + "/Main.lumarin-syntax";
    log_recorder log;
    ResolvedSyntax resolved;
    syntax_dependency_list dependencies;
    std::vector<FlatContext*> flat;
    arena storage;
    text_pool pool(storage);
    std::string error;
    bool resolved_whole = false;
    try {
        load_resolved_syntax(packages.tree, path, test_scopes(), resolved, &dependencies, false);
        resolved_whole = true;
        build_flat_contexts(resolved, pool, flat, path);
    } catch (const ParseException& e) {
        error = e.what();
    }
    std::string out = "{\"log\": " + json_list(log.lines) + ",\n\"error\": " + json_text(error) +
                      ",\n\"dependencies\": " + json_list(dependencies);
    if (resolved_whole)
        out += ",\n\"resolved\": " + dump_resolved(resolved);
    if (error.empty())
        out += ",\n\"flat\": " + dump_flat(flat);
    delete_flat_contexts(flat);
    return out + "}\n";
}

// Each case's dump against its reviewed golden file (LUMARIN_UPDATE_GOLDEN=1 rewrites them).
TEST(SyntaxResolution, MatchesTheReviewedDumps) {
    const char* const cases[] = {"IncludeLoop",     "Prototype",  "WithPrototype",
                                 "EmbedInCopy",     "References", "TopLevelMain",
                                 "BrokenReference", "Missing",    "MissingTarget"};
    const bool update = std::getenv("LUMARIN_UPDATE_GOLDEN") != nullptr;
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const std::string dump = resolve_and_dump(name);
        const std::string golden = testdata + "/" + name + ".json";
        if (update)
            std::ofstream(golden, std::ios::binary) << dump;
        EXPECT_EQ(dump, read_all(golden));
    }
}

} // namespace

namespace {

// One package "T" written from texts, and what resolving and flattening its Main gives.
class InlinePackage : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        resource_test::write_text(tmp.path() / "Packages" / "T" / name, text);
    }
    // The error text, or "" after a successful resolution and flat build.
    std::string resolve(const std::string& main_body) {
        write("Main.lumarin-syntax", "%YAML 1.2\n---\nscope: source.t\ncontexts:\n" + main_body);
        package_tree packages(tmp.path() / "Packages");
        flat_dump.clear();
        try {
            ResolvedSyntax resolved;
            load_resolved_syntax(packages.tree, "Packages/T/Main.lumarin-syntax", test_scopes(),
                                 resolved, nullptr, false);
            arena storage;
            text_pool pool(storage);
            std::vector<FlatContext*> flat;
            try {
                build_flat_contexts(resolved, pool, flat, "T");
            } catch (...) {
                delete_flat_contexts(flat);
                throw;
            }
            flat_dump = dump_flat(flat);
            delete_flat_contexts(flat);
        } catch (const ParseException& e) {
            return e.what();
        }
        return "";
    }

    digest_test::temp_folder tmp;
    std::string flat_dump;
};

TEST_F(InlinePackage, RefusesWhatCannotBeResolved) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"  main:\n    - include: main\n", "stack overflow, it's likely there's an include loop"},
        {"  main:\n    - meta_prototype: nope\n    - match: a\n", "unknown prototype nope"},
        {"  main:\n    - match: a\n      pop: true\n      with_prototype:\n        - match: b\n",
         "with_prototype is only valid in conjunction with push or set"},
        {"  main:\n    - match: a\n      push: []\n", "at least one target is required"},
        {"  main:\n    - match: a\n      embed: []\n      escape: b\n",
         "at least one target is required"},
        {"  main:\n    - match: a\n      embed: [x, y]\n      escape: b\n",
         "only one target is allowed for embed"},
        {"  main:\n    - match: a\n      push: nowhere\n", "T: no such target nowhere"},
        // An unknown scope stands as an empty plain-text syntax, which has only "main".
        {"  main:\n    - match: a\n      set: scope:source.none#other\n",
         "T: no such target scope:source.none#other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(resolve(c.body), c.error);
    }
}

// Package files name other files; a path that leaves its tree is never looked up.
TEST_F(InlinePackage, ReferencesOutsideThePackagesAreNotFound) {
    write("Other.lumarin-syntax", "%YAML 1.2\n---\nscope: source.o\ncontexts:\n  main: []\n");
    package_tree packages(tmp.path() / "Packages");
    const char* const refused[] = {
        "Packages/T/../T/Other.lumarin-syntax", "Packages/T/./Other.lumarin-syntax",
        "Packages//T/Other.lumarin-syntax",     "/Packages/T/Other.lumarin-syntax",
        "Packages/T/Other.lumarin-syntax/",     "Packages/../../../etc/passwd.lumarin-syntax",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        std::string reference = path;
        SyntaxDefinition d;
        try {
            read_syntax_definition(packages.tree, reference, test_scopes(), nullptr, d);
            ADD_FAILURE() << "read";
        } catch (const ParseException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unable to find ") + path);
        }
    }
    std::string reference = "Other.lumarin-syntax";
    SyntaxDefinition d;
    read_syntax_definition(packages.tree, reference, test_scopes(), nullptr, d);
    EXPECT_EQ(reference, "Packages/T/Other.lumarin-syntax");
    EXPECT_EQ(d.scope.text, "source.o");
    // Nothing was cached outside "Cache/": the cache path comes from the resolved path only.
    EXPECT_TRUE(std::filesystem::exists(packages.cache_folder() / "T/Other.lumarin-syntax.cache"));
}

TEST_F(InlinePackage, ReferenceErrorsNameWhatWasMissing) {
    package_tree packages(tmp.path() / "Packages");
    struct Case {
        const char* reference;
        const char* error;
    };
    const Case cases[] = {
        {"scope:source.x", "Unable to find syntax file for scope source.x"},
        {"Nowhere.lumarin-syntax", "Unable to find Nowhere.lumarin-syntax"},
        {"Packages/T/Nowhere.lumarin-syntax", "Unable to read Packages/T/Nowhere.lumarin-syntax"},
    };
    for (const Case& c : cases) {
        std::string reference = c.reference;
        SyntaxDefinition d;
        try {
            read_syntax_definition(packages.tree, reference, test_scopes(), nullptr, d);
            ADD_FAILURE() << c.reference;
        } catch (const ParseException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST_F(InlinePackage, RunawayWithPrototypeCopiesStopAtTheContextLimit) {
    // Every context pushes the next with a list of its own: each list is copied down the rest of
    // the chain, under names that grow with every list applied.
    std::string body = "  main:\n    - match: a\n      push: c0\n";
    for (int i = 0; i < 300; ++i)
        body += "  c" + std::to_string(i) + ":\n    - match: x" + std::to_string(i) +
                "\n      push: c" + std::to_string(i + 1) + "\n      with_prototype:\n" +
                "        - match: w" + std::to_string(i) + "\n";
    body += "  c300: []\n";
    EXPECT_EQ(resolve(body),
              "Apparent recursion within a with_prototype action: 25000 context sanity limit hit");
}

TEST_F(InlinePackage, IncludesThatMultiplyStopInsteadOfExhaustingMemory) {
    // Each context includes the next twice: 2^40 patterns if nothing stopped it.
    std::string body = "  main:\n    - include: c0\n";
    for (int i = 0; i < 40; ++i)
        body += "  c" + std::to_string(i) + ":\n    - match: x\n    - include: c" +
                std::to_string(i + 1) + "\n    - include: c" + std::to_string(i + 1) + "\n";
    body += "  c40:\n    - match: y\n";
    EXPECT_EQ(resolve(body), "too many patterns after resolving includes");
}

TEST_F(InlinePackage, AContextPushingItselfWithItsListIsCopiedOnce) {
    EXPECT_EQ(resolve("  main:\n    - match: a\n      push: s\n      with_prototype:\n"
                      "        - match: w\n  s:\n    - match: b\n      set: s\n"
                      "      with_prototype:\n        - match: w\n"),
              "");
    // The two lists differ by their positions. main; s copied with main's list; that copy copied
    // once with s's own list, whose set then stays in it; s's own copy. Nothing more.
    EXPECT_EQ(std::count(flat_dump.begin(), flat_dump.end(), '\n'), 5) << flat_dump;
}

// TextMate grammars are read as the reference tokenizer reads them: a rule whose own rules are all
// lost to includes of grammars that are not installed is left out, so that a later rule takes
// its place; a rule that keeps one of its rules, has none, or includes itself stays.
TEST_F(InlinePackage, TextMateRulesLostToMissingGrammarsAreLeftOut) {
    auto dict = [](const std::string& body) { return "<dict>" + body + "</dict>"; };
    auto key = [](const std::string& k, const std::string& v) {
        return "<key>" + k + "</key><string>" + v + "</string>";
    };
    auto list = [](const std::string& k, const std::string& items) {
        return "<key>" + k + "</key><array>" + items + "</array>";
    };
    const std::string missing = dict(key("include", "source.sh"));
    const std::string repository =
        // Lost: its only rule keeps nothing but an include of the missing grammar.
        "<key>sh</key>" +
        dict(key("begin", "s") + key("end", "e") +
             list("patterns", dict(key("begin", "(^|\\G)") + key("while", "(^|\\G)(?!e)") +
                                   list("patterns", missing)))) +
        // Kept: one of its rules stays.
        "<key>own</key>" +
        dict(key("begin", "o") + key("end", "e") +
             list("patterns", missing + dict(key("match", "x") + key("name", "x")))) +
        // Kept: it includes itself.
        "<key>rec</key>" +
        dict(key("begin", "r") + key("end", "e") +
             list("patterns", dict(key("include", "#rec")) + missing)) +
        // Lost: a list of rules that are all lost.
        "<key>group</key>" + dict(list("patterns", missing + dict(key("include", "#sh"))));
    const std::string grammar =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
        dict(key("name", "G") + key("scopeName", "source.g") +
             list("patterns", dict(key("include", "#sh")) + dict(key("include", "#own")) +
                                  dict(key("include", "#rec")) + dict(key("include", "#group")) +
                                  dict(key("begin", "p") + key("end", "e"))) +
             "<key>repository</key>" + dict(repository)) +
        "</plist>\n";
    resource_test::write_text(tmp.path() / "Packages" / "T" / "G.tmLanguage", grammar);
    resource_test::write_text(
        tmp.path() / "Packages" / "Sh" / "Sh.tmLanguage",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" +
            dict(key("name", "Sh") + key("scopeName", "source.sh") +
                 list("patterns", dict(key("match", "y")))) +
            "</plist>\n");
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        syntax_scope_table scopes;
        if (installed)
            scopes.find_or_insert("source.sh") = "Packages/Sh/Sh.tmLanguage";
        package_tree packages(tmp.path() / "Packages");
        log_recorder log;
        ResolvedSyntax resolved;
        load_resolved_syntax(packages.tree, "Packages/T/G.tmLanguage", scopes, resolved, nullptr,
                             false);
        std::vector<std::string> begins;
        for (const ResolvedPattern& p : resolved.contexts.find_value("main")->patterns)
            begins.push_back(p.regex);
        const std::vector<std::string> kept = {"o", "r", "p"};
        const std::vector<std::string> all = {"s", "o", "r", "y", "s", "p"};
        EXPECT_EQ(begins, installed ? all : kept);
        // The missing grammar is still reported, once.
        EXPECT_EQ(log.lines.size(), installed ? 0u : 1u);
    }
}

TEST(SyntaxReferences, SplitAndQualify) {
    struct Case {
        const char* reference;
        const char* file;
        const char* context;
    };
    const Case cases[] = {
        {"Packages/X/Y.lumarin-syntax#string", "Packages/X/Y.lumarin-syntax", "string"},
        {"Packages/A#B/A#B.lumarin-syntax", "Packages/A#B/A#B.lumarin-syntax", "main"},
        {"scope:source.x#inner", "scope:source.x", "inner"},
        {"scope:source.x", "scope:source.x", "main"},
        {"Packages/A#B/G.tmLanguage#c", "Packages/A#B/G.tmLanguage", "c"},
    };
    for (const Case& c : cases) {
        auto [file, context] = split_context_reference(c.reference);
        EXPECT_EQ(file, c.file);
        EXPECT_EQ(context, c.context);
    }
    EXPECT_TRUE(is_syntax_reference("scope:a"));
    EXPECT_TRUE(is_syntax_reference("x.tmLanguage#y"));
    EXPECT_FALSE(is_syntax_reference("$top_level_main"));
    EXPECT_FALSE(is_syntax_reference("main"));
    std::string names[] = {"main", "$top_level_main", "scope:a", "Packages/B.lumarin-syntax#x"};
    for (std::string& n : names)
        qualify_context_name("F.lumarin-syntax#", n);
    EXPECT_EQ(names[0], "F.lumarin-syntax#main");
    EXPECT_EQ(names[1], "$top_level_main");
    EXPECT_EQ(names[2], "scope:a");
    EXPECT_EQ(names[3], "Packages/B.lumarin-syntax#x");
}

} // namespace

TEST_F(InlinePackage, WithPrototypeCopiesCountAgainstThePatternBudget) {
    // Every context pushes the next with a list of 16 patterns: the copy of a context deep in the
    // chain holds every list applied above it: millions of patterns before the context limit.
    std::string body = "  main:\n    - match: a\n      push: c0\n";
    for (int i = 0; i < 100; ++i) {
        body += "  c" + std::to_string(i) + ":\n    - match: x" + std::to_string(i) +
                "\n      push: c" + std::to_string(i + 1) + "\n      with_prototype:\n";
        for (int k = 0; k < 16; ++k)
            body += "        - match: w" + std::to_string(i) + "_" + std::to_string(k) + "\n";
    }
    body += "  c100: []\n";
    EXPECT_EQ(resolve(body), "too many patterns after resolving includes");
}
