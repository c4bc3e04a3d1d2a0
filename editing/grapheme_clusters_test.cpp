// Caret steps over extended grapheme clusters against the Unicode test data (Debian's
// unicode-data) and Python's regex \X (Debian's python3-regex), limited to code points that the
// project's Unicode data assigns.

#include "grapheme_clusters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "digest_test_support.h"
#include "editing_test_support.h"
#include "unicode.h"
#include "unicode_category.h"

namespace {

// Holds a reference to the string, so the string must outlive the adapter.
class ustring_text final : public grapheme_text {
public:
    explicit ustring_text(const std::u32string& text) : m_text(text) {}
    int64_t size() const override { return static_cast<int64_t>(m_text.size()); }
    char32_t at(int64_t p) const override { return m_text[static_cast<size_t>(p)]; }

private:
    const std::u32string& m_text;
};

// The next boundary lies past p whenever p is below the size, so the loop ends and the lengths add
// up to the text's size. CR LF followed by "a" gives 2, 1.
std::vector<int64_t> cluster_lengths(const std::u32string& text) {
    ustring_text t(text);
    std::vector<int64_t> out;
    for (int64_t p = 0; p < t.size();) {
        const int64_t next = next_grapheme_boundary(t, p);
        out.push_back(next - p);
        p = next;
    }
    return out;
}

// The same walking backwards, reversed.
std::vector<int64_t> cluster_lengths_backward(const std::u32string& text) {
    ustring_text t(text);
    std::vector<int64_t> out;
    for (int64_t p = t.size(); p > 0;) {
        const int64_t previous = previous_grapheme_boundary(t, p);
        // Clusters are found last to first; inserting at the front restores text order, so the
        // result compares directly with the forward walk.
        out.insert(out.begin(), p - previous);
        p = previous;
    }
    return out;
}

// Joins the lengths with single spaces, the form in which the answers of the Python script are
// compared line by line.
std::string lengths_text(const std::vector<int64_t>& lengths) {
    std::string s;
    for (int64_t n : lengths)
        s += (s.empty() ? "" : " ") + std::to_string(n);
    return s;
}

// Used both in failure messages and as the script's input. The buffer fits a space, eight hex
// digits and the terminator.
std::string hex(const std::u32string& text) {
    std::string s;
    char buffer[16];
    for (char32_t c : text) {
        std::snprintf(buffer, sizeof buffer, "%s%04X", s.empty() ? "" : " ",
                      static_cast<unsigned>(c));
        s += buffer;
    }
    return s;
}

struct break_case {
    std::u32string text;
    std::vector<int64_t> lengths;
    // Counted from 1 over every line of the data file, comment lines included, so a failure points
    // to its source.
    int line = 0;
};

// GraphemeBreakTest.txt's cases whose every code point the project's data assigns.
std::vector<break_case> unicode_cases() {
    std::ifstream in("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
    std::vector<break_case> cases;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Without a '#', find returns npos and the whole line is kept. A line that is only a
        // comment becomes empty and adds no case.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        break_case c;
        c.line = number;
        bool assigned = true;
        int64_t run = 0;
        for (std::string w; words >> w;) {
            if (w == "\xC3\xB7") { // ÷
                // The mark that opens a line finds run at 0 and adds nothing; the closing one
                // stores the last cluster. "÷ 0020 × 0308 ÷ 0020 ÷" gives lengths 2, 1.
                if (run)
                    c.lengths.push_back(run);
                run = 0;
            } else if (w == "\xC3\x97") { // ×
            } else {
                const auto cp = static_cast<char32_t>(std::stoul(w, nullptr, 16));
                // Once false it stays false, so a single unassigned code point drops the whole
                // case.
                assigned = assigned && unicode_general_category(cp) != uc_Cn;
                c.text += cp;
                ++run;
            }
        }
        if (!c.text.empty() && assigned)
            cases.push_back(std::move(c));
    }
    return cases;
}

// Mixed scripts as they come in real text.
const std::u32string corpus[] = {
    U"Caf\u00E9 cafe\u0301 na\u0308ive \u1E9B\u0323",
    U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u093F \u0939\u093F\u0928\u094D\u0926\u0940",
    U"\uD55C\uAD6D\uC5B4 \u1100\u1161\u11A8 \u1112\u1161\u11AB\u1100\u1173\u11AF",
    U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \u0E01\u0E33",
    U"\u0645\u0631\u062D\u0628\u064B\u0627 \u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD",
    U"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EF",
    U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F44D\U0001F3FD "
    U"\u2764\uFE0F \U0001F3F3\uFE0F\u200D\U0001F308",
    U"a\r\nb\n\rc\u0000d\u200Be\u00ADf",
    U"\u0BA8\u0BBF \u0D15\u0D4D\u0D37 \u1780\u17D2\u179A",
    U"x\u0301\u0302\u0303\u200Dy \u0600\u0661 \U000110BD\U00011090",
};

} // namespace

TEST(GraphemeClusters, UnicodeBreakTestCases) {
    const std::vector<break_case> cases = unicode_cases();
    // A file that cannot be opened yields an empty list, and without this bound the loop would
    // pass having compared nothing.
    ASSERT_GT(cases.size(), 500u) << "GraphemeBreakTest.txt (Debian unicode-data) is missing";
    for (const break_case& c : cases) {
        EXPECT_EQ(lengths_text(cluster_lengths(c.text)), lengths_text(c.lengths))
            << "line " << c.line << ": " << hex(c.text);
        EXPECT_EQ(lengths_text(cluster_lengths_backward(c.text)), lengths_text(c.lengths))
            << "line " << c.line << " backwards: " << hex(c.text);
    }
}

TEST(GraphemeClusters, EqualPythonRegexX) {
    // The order matters: answers are matched to these texts by index.
    std::vector<std::u32string> texts;
    for (const break_case& c : unicode_cases())
        texts.push_back(c.text);
    for (const std::u32string& t : corpus)
        texts.push_back(t);
    digest_test::temp_folder folder;
    const std::string in = (folder.path() / "questions").string();
    const std::string out = (folder.path() / "answers").string();
    {
        // The enclosing block closes the stream, so the questions are flushed to disk before the
        // script reads them.
        std::ofstream file(in);
        // One text per line; writing code points as hex keeps line breaks inside a text from
        // splitting it.
        for (const std::u32string& t : texts)
            file << hex(t) << "\n";
    }
    // The system interpreter comes first, as Debian's regex package installs for it; otherwise the
    // one on the PATH is used.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " " + LUMARIN_SOURCE_DIR +
                                "/editing/grapheme_oracle.py '" + in + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (needs python3-regex)";
    std::ifstream answers(out);
    size_t i = 0;
    for (std::string line; std::getline(answers, line); ++i) {
        // Guards the index below against surplus answer lines; the check after the loop catches
        // too few.
        ASSERT_LT(i, texts.size());
        EXPECT_EQ(lengths_text(cluster_lengths(texts[i])), line) << hex(texts[i]);
    }
    EXPECT_EQ(i, texts.size());
}

TEST(GraphemeClusters, CaretStepsOverClustersAndFolds) {
    // a | e + acute | flag pair | family | fold [x y z] | end
    auto session =
        edit_test::open("a.txt", "¦ae\u0301\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469xyz!");
    // Code points: "a" at 0, "e" with its accent at 1 to 2, the flag at 3 to 4, the joined pair at
    // 5 to 7, "xyz" at 8 to 10, "!" at 11. The fold covers [8, 11), so a step from 8 must land on
    // 11.
    SelectionRegion fold(8, 11);
    session->view().fold(fold);
    std::vector<int64_t> forward;
    // Each position is recorded before the step and the loop stops at the bound, so the end, 12,
    // is not in the forward list.
    for (grapheme_iterator it(session->view(), 0, true); !it.at_bound(); it.step())
        forward.push_back(it.position());
    EXPECT_EQ(forward, (std::vector<int64_t>{0, 1, 3, 5, 8, 11}));
    std::vector<int64_t> backward;
    // Starting from the size visits the same stops in reverse; here 0 is the bound and is left
    // out.
    for (grapheme_iterator it(session->view(), 12, false); !it.at_bound(); it.step())
        backward.push_back(it.position());
    EXPECT_EQ(backward, (std::vector<int64_t>{12, 11, 8, 5, 3, 1}));
}
