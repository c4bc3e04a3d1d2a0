// Result navigation over compiler output and result lists: locations against gcc's own JSON
// diagnostics, file headers with line patterns, base folders, bad patterns.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "editing_test_support.h"
#include "json.h"
#include "log.h"
#include "notification_manager.h"
#include "view_results.h"

namespace {

using edit_test::open;

using digest_test::output_of;

struct log_capture final : log_listener {
    std::vector<std::string> lines;
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
};

struct results_status_sink {
    NotificationManager manager{true};
    results_status_sink() { set_notification_manager(&manager); }
    ~results_status_sink() { set_notification_manager(nullptr); }
};

std::string describe(const view_result& r) {
    return r.path + ":" + std::to_string(r.line) + ":" + std::to_string(r.column);
}

} // namespace

// gcc -Wall on a broken file: every location the results list reads out of the text output
// equals what gcc reports in its JSON diagnostics (notes included), in order.
TEST(ViewFind, ResultsGccOutput) {
    if (std::system("gcc --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "gcc is not installed";
    const char* t = std::getenv("TMPDIR");
    const std::filesystem::path dir = std::filesystem::path(t && *t ? t : "/tmp") /
                                      ("lumarin_results_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "broken.c") << "#include <stdio.h>\n"
                                       "int f(int x) {\n"
                                       "    int unused;\n"
                                       "    return x +;\n"
                                       "}\n"
                                       "int main(void) {\n"
                                       "    printf(\"%d\\n\", \"text\");\n"
                                       "    undeclared = 3;\n"
                                       "    return f(1)\n"
                                       "}\n";
    const std::string cd = "cd '" + dir.string() + "' && ";
    const std::string text = output_of(cd + "gcc -Wall -fsyntax-only broken.c 2>&1");
    const std::string json =
        output_of(cd + "gcc -Wall -fsyntax-only -fdiagnostics-format=json broken.c 2>&1");
    std::filesystem::remove_all(dir);

    value diagnostics;
    ASSERT_TRUE(parse_json(json, diagnostics)) << json;
    std::vector<std::string> expected;
    std::function<void(const value&)> walk = [&](const value& d) {
        const value* locations = d.find_key(substring("locations"));
        if (locations && locations->is_array() && !locations->as_array().empty()) {
            const value* caret = locations->as_array()[0].find_key(substring("caret"));
            expected.push_back("/src/" + caret->find_key(substring("file"))->as_string() + ":" +
                               std::to_string(caret->find_key(substring("line"))->as_int64()) +
                               ":" +
                               std::to_string(caret->find_key(substring("column"))->as_int64()));
        }
        if (const value* children = d.find_key(substring("children")))
            for (const value& c : children->as_array())
                walk(c);
    };
    for (const value& d : diagnostics.as_array())
        walk(d);
    ASSERT_GE(expected.size(), 4u);

    auto s = open("output.txt", "¦" + text);
    s->set_setting("result_file_regex", value::from_cstring("^([^:\n]+):([0-9]+):([0-9]+): (.*)$"));
    s->set_setting("result_base_dir", value::from_cstring("/src"));
    std::vector<view_result> results;
    view_find_all_results(s->view(), results);
    std::vector<std::string> got;
    for (const view_result& r : results)
        got.push_back(describe(r));
    EXPECT_EQ(got, expected) << text;

    // Stepping: each next result selects its line and reports the same location; past the last
    // one the selection stays and the status says so.
    results_status_sink status;
    std::vector<std::string> stepped;
    while (view_goto_next_result(
        s->view(), true,
        [&](const std::string& path, int32_t line, int32_t column, const ustring&) {
            stepped.push_back(path + ":" + std::to_string(line) + ":" + std::to_string(column));
        })) {
    }
    EXPECT_EQ(stepped, expected);
    EXPECT_EQ(status.manager.status(), "No more results");
}

// Line patterns under file headers, base folders, names in angle brackets, messages and bad
// patterns, as a table over one small listing.
TEST(ViewFind, ResultsLinesUnderFileHeaders) {
    const char* listing = "  4: before any file\n"
                          "src/a.c:\n"
                          "  12: first\n"
                          "  13:4: second\n"
                          "  0: line zero is no result\n"
                          "<untitled 1>:\n"
                          "  7:2: in an unsaved buffer\n"
                          "/abs/b.c:\n"
                          "  9:1:\n";
    struct row {
        const char* base_dir;
        const char* line_regex;
        std::vector<std::string> expected;
    };
    const row rows[] = {
        {"",
         "^\\s+(\\d+):?(\\d+)?: ?(.*)$",
         {":0:0", "src/a.c:12:0", "src/a.c:13:4", ":0:0", "<untitled 1>:7:2", "/abs/b.c:9:1"}},
        {"/home/me/proj",
         "^\\s+(\\d+):?(\\d+)?: ?(.*)$",
         {":0:0", "/home/me/proj/src/a.c:12:0", "/home/me/proj/src/a.c:13:4", ":0:0",
          "<untitled 1>:7:2", "/abs/b.c:9:1"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.base_dir);
        auto s = open("out.txt", std::string("¦") + listing);
        s->set_setting("result_file_regex", value::from_cstring("^(\\S.*):$"));
        s->set_setting("result_line_regex", value::from_cstring(r.line_regex));
        if (*r.base_dir)
            s->set_setting("result_base_dir", value::from_cstring(r.base_dir));
        std::vector<view_result> results;
        view_find_all_results(s->view(), results);
        std::vector<std::string> got;
        for (const view_result& x : results)
            got.push_back(describe(x));
        EXPECT_EQ(got, r.expected);
        // The message is the line pattern's third group, or the file line when that is empty.
        ASSERT_EQ(results.size(), 6u);
        EXPECT_EQ(ustring_to_string(results[1].message), "first");
        EXPECT_EQ(ustring_to_string(results[5].message), "/abs/b.c:");
    }

    // An invalid line pattern: listing logs the error once and lists nothing; parsing and
    // stepping report nothing and never throw.
    log_capture log;
    results_status_sink status;
    auto s = open("out.txt", std::string("¦") + listing);
    s->set_setting("result_file_regex", value::from_cstring("^(\\S.*):$"));
    s->set_setting("result_line_regex", value::from_cstring("^\\s+(\\d+"));
    std::vector<view_result> results;
    view_find_all_results(s->view(), results);
    view_find_all_results(s->view(), results);
    EXPECT_TRUE(results.empty());
    int error_lines = 0;
    for (const std::string& line : log.lines) {
        if (line.rfind("error: ", 0) == 0) {
            ++error_lines;
            EXPECT_NE(line.find(" from setting result_line_regex."), std::string::npos) << line;
        }
    }
    EXPECT_EQ(error_lines, 1);
    EXPECT_FALSE(view_parse_result_at(s->view(), 12, nullptr));
    EXPECT_FALSE(view_goto_next_result(s->view(), true, nullptr));
    EXPECT_EQ(status.manager.status(), "No more results");
    // A file pattern that exhausts the engine on a line is no result, not a crash or a hang.
    auto h = open("out.txt", "¦" + std::string(40, 'a') + "c\n");
    h->set_setting("result_file_regex", value::from_cstring("^((a*)*b)()()$"));
    EXPECT_FALSE(view_parse_result_at(h->view(), 0, nullptr));
    // Without a file pattern nothing is a result.
    auto n = open("out.txt", "¦a.c:1:2: x\n");
    EXPECT_FALSE(view_goto_next_result(n->view(), true, nullptr));
    std::vector<view_result> none;
    view_find_all_results(n->view(), none);
    EXPECT_TRUE(none.empty());
}
