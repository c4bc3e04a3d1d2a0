/*
 * Checks the path functions with tables of inputs and expected texts, one table for each
 * operation. The rows concentrate on the edges: empty paths, the root, doubled and trailing
 * separators, leading and trailing dots, and bytes that are not UTF-8.
 */
#include "path.h"

#include <gtest/gtest.h>

#include <string>

#include "char_buffer.h"

namespace {

TEST(Path, Split) {
    struct {
        std::string path, dir, name, stem, extension;
    } cases[] = {
        {"", "", "", "", ""},
        {"a", "", "a", "a", ""},
        {"/", "", "", "", ""},
        {"/C/a/b.tar.gz", "/C/a", "b.tar.gz", "b.tar", "gz"},
        {".gitignore", "", ".gitignore", ".gitignore", ""},
        {"dir/sub/", "dir", "sub", "sub", ""},
        {"dir/sub//", "dir/sub", "", "", ""}, // only one trailing '/' is ignored
        {"archive.", "", "archive.", "archive", ""},
        {"/home/me/x.cpp", "/home/me", "x.cpp", "x", "cpp"},
        {"a.b/c", "a.b", "c", "c", ""},
        {"\xff\xfe.bin", "", "\xff\xfe.bin", "\xff\xfe", "bin"}, // not UTF-8: bytes kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // parts holds ranges into c.path, so it is good for as long as the table row is.
        path_parts parts = path_split(c.path);
        EXPECT_EQ(parts.dir.to_string(), c.dir);
        EXPECT_EQ(parts.name.to_string(), c.name);
        EXPECT_EQ(parts.stem.to_string(), c.stem);
        EXPECT_EQ(parts.extension.to_string(), c.extension);
        EXPECT_EQ(path_dirname(c.path).to_string(), c.dir);
        EXPECT_EQ(path_basename(c.path).to_string(), c.name);
    }
}

TEST(Path, ReplaceExtension) {
    // The name ".bashrc" has no extension, so "bak" is added instead of replacing it. The root has
    // an empty name and gives the empty string.
    struct {
        std::string path, extension, result;
    } cases[] = {
        {"archive.", "zip", "archive.zip"},
        {"dir/.bashrc", "bak", "dir/.bashrc.bak"},
        {"dir/", "x", "dir.x"},
        {"/", "x", ""},
        {"a/b.txt", "md", "a/b.md"},
        {"a/b.txt/", "md", "a/b.md"},
        {"a.tar.gz", "bz2", "a.tar.bz2"},
        {"noext", "c", "noext.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_replace_extension(c.path, c.extension), c.result) << c.path;
}

TEST(Path, Normalize) {
    // Expected results are exact, including a trailing '/': "/C/x/../y/" keeps it, while "/C/x/.."
    // ends in a resolved component and has none. "./" gives the empty string, as a relative path
    // that resolves to nothing has no separator to print.
    const std::pair<std::string, std::string> cases[] = {
        {"a/./b/../c", "a/c"},
        {"/C/x/../y/", "/C/y/"},
        {"a/..", ""},
        {"/C/../../a", "/a"}, // never above the root
        {"/..", "/"},
        {"/C/..", "/"},
        {"/.", "/"},
        {"/C/x/..", "/C"},
        {"a///b", "a//b"},
        {"a//b", "a/b"},
        {"./", ""},
        {"", ""},
        {"/", "/"},
        {"//server/share/dir", "//server/share/dir"},
        {"/home/me/./proj/", "/home/me/proj/"},
        // A relative path keeps the climb out of it.
        {"../a", "../a"},
        {"../../a/b/..", "../../a"},
        {"a/../../b", "../b"},
        {"..", ".."},
        {"../", "../"},
        {"./..", ".."},
        {"a/b/../../..", ".."},
    };
    for (const auto& [path, want] : cases) {
        SCOPED_TRACE(path);
        char_buffer out;
        // Leftover text in the buffer must not show up in the result.
        out.assign("stale");
        EXPECT_EQ(path_normalize(path, out).to_string(), want);
        EXPECT_EQ(out.to_string(), want);
    }
}

TEST(Path, Join) {
    // Joining "/" with "../../x" first makes "//../../x". One climb cancels the empty component
    // between the two separators, the other is dropped at the root, and "/x" remains. An empty
    // relative part still adds the separator, hence "/home/me/".
    struct {
        std::string base, relative, result;
    } cases[] = {
        {"/home/me", "x.txt", "/home/me/x.txt"},
        {"/home/me", "../you/x", "/home/you/x"},
        {"/home/me", "/etc/passwd", "/etc/passwd"},
        {"/home/me/", "sub/", "/home/me/sub/"},
        {"", "a", "/a"},
        {"/home/me", "", "/home/me/"},
        {"rel", "../../x", "../x"},
        {"/", "../../x", "/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_join(c.base, c.relative), c.result) << c.base << " + " << c.relative;
}

TEST(Path, StripPrefix) {
    // "/C/proj/" is one byte longer than the prefix and that byte is '/', so it counts as below
    // the prefix with nothing left over. "/C/proj" alone is not longer and stays whole.
    struct {
        std::string prefix, path, result;
    } cases[] = {
        {"/C/proj", "/C/project/x", "/C/project/x"},
        {"/C/proj", "/C/proj/x", "x"},
        {"/C/proj", "/C/proj", "/C/proj"},
        {"/C/proj", "/C/proj/", ""},
        {"", "/a", "/a"},
        {"/home/me", "/home/me/a/b", "a/b"},
        {"/home/ME", "/home/me/a", "/home/me/a"}, // case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_strip_prefix(c.prefix, c.path).to_string(), c.result) << c.path;
}

TEST(Path, NativeFormIsTheInternalForm) {
    // In the last path 0xC3 opens a two-byte sequence that 0x28 does not complete, so a conversion
    // that checked or repaired UTF-8 would alter it.
    for (std::string p : {"/home/me/a b.txt", "rel/x", "//srv/share", "/C/dir", "\xc3\x28/x"}) {
        EXPECT_EQ(to_native_path(p), p);
        EXPECT_EQ(to_native_path_from_string(p), p);
        EXPECT_EQ(from_native_path(p), p);
        EXPECT_EQ(from_native_path_string(p), p);
    }
}

} // namespace
