/*
 * Tests a folder list against real temporary directories, driven by a headless UI loop. Entries
 * are loaded from JSON and written back, filters are compared with what find prints, and a
 * randomly changed tree is compared with a python3 walk. The fixture holds the loop, the global
 * settings and the list under test. Scans finish while the loop runs, so a test calls settle() or
 * run_until() before it looks at rows. Rows are plain strings, "d rel" or "f rel", so the
 * catalogue, the outside tools and the mirror of notifications can be compared directly.
 */
#include "folder_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "digest_test_support.h"
#include "json.h"
#include "watch_test_support.h"

namespace {

namespace folder_fs = std::filesystem;

// The side bar's rows of a fully expanded folder, in the catalogue's order: each directory's
// sub-directories (each followed by its own rows), then its files. "d rel" or "f rel".
void folder_rows_of(const catalogue_dir& d, size_t root_size, std::vector<std::string>& out) {
    for (const auto& sub : d.sub_folders) {
        // The cut drops the root and the '/' after it: with root "/t/tree" (7 characters),
        // "/t/tree/a/b" becomes "a/b". The root must therefore have no trailing separator.
        out.push_back("d " + sub->path.to_string().substr(root_size + 1));
        folder_rows_of(*sub, root_size, out);
    }
    // Files come after the whole subtree of each sub-directory; folder_python_rows emits the same
    // order, and the vectors are compared element by element.
    for (const catalogue_file* f : d.files) {
        char_buffer b;
        out.push_back("f " + f->relative_path(b).to_string());
    }
}

// The root gets no row of its own. Its path length is handed down unchanged, so rows at any depth
// stay relative to the folder and not to their parent.
std::vector<std::string> folder_rows(const catalogue& cat) {
    std::vector<std::string> out;
    folder_rows_of(cat.root(), cat.root().path.size(), out);
    return out;
}

// python3's os.walk of the same tree in the same order and form. A link to a directory inside
// the tree is listed but not entered (the real directory owns its contents); other links to
// directories are followed.
std::vector<std::string> folder_python_rows(const std::string& root,
                                            const folder_fs::path& scratch) {
    // The walk works on bytes, so names that are not UTF-8 survive. The sort key is the
    // lower-cased name, then the name itself: "N1" and "n1" tie on the first part and "N1" wins on
    // the second. isdir follows links, so a link to a directory is sorted among the directories
    // and a dangling link among the files. Not entering links that lead back inside the tree is
    // what ends the recursion on loops.
    static const char* script = R"(
import os, sys
root = os.fsencode(sys.argv[1])
real_root = os.path.realpath(root)
key = lambda n: (n.lower(), n)
out = []
def walk(d, rel):
    names = os.listdir(d)
    dirs = sorted([n for n in names if os.path.isdir(os.path.join(d, n))], key=key)
    files = sorted([n for n in names if not os.path.isdir(os.path.join(d, n))], key=key)
    for n in dirs:
        p = os.path.join(d, n)
        r = rel + n
        out.append(b'd ' + r)
        target = os.path.realpath(p)
        inside = target == real_root or target.startswith(real_root + b'/')
        if os.path.islink(p) and inside:
            continue
        walk(p, r + b'/')
    for n in files:
        out.append(b'f ' + rel + n)
walk(root, b'')
sys.stdout.buffer.write(b'\0'.join(out))
)";
    folder_fs::path file = scratch / "walk.py";
    // The stream is a temporary, closed at the end of this statement, so the script is completely
    // on disk before python3 starts. The scratch directory must lie outside the walked tree, or
    // walk.py would turn up as a row.
    std::ofstream(file) << script;
    std::string out = watch_test::shell("python3 '" + file.string() + "' '" + root + "'");
    std::vector<std::string> rows;
    std::istringstream in(out);
    // Rows are split at NUL because a file name may hold a newline but not a NUL. Empty output
    // makes the first getline fail, so an empty tree gives no rows.
    for (std::string line; std::getline(in, line, '\0');)
        rows.push_back(line);
    return rows;
}

// Replays the catalogue's notifications on a plain set of rows.
class folder_mirror final : public file_change_listener {
public:
    explicit folder_mirror(std::string root) : m_root(std::move(root)) {}
    void on_file_added(const catalogue_file& f) override { rows.insert(file_row(f)); }
    void on_file_removed(const catalogue_file& f) override { rows.erase(file_row(f)); }
    void on_folder_added(const catalogue_dir& d) override { rows.insert(dir_row(d)); }
    // The directory reports to this listener before its own row goes. The prefix loop then erases
    // directory rows below it; file rows begin with "f " and so can leave only through
    // on_file_removed().
    void on_folder_removed(const catalogue_dir& d) override {
        d.report_removed(*this);
        std::string row = dir_row(d);
        rows.erase(row);
        // The closing '/' keeps siblings apart: removing "d a" erases "d a/b" but leaves "d ab".
        std::string prefix = "d " + row.substr(2) + "/";
        for (auto it = rows.begin(); it != rows.end();)
            it = it->starts_with(prefix) ? rows.erase(it) : std::next(it);
    }
    // A set, since notifications need not arrive in display order; the test turns the expected
    // rows into a set before comparing.
    std::set<std::string> rows;

private:
    std::string file_row(const catalogue_file& f) const {
        char_buffer b;
        return "f " + f.relative_path(b).to_string();
    }
    std::string dir_row(const catalogue_dir& d) const {
        return "d " + d.path.to_string().substr(m_root.size() + 1);
    }
    std::string m_root;
};

// EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
// function that returns one. A parse failure prints the text and the caller goes on with whatever
// the value holds.
value folder_json(const std::string& text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

std::string folder_to_json(const value& v) {
    char_buffer b;
    v.to_json(b);
    return std::string(b.data(), b.size());
}

// Creates the file or replaces its whole content. A path that cannot be opened is passed over
// without an error, which the random steps rely on when they hit a link to a directory.
void folder_write(const folder_fs::path& p, const std::string& bytes = "x") {
    std::ofstream(p, std::ios::binary) << bytes;
}

class FolderList : public ::testing::Test {
protected:
    // The list is null when a test has already dropped it. A time-out inside settle() returns from
    // settle() alone, so the folders are still removed afterwards.
    void TearDown() override {
        if (list) {
            settle();
            list->remove_all_folders();
        }
    }
    // Replaces the current list; a test that still needs the earlier one must hold its own
    // reference. The statuses of successive lists collect in the same vector.
    void make_list() {
        list = make_sp<folder_list>(loop.files(), global);
        list->on_status = [this](const std::string& s) { statuses.push_back(s); };
    }
    // Every folder's first scan and every rescan it asked for have finished.
    void settle() {
        // Two conditions, because a rescan after a settings change shows in busy():
        // FiltersAgreeWithFind expects it to be true right after notify_changed(). A null list is
        // not allowed here.
        ASSERT_TRUE(loop.run_until(
            [&] {
                if (list->pending_loads() != 0)
                    return false;
                for (const folder_list::folder& f : list->folders())
                    if (f.cat->busy())
                        return false;
                return true;
            },
            60000));
    }
    std::string root() const { return dir.path().string(); }

    // Members are destroyed in reverse order. The list keeps a plain pointer to the loop's file
    // system, so the loop must be declared before it and outlive it.
    digest_test::temp_folder dir;
    watch_test::headless_ui_loop loop;
    SP<settings> global = make_sp<settings>();
    SP<folder_list> list;
    std::vector<std::string> statuses;
};

} // namespace

// Folder entries read and written back: paths, names, patterns and the older form.
TEST_F(FolderList, EntriesReadAndWriteBack) {
    // "proj" and "Proj" differ only in letter case, for the row that expects them to be two
    // folders.
    folder_fs::create_directories(dir.path() / "proj" / "sub");
    folder_fs::create_directories(dir.path() / "other");
    folder_fs::create_directories(dir.path() / "Proj");
    const std::string base = root() + "/proj";
    struct entries_case {
        const char* what;
        std::string entries;
        std::string base;
        std::string written; // with the same base
    };
    // In the repeated path row, "sub" and "sub/" both become base + "/sub", so the second adds
    // nothing. "../Proj" lies beside the base and is written absolute, while "../proj" is the base
    // itself and is written ".". In the malformed row the number inside the pattern array costs
    // the whole key, and "no" is not a bool, so follow_symlinks keeps its default and is not
    // written.
    const std::vector<entries_case> cases = {
        {"the base itself, below it and elsewhere",
         R"([{"path": "."}, {"path": "sub"}, {"path": ")" + root() + R"(/other"}])", base,
         R"([{"path":"."},{"path":"sub"},{"path":")" + root() + R"(/other"}])"},
        {"trailing separators are cut; a session's paths stay absolute",
         R"([{"path": ")" + root() + R"(/other//"}])", "",
         R"([{"path":")" + root() + R"(/other"}])"},
        {"names, own patterns and follow_symlinks false are kept in key order",
         R"([{"path": "sub", "name": "Main", "follow_symlinks": false,
              "binary_file_patterns": ["*.bin"], "file_exclude_patterns": ["*.o"],
              "index_include_patterns": ["*.c"], "folder_include_patterns": ["src"]}])",
         base,
         R"([{"binary_file_patterns":["*.bin"],"file_exclude_patterns":["*.o"],)"
         R"("folder_include_patterns":["src"],"follow_symlinks":false,)"
         R"("index_include_patterns":["*.c"],"name":"Main","path":"sub"}])"},
        {"follow_symlinks true writes nothing", R"([{"path": "sub", "follow_symlinks": true}])",
         base, R"([{"path":"sub"}])"},
        {"malformed elements and keys are skipped or absent",
         R"([3, {"name": "x"}, {"path": 4}, {"path": ""}, {"path": "sub", "name": 5,
              "file_exclude_patterns": ["*.o", 1], "follow_symlinks": "no"}])",
         base, R"([{"path":"sub"}])"},
        {"a repeated path adds one folder; another letter case is another folder",
         R"([{"path": "sub"}, {"path": "sub/"}, {"path": "../Proj"}, {"path": "../proj"}])", base,
         R"([{"path":"sub"},{"path":")" + root() + R"(/Proj"},{"path":"."}])"},
        {"the older object form", R"({"mount_points": [")" + base + R"(", 7]})", base,
         R"([{"path":"."}])"},
        {"anything else adds nothing", R"("folders")", base, "[]"},
    };
    // Each case goes through two lists: the first reads the hand-written entries, the second reads
    // what the first wrote. Both must give the same text. The entries are written before any scan
    // has finished, as they depend on the folders alone.
    for (const entries_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_list();
        list->load_folders(folder_json(c.entries), substring(c.base));
        value out;
        list->write_folders(out, substring(c.base));
        EXPECT_EQ(folder_to_json(out), folder_to_json(folder_json(c.written)));
        // Written entries read back give the same folders.
        SP<folder_list> first = list;
        // settle() looks at the current list, so the first one has to be waited for before
        // make_list() puts another in its place.
        settle();
        make_list();
        list->load_folders(out, substring(c.base));
        value again;
        list->write_folders(again, substring(c.base));
        EXPECT_EQ(folder_to_json(again), folder_to_json(folder_json(c.written)));
        settle();
        list->remove_all_folders();
        first->remove_all_folders();
        // With the list null, TearDown has nothing left to wait for after the last case.
        list = nullptr;
    }
}

// The path of an entry: trailing separators go, but the root stays the root.
TEST_F(FolderList, EntryPathKeepsTheRoot) {
    struct path_case {
        const char* path;
        const char* base;
        const char* want;
    };
    // Cutting the separators of "/" or "//" must not leave an empty string, which would then be
    // joined to the base. An absolute path ignores the base. For "../..", "/home/p" goes up to
    // "/home" and then to "/".
    const path_case cases[] = {
        {"/", "", "/"},
        {"//", "", "/"},
        {"/", "/home/p", "/"},
        {"/src/", "", "/src"},
        {".", "/home/p", "/home/p"},
        {"a/b/", "/home/p", "/home/p/a/b"},
        {"..", "/home/p", "/home"},
        {"../..", "/home/p", "/"},
        {"/abs/x", "/home/p", "/abs/x"},
    };
    for (const path_case& c : cases)
        EXPECT_EQ(folder_entry_path(substring(c.path), substring(c.base)), c.want)
            << c.path << " under " << c.base;
}

// What a folder shows under the global and its own filters equals find with the matching -iname
// and -prune; binary patterns mark files instead of hiding them. A settings change that leaves
// the filters as they were rescans nothing.
TEST_F(FolderList, FiltersAgreeWithFind) {
    for (const char* d : {"src", "build", "src/build", "node_modules", "Docs"})
        folder_fs::create_directories(dir.path() / d);
    // Ten files. The upper-case endings and "Docs" meet lower-case patterns, so the filters must
    // ignore case as -iname does, and "build" stands at two depths to show that a folder pattern
    // works below the top level too.
    for (const char* f : {"a.c", "b.H", "x.o", "src/y.o", "src/main.c", "build/z.c",
                          "src/build/q.c", "node_modules/m.js", "img.PNG", "Docs/readme.md"})
        folder_write(dir.path() / f);
    struct filter_case {
        const char* what;
        std::vector<std::string> global_files, global_folders, global_binary;
        std::string own; // extra keys of the folder entry
        std::string find_shown;
        std::string find_binary;
    };
    // Traced on the ten files: excluding "build" and "node_modules" leaves seven. The own include
    // with the global "*.o" exclude leaves five: a.c, b.H, src/main.c, build/z.c and
    // src/build/q.c. The binary row still shows all ten and marks img.PNG, x.o and src/y.o.
    const std::vector<filter_case> cases = {
        {"no filters", {}, {}, {}, "", "-type f", "-false"},
        {"global file exclude", {"*.o"}, {}, {}, "", "-type f ! -iname '*.o'", "-false"},
        {"global folder exclude at any depth",
         {},
         {"build", "node_modules"},
         {},
         "",
         "\\( -iname build -o -iname node_modules \\) -prune -o -type f -print",
         "-false"},
        {"own include with the global exclude",
         {"*.o"},
         {},
         {},
         R"(, "file_include_patterns": ["*.c", "*.h"])",
         "-type f \\( -iname '*.c' -o -iname '*.h' \\) ! -iname '*.o'",
         "-false"},
        {"own folder exclude after the global one",
         {},
         {"node_modules"},
         {},
         R"(, "folder_exclude_patterns": ["docs"])",
         "\\( -iname node_modules -o -iname docs \\) -prune -o -type f -print",
         "-false"},
        {"binary: global and own patterns mark files",
         {},
         {},
         {"*.png"},
         R"(, "binary_file_patterns": ["*.o"])",
         "-type f",
         "-type f \\( -iname '*.png' -o -iname '*.o' \\)"},
    };
    auto find_set = [&](const std::string& expression) {
        std::set<std::string> out;
        std::string print = "-printf '%P\\0'";
        std::string e = expression;
        // In a -prune expression the action belongs to the right side of -o, so -print is replaced
        // where it stands; other expressions get the action appended. '%P' prints the path without
        // the leading "./", which is the form of the rows. "-false" never reaches the action and
        // gives an empty set.
        if (size_t at = e.find("-print"); at != std::string::npos)
            e.replace(at, 6, print);
        else
            e += " " + print;
        std::istringstream lines(watch_test::shell("cd '" + root() + "' && LC_ALL=C find . " + e));
        for (std::string line; std::getline(lines, line, '\0');)
            out.insert(line);
        return out;
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Patterns of the previous case must not leak into this one. The settings are filled
        // before the list is made, so the first scan already runs with them.
        global->clear();
        global->set("file_exclude_patterns", value::from_string_list(c.global_files));
        global->set("folder_exclude_patterns", value::from_string_list(c.global_folders));
        global->set("binary_file_patterns", value::from_string_list(c.global_binary));
        make_list();
        // The own keys start with ", " and are pasted behind the closed path string; an empty text
        // leaves an entry with just the path.
        list->load_folders(folder_json(R"([{"path": ")" + root() + "\"" + c.own + "}]"),
                           substring());
        settle();
        ASSERT_EQ(list->folders().size(), 1u);
        // A reference into the list's vector, good until remove_all_folders() below.
        const folder_list::folder& f = list->folders()[0];
        std::set<std::string> shown, binary;
        std::vector<std::string> rows = folder_rows(*f.cat);
        // find is asked for files only, so directory rows are left out of the comparison.
        for (const std::string& r : rows)
            if (r[0] == 'f')
                shown.insert(r.substr(2));
        // The lambda runs once and the loop keeps its returned vector alive. It walks the
        // catalogue itself because the row strings carry no flags.
        for (const catalogue_file* file : [&] {
                 std::vector<catalogue_file*> all;
                 std::function<void(const catalogue_dir&)> walk = [&](const catalogue_dir& d) {
                     all.insert(all.end(), d.files.begin(), d.files.end());
                     for (const auto& sub : d.sub_folders)
                         walk(*sub);
                 };
                 walk(f.cat->root());
                 return all;
             }()) {
            char_buffer b;
            if (file->flags & catalogue_flag_pattern)
                binary.insert(file->relative_path(b).to_string());
        }
        EXPECT_EQ(shown, find_set(c.find_shown));
        EXPECT_EQ(binary, find_set(c.find_binary));
        // The entry written back holds only the folder's own patterns.
        value out;
        list->write_folders(out, substring());
        // No case has "node_modules" among its own keys, but two have it in the global list, so
        // finding it here would mean that global patterns were written into the entry.
        EXPECT_EQ(folder_to_json(out).find("node_modules") != std::string::npos,
                  c.own.find("node_modules") != std::string::npos);
        // An unrelated setting changes no filter: nothing rescans.
        global->set("font_size", value::construct_int(12));
        global->notify_changed();
        // Asked before the loop runs again, so a rescan that had been started could not have
        // finished unseen.
        EXPECT_FALSE(f.cat->busy());
        list->remove_all_folders();
        list = nullptr;
    }

    // A global change re-applies the filters: the folder follows find again.
    global->clear();
    make_list();
    list->load_folders(folder_json(R"([{"path": ")" + root() + "\"}]"), substring());
    settle();
    global->set("file_exclude_patterns", value::from_string_list({"*.c"}));
    global->notify_changed();
    // The rescan must already be under way when notify_changed() returns; otherwise settle() could
    // return at once and the old rows would be compared. Of the ten files the four "*.c" ones go
    // and six stay.
    EXPECT_TRUE(list->folders()[0].cat->busy());
    settle();
    std::set<std::string> shown;
    for (const std::string& r : folder_rows(*list->folders()[0].cat))
        if (r[0] == 'f')
            shown.insert(r.substr(2));
    EXPECT_EQ(shown, find_set("-type f ! -iname '*.c'"));
}

// Random creates, renames, deletes, mkdir, rmdir and links in a real folder: after each batch the
// fully expanded rows equal python3's walk of the tree, and the notifications replayed on a
// mirror give the same rows.
TEST_F(FolderList, TreeFollowsTheDisk) {
    // The outside folder is a sibling of the tree: it is reached only through links, and its file
    // does not count in the first status text.
    folder_fs::path tree = dir.path() / "tree";
    folder_fs::path outside = dir.path() / "outside";
    folder_fs::create_directories(tree / "a");
    folder_fs::create_directories(outside / "deep");
    folder_write(outside / "deep" / "o.txt");
    folder_write(tree / "a" / "one.txt");
    // The byte 0xff never occurs in UTF-8, so this name must pass through catalogue, rows and walk
    // as raw bytes.
    folder_write(tree / std::string("bad\xff"
                                    "name"));
    make_list();
    ASSERT_TRUE(
        list->add_folder(substring(tree.string()), false, {}, {}, {}, {}, true, substring()));
    const folder_list::folder& f = list->folders()[0];
    folder_mirror mirror(tree.string());
    // Added before the loop runs, so the mirror hears the first scan as well and needs no starting
    // copy of the rows.
    f.cat->add_listener(&mirror);
    settle();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Added folder " + tree.string() + " (2 files)");

    // The seed makes the numbers repeat, but pick() applies them to lists in directory_iterator
    // order, which is unspecified, so another file system may see other steps.
    std::mt19937 rng(76);
    auto pick = [&](std::vector<folder_fs::path> from) {
        return from.empty() ? folder_fs::path() : from[rng() % from.size()];
    };
    // Links count as non-directories even when they lead to one. They are thus not entered, which
    // keeps loops from running forever. The tree itself is added to the directories, so that list
    // is never empty, and steps that move or delete must spare it.
    auto entries = [&](bool dirs) {
        std::vector<folder_fs::path> out;
        std::vector<folder_fs::path> todo = {tree};
        while (!todo.empty()) {
            folder_fs::path d = todo.back();
            todo.pop_back();
            for (const auto& e : folder_fs::directory_iterator(d)) {
                bool is_dir = e.is_directory() && !e.is_symlink();
                if (is_dir)
                    todo.push_back(e.path());
                if (is_dir == dirs)
                    out.push_back(e.path());
            }
        }
        if (dirs)
            out.push_back(tree);
        return out;
    };
    const char* names[] = {"n", "N", "m.c", "Zed", "x y", "k\xfe", "a"};
    int32_t next = 0;
    // The running number makes each name new, so creating never hits an existing entry. The 7 is
    // the length of names and must change with it.
    auto fresh_name = [&] { return names[rng() % 7] + std::to_string(next++); };
    for (int32_t batch = 0; batch < 8; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        for (int32_t step = 0; step < 6; ++step) {
            std::error_code ec;
            folder_fs::path in = pick(entries(true));
            switch (rng() % 8) {
            case 0:
            case 1:
                folder_write(in / fresh_name());
                break;
            case 2:
                folder_fs::create_directory(in / fresh_name(), ec);
                break;
            case 3: {
                folder_fs::path victim = pick(entries(false));
                if (!victim.empty())
                    folder_fs::remove(victim, ec);
                break;
            }
            case 4: {
                // Errors are ignored through ec: moving a directory below itself fails and leaves
                // the tree as it was.
                folder_fs::path from = pick(entries(rng() % 2 == 0));
                if (!from.empty() && from != tree)
                    folder_fs::rename(from, pick(entries(true)) / fresh_name(), ec);
                break;
            }
            case 5: {
                folder_fs::path victim = pick(entries(true));
                if (victim != tree)
                    folder_fs::remove_all(victim, ec);
                break;
            }
            case 6: {
                // A link to a file, to a directory of the tree (a loop when it is an ancestor),
                // outside the tree, or to nothing.
                folder_fs::path targets[] = {pick(entries(false)), pick(entries(true)), outside,
                                             dir.path() / "missing"};
                folder_fs::path target = targets[rng() % 4];
                if (!target.empty())
                    folder_fs::create_symlink(target, in / fresh_name(), ec);
                break;
            }
            default:
                // Rewrites an existing entry, or creates a file when there is none. Writing
                // through a link whose target is gone creates the target, so this step can add a
                // file too.
                folder_write(pick(entries(false)).empty() ? in / fresh_name()
                                                          : pick(entries(false)),
                             "changed");
                break;
            }
        }
        std::vector<std::string> want = folder_python_rows(tree.string(), dir.path());
        // The disk is quiet now, but the changes arrive through the loop, so the rows are polled
        // until they match the walk made once above.
        bool same = loop.run_until([&] { return folder_rows(*f.cat) == want; }, 30000);
        EXPECT_TRUE(same);
        if (!same) {
            std::vector<std::string> got = folder_rows(*f.cat);
            // Runs to the longer of the two lists, with "-" for the missing side, and reports just
            // the first difference, since one extra row shifts the rest.
            for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
                if (i >= got.size() || i >= want.size() || got[i] != want[i]) {
                    ADD_FAILURE() << "first difference at row " << i << ": got "
                                  << (i < got.size() ? got[i] : "-") << ", want "
                                  << (i < want.size() ? want[i] : "-");
                    break;
                }
            // Later batches would build on a wrong state and repeat the same failure.
            break;
        }
        settle();
        EXPECT_EQ(mirror.rows, std::set<std::string>(want.begin(), want.end()));
    }
    // The mirror is a local, while the catalogue lives on until TearDown removes the folders, so
    // it has to be taken off before it goes out of scope.
    f.cat->remove_listener(&mirror);
}
