// The loaders over real folders: a shipped archive beside the "executable", loose packages in the
// data folder, and the global settings changed as a person would change them.
#include "app_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "geometry.h"
#include "glib_work_queue_runner.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "menus.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "theme.h"
#include "value.h"
#include "work_queue.h"

namespace {

using namespace resource_test;

// Keeps a copy of each log text it receives, in arrival order, so a test can search the lines or
// count them. It is registered by address, so it has to be removed from the log before it is
// destroyed.
class loader_log_lines : public log_listener {
public:
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
    // Searching backwards from position 0 can match only at the start of a line, so this is a
    // starts-with test. Callers give the fixed start of a message, such as "error: " and the
    // file's path, and leave the detail after it open.
    bool has(const std::string& prefix) const {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Text that does not parse is recorded as a failure with the text itself, but the test goes on
// with whatever parse_json left in `v`.
value json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

// Checks the two pure helpers from tables, with no loader running. The "ss" names fit bit 14 + n:
// "ss01" is 0x8000 (bit 15), "SS03" is 0x20000 (bit 17) and "ss10" is bit 24, while "ss11" adds
// nothing. "gdi " and "gd" give 0 because names compare whole.
TEST(AppLoader, FontOptionNamesAndIgnoredPackageNames) {
    struct font_case {
        const char* list;
        int32_t mask;
    } fonts[] = {
        {"null", 0},
        {"\"gdi\"", 0},
        {"[]", 0},
        {"[\"GDI\", \"SS03\"]", 0x40 | 0x20000},
        {"[\"no_antialias\", \"gray_antialias\", \"subpixel_antialias\", \"directwrite\"]",
         0x4 | 0x8 | 0x10 | 0x20},
        {"[\"dwrite_cleartype_classic\", \"dwrite_cleartype_natural\", \"no_liga\"]",
         0x200 | 0x400 | 0x800},
        {"[\"no_clig\", \"no_calt\", \"dlig\", \"ss01\", \"ss10\"]",
         0x1000 | 0x2000 | 0x4000 | 0x8000 | (1 << 24)},
        {"[\"unknown\", \"gdi \", \"gd\", \"ss11\", 3]", 0},
    };
    for (const font_case& c : fonts) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(theme_font_options_mask(json(c.list)), c.mask);
    }
    // The order of the list is kept, so "B", "A" must not come back sorted. "Defaults" stays
    // because only the whole name "Default" is dropped, and the number 4 goes because it is not a
    // string.
    struct ignored_case {
        const char* list;
        std::vector<std::string> names;
    } ignored[] = {
        {"null", {}},
        {"[\"default\", \"USER\", \"\", \"Extra\", 4, \"Defaults\"]", {"Extra", "Defaults"}},
        {"[\"B\", \"A\"]", {"B", "A"}},
    };
    for (const ignored_case& c : ignored) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(effective_ignored_packages(json(c.list)), c.names);
    }
}

// Lays out the folders a loader needs inside one temporary folder. A test writes its files through
// the public paths first and starts the loader afterwards.
class loader_folders {
public:
    loader_folders() {
        fs::path root = m_tmp.path();
        exe = root / "exe";
        data = root / "data";
        cache = root / "local" / "Cache";
        state = data / "Local";
        for (const fs::path& p : {exe / "Packages", data / "Packages" / "User",
                                  data / "Installed Packages", cache / "Default", state})
            fs::create_directories(p);
    }
    // The worker count and the extra packages folder keep their defaults. No test creates a
    // package called "Vezovod", and the damaged-files test expects an empty ignored list in spite
    // of this entry.
    app_loader_config config() const {
        app_loader_config c;
        c.executable_dir = exe.string();
        c.data_dir = data.string();
        c.packages_dir = (data / "Packages").string();
        c.cache_dir = cache.string();
        c.default_ignored_packages = {"Vezovod"};
        return c;
    }
    // Replaces the whole user settings file. Called before start(), it decides what the first load
    // sees; changes while running go through change() instead.
    void preferences(const std::string& text) {
        write_text(data / "Packages" / "User" / "Preferences.lumarin-settings", text);
    }

    fs::path exe, data, cache, state;

private:
    temp_folder m_tmp;
};

// Runs a real app_loader on a test main loop, with its log lines, error boxes and clock under the
// test's control. The loop is declared last and would be destroyed before `loader`, so TearDown()
// has to reset the loader explicitly.
class AppLoaderRun : public ::testing::Test {
protected:
    // The listener is added before any loader exists, so messages logged while loading are caught
    // too.
    void SetUp() override {
        px_init_ui_services(m_loop.context());
        add_log_listener(&log);
    }
    // Reverse order of the setup: the loader goes first, while the UI services and the listener it
    // may still use are alive.
    void TearDown() override {
        loader.reset();
        remove_log_listener(&log);
        px_shutdown_ui_services();
    }
    // A test calls this after it has written its files. A failed ASSERT here leaves only this
    // function, so the test body carries on after it.
    void start() {
        loader = std::make_unique<app_loader>(folders.config(), folders.state.string(), nullptr,
                                              nullptr, nullptr);
        // Both seams are set before loader->start(), because a damaged keymap already shows its
        // box during loading. The lambdas refer to the fixture, which outlives the loader.
        loader->set_error_box_for_testing([this](const std::string& t) { boxes.push_back(t); });
        loader->set_clock_for_testing([this] { return now_ms; });
        ASSERT_TRUE(loader->start());
        ASSERT_TRUE(m_loop.pump_until([this] { return !loader->loading(); }));
        // Work the end of loading posted (the file readers) runs too.
        m_loop.pump_until([] { return false; }, 100);
    }
    // A file that cannot be read gives "(missing)" and not an empty string, so a single comparison
    // tells a hidden file from an empty one.
    std::string read(const char* resource) {
        char_buffer out;
        if (!loader->packages()->read_file(substring(resource), out, 1 << 20))
            return "(missing)";
        return out.to_string();
    }
    // Sets the value in memory and then announces it. The checks right after a call rely on the
    // loader having counted its remount, or shown its box, by the time notify_changed() returns.
    void change(const char* key, const char* json_text) {
        loader->global_settings()->set(substring(key), json(json_text));
        loader->global_settings()->notify_changed();
    }
    // The result of the wait is dropped, so running out of time is no failure in itself. Callers
    // therefore repeat the condition in an EXPECT afterwards.
    void pump(const std::function<bool()>& done) { m_loop.pump_until(done, 10000); }

    loader_folders folders;
    loader_log_lines log;
    std::vector<std::string> boxes;
    // Moves only when a test adds to it. The guard's last-change time starts at 0 in the loader,
    // so this start value lies well away from it.
    int64_t now_ms = 100000;
    std::unique_ptr<app_loader> loader;

private:
    test_main_loop m_loop;
};

TEST_F(AppLoaderRun, PackagesIgnoredPackagesAndTheirLoopGuard) {
    // A shipped archive and a loose folder of the same name: the folder's file wins, the
    // archive's other files stay.
    write_text(folders.exe / "src" / "Pkg" / "a.txt", "from the archive");
    write_text(folders.exe / "src" / "Pkg" / "b.txt", "only in the archive");
    // The unpacked source lies under exe/src, outside the packages folders, so "b.txt" can reach
    // the tree only through the archive.
    zip_folder(folders.exe / "src" / "Pkg", folders.exe / "Packages" / "Pkg.lumarin-package");
    write_text(folders.data / "Packages" / "Pkg" / "a.txt", "from the folder");
    // An ignored package, as an archive and as a folder; "Default" and "User" cannot be.
    write_text(folders.exe / "src" / "Gone" / "g.txt", "zip");
    zip_folder(folders.exe / "src" / "Gone",
               folders.data / "Installed Packages" / "Gone.lumarin-package");
    write_text(folders.data / "Packages" / "Gone" / "h.txt", "folder");
    folders.preferences(R"({"ignored_packages": ["default", "USER", "", "Gone"],
                            "ui_scale": 1.5, "overlay_scroll_bars": "enabled"})");
    start();

    EXPECT_EQ(read("Packages/Pkg/a.txt"), "from the folder");
    EXPECT_EQ(read("Packages/Pkg/b.txt"), "only in the archive");
    EXPECT_EQ(read("Packages/Gone/g.txt"), "(missing)");
    EXPECT_EQ(read("Packages/Gone/h.txt"), "(missing)");
    // The filtered list is what the loader keeps and also what it writes to the cache: "default",
    // "USER" and the empty name are gone from both.
    EXPECT_EQ(loader->ignored_packages(), std::vector<std::string>{"Gone"});
    EXPECT_EQ(read_text(folders.cache / "Default" / "Ignored Packages.cache"), "[\"Gone\"]");
    EXPECT_TRUE(log.has("ignored packages updated to: [\"Gone\"]"));
    EXPECT_TRUE(log.has("zip path: " + (folders.exe / "Packages").string()));

    // "ui_scale" is read when loading only; "overlay_scroll_bars" on every change.
    EXPECT_EQ(ui_scale(), 1.5);
    bool overlay = false;
    EXPECT_TRUE(loader->widget_settings()->get_bool("overlay_scroll_bars", overlay));
    EXPECT_TRUE(overlay);
    change("ui_scale", "2");
    EXPECT_EQ(ui_scale(), 1.5);
    // The scale is process-wide, so it is put back for the tests that run later.
    set_ui_scale(1.0);
    // `overlay` is true on entry, so "system" proves that the setting can be turned off, and
    // "enabled" comes last to prove that it comes back on.
    for (const char* mode : {"\"system\"", "\"other\"", "\"enabled\""}) {
        SCOPED_TRACE(mode);
        change("overlay_scroll_bars", mode);
        EXPECT_TRUE(loader->widget_settings()->get_bool("overlay_scroll_bars", overlay));
        EXPECT_EQ(overlay, std::string(mode) == "\"enabled\"");
    }

    // The same list again: nothing logged, nothing remounted. Reordered: remounted.
    int32_t remounts = loader->remount_count();
    size_t lines = log.lines.size();
    // "User" is filtered out, which leaves ["Gone"] as before; the comparison is made on the
    // effective list, not on the raw setting.
    change("ignored_packages", "[\"User\", \"Gone\"]");
    EXPECT_EQ(loader->remount_count(), remounts);
    EXPECT_EQ(log.lines.size(), lines);

    // After a pause, the first change and the 11 quick ones after it remount; the 12th quick
    // one and later ones show the loop message instead; a pause ends the loop.
    now_ms += 10000;
    remounts = loader->remount_count();
    // The two lists alternate so that every turn is a real change. Turns 0 to 11 make 12 remounts
    // and no box; turn 12 gives the first box and turn 13 the second, with the remount count still
    // at 12.
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        change("ignored_packages", i % 2 ? "[\"Gone\"]" : "[\"Gone\", \"X\"]");
        now_ms += 1000;
        EXPECT_EQ(loader->remount_count(), remounts + std::min(i + 1, 12));
        EXPECT_EQ(boxes.size(), size_t(std::max(0, i - 11)));
    }
    EXPECT_NE(boxes.back().find("trying to ignore itself"), std::string::npos);
    // The loop's last step already added 1000, so the gap since the last change is 3500. That
    // counts as a pause, where 1000 did not, and the next change is the 13th remount.
    now_ms += 2500;
    change("ignored_packages", "[]");
    EXPECT_EQ(loader->remount_count(), remounts + 13);
    EXPECT_EQ(boxes.size(), 2u);
    // The remount is counted at once, but the folder's files appear in the tree only after more
    // work has run on the loop.
    pump([this] { return read("Packages/Gone/h.txt") == "folder"; });
    EXPECT_EQ(read("Packages/Gone/h.txt"), "folder");
}

// Four files are damaged in different ways before one start: a stray comma in the keymap, loose
// text in the settings, and an unclosed list in both the cache and the session.
TEST_F(AppLoaderRun, DamagedUserFilesAndResourceMenus) {
    write_text(folders.data / "Packages" / "User" / "Default.lumarin-keymap",
               "[{\"keys\": [\"ctrl+k\"], \"command\": \"x\"},,]");
    folders.preferences("{\"theme_font_options\": [\"gdi\"], oops");
    write_text(folders.data / "Packages" / "Schemes" / "One.tmTheme", "<plist/>");
    write_text(folders.cache / "Default" / "Ignored Packages.cache", "[\"broken\"");
    write_text(folders.state / "Session.lumarin_session", "{\"windows\": [");
    start();

    // Each damaged file is named in the log; the keymap's error is also shown in a box; the
    // start went on.
    EXPECT_TRUE(
        log.has("error parsing session: " + (folders.state / "Session.lumarin_session").string()));
    EXPECT_TRUE(
        log.has("error: " + (folders.cache / "Default" / "Ignored Packages.cache").string()));
    // Stops the test here, since boxes[0] on an empty vector would be undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find("Default.lumarin-keymap"), std::string::npos) << boxes[0];
    EXPECT_NE(loader->windows(), nullptr);
    EXPECT_NE(loader->menu_delegate(), nullptr);
    // Neither the settings nor the cache could supply a list, and the result is empty.
    EXPECT_EQ(loader->ignored_packages(), std::vector<std::string>{});

    // The colour-scheme menu lists the scheme; adding one rebuilds it at the end of the batch,
    // editing one does not.
    const menu_item* schemes = loader->menus().named_menu("color_schemes");
    ASSERT_NE(schemes, nullptr);
    ASSERT_EQ(schemes->children.size(), 1u);
    EXPECT_STREQ(schemes->children[0].caption, "One");
    int32_t builds = loader->resource_menu_builds();
    resource_loader* tree = loader->packages();
    // Delivers a batch holding a single edit by hand, without touching the disk, so the build
    // count must stay at its earlier value.
    tree->notify_begin();
    tree->notify_modified("Packages/Schemes/One.tmTheme");
    tree->notify_end();
    EXPECT_EQ(loader->resource_menu_builds(), builds);
    write_text(folders.data / "Packages" / "Schemes" / "Two.tmTheme", "<plist/>", time(nullptr));
    tree->rescan();
    pump([this] {
        // The menu is looked up again on each poll, because a rebuild can replace the items that
        // `schemes` points to.
        const menu_item* m = loader->menus().named_menu("color_schemes");
        return m && m->children.size() == 2;
    });
    EXPECT_EQ(loader->menus().named_menu("color_schemes")->children.size(), 2u);
    EXPECT_GT(loader->resource_menu_builds(), builds);

    // "theme_font_options": the first computation does not reload the theme, a change does.
    write_text(folders.data / "Packages" / "User" / "Preferences.lumarin-settings",
               "{\"theme_font_options\": [\"GDI\", \"ss03\"]}", time(nullptr));
    tree->rescan();
    pump([this] { return loader->theme_font_options() == (0x40 | 0x20000); });
    EXPECT_EQ(loader->theme_font_options(), 0x40 | 0x20000);
    // Holding a reference keeps the old theme alive, so a new one cannot be given the same address
    // and the pointer comparison below is reliable.
    SP<theme> before = loader->current_theme();
    change("theme_font_options", "[\"no_liga\"]");
    pump([&] { return loader->current_theme() != before; });
    EXPECT_NE(loader->current_theme(), before);
    // The mask is computed afresh and not added to: 0x40 and 0x20000 from the earlier list are
    // gone.
    EXPECT_EQ(loader->theme_font_options(), 0x800);
}

} // namespace
