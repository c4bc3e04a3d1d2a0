// Result navigation over a view's "result_file_regex", "result_line_regex" and
// "result_base_dir": parsing a line, stepping forwards and backwards, listing, and bad patterns.

#include "view_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_test_support.h"
#include "log.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"

namespace {

struct found {
    std::string path;
    int32_t line = 0, column = 0;
    std::string message;
    bool operator==(const found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const found& f) {
    return os << f.path << ":" << f.line << ":" << f.column << " [" << f.message << "]";
}

struct log_capture final : log_listener {
    log_capture() { add_log_listener(this); }
    ~log_capture() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace

TEST(ViewResults, StepsThroughFileAndLineResultsAndStopsAtTheEnds) {
    struct step_case {
        const char* what;
        const char* text;
        const char* file_regex;
        const char* line_regex;
        const char* base;
        std::vector<found> forward; // every result visited forwards, then the same backwards
    };
    const std::vector<step_case> cases = {
        {"file, line and column with the whole line as message",
         "make\nsrc/a.c:12:3: error: x\nnoise\n/abs/b.c:1:2: note: y\n",
         "^(.+?):([0-9]+):([0-9]+): ",
         "",
         "/base",
         {{"/base/src/a.c", 12, 3, "src/a.c:12:3: error: x"},
          {"/abs/b.c", 1, 2, "/abs/b.c:1:2: note: y"}}},
        {"a fourth group is the message; a path holding ':' stays whole",
         "a:b/c.c:4:5: boom\n",
         "^(.+?):([0-9]+):([0-9]+): (.*)$",
         "",
         "/w",
         {{"/w/a:b/c.c", 4, 5, "boom"}}},
        {"line results take the nearest file line above; one above every file is none",
         "  7: orphan\n/p/x.txt:\n  3: first\n  9:4 second\n/p/y.txt:\n  1: third\n",
         "^(/.*):$",
         "^ +([0-9]+):?([0-9]*) (.*)$",
         "",
         {{"/p/x.txt", 3, 0, "first"}, {"/p/x.txt", 9, 4, "second"}, {"/p/y.txt", 1, 0, "third"}}},
        {"a name in angle brackets is used as it is",
         "<untitled 1>:2:1: z\n",
         "^(.+?):([0-9]+):([0-9]+): ",
         "",
         "/base",
         {{"<untitled 1>", 2, 1, "<untitled 1>:2:1: z"}}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        auto session = edit_test::open("results.txt", std::string("¦") + c.text);
        session->set_setting("result_file_regex", value::construct_from_cstring(c.file_regex));
        session->set_setting("result_line_regex", value::construct_from_cstring(c.line_regex));
        if (*c.base)
            session->set_setting("result_base_dir", value::construct_from_cstring(c.base));
        std::vector<found> seen;
        std::vector<std::string> statuses;
        auto record = [&seen](const std::string& path, int32_t line, int32_t column,
                              const ustring& message) {
            seen.push_back({path, line, column, ustring_to_string(message)});
        };
        auto status = [&statuses](const std::string& s) { statuses.push_back(s); };
        // The orphan line result parses to nothing but is still a stop.
        while (true) {
            bool ok = view_goto_next_result(session->view(), true, record, status);
            if (!ok && !statuses.empty())
                break;
            ASSERT_LT(seen.size(), 10u);
        }
        EXPECT_EQ(seen, c.forward);
        EXPECT_EQ(statuses, std::vector<std::string>{"No more results"});
        std::vector<SelectionRegion> at_end(session->view().selection->selection.begin(),
                                            session->view().selection->selection.end());
        ASSERT_FALSE(view_goto_next_result(session->view(), true, record, status));
        EXPECT_EQ(std::vector<SelectionRegion>(session->view().selection->selection.begin(),
                                               session->view().selection->selection.end()),
                  at_end);
        // Backwards from the last visits the ones before it, newest first.
        seen.clear();
        statuses.clear();
        while (statuses.empty())
            view_goto_next_result(session->view(), false, record, status);
        std::vector<found> back(c.forward.rbegin(), c.forward.rend());
        if (!back.empty())
            back.erase(back.begin());
        EXPECT_EQ(seen, back);

        std::vector<view_result> all;
        view_find_all_results(session->view(), all);
        std::vector<found> listed;
        for (const view_result& r : all)
            if (!r.path.empty())
                listed.push_back({r.path, r.line, r.column, ustring_to_string(r.message)});
        EXPECT_EQ(listed, c.forward);
    }
}

TEST(ViewResults, BadPatternsReportNoMoreResultsAndLogTheSetting) {
    struct bad_case {
        const char* file_regex;
        const char* line_regex;
        const char* logged; // the start of the setting's error line
    };
    const std::vector<bad_case> cases = {
        {"^(.+?:([0-9]+", "", "from setting result_file_regex."},
        {"^(.+):$", "([0-9", "from setting result_line_regex."},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.file_regex);
        auto session = edit_test::open("results.txt", "¦a.c:1:1: x\n");
        session->set_setting("result_file_regex", value::construct_from_cstring(c.file_regex));
        session->set_setting("result_line_regex", value::construct_from_cstring(c.line_regex));
        log_capture log;
        std::vector<std::string> statuses;
        EXPECT_FALSE(view_goto_next_result(session->view(), true, nullptr,
                                           [&](const std::string& s) { statuses.push_back(s); }));
        EXPECT_EQ(statuses, std::vector<std::string>{"No more results"});
        std::vector<view_result> all;
        view_find_all_results(session->view(), all);
        EXPECT_TRUE(all.empty());
        bool named = false;
        for (const std::string& line : log.lines)
            named |= line.rfind("error: ", 0) == 0 && line.find(c.logged) != std::string::npos;
        EXPECT_TRUE(named);
    }
    // Without a file pattern nothing happens and nothing is said.
    auto session = edit_test::open("results.txt", "¦a.c:1:1: x\n");
    std::vector<std::string> statuses;
    EXPECT_FALSE(view_goto_next_result(session->view(), true, nullptr,
                                       [&](const std::string& s) { statuses.push_back(s); }));
    EXPECT_TRUE(statuses.empty());
}
