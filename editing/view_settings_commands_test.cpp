// The setting, file type, line ending and encoding commands over a real file: check marks, the
// unsaved mark, reopening with another encoding and back, and revert of a file that is gone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "editing_test_support.h"
#include "file_buffer_source.h"
#include "json.h"
#include "notification_manager.h"
#include "settings.h"
#include "text_buffer_test_support.h"
#include "view_settings_commands.h"
#include "view_test_support.h"

namespace {

value args(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return v;
}

struct file_view {
    std::filesystem::path path;
    SP<TextBuffer> buffer;
    editing_test::fixed_fonts fonts;
    SP<TextBufferView> view;
    std::unique_ptr<headless_text_host> host;

    file_view(const std::string& name, const std::string& bytes, int32_t encoding) {
        const char* t = std::getenv("TMPDIR");
        path = std::filesystem::path(t && *t ? t : "/tmp") /
               ("lumarin_settings_" + std::to_string(getpid()) + "_" + name);
        std::ofstream(path, std::ios::binary) << bytes;
        buffer = buffer_test::load_now(path.string(), encoding);
        view = make_sp<TextBufferView>(buffer, &fonts);
        view->set_settings(make_sp<settings>());
        host = std::make_unique<headless_text_host>(view);
    }
    ~file_view() {
        host.reset();
        view = nullptr;
        std::filesystem::remove(path);
        buffer_test::run_due_ui_work();
    }
    command* find(const char* name) { return host->find_command(substring(name)); }
    std::string text() const { return ustring_to_string(buffer->text()); }
};

} // namespace

TEST(SettingsCommands, SettingsLineEndingsAndEncodings) {
    file_view f("latin.txt", "caf\xe9\n", encoding_from_name(substring("Western (ISO 8859-1)")));
    ASSERT_EQ(f.text(), "caf\xc3\xa9\n");
    command* set = f.find("set_setting");
    command* toggle = f.find("toggle_setting");
    ASSERT_TRUE(set && toggle);

    // set_setting stores a whole object; its mark shows only for a deeply equal value.
    const value object = args(R"({"setting": "rulers", "value": {"a": [1, 2, {"b": true}]}})");
    set->run(object);
    EXPECT_TRUE(set->is_checked(object));
    EXPECT_FALSE(
        set->is_checked(args(R"({"setting": "rulers", "value": {"a": [1, 2, {"b": false}]}})")));
    EXPECT_FALSE(set->is_checked(args(R"({"setting": "rulers"})")));
    set->run(args(R"({"setting": 7, "value": 1})")); // a setting name of another kind: nothing
    // toggle_setting: anything not a bool counts as false.
    set->run(args(R"({"setting": "draw_white_space", "value": "auto"})"));
    toggle->run(args(R"({"setting": "draw_white_space"})"));
    EXPECT_TRUE(toggle->is_checked(args(R"({"setting": "draw_white_space"})")));
    toggle->run(args(R"({"setting": "draw_white_space"})"));
    EXPECT_FALSE(toggle->is_checked(args(R"({"setting": "draw_white_space"})")));

    // set_line_ending ignores case and marks the buffer unsaved; set_encoding does not.
    command* line_ending = f.find("set_line_ending");
    command* set_encoding = f.find("set_encoding");
    ASSERT_TRUE(line_ending && set_encoding);
    EXPECT_FALSE(f.buffer->is_dirty());
    set_encoding->run(args(R"({"encoding": "UTF-8"})"));
    EXPECT_FALSE(f.buffer->is_dirty());
    EXPECT_EQ(f.buffer->storage().encoding, encoding_from_name(substring("UTF-8")));
    EXPECT_FALSE(set_encoding->is_enabled(args(R"({"encoding": "Klingon"})")));
    line_ending->run(args(R"({"type": "sideways"})"));
    EXPECT_FALSE(f.buffer->is_dirty());
    // The kind the file already has, in small letters, marks it unsaved all the same.
    line_ending->run(args(R"({"type": "unix"})"));
    EXPECT_TRUE(f.buffer->is_dirty());
    EXPECT_TRUE(line_ending->is_checked(args(R"({"type": "Unix"})")));
    line_ending->run(args(R"({"type": "windows"})"));
    EXPECT_TRUE(f.buffer->is_dirty());
    EXPECT_TRUE(line_ending->is_checked(args(R"({"type": "WINDOWS"})")));
    EXPECT_FALSE(line_ending->is_checked(args(R"({"type": "Unix"})")));

    // Reopen as UTF-8 (the lone byte is no UTF-8) and back as Latin-1.
    command* reopen = f.find("reopen");
    ASSERT_TRUE(reopen);
    EXPECT_FALSE(reopen->is_enabled(args(R"({"encoding": "Klingon"})")));
    EXPECT_FALSE(reopen->is_enabled(args(R"({"encoding": 8})")));
    reopen->run(args(R"({"encoding": "UTF-8"})"));
    EXPECT_NE(f.text(), "caf\xc3\xa9\n");
    reopen->run(args(R"x({"encoding": "Western (ISO 8859-1)"})x"));
    EXPECT_EQ(f.text(), "caf\xc3\xa9\n");
    f.buffer->set_loading_for_testing(true);
    EXPECT_FALSE(reopen->is_enabled(args(R"({"encoding": "UTF-8"})")));
    EXPECT_FALSE(f.find("revert")->is_enabled(value()));
    f.buffer->set_loading_for_testing(false);

    // The key a file type is assigned by.
    struct key_row {
        const char* path;
        const char* key;
    };
    const key_row keys[] = {{"/p/Makefile", "Makefile"}, {"/p/a.tar.gz", "gz"}, {"/p/x.c", "c"}};
    for (const key_row& k : keys)
        EXPECT_EQ(file_type_key(k.path), k.key);
}

// Revert reads the file first: gone or unreadable, the text stays and the status says why.
TEST(SettingsCommands, RevertOfAMissingFileKeepsTheText) {
    NotificationManager manager(true);
    set_notification_manager(&manager);
    file_view f("gone.txt", "on disk\n", 0);
    f.buffer->insert(0, usubstring(ustring(U"edited ")), true);
    command* revert = f.find("revert");
    ASSERT_TRUE(revert && revert->is_enabled(value()));
    std::filesystem::remove(f.path);
    revert->run(value());
    EXPECT_EQ(f.text(), "edited on disk\n");
    EXPECT_NE(manager.status().find("Unable to revert"), std::string::npos) << manager.status();
    EXPECT_NE(manager.status().find("No such file"), std::string::npos) << manager.status();
    // Back on disk, revert reads it.
    std::ofstream(f.path, std::ios::binary) << "fresh\n";
    revert->run(value());
    EXPECT_EQ(f.text(), "fresh\n");
    set_notification_manager(nullptr);
    // A buffer without a file cannot revert.
    auto s = edit_test::open("a.txt", "¦x");
    EXPECT_FALSE(s->host().find_command(substring("revert"))->is_enabled(value()));
}
