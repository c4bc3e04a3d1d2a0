// The global commands of the window list, with no window open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "char_buffer.h"
#include "json.h"
#include "log.h"
#include "notification_manager.h"
#include "package_mounts.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "value.h"
#include "window_list.h"

namespace {

using namespace resource_test;

// Collects the text of each line so that a test can compare messages word for word; the record is
// ignored.
class command_log_lines : public log_listener {
public:
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Empty text gives a default value, which stands for a command called without arguments. Other
// text has to parse, or the test records a failure and goes on.
value commands_json(const char* text) {
    value v;
    if (*text) {
        EXPECT_TRUE(parse_json(substring(text), v)) << text;
    }
    return v;
}

// The order matters: the table reads captions and states while both recent folders are listed and
// no setting is written, and the commands that change these run after it.
TEST(GlobalCommands, AnswersAndEffects) {
    temp_folder tmp;
    fs::create_directories(tmp.path() / "Packages" / "User");
    std::unique_ptr<resource_loader> tree = make_main_tree();
    // Mounts the temporary folder as "Packages/", so what "set_user_setting" writes can be read
    // back from disk below.
    tree->mount({{"Packages/", (tmp.path() / "Packages").string()}});
    recording_target shown;
    settings_loader settings(tree.get(), &shown);
    window_list::services s;
    s.settings = &settings;
    window_list list(s);
    list.recent_folders() = {"/home/u/newest", "/home/u/older"};
    command_log_lines log;
    add_log_listener(&log);

    // An index past the end (2 with two folders), a string "0" in place of a number and an empty
    // list all give the same answer: an empty caption and an invisible command that still counts
    // as enabled. "set_user_setting" starts unchecked because nothing has written "word_wrap" yet.
    struct row {
        const char* name;
        const char* args;
        const char* caption;
        bool enabled, visible, checked;
    } rows[] = {
        {"open_recent_folder", "{\"index\": 0}", "/home/u/newest", true, true, false},
        {"open_recent_folder", "{\"index\": 1}", "/home/u/older", true, true, false},
        {"open_recent_folder", "{\"index\": 2}", "", true, false, false},
        {"open_recent_folder", "{\"index\": \"0\"}", "", true, false, false},
        {"open_recent_workspace", "{\"index\": 0}", "", true, false, false},
        {"open_recent_project_or_workspace", "{\"index\": 0}", "", true, false, false},
        {"new_file", "", "New File", true, true, false},
        {"new_window", "", "New Window", true, true, false},
        {"show_about_window", "", "Show About Window", true, true, false},
        {"exit", "", "Exit", true, true, false},
        {"hot_exit", "", "Hot Exit", true, true, false},
        {"open_url", "{\"url\": \"https://x\", \"platform\": \"Windows\"}", "Open Url", true, false,
         false},
        {"clear_recent_files", "", "Clear Recent Files", true, true, false},
        {"clear_recent_projects", "", "Clear Recent Projects", true, true, false},
        {"set_user_setting",
         "{\"file\": \"Preferences.lumarin-settings\", \"setting\": \"word_wrap\", \"value\": "
         "true}",
         "Set User Setting", true, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.args);
        // A missing command ends the test here, since the pointer is used right after.
        command* c = list.find_global_command(substring(r.name));
        ASSERT_NE(c, nullptr);
        value args = commands_json(r.args);
        char_buffer buffer;
        EXPECT_STREQ(c->caption(args, buffer), r.caption);
        EXPECT_EQ(c->is_enabled(args), r.enabled);
        EXPECT_EQ(c->is_visible(args), r.visible);
        EXPECT_EQ(c->is_checked(args), r.checked);
    }
    EXPECT_EQ(list.find_global_command("prompt_open_file"), nullptr);

    // Running: the recent lists are cleared; then "clear_recent_files" is disabled.
    list.find_global_command("clear_recent_files")->run(value());
    EXPECT_EQ(list.recent_folder_count(), 0u);
    // The same command was enabled in the table, while two folders were still listed.
    EXPECT_FALSE(list.find_global_command("clear_recent_files")->is_enabled(value()));

    // "set_user_setting" writes the user's file and then reports itself checked.
    command* set = list.find_global_command("set_user_setting");
    // The same arguments as the table's last row, so the change from unchecked to checked comes
    // from the run alone.
    value wrap =
        commands_json("{\"file\": \"Preferences.lumarin-settings\", \"setting\": \"word_wrap\", "
                      "\"value\": true}");
    set->run(wrap);
    value written;
    // Reads the file itself, not the loaded settings, to prove that the value reached the disk.
    ASSERT_TRUE(parse_json(
        substring(read_text(tmp.path() / "Packages" / "User" / "Preferences.lumarin-settings")),
        written));
    ASSERT_TRUE(written.is_object());
    ASSERT_NE(written.find_key("word_wrap"), nullptr);
    EXPECT_TRUE(*written.find_key("word_wrap") == value::construct_from_bool(true));
    EXPECT_TRUE(set->is_checked(wrap));
    // The number 1 does not match the stored true: the check compares the type as well as the
    // value.
    EXPECT_FALSE(set->is_checked(commands_json(
        "{\"file\": \"Preferences.lumarin-settings\", \"setting\": \"word_wrap\", \"value\": 1}")));

    // A file name that would leave "Packages/User" (or names nothing) writes nothing.
    for (const char* file :
         {"../Escape.lumarin-settings", "sub/Inner.lumarin-settings", "", "..", "."}) {
        SCOPED_TRACE(file);
        value bad = commands_json("{\"setting\": \"x\", \"value\": 1}");
        // The name is set on the parsed object, so the JSON text is the same for each case.
        bad.as_object()["file"] = value::construct_from_cstring(file);
        // Emptied for each name, so that the count below covers this case alone.
        log.lines.clear();
        set->run(bad);
        EXPECT_FALSE(set->is_checked(bad));
        // Exactly one line after both calls: the run reports the refusal, and asking for the
        // checked state logs nothing.
        ASSERT_EQ(log.lines.size(), 1u);
        // Finding the text at position 0 makes this a prefix test; the rest of the line is left
        // open.
        EXPECT_EQ(log.lines[0].rfind("set_user_setting: refused file name", 0), 0u);
    }
    // Seen from "Packages/User", "../Escape" would land in "Packages", and "sub/Inner" would need
    // a new folder; neither may exist.
    EXPECT_FALSE(fs::exists(tmp.path() / "Packages" / "Escape.lumarin-settings"));
    EXPECT_FALSE(fs::exists(tmp.path() / "Packages" / "User" / "sub"));

    // "open_url" opens web and mail addresses only.
    struct url_case {
        const char* url;
        bool allowed;
    } urls[] = {{"http://a.example/", true},
                {"HTTPS://a.example/x", true},
                {"mailto:a@b.example", true},
                {"file:///etc/passwd", false},
                {"/usr/bin/xterm", false},
                {"javascript:alert(1)", false},
                {"-e", false},
                {"ftp://a.example/", false},
                {"httpx://a", false},
                {"", false}};
    // "HTTPS" passes, so the case of the scheme does not matter; "httpx" fails, so a scheme that
    // merely begins with "http" is not enough.
    for (const url_case& u : urls) {
        SCOPED_TRACE(u.url);
        EXPECT_EQ(url_may_be_opened(substring(u.url)), u.allowed);
    }
    log.lines.clear();
    value refused = commands_json("{\"url\": \"file:///etc/passwd\"}");
    // Runs the command itself, to show that it applies the check and doesn't leave it to the
    // caller. Comparing the whole list also proves that nothing else was logged.
    list.find_global_command("open_url")->run(refused);
    EXPECT_EQ(log.lines, std::vector<std::string>{"open_url: refused \"file:///etc/passwd\""});

    // A hand-off that is not a record is refused with one line.
    log.lines.clear();
    // The length is passed because the bytes contain zeros: read as a C string they would end
    // after the first of the four.
    list.on_command_line_received("\x06\0\0\0", 4);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR: invalid command line"});
    // The listener is a local of this test, so it has to be unregistered before it goes.
    remove_log_listener(&log);
}

} // namespace
