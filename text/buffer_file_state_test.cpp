#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>

#include <unistd.h>

#include "encoding.h"
#include "file_load_job.h"
#include "file_test_support.h"
#include "line_ending.h"
#include "settings.h"
#include "text_buffer_selection.h"
#include "text_digest.h"
#include "value.h"

using namespace file_test;

namespace {

SP<settings> settings_of(value_object map) {
    return settings::settings_from_map(std::move(map));
}

value_object one(const char* key, value v) {
    value_object map;
    map[key] = std::move(v);
    return map;
}

std::atomic<int> g_reads{0};

long fail_second_read(int fd, void* buffer, unsigned long count) {
    if (++g_reads == 2) {
        errno = EIO;
        return -1;
    }
    return static_cast<long>(::read(fd, buffer, count));
}

} // namespace

class BufferFileState : public file_fixture {};

TEST_F(BufferFileState, ApplySettingsClampsAndDefaults) {
    struct tab_case {
        const char* name;
        value_object map;
        int32_t start;
        int32_t expected;
    };
    const tab_case tabs[] = {
        {"zero", one("tab_size", value::construct_int(0)), 4, 1},
        {"huge", one("tab_size", value::construct_int(5000)), 4, 1024},
        {"real", one("tab_size", value::construct_double(3.7)), 4, 3},
        {"missing", value_object(), 4, 4},
        {"missing_keeps_then_clamps", value_object(), 0, 1},
        {"wrong_type", one("tab_size", value::construct_from_cstring("8")), 6, 6},
    };
    for (const tab_case& c : tabs) {
        SCOPED_TRACE(c.name);
        SP<TextBuffer> buffer = buffer_test::make_buffer();
        buffer->set_tab_size(c.start);
        buffer->apply_settings(settings_of(c.map));
        EXPECT_EQ(buffer->tab_size(), c.expected);
    }

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->apply_settings(settings_of(value_object()));
    EXPECT_EQ(buffer->bracket_kinds(), 1);
    buffer->apply_settings(
        settings_of(one("match_brackets_angle", value::construct_from_bool(true))));
    EXPECT_EQ(buffer->bracket_kinds(), 9);

    value_object map;
    map["fallback_encoding"] = value::construct_from_cstring("Cyrillic (Windows 1251)");
    map["default_encoding"] = value::construct_from_cstring("no such encoding");
    map["word_separators"] = value::construct_from_cstring("./\\");
    map["translate_tabs_to_spaces"] = value::construct_from_bool(true);
    map["auto_indent"] = value::construct_from_cstring("not a bool");
    buffer->apply_settings(settings_of(std::move(map)));
    EXPECT_EQ(buffer->fallback_encoding(), int32_t(encoding_from_name("Cyrillic (Windows 1251)")));
    EXPECT_EQ(buffer->storage().default_encoding, 0);
    EXPECT_EQ(buffer->word_separators(), U"./\\");
    EXPECT_TRUE(buffer->translate_tabs_to_spaces());
    EXPECT_TRUE(buffer->auto_indent());
}

TEST_F(BufferFileState, DefaultLineEndingAppliesUntilAFileDecides) {
    SP<TextBuffer> fresh = buffer_test::make_buffer();
    fresh->apply_settings(
        settings_of(one("default_line_ending", value::construct_from_cstring("system"))));
    EXPECT_EQ(fresh->storage().line_endings, line_ending_unix);
    fresh->apply_settings(
        settings_of(one("default_line_ending", value::construct_from_cstring("windows"))));
    EXPECT_EQ(fresh->storage().line_endings, line_ending_windows);

    write_bytes(folder.path() / "cr", "a\rb\r");
    SP<TextBuffer> loaded = load_now((folder.path() / "cr").string());
    loaded->apply_settings(
        settings_of(one("default_line_ending", value::construct_from_cstring("Unix"))));
    EXPECT_EQ(loaded->storage().line_endings, line_ending_cr);
}

TEST_F(BufferFileState, DisplayName) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    EXPECT_EQ(buffer->display_name(display_name_base), "untitled");
    buffer->insert(0, U"x", true);
    EXPECT_EQ(buffer->display_name(display_name_dirty_mark), "untitled \u2022");
    buffer->set_name("Notes");
    EXPECT_EQ(buffer->display_name(display_name_buffer_name | display_name_dirty_mark),
              "Notes \u2022");
    buffer->set_scratch(true);
    EXPECT_EQ(buffer->display_name(display_name_buffer_name | display_name_dirty_mark), "Notes");

    write_bytes(folder.path() / "file.txt", "\xEF\xBB\xBFtext");
    SP<TextBuffer> file = load_now((folder.path() / "file.txt").string());
    EXPECT_EQ(file->display_name(display_name_base), "file.txt");
    EXPECT_EQ(file->display_name(display_name_full_path), (folder.path() / "file.txt").string());
    EXPECT_EQ(file->display_name(display_name_native_path), (folder.path() / "file.txt").string());
    EXPECT_EQ(file->display_name(display_name_encoding), "file.txt (UTF-8 with BOM)");
    file->storage().encoding = 40;
    EXPECT_EQ(file->display_name(display_name_encoding), "file.txt (Bad File Encoding)");
}

TEST_F(BufferFileState, ReloadIsOneUndoableRevertAndLeavesTheBufferClean) {
    std::filesystem::path path = folder.path() / "doc";
    write_bytes(path, "original\n");
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    auto source = std::make_unique<FileBufferSource>(path.string(), 0);
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"edited ", true);
    write_bytes(path, "changed on disk\n");
    int modified = 0;
    buffer->add_modified_listener(nullptr, [&] { ++modified; });

    buffer->reload();
    EXPECT_FALSE(buffer->loading());
    EXPECT_EQ(buffer_text(*buffer), "changed on disk\n");
    EXPECT_FALSE(buffer->is_dirty());
    EXPECT_GT(modified, 0);
    EXPECT_TRUE(buffer->check_invariant());

    buffer->soft_undo();
    EXPECT_EQ(buffer_text(*buffer), "edited original\n");
    EXPECT_TRUE(buffer->is_dirty());
    EXPECT_TRUE(buffer->check_invariant());
    buffer->remove_listeners(nullptr);
}

TEST_F(BufferFileState, SessionPropertiesRoundTripWhileTheFileIsUnchanged) {
    std::filesystem::path path = folder.path() / "session";
    write_bytes(path, "one\r\ntwo\r\n");
    SP<TextBuffer> buffer = load_now(path.string());
    buffer->set_read_only(true);
    buffer->set_name("kept");
    buffer->storage().line_endings = line_ending_unix;
    SP<settings> properties = make_sp<settings>();
    buffer->write_properties(properties);
    value_object written = properties->to_map();
    EXPECT_EQ(written["buffer_size"].as_int64(), 8);
    EXPECT_EQ(written["line_ending"].as_string(), "Unix");
    EXPECT_TRUE(written["read_only"].as_bool());
    EXPECT_EQ(written["name"].as_string(), "kept");
    EXPECT_EQ(written.count(std::string("encoding")), 0u); // pure ASCII: encoding 0

    auto reopen = [&](const SP<settings>& props) {
        SP<TextBuffer> again = buffer_test::make_buffer();
        again->read_properties(props);
        auto source = std::make_unique<FileBufferSource>(path.string(), 0);
        source->set_load_synchronously(true);
        // Loading resets the buffer but keeps its load callbacks.
        again->load_from_source(std::move(source));
        return again;
    };
    SP<TextBuffer> restored = reopen(properties);
    EXPECT_TRUE(restored->read_only());
    EXPECT_EQ(restored->name(), "kept");
    EXPECT_EQ(restored->storage().line_endings, line_ending_unix);

    // The file changed meanwhile: nothing but the name is restored.
    write_bytes(path, "one\r\ntwo\r\nthree\r\n");
    restored = reopen(properties);
    EXPECT_FALSE(restored->read_only());
    EXPECT_EQ(restored->storage().line_endings, line_ending_windows);
}

TEST_F(BufferFileState, ResetForgetsTextFileAndHistory) {
    write_bytes(folder.path() / "r", "text\n");
    SP<TextBuffer> buffer = load_now((folder.path() / "r").string());
    SP<TextBufferSelection> view = buffer->add_selection_state();
    buffer->insert(0, U"more ", true);
    int modified = 0;
    buffer->add_modified_listener(nullptr, [&] { ++modified; });
    buffer->reset(true);
    EXPECT_EQ(buffer->size(), 0);
    EXPECT_FALSE(buffer->source());
    EXPECT_FALSE(buffer->is_dirty());
    EXPECT_EQ(modified, 1);
    ASSERT_EQ(view->selection.size(), 1u);
    EXPECT_EQ(view->selection[0], SelectionRegion(0, 0));
    EXPECT_TRUE(buffer->check_invariant());
    buffer->remove_listeners(nullptr);
}

TEST_F(BufferFileState, ReadOnlyFromAFailedReadEndsWithTheNextCompleteLoad) {
    std::string text;
    while (text.size() < 3 * file_load_job::piece_bytes)
        text += "a line of the file\n";
    std::filesystem::path path = folder.path() / "flaky";
    write_bytes(path, text);
    log_capture quiet;

    for (bool read_only_before : {false, true}) {
        SCOPED_TRACE(read_only_before ? "read-only before" : "editable before");
        SP<TextBuffer> buffer = load_now(path.string());
        buffer->set_read_only(read_only_before);
        g_reads = 0;
        set_file_read_function_for_testing(fail_second_read);
        buffer->reload();
        set_file_read_function_for_testing(nullptr);
        ASSERT_EQ(buffer->source()->last_load_defect().kind, load_defect_read_failed);
        EXPECT_TRUE(buffer->read_only());
        // A second failure must not make the forced state the one to restore.
        g_reads = 0;
        set_file_read_function_for_testing(fail_second_read);
        buffer->reload();
        set_file_read_function_for_testing(nullptr);
        EXPECT_TRUE(buffer->read_only());

        buffer->reload();
        EXPECT_EQ(buffer->source()->last_load_defect().kind, load_defect_none);
        EXPECT_EQ(buffer_text(*buffer), text);
        EXPECT_EQ(buffer->read_only(), read_only_before);
        if (!read_only_before) {
            buffer->insert(0, U"x", true);
            EXPECT_EQ(buffer->size(), int64_t(text.size()) + 1);
        }
        EXPECT_TRUE(buffer->check_invariant());
    }
}

TEST_F(BufferFileState, EveryReloadIsItsOwnUndoStep) {
    std::filesystem::path path = folder.path() / "versions";
    struct reload_case {
        const char* name;
        bool read_only;
        const char* first; // the text before the reloads; empty: an empty file
    };
    const reload_case cases[] = {
        {"editable", false, "one\n"},
        {"read-only", true, "one\n"},
        {"empty at first", false, ""},
    };
    for (const reload_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.first);
        SP<TextBuffer> buffer = load_now(path.string());
        buffer->set_read_only(c.read_only);
        write_bytes(path, "two\n");
        buffer->reload();
        write_bytes(path, "three\n");
        buffer->reload();
        EXPECT_EQ(buffer_text(*buffer), "three\n");
        EXPECT_FALSE(buffer->is_dirty());
        EXPECT_TRUE(buffer->check_invariant());

        buffer->set_read_only(false);
        buffer_test::hard_undo(*buffer);
        EXPECT_EQ(buffer_text(*buffer), "two\n");
        EXPECT_TRUE(buffer->check_invariant());
        buffer_test::hard_undo(*buffer);
        EXPECT_EQ(buffer_text(*buffer), c.first);
        EXPECT_TRUE(buffer->check_invariant());
        buffer->redo();
        buffer->redo();
        EXPECT_EQ(buffer_text(*buffer), "three\n");
        EXPECT_FALSE(buffer->is_dirty());
    }
}

// A model of the reload that replaces only what changed: random texts, random outside changes
// (and none), some with CR LF line ends. The reloaded buffer must equal a fresh load of the file,
// be clean, keep carets outside the changed middle where they were (moved by its growth after
// it), and undo and redo must give the old and the new text.
TEST_F(BufferFileState, ReloadReplacesOnlyTheChangedMiddle) {
    std::mt19937 random(60);
    const char32_t alphabet[] = {U'a',  U'b',      U' ',      U'\n',
                                 U'\t', U'\u00e9', U'\u4e2d', U'\U0001F600'};
    auto random_text = [&](int max_length) {
        std::u32string text;
        int length = static_cast<int>(random() % static_cast<unsigned>(max_length + 1));
        for (int i = 0; i < length; ++i)
            text.push_back(alphabet[random() % std::size(alphabet)]);
        return text;
    };
    auto file_bytes = [](const std::u32string& text, bool crlf) {
        std::u32string out;
        for (char32_t c : text) {
            if (c == U'\n' && crlf)
                out.push_back(U'\r');
            out.push_back(c);
        }
        return ustring_to_string(out);
    };
    std::filesystem::path path = folder.path() / "model";
    int unchanged = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::u32string before = random_text(300);
        if (round % 7 == 0)
            before += std::u32string(3000, U'x'); // several pieces of the comparison's window
        std::u32string after = before;
        size_t begin = after.empty() ? 0 : random() % (after.size() + 1);
        size_t length = random() % 3 == 0 ? 0 : random() % (after.size() - begin + 1);
        std::u32string inserted = round % 5 == 0 ? std::u32string() : random_text(40);
        // Some rounds as if every hash collided: chunks of one length pass for equal, and only
        // the comparison of their text keeps the reload right. Their change keeps the length.
        const bool collide = round % 13 == 5;
        if (collide) {
            inserted = before.substr(begin, length);
            for (char32_t& c : inserted)
                c = c == U'a' ? U'b' : U'a';
        }
        after.replace(begin, length, inserted);
        const bool crlf = round % 4 == 1;
        // Small chunks in most rounds, so that the digests of these short texts find their
        // common start and end in many chunks; the defaults (one chunk here) in the others.
        const bool small = round % 3 != 2 || collide;
        set_text_digest_chunking_for_testing(small ? 1 : 0, small ? 1 + round % 3 : 0,
                                             small ? 8 + round % 50 : 0, small ? 5 : 0);
        set_text_digest_hash_mask_for_testing(collide ? 0 : ~uint64_t{0});
        write_bytes(path, file_bytes(before, crlf));
        SP<TextBuffer> buffer = load_now(path.string());
        auto digest_of = [](const SP<TextBuffer>& b) {
            return static_cast<FileBufferSource*>(b->source())->text_digest_for(*b);
        };
        ASSERT_NE(digest_of(buffer), nullptr);
        // An edit undone leaves the text as loaded but the digest stale: the reload compares
        // the whole text. (Only where the file changes: a reload that changes nothing would
        // leave the edit to redo.)
        const bool stale = round % 5 == 3 && before != after;
        if (stale) {
            buffer->insert(0, U"typed", true);
            EXPECT_EQ(digest_of(buffer), nullptr);
            buffer_test::hard_undo(*buffer);
            EXPECT_EQ(digest_of(buffer), nullptr);
            EXPECT_EQ(buffer->storage().text(), before);
        }
        SP<TextBufferSelection> view = buffer->add_selection_state();
        const int64_t caret = before.empty() ? 0 : static_cast<int64_t>(random() % before.size());
        view->selection = RegionSet(SelectionRegion(caret, caret));

        size_t prefix = 0;
        while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
            ++prefix;
        size_t suffix = 0;
        while (suffix < std::min(before.size(), after.size()) - prefix &&
               before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
            ++suffix;
        unchanged += before == after;

        // Some files change their line ends too: the text read is the same, the kind is new.
        write_bytes(path, file_bytes(after, round % 11 == 6 ? !crlf : crlf));
        buffer->reload();
        SP<TextBuffer> fresh = load_now(path.string());
        ASSERT_FALSE(buffer->loading());
        ASSERT_EQ(buffer->storage().text(), fresh->storage().text());
        // A text without a line end gives no evidence of its kind.
        if (after.find(U'\n') != std::u32string::npos) {
            EXPECT_EQ(buffer->storage().line_endings, fresh->storage().line_endings);
        }
        EXPECT_EQ(buffer->storage().encoding, fresh->storage().encoding);
        EXPECT_FALSE(buffer->is_dirty());
        EXPECT_TRUE(buffer->check_invariant());
        // The reload leaves the digest of the new text, equal to a fresh load's.
        std::shared_ptr<const text_digest> reloaded = digest_of(buffer);
        ASSERT_NE(reloaded, nullptr);
        ASSERT_NE(digest_of(fresh), nullptr);
        EXPECT_EQ(reloaded->chunks, digest_of(fresh)->chunks);
        ASSERT_EQ(view->selection.size(), 1u);
        const int64_t growth = int64_t(after.size()) - int64_t(before.size());
        if (collide) {
            // A start that only looked equal is loaded again whole: carets are not kept.
        } else if (caret < int64_t(prefix)) {
            EXPECT_EQ(view->selection[0], SelectionRegion(caret, caret));
        } else if (caret >= int64_t(before.size() - suffix)) {
            EXPECT_EQ(view->selection[0], SelectionRegion(caret + growth, caret + growth));
        }

        buffer_test::hard_undo(*buffer);
        EXPECT_EQ(buffer->storage().text(), before);
        EXPECT_EQ(buffer->is_dirty(), before != after);
        buffer->redo();
        EXPECT_EQ(buffer->storage().text(), after);
        EXPECT_FALSE(buffer->is_dirty());
        EXPECT_TRUE(buffer->check_invariant());
    }
    set_text_digest_chunking_for_testing(0, 0, 0, 0);
    set_text_digest_hash_mask_for_testing(~uint64_t{0});
    EXPECT_GT(unchanged, 0);
}

// Chunks with equal hashes are only likely equal: with every hash colliding, a file whose start,
// end or both differ from the buffer's in text of the same length still reloads to what a fresh
// load gives, never to the buffer's stale text.
TEST_F(BufferFileState, ReloadNeverTakesEqualHashesForEqualText) {
    struct collision_case {
        const char* name;
        const char* before;
        const char* after;
        // The text the buffer keeps at its start: a differing start reloads the whole file.
        size_t kept_start;
    };
    const collision_case cases[] = {
        {"start", "abcd\nefgh\nijkl\nmnop\nqrst\n", "Xbcd\nefgh\nijkl\nmnop\nqrst\n", 0},
        {"end", "abcd\nefgh\nijkl\nmnop\nqrst\n", "abcd\nefgh\nij\nmnop\nqrsX\n", 10},
        {"start and end", "abcd\nefgh\nijkl\nmnop\nqrst\n", "Xbcd\nefgh\nij\nmnop\nqrsX\n", 0},
        {"middle", "abcd\nefgh\nijkl\nmnop\nqrst\n", "abcd\nefXh\nijkl\nmnop\nqrst\n", 0},
        {"one chunk", "abcd", "abXd", 0},
    };
    std::filesystem::path path = folder.path() / "collide";
    // Chunks of five code points here (no boundary but the longest chunk), so that the cases
    // know which chunks the digests pair.
    set_text_digest_chunking_for_testing(1, 63, 5, 5);
    set_text_digest_hash_mask_for_testing(0);
    for (const collision_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.before);
        SP<TextBuffer> buffer = load_now(path.string());
        SP<TextBufferSelection> view = buffer->add_selection_state();
        view->selection = RegionSet(SelectionRegion(1, 1));
        write_bytes(path, c.after);
        buffer->reload();
        ASSERT_FALSE(buffer->loading());
        EXPECT_EQ(buffer_text(*buffer), c.after);
        EXPECT_EQ(buffer->storage().text(), load_now(path.string())->storage().text());
        EXPECT_FALSE(buffer->is_dirty());
        EXPECT_TRUE(buffer->check_invariant());
        if (c.kept_start > 1) {
            // The start was compared equal: replaced in place, the caret stays.
            EXPECT_EQ(view->selection[0], SelectionRegion(1, 1));
        }
        buffer_test::hard_undo(*buffer);
        EXPECT_EQ(buffer_text(*buffer), c.before);
    }
    set_text_digest_hash_mask_for_testing(~uint64_t{0});
    set_text_digest_chunking_for_testing(0, 0, 0, 0);
}

// After the program's own save the file holds the buffer's text, and the digest describes it: the
// first change made outside after an edit and a save is found by the digests as after a load, and
// carets outside the changed middle stay.
TEST_F(BufferFileState, OutsideChangeAfterAnEditAndASaveReplacesOnlyTheMiddle) {
    std::filesystem::path path = folder.path() / "saved";
    std::string lines;
    for (int i = 0; i < 4000; ++i)
        lines += "line " + std::to_string(i) + " of the file\r\n";
    write_bytes(path, lines);
    SP<TextBuffer> buffer = load_now(path.string());
    auto digest_of = [](const SP<TextBuffer>& b) {
        return static_cast<FileBufferSource*>(b->source())->text_digest_for(*b);
    };
    const int64_t middle = buffer->size() / 2;
    buffer->insert(middle, U"typed ", true);
    EXPECT_EQ(digest_of(buffer), nullptr);
    std::string message;
    ASSERT_TRUE(buffer->save(encoding_undefined, save_options(), &message, nullptr)) << message;
    ASSERT_NE(digest_of(buffer), nullptr);
    EXPECT_TRUE(digest_of(buffer)->chunks == digest_of(load_now(path.string()))->chunks);

    SP<TextBufferSelection> view = buffer->add_selection_state();
    const int64_t near_end = buffer->size() - 3;
    RegionSet carets;
    carets.add(SelectionRegion(2, 2));
    carets.add(SelectionRegion(near_end, near_end));
    view->selection = carets;
    std::string changed = read_bytes(path);
    const size_t at = changed.find("line 2500 ");
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, 4, "LINE and more");
    write_bytes(path, changed);
    buffer->reload();
    ASSERT_FALSE(buffer->loading());
    EXPECT_EQ(buffer->storage().text(), load_now(path.string())->storage().text());
    EXPECT_FALSE(buffer->is_dirty());
    ASSERT_EQ(view->selection.size(), 2u);
    EXPECT_EQ(view->selection[0], SelectionRegion(2, 2));
    EXPECT_EQ(view->selection[1], SelectionRegion(near_end + 9, near_end + 9));
    buffer_test::hard_undo(*buffer);
    EXPECT_EQ(buffer->size(), near_end + 3);
}

// What a plain edit cannot stand for replaces the whole text as a load does: a file that now
// decodes with a loss, and one that is gone.
TEST_F(BufferFileState, ReloadThatCannotEditInPlaceReplacesTheWholeText) {
    std::filesystem::path path = folder.path() / "whole";
    log_capture quiet;
    write_bytes(path, "one\ntwo\n");
    SP<TextBuffer> buffer = load_now(path.string(), int32_t(encoding_utf8));
    write_bytes(path, "one\n\xff\xfe two\n");
    buffer->reload();
    EXPECT_EQ(buffer->source()->last_load_defect().kind, load_defect_lossy_decode);
    EXPECT_FALSE(buffer->is_dirty());
    EXPECT_TRUE(buffer->check_invariant());
    buffer_test::hard_undo(*buffer);
    EXPECT_EQ(buffer_text(*buffer), "one\ntwo\n");

    // Cancelled while the file is read, a reload in place leaves the text as it was, whole.
    write_bytes(path, "one\ntwo\n");
    SP<TextBuffer> kept = load_now(path.string());
    write_bytes(path, "one\ntwo\nthree\n");
    static_cast<FileBufferSource*>(kept->source())->set_load_synchronously(false);
    kept->reload(); // the reader pool is idle until the fixture's tear-down
    ASSERT_TRUE(kept->loading());
    EXPECT_EQ(buffer_text(*kept), "one\ntwo\n");
    kept->cancel_load();
    EXPECT_FALSE(kept->loading());
    EXPECT_EQ(buffer_text(*kept), "one\ntwo\n");
    EXPECT_EQ(kept->source()->last_load_defect().kind, load_defect_none);
    EXPECT_EQ(kept->undo_history().undo_stack.text_entry_count(), 0);

    SP<TextBuffer> gone = load_now(path.string());
    std::filesystem::remove(path);
    gone->reload();
    EXPECT_EQ(gone->size(), 0);
    EXPECT_FALSE(gone->loading());
    EXPECT_TRUE(gone->check_invariant());
}

TEST_F(BufferFileState, DroppingTheSourceCancelsTheLoad) {
    std::filesystem::path path = folder.path() / "slow";
    write_bytes(path, "never shown\n");
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    int loads = 0;
    buffer->add_load_callback(nullptr, [&] { ++loads; });
    // The reader pool is idle until the fixture starts it: the load stays in progress.
    buffer->load_from_source(std::make_unique<FileBufferSource>(path.string(), 0));
    ASSERT_TRUE(buffer->loading());

    buffer->set_source(nullptr);
    EXPECT_FALSE(buffer->loading());
    EXPECT_EQ(buffer->load_start_time(), 0);
    EXPECT_EQ(buffer->insert(0, U"typed", true), 5);

    // The cancelled job completes on its own without touching the buffer.
    start_file_reading(4);
    EXPECT_TRUE(pump.pump_until([] {
        file_reader_pool_state s = file_reader_pool_snapshot();
        return s.pending == 0 && s.running == 0;
    }));
    pump.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    EXPECT_EQ(buffer_text(*buffer), "typed");
    EXPECT_EQ(loads, 0);
    buffer->remove_listeners(nullptr);
}
