/*
 * Runs settings_loader against a real temporary package tree and checks which layers it stacks,
 * which values win, what it reports and what it writes back. The base fixture builds the folders
 * and mounts them in a resource_loader; the pooled fixture adds a headless UI loop and a file
 * system that can hold reads back. A test then makes a loader on that tree, loads a stack, changes
 * files or keys, and compares layers, saved text and collected errors with expected strings. In
 * the plain fixture a file change is seen only after rescan(); in the pooled one results arrive
 * while the loop runs or held reads are released. Loaders are locals of the tests, so they
 * unregister from the tree before the fixture destroys it.
 */
#include "settings_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "char_buffer.h"
#include "json.h"
#include "notification_manager.h"
#include "resource_loader.h"
#include "resource_test_support.h"

namespace {

using namespace resource_test;

// Layers from the top down: each one's own keys.
std::string dump_stack(SP<settings> top) {
    std::string out;
    // Follows the last parent at each step, so it shows a linear stack. A layer with no parents
    // ends the walk, and an empty layer still prints as {}.
    for (settings* s = top.get(); s;) {
        if (!out.empty())
            out += " / ";
        out += compact_json(value::construct_object_move(s->to_map()));
        s = s->parents().empty() ? nullptr : s->parents().back().get();
    }
    return out;
}

// The file as Python's json reads it, written back compact with sorted keys.
std::string python_json_of(const fs::path& file) {
    // A strict parser reads the file, so comments or trailing commas in a saved file would fail
    // the comparison. print adds a newline, which is why expected strings end in "\n".
    return output_of("python3 -c \"import json,sys; print(json.dumps(json.load(open(sys.argv[1])),"
                     " sort_keys=True))\" " +
                     shell_quoted(file));
}

// The effective values every stack test looks at, as text.
std::string effective(SP<settings> top) {
    // get falls through to the layers below when a key is not the top's own. Keys print in this
    // fixed order, absent ones are left out, and each value is followed by a space, so expected
    // strings end in one.
    std::string out;
    for (const char* key : {"font_size", "tab_size", "theme", "x"}) {
        if (const value* v = top->get(key))
            out += std::string(key) + "=" + compact_json(*v) + " ";
    }
    return out;
}

// Tests choose the tree's mode through `pooled`, which has to be set before SetUp runs. Without it
// `loop` and `held` stay null.
class SettingsLoader : public ::testing::Test {
public:
    temp_folder tmp;
    fs::path p() const { return tmp.path() / "Packages"; }
    // Collects errors in the order they are reported, from whichever loaders were given it. Tests
    // clear it before counting, or count the Broken package's parse error too.
    recording_target target;
    // For trees on the I/O pool: the headless UI loop, and a file system whose reads a test may
    // hold back and deliver in reverse.
    bool pooled = false;
    std::unique_ptr<watch_test::headless_ui_loop> loop;
    std::unique_ptr<held_reads_file_system> held;
    // Declared after `held` and `loop` so that it is destroyed before them: it keeps reading
    // through `held`, which is itself built on the loop's files.
    std::unique_ptr<resource_loader> tree;

    void SetUp() override {
        // The line comment and the trailing comma are deliberate input: settings files are read
        // more leniently than strict JSON.
        write_text(p() / "Default/Preferences.lumarin-settings",
                   "// defaults\n{\"font_size\": 10, \"tab_size\": 4, \"theme\": \"light\",}");
        write_text(p() / "Default/Preferences (Linux).lumarin-settings", R"({"font_size": 11})");
        // 99 must not turn up in a result: on Linux this variant is no part of the stack, and
        // font_size comes out as 11 from the Linux one.
        write_text(p() / "Default/Preferences (Windows).lumarin-settings", R"({"font_size": 99})");
        write_text(p() / "Other/Preferences.lumarin-settings", R"({"tab_size": 8})");
        // Cut off after the colon, so loading the Preferences stack reports one parse error and
        // leaves an empty layer at the bottom. Error counts in the tests below include it.
        write_text(p() / "Broken/Preferences.lumarin-settings", R"({"tab_size": )");
        write_text(p() / "User/Preferences.lumarin-settings", R"({"theme": "dark"})");
        // The user's layer has no platform variants. If this file were stacked, "never" would show
        // up in the dumps.
        write_text(p() / "User/Preferences (Linux).lumarin-settings", R"({"theme": "never"})");
        write_text(p() / "User/Only User.lumarin-settings", R"({"a": 1})");
        if (pooled) {
            loop = std::make_unique<watch_test::headless_ui_loop>();
            held = std::make_unique<held_reads_file_system>(loop->files());
        }
        // `held` is null in the plain fixture. Loads then finish before the call returns, which
        // the plain asynchronous test relies on.
        tree = std::make_unique<resource_loader>([](substring) { return nocase_then_bytes; },
                                                 ".lumarin-package", held.get());
        mount_and_wait(*tree, {{"Packages/", p().string()}}, loop.get());
    }

    // Replaces a file at once (written beside the packages, then renamed over it), as editors
    // save, so that the watcher sees one change.
    void replace_file(const fs::path& path, const std::string& text, time_t when) {
        // The staging file lies outside Packages, so writing it is not a change in the mounted
        // tree. It shares the temporary folder with the target, so the rename stays within one
        // file system and swaps the contents in a single step, keeping the time given.
        fs::path staging = tmp.path() / "staging.tmp";
        write_text(staging, text, when);
        fs::rename(staging, path);
    }
};

// Loads the Preferences stack and counts the notifications of its top and of its Default layer.
struct preferences_watch {
    // layer_at only looks up layers that are already loaded, so the stack has to be loaded first.
    // Members are initialised in the order they are declared, so `top` must stay declared above
    // `base`.
    explicit preferences_watch(settings_loader& loader)
        : top(loader.load_settings("Preferences.lumarin-settings")),
          base(loader.layer_at("Packages/Default/Preferences.lumarin-settings")) {
        // `this` is both the listener's key and what the callback captures. The object must
        // therefore not be copied or moved while it is registered.
        top->add_change_listener(this, [this] { ++top_calls; });
        base->add_change_listener(this, [this] { ++default_calls; });
    }
    ~preferences_watch() {
        // The loader's cache keeps the layers alive after this object is gone, so a listener left
        // behind would count into a dead object.
        top->remove_change_listener(this);
        base->remove_change_listener(this);
    }
    SP<settings> top;
    SP<settings> base;
    int top_calls = 0;
    int default_calls = 0;
};

class PooledSettingsLoader : public SettingsLoader {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which reads the flag when it decides how to build the
        // tree.
        pooled = true;
        SettingsLoader::SetUp();
    }
};

TEST_F(SettingsLoader, StacksLayerPackageCopiesUnderTheUser) {
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    // Package folders in name order (Broken, Default, Other), the variant above its plain copy.
    EXPECT_EQ(dump_stack(top), R"({"theme": "dark"} / {"tab_size": 8} / {"font_size": 11} / )"
                               R"({"font_size": 10, "tab_size": 4, "theme": "light"} / {})");
    // font_size is in neither the user's layer nor Other's, so the Linux variant's 11 is found
    // before the plain copy's 10. tab_size stops at Other's 8 and does not reach Default's 4.
    int32_t v = 0;
    ASSERT_TRUE(top->get_int("font_size", v));
    EXPECT_EQ(v, 11);
    ASSERT_TRUE(top->get_int("tab_size", v));
    EXPECT_EQ(v, 8);
    substring theme;
    ASSERT_TRUE(top->get_string("theme", theme));
    EXPECT_EQ(theme.to_string(), "dark");
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_NE(target.errors[0].find("Error trying to parse settings"), std::string::npos);
    EXPECT_NE(target.errors[0].find("Broken/Preferences.lumarin-settings"), std::string::npos);
    // Compares pointers: a second load must hand out the same layer, since callers keep theirs and
    // listen on it.
    EXPECT_EQ(loader.load_settings("Preferences.lumarin-settings"), top); // cached

    // Packages without a copy of the file add no layer, so the stack is the user's layer alone.
    EXPECT_EQ(dump_stack(loader.load_settings("Only User.lumarin-settings")), R"({"a": 1})");
    // A name that no file has still gives a usable stack: one empty layer, kept under the user's
    // path so that keys set on it have a place to be saved.
    SP<settings> none = loader.load_settings("Nothing.lumarin-settings");
    EXPECT_EQ(dump_stack(none), "{}");
    EXPECT_EQ(loader.layer_at("Packages/User/Nothing.lumarin-settings"), none);
}

TEST_F(SettingsLoader, AsynchronousLoadsBuildTheSameStacks) {
    // With no notification target the Broken package's error goes to the log. The separate loader
    // matters as well: a shared one would answer the second load from its cache.
    settings_loader sync_loader(tree.get(), nullptr);
    std::string expected = dump_stack(sync_loader.load_settings("Preferences.lumarin-settings"));
    settings_loader async_loader(tree.get(), nullptr);
    SP<settings> delivered;
    int calls = 0;
    async_loader.load_settings_async("Preferences.lumarin-settings", [&](SP<settings> top) {
        delivered = top;
        ++calls;
    });
    // This tree has no I/O pool, so the callback has already run, exactly once, by the time the
    // call returns.
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(dump_stack(delivered), expected);
    SP<settings> again;
    async_loader.load_settings_async("Preferences.lumarin-settings",
                                     [&](SP<settings> top) { again = top; });
    EXPECT_EQ(again, delivered);
}

TEST_F(SettingsLoader, ChangedFilesReloadTheirLayerAndNotifyAbove) {
    settings_loader loader(tree.get(), &target);
    preferences_watch w(loader);
    SP<settings> top = w.top;

    write_text(p() / "Other/Preferences.lumarin-settings", R"({"tab_size": 2, "x": true})",
               fixed_time + 10);
    tree->rescan();
    // The notice travels upwards only: the user's layer lies above Other and hears it once, while
    // Default lies below and hears nothing.
    EXPECT_EQ(w.top_calls, 1);
    EXPECT_EQ(w.default_calls, 0);
    int32_t v = 0;
    ASSERT_TRUE(top->get_int("tab_size", v));
    EXPECT_EQ(v, 2);

    // The layer of a removed file is emptied but stays in the stack, so tab_size falls through
    // from 2 to Default's 4 and listeners above are told again.
    fs::remove(p() / "Other/Preferences.lumarin-settings");
    tree->rescan();
    EXPECT_EQ(w.top_calls, 2);
    ASSERT_TRUE(top->get_int("tab_size", v));
    EXPECT_EQ(v, 4);

    // A settings file new to a package joins no existing stack.
    write_text(p() / "New/Preferences.lumarin-settings", R"({"tab_size": 1})");
    tree->rescan();
    EXPECT_EQ(w.top_calls, 2);
}

TEST_F(SettingsLoader, SavingWritesOnlyTheUsersOwnKeys) {
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    // The top is the user's own layer, so set changes only that. Lower layers keep their values,
    // and font_size 14 now hides the variant's 11.
    top->set("font_size", value::construct_int(14));
    top->set("list", json_value("[1, \"two\", {\"three\": 3.5}]"));
    ASSERT_TRUE(loader.save_user_settings("Preferences.lumarin-settings"));
    fs::path file = p() / "User/Preferences.lumarin-settings";
    std::string text = read_text(file);
    EXPECT_NE(text.find("\n\t\"font_size\": 14"), std::string::npos) << text;
    // The top answers for tab_size through its parents. Its absence here shows that inherited
    // values are not copied into the user's file.
    EXPECT_EQ(text.find("tab_size"), std::string::npos);
    EXPECT_EQ(
        python_json_of(file),
        "{\"font_size\": 14, \"list\": [1, \"two\", {\"three\": 3.5}], \"theme\": \"dark\"}\n");
}

TEST_F(SettingsLoader, SavingRefusesBadNamesUnparsableUserFilesAndReportsFailedWrites) {
    // Written after SetUp mounted the tree, so the rescan is needed before a loader can find it.
    write_text(p() / "User/Broken.lumarin-settings", "{\"keep\": 1, oops");
    tree->rescan();
    settings_loader loader(tree.get(), &target);
    // Joined to "Packages/User/", the first name would lead to the Default package's own file. A
    // refused name gives one error and touches no file, as the check after the loop confirms for
    // Default.
    const char* bad_names[] = {"../Default/Preferences.lumarin-settings", "sub/x.lumarin-settings",
                               "..", ".", ""};
    for (const char* name : bad_names) {
        SCOPED_TRACE(name);
        target.errors.clear();
        EXPECT_FALSE(loader.save_user_settings(name));
        EXPECT_EQ(target.errors.size(), 1u);
    }
    EXPECT_EQ(read_text(p() / "Default/Preferences.lumarin-settings").substr(0, 11), "// defaults");

    target.errors.clear();
    SP<settings> broken = loader.load_settings("Broken.lumarin-settings");
    EXPECT_EQ(target.errors.size(), 1u); // the parse error
    // Setting a key does not lift the refusal. Saving now would replace the unparsed text, "keep"
    // included, with this one key.
    broken->set("new", value::construct_int(1));
    EXPECT_FALSE(loader.save_user_settings("Broken.lumarin-settings"));
    EXPECT_EQ(target.errors.size(), 2u);
    EXPECT_EQ(read_text(p() / "User/Broken.lumarin-settings"), "{\"keep\": 1, oops");

    // Once the file parses again (reloaded after an edit), saving works.
    write_text(p() / "User/Broken.lumarin-settings", "{\"keep\": 1}", fixed_time + 4);
    tree->rescan();
    // Set again because the reload refilled the layer from the file, which holds only "keep".
    broken->set("new", value::construct_int(1));
    EXPECT_TRUE(loader.save_user_settings("Broken.lumarin-settings"));

    // A write that fails is shown, not only logged.
    loader.load_settings("Preferences.lumarin-settings");
    // The stack is already cached and no rescan follows, so the loader accepts the save and it is
    // the write itself that fails, with no folder to write into.
    fs::remove_all(p() / "User");
    target.errors.clear();
    EXPECT_FALSE(loader.save_user_settings("Preferences.lumarin-settings"));
    ASSERT_EQ(target.errors.size(), 1u);
    EXPECT_NE(target.errors[0].find("Unable to write settings file"), std::string::npos);
}

// User files whose contents cannot be taken in: each is reported when loaded, and saving refuses
// to replace it (reporting that too) until it loads again.
void check_user_files_not_taken_in(SettingsLoader& f, settings_loader& loader,
                                   const std::function<SP<settings>(const char*)>& load) {
    struct bad_file {
        const char* name;
        const char* contents; // null: made below
        const char* reported;
    };
    // The first two are valid JSON with the wrong top-level type, so parsing alone does not catch
    // them. The limit in the last message is 32 MiB, that is 32 * 1048576 = 33554432 bytes.
    const bad_file cases[] = {
        {"Array.lumarin-settings", R"([{"color_scheme": "Mine"}])", "must be an object"},
        {"String.lumarin-settings", R"("theme")", "must be an object"},
        {"Fifo.lumarin-settings", nullptr, "could not be read"},
        {"Huge.lumarin-settings", nullptr, "larger than 33554432 bytes"},
    };
    fs::path user = f.p() / "User";
    // A named pipe has no contents, and a plain blocking open for reading would wait for a writer
    // that never comes. The load has to report an error instead of hanging here.
    ASSERT_EQ(mkfifo((user / "Fifo.lumarin-settings").c_str(), 0644), 0);
    // A well-formed object of 17 bytes followed by 33 MiB of spaces, 34603025 bytes in all. Only
    // its size keeps it from being loaded.
    std::string huge = "{\"theme\": \"huge\"}" + std::string(33 << 20, ' ');
    write_text(user / "Huge.lumarin-settings", huge);
    for (const bad_file& c : cases) {
        if (c.contents)
            write_text(user / c.name, c.contents);
    }
    f.tree->rescan();
    if (f.loop) { // the pooled tree's catalogue rescans on the pool
        // Loading before the catalogue lists a file would treat it as absent: an empty layer with
        // no error, and the counts below would fail.
        ASSERT_TRUE(f.loop->run_until([&] {
            file_info info;
            for (const bad_file& c : cases)
                if (!f.tree->stat_file("Packages/User/" + std::string(c.name), info))
                    return false;
            return true;
        }));
    }
    for (const bad_file& c : cases) {
        SCOPED_TRACE(c.name);
        f.target.errors.clear();
        SP<settings> top = load(c.name);
        EXPECT_EQ(dump_stack(top), "{}");
        ASSERT_EQ(f.target.errors.size(), 1u);
        EXPECT_NE(f.target.errors[0].find(c.reported), std::string::npos) << f.target.errors[0];
        EXPECT_NE(f.target.errors[0].find(std::string("User/") + c.name), std::string::npos);
        // Gives the layer a key worth writing, so the refusal that follows is not merely a save
        // with nothing to do.
        top->set("color_scheme", json_value("\"Theirs\""));
        EXPECT_FALSE(loader.save_user_settings(c.name));
        ASSERT_EQ(f.target.errors.size(), 2u);
        EXPECT_NE(f.target.errors[1].find("Unable to save settings"), std::string::npos);
    }
    // The refused saves left the files as they were. The pipe is checked by type, since a write
    // that renamed a new file over it would turn it into a regular file, and the huge file by
    // size.
    EXPECT_EQ(read_text(user / "Array.lumarin-settings"), R"([{"color_scheme": "Mine"}])");
    EXPECT_EQ(read_text(user / "String.lumarin-settings"), R"("theme")");
    EXPECT_EQ(fs::status(user / "Fifo.lumarin-settings").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::file_size(user / "Huge.lumarin-settings"), huge.size());
}

TEST_F(SettingsLoader, UserFilesThatAreNotObjectsOrUnreadableAreNeverReplaced) {
    settings_loader loader(tree.get(), &target);
    // Here the load returns the filled layer directly, so the error is already in the target when
    // the check counts it.
    check_user_files_not_taken_in(*this, loader,
                                  [&](const char* name) { return loader.load_settings(name); });
}

TEST_F(PooledSettingsLoader, UserFilesThatAreNotObjectsOrUnreadableAreNeverReplaced) {
    settings_loader loader(tree.get(), &target);
    check_user_files_not_taken_in(*this, loader, [&](const char* name) {
        SP<settings> delivered;
        loader.load_settings_async(name, [&](SP<settings> top) { delivered = top; });
        // Runs the loop until the read is delivered, since on the pool the result arrives only
        // then. EXPECT rather than ASSERT, because a fatal assertion cannot return from a lambda
        // that returns a value.
        EXPECT_TRUE(loop->run_until([&] { return delivered != nullptr; }));
        return delivered;
    });
}

TEST_F(SettingsLoader, AReloadThatCannotBeTakenInKeepsTheLayerAndBlocksSaving) {
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    fs::path file = p() / "User/Preferences.lumarin-settings";
    write_text(file, "[\"not\", \"an object\"]", fixed_time + 2);
    tree->rescan();
    // The layer keeps "dark" from the last good read. It no longer matches the file, so saving is
    // refused even though the layer is not empty.
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=8 theme="dark" )");
    EXPECT_EQ(target.errors.size(), 2u); // the broken package's, then this one
    EXPECT_FALSE(loader.save_user_settings("Preferences.lumarin-settings"));
    EXPECT_EQ(read_text(file), "[\"not\", \"an object\"]");

    write_text(file, "", fixed_time + 4); // an empty file holds nothing to lose
    tree->rescan();
    // Unlike the array, the empty file counts as read: the user's layer is emptied, "light" shows
    // through from Default, and saving is allowed again.
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=8 theme="light" )");
    top->set("theme", json_value("\"saved\""));
    EXPECT_TRUE(loader.save_user_settings("Preferences.lumarin-settings"));
    EXPECT_EQ(python_json_of(file), "{\"theme\": \"saved\"}\n");
}

TEST_F(SettingsLoader, AByteOrderMarkIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    // One marked file starts with an object and the other with a comment, so the mark has to be
    // skipped before either kind of text is parsed.
    write_text(p() / "User/Marked.lumarin-settings", bom + R"({"theme": "marked", "x": [1]})");
    write_text(p() / "Default/Marked.lumarin-settings", bom + "// a comment\n{\"tab_size\": 2}");
    tree->rescan();
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Marked.lumarin-settings");
    EXPECT_TRUE(target.errors.empty());
    EXPECT_EQ(effective(top), R"(tab_size=2 theme="marked" x=[1] )");
    // As Python reads the file when told of the mark.
    EXPECT_EQ(output_of("python3 -c \"import json,sys; print(json.dumps(json.load(open(sys.argv[1],"
                        " encoding='utf-8-sig')), sort_keys=True))\" " +
                        shell_quoted(p() / "User/Marked.lumarin-settings")),
              compact_json(value::construct_object_move(top->to_map())) + "\n");
}

TEST_F(SettingsLoader, AZipMemberPastTheCapIsReportedNotRead) {
    // 40 MiB of zeros in an archive of about 40 KB.
    fs::path archive = tmp.path() / "zips/Bomb.lumarin-package";
    zip_of_zeros(archive, {"Preferences.lumarin-settings"}, uint64_t(40) << 20);
    // The archive itself is far below the limit, so the size that counts is the member's unpacked
    // one: 40 MiB against 32 MiB.
    ASSERT_LT(fs::file_size(archive), 100000u);
    // Mounts the archive as a package of its own beside the folders. Bomb sorts before Broken, so
    // its layer is the lowest and its error is expected first.
    mount_and_wait(*tree, {{"Packages/Bomb/", archive.string()}, {"Packages/", p().string()}},
                   loop.get());
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    // The member that is too large gives an empty layer, and the rest of the stack loads with its
    // usual values.
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=8 theme="dark" )");
    ASSERT_EQ(target.errors.size(), 2u);
    EXPECT_NE(target.errors[0].find("Error trying to read settings: the file is larger than "
                                    "33554432 bytes in Packages/Bomb/Preferences.lumarin-settings"),
              std::string::npos)
        << target.errors[0];
}

TEST_F(PooledSettingsLoader, AsynchronousLoadsMatchSynchronousOnesWhateverOrderReadsFinishIn) {
    settings_loader sync_loader(tree.get(), &target);
    SP<settings> sync_top = sync_loader.load_settings("Preferences.lumarin-settings");
    const std::string expected_stack = dump_stack(sync_top);
    const std::string expected_values = effective(sync_top);
    EXPECT_EQ(expected_values, R"(font_size=11 tab_size=8 theme="dark" )");
    // A copy, because the target is shared with the loaders below and cleared in each round.
    const std::vector<std::string> expected_errors = target.errors;
    ASSERT_EQ(expected_errors.size(), 1u);

    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reads finishing in reverse order" : "reads on the pool");
        target.errors.clear();
        // A new loader for each round: a cached stack would be delivered at once, without any
        // reads to reorder.
        settings_loader async_loader(tree.get(), &target);
        held->hold(reverse);
        SP<settings> delivered;
        async_loader.load_settings_async("Preferences.lumarin-settings",
                                         [&](SP<settings> top) { delivered = top; });
        EXPECT_EQ(delivered, nullptr); // nothing is read before the call returns
        if (reverse) {
            // The five are Broken, Default, Default's Linux variant, Other and the user's file.
            // The Windows variant and the user's Linux file are not requested.
            EXPECT_EQ(held->held(), 5u); // every copy, requested bottom first
            held->release_in_reverse();
            held->hold(false);
        }
        ASSERT_TRUE(loop->run_until([&] { return delivered != nullptr; }));
        // Layers are stacked in package order before their reads finish, so the order of
        // completion must not affect which value wins.
        EXPECT_EQ(dump_stack(delivered), expected_stack);
        EXPECT_EQ(effective(delivered), expected_values);
        EXPECT_EQ(target.errors, expected_errors);
    }
}

TEST_F(PooledSettingsLoader, OnlyTheLatestReloadOfAFileIsApplied) {
    settings_loader loader(tree.get(), &target);
    SP<settings> top = loader.load_settings("Preferences.lumarin-settings");
    const char* other = "Packages/Other/Preferences.lumarin-settings";
    held->hold(true);
    write_text(p() / "Other/Preferences.lumarin-settings", R"({"tab_size": 2})", fixed_time + 2);
    // Calls the listener directly, so exactly two reads of this file are in flight and the watcher
    // plays no part.
    loader.on_resource_modified(other);
    write_text(p() / "Other/Preferences.lumarin-settings", R"({"tab_size": 3})", fixed_time + 4);
    loader.on_resource_modified(other);
    held->release_in_reverse(); // the newer read finishes first
    held->hold(false);
    // Reads of a file are numbered, and one that is no longer the latest is dropped. If the older
    // read, delivered last, were applied, tab_size could go back to 2.
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=3 theme="dark" )");

    // A removal while a read is in flight stays a removal.
    held->hold(true);
    loader.on_resource_modified(other);
    // The removal has to outdate the read already started. Otherwise that read would refill the
    // emptied layer and tab_size would be 3 again instead of Default's 4.
    loader.on_resource_removed(other);
    held->release_in_reverse();
    held->hold(false);
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=4 theme="dark" )");

    // A read that finishes after its loader went does nothing.
    held->hold(true);
    {
        settings_loader gone(tree.get(), &target);
        // The loader is destroyed at the end of this block with its reads still held. Their
        // completions must find it gone and neither touch it nor run the callback, which would
        // fail the test.
        gone.load_settings_async("Preferences.lumarin-settings", [](SP<settings>) { FAIL(); });
    }
    held->release_in_reverse();
    held->hold(false);
}

TEST_F(PooledSettingsLoader, EditsOnDiskReloadThroughTheWatcher) {
    settings_loader loader(tree.get(), &target);
    preferences_watch w(loader);
    SP<settings> top = w.top;
    // Held across the reload and the removal below: the same layer object is refilled and then
    // emptied, so this pointer sees both.
    SP<settings> other = loader.layer_at("Packages/Other/Preferences.lumarin-settings");

    // No rescan anywhere: the directory watcher, the catalogue, the tree and the loader.
    replace_file(p() / "Other/Preferences.lumarin-settings", R"({"tab_size": 2, "x": true})",
                 fixed_time + 10);
    ASSERT_TRUE(loop->run_until([&] { return w.top_calls > 0; }));
    // run_until stops at the first notice. Running on gives a second one for the same edit time to
    // arrive, which would make the count 2.
    loop->run_for(800);
    EXPECT_EQ(w.top_calls, 1);
    EXPECT_EQ(w.default_calls, 0);
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=2 theme="dark" x=true )");
    EXPECT_EQ(compact_json(value::construct_object_move(other->to_map())),
              R"({"tab_size": 2, "x": true})");

    fs::remove(p() / "Other/Preferences.lumarin-settings");
    ASSERT_TRUE(loop->run_until([&] { return w.top_calls > 1; }));
    loop->run_for(800);
    EXPECT_EQ(w.top_calls, 2);
    EXPECT_EQ(w.default_calls, 0);
    // Read through the pointer taken at the start: the layer of the removed file is empty, not
    // replaced.
    EXPECT_EQ(compact_json(value::construct_object_move(other->to_map())), "{}");
    EXPECT_EQ(effective(top), R"(font_size=11 tab_size=4 theme="dark" )");

    // Saving writes the user's own keys; the watcher's reload of that file changes nothing.
    top->set("font_size", value::construct_int(14));
    ASSERT_TRUE(loader.save_user_settings("Preferences.lumarin-settings"));
    // The save changes a watched file, so the loop runs on to let the reload happen. It reads back
    // the keys the layer already holds, and font_size stays 14.
    loop->run_for(1500);
    EXPECT_EQ(effective(top), R"(font_size=14 tab_size=4 theme="dark" )");
    fs::path file = p() / "User/Preferences.lumarin-settings";
    EXPECT_EQ(python_json_of(file), "{\"font_size\": 14, \"theme\": \"dark\"}\n");
    // Had the reload met a half-written or unparsable user file, a second error would be here.
    EXPECT_EQ(target.errors.size(), 1u); // only the broken package's parse error
}

} // namespace
