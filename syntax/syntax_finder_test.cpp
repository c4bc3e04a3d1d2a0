/*
 * Checks which syntax a finder picks for a file name, an extension, a first line or an Emacs mode
 * line, and how it caches, rescans and reports changes. The fixture tests write definitions and
 * settings to a temporary packages folder, mount it, and then build a finder, which scans in its
 * constructor. The order matters: files must exist before the mount, and later edits on disk count
 * once the tree is rescanned. Log lines captured by a recorder stand in for internal events such
 * as generating the summary.
 */
#include "syntax_finder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "cache_file.h"
#include "char_buffer.h"
#include "json.h"
#include "settings_loader.h"
#include "syntax_finder_test_support.h"
#include "syntax_resolution_test_support.h"
#include "unicode.h"
#include "ustring.h"
#include "value.h"

using finder_test::syntax_text;

namespace {

// Googletest builds a new fixture for each test, so no definition or cached summary leaks from one
// test to the next. Finders and settings loaders are locals of the test bodies and hold pointers
// into the tree; they are destroyed before this member.
class SyntaxFinderTest : public ::testing::Test {
protected:
    finder_test::packages files;
};

// Compares whole lines, so it suits messages with a fixed text. Messages that end in a path or a
// parser's reason are counted with starts_with instead.
int count_lines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

} // namespace

// Which syntax a file name picks: compound extensions, case, twins, order and settings.
TEST_F(SyntaxFinderTest, PicksTheSyntaxOfAFileName) {
    files.syntax("Packages/Archive/Gzip.lumarin-syntax", {"Gzip", "source.gz", {"gz"}});
    // Both this entry and "gz" fit "x.tar.gz". The longer compound extension has to be tried
    // first, or the file would open as Gzip.
    files.syntax("Packages/Archive/Tar.lumarin-syntax", {"Tar", "source.tar", {"tar.gz"}});
    files.syntax("Packages/Py/Py.lumarin-syntax", {"Python", "source.python", {"PY"}});
    files.syntax("Packages/R/A.lumarin-syntax", {"Lower", "source.lower", {"rb"}});
    // Differs from the entry above in case alone, so both must stay separately reachable. "a.Rb"
    // matches neither exactly; lower-cased it becomes "rb" and reaches A.
    files.syntax("Packages/R/B.lumarin-syntax", {"Upper", "source.upper", {"RB"}});
    // The same path as the next definition apart from its extension, which makes the two twins.
    // "old-twin" is listed here alone, so a lookup of it shows whether the superseded file was
    // really left out.
    files.syntax("Packages/Twin/Twin.tmLanguage",
                 {"Old twin", "source.twin.old", {"twin", "old-twin"}});
    files.syntax("Packages/Twin/Twin.lumarin-syntax", {"Twin", "source.twin", {"twin"}});
    files.syntax("Packages/A1/Later.lumarin-syntax", {"First", "source.first", {"dup"}});
    files.syntax("Packages/B2/Later.lumarin-syntax", {"Second", "source.second", {"dup"}});
    // Lists no extensions of its own. It can win "ini" from the Ini definition solely through the
    // settings file written below, which shares its base name.
    files.syntax("Packages/Conf/Conf.lumarin-syntax", {"Conf", "source.conf", {}});
    files.syntax("Packages/Ini/Ini.lumarin-syntax", {"Ini", "source.ini", {"ini"}});
    files.write("Packages/Conf/Conf.lumarin-settings", R"({"extensions": ["ini"]})");
    // The extension entry is a whole file name without a dot, so a lookup must also try the
    // complete last path component.
    files.syntax("Packages/Make/Makefile.lumarin-syntax",
                 {"Makefile", "source.make", {"Makefile"}});
    // "a..b" reaches "b" past the empty part between the dots, and "a.b.c" reaches "c" after "b.c"
    // finds nothing. "profile" is listed to show that ".profile" does not match it.
    files.syntax("Packages/Dots/Dots.lumarin-syntax",
                 {"Dots", "source.dots", {"profile", "b", "c"}});
    // Lists "html" like an ordinary definition, so the empty result for "index.html" comes from
    // the finder dropping it, not from a missing entry.
    files.syntax("Packages/Html/HTML.tmLanguage", {"HTML", "text.html", {"html"}});
    files.mount();
    // Declared before the finder that points to it, so it is destroyed after it.
    settings_loader settings(&files.tree, nullptr);
    SyntaxFinder finder(&files.tree, &settings);

    struct pick {
        const char* file;
        const char* syntax;
    };
    const pick cases[] = {
        {"x.tar.gz", "Packages/Archive/Tar.lumarin-syntax"},
        {"/home/u/src/y.gz", "Packages/Archive/Gzip.lumarin-syntax"},
        {"a.py", "Packages/Py/Py.lumarin-syntax"}, // through the folded table
        {"a.rb", "Packages/R/A.lumarin-syntax"},   // the exact entry wins
        {"a.RB", "Packages/R/B.lumarin-syntax"},
        {"a.Rb", "Packages/R/A.lumarin-syntax"}, // lower-cased, then exact again
        {"x.twin", "Packages/Twin/Twin.lumarin-syntax"},
        {"x.old-twin", ""},                             // the superseded twin is not registered
        {"x.dup", "Packages/B2/Later.lumarin-syntax"},  // later in order wins
        {"x.ini", "Packages/Conf/Conf.lumarin-syntax"}, // settings beat definitions
        {"Makefile", "Packages/Make/Makefile.lumarin-syntax"},
        {"dir.d/Makefile", "Packages/Make/Makefile.lumarin-syntax"},
        {".profile", ""}, // only the whole name is tried
        {"a..b", "Packages/Dots/Dots.lumarin-syntax"},
        {"a.b.c", "Packages/Dots/Dots.lumarin-syntax"},
        {"a.", ""},
        {"index.html", ""}, // deprecated definitions are never registered
        {"README", ""},
        {"", ""},
    };
    // The file name is added to the failure message because the loop would otherwise not tell
    // which row failed.
    for (const pick& c : cases)
        EXPECT_EQ(finder.find_syntax_by_file_name(c.file), c.syntax) << c.file;

    // find_syntax_by_file_name reports "no match" as an empty string, while this call replaces it
    // with the plain text path. That path comes back even though no such definition is mounted
    // here.
    EXPECT_EQ(finder.syntax_for_file_name("README"), "Packages/Text/Plain text.tmLanguage");
    // Old paths can outlive a definition's change of format. The extension is swapped for the new
    // one when that twin is registered; with no twin, or with no extension to swap, the path comes
    // back unchanged.
    EXPECT_EQ(finder.resolve_syntax_path("Packages/Twin/Twin.tmLanguage"),
              "Packages/Twin/Twin.lumarin-syntax");
    EXPECT_EQ(finder.resolve_syntax_path("Packages/None/None.tmLanguage"),
              "Packages/None/None.tmLanguage");
    EXPECT_EQ(finder.resolve_syntax_path("Packages/Twin/Twin.json"),
              "Packages/Twin/Twin.lumarin-syntax");
    EXPECT_EQ(finder.resolve_syntax_path("Packages/Twin/Twin"), "Packages/Twin/Twin");
    EXPECT_EQ(finder.syntax_name("Packages/Py/Py.lumarin-syntax"), "Python");
    // An unregistered path still gets a name to display: the file name without folder and
    // extension.
    EXPECT_EQ(finder.syntax_name("Packages/None/Some thing.tmLanguage"), "Some thing");
    EXPECT_EQ(finder.syntax_scope("Packages/Twin/Twin.lumarin-syntax"), "source.twin");
    // The scope lookup does not go through resolve_syntax_path: the superseded path gives an empty
    // scope although its twin has one.
    EXPECT_EQ(finder.syntax_scope("Packages/Twin/Twin.tmLanguage"), "");
    // Kept in a local because find_value returns pointers, which must not outlive the table they
    // came from.
    const syntax_scope_table scopes = finder.scope_table();
    EXPECT_EQ(scopes.find_value("source.twin.old"), nullptr);
    ASSERT_NE(scopes.find_value("source.second"), nullptr);

    // The file dialogs' view: Conf lists the extension its settings gave it.
    const auto all = finder.syntaxes();
    auto conf = std::find_if(all.begin(), all.end(), [](const SyntaxFinder::syntax_info& s) {
        return s.path == "Packages/Conf/Conf.lumarin-syntax";
    });
    ASSERT_NE(conf, all.end());
    // An assertion rather than an expectation: the next line indexes the vector and must not run
    // on an empty one.
    ASSERT_EQ(conf->extensions.size(), 1u);
    EXPECT_EQ(conf->extensions[0].extension, "ini");
}

TEST(SyntaxSummary, ExtensionsFoldByCodePoint) {
    EXPECT_EQ(fold_extension("PY"), "py");
    // Each accented letter is two bytes in UTF-8. Folding byte by byte as ASCII would lower the T
    // and leave both accented letters as they are.
    EXPECT_EQ(fold_extension("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9"); // ÉTÉ
    // A lone 0xFF byte is not valid UTF-8, and the result is empty rather than the raw byte.
    EXPECT_EQ(fold_extension("\xFF"), "");
}

// First-line rules over the shebang lines of real scripts on this machine: the rule of the
// interpreter the line names wins; two matching rules give the later one.
TEST_F(SyntaxFinderTest, FirstLineRulesOnRealShebangLines) {
    // The word boundaries keep longer names out: "#!/bin/bash" matches, but in "#!/bin/zsh" the
    // "sh" follows a letter, so there is no boundary and no match.
    files.syntax("Packages/Shell/Shell.lumarin-syntax",
                 {"Shell", "source.shell", {"sh"}, R"(^#!.*\b(?:ba|da)?sh\b)"});
    files.syntax("Packages/Python/Python.lumarin-syntax",
                 {"Python", "source.python", {"py"}, R"(^#!.*\bpython[0-9.]*\b)"});
    files.syntax("Packages/Perl/Perl.lumarin-syntax",
                 {"Perl", "source.perl", {"pl"}, R"(^#!.*\bperl\b)"});
    // An unclosed group makes this rule unusable. It must cost one log line and leave the rules of
    // the other definitions working.
    files.syntax("Packages/Bad/Bad.lumarin-syntax", {"Bad", "source.bad", {}, "(unclosed"});
    files.mount();
    // Must exist before the finder, since the rule is parsed, and its error logged, during
    // construction.
    resolution_test::log_recorder log;
    SyntaxFinder finder(&files.tree);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) {
                                return l.starts_with(
                                    "unable to parse firstLineMatch \"(unclosed\":");
                            }),
              1);

    // The interpreter a shebang names: the first word, or the word after "env".
    auto interpreter = [](const std::string& line) {
        std::vector<std::string> words;
        // Starts behind the "#!", so that "#!/bin/sh" and "#! /bin/sh" give the same first word.
        size_t i = 2;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t')
                ++j;
            // Trailing blanks leave j equal to i at the end of the line. Without this test an
            // empty word would be stored, and the loop over env's arguments reads the first
            // character of each word.
            if (j > i)
                words.push_back(line.substr(i, j - i));
            i = j;
        }
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole word is kept.
        // "/usr/bin/perl" gives "perl".
        std::string program = words.empty() ? "" : words[0].substr(words[0].rfind('/') + 1);
        if (program == "env") {
            program.clear();
            // Options of env are passed over: "#!/usr/bin/env -S python3 -u" gives "python3". If
            // nothing but options follows, the program stays empty and the caller skips the
            // script.
            for (size_t k = 1; k < words.size(); ++k)
                if (words[k][0] != '-') {
                    program = words[k];
                    break;
                }
        }
        return program;
    };
    auto expected = [](const std::string& program) -> std::string {
        if (program == "sh" || program == "bash" || program == "dash")
            return "Packages/Shell/Shell.lumarin-syntax";
        // A prefix is enough here because versioned names such as "python3.11" are common, and the
        // Python rule accepts digits and dots after the name.
        if (program.starts_with("python"))
            return "Packages/Python/Python.lumarin-syntax";
        if (program == "perl")
            return "Packages/Perl/Perl.lumarin-syntax";
        return "";
    };

    int checked = 0;
    int picked = 0;
    DIR* dir = opendir("/usr/bin");
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        std::ifstream in(std::string("/usr/bin/") + e->d_name, std::ios::binary);
        char head[2] = {};
        // Entries that cannot be read, directories among them, and files shorter than two bytes
        // fail the read and are skipped along with binaries.
        if (!in.read(head, 2) || head[0] != '#' || head[1] != '!')
            continue;
        std::string line = "#!";
        std::getline(in, line);
        // The two marker bytes were consumed by the read above, so they are put back to give the
        // line as it stands in the file.
        line = "#!" + line;
        const std::string program = interpreter(line);
        // Interpreter names that merely contain a known one ("bashdb", "perl5.36") are not
        // this test's business.
        if (program.empty() || line.find_first_of("\r\t") != std::string::npos)
            continue;
        // The finder is given the line with its line end. As the input holds at least "#!" and a
        // newline, an empty result can only mean that the conversion failed, and such a script is
        // skipped.
        const ustring text = utf8_to_u32string(line + "\n");
        if (text.empty())
            continue;
        EXPECT_EQ(finder.syntax_for_first_line(text), expected(program)) << line;
        // Counts the compared lines, including those whose interpreter has no syntax here and
        // which must therefore give an empty result.
        ++checked;
        picked += !expected(program).empty();
    }
    closedir(dir);
    // Keeps the test from passing without having proved anything: on a machine with no suitable
    // scripts the loop would compare nothing. At least four recognised scripts are needed.
    EXPECT_GT(picked, 3) << "too few scripts with a known interpreter in /usr/bin";
    EXPECT_GT(checked, picked / 2);

    // Both rules match: the later registered one (Shell sorts after Python) wins.
    EXPECT_EQ(finder.syntax_for_first_line(U"#!/usr/bin/env python3 # sh\n"),
              "Packages/Shell/Shell.lumarin-syntax");
    EXPECT_EQ(finder.syntax_for_first_line(U"int main() {}\n"), "");
}

// An Emacs mode line names the syntax: by display name (any case), through a mode alias, or as an
// extension; on the first line, or on the second after a "#!" line; before any first-line rule.
TEST_F(SyntaxFinderTest, EmacsModeLinesChooseTheSyntax) {
    files.syntax("Packages/Shell/Shell Script.lumarin-syntax",
                 {"Shell Script", "source.shell", {"sh", "bash"}, R"(^#!.*\b(?:ba)?sh\b)"});
    files.syntax("Packages/Python/Python.lumarin-syntax",
                 {"Python", "source.python", {"py"}, R"(^#!.*\bpython[0-9.]*\b)"});
    files.syntax("Packages/Cpp/C++.lumarin-syntax", {"C++", "source.c++", {"cpp", "hpp"}});
    files.syntax("Packages/C/C.lumarin-syntax", {"C", "source.c", {"c", "h"}});
    files.syntax("Packages/JS/JavaScript.lumarin-syntax", {"JavaScript", "source.js", {"mjs"}});
    files.syntax("Packages/Make/Makefile.lumarin-syntax", {"Makefile", "source.makefile", {"mk"}});
    files.syntax("Packages/Ruby/Ruby.lumarin-syntax", {"Ruby", "source.ruby", {"rb"}});
    files.mount();
    SyntaxFinder finder(&files.tree);
    const std::string shell = "Packages/Shell/Shell Script.lumarin-syntax";
    const std::string python = "Packages/Python/Python.lumarin-syntax";
    const std::string cpp = "Packages/Cpp/C++.lumarin-syntax";
    const std::string c = "Packages/C/C.lumarin-syntax";
    const std::string js = "Packages/JS/JavaScript.lumarin-syntax";
    const std::string make = "Packages/Make/Makefile.lumarin-syntax";
    const std::string ruby = "Packages/Ruby/Ruby.lumarin-syntax";
    struct mode_case {
        const char32_t* text;
        std::string syntax;
    };
    // An empty path means that nothing may be picked. "eval: (mode-line)" contains the word "mode"
    // but sets no mode, "# -*- -*-" has nothing between its markers, and "-*-" is a single marker
    // that cannot also serve as the closing one.
    const mode_case cases[] = {
        {U"# -*- mode: python -*-", python},
        {U"# -*- Python -*-", python},
        {U"# -*-python-*-", python},
        {U"# -*- MODE: Python; -*-", python},
        {U"# -*- coding: utf-8; mode: sh -*-", shell},
        {U"# -*- mode: shell-script; indent-tabs-mode: nil -*-", shell},
        {U"# -*- mode: bash -*-", shell},
        {U"// -*- C++ -*-", cpp},
        {U"// -*- mode: c++; c-basic-offset: 4 -*-", cpp},
        {U"/* -*- Mode: C; tab-width: 8 -*- */", c},
        {U"// -*- mode: js2 -*-", js},
        {U"// -*- mode: javascript -*-", js},
        {U"# -*- mode: makefile-gmake -*-", make},
        {U"# -*- makefile -*-", make},
        {U"# -*- mode: ruby-mode -*-", ruby},
        // By extension when no name matches.
        {U"# -*- mode: rb -*-", ruby},
        // The mode line wins over the shebang's rule.
        {U"#!/bin/sh\n# -*- mode: python -*-", python},
        {U"#!/usr/bin/env python3 -*- mode: ruby -*-", ruby},
        // A mode line on the second line counts only after a "#!" line.
        {U"#!/usr/bin/env python3\n# -*- mode: ruby -*-", ruby},
        {U"hello\n# -*- mode: ruby -*-", ""},
        // Rules see the first line only.
        {U"hello\n#!/bin/sh", ""},
        // No mode, an unknown mode, or no closing marker: the rules decide.
        {U"#!/usr/bin/env python3\n# -*- coding: utf-8 -*-", python},
        {U"#!/bin/sh\n# -*- mode: cobol -*-", shell},
        {U"# -*- mode: python", ""},
        {U"# -*- eval: (mode-line) -*-", ""},
        {U"# -*- -*-", ""},
        {U"-*-", ""},
    };
    for (const mode_case& m : cases) {
        // The char32_t text is converted to a byte string so that a failure shows the mode line it
        // belongs to.
        SCOPED_TRACE(usubstring_to_string(usubstring(m.text)));
        EXPECT_EQ(finder.syntax_for_first_line(usubstring(m.text)), m.syntax);
    }
}

// The summary is read while the file list and times are unchanged, and generated again once
// after a definition was touched; damaged summaries are silent misses.
TEST_F(SyntaxFinderTest, SummaryIsReusedUntilADefinitionIsTouched) {
    files.syntax("Packages/A/A.lumarin-syntax", {"A", "source.a", {"a"}});
    files.syntax("Packages/B/B.tmLanguage", {"B", "source.b", {"b"}});
    files.syntax("Packages/Broken/Broken.lumarin-syntax", {"Broken", "source.broken", {"broken"}});
    // Replaces the valid text before the mount, so the finder meets nothing but malformed YAML at
    // this path.
    files.write("Packages/Broken/Broken.lumarin-syntax", "name: [unclosed\n");
    files.mount();
    resolution_test::log_recorder log;
    // Counts over the whole log, so the expected numbers add up across all finders built in this
    // test.
    auto generations = [&] { return count_lines(log.lines, "generating syntax summary"); };

    SyntaxFinder first(&files.tree);
    EXPECT_EQ(generations(), 1);
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& l) {
                                return l.starts_with(
                                    "error parsing lexer: Packages/Broken/Broken.lumarin-syntax: ");
                            }),
              1);
    EXPECT_EQ(first.find_syntax_by_file_name("x.broken"), "");
    const uint64_t value = first.change_value();
    EXPECT_NE(value, 0u);

    {
        // A second finder over the same tree must take its data from the stored summary and arrive
        // at the same change value. The block ends its life before the rescan below, so that the
        // count there reflects the first finder alone.
        SyntaxFinder second(&files.tree);
        EXPECT_EQ(generations(), 1);
        EXPECT_EQ(second.change_value(), value);
        EXPECT_EQ(second.find_syntax_by_file_name("x.b"), "Packages/B/B.tmLanguage");
        EXPECT_EQ(second.syntax_name("Packages/A/A.lumarin-syntax"), "A");
    }

    // Touched: one rescan through the tree's notification, one generation.
    files.touch("Packages/A/A.lumarin-syntax", 7);
    // The touch moved the file's time by seven seconds and left its text alone. That is enough to
    // make the stored summary stale and to alter the change value.
    files.tree.rescan();
    EXPECT_EQ(generations(), 2);
    EXPECT_NE(first.change_value(), value);

    // Damaged summaries: each is a silent miss that regenerates the summary.
    char_buffer body;
    // Fetches the payload without its cache file wrapper, so the damage below can be done to the
    // encoded summary itself.
    ASSERT_TRUE(read_cache_file(files.tree, SyntaxFinder::summary_path, SyntaxFinder::summary_magic,
                                SyntaxFinder::summary_key(), body));
    const std::string good = body.to_string();
    syntax_summary decoded;
    ASSERT_TRUE(decode_syntax_summary(good, decoded));
    // Encoding what was decoded must give the same bytes, which shows that decoding lost nothing.
    EXPECT_EQ(encode_syntax_summary(decoded), good);
    // One byte too few, one byte too many, and nothing at all: the decoder has to notice both a
    // cut and leftover data.
    std::vector<std::string> damaged = {good.substr(0, good.size() - 1), good + "x", ""};
    // Overwrites four bytes at the start, at an unaligned offset and in the middle. The length
    // stays the same, so a check of the size alone would not notice these.
    for (size_t at : {size_t(0), size_t(3), good.size() / 2})
        damaged.push_back(good.substr(0, at) + "\xFF\xFF\xFF\x7F" + good.substr(at + 4));
    for (const std::string& bytes : damaged) {
        // Written with the right magic and key, so the wrapper is in order and the damage is left
        // for the summary decoder to find.
        write_cache_file(files.tree, SyntaxFinder::summary_path, SyntaxFinder::summary_magic,
                         SyntaxFinder::summary_key(), bytes);
        // Taken anew in each round, because the previous finder has added a generation and
        // replaced the damaged file with a good one.
        const int before = generations();
        SyntaxFinder again(&files.tree);
        EXPECT_EQ(generations(), before + 1);
        EXPECT_EQ(again.find_syntax_by_file_name("x.a"), "Packages/A/A.lumarin-syntax");
    }
    // A file that is no cache at all.
    files.write("Cache/Default/Syntax Summary.cache", "garbage");
    const int before = generations();
    SyntaxFinder again(&files.tree);
    EXPECT_EQ(generations(), before + 1);
}

// The change value follows the definitions without a settings loader, and the settings with one.
TEST_F(SyntaxFinderTest, ChangeValueFollowsDefinitionsAndSettings) {
    files.syntax("Packages/A/A.lumarin-syntax", {"A", "source.a", {"a"}});
    files.mount();
    {
        SyntaxFinder bare(&files.tree);
        EXPECT_NE(bare.change_value(), 0u);
    }
    settings_loader settings(&files.tree, nullptr);
    SyntaxFinder finder(&files.tree, &settings);
    int notified = 0;
    observer watch([&] { ++notified; });
    // The listener is a local that is destroyed before the finder, so it has to be removed again
    // at the end of the test.
    finder.change_source().add_listener(&watch);
    const uint64_t before = finder.change_value();

    // Nothing changed on disk, so a forced rescan must stay silent; otherwise listeners would redo
    // their work for nothing.
    finder.rescan();
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(finder.change_value(), before);

    files.write("Packages/User/A.lumarin-settings", R"({"extensions": ["aa"]})");
    files.tree.rescan();
    // The finder and the settings loader are both built over this tree, yet one changed file must
    // reach the listener as a single notification.
    EXPECT_EQ(notified, 1);
    EXPECT_NE(finder.change_value(), before);
    EXPECT_EQ(finder.find_syntax_by_file_name("x.aa"), "Packages/A/A.lumarin-syntax");
    finder.change_source().remove_listener(&watch);
}

// Assigning an extension moves it between the user's copies of both settings files.
TEST_F(SyntaxFinderTest, AssignExtensionRewritesBothUserSettingsFiles) {
    files.syntax("Packages/Markdown/Markdown.lumarin-syntax", {"Markdown", "text.md", {}});
    files.syntax("Packages/Notes/Notes.lumarin-syntax", {"Notes", "text.notes", {"notes"}});
    files.write("Packages/Markdown/Markdown.lumarin-settings",
                R"({"extensions": ["markdown", "md", "mdown"]})");
    files.mount();
    settings_loader settings(&files.tree, nullptr);
    SyntaxFinder finder(&files.tree, &settings);
    ASSERT_EQ(finder.find_syntax_by_file_name("a.md"), "Packages/Markdown/Markdown.lumarin-syntax");

    finder.assign_extension("md", "Packages/Notes/Notes.lumarin-syntax");
    // Checked before any rescan: the assignment takes effect at once and does not wait for the
    // saved files to be read back.
    EXPECT_EQ(finder.find_syntax_by_file_name("a.md"), "Packages/Notes/Notes.lumarin-syntax");
    auto extensions = [&](const std::string& file) {
        value v;
        EXPECT_TRUE(parse_json(files.read(file), v)) << file;
        std::vector<std::string> out;
        // If the file did not parse to an object, the list stays empty and the comparison fails.
        // An object must hold "extensions", as the lookup result is dereferenced unchecked.
        if (v.is_object())
            for (const value& e : value_object_find(v.as_object(), "extensions")->as_array())
                out.push_back(e.as_string());
        return out;
    };
    // The user's copy starts from the package's three extensions, drops "md" and keeps the order
    // of the others. Leaving "md" out here is what takes it away from Markdown.
    EXPECT_EQ(extensions("Packages/User/Markdown.lumarin-settings"),
              (std::vector<std::string>{"markdown", "mdown"}));
    // Holds just the assigned extension; "notes", which comes from the definition itself, is not
    // copied into the settings.
    EXPECT_EQ(extensions("Packages/User/Notes.lumarin-settings"), (std::vector<std::string>{"md"}));

    // The saved files rescan the finder: the assignment lasts.
    files.tree.rescan();
    EXPECT_EQ(finder.find_syntax_by_file_name("a.md"), "Packages/Notes/Notes.lumarin-syntax");
    EXPECT_EQ(finder.find_syntax_by_file_name("a.mdown"),
              "Packages/Markdown/Markdown.lumarin-syntax");
    // No expectation follows: an empty extension merely has to be accepted without a crash.
    finder.assign_extension("", "Packages/Notes/Notes.lumarin-syntax");
}

// Queries from other threads while rescans run on this one (the queries take the finder's lock).
TEST_F(SyntaxFinderTest, QueriesFromOtherThreadsDuringRescans) {
    for (int i = 0; i < 20; ++i) {
        // Twenty alike definitions, S0 to S19. Name, scope and extensions all contain the same
        // number, so a reader can tell when answers from different syntaxes get mixed.
        const std::string n = "S" + std::to_string(i);
        files.syntax("Packages/" + n + "/" + n + ".lumarin-syntax",
                     {n, "source." + n, {n, "x" + n}, "^#!" + n});
    }
    files.mount();
    SyntaxFinder finder(&files.tree);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    // Readers count mismatches here and the main thread checks the total once, after they have all
    // been joined.
    std::atomic<int> misses{0};
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string path = finder.find_syntax_by_file_name("a.xS7");
                // The path, name and scope come from separate calls, and a rescan may fall between
                // them. As the files never change, a path that was found must still give matching
                // answers; an empty path is not counted as a miss.
                if (!path.empty() &&
                    (finder.syntax_name(path) != "S7" || finder.syntax_scope(path) != "source.S7"))
                    ++misses;
                // The results of this call and the next are dropped; they are there to run more
                // kinds of query against the rescans.
                finder.syntax_for_first_line(U"#!S3\n");
                finder.resolve_syntax_path("Packages/S1/S1.tmLanguage");
            }
        });
    }
    for (int i = 0; i < 30; ++i)
        finder.rescan();
    // Has to come before the joins, since the readers loop until they see it.
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(finder.find_syntax_by_file_name("a.xS7"), "Packages/S7/S7.lumarin-syntax");
}
