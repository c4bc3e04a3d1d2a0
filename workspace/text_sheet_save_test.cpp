// Saving on real files in a temporary folder: the bytes are compared with what Python's codecs
// make of the expected text, and the file's mode, owner, link count and inode with stat(1).

#include "text_sheet_save.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "file_test_support.h"
#include "notification_manager.h"
#include "px_dialogs.h"
#include "settings.h"
#include "settings_loader.h"
#include "syntax_finder.h"
#include "syntax_finder_test_support.h"
#include "text_buffer_test_support.h"
#include "value.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;
using file_test::read_bytes;
using file_test::write_bytes;

// Wraps the text in single quotes so that the shell takes spaces, dollar signs and non-UTF-8 bytes
// literally. A single quote inside closes the string, adds an escaped quote and opens it again:
// a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Returns what the command writes to standard output. A pipe that cannot be opened gives an empty
// string and the exit status is dropped, so callers have to judge by the output itself.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

// The loop variable is unsigned so that a byte above 0x7f shifts to a digit index of 0 to 15 and
// not to a negative one: 0xe9 gives 14 and 9, so "e9".
std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Undoes to_hex() two digits at a time; "0a" becomes one newline byte. A lone last digit is
// ignored, and std::stoi throws where a pair does not begin with a hex digit.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each (UTF-8 text, codec name) encoded by Python's codecs, in one run of Python (its start-up
// dominates on a loaded machine).
std::vector<std::string> python_encode(const std::vector<std::pair<std::string, std::string>>& in,
                                       const fs::path& scratch) {
    // One line for each text: the codec, a space, the text in hex. Hex holds no white space, so a
    // text with "\r\n" in it still splits into two fields; an empty text would leave only one.
    std::string request;
    for (const auto& [text, codec] : in)
        request += codec + " " + to_hex(text) + "\n";
    write_bytes(scratch, request);
    // Decoding with "utf-8" keeps a leading BOM as the character U+FEFF, and "utf-16-le" adds none
    // of its own, so EF BB BF in the request comes back as FF FE. The script uses double quotes
    // only, because single quotes enclose it in the shell.
    std::string out = output_of(
        "python3 -c 'import sys\nfor line in sys.stdin:\n    codec, text = line.split()\n    "
        "print(bytes.fromhex(text).decode(\"utf-8\").encode(codec).hex())' < " +
        shell_quote(scratch.string()));
    fs::remove(scratch);
    std::vector<std::string> encoded;
    size_t at = 0;
    // print() ends each result with a newline, so the loop needs no case for an unfinished last
    // line. If Python stops at a bad text or codec, the result is shorter than `in`, which the
    // caller has to check.
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        encoded.push_back(from_hex(out.substr(at, end - at)));
    return encoded;
}

// stat runs without -L, so a symbolic link is described itself and not the file it points to.
// Trailing newlines go, so that results compare directly with literals.
std::string stat_of(const std::string& path, const char* format) {
    std::string out = output_of("stat -c " + shell_quote(format) + " " + shell_quote(path));
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Reading from standard input keeps the path out of the output; the first 64 characters are the
// digest in hex. A file that cannot be opened gives an empty string.
std::string sha256_of(const std::string& path) {
    return output_of("sha256sum < " + shell_quote(path)).substr(0, 64);
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The function installed by SetUp() captures nothing, so the messages go to a global. SetUp()
// clears it, and each errors() call empties it.
std::vector<std::string> g_error_boxes;

// Sends error reports to a vector in place of message boxes. The notification manager is given a
// queue that belongs to the fixture, and errors() runs what is due there before it reads the
// vector.
class TextSheetSave : public file_test::file_fixture {
protected:
    void SetUp() override {
        fs::permissions(folder.path(), fs::perms::all); // reachable as "nobody"
        set_error_box_function([](const char* m) { g_error_boxes.push_back(m); });
        set_notification_manager(&m_notes);
        g_error_boxes.clear();
    }
    // The installed pointers are taken back before the members die, otherwise the manager pointer
    // would outlast m_notes.
    void TearDown() override {
        px_end_dialog_script();
        set_notification_manager(nullptr);
        set_error_box_function(nullptr);
        file_test::file_fixture::TearDown();
    }
    // Runs the due work and hands over the messages gathered since the last call. The exchange
    // leaves the vector empty, so a second call straight after a first one reports only what is
    // new.
    std::vector<std::string> errors() {
        std::vector<work_queue_entry> due;
        int64_t next = 0;
        m_boxes.take_due(due, &next);
        for (work_queue_entry& entry : due)
            entry.item->run();
        return std::exchange(g_error_boxes, {});
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }

    // Declared before m_notes, which takes its address: members are destroyed in reverse order, so
    // the queue outlives the manager.
    work_queue m_boxes;
    NotificationManager m_notes{false, &m_boxes};
};

// Takes a value of any type, so that a test can also store something that is not a boolean.
SP<settings> atomic_setting(value v) {
    SP<settings> s = make_sp<settings>();
    s->set("atomic_save", std::move(v));
    return s;
}

} // namespace

TEST(TextSheetSaveSetting, AtomicSaveIsOnUnlessFalse) {
    EXPECT_TRUE(atomic_save_setting(nullptr));
    EXPECT_TRUE(atomic_save_setting(make_sp<settings>().get()));
    EXPECT_TRUE(atomic_save_setting(atomic_setting(value::construct_from_bool(true)).get()));
    // Only the boolean false turns atomic saving off. The string "false" and the integer 0 are
    // values of other types and leave it on, as a missing key and null settings do.
    EXPECT_TRUE(atomic_save_setting(atomic_setting(value::construct_from_cstring("false")).get()));
    EXPECT_TRUE(atomic_save_setting(atomic_setting(value::construct_int(0)).get()));
    EXPECT_FALSE(atomic_save_setting(atomic_setting(value::construct_from_bool(false)).get()));
}

// Each save keeps what the file was: its encoding, line endings, missing final newline, mode,
// owner and links.
TEST_F(TextSheetSave, SaveTableOnRealFiles) {
    enum class setup { none, mode_0600, mode_0755, owner_nobody, symbolic_link, hard_link, plain };
    struct save_case {
        const char* name;
        std::string text; // UTF-8, as the file holds it
        std::string codec;
        setup how;
        const char* settings_value; // "atomic_save": null, "false"
    };
    const save_case cases[] = {
        {"crlf", "a\r\nb\r\n", "utf-8", setup::none, nullptr},
        {"cp1252", "caf\xc3\xa9 \xe2\x82\xac\n", "cp1252", setup::none, nullptr},
        {"utf16le_bom", "\xef\xbb\xbfh\xc3\xa9llo\n", "utf-16-le", setup::none, nullptr},
        {"utf8_bom", "\xef\xbb\xbfh\xc3\xa9\n", "utf-8", setup::none, nullptr},
        {"no_final_newline", "abc", "utf-8", setup::none, nullptr},
        {"private", "secret\n", "utf-8", setup::mode_0600, nullptr},
        {"script", "#!/bin/sh\n", "utf-8", setup::mode_0755, nullptr},
        {"theirs", "theirs\n", "utf-8", setup::owner_nobody, nullptr},
        {"through_link", "linked\n", "utf-8", setup::symbolic_link, nullptr},
        {"two_names", "shared\n", "utf-8", setup::hard_link, nullptr},
        {"in_place", "plain\n", "utf-8", setup::plain, "false"},
        {"name_caf\xe9_not_utf8", "bytes of the name\n", "utf-8", setup::none, nullptr},
    };
    // Two requests for each row, first the bytes the file starts with, then the bytes expected
    // after the edit. The second loop reads them back in this order.
    std::vector<std::pair<std::string, std::string>> requests;
    for (const save_case& c : cases) {
        // The BOM stays first: the inserted X goes after it.
        std::string edited = c.text;
        edited.insert(edited.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0, "X");
        requests.emplace_back(c.text, c.codec);
        requests.emplace_back(edited, c.codec);
    }
    std::vector<std::string> encoded = python_encode(
        requests, folder.path().parent_path() / (folder.path().filename().string() + ".codecs"));
    // Must stop the test here: the loop below indexes `encoded` without a check of its own.
    ASSERT_EQ(encoded.size(), requests.size());
    size_t row = 0;
    for (const save_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entries are taken before a row can be skipped. Otherwise, without root, the row
        // after "theirs" would be compared with the bytes of "theirs".
        const std::string& old_bytes = encoded[row++];
        const std::string& new_bytes = encoded[row++];
        if (c.how == setup::owner_nobody && geteuid() != 0)
            continue; // only root can give a file away
        std::string target = path(c.name);
        // `opened` is the path that is loaded and saved, `target` the file whose bytes and status
        // are checked. They differ only in the symbolic link row.
        std::string opened = target;
        write_bytes(target, old_bytes);
        if (c.how == setup::mode_0600)
            chmod(target.c_str(), 0600);
        if (c.how == setup::mode_0755)
            chmod(target.c_str(), 0755);
        if (c.how == setup::owner_nobody) {
            ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
            chmod(target.c_str(), 0640);
        }
        if (c.how == setup::symbolic_link) {
            opened = path(std::string(c.name) + ".link");
            // The link holds just the file's name, which resolves because the link lies in the
            // same folder.
            ASSERT_EQ(symlink(c.name, opened.c_str()), 0);
        }
        if (c.how == setup::hard_link) {
            ASSERT_EQ(link(target.c_str(), path(std::string(c.name) + ".second").c_str()), 0);
        }
        // Mode, owner id, link count and inode. The inode comes last so that the last space splits
        // the text: "600 0 1 42" gives "600 0 1", which must be kept, and " 42", which is compared
        // separately.
        std::string before = stat_of(target, "%a %u %h %i");

        SP<TextBuffer> buffer = buffer_test::load_now(opened);
        // Offset 0 of the buffer is behind a BOM, since the expected bytes have the BOM first and
        // the X after it.
        buffer->insert(0, U"X", true);
        // The row's string is only tested for null and never parsed: a non-null one stores the
        // boolean false.
        SP<settings> view = c.settings_value ? atomic_setting(value::construct_from_bool(false))
                                             : make_sp<settings>();
        ASSERT_TRUE(save_buffer_reporting(*buffer, view.get(), nullptr, encoding_undefined));
        EXPECT_FALSE(buffer->is_dirty());

        EXPECT_EQ(read_bytes(target), new_bytes);

        std::string after = stat_of(target, "%a %u %h %i");
        std::string kept = before.substr(0, before.rfind(' '));
        EXPECT_EQ(after.substr(0, after.rfind(' ')), kept);
        // An unchanged inode means that the file was written in place. That is expected with
        // atomic saving off, and for a file with two names, where a new inode would leave the
        // second name with the old text. The other rows expect a new inode.
        bool same_inode = c.how == setup::hard_link || c.how == setup::plain;
        EXPECT_EQ(after.substr(after.rfind(' ')) == before.substr(before.rfind(' ')), same_inode)
            << before << " -> " << after;
        if (c.how == setup::symbolic_link) {
            EXPECT_EQ(stat_of(opened, "%F"), "symbolic link");
        }
        if (c.how == setup::hard_link) {
            EXPECT_EQ(read_bytes(path(std::string(c.name) + ".second")), read_bytes(target));
        }
        // The status names the path as it was opened, so the link and not its target, and adds the
        // encoding only when the buffer's storage has a nonzero one.
        EXPECT_EQ(
            m_notes.status(),
            "Saved " + opened +
                (buffer->storage().encoding != 0
                     ? std::string(" (") +
                           encoding_name(static_cast<encoding_id>(buffer->storage().encoding)) + ")"
                     : std::string()));
    }
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(px_unanswered_dialogs(), 0);
    for (const std::string& name : names_in(folder.path()))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

namespace {

// Runs `body` with the effective user "nobody" when we are root (so that permission checks
// apply), and as ourselves otherwise.
template <class F> void as_unprivileged(F body) {
    // Only the effective user changes. The real user stays root, which is what allows the switch
    // back afterwards.
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(seteuid(65534), 0);
    }
    body();
    // An ASSERT that fails inside `body` returns from the lambda only, so control still arrives
    // here and root is restored for the tests that follow.
    if (root) {
        ASSERT_EQ(seteuid(0), 0);
    }
}

} // namespace

// A write-protected file asks before it is overwritten; Cancel reports the first error and
// leaves the file and the dirty sheet alone, OK overwrites a file of one's own.
TEST_F(TextSheetSave, WriteProtectedFileAsksFirst) {
    // Who owns what decides the outcome. As root, "protected" stays root's and "mine" goes to the
    // user that does the saving; otherwise both files are our own and read-only.
    std::string theirs = path("protected");
    write_bytes(theirs, "old\n");
    chmod(theirs.c_str(), geteuid() == 0 ? 0644 : 0444); // root's file: nobody may not write it
    std::string mine = path("mine");
    write_bytes(mine, "mine\n");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    }
    chmod(mine.c_str(), 0444);
    SP<TextBuffer> protected_buffer = buffer_test::load_now(theirs);
    SP<TextBuffer> own_buffer = buffer_test::load_now(mine);
    protected_buffer->insert(0, U"X", true);
    own_buffer->insert(0, U"X", true);
    std::string old_sha = sha256_of(theirs);

    // Each starts as the opposite of what is expected, so the test also fails if the body never
    // runs.
    bool cancelled_result = true;
    bool overwritten_result = false;
    // The answers are used up in order, so the first save has to be the one that gets cancelled.
    px_script_dialogs({{px_response_closed, {}}, {px_response_yes, {}}});
    as_unprivileged([&] {
        cancelled_result = save_buffer_reporting(*protected_buffer, nullptr, nullptr, 0);
        overwritten_result = save_buffer_reporting(*own_buffer, nullptr, nullptr, 0);
    });
    EXPECT_FALSE(cancelled_result);
    EXPECT_TRUE(overwritten_result);

    const std::vector<px_dialog_call>& calls = px_scripted_dialog_calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "ok_cancel");
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"title=File is write-protected",
                                        "message=Overwrite write-protected file\n " + theirs + "?",
                                        "button=Overwrite"}));
    EXPECT_EQ(sha256_of(theirs), old_sha);
    EXPECT_TRUE(protected_buffer->is_dirty());
    // One message for two saves: the cancelled save reports its error, and the confirmed one
    // reports nothing.
    std::vector<std::string> shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to save " + theirs + "\nError: ", 0), 0u) << shown[0];

    EXPECT_EQ(read_bytes(mine), "Xmine\n");
    EXPECT_FALSE(own_buffer->is_dirty());
    // The exact set of names also shows that neither save left a temporary file behind.
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"protected", "mine"}));
}

// A file replaced by a directory, and a disk that cannot hold the new text (a 64 KiB tmpfs, or
// the file-size limit where mounting is not allowed): the error is reported, the old bytes stay
// and nothing is left beside them, atomic or not.
TEST_F(TextSheetSave, FailedWritesKeepTheOldBytes) {
    std::string gone = path("gone");
    write_bytes(gone, "old\n");
    SP<TextBuffer> buffer = buffer_test::load_now(gone);
    buffer->insert(0, U"X", true);
    // The buffer still refers to the path, which now holds a directory. The file inside shows that
    // the failed save neither emptied the directory nor put anything into it.
    fs::remove(gone);
    fs::create_directory(gone);
    write_bytes(gone + "/inside", "kept");
    EXPECT_FALSE(save_buffer_reporting(*buffer, nullptr, nullptr, 0));
    EXPECT_TRUE(buffer->is_dirty());
    EXPECT_EQ(names_in(gone), (std::set<std::string>{"inside"}));
    std::vector<std::string> shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to save " + gone + "\nError: ", 0), 0u) << shown[0];

    fs::path small = folder.path() / "small";
    fs::create_directory(small);
    // Mounting is tried only as root, and a mount that fails counts as not mounted, so the size
    // limit below takes over.
    bool mounted = geteuid() == 0 && std::system(("mount -t tmpfs -o size=64k tmpfs " +
                                                  shell_quote(small.string()) + " 2>/dev/null")
                                                     .c_str()) == 0;
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // 204800 characters of one byte each in UTF-8, well over the 65536 bytes that either limit
    // allows.
    std::u32string big(200 * 1024, U'x');
    for (bool atomic : {true, false}) {
        SCOPED_TRACE(atomic ? "atomic" : "in place");
        std::string target = (small / (atomic ? "a" : "b")).string();
        write_bytes(target, "old content\n");
        std::string old_sha = sha256_of(target);
        SP<TextBuffer> full = buffer_test::load_now(target);
        full->insert(0, usubstring(big), true);
        SP<settings> view = atomic_setting(value::construct_from_bool(atomic));
        if (!mounted) {
            // By default this signal ends the process when a write passes the limit. Ignored, it
            // lets the write fail with an error that the save can report.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = old_limit;
            // Only the soft limit goes down. The hard one stays, so the old limit can be set again
            // without privileges.
            limit.rlim_cur = 64 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        bool saved = save_buffer_reporting(*full, view.get(), nullptr, 0);
        // Restored before the checks, because the limit holds for the whole process and for the
        // commands it starts.
        if (!mounted)
            setrlimit(RLIMIT_FSIZE, &old_limit);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(full->is_dirty());
        // Holds for the in-place round too: a write that does not fit must not cost the old text.
        EXPECT_EQ(sha256_of(target), old_sha);
        shown = errors();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Unable to save " + target + "\nError: ", 0), 0u) << shown[0];
    }
    EXPECT_EQ(names_in(small), (std::set<std::string>{"a", "b"}));
    // Unmounted only after the names were read, as the files vanish with the mount.
    if (mounted) {
        EXPECT_EQ(std::system(("umount " + shell_quote(small.string())).c_str()), 0);
    }
    EXPECT_EQ(px_unanswered_dialogs(), 0);
}

// A buffer that could not read its file exactly asks before replacing it: Cancel reports and
// keeps the file, OK writes the buffer's text.
TEST_F(TextSheetSave, IncompleteLoadAsksBeforeReplacing) {
    std::string target = path("lossy");
    // The bytes FF and FE occur nowhere in valid UTF-8, and the encoding is forced below, so the
    // load cannot be exact.
    write_bytes(target, "ok \xff\xfe bytes\n");
    std::string old_sha = sha256_of(target);
    SP<TextBuffer> buffer = buffer_test::load_now(target, encoding_utf8);
    ASSERT_NE(buffer->source()->last_load_defect().kind, load_defect_none);
    errors(); // the load's own report
    buffer->insert(0, U"X", true);

    px_script_dialogs({{px_response_closed, {}}, {px_response_yes, {}}});
    EXPECT_FALSE(save_buffer_reporting(*buffer, nullptr, nullptr, 0));
    EXPECT_EQ(sha256_of(target), old_sha);
    EXPECT_TRUE(buffer->is_dirty());
    std::vector<std::string> shown = errors();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Unable to save " + target + "\nError: " + target, 0), 0u) << shown[0];

    EXPECT_TRUE(save_buffer_reporting(*buffer, nullptr, nullptr, 0));
    EXPECT_NE(sha256_of(target), old_sha);
    // Only the start is compared; the test leaves open what the unreadable bytes become.
    EXPECT_EQ(read_bytes(target).substr(0, 4), "Xok ");
    EXPECT_FALSE(buffer->is_dirty());

    const std::vector<px_dialog_call>& calls = px_scripted_dialog_calls();
    ASSERT_EQ(calls.size(), 2u);
    // Both saves must have asked: a cancelled question does not count as an answer for the next
    // save. The message between title and button is not compared.
    for (const px_dialog_call& call : calls) {
        EXPECT_EQ(call.kind, "ok_cancel");
        ASSERT_EQ(call.arguments.size(), 3u);
        EXPECT_EQ(call.arguments[0], "title=File was not read exactly");
        EXPECT_EQ(call.arguments[2], "button=Save");
    }
    EXPECT_TRUE(errors().empty());
}

// One filter per syntax with visible extensions, sorted by name (bytes, a prefix first), then by
// the extension lists.
TEST(TextSheetSaveFilters, BuildFileDialogFilters) {
    finder_test::packages files;
    files.syntax("Packages/Py/Python.lumarin-syntax", {"Python", "source.python", {"py", "pyw"}});
    // A syntax without a name is listed under its file's stem, here "Nameless".
    files.syntax("Packages/Stem/Nameless.lumarin-syntax", {"", "source.nameless", {"nl"}});
    files.syntax("Packages/Ini/Ini.lumarin-syntax", {"Ini", "source.ini", {"ini"}});
    // A hidden extension must not show up, so the filter stays "Ini: ini". Conf below has no
    // extensions at all and gets no filter.
    files.write("Packages/Ini/Ini.lumarin-settings", R"({"hidden_extensions": ["cfg"]})");
    files.syntax("Packages/Conf/Conf.lumarin-syntax", {"Conf", "source.conf", {}});
    // Two syntaxes with one name stay two filters. "zz" comes before "zz a" because a list that is
    // a prefix sorts first, although A's path precedes B's; inside a filter the extensions keep
    // their given order.
    files.syntax("Packages/B/Same.lumarin-syntax", {"Same", "source.same.b", {"zz"}});
    files.syntax("Packages/A/Same.lumarin-syntax", {"Same", "source.same.a", {"zz", "a"}});
    files.syntax("Packages/Ab/Ab.lumarin-syntax", {"Ab", "source.ab", {"ab"}});
    files.syntax("Packages/Abc/Abc.lumarin-syntax", {"Abc", "source.abc", {"abc"}});
    // Sorting goes by bytes, so the lower-case "abc" lands behind "Same" and not beside "Abc".
    files.syntax("Packages/Lower/Lower.lumarin-syntax", {"abc", "source.lower", {"lo"}});
    files.mount();
    settings_loader loader(&files.tree, nullptr);
    SyntaxFinder finder(&files.tree, &loader);

    std::vector<px_file_filter> filters = build_file_dialog_filters(finder);
    std::vector<std::string> shown;
    for (const px_file_filter& f : filters) {
        std::string line = f.name + ":";
        for (const std::string& e : f.extensions)
            line += " " + e;
        shown.push_back(line);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Ab: ab", "Abc: abc", "Ini: ini", "Nameless: nl",
                                        "Python: py pyw", "Same: zz", "Same: zz a", "abc: lo"}));
}
