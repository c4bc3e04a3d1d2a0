/*
 * Checks how lists of "s/regex/format/options" entries are parsed and applied, and how the single
 * snippet transform behaves with the same kind of option letters. Two helpers work on a copy of
 * the text and return the result, one parsing a list and then applying it, the other making the
 * snippet call. A log listener records what is reported meanwhile, which tells input that is
 * logged and skipped from input that throws or passes silently. The last test builds its lists
 * from parts and hands the same parts to Python's re.sub for the expected strings.
 */
#include "regex_transform.h"

#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "log.h"
#include "python_re_oracle.h"
#include "unicode.h"

namespace {

// Collects the log lines written while it lives.
class log_capture : public log_listener {
public:
    // The object registers its own address, so it must stay in place until the destructor removes
    // it. Lines logged before its construction are not counted.
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        // The same lock covers the copy made in lines(), so a line logged from another thread
        // cannot change the vector during that copy.
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(text);
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Entries run in list order, each on the result of the one before. A regex that does not compile
// throws out of the parse, so then nothing is applied.
ustring apply_list(const ustring& list, const ustring& text) {
    std::vector<regex_transform> transforms;
    parse_regex_transformations(list, transforms);
    ustring result = text;
    apply_regex_transformations(transforms, result);
    return result;
}

ustring snippet(const ustring& text, const ustring& regex, const ustring& format,
                const ustring& options) {
    ustring result = text;
    apply_snippet_transform(result, regex, format, options);
    return result;
}

} // namespace

TEST(RegexTransform, OptionLettersToFlags) {
    // The flags start as 0x1C0 and letters clear bits: "g" takes away 0x100, "m" takes away 0x40,
    // and both together leave 0x80.
    EXPECT_EQ(snippet_transform_flags(U""), 0x1C0u);
    EXPECT_EQ(snippet_transform_flags(U"g"), 0xC0u);
    EXPECT_EQ(snippet_transform_flags(U"m"), 0x180u);
    EXPECT_EQ(snippet_transform_flags(U"gm"), 0x80u);
    // Unknown characters are skipped without ending the scan, so the "g" after them still counts.
    // "i" changes no flag here; it acts when the regex is compiled, as the next checks show.
    EXPECT_EQ(snippet_transform_flags(U" x g?i"), 0xC0u);

    uregex re;
    snippet_transform_regex(re, U"abc", U"i");
    EXPECT_TRUE(uregex_match(U"ABC", re));
    // Compiling into the same object replaces the earlier expression, so the case-insensitive
    // setting does not linger.
    snippet_transform_regex(re, U"abc", U"g");
    EXPECT_FALSE(uregex_match(U"ABC", re));
}

TEST(RegexTransform, GlobalOptionAndListOrder) {
    EXPECT_EQ(apply_list(U"s/a/b/g", U"aaa"), U"bbb");
    EXPECT_EQ(apply_list(U"s/a/b/", U"aaa"), U"baa");
    // The first gives bb, the second replaces only the first b.
    EXPECT_EQ(apply_list(U"s/a/b/g; s/b/c/", U"ab"), U"cb");
    // "g" alone does not make ^ match after a line feed; that takes "m", as in the next line.
    EXPECT_EQ(apply_list(U"s/^x/y/g", U"x1\nx2"), U"y1\nx2");
    EXPECT_EQ(apply_list(U"s/^x/y/gm", U"x1\nx2"), U"y1\ny2");
    // An escaped slash stays escaped and reaches boost as a literal slash.
    EXPECT_EQ(apply_list(U"s/a\\/b/-/g", U"a/b"), U"-");
}

TEST(RegexTransform, CommentsAndMalformedEntries) {
    log_capture log;
    std::vector<regex_transform> transforms;
    parse_regex_transformations(ustring(U"s/a/b/g; # a comment\n# another\ns/c/d/\n"), transforms);
    EXPECT_EQ(transforms.size(), 2u);
    EXPECT_TRUE(log.lines().empty());

    // The vector still holds two entries from the parse above. A size of 1 afterwards shows that
    // parsing replaces the contents instead of appending.
    parse_regex_transformations(ustring(U"s/x/y/; s/a/b"), transforms);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].format, U"y");
    // The second entry lacks its closing slash. It is logged without its leading "s", and the good
    // entry before it is kept.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Malformed regex transform: /a/b"});

    // An entry whose options end the text is complete, with empty options.
    parse_regex_transformations(ustring(U"s/a/b/"), transforms);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].flags, 0x1C0u);
    // The count is still the one line from the malformed entry, so this parse logged nothing.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(RegexTransform, BadRegexKeepsTheEntriesBeforeIt) {
    std::vector<regex_transform> transforms;
    // Unlike a malformed entry, a regex that does not compile throws. "s/a/b/" is already stored
    // by then, and "s/d/e/" is never reached, which leaves one entry.
    EXPECT_THROW(parse_regex_transformations(ustring(U"s/a/b/; s/(/c/; s/d/e/"), transforms),
                 std::runtime_error);
    EXPECT_EQ(transforms.size(), 1u);

    // Applying: a transform that throws is logged and skipped.
    log_capture log;
    std::vector<regex_transform> list;
    // The nested repeat compiles, but on 3000 letters with no "b" boost gives up with its
    // complexity error. The failure therefore comes while applying, not while parsing.
    parse_regex_transformations(ustring(U"s/(a*)*b/x/; s/a/c/"), list);
    ustring text(3000, U'a');
    apply_regex_transformations(list, text);
    // "ca" shows that the second transform still ran, on text the failed one had left alone.
    EXPECT_EQ(text.substr(0, 2), U"ca");
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(log.lines()[0].rfind("regex error: ", 0), 0u);
}

TEST(RegexTransform, SnippetFormatConditionals) {
    ustring out;
    snippet_format_to_boost(out, U"(?1:yes:no)");
    EXPECT_EQ(out, U"(?1yes:no)");
    // The colon after "12" goes although no "(?" stands before it, and so does the one after "3".
    // The colon in "x:y" follows a letter and stays.
    snippet_format_to_boost(out, U"a12:b (3:c x:y");
    EXPECT_EQ(out, U"a12b (3c x:y");

    EXPECT_EQ(snippet(U"xy", U"(x)?y", U"(?1:yes:no)", U""), U"yes");
    EXPECT_EQ(snippet(U"y", U"(x)?y", U"(?1:yes:no)", U""), U"no");
    // The same format in a symbol transformation is used as written.
    std::vector<regex_transform> list;
    parse_regex_transformations(ustring(U"s/(x)?y/(?1:yes:no)/"), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].format, U"(?1:yes:no)");

    // An empty regex, or one that does not compile, leaves the field as it was.
    log_capture log;
    // An empty regex is no error and logs nothing, while the "(" below fails to compile and logs
    // one line.
    EXPECT_EQ(snippet(U"abc", U"", U"x", U"g"), U"abc");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(snippet(U"abc", U"(", U"x", U"g"), U"abc");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("regex error: ", 0), 0u);
}

// Transformation lists against Python's re.sub applied entry by entry, on formats where the two
// languages agree (format_all makes parentheses and "?" special in boost formats, so none here).
TEST(RegexTransform, ListsAgreeWithPython) {
    struct list_case {
        std::vector<regex_transform_source> entries;
        const char32_t* separator;
        const char32_t* text;
    };
    const list_case cases[] = {
        {{{U"a", U"b", U"g"}}, U";", U"banana"},
        {{{U"a", U"b", U""}}, U";", U"banana"},
        {{{U"A", U"x", U"gi"}}, U";", U"bAnana"},
        {{{U"^\\s+", U"", U""}, {U"\\s+$", U"", U""}}, U"; ", U"  trim me  "},
        {{{U"(\\w+)\\s*=\\s*(\\w+)", U"\\2 = \\1", U"g"}}, U";", U"a=1, bb = 22"},
        {{{U"^.*?\\.", U"", U""}}, U";", U"ns.sub.name"},
        {{{U"\\s*\\{.*$", U"", U"m"}}, U";", U"function f() {\n  body\n}"},
        {{{U"[aeiou]", U"", U"g"}, {U"^", U"> ", U""}}, U"\n", U"replace vowels"},
        {{{U"(\\d+)", U"<\\1>", U"g"}}, U" # numbers\n", U"x1 y22"},
        {{{U"x$", U"!", U"g"}}, U";", U"x\nx"},
        {{{U"x$", U"!", U"gm"}}, U";", U"x\nx"},
        {{{U"a.b", U"-", U"g"}}, U";", U"a\nb"},
        {{{U"(a)|b", U"[\\1]", U"g"}}, U";", U"ab"},
    };
    std::vector<std::string> questions;
    std::vector<ustring> lists;
    for (const auto& c : cases) {
        ustring list;
        std::vector<python_re::substitution> subs;
        for (const auto& e : c.entries) {
            list += U"s/" + e.regex + U"/" + e.format + U"/" + e.options + c.separator;
            // Dot-all is set for each entry because "." also matches a line feed in these lists:
            // "s/a.b/-/g" has to match "a\nb".
            int flags = python_re::flag_dot_all;
            if (e.options.find(U'm') != ustring::npos) {
                flags |= python_re::flag_multiline;
            }
            if (e.options.find(U'i') != ustring::npos) {
                flags |= python_re::flag_ignore_case;
            }
            // For re.sub a count of 0 means replace all, so an entry without "g" must pass 1.
            int count = e.options.find(U'g') != ustring::npos ? 0 : 1;
            subs.push_back({flags, count, e.regex, e.format});
        }
        lists.push_back(list);
        questions.push_back(python_re::sub_question(c.text, subs));
    }
    std::vector<std::string> answers = python_re::ask(questions);
    // The loop uses an answer's index for lists and cases as well, so a different count must stop
    // the test here.
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(utf32_to_string(lists[i]));
        ASSERT_NE(answers[i], "ERR");
        EXPECT_EQ(utf32_to_string(apply_list(lists[i], cases[i].text)),
                  python_re::unhex(answers[i]));
    }
}
