#include "uri_list.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <random>

TEST(UriList, LocalFilesInOrderOthersSkipped) {
    std::string list = "# dragged from a file manager\r\n"
                       "file:///home/u/a.txt\r\n"
                       "file://localhost/tmp/b%20c.txt\r\n"
                       "FILE:/etc/hosts\r\n"
                       "http://example.com/x\r\n"  // not a file
                       "file://server/share/x\r\n" // another machine
                       "file:///bad%zz\r\n"        // broken escape
                       "file:///nul%00byte\r\n"    // a NUL cannot be in a name
                       "file:///cut%4\r\n"         // truncated escape
                       "file:relative\r\n"         // no absolute path
                       "\r\n"
                       "  file:///spaced%C3%A9/f?query#frag  \n"
                       "file:///latin1%E9name"; // not UTF-8: kept as bytes, no line end needed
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
        for (int n = length(rng); n > 0; --n)
            path.push_back(static_cast<char>(byte(rng)));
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

// Random URIs from an alphabet rich in the characters that matter, against GLib's own reading of
// file URIs, accepted with a local host only (fixed seed). Raw '?' and '#' and an escaped '/' are
// left out: there this reader deliberately parts from GLib (a query or fragment is cut off where
// GLib refuses '#' and keeps '?'; GLib refuses "%2F").
TEST(UriList, AgreesWithGlibOnLocalFileUris) {
    const std::string pieces[] = {"file:",  "FiLe:", "//",  "/",   "localhost", "LOCALHOST",
                                  "other",  "%",     "%4",  "%00", "%41",       "%e9",
                                  "%C3%A9", "a",     "b c", ":",   "@",         "\xC3\xA9",
                                  "\xFF",   ".",     "%%",  "%g1", "http:",     "%3F%23"};
    std::mt19937 rng(4040);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string uri = rng() % 8 ? "file:" : "";
        if (rng() % 2) { // shaped like a file URI, so that many are accepted
            const char* hosts[] = {"", "//", "///", "//localhost/", "//other/"};
            uri += hosts[rng() % std::size(hosts)];
        }
        for (int n = static_cast<int>(rng() % 7); n > 0; --n)
            uri += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(uri);
        gchar* host = nullptr;
        gchar* glib_path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        bool local = glib_path && (!host || g_ascii_strcasecmp(host, "localhost") == 0);
        std::string ours;
        bool ok = file_path_from_uri(uri, ours);
        EXPECT_EQ(ok, local);
        if (ok && local) {
            EXPECT_EQ(ours, glib_path);
            ++accepted;
        }
        g_free(glib_path);
        g_free(host);
    }
    EXPECT_GT(accepted, 2000); // the alphabet reaches the accepting paths too
}
