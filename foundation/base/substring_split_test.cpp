/*
 * Checks the two splitters, which treat empty pieces differently: split_lines keeps an empty line
 * between terminators, while split_any_of drops empty runs and consumes the substring it is called
 * on.
 */
#include "substring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SubstringSplit, SplitLines) {
    // "\r\r\n" gives two lines, not three: the first CR ends one, then CR LF counts as one
    // terminator.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"x\r\ny\rz", {"x", "y", "z"}},
        {"", {}},
        {"\n", {""}},
        {"\r\r\n", {"", ""}},
        {"tail", {"tail"}},
    };
    for (const auto& [text, want] : cases) {
        std::vector<substring> lines;
        substring(text).split_lines(lines);
        std::vector<std::string> got;
        for (substring l : lines)
            got.push_back(l.to_string());
        EXPECT_EQ(got, want) << testing::PrintToString(text);
    }
}

TEST(SubstringSplit, SplitAnyOf) {
    std::string text = ",,a, b;;c,";
    substring s(text);
    std::vector<substring> parts;
    s.split_any_of(",; ", parts);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].to_string(), "a");
    EXPECT_EQ(parts[1].to_string(), "b");
    EXPECT_EQ(parts[2].to_string(), "c");
    EXPECT_TRUE(s.empty());
    // An empty range could lie anywhere, so the pointer shows that the trailing comma was consumed
    // too.
    EXPECT_EQ(s.begin, text.data() + text.size());
}

} // namespace
