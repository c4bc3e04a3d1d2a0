/*
 * Checks the URI reader in three ways: a table of fixed lists, random URIs compared with GLib's
 * verdict, and a round trip through a file on disk. The table and the random test pass "box7" as
 * this machine's name, so "other" stands for a foreign host. The round trip passes an empty name
 * and relies on the URI having no host.
 */
#include "px_uri_list.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "digest_test_support.h"

namespace {

using paths = std::vector<std::string>;

TEST(PxUriList, Table) {
    struct row {
        const char* what;
        std::string data;
        paths expected;
    } rows[] = {
        {"one file", "file:///tmp/a.txt\r\n", {"/tmp/a.txt"}},
        {"LF only, no last newline", "file:///a\nfile:///b", {"/a", "/b"}},
        {"comments and blank lines", "# from a file manager\r\n\r\nfile:///a\r\n  \r\n", {"/a"}},
        {"escapes", "file:///tmp/a%20b%23c%3F%25", {"/tmp/a b#c?%"}},
        {"non-UTF-8 name kept as bytes", "file:///tmp/caf%E9.txt", {"/tmp/caf\xE9.txt"}},
        {"raw UTF-8", "file:///tmp/\xC3\xA9", {"/tmp/\xC3\xA9"}},
        {"localhost, any case", "file://LocalHost/x\r\nFILE:///y", {"/x", "/y"}},
        {"this host", "file://box7/x\r\nfile://other/y", {"/x"}},
        {"one slash", "file:/x", {"/x"}},
        {"root and double slash", "file:///\r\nfile:////srv/x", {"/", "//srv/x"}},
        {"other schemes", "http://example.com/a\r\nsmb://h/s\r\nfile:///ok", {"/ok"}},
        {"malformed ones skipped", "file:///a%zz\r\nfile:///a%2\r\nfile:///a%2F\r\nfile:///a%00\r\n"
                                   "file:///a#frag\r\nfile:rel\r\nfile://\r\nfile:///b",
         {"/b"}},
        {"NUL ended", std::string("file:///a\r\n\0", 12), {"/a"}},
        {"raw NUL inside", std::string("file:///a\0b\r\nfile:///c", 22), {"/c"}},
        {"blanks around", " \tfile:///a b \r\n", {"/a b"}},
        {"empty", "", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(px_parse_uri_list(r.data, "box7"), r.expected);
    }
}

// Random URIs from an alphabet rich in the characters that matter, against GLib's own reading of
// file URIs (accepted with a local host only).
TEST(PxUriList, AgreesWithGlib) {
    const std::string pieces[] = {"file:", "FiLe:", "//", "/", "localhost", "box7", "other",
                                  "%",     "%2",    "%2F", "%2f", "%00", "%41", "%e9", "%C3%A9",
                                  "#",     "?",     "a",   "b c", ":",   "@",   "\xC3\xA9", "\xFF",
                                  ".",     "%%",    "%g1", "http:"};
    // The fixed seed gives the same sequence on every run, so a failing URI comes up again.
    std::mt19937 rng(4040);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        // The remainder is zero for about one URI in eight, which then starts without the scheme.
        std::string uri = rng() % 8 ? "file:" : "";
        if (rng() % 2) {  // shaped like a file URI, so that many are accepted
            const char* hosts[] = {"", "//", "///", "//localhost/", "//box7/", "//other/"};
            uri += hosts[rng() % std::size(hosts)];
        }
        // Adds zero to six pieces, so an escape can be cut short or completed by the piece after
        // it.
        for (int n = static_cast<int>(rng() % 7); n > 0; --n) uri += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(uri);
        gchar* host = nullptr;
        gchar* glib_path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        // GLib accepts foreign hosts too and reports them through host, so its answer is narrowed
        // to the hosts our function allows. A null host means the URI named none.
        bool local = glib_path && (!host || g_ascii_strcasecmp(host, "localhost") == 0 ||
                                   g_ascii_strcasecmp(host, "box7") == 0);
        std::string ours;
        bool ok = px_file_uri_to_path(uri, "box7", ours);
        EXPECT_EQ(ok, local);
        // glib_path is null when GLib refuses, so the paths are compared only when both sides
        // accept.
        if (ok && local) {
            EXPECT_EQ(ours, glib_path);
            ++accepted;
        }
        g_free(glib_path);
        g_free(host);
    }
    // Without this, a generator that made only refused URIs would pass with no path ever compared;
    // the bound is a tenth of the 20000 rounds.
    EXPECT_GT(accepted, 2000);  // the alphabet must reach the accepting paths too
}

// A real file whose name is not UTF-8, named by GLib's own URI for it, is found again.
TEST(PxUriList, FindsRealFileWithNonUtf8Name) {
    digest_test::temp_folder folder;
    // The name also has a space, "#" and "?": a bare "#" would make the parser refuse the line, so
    // it has to arrive escaped and be decoded back.
    std::string path = (folder.path() / "caf\xE9 #1?.txt").string();
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fclose(f);
    // The null host name gives a URI with an empty host, which is accepted even though the parser
    // below gets no local name.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    ASSERT_TRUE(uri);
    paths found = px_parse_uri_list(std::string(uri) + "\r\n", "");
    // The paths found are strings of their own, so the URI can go before they are checked.
    g_free(uri);
    // Stops the test here if nothing was found, since found[0] is read next.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], path);
    struct stat st;
    EXPECT_EQ(stat(found[0].c_str(), &st), 0);
}

}  // namespace
