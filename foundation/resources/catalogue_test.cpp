#include "catalogue.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "file_system.h"
#include "log.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;
using watch_test::shell;

// One line per entry: "d PATH" for a folder, "f SIZE TIME PATH" for a file (TIME in FILETIME
// units), PATH relative to the root.
using listing = std::set<std::string>;

std::string file_line(int64_t size, int64_t time, const std::string& path) {
    return "f " + std::to_string(size) + " " + std::to_string(time) + " " + path;
}

std::string relative_to(const std::string& root, substring path) {
    return path.to_string().substr(root.size() + 1);
}

void dump(const catalogue_dir& d, const std::string& root, listing& out) {
    for (const catalogue_file* f : d.files)
        out.insert(file_line(f->size, f->modification_time,
                             (d.parent ? relative_to(root, d.path) + "/" : std::string()) +
                                 f->name.to_string()));
    for (const auto& s : d.sub_folders) {
        out.insert("d " + relative_to(root, s->path));
        dump(*s, root, out);
    }
}

listing dump(const catalogue& cat) {
    listing out;
    dump(cat.root(), cat.root().path.to_string(), out);
    return out;
}

// find's view of the tree, in the same form (a link to a folder counts as a folder; a dangling
// link as a file with the link's own size and time, as the catalogue lists it).
listing find_listing(const std::string& root, const std::string& options = "") {
    listing out;
    std::istringstream lines(shell("LC_ALL=C find " + options + " '" + root +
                                   "' -mindepth 1 -printf '%Y %s %T@ %P\\0'"));
    for (std::string line; std::getline(lines, line, '\0');) {
        std::istringstream fields(line);
        std::string type, size, time;
        fields >> type >> size >> time;
        std::string path = line.substr(type.size() + size.size() + time.size() + 3);
        if (type == "d") {
            out.insert("d " + path);
            continue;
        }
        // seconds.fraction -> 100 ns units since 1601
        size_t dot = time.find('.');
        int64_t seconds = std::stoll(time.substr(0, dot));
        std::string fraction = dot == std::string::npos ? "" : time.substr(dot + 1);
        fraction = (fraction + "0000000").substr(0, 7);
        out.insert(file_line(std::stoll(size),
                             filetime_from_unix(seconds, 0) + std::stoll(fraction), path));
    }
    return out;
}

std::string first_difference(const listing& a, const listing& b) {
    std::vector<std::string> only_a, only_b;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    return "catalogue only: " + (only_a.empty() ? std::string("-") : only_a[0]) + " (" +
           std::to_string(only_a.size()) +
           ")  find only: " + (only_b.empty() ? std::string("-") : only_b[0]) + " (" +
           std::to_string(only_b.size()) + ")";
}

struct loaded_flag final : public catalogue_loaded_callback {
    explicit loaded_flag(int* count) : m_count(count) {}
    void on_loaded(catalogue&) override { ++*m_count; }
    int* m_count;
};

// Replays the change events on a plain set: no addition of a present entry, no removal of an
// absent one.
class shadow_listener final : public file_change_listener {
public:
    explicit shadow_listener(std::string root) : m_root(std::move(root)) {}
    void on_file_added(const catalogue_file& f) override {
        if (!m_entries.insert(key(f)).second)
            ++faults;
    }
    void on_file_removed(const catalogue_file& f) override {
        if (!m_entries.erase(key(f)))
            ++faults;
    }
    void on_file_modified(const catalogue_file& f) override {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const std::string& e) {
            return e[0] == 'f' && e.ends_with(" " + path_of(f));
        });
        if (it == m_entries.end()) {
            ++faults;
            return;
        }
        m_entries.erase(it);
        m_entries.insert(key(f));
    }
    void on_folder_added(const catalogue_dir& d) override {
        if (!m_entries.insert("d " + relative_to(m_root, d.path)).second)
            ++faults;
    }
    void on_folder_removed(const catalogue_dir& d) override {
        d.report_removed(*this);
        std::string prefix = relative_to(m_root, d.path);
        if (!m_entries.erase("d " + prefix))
            ++faults;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->starts_with("d " + prefix + "/"))
                it = m_entries.erase(it);
            else
                ++it;
        }
    }
    const listing& entries() const { return m_entries; }
    void seed(listing entries) { m_entries = std::move(entries); }
    int faults = 0;

private:
    std::string path_of(const catalogue_file& f) const {
        char_buffer b;
        return f.relative_path(b).to_string();
    }
    std::string key(const catalogue_file& f) const {
        return file_line(f.size, f.modification_time, path_of(f));
    }
    std::string m_root;
    listing m_entries;
};

using watch_test::log_capture;

class CatalogueTest : public ::testing::Test {
protected:
    void TearDown() override {
        set_directory_watching_enabled(true);
        set_directory_flood_rule(directory_flood_default_changes, directory_flood_default_check_ms);
    }

    SP<catalogue> open(const std::string& root, bool follow_links = true,
                       bool wait_for_watches = true) {
        int loaded = 0;
        SP<catalogue> cat = make_sp<catalogue>(
            m_loop.files(), root, include_exclude_filter(), include_exclude_filter(),
            std::vector<file_pattern>(), follow_links, std::make_unique<loaded_flag>(&loaded), 1);
        EXPECT_TRUE(m_loop.run_until([&] { return loaded == 1; }, 60000));
        // Rescans queued by the first scan (a real folder taking over from a link) finish too.
        EXPECT_TRUE(m_loop.run_until([&] { return !cat->busy(); }, 60000));
        if (wait_for_watches && cat->watcher()) {
            size_t want = watch_test::find_directory_inodes(root).size();
            m_loop.run_until([&] { return cat->watcher()->watched_directory_count() >= want; });
        }
        return cat;
    }
    // Runs the loop until the catalogue equals find (at most `limit_ms`: generous, since tests run
    // side by side on a loaded machine and the limit only matters when the trees never agree).
    bool converges(const catalogue& cat, const std::string& root, int limit_ms = 30000) {
        // find runs only once the catalogue is idle: merging goes a few milliseconds per turn,
        // and a listing of the whole tree at every turn would starve it.
        if (m_loop.run_until([&] { return !cat.busy() && dump(cat) == find_listing(root); },
                             limit_ms))
            return true;
        // What differs, for the failure's report.
        EXPECT_EQ(dump(cat), find_listing(root));
        return false;
    }
    void close(SP<catalogue>& cat) {
        m_loop.run_until([&] { return !cat->busy(); });
        cat = nullptr;
    }
    std::string root() const { return m_dir.path().string(); }
    fs::path at(const std::string& relative) const { return m_dir.path() / relative; }

    digest_test::temp_folder m_dir;
    watch_test::headless_ui_loop m_loop;
};

void make_tree(const fs::path& root, uint32_t seed, int folders, int files) {
    std::mt19937 rng(seed);
    std::vector<fs::path> dirs = {root};
    const char* names[] = {"a", "B",  "b",    "readme", "Readme", "README.md", "x.c",
                           "é", "_z", "Zeta", "zeta",   "1",      "10",        "2"};
    for (int i = 0; i < folders; ++i) {
        fs::path parent = dirs[rng() % dirs.size()];
        fs::path d =
            parent / (std::string(names[rng() % std::size(names)]) + std::to_string(i % 7));
        fs::create_directories(d);
        dirs.push_back(d);
    }
    for (int i = 0; i < files; ++i) {
        fs::path f = dirs[rng() % dirs.size()] /
                     (std::string(names[rng() % std::size(names)]) + "." + std::to_string(i));
        std::ofstream(f) << std::string(rng() % 3000, 'x');
    }
    // A name that is not UTF-8.
    std::ofstream(root / "\xff\xfe-bytes") << "raw";
}

} // namespace

TEST_F(CatalogueTest, FirstScanEqualsFindOnGeneratedTrees) {
    make_tree(m_dir.path() / "gen", 141, 300, 3000);
    shell("cp -rL --preserve=timestamps /usr/share/doc '" + root() + "/doc' 2>/dev/null");
    SP<catalogue> cat = open(root());
    listing ours = dump(*cat);
    listing theirs = find_listing(root());
    EXPECT_EQ(ours, theirs) << first_difference(ours, theirs);
    EXPECT_EQ(cat->root().file_count,
              static_cast<int32_t>(std::count_if(
                  theirs.begin(), theirs.end(), [](const std::string& l) { return l[0] == 'f'; })));

    // Sibling order: ASCII letters folded, ties by bytes, as Python sorts (lower(bytes), bytes).
    std::string names;
    std::function<void(const catalogue_dir&)> walk = [&](const catalogue_dir& d) {
        std::string line;
        for (const auto& s : d.sub_folders)
            names += s->name().to_string() + '\0';
        names += '\n';
        for (const catalogue_file* f : d.files)
            names += f->name.to_string() + '\0';
        names += '\n';
        for (const auto& s : d.sub_folders)
            walk(*s);
    };
    walk(cat->root());
    std::string script = (m_dir.path() / "order.py").string();
    std::ofstream(script) << "import sys\n"
                             "for line in sys.stdin.buffer.read().split(b'\\n'):\n"
                             "    names = [n for n in line.split(b'\\0') if n]\n"
                             "    if names != sorted(names, key=lambda n: (n.lower(), n)):\n"
                             "        print('unsorted', names)\n";
    std::string input = (m_dir.path() / "names").string();
    std::ofstream(input, std::ios::binary) << names;
    EXPECT_EQ(shell("/usr/bin/python3 '" + script + "' < '" + input + "'"), "");

    // The watches are exactly the tree's folders; none remain once the catalogue is gone.
    EXPECT_EQ(watch_test::watched_inodes(), watch_test::find_directory_inodes(root()));
    close(cat);
    EXPECT_TRUE(watch_test::watched_inodes().empty());
}

TEST_F(CatalogueTest, LinkedFoldersAreListedOnce) {
    digest_test::temp_folder outside;
    fs::create_directories(outside.path() / "lib" / "deep");
    std::ofstream(outside.path() / "lib" / "deep" / "x.h") << "x";
    std::ofstream(outside.path() / "lib" / "y.h") << "yy";
    fs::create_directories(at("z/y/src/inner"));
    std::ofstream(at("z/y/src/inner/a.c")) << "a";
    fs::create_directory_symlink(outside.path() / "lib", at("lib_link"));
    // Met a level before the real folder, which then takes over from it.
    fs::create_directory_symlink(at("z/y/src"), at("a_link"));
    fs::create_directory_symlink(at("z/y/src"), at("z/y/src_link")); // met after the real one
    fs::create_directory_symlink("..", at("z/y/src/inner/up"));      // a loop to an ancestor
    fs::create_symlink(at("nowhere"), at("dangling"));
    log_capture logged;
    SP<catalogue> cat = open(root());

    // Every real file once, wherever it was found.
    std::set<std::string> ours;
    std::vector<catalogue_file*> files;
    cat->root().collect_files(files);
    for (catalogue_file* f : files) {
        char_buffer b;
        char resolved[PATH_MAX];
        if (!realpath(f->full_path(b).to_string().c_str(), resolved)) {
            // A dangling link is listed as the link itself; find -L has no file for it.
            EXPECT_TRUE(f->flags & file_info::flag_link) << b.to_string();
            continue;
        }
        EXPECT_TRUE(ours.insert(resolved).second) << resolved << " listed twice";
    }
    std::set<std::string> theirs;
    std::istringstream lines(
        shell("find -L '" + root() + "' -type f -exec realpath {} + 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        theirs.insert(line);
    EXPECT_EQ(ours, theirs);
    EXPECT_TRUE(logged.has("has been seen before, skipping (using inode) previous path: "));
    EXPECT_TRUE(
        logged.has("scan: symlink to " + root() + "/z/y/src has been seen before, superseding"));
    EXPECT_EQ(cat->find_dir(root() + "/a_link")->alias_of, cat->find_dir(root() + "/z/y/src"));
    // The link target outside the tree is watched too.
    std::multiset<unsigned long> want = watch_test::find_directory_inodes(root());
    for (unsigned long ino : watch_test::find_directory_inodes((outside.path() / "lib").string()))
        want.insert(ino);
    auto as_set = [](const std::multiset<unsigned long>& m) {
        return std::set<unsigned long>(m.begin(), m.end());
    };
    m_loop.run_until([&] { return as_set(watch_test::watched_inodes()) == as_set(want); });
    ASSERT_EQ(as_set(watch_test::watched_inodes()), as_set(want));
    std::ofstream(outside.path() / "lib" / "deep" / "new.h") << "n";
    EXPECT_TRUE(m_loop.run_until([&] { return cat->find_file(root() + "/lib_link/deep/new.h"); }));
    close(cat);

    // With links not followed nothing below a linked folder is listed.
    SP<catalogue> plain = open(root(), false);
    EXPECT_EQ(plain->find_dir(root() + "/lib_link"), nullptr);
    EXPECT_EQ(plain->find_dir(root() + "/a_link"), nullptr);
    EXPECT_NE(plain->find_dir(root() + "/z/y/src/inner"), nullptr);
    close(plain);
}

TEST_F(CatalogueTest, MutationsAreFollowedAndEventsReplayToTheSameTree) {
    make_tree(m_dir.path(), 7, 20, 100);
    SP<catalogue> cat = open(root());
    shadow_listener shadow(root());
    // The shadow starts from the first scan, then lives on events alone.
    shadow.seed(dump(*cat));
    cat->add_listener(&shadow);
    const std::string r = "'" + root() + "'";
    const std::vector<std::string> steps = {
        "touch " + r + "/new.txt",
        "echo more >> " + r + "/new.txt",
        "mv " + r + "/new.txt " + r + "/renamed.txt",
        "mkdir -p " + r + "/a/b/c && echo 1 > " + r + "/a/b/c/f1 && echo 22 > " + r + "/a/b/f2",
        "mv " + r + "/a/b " + r + "/moved_b",
        "echo 333 > " + r + "/moved_b/c/f3",
        "mv " + r + "/renamed.txt " + r + "/RENAMED.txt",
        "mkdir " + r + "/case && mv " + r + "/case " + r + "/Case",
        "ln -s .. " + r + "/moved_b/loop",
        "rm -r " + r + "/moved_b",
        "mkdir " + r + "/swap && echo x > " + r + "/swap/in && rm -r " + r +
            "/swap && echo file > " + r + "/swap",
        "burst", // 10,000 files in 1,000 new folders, made in this process
        "rm -r " + r + "/burst*",
    };
    for (const std::string& step : steps) {
        SCOPED_TRACE(step);
        if (step == "burst") {
            for (int d = 0; d < 1000; ++d) {
                fs::path folder = at("burst" + std::to_string(d));
                fs::create_directory(folder);
                for (int f = 0; f < 10; ++f)
                    std::ofstream(folder / ("f" + std::to_string(f)));
            }
        } else {
            shell(step);
        }
        bool same = converges(*cat, root(), step == "burst" ? 90000 : 30000);
        listing ours = dump(*cat), theirs = find_listing(root());
        ASSERT_TRUE(same) << first_difference(ours, theirs);
        // Events still in flight settle with the tree.
        m_loop.run_until([&] { return shadow.entries() == ours; }, 30000);
        EXPECT_EQ(shadow.entries(), ours) << first_difference(shadow.entries(), ours);
        EXPECT_EQ(shadow.faults, 0);
    }
    cat->remove_listener(&shadow);
    close(cat);
}

TEST_F(CatalogueTest, ConvergesAfterLostEvents) {
    // Only the lost events themselves may ask for rescans: the flood rule is out of reach.
    set_directory_flood_rule(std::numeric_limits<int>::max(), directory_flood_default_check_ms);
    fs::create_directory(at("flood"));
    SP<catalogue> cat = open(root());
    // The loop is held while more changes happen in a watched folder than the kernel queues (each
    // append is a modification and a close); the folders made after them are among the changes
    // lost.
    for (int i = 0; i < watch_test::kernel_event_queue_size(); ++i)
        std::ofstream(at("flood/log"), std::ios::app) << "x";
    for (int d = 0; d < 20; ++d) {
        fs::create_directory(at("d" + std::to_string(d)));
        for (int f = 0; f < 1000; ++f)
            std::ofstream(at("d" + std::to_string(d) + "/f" + std::to_string(f)));
    }
    EXPECT_TRUE(converges(*cat, root(), 30000));
    // Those folders are followed from then on.
    std::ofstream(at("d19/after")) << "a";
    EXPECT_TRUE(m_loop.run_until([&] { return cat->find_file(root() + "/d19/after"); }));
    close(cat);
}

TEST_F(CatalogueTest, RootThatGoesEmptiesTheTreeAndIsFollowedWhenItReturns) {
    const std::string proj = root() + "/outer/proj";
    const std::string r = "'" + root() + "'";
    const std::vector<std::string> endings = {
        "rm -r " + r + "/outer/proj", "mv " + r + "/outer/proj " + r + "/away",
        "rm -r " + r + "/outer", // its parent goes too
    };
    for (const std::string& ending : endings) {
        SCOPED_TRACE(ending);
        fs::create_directories(proj + "/sub");
        std::ofstream(proj + "/a") << "a";
        std::ofstream(proj + "/sub/b") << "bb";
        SP<catalogue> cat = open(proj);
        ASSERT_EQ(cat->root().file_count, 2);
        shell(ending);
        ASSERT_TRUE(m_loop.run_until(
            [&] { return cat->root().files.empty() && cat->root().sub_folders.empty(); }));
        EXPECT_EQ(cat->root().file_count, 0);
        shell("mkdir -p '" + proj + "/sub2' && echo 1 > '" + proj + "/sub2/c' && echo 22 > '" +
              proj + "/d'");
        ASSERT_TRUE(converges(*cat, proj));
        std::ofstream(proj + "/sub2/e") << "333";
        ASSERT_TRUE(converges(*cat, proj));
        close(cat);
        fs::remove_all(at("outer"));
        fs::remove_all(at("away"));
    }
}

TEST_F(CatalogueTest, RootMadeAgainHoldingTheOldRootListsIt) {
    // The old root comes back as a folder inside the new one: the same inode, which must not be
    // taken for the root itself (an alias, listed empty). A folder made after the root went may
    // be given the old root's inode in the same way.
    const std::string proj = root() + "/proj";
    fs::create_directories(proj + "/sub");
    std::ofstream(proj + "/a") << "a";
    std::ofstream(proj + "/sub/b") << "bb";
    SP<catalogue> cat = open(proj);
    ASSERT_EQ(cat->root().file_count, 2);
    const std::string r = "'" + root() + "'";
    shell("mv " + r + "/proj " + r + "/away");
    ASSERT_TRUE(m_loop.run_until([&] { return cat->root().sub_folders.empty(); }));
    shell("mkdir " + r + "/proj && mv " + r + "/away " + r + "/proj/old");
    ASSERT_TRUE(converges(*cat, proj));
    EXPECT_EQ(cat->root().file_count, 2);
    close(cat);
}

TEST_F(CatalogueTest, RemovedLinksTakeTheWatchesOfTheirTargetsWithThem) {
    digest_test::temp_folder outside, elsewhere;
    const std::string target = (outside.path() / "t").string();
    fs::create_directories(target + "/a");
    fs::create_directories(target + "/b/c");
    std::ofstream(target + "/b/c/f") << "f";
    SP<catalogue> cat = open(root());
    const std::multiset<unsigned long> before = watch_test::watched_inodes();
    const std::string r = "'" + root() + "'";
    struct cycle {
        std::string make, link, remove;
    };
    const std::vector<cycle> cycles = {
        {"ln -s '" + target + "' " + r + "/link", root() + "/link", "rm " + r + "/link"},
        {"mkdir " + r + "/holder && ln -s '" + target + "' " + r + "/holder/link",
         root() + "/holder/link", "rm -r " + r + "/holder"},
        {"ln -s '" + target + "' " + r + "/link", root() + "/link",
         "mv " + r + "/link '" + elsewhere.path().string() + "/link'"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const cycle& c : cycles) {
            SCOPED_TRACE(c.make + " / " + c.remove);
            shell(c.make);
            ASSERT_TRUE(m_loop.run_until([&] { return cat->find_file(c.link + "/b/c/f"); }));
            // The target's folders are watched while the link is there...
            ASSERT_TRUE(m_loop.run_until([&] {
                return watch_test::watched_inodes().size() >=
                       before.size() + watch_test::find_directory_inodes(target).size();
            }));
            shell(c.remove);
            ASSERT_TRUE(converges(*cat, root()));
            // ... and no longer once it went.
            EXPECT_TRUE(
                m_loop.run_until([&] { return watch_test::watched_inodes() == before; }, 3000))
                << watch_test::watched_inodes().size() << " watches, " << before.size()
                << " before";
            shell("rm -f '" + elsewhere.path().string() + "/link'");
        }
    }
    close(cat);
}

TEST_F(CatalogueTest, RemovedFilesGiveTheirMemoryBack) {
    set_directory_watching_enabled(false);
    fs::create_directory(at("churn"));
    SP<catalogue> cat = open(root());
    const std::string churn = root() + "/churn";
    auto name = [](int round, int i) {
        return "round-" + std::to_string(round) + "-a-file-with-a-longer-name-" + std::to_string(i);
    };
    size_t first = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i) {
            std::ofstream(churn + "/" + name(round, i)) << round;
            if (round > 0)
                fs::remove(churn + "/" + name(round - 1, i));
        }
        cat->rescan(churn, false, nullptr);
        ASSERT_TRUE(m_loop.run_until([&] { return !cat->busy(); }));
        catalogue_dir* d = cat->find_dir(churn);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->files.size(), 200u);
        if (round == 0)
            first = d->storage->block_bytes();
    }
    // Live files fill at most half of what is kept, give or take a block.
    EXPECT_LE(cat->find_dir(churn)->storage->block_bytes(), 3 * first);
    listing ours = dump(*cat), theirs = find_listing(root());
    EXPECT_EQ(ours, theirs) << first_difference(ours, theirs);
    close(cat);
}

TEST_F(CatalogueTest, ChangeReports) {
    std::ofstream(at("keep.txt")) << "k";
    std::ofstream(at("Name.txt")) << "n";
    fs::create_directories(at("gone/sub"));
    std::ofstream(at("gone/one")) << "1";
    std::ofstream(at("gone/sub/two")) << "2";
    set_directory_watching_enabled(false);
    SP<catalogue> cat = open(root());
    struct recorder final : public file_change_listener {
        void begin_changes() override { calls.push_back("begin"); }
        void end_changes() override { calls.push_back("end"); }
        void on_file_modified(const catalogue_file& f) override { add("modified", f.name); }
        void on_file_added(const catalogue_file& f) override { add("added", f.name); }
        void on_file_removed(const catalogue_file& f) override { add("removed", f.name); }
        void on_folder_removed(const catalogue_dir& d) override {
            add("folder removed", d.name());
            file_change_listener::on_folder_removed(d);
        }
        void add(const char* what, substring name) {
            calls.push_back(what + (" " + name.to_string()));
        }
        std::vector<std::string> calls;
    } r;
    cat->add_listener(&r);
    auto rescan_root = [&] {
        r.calls.clear();
        cat->rescan(root(), false, nullptr);
        m_loop.run_until([&] { return !cat->busy(); });
        return r.calls;
    };
    EXPECT_EQ(rescan_root(), (std::vector<std::string>{"begin", "end"}));
    fs::last_write_time(at("keep.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(rescan_root(), (std::vector<std::string>{"begin", "modified keep.txt", "end"}));
    // A rename in letter case only is a removal and an addition here.
    fs::rename(at("Name.txt"), at("name.txt"));
    EXPECT_EQ(rescan_root(),
              (std::vector<std::string>{"begin", "removed Name.txt", "added name.txt", "end"}));
    fs::remove_all(at("gone"));
    EXPECT_EQ(rescan_root(), (std::vector<std::string>{"begin", "folder removed gone",
                                                       "removed one", "removed two", "end"}));
    EXPECT_EQ(cat->root().file_count, 2);
    EXPECT_EQ(cat->root().folder_count, 0);

    // Two rescans without a callback while one runs make one waiting operation.
    fs::create_directories(at("p"));
    fs::create_directories(at("q"));
    std::ofstream(at("p/1")) << "";
    std::ofstream(at("q/2")) << "";
    cat->rescan(root(), false, nullptr);
    int loaded = 0;
    cat->rescan(root() + "/p", false, nullptr);
    cat->rescan(root() + "/q", false, nullptr);
    cat->rescan(root(), false, std::make_unique<loaded_flag>(&loaded));
    EXPECT_TRUE(m_loop.run_until([&] { return loaded == 1 && !cat->busy(); }));
    EXPECT_NE(cat->find_file(root() + "/p/1"), nullptr);
    EXPECT_EQ(cat->find_file(root() + "/P/1"), nullptr); // lookups are byte-exact
    EXPECT_LT(cat->compare_paths("p/zzz", "q"), 0);
    EXPECT_EQ(cat->compare_paths("p", "p/zzz"), 0);
    cat->remove_listener(&r);
    close(cat);
}

// A listener removed (and destroyed) by another during a merge is not called afterwards.
TEST_F(CatalogueTest, ListenerRemovedDuringAMergeIsSkipped) {
    std::ofstream(at("a")) << "a";
    set_directory_watching_enabled(false);
    SP<catalogue> cat = open(root());
    struct counting final : public file_change_listener {
        void on_file_added(const catalogue_file&) override { ++added; }
        int added = 0;
    };
    auto victim = std::make_unique<counting>();
    struct remover final : public file_change_listener {
        catalogue* cat;
        std::unique_ptr<counting>* victim;
        void begin_changes() override {
            if (*victim) {
                cat->remove_listener(victim->get());
                victim->reset(); // destroyed: calling it now would be a use after free
            }
        }
    } first;
    first.cat = cat.get();
    first.victim = &victim;
    cat->add_listener(&first);
    cat->add_listener(victim.get());
    std::ofstream(at("b")) << "b";
    cat->rescan(root(), false, nullptr);
    m_loop.run_until([&] { return !cat->busy(); });
    EXPECT_EQ(victim, nullptr);
    EXPECT_NE(cat->find_file(root() + "/b"), nullptr);
    cat->remove_listener(&first);
    close(cat);
}

TEST_F(CatalogueTest, FingerprintsStandInForMissingIdentities) {
    set_ignore_inodes(true);
    set_directory_watching_enabled(false);
    fs::create_directories(at("empty1"));
    fs::create_directories(at("empty2"));
    fs::create_directories(at("one"));
    std::ofstream(at("one/f")) << "same";
    // Reached twice through a link: the same names, sizes and times throughout.
    fs::create_directory_symlink(at("one"), at("two"));
    log_capture logged;
    SP<catalogue> cat = open(root());
    set_ignore_inodes(false);
    EXPECT_EQ(cat->find_dir(root() + "/empty2")->alias_of, nullptr);
    EXPECT_EQ(cat->find_dir(root() + "/empty1")->alias_of, nullptr);
    EXPECT_EQ(cat->find_dir(root() + "/two")->alias_of, cat->find_dir(root() + "/one"));
    // Whichever was met first, the real folder ends up owning the contents.
    EXPECT_TRUE(logged.has(" has been seen before, "));
    EXPECT_TRUE(logged.has(" (using content fingerprint) previous path: " + root()));
    close(cat);
}

TEST_F(CatalogueTest, MissingRootStaysEmptyAndStillLoads) {
    SP<catalogue> cat = open(root() + "/missing");
    EXPECT_TRUE(cat->root().files.empty());
    EXPECT_EQ(cat->watcher(), nullptr);
    close(cat);
}

TEST_F(CatalogueTest, FiltersFlagPatternsAndFirstListings) {
    fs::create_directories(at("src/node_modules/pkg"));
    fs::create_directories(at("build"));
    std::ofstream(at("src/a.c")) << "a";
    std::ofstream(at("src/a.o")) << "o";
    std::ofstream(at("src/b.min.js")) << "b";
    std::ofstream(at("src/node_modules/pkg/x.js")) << "x";
    std::ofstream(at("build/out.bin")) << "o";
    set_directory_watching_enabled(false);
    include_exclude_filter files;
    files.exclude.push_back(make_file_pattern("*.o"));
    include_exclude_filter folders;
    folders.exclude.push_back(make_file_pattern("node_modules"));
    std::vector<file_pattern> flagged = {make_file_pattern("*.min.js")};
    struct first_listings final : public catalogue_loaded_callback {
        explicit first_listings(std::vector<std::string>* seen, int* loaded)
            : m_seen(seen), m_loaded(loaded) {}
        void on_loaded(catalogue&) override { ++*m_loaded; }
        void on_folder_scanned(const catalogue_dir& d) override {
            m_seen->push_back(d.path.to_string());
        }
        std::vector<std::string>* m_seen;
        int* m_loaded;
    };
    std::vector<std::string> seen;
    int loaded = 0;
    SP<catalogue> cat = make_sp<catalogue>(m_loop.files(), root(), files, folders, flagged, true,
                                           std::make_unique<first_listings>(&seen, &loaded), 0);
    ASSERT_TRUE(m_loop.run_until([&] { return loaded == 1 && !cat->busy(); }));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{root(), root() + "/build", root() + "/src"}));
    EXPECT_EQ(cat->find_file(root() + "/src/a.o"), nullptr);
    EXPECT_EQ(cat->find_dir(root() + "/src/node_modules"), nullptr);
    ASSERT_NE(cat->find_file(root() + "/src/b.min.js"), nullptr);
    EXPECT_EQ(cat->find_file(root() + "/src/b.min.js")->flags & catalogue_flag_pattern,
              catalogue_flag_pattern);
    std::vector<catalogue_file*> collected, found;
    cat->root().collect_files(collected); // flagged files are left out
    EXPECT_EQ(collected.size(), 2u);
    cat->root().find_files("*.JS", found); // any letter case; flags not looked at
    EXPECT_EQ(found.size(), 1u);
    char_buffer b;
    EXPECT_EQ(cat->find_file(root() + "/src/a.c")->relative_path(b).view(), "src/a.c");
    EXPECT_EQ(cat->find_file(root() + "/src/a.c")->path_under("Packages/P", b).view(),
              "Packages/P/src/a.c");

    // New filters rescan the whole tree; the same filters again change nothing.
    bool called = false;
    cat->root().sub_folders[0]->on_scanned = [&](catalogue_dir&) { called = true; };
    cat->set_filters(include_exclude_filter(), include_exclude_filter(), {});
    ASSERT_TRUE(m_loop.run_until([&] { return !cat->busy(); }));
    EXPECT_NE(cat->find_file(root() + "/src/a.o"), nullptr);
    EXPECT_NE(cat->find_file(root() + "/src/node_modules/pkg/x.js"), nullptr);
    EXPECT_EQ(cat->find_file(root() + "/src/b.min.js")->flags & catalogue_flag_pattern, 0);
    EXPECT_FALSE(called); // already scanned: its first-listing hook does not run again
    cat->set_filters(include_exclude_filter(), include_exclude_filter(), {});
    EXPECT_FALSE(cat->busy());
    close(cat);
}

TEST_F(CatalogueTest, FolderReplacedByALinkToAListedFolderBecomesItsAlias) {
    set_directory_watching_enabled(false);
    fs::create_directories(at("one"));
    fs::create_directories(at("two/inner"));
    std::ofstream(at("one/f")) << "f";
    std::ofstream(at("two/g")) << "g";
    std::ofstream(at("two/inner/h")) << "h";
    SP<catalogue> cat = open(root());
    ASSERT_NE(cat->find_dir(root() + "/two/inner"), nullptr);
    shadow_listener shadow(root());
    shadow.seed(dump(*cat));
    cat->add_listener(&shadow);

    fs::remove_all(at("two"));
    fs::create_directory_symlink(at("one"), at("two"));
    cat->rescan(root(), true, nullptr);
    ASSERT_TRUE(m_loop.run_until([&] { return !cat->busy(); }));

    catalogue_dir* two = cat->find_dir(root() + "/two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->alias_of, cat->find_dir(root() + "/one"));
    EXPECT_TRUE(two->sub_folders.empty());
    EXPECT_TRUE(two->files.empty());
    EXPECT_EQ(cat->find_dir(root() + "/two/inner"), nullptr);
    EXPECT_EQ(cat->find_file(root() + "/two/g"), nullptr);
    // find does not follow the link: "two" is a folder with nothing listed under it.
    EXPECT_EQ(dump(*cat), find_listing(root()))
        << first_difference(dump(*cat), find_listing(root()));
    EXPECT_EQ(shadow.entries(), dump(*cat));
    EXPECT_EQ(shadow.faults, 0);
    EXPECT_EQ(cat->root().file_count, 1);

    // And back: the link replaced by a real folder again is listed in full.
    fs::remove(at("two"));
    fs::create_directories(at("two"));
    std::ofstream(at("two/k")) << "k";
    cat->rescan(root(), true, nullptr);
    ASSERT_TRUE(m_loop.run_until([&] { return !cat->busy(); }));
    two = cat->find_dir(root() + "/two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->alias_of, nullptr);
    EXPECT_NE(cat->find_file(root() + "/two/k"), nullptr);
    EXPECT_EQ(shadow.entries(), dump(*cat));
    EXPECT_EQ(shadow.faults, 0);
    cat->remove_listener(&shadow);
    close(cat);
}

// Listings merged a few steps per UI turn give the tree and the change reports of merges done
// whole, and a rescan asked while a folder's merge is half done is carried out after it.
TEST_F(CatalogueTest, MergesSpreadOverTurnsGiveTheSameTreeAndKeepLaterChanges) {
    make_tree(m_dir.path(), 11, 12, 150);
    fs::create_directories(at("big/inner"));
    for (int i = 0; i < 400; ++i)
        std::ofstream(at("big/f" + std::to_string(i))) << i;
    set_directory_watching_enabled(false);
    SP<catalogue> whole = open(root());
    struct batches final : public file_change_listener {
        explicit batches(std::string root) : shadow(std::move(root)) {}
        void begin_changes() override { ++open_batches; }
        void end_changes() override { --open_batches, ++count; }
        void on_file_added(const catalogue_file& f) override {
            shadow.on_file_added(f);
            big_added += f.parent->name() == substring("big");
        }
        void on_file_removed(const catalogue_file& f) override { shadow.on_file_removed(f); }
        void on_file_modified(const catalogue_file& f) override { shadow.on_file_modified(f); }
        void on_folder_added(const catalogue_dir& d) override { shadow.on_folder_added(d); }
        void on_folder_removed(const catalogue_dir& d) override { shadow.on_folder_removed(d); }
        shadow_listener shadow;
        int open_batches = 0, count = 0, big_added = 0;
    };
    // Steps per turn, as a table: 1 and 5 split every folder of more than a few entries.
    for (int steps : {1, 5, 64}) {
        SCOPED_TRACE("steps per turn " + std::to_string(steps));
        batches seen(root());
        int loaded = 0;
        SP<catalogue> sliced = make_sp<catalogue>(
            m_loop.files(), root(), include_exclude_filter(), include_exclude_filter(),
            std::vector<file_pattern>(), true, std::make_unique<loaded_flag>(&loaded), 1);
        // Nothing is merged before the loop runs, so the limit holds from the first listing.
        sliced->set_merge_steps_per_turn(steps);
        sliced->add_listener(&seen);
        ASSERT_TRUE(m_loop.run_until([&] { return loaded == 1 && !sliced->busy(); }, 60000));
        EXPECT_EQ(dump(*sliced), dump(*whole)) << first_difference(dump(*sliced), dump(*whole));
        EXPECT_EQ(seen.shadow.entries(), dump(*sliced));
        EXPECT_EQ(seen.shadow.faults, 0);
        EXPECT_EQ(seen.open_batches, 0);
        // "big" alone (400 files and a folder) takes at least 401 / steps batches.
        EXPECT_GE(seen.count, 401 / steps);
        EXPECT_EQ(sliced->root().file_count, whole->root().file_count);
        EXPECT_EQ(sliced->root().folder_count, whole->root().folder_count);

        // Halfway through merging "big" again, files come and go there and a rescan is asked.
        fs::remove_all(at("big"));
        fs::create_directories(at("big"));
        for (int i = 0; i < 400; ++i)
            std::ofstream(at("big/g" + std::to_string(i))) << i;
        seen.big_added = 0;
        sliced->rescan(root() + "/big", false, nullptr);
        ASSERT_TRUE(m_loop.run_until([&] { return seen.big_added > 0; }));
        ASSERT_LT(seen.big_added, 400) << "the merge was not spread over turns";
        fs::remove(at("big/g0"));
        fs::remove(at("big/g399"));
        std::ofstream(at("big/new")) << "new";
        std::ofstream(at("big/a-new")) << "new";
        sliced->rescan(root() + "/big", false, nullptr);
        ASSERT_TRUE(m_loop.run_until([&] { return !sliced->busy(); }, 60000));
        EXPECT_EQ(dump(*sliced), find_listing(root()))
            << first_difference(dump(*sliced), find_listing(root()));
        EXPECT_EQ(seen.shadow.entries(), dump(*sliced));
        EXPECT_EQ(seen.shadow.faults, 0);
        EXPECT_EQ(seen.open_batches, 0);
        sliced->remove_listener(&seen);
        close(sliced);
        // The next row starts from the first tree again.
        fs::remove_all(at("big"));
        fs::create_directories(at("big/inner"));
        for (int i = 0; i < 400; ++i)
            std::ofstream(at("big/f" + std::to_string(i))) << i;
        whole->rescan(root(), true, nullptr);
        ASSERT_TRUE(m_loop.run_until([&] { return !whole->busy(); }));
        ASSERT_EQ(dump(*whole), find_listing(root()));
    }
    close(whole);
}

// A file system that goes away while a scan's listings still wait to be merged (an application
// shutting down as its folders load): the waiting merges are abandoned and nothing scans on or
// touches the file system again.
TEST_F(CatalogueTest, AFileSystemGoneWhileMergesWaitEndsTheScanWithoutTouchingIt) {
    make_tree(m_dir.path(), 5, 12, 80);
    fs::create_directories(at("big"));
    for (int i = 0; i < 300; ++i)
        std::ofstream(at("big/f" + std::to_string(i))) << i;
    set_directory_watching_enabled(false);
    int loaded = 0;
    SP<catalogue> cat;
    {
        default_file_system files(m_loop.queue(), 2);
        cat = make_sp<catalogue>(&files, root(), include_exclude_filter(), include_exclude_filter(),
                                 std::vector<file_pattern>(), true,
                                 std::make_unique<loaded_flag>(&loaded), 1);
        cat->set_merge_steps_per_turn(1);
        // Merging has begun and goes on a step a turn.
        ASSERT_TRUE(m_loop.run_until([&] { return cat->root().file_count > 0; }, 60000));
        ASSERT_TRUE(cat->busy());
    }
    // What was queued still runs; before, a merge turn asked the dead file system for its queue.
    ASSERT_TRUE(m_loop.run_until([&] { return !cat->busy(); }, 60000));
    EXPECT_EQ(loaded, 0);
    cat = nullptr;
}
