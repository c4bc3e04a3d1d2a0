// Catalogue trees over real folders: the table rows of a tree whose folders the test opens and
// closes equal a naive walk of the disk, in the catalogue's name order, as files and folders come,
// go, are renamed and are replaced by links while the tree is shown.

#include "catalogue_dir_data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "control.h"
#include "digest_test_support.h"
#include "flattened_tree_data_source.h"
#include "tree_data_source.h"
#include "watch_test_support.h"

namespace {

namespace fs = std::filesystem;

class path_control : public control {
public:
    explicit path_control(std::string p) : path(std::move(p)) {}
    std::string path;
};

// The side bar's stand-in: rows name their entries by path.
class path_root : public tree_data_source {
public:
    // A row is addressed in two ways. In the tree itself the child is a directory's node; within
    // such a node -1 is its own row, then come sub-folders, then files, so with 2 sub-folders
    // index 3 is files[1].
    SP<control> create_row_control(const row_location& loc) override {
        if (loc.node == this) {
            auto* folder = dynamic_cast<catalogue_dir_data_source*>(child_at(loc.child_index));
            return folder ? make_sp<path_control>("d " + folder->dir()->path.to_string()) : nullptr;
        }
        auto* node = dynamic_cast<catalogue_dir_data_source*>(loc.node);
        if (!node)
            return nullptr;
        catalogue_dir* d = node->dir();
        if (loc.child_index == -1)
            return make_sp<path_control>("d " + d->path.to_string());
        size_t i = static_cast<size_t>(loc.child_index);
        if (i < d->sub_folders.size())
            return make_sp<path_control>("d " + d->sub_folders[i]->path.to_string());
        if (i - d->sub_folders.size() < d->files.size()) {
            char_buffer b;
            return make_sp<path_control>(
                "f " + d->files[i - d->sub_folders.size()]->full_path(b).to_string());
        }
        return nullptr;
    }
};

// Rows kept from notifications alone; new and changed rows are read at the end of the batch.
class path_mirror : public table_data_source::subscriber {
public:
    // The starting rows are read directly; from then on only notifications change the list, so a
    // missing or wrong one shows up as a difference.
    explicit path_mirror(table_data_source* s) : m_source(s) {
        for (int32_t r = 0; r < s->size(); ++r)
            rows.push_back(read(r));
    }
    std::vector<std::string> rows;
    int32_t depth = 0;
    // Set by a notification that is out of range, or by an insertion or removal outside a batch.
    // Nothing clears it, so one fault fails the later checks too.
    bool bad = false;
    void begin_changes() override { ++depth; }
    void end_changes() override {
        // Only the outermost end reads rows, when the indexes have settled. An empty string marks
        // a row still to be read; read never returns one, since its texts start with d, f or a
        // question mark.
        if (--depth == 0)
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r].empty())
                    rows[r] = read(static_cast<int32_t>(r));
    }
    void on_rows_inserted(int32_t row, int32_t count, bool) override {
        if (row < 0 || row > static_cast<int32_t>(rows.size()) || depth == 0) {
            bad = true;
            return;
        }
        rows.insert(rows.begin() + row, count, std::string());
    }
    void on_rows_removed(int32_t row, int32_t count, bool) override {
        if (row < 0 || row + count > static_cast<int32_t>(rows.size()) || depth == 0) {
            bad = true;
            return;
        }
        rows.erase(rows.begin() + row, rows.begin() + row + count);
    }
    // Unlike insertions and removals, this is accepted outside a batch; the cleared rows then wait
    // for the next outermost end_changes.
    void on_rows_changed(int32_t row, int32_t count) override {
        if (row < 0 || row + count > static_cast<int32_t>(rows.size())) {
            bad = true;
            return;
        }
        for (int32_t r = row; r < row + count; ++r)
            rows[r].clear();
    }

private:
    std::string read(int32_t r) {
        SP<control> row = m_source->create_row(r);
        auto* c = dynamic_cast<path_control*>(row.get());
        return c ? c->path : "?";
    }
    table_data_source* m_source;
};

bool name_less(const std::string& a, const std::string& b) {
    return catalogue_default_name_order(substring(a), substring(b)) < 0;
}

// The disk as the tree should show it: folders (and links to folders) first, then files, each in
// name order; a folder's rows follow it only when it is open.
void naive_walk(const std::string& dir, const std::set<std::string>& open,
                std::vector<std::string>& out) {
    out.push_back("d " + dir);
    if (!open.count(dir))
        return;
    std::vector<std::string> dirs, files;
    for (const auto& e : fs::directory_iterator(dir)) {
        // The overload with an error code gives false instead of throwing when an entry vanishes
        // or a link leads nowhere. It follows links, so a link to a folder lands among the
        // folders.
        std::error_code ec;
        (fs::is_directory(e.path(), ec) ? dirs : files).push_back(e.path().filename().string());
    }
    std::sort(dirs.begin(), dirs.end(), name_less);
    std::sort(files.begin(), files.end(), name_less);
    for (const auto& d : dirs)
        naive_walk(dir + "/" + d, open, out);
    for (const auto& f : files)
        out.push_back("f " + dir + "/" + f);
}

struct loaded_flag final : public catalogue_loaded_callback {
    // The count belongs to the caller and must live until the callback has run; SetUp waits for it
    // before its local goes away.
    explicit loaded_flag(int* count) : m_count(count) {}
    void on_loaded(catalogue&) override { ++*m_count; }
    int* m_count;
};

// Wires the whole chain over a temporary folder: the catalogue reports to top, top to flat, and
// flat, which lays the tree out as a table, to the mirror a test attaches. Members are destroyed
// in reverse order, so flat and top go before the tree, the catalogue and the loop.
class CatalogueTree : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"src", "src/lib", "src/lib/deep", "docs", "Zeta", "empty"})
            fs::create_directories(at(d));
        // A second path to a folder: listed, but not expandable.
        fs::create_directory_symlink(at("src/lib"), at("zz_lnk"));
        for (const char* f : {"a.txt", "B.txt", "src/main.c", "src/lib/x.h", "src/lib/deep/y",
                              "docs/readme", "Zeta/z1", "Zeta/z2"})
            write(f);
        int loaded = 0;
        cat = make_sp<catalogue>(m_loop.files(), root(), include_exclude_filter(),
                                 include_exclude_filter(), std::vector<file_pattern>(), true,
                                 std::make_unique<loaded_flag>(&loaded), 1);
        ASSERT_TRUE(m_loop.run_until([&] { return loaded == 1 && !cat->busy(); }, 60000));
        // A change made before its directory is watched could go unnoticed, so the loop runs until
        // at least as many directories are watched as were found on disk.
        if (cat->watcher()) {
            size_t want = watch_test::find_directory_inodes(root()).size();
            m_loop.run_until([&] { return cat->watcher()->watched_directory_count() >= want; });
        }
        top = make_sp<catalogue_data_source>(cat, false);
        flat = make_sp<flattened_tree_data_source>(&tree);
        tree.set_subscriber(flat.get());
        top->set_tree_subscriber(flat.get());
        tree.insert_child(top.get(), -1);
    }
    // Order matters: the tree was given top as a plain pointer, so it lets go first. Then top is
    // released, and the loop runs until the catalogue is idle before the catalogue itself is
    // released.
    void TearDown() override {
        tree.remove_all_children();
        top = nullptr;
        m_loop.run_until([&] { return !cat->busy(); });
        cat = nullptr;
    }
    std::string root() const { return m_dir.path().string(); }
    fs::path at(const std::string& relative) const { return m_dir.path() / relative; }
    void write(const std::string& relative) { std::ofstream(at(relative)) << relative; }
    // Nodes on the way are built but not opened, so a test opens parents before children to have
    // the rows show. A failed ASSERT leaves only this helper, not the test.
    void open_folder(const std::string& relative) {
        std::string path = relative.empty() ? root() : root() + "/" + relative;
        catalogue_dir_data_source* n = top->find_dir_node(path, true);
        ASSERT_NE(n, nullptr) << path;
        n->expand(flat.get(), true);
    }
    // Taken from the live nodes, not from a list kept by the test, so a folder that disappears or
    // comes back as a link drops out of the expectation by itself. The cast holds because every
    // node below top is made as a catalogue_dir_data_source.
    std::set<std::string> open_paths() {
        std::set<std::string> out;
        top->visit_expanded(
            [&](tree_node_data_source* n) {
                if (n->expanded())
                    out.insert(static_cast<catalogue_dir_data_source*>(n)->dir()->path.to_string());
            },
            nullptr);
        return out;
    }
    std::vector<std::string> naive() {
        std::vector<std::string> out;
        naive_walk(root(), open_paths(), out);
        return out;
    }
    // Runs the loop until the tree's rows agree with the disk.
    bool converges(path_mirror& m) {
        // The order of the conditions matters: the disk is walked only once the catalogue is idle,
        // and while a batch is open the mirror could still hold unread rows.
        return m_loop.run_until([&] { return !cat->busy() && m.depth == 0 && m.rows == naive(); },
                                30000);
    }

    digest_test::temp_folder m_dir;
    watch_test::headless_ui_loop m_loop;
    SP<catalogue> cat;
    path_root tree;
    SP<catalogue_data_source> top;
    SP<flattened_tree_data_source> flat;
};

TEST_F(CatalogueTree, RowsFollowTheDiskWhileShown) {
    path_mirror mirror(flat.get());
    flat->set_subscriber(&mirror);
    open_folder("");
    open_folder("src");
    open_folder("src/lib");
    open_folder("Zeta");
    EXPECT_EQ(mirror.rows, naive());

    struct change {
        const char* name;
        std::function<void()> run;
        std::function<void()> check = nullptr; // after the tree caught up
    };
    // The steps run in order on one disk, each starting from what the last one left: src/lib and
    // Zeta stay open from above until the steps that remove them.
    const change changes[] = {
        {"files created in open and closed folders",
         [&] {
             write("src/new.c");
             write("src/lib/deep/new2");
             write("docs/new3");
             write("0first");
         }},
        {"folders created, one with files",
         [&] {
             // src is open but made is new and closed, so just its own row appears. The file is
             // written right after the folders and may be there before they are watched.
             fs::create_directories(at("src/made/inner"));
             write("src/made/inner/f");
             fs::create_directories(at("aaa"));
         }},
        {"files removed",
         [&] {
             fs::remove(at("B.txt"));
             fs::remove(at("src/lib/x.h"));
         }},
        {"a file and a folder renamed",
         [&] {
             fs::rename(at("a.txt"), at("c.txt"));
             fs::rename(at("docs"), at("Docs2"));
         }},
        {"an open folder replaced by a link to a folder already shown",
         [&] {
             // Three rows, Zeta with z1 and z2, shrink to one. The link takes the same path, yet
             // it must end up with a node that is not expanded.
             fs::remove_all(at("Zeta"));
             fs::create_directory_symlink(at("empty"), at("Zeta"));
         },
         [&] {
             catalogue_dir_data_source* link = top->find_dir_node(root() + "/Zeta", true);
             ASSERT_NE(link, nullptr);
             EXPECT_EQ(link->dir()->alias_of, cat->find_dir(root() + "/empty"));
             EXPECT_FALSE(link->expanded());
             EXPECT_FALSE(link->can_expand());
             int32_t rows = flat->size();
             link->expand(flat.get(), true);
             EXPECT_FALSE(link->expanded());
             EXPECT_EQ(flat->size(), rows);
             EXPECT_EQ(mirror.rows, naive());
         }},
        {"an open folder with open folders below it removed",
         [&] {
             // Removing a link leaves its target alone. It goes before src because it leads to
             // src/lib: left behind, it would dangle and naive_walk would count it as a file.
             fs::rename(at("zz_lnk"), at("zz_gone"));
             fs::remove(at("zz_gone"));
             fs::remove_all(at("src"));
         }},
    };
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        c.run();
        EXPECT_TRUE(converges(mirror)) << ::testing::PrintToString(mirror.rows) << "\nnaive\n"
                                       << ::testing::PrintToString(naive());
        EXPECT_FALSE(mirror.bad);
        EXPECT_EQ(flat->size(), static_cast<int32_t>(mirror.rows.size()));
        if (c.check)
            c.check();
    }
    // The mirror is a local and dies before TearDown takes the tree apart, so flat must not keep
    // it.
    flat->set_subscriber(nullptr);
}

// Records tree notifications as text with node-relative rows.
class tree_log : public tree_node_data_source::subscriber {
public:
    // Each entry is kind, first row and count, such as inserted 7 1. The node is not recorded, and
    // neither are expansions and collapses, so opening folders adds no such entries.
    std::vector<std::string> log;
    void begin_changes() override {}
    void end_changes() override {}
    void on_rows_inserted(tree_node_data_source*, int32_t row, int32_t count, bool) override {
        log.push_back("inserted " + std::to_string(row) + " " + std::to_string(count));
    }
    void on_expanded(tree_node_data_source*, int32_t, int32_t, bool) override {}
    void on_rows_removed(tree_node_data_source*, int32_t row, int32_t count, bool) override {
        log.push_back("removed " + std::to_string(row) + " " + std::to_string(count));
    }
    void on_collapsed(tree_node_data_source*, int32_t, int32_t, bool) override {}
    void on_rows_changed(tree_node_data_source*, int32_t row, int32_t count) override {
        log.push_back("changed " + std::to_string(row) + " " + std::to_string(count));
    }
};

TEST_F(CatalogueTree, EdgeCases) {
    tree_log log;
    top->set_tree_subscriber(&log);
    tree.set_subscriber(nullptr);
    open_folder("");
    {
        SCOPED_TRACE("a file added to an open folder after an open and a closed sub-folder");
        // The root holds Zeta (open: z1, z2), docs? No: order is Zeta? Build a folder of its own.
        fs::create_directories(at("t/p"));
        fs::create_directories(at("t/q"));
        write("t/p/1");
        write("t/p/2");
        write("t/p/3");
        write("t/q/4");
        write("t/a");
        ASSERT_TRUE(
            m_loop.run_until([&] { return cat->find_file(root() + "/t/a") && !cat->busy(); }));
        open_folder("t");
        open_folder("t/p");
        log.log.clear();
        write("t/b");
        ASSERT_TRUE(
            m_loop.run_until([&] { return cat->find_file(root() + "/t/b") && !cat->busy(); }));
        // 1 (own row) + (1 + 3) for p + 1 for q + 1 for a = 7
        EXPECT_EQ(log.log, (std::vector<std::string>{"inserted 7 1"}));
    }
    {
        SCOPED_TRACE("a linked folder shows a row and cannot be expanded");
        catalogue_dir_data_source* link = top->find_dir_node(root() + "/zz_lnk", true);
        ASSERT_NE(link, nullptr);
        EXPECT_NE(link->dir()->alias_of, nullptr);
        EXPECT_FALSE(link->can_expand());
        int32_t rows = tree_node_visible_row_count(&tree);
        link->expand(flat.get(), true);
        EXPECT_FALSE(link->expanded());
        EXPECT_EQ(tree_node_visible_row_count(&tree), rows);
    }
    {
        SCOPED_TRACE("find_path without loading in a closed folder");
        // The open root has already built a node for docs, so it is found without loading, but
        // docs is closed and its file has no row. With loading, readme is the only child and gets
        // index 0.
        auto where = top->find_path(root() + "/docs/readme", false);
        ASSERT_NE(where.node, nullptr);
        EXPECT_EQ(where.row, -1);
        where = top->find_path(root() + "/docs/readme", true);
        EXPECT_EQ(where.row, 0);
        EXPECT_EQ(top->find_path(root() + "/no/such", true).node, nullptr);
    }
    {
        SCOPED_TRACE("removing an open folder reports its row and its visible rows as one");
        log.log.clear();
        // remove_all deletes the contents before the folder, yet one removal of 8 rows is
        // expected, not one for each entry.
        fs::remove_all(at("t"));
        ASSERT_TRUE(
            m_loop.run_until([&] { return !cat->find_dir(root() + "/t") && !cat->busy(); }));
        // t's own row, p, 1, 2, 3, q, a, b
        ASSERT_FALSE(log.log.empty());
        EXPECT_EQ(log.log.front().substr(log.log.front().rfind(' ')), " 8");
        EXPECT_EQ(std::count_if(log.log.begin(), log.log.end(),
                                [](const std::string& s) { return s.starts_with("removed"); }),
                  1);
    }
    {
        SCOPED_TRACE("an entry the node cannot find reports nothing");
        log.log.clear();
        catalogue_dir* src = cat->find_dir(root() + "/src");
        ASSERT_NE(src, nullptr);
        // The parent is the loaded root, so its node is found and the lookup goes on to fail in
        // file_child_index, which gives -1.
        catalogue_file stranger;
        stranger.name = "not-listed";
        stranger.parent = &cat->root();
        top->on_file_added(stranger);
        top->on_file_modified(stranger);
        top->on_file_removed(stranger);
        // The same for a folder: the root has no child node for this object, so child_index_of_dir
        // gives -1. lost_path keeps the characters for as long as lost is used.
        catalogue_dir lost;
        lost.parent = &cat->root();
        std::string lost_path = root() + "/not-listed";
        lost.path = substring(lost_path);
        top->on_folder_changed(lost);
        EXPECT_TRUE(log.log.empty()) << ::testing::PrintToString(log.log);
    }
    // log is a local, so the fixture's own subscriber is put back before TearDown removes nodes.
    top->set_tree_subscriber(flat.get());
    tree.set_subscriber(flat.get());
}

} // namespace
