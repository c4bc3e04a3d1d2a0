// The window list's session without windows: when the auto-save runs (on a clock the test
// moves), what a quit writes and refuses, and how damaged session files are read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app_loader.h"
#include "char_buffer.h"
#include "clock.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "json.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "session_test_support.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_session.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "ustring.h"
#include "value.h"
#include "window_impl.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using resource_test::temp_folder;

// The clock of the cadence test, in milliseconds. fake_tick hands it out and the test's loop moves
// it, so time stands still within one pass and a write can be pinned to an exact tick.
uint32_t g_now = 0;
uint32_t fake_tick() {
    return g_now;
}

// Collects the log lines so that a test can count them. Lines pile up over a whole test, so a
// check takes the count before the step and compares the difference after it. The mutex lets a
// line arrive from another thread while a count is running.
class session_log_lines : public log_listener {
public:
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> hold(lock);
        lines.emplace_back(text);
    }
    // Counts lines, not occurrences: a line that holds the part twice adds 1, because the
    // comparison with npos yields 0 or 1.
    size_t count(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// One pass of the UI queue without a main loop. The due entries are gathered first and run from
// the local vector, so work that an item queues while it runs waits for a later pass. The slice
// tests lean on this: a single call runs a single step of the copy.
void run_due() {
    std::vector<work_queue_entry> due;
    // take_due needs somewhere to put this value; the tests move the clock or pump themselves and
    // have no use for it.
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (work_queue_entry& e : due)
        e.item->run();
}

// Gives the whole file as raw bytes, zero bytes included. A file that cannot be opened gives an
// empty string, so a caller that must tell missing from empty checks for existence as well.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, so the bytes are flushed and the
// file closed by the end of the statement and the next line can already read it.
void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// Plays each row's steps on the fake clock and compares the times at which the auto-save file was
// written. A pass sets the time, applies the steps due at it, runs the queue and waits for the
// write to end, in that order, so that a write carries the time of its own pass.
TEST(SessionFile, AutoSaveCadence) {
    ui_work_queue.clear();
    set_clock_tick_source(fake_tick);
    struct step {
        // Has to be a multiple of 500 and in ascending order. The loop matches it by equality, so
        // a time between two ticks would never be applied and would hold back the steps after it.
        int32_t at_ms;
        const char* what; // "change", "soon", "quit"
    };
    // The rows fix what the 30 s count from. Changes at 1000 and 11000 give one write at 31000, so
    // the second change does not restart the wait. After that write a change at 40000 is written
    // at 61000, which is 31000 + 30000 and not 40000 + 30000: the gap is kept between writes.
    struct row {
        const char* name;
        std::vector<step> steps;
        std::vector<int32_t> writes_at; // clock times (ms) of the writes
    } rows[] = {
        {"one change: one write 30 s later", {{1000, "change"}}, {31000}},
        {"two changes 10 s apart: one write", {{1000, "change"}, {11000, "change"}}, {31000}},
        {"a change after the write: written 30 s after it",
         {{1000, "change"}, {40000, "change"}},
         {31000, 61000}},
        {"save_session_soon: written at once", {{5000, "soon"}}, {5000}},
        {"nothing while quitting", {{1000, "quit"}, {2000, "change"}, {3000, "soon"}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Work left by the previous row's window list must not run in this row, since that list is
        // gone.
        ui_work_queue.clear();
        // The clock counts from boot: far from 0 when the editor starts.
        const uint32_t base = 5000000;
        g_now = base;
        set_clock_tick_source(fake_tick);
        temp_folder tmp;
        window_list::services s;
        s.state_dir = tmp.path().string();
        window_list list(s);
        std::vector<int32_t> writes;
        // The writer may be called from another thread than the one running the loop, so the
        // vector it fills is guarded.
        std::mutex lock;
        // Stands in for the disk. It checks that whatever is written parses as JSON, and returning
        // true reports success to the window list.
        list.set_file_writer_for_testing([&](const std::string& path, const std::string& bytes) {
            std::lock_guard<std::mutex> hold(lock);
            value v;
            EXPECT_TRUE(parse_json(substring(bytes), v)) << bytes;
            // The quit row sends its session through this writer too. Filtering by name keeps that
            // write out of the list, which is why the row can expect no writes at all.
            if (path.find(window_list::auto_save_file_name) != std::string::npos)
                writes.push_back(int32_t(g_now - base));
            return true;
        });
        size_t next_step = 0;
        // Runs well past the last expected write at 61000, so a surplus write, for example one
        // more 30 s later at 91000, would show up in the comparison.
        for (int32_t t = 0; t <= 130000; t += 500) {
            g_now = base + uint32_t(t);
            // A loop and not a single test, so that several steps may share one time.
            while (next_step < r.steps.size() && r.steps[next_step].at_ms == t) {
                std::string what = r.steps[next_step++].what;
                if (what == "change")
                    list.mark_session_dirty();
                else if (what == "soon")
                    list.save_session_soon();
                else
                    ASSERT_TRUE(list.on_quit_requested());
            }
            run_due();
            // The write has to finish before the next pass moves g_now. Otherwise the writer would
            // record a later time than the one at which the save began.
            list.wait_for_auto_save();
        }
        EXPECT_EQ(writes, r.writes_at);
    }
    ui_work_queue.clear();
    set_clock_tick_source(nullptr);
}

// Each row starts with an auto-save file on disk and asks for a quit. A quit that goes through
// leaves the session file and no auto-save; one whose write fails is refused and leaves the
// auto-save, the copy still on disk, where it was.
TEST(SessionFile, QuitWritesOrRefuses) {
    NotificationManager quiet(true);
    // The manager is a local, so the pointer is taken back at the end of the test before the
    // object goes away.
    set_notification_manager(&quiet);
    struct row {
        const char* name;
        const char* preferences; // global settings
        bool write_ok;
        bool quits;
        // Whether the auto-save file is still there after the quit was asked for. In these rows it
        // is the opposite of quits.
        bool auto_save_kept;
        const char* mode_in_file; // "groups" present (mode 1, 2) or not
    } rows[] = {
        {"hot exit: written, auto-save gone", "{}", true, true, false, nullptr},
        {"hot_exit a string counts as on", "{\"hot_exit\": \"no\"}", true, true, false, nullptr},
        {"a failed write refuses the quit and keeps the auto-save", "{}", false, false, true,
         nullptr},
        {"hot exit off: the session written before the questions",
         "{\"hot_exit\": false, \"remember_open_files\": true}", true, true, false, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        temp_folder tmp;
        fs::path state = tmp.path() / "Local";
        window_list::services s;
        s.state_dir = state.string();
        SP<settings> global = make_sp<settings>();
        value prefs;
        ASSERT_TRUE(parse_json(substring(r.preferences), prefs));
        global->assign_map(prefs.as_object());
        s.global_settings = global;
        window_list list(s);
        fs::create_directories(state);
        // Opens the folder to everyone first. Without this the later check for owner-only access
        // could pass merely because the folder was created that way; now it shows that the quit
        // itself narrowed the permissions.
        fs::permissions(state, fs::perms::all);
        // Gives the quit something to remove. If no auto-save existed beforehand, its absence
        // afterwards would prove nothing.
        write(state / window_list::auto_save_file_name, "{\"windows\": []}");
        // Rows that succeed keep the real writer, since the checks below look at the file on disk
        // and its permissions.
        if (!r.write_ok)
            list.set_file_writer_for_testing(
                [](const std::string&, const std::string&) { return false; });
        EXPECT_EQ(list.on_quit_requested(), r.quits);
        EXPECT_EQ(fs::exists(state / window_list::auto_save_file_name), r.auto_save_kept);
        if (r.write_ok) {
            fs::path session = state / window_list::session_file_name;
            ASSERT_TRUE(fs::exists(session));
            value v;
            ASSERT_TRUE(parse_json(substring(read(session)), v));
            // The session holds unsaved texts, so the file must be readable and writable by its
            // owner alone, and the folder around it closed to others.
            EXPECT_EQ(fs::status(session).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
            const value* version = v.find_key("last_version");
            ASSERT_TRUE(version && version->is_integer());
            EXPECT_EQ(version->as_int64(), 3176);
        }
    }
    set_notification_manager(nullptr);
}

// Goes through the two stages of reading a session. read_session_file must reject bytes that do
// not parse and keep them under another name; read_session must then cope with values that parse
// but have the wrong shape. The last part covers the recent lists, where bad elements cost only
// themselves.
TEST(SessionFile, DamagedFilesAreMovedAsideWhole) {
    const std::string good = "{\"windows\": [{\"buffers\": [{\"contents\": \"unsaved \\u00e9\"}], "
                             "\"groups\": [{\"sheets\": [{\"type\": \"text\", \"buffer\": 0}]}]}],"
                             " \"last_window_id\": 3}";
    // The nested case is for the parser's depth: a parser that recurses per bracket without a
    // limit would run out of stack on 100000 of them, while here it has to fail like other bad
    // input.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"garbage", "\x89PNG\r\n\x1a\n\xff\xfe garbage"},
        {"100000 nested [", std::string(100000, '[')},
    };
    // A fixed seed, and the engine's raw output taken by modulo instead of through a distribution,
    // gives the same cuts on every run and with every standard library.
    std::mt19937 random(62);
    for (int i = 0; i < 6; ++i) {
        // The cut lies between 1 and size - 2. So the text is never empty, which is a case of its
        // own, and it lacks at least its last two characters. Without the closing brace no cut can
        // parse by chance.
        size_t cut = 1 + random() % (good.size() - 2);
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut)});
    }
    session_log_lines log;
    add_log_listener(&log);
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        temp_folder tmp;
        fs::path session = tmp.path() / "Session.lumarin_session";
        write(session, bytes);
        size_t reported = log.count("moved aside to: ");
        value v;
        EXPECT_FALSE(read_session_file(session.string(), v));
        // A failed read must leave the value null, so a caller that goes on regardless finds no
        // half-parsed session in it.
        EXPECT_TRUE(v.is_null());
        EXPECT_FALSE(fs::exists(session));
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            aside.push_back(e.path());
        // Exactly one entry: the damaged file was renamed, with neither a copy left under the old
        // name nor a temporary file beside it.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(aside[0].filename().string().find("Session.lumarin_session.damaged-"),
                  std::string::npos);
        EXPECT_EQ(read(aside[0]), bytes);
        EXPECT_EQ(log.count("moved aside to: "), reported + 1);
    }
    // Parses: kept, and restores nothing.
    for (const char* text : {"[1,2]", "{}"}) {
        SCOPED_TRACE(text);
        temp_folder tmp;
        fs::path session = tmp.path() / "Session.lumarin_session";
        write(session, text);
        value v;
        EXPECT_TRUE(read_session_file(session.string(), v));
        EXPECT_FALSE(v.is_null());
        EXPECT_TRUE(fs::exists(session));
        window_list::services s;
        window_list list(s);
        // The two stages answer differently here. The file was sound JSON, so reading it succeeded
        // and it stays in place, but neither value describes windows, so nothing is restored from
        // it.
        EXPECT_FALSE(list.read_session(value(), v));
        EXPECT_TRUE(list.windows().empty());
    }

    // The recent folders and workspaces: written and read back as they were; of a longer list
    // the last 128 paths stay; elements that are no path are skipped with one line; an entry too
    // long to keep is left out when written.
    std::vector<std::string> many;
    // Paths /p/0 to /p/129, two more than the list keeps.
    for (int i = 0; i < 130; ++i)
        many.push_back("/p/" + std::to_string(i));
    window_list::services none;
    {
        window_list list(none);
        // The byte 0xff is not valid UTF-8 but is legal in a file name, and the path must come
        // back unchanged. The space after it ends the hex escape, which would otherwise swallow
        // the b.
        list.recent_folders() = {"/home/u/a", "/home/u/\xff b"};
        list.recent_workspaces() = {"/w/x.lumarin-workspace", std::string(70000, 'l')};
        // The value goes straight to the second list and never becomes JSON text, so this checks
        // what build_session and read_session do with the paths, not the writer or the parser.
        value written = list.build_session(0);
        window_list back(none);
        back.read_session(value(), written);
        EXPECT_EQ(back.recent_folders(), list.recent_folders());
        EXPECT_EQ(back.recent_workspaces(), std::vector<std::string>{"/w/x.lumarin-workspace"});
    }
    struct recent_case {
        const char* name;
        std::string folders; // the "folder_history" member
        std::vector<std::string> kept;
        // How many log lines the read may add. Three bad elements in the first row still give one
        // line, and cutting a long list to its limit gives none.
        size_t lines;
    };
    std::string long_list = "[";
    for (size_t i = 0; i < many.size(); ++i)
        long_list += (i ? ", \"" : "\"") + many[i] + "\"";
    long_list += "]";
    // Of 130 paths the first two go, which leaves /p/2 to /p/129, 128 in all. The order is kept
    // and the later entries win.
    std::vector<recent_case> recent_cases = {
        {"strings and others", R"(["/a", 1, null, "/b", ["/c"]])", {"/a", "/b"}, 1},
        {"130 paths", long_list, std::vector<std::string>(many.begin() + 2, many.end()), 0},
        {"not a list", R"({"/a": 1})", {}, 1},
    };
    for (const recent_case& c : recent_cases) {
        SCOPED_TRACE(c.name);
        value session;
        ASSERT_TRUE(parse_json(substring("{\"folder_history\": " + c.folders + "}"), session));
        window_list list(none);
        // Filled beforehand to show that reading replaces the list and does not append to it. Even
        // a member that is not a list clears it, as the last row expects.
        list.recent_folders() = {"/before"};
        size_t said = log.count("session: ");
        list.read_session(value(), session);
        EXPECT_EQ(list.recent_folders(), c.kept);
        EXPECT_EQ(log.count("session: "), said + c.lines);
    }
    // The listener is a local and must be taken out of the log before it is destroyed.
    remove_log_listener(&log);
}

} // namespace

namespace {

// The files a window list writes, caught by name in memory (each write appended).
struct caught_writes {
    // A vector per file name, so a test can tell one write from two and can clear everything
    // between phases. Looking up a name that was never written adds an empty vector, which the
    // wait below reads as not yet.
    std::map<std::string, std::vector<std::string>> by_name;
    std::mutex lock;

    // The writer keeps a plain pointer to this object, so the object has to be there for as long
    // as the list may write.
    void catch_for(window_list& list) {
        list.set_file_writer_for_testing([this](const std::string& path, const std::string& b) {
            std::lock_guard<std::mutex> hold(lock);
            by_name[fs::path(path).filename().string()].push_back(b);
            return true;
        });
    }

    // Runs the UI work until the auto-save that was asked for has finished copying and written
    // its file.
    bool wait_for_auto_save(window_list& list, test_main_loop& loop) {
        return loop.pump_until(
            [&] {
                // While copying goes on the answer is no, which returns control to the loop: the
                // slices are themselves UI work and advance only when the loop turns.
                if (list.auto_save_copying())
                    return false;
                // Called before the lock is taken. The writer needs the same lock to store its
                // bytes, so waiting for it with the lock held would deadlock.
                list.wait_for_auto_save();
                std::lock_guard<std::mutex> hold(lock);
                return !by_name[window_list::auto_save_file_name].empty();
            },
            120000);
    }
};

} // namespace

// A large unsaved text is copied in slices between frames; an edit in between starts its copy
// again, so the auto-save holds the text as it is once the copy completes.
TEST(SessionFile, AutoSaveCopiesLargeTextsInSlices) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    ui_work_queue.clear();
    {
        // The list and its helpers live in an inner block, so they are destroyed before the queue
        // is cleared and the UI services they use are shut down.
        session_test::memory_windows parts;
        temp_folder tmp;
        window_list::services s = parts.services(tmp.path().string());
        window_list list(s);
        std::vector<std::string> written;
        std::mutex lock;
        list.set_file_writer_for_testing([&](const std::string&, const std::string& bytes) {
            std::lock_guard<std::mutex> hold(lock);
            written.push_back(bytes);
            return true;
        });
        window* w = list.new_window(1);
        ASSERT_NE(w, nullptr);
        edit_window* e = window_list::edit_window_of(*w);
        SP<sheet> big = e->new_file(0, 0, substring());
        // A plain pointer into the sheet; it stays valid because big holds the sheet until the
        // block ends.
        TextBuffer* b = static_cast<text_sheet*>(big.get())->buffer();
        // Many slices: the copy cannot end within the first step.
        ustring text(size_t(1) << 22, U'\u00e9');
        b->insert(0, usubstring(text), true);

        list.save_session_soon();
        run_due();
        EXPECT_TRUE(list.auto_save_copying()) << "the whole text was copied in one step";
        {
            // Nothing may reach the writer before the copy is complete, or the file would hold
            // part of a text.
            std::lock_guard<std::mutex> hold(lock);
            EXPECT_TRUE(written.empty());
        }
        // Inserted at the very start, the part a copy from front to back would have passed
        // already. A copy that merely carried on would miss these seven characters or join two
        // states of the text.
        b->insert(0, U"edited ", true);
        ASSERT_TRUE(loop.pump_until(
            [&] {
                if (list.auto_save_copying())
                    return false;
                list.wait_for_auto_save();
                std::lock_guard<std::mutex> hold(lock);
                return !written.empty();
            },
            120000));
        EXPECT_EQ(written.size(), 1u) << "the edit during the copy wrote a second file";
        value session;
        ASSERT_TRUE(parse_json(substring(written[0]), session));
        const value& contents = session.find_key("windows")
                                    ->as_array()[0]
                                    .find_key("buffers")
                                    ->as_array()[0]
                                    .as_object()
                                    .at(std::string("contents"));
        EXPECT_EQ(contents.as_string(), "edited " + ustring_to_string(text));
        parts.factory.drop_roots();
    }
    ui_work_queue.clear();
    px_shutdown_ui_services();
}

// The unsaved texts go from the buffers' storage straight into the file's bytes, the auto-save's
// in slices between frames: both files equal, byte for byte, the JSON writer's form of the same
// session with the texts in it; every text reads back. A code point UTF-8 cannot hold is written
// as U+FFFD (the whole text used to be dropped from the session).
TEST(SessionFile, UnsavedTextsAreWrittenAsTheJsonWriterWritesThem) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    ui_work_queue.clear();
    {
        // 36 characters: the 32 control codes including zero, then the quote, the backslash, the
        // slash and DEL. Zero in particular must not end the text early.
        ustring controls;
        for (char32_t c = 0; c < 0x20; ++c)
            controls.push_back(c);
        controls += U"\"\\/\x7f";
        ustring across;
        const ustring cycle = U"ab\n\t\"\\\u00e9\u65e5\U0001F600 x\u0001";
        // The cycle has 12 characters, so this stops at 16667 rounds, 200004 characters. It mixes
        // one to four byte characters with ones that need escapes, so a boundary inside the text
        // may fall next to any of these kinds.
        while (across.size() < 200000)
            across += cycle;
        // Each code point without a UTF-8 form turns into one replacement of its own. The input a,
        // D800, b, DFFF, 110000 reads back as a, U+FFFD, b, U+FFFD, U+FFFD: the two adjacent ones
        // are not merged, and the letters around them survive.
        struct row {
            const char* name;
            ustring text;
            std::string expected; // the contents read back
        } rows[] = {
            {"plain", U"hello world\n", "hello world\n"},
            {"control bytes, quote, backslash, slash, DEL", controls, ustring_to_string(controls)},
            {"beyond ASCII", U"\u00e9\u0800\uffff\U00010000\U0010FFFF",
             ustring_to_string(U"\u00e9\u0800\uffff\U00010000\U0010FFFF")},
            {"no UTF-8 form",
             ustring{U'a', char32_t(0xD800), U'b', char32_t(0xDFFF), char32_t(0x110000)},
             "a\xef\xbf\xbd"
             "b\xef\xbf\xbd\xef\xbf\xbd"},
            {"across slices and tokens", across, ustring_to_string(across)},
        };
        session_test::memory_windows parts;
        temp_folder tmp;
        window_list::services s = parts.services(tmp.path().string());
        window_list list(s);
        window* w = list.new_window(1);
        ASSERT_NE(w, nullptr);
        edit_window* e = window_list::edit_window_of(*w);
        std::vector<std::string> expected;
        for (const row& r : rows) {
            SP<sheet> made = e->new_file(0, 0, substring());
            TextBuffer* b = static_cast<text_sheet*>(made.get())->buffer();
            b->insert(0, usubstring(r.text), true);
            // The buffer has to hold one character for each code point given, the invalid ones
            // included. Otherwise a difference found later could stem from the insert and not from
            // the writing.
            ASSERT_EQ(b->size(), int64_t(r.text.size())) << r.name;
            expected.push_back(r.expected);
        }
        // The order of the buffers in the session need not be the order in which the sheets were
        // made, so both sides are sorted and compared as plain collections.
        std::sort(expected.begin(), expected.end());
        // The JSON writer's form of the session with the texts in it.
        char_buffer formatted;
        // Taken once, after the last insert. The session must stay unchanged from here to the
        // quit's save, since both files are compared with these bytes.
        json_pretty_writer::write(list.build_session(2), formatted);
        const std::string reference(formatted.data(), formatted.size());

        fs::path auto_save = tmp.path() / window_list::auto_save_file_name;
        list.save_session_soon();
        ASSERT_TRUE(loop.pump_until(
            [&] {
                if (list.auto_save_copying())
                    return false;
                list.wait_for_auto_save();
                return fs::exists(auto_save);
            },
            120000));
        std::string auto_saved = read(auto_save);
        ASSERT_TRUE(list.save_hot_exit_session());
        std::string quit = read(tmp.path() / window_list::session_file_name);
        for (const std::string* bytes : {&auto_saved, &quit}) {
            SCOPED_TRACE(bytes == &quit ? "the quit's session" : "the auto-save");
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files in full on a
            // failure.
            EXPECT_TRUE(*bytes == reference) << "differs from the JSON writer's form";
            value v;
            ASSERT_TRUE(parse_json(substring(*bytes), v));
            std::vector<std::string> got;
            for (const value& buffer :
                 v.find_key("windows")->as_array()[0].find_key("buffers")->as_array())
                if (const value* c = buffer.find_key("contents"))
                    got.push_back(c->as_string());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected);
        }
        parts.factory.drop_roots();
    }
    ui_work_queue.clear();
    px_shutdown_ui_services();
}

// A restored unsaved text is not in its buffer until its load completes; a session written in
// between (the auto-save's in slices, the quit's at once) still holds it whole, byte for byte, so
// that a crash or a quit in that time loses nothing (such a write used to leave it out). Here no
// reader thread runs until the writes are done, so the loads cannot complete before them.
TEST(SessionFile, RestoredTextsStillLoadingAreWrittenWhole) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    ui_work_queue.clear();
    // Takes the reader threads away, so a load that is asked for stays pending until
    // start_file_reading is called further down.
    ASSERT_TRUE(reset_file_reader_pool_for_testing());
    {
        // Many slices of the auto-save, escapes and multibyte characters across their edges.
        ustring text;
        const ustring cycle = U"ab\n\t\"\\\u00e9\u65e5\U0001F600 x\u0001/\u007f";
        // Rounds of 14 characters up to the first size at or above 524288, which is 37450 rounds
        // or 524300 characters.
        while (text.size() < (size_t(1) << 19))
            text += cycle;
        const std::string expected = ustring_to_string(text);
        value session;
        session_test::memory_windows parts;
        temp_folder tmp;
        {
            // A first list exists only to produce the session value. It is gone before the second
            // one is made, so the restored text can come from nowhere but that value.
            window_list::services s = parts.services(tmp.path().string());
            window_list first(s);
            window* w = first.new_window(1);
            ASSERT_NE(w, nullptr);
            SP<sheet> made = window_list::edit_window_of(*w)->new_file(0, 0, substring());
            static_cast<text_sheet*>(made.get())->buffer()->insert(0, usubstring(text), true);
            session = first.build_session(2);
            parts.factory.drop_roots();
        }
        window_list::services s = parts.services(tmp.path().string());
        window_list list(s);
        caught_writes files;
        files.catch_for(list);
        auto& written = files.by_name;
        ASSERT_TRUE(list.read_session(value(), session));
        ASSERT_EQ(list.windows().size(), 1u);
        edit_window* e = window_list::edit_window_of(*list.windows()[0]);
        SP<sheet> restored = e->sheet_list().group(0)->sheets.at(0);
        TextBuffer* b = static_cast<text_sheet*>(restored.get())->buffer();
        // Gives the first buffer's text from the single write under that name. No write, a second
        // write or broken JSON gives a message in place of the text, which can never equal the
        // expected one, so the caller needs no checks of its own.
        auto contents_of = [&](const std::string& name) {
            std::lock_guard<std::mutex> hold(files.lock);
            value v;
            if (written[name].size() != 1 || !parse_json(substring(written[name][0]), v))
                return std::string("(not one session that parses)");
            const value* c =
                v.find_key("windows")->as_array()[0].find_key("buffers")->as_array()[0].find_key(
                    "contents");
            return c ? c->as_string() : std::string("(no contents)");
        };

        list.save_session_soon();
        run_due();
        EXPECT_TRUE(list.auto_save_copying()) << "the whole text was copied in one step";
        ASSERT_TRUE(files.wait_for_auto_save(list, loop));
        // Guards the meaning of the next check. Had the load completed by now, the auto-save could
        // have taken the text from the buffer and the pending case would go untested.
        ASSERT_TRUE(b->loading());
        EXPECT_TRUE(contents_of(window_list::auto_save_file_name) == expected)
            << "the auto-save lost the restored text";
        ASSERT_TRUE(list.save_hot_exit_session());
        ASSERT_TRUE(b->loading());
        EXPECT_TRUE(contents_of(window_list::session_file_name) == expected)
            << "the quit's session lost the restored text";

        // Once loaded, the buffer holds that text and the session is written from it.
        start_file_reading(4);
        ASSERT_TRUE(loop.pump_until([&] { return !b->loading(); }, 120000));
        // Loading must not make the text count as saved: it exists in no file of the user's and
        // has to go into the next session again.
        EXPECT_TRUE(b->is_dirty());
        EXPECT_TRUE(b->text() == text);
        {
            std::lock_guard<std::mutex> hold(files.lock);
            // contents_of accepts exactly one write per name, so the earlier ones are dropped
            // before the quit's session is written a second time.
            written.clear();
        }
        ASSERT_TRUE(list.save_hot_exit_session());
        EXPECT_TRUE(contents_of(window_list::session_file_name) == expected);
        parts.factory.drop_roots();
    }
    ui_work_queue.clear();
    // Stops the readers before the UI services go, and leaves the pool without threads as it was
    // at the start of the test.
    EXPECT_TRUE(reset_file_reader_pool_for_testing());
    px_shutdown_ui_services();
}

// A session whose long unsaved texts Python's json wrote (every escape, surrogate pairs, raw
// UTF-8 in the second buffer; dense enough that the reader's pieces and the auto-save's slices
// fall inside escapes): read with the texts kept escaped in the file's bytes, restored, written
// while they still load and after: every text byte for byte as Python reads it. The file cut at
// offsets inside the kept text is moved aside whole and restores nothing.
TEST(SessionFile, TextsKeptEscapedComeBackByteForByte) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    ui_work_queue.clear();
    ASSERT_TRUE(reset_file_reader_pool_for_testing());
    {
        temp_folder tmp;
        fs::path made = tmp.path() / "made.json";
        fs::path expected_path = tmp.path() / "expected";
        // The object is put together by hand because ensure_ascii applies to a whole dumps call,
        // and the two buffers need different settings: the first all ASCII with surrogate pairs,
        // the second with raw UTF-8. The texts themselves go to a second file, joined by a zero
        // byte, which the alphabet does not contain.
        const std::string script = R"(
import json, random, sys
random.seed(62)
alphabet = ["a", "b", "\n", "\t", '"', "\\", "/", "\x01", "\x7f", "\u00e9", "\u65e5",
            "\U0001F600", "\uFFFF", " "]
texts = ["".join(random.choice(alphabet) for _ in range(n)) for n in (150000, 90000)]
buffers = [{"contents": t, "settings": {}} for t in texts]
groups = [{"sheets": [{"type": "text", "buffer": 0}, {"type": "text", "buffer": 1}],
           "selected": 0}]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write('{"windows": [{"buffers": [' + json.dumps(buffers[0], ensure_ascii=True) + ", " +
            json.dumps(buffers[1], ensure_ascii=False) + '], "groups": ' + json.dumps(groups) +
            "}]}")
with open(sys.argv[2], "wb") as f:
    f.write("\0".join(texts).encode("utf-8"))
)";
        fs::path script_path = tmp.path() / "make.py";
        write(script_path, script);
        // Needs python3 on the path; without it the test fails here and is not skipped.
        ASSERT_EQ(std::system(("python3 '" + script_path.string() + "' '" + made.string() + "' '" +
                               expected_path.string() + "'")
                                  .c_str()),
                  0);
        const std::string expected_both = read(expected_path);
        // The one zero byte in the file parts the two texts, so everything before it belongs to
        // buffer 0 and everything after it to buffer 1.
        const size_t zero = expected_both.find('\0');
        ASSERT_NE(zero, std::string::npos);
        const std::string expected[] = {expected_both.substr(0, zero),
                                        expected_both.substr(zero + 1)};
        const std::string bytes = read(made);

        // What Python makes of a written session's texts.
        auto python_texts = [&](const std::string& session_bytes) {
            fs::path in = tmp.path() / "written.json", out = tmp.path() / "texts";
            write(in, session_bytes);
            std::string check = "import json, sys\n"
                                "s = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                "b = s['windows'][0]['buffers']\n"
                                "open(sys.argv[2], 'wb').write('\\0'.join(x['contents'] for x in "
                                "b).encode('utf-8'))\n";
            fs::path check_path = tmp.path() / "check.py";
            write(check_path, check);
            if (std::system(("python3 '" + check_path.string() + "' '" + in.string() + "' '" +
                             out.string() + "'")
                                .c_str()) != 0)
                return std::string("(Python could not read it)");
            return read(out);
        };

        fs::path state = tmp.path() / "state";
        fs::create_directories(state);
        fs::path session_path = state / window_list::session_file_name;
        write(session_path, bytes);
        // Receives the long strings that the reader leaves in escaped form, together with the
        // owner of the bytes they lie in. It is handed on to read_session along with the value.
        auto kept = std::make_shared<session_kept_texts>();
        value session;
        ASSERT_TRUE(read_session_file(session_path.string(), session, kept.get()));
        ASSERT_EQ(kept->strings.bodies.size(), 2u) << "both texts are kept escaped";
        ASSERT_NE(kept->owner, nullptr);

        session_test::memory_windows parts;
        window_list::services s = parts.services(state.string());
        window_list list(s);
        caught_writes files;
        files.catch_for(list);
        auto& written = files.by_name;
        ASSERT_TRUE(list.read_session(value(), session, nullptr, kept.get()));
        // Both are let go while the loads are still pending. Whatever the list needs of the file's
        // bytes it must therefore hold by itself from here on.
        session = value();
        kept.reset();
        ASSERT_EQ(list.windows().size(), 1u);
        edit_window* e = window_list::edit_window_of(*list.windows()[0]);
        ASSERT_EQ(e->sheet_list().group(0)->sheets.size(), 2u);
        std::vector<TextBuffer*> buffers;
        // The script's sheets refer to buffers 0 and 1 in this order, so the index used here
        // matches the one in expected.
        for (const SP<sheet>& sh : e->sheet_list().group(0)->sheets)
            buffers.push_back(static_cast<text_sheet*>(sh.get())->buffer());
        // Built with a count, because a literal holding only a zero byte would be taken as an
        // empty C string and the separator would be lost.
        const std::string both = expected[0] + std::string(1, '\0') + expected[1];

        // Still loading (the reader threads have not started): the auto-save and the quit write
        // the texts from the file's bytes.
        list.save_session_soon();
        run_due();
        ASSERT_TRUE(files.wait_for_auto_save(list, loop));
        ASSERT_TRUE(buffers[0]->loading() && buffers[1]->loading());
        EXPECT_TRUE(python_texts(written[window_list::auto_save_file_name].at(0)) == both)
            << "the auto-save changed a text still loading";
        ASSERT_TRUE(list.save_hot_exit_session());
        EXPECT_TRUE(python_texts(written[window_list::session_file_name].at(0)) == both)
            << "the quit's session changed a text still loading";

        start_file_reading(4);
        ASSERT_TRUE(loop.pump_until(
            [&] { return !buffers[0]->loading() && !buffers[1]->loading(); }, 120000));
        for (size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(buffers[i]->is_dirty());
            EXPECT_TRUE(ustring_to_string(buffers[i]->text()) == expected[i])
                << "the restored text differs from Python's reading";
        }
        {
            std::lock_guard<std::mutex> hold(files.lock);
            // Without this, at(0) below would return the session written while the texts were
            // still loading, and the write from the loaded buffers would go unchecked.
            written.clear();
        }
        ASSERT_TRUE(list.save_hot_exit_session());
        EXPECT_TRUE(python_texts(written[window_list::session_file_name].at(0)) == both);
        parts.factory.drop_roots();

        // Cut inside the first kept text (in its escapes at some offsets) and in the second:
        // moved aside whole, no text kept.
        const size_t first = bytes.find("\"contents\"");
        ASSERT_NE(first, std::string::npos);
        // The text begins 13 bytes after first and takes at least 150000 bytes, so even the cut at
        // 150003 lies inside it. The cut 60000 from the end falls in the second text, which has at
        // least 90000. The last cut loses only the closing brackets: both texts are complete by
        // then, yet none may be kept.
        for (size_t cut :
             {first + 20, first + 70001, first + 150003, bytes.size() - 60000, bytes.size() - 3}) {
            SCOPED_TRACE(cut);
            temp_folder damaged;
            fs::path p = damaged.path() / window_list::session_file_name;
            write(p, bytes.substr(0, cut));
            session_kept_texts cut_kept;
            value v;
            EXPECT_FALSE(read_session_file(p.string(), v, &cut_kept));
            EXPECT_TRUE(v.is_null());
            EXPECT_TRUE(cut_kept.strings.bodies.empty());
            // A rejected file must leave no hold on its bytes, so a caller cannot restore texts
            // from a session that was refused.
            EXPECT_EQ(cut_kept.owner, nullptr);
            EXPECT_FALSE(fs::exists(p));
            ASSERT_EQ(
                std::distance(fs::directory_iterator(damaged.path()), fs::directory_iterator()), 1);
            EXPECT_EQ(read(fs::directory_iterator(damaged.path())->path()), bytes.substr(0, cut));
        }
    }
    ui_work_queue.clear();
    EXPECT_TRUE(reset_file_reader_pool_for_testing());
    px_shutdown_ui_services();
}
