// Macros in an edit session: recording typed text, moves, a copy and a paste gives the expected
// list; replaying it on a fresh buffer equals typing it, as one undo step; a saved macro is valid
// JSON to Python and replays through "run_macro_file"; unknown commands are skipped; undo below
// the mark abandons the recording; files running themselves stop at the nesting limit; paths
// outside the packages are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "char_buffer.h"
#include "digest_test_support.h"
#include "editing_test_support.h"
#include "json.h"
#include "log.h"
#include "macros.h"
#include "text_buffer.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

value macro_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

std::string compact(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

struct macro_log_capture : log_listener {
    std::string text;
    void on_log(log_record, const char* line) override { text += std::string(line) + "\n"; }
};

TEST(Macros, RecordReplaySaveAndFiles) {
    auto s = open("a.txt", "one ¦two\n");
    ASSERT_TRUE(s->run("start_record_macro"));
    for (const char* key : {"x", "y"})
        s->press(key);
    s->run("move", macro_json(R"({"by": "characters", "forward": true})"));
    s->run("move", macro_json(R"({"by": "characters", "forward": true, "extend": true})"));
    s->run("copy");
    s->run("move", macro_json(R"({"by": "characters", "forward": false})"));
    s->run("paste");
    ASSERT_TRUE(s->run("stop_record_macro"));
    EXPECT_EQ(s->host().statuses.back(), "Recorded macro with 6 commands");
    const std::string recorded = compact(last_recorded_macro());
    EXPECT_EQ(
        recorded,
        R"([{"args": {"characters": "xy"}, "command": "insert"}, )"
        R"({"args": {"by": "characters", "forward": true}, "command": "move"}, )"
        R"({"args": {"by": "characters", "extend": true, "forward": true}, "command": "move"}, )"
        R"({"args": null, "command": "copy"}, )"
        R"({"args": {"by": "characters", "forward": false}, "command": "move"}, )"
        R"({"args": null, "command": "paste"}])");
    const std::string typed = with_marks(*s);

    // Replaying equals typing it, and one undo takes it all back.
    auto r = open("a.txt", "one ¦two\n");
    ASSERT_TRUE(r->run("run_macro"));
    EXPECT_EQ(with_marks(*r), typed);
    const std::vector<std::string>& st = r->host().statuses;
    EXPECT_NE(std::find(st.begin(), st.end(), "Running macro with 6 commands"), st.end());
    ASSERT_TRUE(r->run("undo"));
    EXPECT_EQ(with_marks(*r), "one ¦two\n");

    // Saved atomically; Python's json module accepts it; it replays through "run_macro_file".
    digest_test::temp_folder tmp;
    const std::filesystem::path user = tmp.path() / "User";
    std::filesystem::create_directories(user);
    const std::string saved = (user / "m.lumarin-macro").string();
    ASSERT_TRUE(macro_save_to(s->host(), substring(saved)));
    EXPECT_EQ(s->host().statuses.back(), "Saved " + saved);
    EXPECT_EQ(std::system(("python3 -m json.tool '" + saved + "' > /dev/null").c_str()), 0);
    std::ifstream in(saved);
    const std::string file_text((std::istreambuf_iterator<char>(in)), {});
    auto f = open("a.txt", "one ¦two\n");
    f->host().resource_reader = [&](substring path, char_buffer& out, uint64_t) {
        if (path != substring("Packages/User/m.lumarin-macro"))
            return false;
        out.assign(substring(file_text));
        return true;
    };
    ASSERT_TRUE(
        f->run("run_macro_file", macro_json(R"({"file": "res://Packages/User/m.lumarin-macro"})")));
    EXPECT_EQ(with_marks(*f), typed);

    // Unknown commands and elements without a name are logged and skipped.
    macro_log_capture log;
    add_log_listener(&log);
    auto u = open("a.txt", "¦");
    u->run("run_inline_macro",
           macro_json(R"({"commands": [{"command": "no_such"}, {"args": {}}, 3,)"
                      R"( {"command": "insert", "args": {"characters": "ok"}}]})"));
    EXPECT_EQ(with_marks(*u), "ok¦");
    EXPECT_NE(log.text.find("Unknown macro command no_such"), std::string::npos);
    EXPECT_NE(log.text.find("Missing command name"), std::string::npos);

    // A file running itself stops at the nesting limit; each level typed one character.
    u->host().resource_reader = [](substring, char_buffer& out, uint64_t) {
        out.assign(substring(
            R"([{"command": "insert", "args": {"characters": "."}},)"
            R"( {"command": "run_macro_file", "args": {"file": "Packages/U/self.lumarin-macro"}}])"));
        return true;
    };
    u->run("run_macro_file", macro_json(R"({"file": "Packages/U/self.lumarin-macro"})"));
    EXPECT_EQ(edit_test::utf8(u->text()), "ok" + std::string(macro_max_file_depth, '.'));
    EXPECT_EQ(u->host().statuses.back().rfind("Macro files nested too deeply", 0), 0u);
    // Paths outside the packages are refused before anything is read.
    for (const char* file : {"/etc/passwd", "file:///etc/passwd", "../x.lumarin-macro"}) {
        u->run("run_macro_file", macro_json(("{\"file\": \"" + std::string(file) + "\"}").c_str()));
        EXPECT_EQ(u->host().statuses.back(), "Unable to open " + std::string(file));
    }
    remove_log_listener(&log);

    // Undo below the mark abandons the recording; the last macro stays.
    auto d = open("a.txt", "¦");
    d->press("a");
    d->run("start_record_macro");
    d->press("b");
    d->run("undo");
    d->run("undo");
    const size_t statuses = d->host().statuses.size();
    d->run("stop_record_macro");
    EXPECT_EQ(d->host().statuses.size(), statuses);
    EXPECT_EQ(compact(last_recorded_macro()), recorded);
}

} // namespace
