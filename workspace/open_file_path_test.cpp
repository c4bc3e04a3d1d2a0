/*
 * Checks the path rules with tables of inputs and expected results, then with real files. The
 * first two tests work on strings alone and name the failing input through SCOPED_TRACE or the
 * streamed message. The last test needs a temporary folder, because resolve_open_path asks the
 * file system whether the whole name exists.
 */
#include "open_file_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "digest_test_support.h"

TEST(OpenFilePath, SplitEncodedPosition) {
    struct split_case {
        std::string in;
        std::string path;
        int32_t row;
        int32_t column;
    };
    // At most two numbers are cut, from the right, so "a:b:12:5" keeps "a:b" and "a.c::5" keeps
    // the first colon. A row too large for 32 bits is held at 2147483647 before the step to
    // 0-based, which gives 2147483646.
    const split_case cases[] = {
        {"file.c:12:5", "file.c", 11, 4},
        {"/C/src/a.c:12:5", "/C/src/a.c", 11, 4},
        {"a.c:12", "a.c", 11, 0},
        {"a.c:12:0", "a.c", 11, 0},
        {"a.c:1:1", "a.c", 0, 0},
        {"a.c:0", "a.c", -1, 0}, // row 0 cuts the suffix and moves no caret
        {"a.c", "a.c", -1, -1},
        {"/tmp/a:b", "/tmp/a:b", -1, -1}, // a colon inside the name is the name's
        {"a:b", "a:b", -1, -1},
        {"a.c:", "a.c:", -1, -1},
        {"a.c::5", "a.c:", 4, 0},
        {"a.c:x:5", "a.c:x", 4, 0},
        {"a:b:12:5", "a:b", 11, 4},
        {"a.c:12:5:", "a.c:12:5:", -1, -1},
        {"a.c:-3", "a.c:-3", -1, -1},
        {":12", ":12", -1, -1}, // no name before the position
        {"12:5", "12", 4, 0},
        {"a.c:99999999999:3", "a.c", 2147483646, 2},
        {"caf\xe9.c:3", "caf\xe9.c", 2, 0}, // bytes that are not UTF-8 stay as they are
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.in);
        open_position p = split_encoded_position(substring(c.in));
        EXPECT_EQ(p.path, c.path);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.column, c.column);
        // The flag must be set exactly when something was cut: true for "a.c:0" although its row
        // is -1, false for ":12".
        EXPECT_EQ(p.split, c.path != c.in);
    }
}

TEST(OpenFilePath, UntitledIdsNormalisingAndImages) {
    struct id_case {
        std::string in;
        // Wider than the id, so that 4294967295 stays apart from the -1 that marks a literal path.
        int64_t id; // -1: a literal path
    };
    const id_case ids[] = {
        {"<untitled 7>", 7},
        {"<untitled 0>", 0},
        {"<untitled 4294967295>", 4294967295LL},
        {"<untitled 4294967296>", -1},
        {"<untitled 99999999999>", -1},
        {"<untitled >", -1},
        {"<untitled x>", -1},
        {"<untitled 7", -1},
        {"<untitled -1>", -1},
        {"<untitled +1>", -1},
        {"<untitled 1 >", -1},
        {"<Untitled 7>", -1},
        {"/C/<untitled 7>", -1},
    };
    for (const id_case& c : ids) {
        SCOPED_TRACE(c.in);
        std::optional<uint32_t> id = untitled_buffer_id(substring(c.in));
        EXPECT_EQ(id ? static_cast<int64_t>(*id) : -1, c.id);
    }

    EXPECT_EQ(normalize_open_path("<untitled 7>", "/home/me"), "<untitled 7>");
    // The opening "<untitled" is enough to keep a path from being joined, even where
    // untitled_buffer_id finds no id in it.
    EXPECT_EQ(normalize_open_path("<untitled x", "/home/me"), "<untitled x");
    EXPECT_EQ(normalize_open_path("src/a.c", "/home/me"), "/home/me/src/a.c");
    EXPECT_EQ(normalize_open_path("../a.c", "/home/me"), "/home/a.c");
    EXPECT_EQ(normalize_open_path("/etc/hosts", "/home/me"), "/etc/hosts");
    EXPECT_EQ(normalize_open_path("/etc//x/../hosts", "/home/me"), "/etc/hosts");

    for (const char* image :
         {"logo.PNG", "logo.png", "/a/b.JpEg", "x.jpg", "x.gif", "x.ico", "x.BMP"})
        EXPECT_TRUE(is_image_path(image)) << image;
    // Only the last extension counts, and it needs a name before its dot: "x.png.txt" and ".png"
    // are both refused.
    for (const char* text : {"logo.pngx", "png", ".png", "x.txt", "x.png.txt", "x.svg", "x"})
        EXPECT_FALSE(is_image_path(text)) << text;
}

// The whole name wins when a file of that name exists.
TEST(OpenFilePath, ExistingFileWithPositionLikeName) {
    digest_test::temp_folder dir;
    std::string folder = dir.path().string();
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before any path is resolved.
    std::ofstream(folder + "/notes:12") << "x";
    std::ofstream(folder + "/other") << "y";

    open_position whole = resolve_open_path("notes:12", true, substring(folder));
    EXPECT_EQ(whole.path, folder + "/notes:12");
    EXPECT_EQ(whole.row, -1);
    EXPECT_FALSE(whole.split);

    open_position cut = resolve_open_path("other:3:2", true, substring(folder));
    EXPECT_EQ(cut.path, folder + "/other");
    EXPECT_EQ(cut.row, 2);
    EXPECT_EQ(cut.column, 1);

    // Without the flag the suffix stays in the name even though no file "other:3:2" exists.
    open_position without_flag = resolve_open_path("other:3:2", false, substring(folder));
    EXPECT_EQ(without_flag.path, folder + "/other:3:2");
    EXPECT_EQ(without_flag.row, -1);
}
