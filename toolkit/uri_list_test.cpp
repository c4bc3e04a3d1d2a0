#include "uri_list.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>

TEST(UriList, LocalFilesInOrderOthersSkipped) {
    std::string list =
        "# dragged from a file manager\r\n"
        "file:///home/u/a.txt\r\n"
        "file://localhost/tmp/b%20c.txt\r\n"
        "FILE:/etc/hosts\r\n"
        "http://example.com/x\r\n"       // not a file
        "file://server/share/x\r\n"      // another machine
        "file:///bad%zz\r\n"             // broken escape
        "file:///nul%00byte\r\n"         // a NUL cannot be in a name
        "file:///cut%4\r\n"              // truncated escape
        "file:relative\r\n"              // no absolute path
        "\r\n"
        "  file:///spaced%C3%A9/f?query#frag  \n"
        "file:///latin1%E9name";         // not UTF-8: kept as bytes, no line end needed
    std::vector<std::string> expected = {"/home/u/a.txt", "/tmp/b c.txt", "/etc/hosts",
                                         "/spaced\xC3\xA9/f", "/latin1\xE9name"};
    EXPECT_EQ(file_paths_from_uri_list(list), expected);
    EXPECT_TRUE(file_paths_from_uri_list("").empty());
    EXPECT_TRUE(file_paths_from_uri_list("file://").empty());
}

// GLib's own encoder makes the URIs: every byte string that is an absolute path comes back
// unchanged, whatever bytes it holds (fixed seed).
TEST(UriList, RoundTripsGlibEncodedPaths) {
    std::mt19937 rng(40);
    std::uniform_int_distribution<int> length(1, 40), byte(1, 255);
    std::string list;
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        std::string path = "/";
        for (int n = length(rng); n > 0; --n) path.push_back(static_cast<char>(byte(rng)));
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        ASSERT_NE(uri, nullptr) << (error ? error->message : "");
        // A line break inside a name would end the line in the list; GLib escapes it.
        list += uri;
        list += "\r\n";
        std::string back;
        EXPECT_TRUE(file_path_from_uri(uri, back));
        EXPECT_EQ(back, path);
        paths.push_back(path);
        gchar* glib_back = g_filename_from_uri(uri, nullptr, nullptr);
        EXPECT_STREQ(glib_back, path.c_str());
        g_free(glib_back);
        g_free(uri);
    }
    EXPECT_EQ(file_paths_from_uri_list(list), paths);
}
