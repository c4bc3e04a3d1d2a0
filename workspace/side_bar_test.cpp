// The side bar's data and handlers: OPEN FILES against the sheet list (rows kept from the
// notifications alone equal the rows read afresh), the root's blank rows and section headings,
// folder rows over real folders (icons, names, link loops, reordering by drag), the row handlers
// (preview, open, toggle, keys, context menus) and the file icons with their path cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "char_buffer.h"
#include "control.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "flattened_tree_data_source.h"
#include "folder_list.h"
#include "folder_rows.h"
#include "grid_layout_control.h"
#include "label_control.h"
#include "layout_containers.h"
#include "named_event.h"
#include "open_files_data_source.h"
#include "packaged_test_support.h"
#include "path.h"
#include "plist.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "scroll_test_support.h"
#include "sheet_list.h"
#include "side_bar_controller.h"
#include "side_bar_view.h"
#include "sidebar_icons.h"
#include "table_test_support.h"
#include "test_sheet.h"
#include "theme.h"
#include "theme_rule.h"
#include "theme_test_support.h"
#include "tree_control.h"
#include "watch_test_support.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

class side_bar_sheet : public workspace_test::plain_sheet {
public:
    explicit side_bar_sheet(std::string path) : m_path(std::move(path)) {}
    substring name() const override { return path_basename(substring(m_path)); }
    std::string file_name() const override { return m_path; }
    bool is_dirty() const override { return dirty; }
    bool needs_save_prompt() const override { return dirty; }
    // Answers at once with agree instead of prompting. It also notes whether this sheet was the
    // list's active one at the moment of the question, which lets a test prove that activation
    // came before the prompt. Each call overwrites that note, so it describes the latest question.
    bool confirm_close(void*) override {
        asked_when_active = asked_list && asked_list->active_sheet().get() == this;
        ++asked;
        return agree;
    }

    bool dirty = false;
    bool agree = true;
    int asked = 0;
    bool asked_when_active = false;
    // Borrowed and optional. While it is null, asked_when_active stays false whatever the real
    // order was, so a test that checks the order must set it first.
    sheet_list* asked_list = nullptr;

private:
    std::string m_path;
};

// A row as a person reads it: "# heading", "-" for a blank row, "[x] name" for an open file
// ("[x*]" with a dirty mark, "~" before a transient name), "<icon class> name" for a folder row.
std::string side_bar_row_text(control* c) {
    // A row that could not be made reads as "?", so it shows up as a mismatch in the compared
    // lists rather than as a crash.
    if (!c)
        return "?";
    // The kinds are tried in this order and the first match decides. The two marks sit on
    // different children: dirty on the close button, transient on the label. A dirty, transient
    // a.txt therefore reads "[x*] ~a.txt".
    if (auto* m = dynamic_cast<meta_info_control*>(c)) {
        std::string mark = (m->close_button()->attributes() & attribute_dirty) ? "*" : "";
        std::string t = (m->label()->attributes() & attribute_transient) ? "~" : "";
        return "[x" + mark + "] " + t + m->label()->text();
    }
    if (auto* g = dynamic_cast<grid_container_control*>(c)) {
        std::string icon = "?", text = "?";
        // Cells are told apart by type, not by position: a label gives the text, and another child
        // with a class gives the icon. A later cell of the same kind replaces an earlier one, and
        // a part that is not found stays "?".
        for (const auto& cell : g->cells()) {
            if (auto* l = dynamic_cast<label_control*>(cell.child.get()))
                text = l->text();
            else if (cell.child->class_string())
                icon = cell.child->class_string();
        }
        return icon + " " + text;
    }
    // Any bare label with text reads as a heading, so the plain label nodes used as folders in the
    // spacer test come out as "# first" and "# second".
    if (auto* l = dynamic_cast<label_control*>(c))
        return l->text().empty() ? "-" : "# " + l->text();
    return "?";
}

// Rows kept from the notifications alone; rows made new or changed are read when the outermost
// batch closes.
class side_bar_mirror : public table_data_source::subscriber {
public:
    // Takes the starting rows directly from the source, because notifications tell only of later
    // changes. Nothing may change between this read and the moment the mirror is made the
    // subscriber.
    explicit side_bar_mirror(table_data_source* s) : source(s) { rows = read_all(); }
    // Builds a row control for each index and reads it, leaving the mirror's own rows alone.
    // Comparing its result with rows is what reveals a change that was made but not notified.
    std::vector<std::string> read_all() {
        std::vector<std::string> out;
        for (int32_t r = 0; r < source->size(); ++r)
            out.push_back(side_bar_row_text(source->create_row(r).get()));
        return out;
    }
    // Counts outermost batches only.
    void begin_changes() override {
        if (depth++ == 0)
            ++batches;
    }
    void end_changes() override {
        // Rows wait until the outermost batch closes because indices may still shift inside it. An
        // empty string marks a row still to be read; no real row can collide with it, since
        // side_bar_row_text gives at least "-" or "?".
        if (--depth == 0)
            for (size_t r = 0; r < rows.size(); ++r)
                if (rows[r].empty())
                    rows[r] = side_bar_row_text(source->create_row(static_cast<int32_t>(r)).get());
    }
    // An insertion may be at 0 up to and including the current size, and must come inside a batch.
    // A notification that breaks this sets bad and leaves rows untouched, so the mirror itself
    // never indexes out of range.
    void on_rows_inserted(int32_t row, int32_t count, bool) override {
        if (row < 0 || row > static_cast<int32_t>(rows.size()) || depth == 0) {
            bad = true;
            return;
        }
        rows.insert(rows.begin() + row, static_cast<size_t>(count), std::string());
    }
    // The whole removed range has to lie within the rows known so far, and a batch must be open.
    // With 3 rows, row 2 and count 1 is accepted, while row 2 and count 2 sets bad.
    void on_rows_removed(int32_t row, int32_t count, bool) override {
        if (row < 0 || row + count > static_cast<int32_t>(rows.size()) || depth == 0) {
            bad = true;
            return;
        }
        rows.erase(rows.begin() + row, rows.begin() + row + count);
    }
    // Unlike insertions and removals, a change is accepted outside a batch too. The row is just
    // emptied here, so it is read again when the next outermost batch ends.
    void on_rows_changed(int32_t row, int32_t count) override {
        if (row < 0 || row + count > static_cast<int32_t>(rows.size())) {
            bad = true;
            return;
        }
        for (int32_t r = row; r < row + count; ++r)
            rows[static_cast<size_t>(r)].clear();
    }

    table_data_source* source;
    std::vector<std::string> rows;
    int32_t depth = 0;
    int32_t batches = 0;
    // Stays set once raised, so a single check after several steps covers all the notifications
    // before it.
    bool bad = false;
};

using side_bar_rows = std::vector<std::string>;

// The root with OPEN FILES over a sheet list and FOLDERS, shown through a flattened source.
struct side_bar_model {
    // The order of the members matters: open_files is built from list, and flat from the address
    // of root. Destruction runs backwards, so flat is released while the sources that were given
    // it as a plain pointer still exist, which is why the destructor unhooks them.
    SP<sheet_list> list = make_sp<sheet_list>();
    side_bar_root root;
    SP<open_files_data_source> open_files = make_sp<open_files_data_source>(list);
    SP<folder_list_data_source> folders = make_sp<folder_list_data_source>();
    SP<flattened_tree_data_source> flat = make_sp<flattened_tree_data_source>(&root);

    // Each source gets its subscriber before the sections go in, so that flat is told of the
    // insertions. Index -1 appends, which puts OPEN FILES above FOLDERS.
    side_bar_model() {
        root.set_subscriber(flat.get());
        open_files->set_subscriber(flat.get());
        folders->set_subscriber(flat.get());
        root.insert_child(open_files.get(), -1);
        root.insert_child(folders.get(), -1);
    }
    // Runs before any member is released. The children go first, while the subscribers can still
    // follow the removals, and only then are the pointers to flat cleared. The folder nodes are
    // taken out as well, because a test may keep them alive longer than this model.
    ~side_bar_model() {
        root.remove_all_children();
        folders->remove_all_children();
        folders->set_subscriber(nullptr);
        open_files->set_subscriber(nullptr);
        root.set_subscriber(nullptr);
    }
    // Flags are set before the sheet enters the list, so the list's first notification already
    // sees a preview tab as unlisted. The sheet is added as the active one, which the label checks
    // for two files of one name depend on.
    SP<side_bar_sheet> add(const std::string& path, int32_t group, uint32_t flags = 0) {
        auto s = make_sp<side_bar_sheet>(path);
        s->set_flags(flags);
        list->add_sheet(s, group, true, -1);
        return s;
    }
};

// Button 1 is the plain click, 2 the right click and 3 the middle one. A clicks value of 0 stands
// for the release, 1 for a press and 2 for a double click; folders toggle and menus open with 0.
px_event side_bar_pointer(int32_t button, int32_t clicks, int32_t modifiers = 0) {
    px_event e;
    e.type = px_event_button;
    e.button = button;
    e.clicks = clicks;
    e.modifiers = modifiers;
    e.position = vec2{5, 5};
    return e;
}

// The handlers under test act when a key is let go, so down = false is the form that does
// something for Escape and Enter.
px_event side_bar_key(int32_t key, bool down) {
    px_event e;
    e.type = px_event_key;
    e.key = key;
    e.down = down;
    return e;
}

} // namespace

// Changes the sheet list step by step and, after each step, compares three views of the rows:
// those kept from notifications, those read afresh and those written out in the test. The steps
// build on one another, so moving or removing one changes what the later ones expect.
TEST(SideBar, OpenFilesFollowTheSheetList) {
    side_bar_model m;
    side_bar_mirror mirror(m.flat.get());
    m.flat->set_subscriber(&mirror);
    // The two comparisons fail for different reasons. If rows differs from read_all, a
    // notification was missing or wrong; if the two agree but differ from want, the section itself
    // shows the wrong rows.
    auto check = [&](const side_bar_rows& want, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(mirror.bad);
        EXPECT_EQ(mirror.rows, mirror.read_all());
        EXPECT_EQ(mirror.rows, want);
    };
    check({"# OPEN FILES"}, "a group with no tabs still shows its heading");

    auto a = m.add("/w/a.txt", 0);
    auto b = m.add("/w/b.txt", 0);
    check({"# OPEN FILES", "[x] a.txt", "[x] b.txt"}, "two tabs");

    auto c = m.add("/w/c.txt", 0, sheet_semi_transient | sheet_not_listed);
    check({"# OPEN FILES", "[x] a.txt", "[x] b.txt"}, "a preview tab is not listed");
    m.list->make_permanent(c);
    check({"# OPEN FILES", "[x] a.txt", "[x] b.txt", "[x] c.txt"}, "listed once permanent");

    // Setting the field is silent; on_modified is the call that makes the list tell the section,
    // which then changes the row from "[x]" to "[x*]".
    b->dirty = true;
    m.list->on_modified(*b);
    check({"# OPEN FILES", "[x] a.txt", "[x*] b.txt", "[x] c.txt"}, "a dirty file");

    // With a second group the single heading "OPEN FILES" gives way to numbered ones. Groups count
    // from 0 in the calls and from 1 in the headings, so group 1 here is "GROUP 2".
    m.list->set_group_count(2);
    auto d = m.add("/w/d.txt", 1);
    check({"# GROUP 1", "[x] a.txt", "[x*] b.txt", "[x] c.txt", "# GROUP 2", "[x] d.txt"},
          "two groups, each heading above its own tabs");

    auto x1 = m.add("/w/one/x.txt", 1);
    // The second x.txt changes two rows: its own, and that of the x.txt already shown, which had
    // no suffix while its name was unique. The suffix is the parent folder, here "one" and "two".
    auto x2 = m.add("/w/two/x.txt", 1);
    check({"# GROUP 1", "[x] a.txt", "[x*] b.txt", "[x] c.txt", "# GROUP 2", "[x] d.txt",
           "[x] x.txt \u2014 one", "[x] x.txt \u2014 two"},
          "same names carry their distinguishing labels");

    // The last tab of group 1 dragged below the last row of group 2.
    {
        // Rows passed to a group's node count from its first tab, not from its heading. In group 0
        // the rows are a.txt 0, b.txt 1 and c.txt 2, so create_drag_data(2) picks up c.txt.
        auto* g0 = m.open_files->child_at(0);
        auto* g1 = m.open_files->child_at(1);
        std::unique_ptr<drag_data> data = g0->create_drag_data(2);
        ASSERT_TRUE(data);
        EXPECT_TRUE(g1->accepts_drop(data.get()));
        // Dropping at the number of reported rows means after the last one. Group 1 has three rows
        // (d.txt and both x.txt), so the drop is at 3 and the sheet lands at tab index 3.
        g1->drop(m.open_files->reported_rows(1), data.get());
        EXPECT_EQ(m.list->sheet_at(1, 3), c);
    }
    check({"# GROUP 1", "[x] a.txt", "[x*] b.txt", "# GROUP 2", "[x] d.txt", "[x] x.txt \u2014 one",
           "[x] x.txt \u2014 two", "[x] c.txt"},
          "a tab dragged to the end of the other group");
    {
        auto* g1 = m.open_files->child_at(1);
        std::unique_ptr<drag_data> data = g1->create_drag_data(0);
        // The batch count catches more than the row texts would: a drop that took the row out and
        // put it back would leave the same texts but still open a batch.
        int32_t batches = mirror.batches;
        g1->drop(0, data.get());
        EXPECT_EQ(mirror.batches, batches) << "a drop onto its own place changes nothing";
        // The right class is not enough for a drop to be accepted. Data built with a null pointer
        // is refused, although the same node took data made by a group's create_drag_data.
        open_file_drag_data other_format(nullptr);
        EXPECT_FALSE(g1->accepts_drop(&other_format));
    }

    // Labels set when an update ends reach the rows once the UI turn is over.
    auto y1 = make_sp<side_bar_sheet>("/w/one/y.txt");
    auto y2 = make_sp<side_bar_sheet>("/w/two/y.txt");
    m.list->begin_update();
    // Both sheets go in unselected at index -1, and the rows below expect the later one, from
    // folder two, above the earlier one, right after b.txt. So -1 in add_sheet must not be read as
    // the end of the group.
    m.list->add_sheet(y1, 0, false, -1);
    m.list->add_sheet(y2, 0, false, -1);
    m.list->end_update();
    run_ui_queue();
    check({"# GROUP 1", "[x] a.txt", "[x*] b.txt", "[x] y.txt \u2014 two", "[x] y.txt \u2014 one",
           "# GROUP 2", "[x] d.txt", "[x] x.txt \u2014 one", "[x] x.txt \u2014 two", "[x] c.txt"},
          "labels given at the end of an update");
    m.list->remove_sheet(y1, sheet_remove_notify);
    m.list->remove_sheet(y2, sheet_remove_notify);
    run_ui_queue();

    m.list->remove_sheet(x1, sheet_remove_notify);
    check({"# GROUP 1", "[x] a.txt", "[x*] b.txt", "# GROUP 2", "[x] d.txt", "[x] x.txt",
           "[x] c.txt"},
          "a closed tab goes and the label with it");

    // Merging puts the second group's tabs after the first group's and brings back the single
    // heading. That leaves one heading and five tabs, rows 0 to 5, which the mapping table below
    // counts on.
    m.list->set_group_count(1);
    m.list->select(0, 0, true);
    check({"# OPEN FILES", "[x] a.txt", "[x*] b.txt", "[x] d.txt", "[x] x.txt", "[x] c.txt"},
          "the groups merged");

    // Rows map back to sheets; a heading gives index -1.
    struct {
        // Row 5 is the fifth tab and so index 4, because the heading takes row 0. Row 6 is one
        // past the end and must not be found; its group and index are never compared.
        int32_t row;
        bool found;
        int32_t group, index;
    } const mapping[] = {{0, true, 0, -1}, {1, true, 0, 0}, {5, true, 0, 4}, {6, false, 0, 0}};
    for (const auto& t : mapping) {
        int32_t g = 0, i = 0;
        EXPECT_EQ(m.open_files->row_to_sheet(t.row, g, i), t.found) << t.row;
        if (t.found) {
            EXPECT_EQ(g, t.group) << t.row;
            EXPECT_EQ(i, t.index) << t.row;
        }
    }
    // The mirror is declared after the model and so is destroyed before it. The model's destructor
    // still removes children, and without this line flat could pass those removals on to a mirror
    // that no longer exists.
    m.flat->set_subscriber(nullptr);
    (void)a;
    (void)d;
    (void)x2;
}

// Replaces the subscriber between begin_update and end_update, and checks that the outgoing one is
// told the batch ended and the incoming one that a batch began.
TEST(SideBar, OpenFilesSubscriberSwapInsideAnUpdate) {
    SP<sheet_list> list = make_sp<sheet_list>();
    auto section = make_sp<open_files_data_source>(list);
    // Counts batch edges alone. The row notifications are empty overrides because this test is
    // about pairing begins with ends, not about which rows changed.
    struct counting : tree_node_data_source::subscriber {
        int begins = 0, ends = 0;
        void begin_changes() override { ++begins; }
        void end_changes() override { ++ends; }
        void on_rows_inserted(tree_node_data_source*, int32_t, int32_t, bool) override {}
        void on_expanded(tree_node_data_source*, int32_t, int32_t, bool) override {}
        void on_rows_removed(tree_node_data_source*, int32_t, int32_t, bool) override {}
        void on_collapsed(tree_node_data_source*, int32_t, int32_t, bool) override {}
        void on_rows_changed(tree_node_data_source*, int32_t, int32_t) override {}
    } old_one, new_one;
    section->set_subscriber(&old_one);
    list->begin_update();
    // A subscriber such as side_bar_mirror reads its rows when its depth returns to 0. If the old
    // one got no end it would wait for good, and if the new one got no begin, the coming end would
    // take its depth to -1.
    section->set_subscriber(&new_one);
    list->end_update();
    EXPECT_EQ(old_one.ends, 1);
    EXPECT_EQ(new_one.begins, 1);
    // Both counters are declared after section and are destroyed first, so the section must let go
    // of its pointer to them here.
    section->set_subscriber(nullptr);
}

// A switch reaches the section as four or five selection events, and an addition as several:
// the rows do not depend on the selection, so the section brings only their order in line at
// once (reading the new rows alone) and compares every row's text and dirty mark once, when the
// UI turn is over. A change of the active sheet (its label, its dirty mark) still shows at once.
TEST(SideBar, OpenFilesCompareTheRowsOncePerTurnForASwitch) {
    // Uses sync_count, the number of full comparisons, as the measure. For each step the test
    // records it before the action, right after it and after the UI queue has run, which separates
    // work done at once from work put off to the end of the turn.
    side_bar_model m;
    side_bar_mirror mirror(m.flat.get());
    m.flat->set_subscriber(&mirror);
    side_bar_rows want{"# OPEN FILES"};
    std::vector<SP<side_bar_sheet>> sheets;
    for (int i = 0; i < 12; ++i) {
        std::string name = "f" + std::to_string(i) + ".txt";
        // Read anew for each file, because the twelve additions must not cause a single full
        // comparison before the queue runs, while the mirror must show each new row immediately.
        int64_t before = m.open_files->sync_count();
        sheets.push_back(m.add("/w/" + name, 0));
        EXPECT_EQ(m.open_files->sync_count(), before) << "adding " << name;
        want.push_back("[x] " + name);
        EXPECT_EQ(mirror.rows, want) << "adding " << name;
    }
    // Runs the comparison the additions have put off, so that the first step below starts with
    // nothing waiting.
    run_ui_queue();
    EXPECT_FALSE(mirror.bad);
    EXPECT_EQ(mirror.rows, want);

    struct step {
        const char* what;
        std::function<void()> action;
    };
    // The steps run once each, in this order, on the state the previous ones left. They name
    // sheets by their place in sheets, not by tab: sheets[9] stays f9.txt even after a tab has
    // moved and late.txt has been appended.
    const step steps[] = {
        {"ctrl+pagedown", [&] { m.list->select_next_sheet(1); }},
        {"ctrl+pageup", [&] { m.list->select_next_sheet(-1); }},
        {"ctrl+tab, then the release touches the stack",
         [&] {
             m.list->freeze_stack();
             m.list->select_next_in_stack(1);
             m.list->thaw_stack();
         }},
        {"a click on a tab", [&] { m.list->select(0, 7, true); }},
        {"a tab moved within its group", [&] { m.list->move_sheet(0, 0, 0, 5, true); }},
        {"a tab inserted before the selected one",
         [&] {
             sheets.push_back(make_sp<side_bar_sheet>("/w/late.txt"));
             m.list->add_sheet(sheets.back(), 0, false, 2);
         }},
        {"a tab closed", [&] { m.list->remove_sheet(sheets[9], 0); }},
    };
    for (const step& st : steps) {
        SCOPED_TRACE(st.what);
        int64_t before = m.open_files->sync_count();
        st.action();
        if (std::string(st.what) != "a tab closed") { // a closed sheet is compared in full
            EXPECT_EQ(m.open_files->sync_count(), before) << "compared before the turn ended";
        }
        // The rows told so far already stand in the list's order.
        const sheet_group& tabs = *m.list->group(0);
        // Fatal on purpose: the loop below asks the section for as many rows as the group has
        // sheets, so the counts must agree first.
        ASSERT_EQ(m.open_files->reported_rows(0), int32_t(tabs.sheets.size()));
        for (size_t i = 0; i < tabs.sheets.size(); ++i) {
            // Rows and tabs have the same index here only because each sheet in this test is
            // listed. An unlisted preview tab takes a tab index without having a row, and that is
            // why the section offers both sheet_of_row and tab_of_row.
            EXPECT_EQ(m.open_files->sheet_of_row(0, int32_t(i)), tabs.sheets[i]) << i;
            EXPECT_EQ(m.open_files->tab_of_row(0, int32_t(i)), int32_t(i)) << i;
        }
        EXPECT_FALSE(mirror.bad);
        EXPECT_EQ(mirror.rows, mirror.read_all());
        // Taken after the action, so a full comparison made during the closing step is not
        // counted. What remains to be seen is exactly one more when the queue runs.
        int64_t in_turn = m.open_files->sync_count();
        run_ui_queue();
        EXPECT_EQ(m.open_files->sync_count(), in_turn + 1) << "once when the turn is over";
        EXPECT_FALSE(mirror.bad);
        EXPECT_EQ(mirror.rows, mirror.read_all());
    }
    // A second file of one name labels both at once: the new one is the active sheet.
    auto g1 = m.add("/w/one/g.txt", 0);
    // No UI queue runs between adding the second file and reading the rows, so both labels must
    // already be there within the turn. This is the exception to the put-off comparison tested
    // above.
    auto g2 = m.add("/w/two/g.txt", 0);
    EXPECT_EQ(mirror.rows, mirror.read_all());
    EXPECT_NE(std::find(mirror.rows.begin(), mirror.rows.end(), "[x] g.txt \u2014 one"),
              mirror.rows.end());
    EXPECT_NE(std::find(mirror.rows.begin(), mirror.rows.end(), "[x] g.txt \u2014 two"),
              mirror.rows.end());
    // A dirty mark shows at once.
    SP<side_bar_sheet> edited = sheets[3];
    edited->dirty = true;
    m.list->on_modified(*edited);
    EXPECT_EQ(mirror.rows, mirror.read_all());
    // row_of_tab leaves out the heading, whereas mirror.rows includes it as entry 0. A tab at row
    // 3 is therefore found at mirror.rows[4].
    int32_t row = m.open_files->row_of_tab(0, m.list->sheet_index(edited.get())->index);
    EXPECT_EQ(mirror.rows[size_t(row) + 1], "[x*] f3.txt");
    // The mirror is unhooked before the list is emptied, and the queue is run last, so that work
    // the section still has waiting is done while m exists.
    m.flat->set_subscriber(nullptr);
    m.list->remove_all();
    run_ui_queue();
    (void)g1;
    (void)g2;
}

// Joins a real tree, the controller and the handler over one sheet list and checks both
// directions: a selection in the list reaches the tree's rows, and a click, menu, close button or
// key on a row reaches the list or the editing area.
TEST(SideBar, OpenFilesRowsAndControllerEvents) {
    injected_clock clock;
    recording_window window;
    side_bar_model m;
    SP<control> top = make_sp<control>();
    SP<control> editing_area = make_sp<control>();
    auto tree = make_sp<tree_control>(m.flat, "sidebar_tree");
    top->set_frame({0, 0, 300, 400});
    top->add_child(tree.get());
    top->add_child(editing_area.get());
    window.set_root(top);
    tree->set_frame({0, 0, 200, 1000});
    // The tree's parent is a plain control that does not scroll, so the test itself reports the
    // visible part: the top 400 of a tree 1000 high.
    tree->on_viewport_changed({0, 0, 200, 400}, {});

    // The controller needs two registrations. As a handler of the list it hears of selections and
    // passes them to the tree; as the section's handler it receives the row events that the tree
    // sends through expand_on_click_handler.
    side_bar_controller controller(m.list, m.open_files.get());
    controller.set_tree_control(tree.get());
    m.list->add_handler(&controller);
    expand_on_click_handler handler(&m.root, tree.get(), editing_area.get());
    handler.register_handler(m.open_files.get(), &controller);
    tree->set_handler(&handler);
    std::vector<std::string> shown;
    // Takes the place of a real popup and keeps the top-level entries as "caption|command". The
    // list is emptied for each menu, so it holds the latest one; a separator reads "-|".
    controller.show_menu = [&](control&, vec2, const menu_item& root) {
        shown.clear();
        for (const menu_item& item : root.children)
            shown.push_back(std::string(item.caption) + "|" + item.command);
    };

    auto a = m.add("/w/a.txt", 0);
    auto b = m.add("/w/b.txt", 0);
    auto c = m.add("/w/c.txt", 0);

    // The tab strip's selection shows in the side bar without coming back to the list.
    m.list->select(0, 0, true);
    // Row 0 is the heading, so tab 0 is row 1. Row 3 was c.txt, active since it was added last,
    // and has to lose its mark as well.
    EXPECT_TRUE(tree->selection().contains(1));
    EXPECT_FALSE(tree->selection().contains(3));

    // Clicking a row selects its sheet and activates its group.
    tree->select(2, select_clear);
    EXPECT_EQ(m.list->active_sheet(), b);
    // The section has four rows: the heading and three tabs, numbered 1 to 3. Row 3 is thus the
    // last that can be selected, and row 4 belongs to nothing, since FOLDERS shows no heading
    // without folders.
    EXPECT_FALSE(handler.is_selectable(0)) << "a group heading";
    EXPECT_TRUE(handler.is_selectable(3));
    EXPECT_FALSE(handler.is_selectable(4)) << "outside the section";

    // Context menus: two sheets, then one.
    tree->select(3, select_extend);
    // Rows 2 and 3 are selected, and the click is on one of them, so the menu covers both. Each
    // pair is group then tab index, hence [0, 1] and [0, 2]. The entries about other tabs appear
    // only in the menu for a single sheet.
    EXPECT_TRUE(handler.on_row_clicked(3, side_bar_pointer(2, 0)));
    EXPECT_EQ(shown,
              (std::vector<std::string>{"Close|close_by_indices {\"indices\": [[0, 1], [0, 2]]}",
                                        "-|", "New File|new_file", "Open File|prompt_open_file"}));
    tree->select(3, select_clear);
    EXPECT_TRUE(handler.on_row_clicked(3, side_bar_pointer(2, 0)));
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Close|close_by_indices {\"indices\": [[0, 2]]}",
                         "Close Others|close_others_by_index {\"group\": 0, \"index\": 2}",
                         "Close Others Below|close_to_right_by_index {\"group\": 0, \"index\": 2}",
                         "-|", "New File|new_file", "Open File|prompt_open_file"}));
    // Cleared first, because the previous menu's entries would otherwise hide the fact that the
    // middle button opened none.
    shown.clear();
    EXPECT_FALSE(handler.on_row_clicked(3, side_bar_pointer(3, 1))) << "the middle button";
    EXPECT_TRUE(shown.empty());

    // A dirty sheet closed from its row is brought to the front first; a refusal keeps it.
    m.list->select(0, 2, true);
    // Tab 2 has just been made active, so a.txt is not in front. Only then does asked_when_active
    // prove that the close button activated the sheet before asking.
    a->dirty = true;
    a->agree = false;
    a->asked_list = m.list.get();
    // This row is made for the test, which owns it. It therefore survives the closing of its
    // sheet, and the third click further down can reach a row whose sheet has left the list.
    SP<control> row = m.flat->create_row(1);
    auto* meta = dynamic_cast<meta_info_control*>(row.get());
    ASSERT_NE(meta, nullptr);
    meta->close_clicked();
    EXPECT_EQ(a->asked, 1);
    EXPECT_TRUE(a->asked_when_active);
    EXPECT_TRUE(m.list->sheet_index(a.get()).has_value());
    a->agree = true;
    meta->close_clicked();
    EXPECT_FALSE(m.list->sheet_index(a.get()).has_value());
    meta->close_clicked();
    EXPECT_EQ(a->asked, 2) << "a row whose sheet is closed does nothing";

    // Escape released gives the focus back to the editing area.
    control::set_focus(tree.get());
    // The press is left unhandled and only the release is taken, so the two events must be sent in
    // this order to show that nothing happens early.
    EXPECT_FALSE(handler.on_event(1, side_bar_key(px_key_escape, true)));
    EXPECT_TRUE(handler.on_event(1, side_bar_key(px_key_escape, false)));
    EXPECT_TRUE(editing_area->has_focus());

    // The handler and the controller are locals that go before the tree and the list do, so both
    // registrations are undone by hand. The queue is then run while the model is still alive.
    tree->set_handler(nullptr);
    m.list->remove_handler(&controller);
    window.set_root(nullptr);
    run_ui_queue();
    (void)c;
}

// Uses plain label nodes for OPEN FILES and for the folders, so no sheets or disk are needed to
// test when the root adds blank rows and when FOLDERS shows its heading.
TEST(SideBar, RootSpacersAndHeadings) {
    side_bar_root root;
    auto open_files = make_sp<label_node>("OPEN FILES");
    auto folders = make_sp<folder_list_data_source>();
    auto flat = make_sp<flattened_tree_data_source>(&root);
    side_bar_mirror mirror(flat.get());
    flat->set_subscriber(&mirror);
    root.set_subscriber(flat.get());
    folders->set_subscriber(flat.get());
    auto check = [&](const side_bar_rows& want, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_FALSE(mirror.bad);
        EXPECT_EQ(mirror.rows, mirror.read_all());
        EXPECT_EQ(mirror.rows, want);
    };
    root.set_spacers(true);
    root.insert_child(folders.get(), -1);
    check({}, "FOLDERS without folders shows no heading");
    // The blank row follows OPEN FILES as soon as a second section exists, even though FOLDERS has
    // no rows of its own at this point.
    root.insert_child(open_files.get(), 0);
    check({"# OPEN FILES", "-"}, "a blank row between the sections");

    auto first = make_sp<label_node>("first");
    auto second = make_sp<label_node>("second");
    int32_t batches = mirror.batches;
    folders->insert_child(first.get(), -1);
    check({"# OPEN FILES", "-", "# FOLDERS", "# first"}, "the first folder brings the heading");
    EXPECT_GT(mirror.batches, batches);
    folders->insert_child(second.get(), -1);
    // Both removals use index 0: once "first" is gone, "second" has moved up to its place. The
    // heading must go with the second removal, not the first.
    folders->remove_child(0, true);
    folders->remove_child(0, true);
    check({"# OPEN FILES", "-"}, "the last folder takes the heading away");
    folders->insert_child(first.get(), -1);

    root.remove_child(0, true);
    check({"# FOLDERS", "# first"}, "hiding OPEN FILES removes its blank row");
    root.insert_child(open_files.get(), 0);
    check({"# OPEN FILES", "-", "# FOLDERS", "# first"}, "shown again");
    batches = mirror.batches;
    // Taking out the blank row must be told as one outermost batch, so that a subscriber reads its
    // rows once for the switch.
    root.set_spacers(false);
    check({"# OPEN FILES", "# FOLDERS", "# first"}, "spacer rows off");
    EXPECT_EQ(mirror.batches, batches + 1) << "one batch for the switch";

    // The children go while flat and the mirror are still listening, so the removals travel the
    // normal way; the pointers are cleared afterwards, from the sources towards the mirror.
    folders->remove_all_children();
    root.remove_all_children();
    folders->set_subscriber(nullptr);
    root.set_subscriber(nullptr);
    flat->set_subscriber(nullptr);
}

namespace {

// Three folders on disk under one temporary folder, each shown by a folder node.
struct side_bar_folders {
    // Declared first and so destroyed last: the files stay on disk until the loop and the
    // catalogues reading them are gone.
    digest_test::temp_folder dir;
    watch_test::headless_ui_loop loop;
    std::vector<SP<catalogue>> catalogues;
    std::vector<SP<folder_catalogue_data_source>> nodes;
    // Starts out parallel to catalogues and nodes, one entry per add. The drag test then reorders
    // this list alone, so afterwards nodes[1] is still the second folder added while order tells
    // where it now stands.
    std::vector<std::string> order;

    fs::path at(const std::string& relative) const { return dir.path() / relative; }
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories(at(relative).parent_path());
        std::ofstream(at(relative), std::ios::binary) << text;
    }
    // Scans one folder to the end before returning, so a test sees complete rows. An empty
    // shown_name leaves the folder's own name on its row, while "Second" replaces "two".
    void add(const std::string& name, const std::string& shown_name, SP<settings> global) {
        struct loaded final : public catalogue_loaded_callback {
            explicit loaded(bool* d) : done(d) {}
            void on_loaded(catalogue&) override { *done = true; }
            bool* done;
        };
        bool done = false;
        std::vector<file_pattern> binary{make_file_pattern(substring("*.bin"))};
        auto cat = make_sp<catalogue>(loop.files(), at(name).string(), include_exclude_filter(),
                                      include_exclude_filter(), binary, true,
                                      std::make_unique<loaded>(&done), 1);
        // Both conditions are needed: done tells that the load was reported, and busy() that the
        // catalogue has no work left running.
        ASSERT_TRUE(loop.run_until([&] { return done && !cat->busy(); }, 60000));
        folder_row_services services;
        services.global_settings = global;
        catalogues.push_back(cat);
        nodes.push_back(make_sp<folder_catalogue_data_source>(cat, false, services, shown_name));
        order.push_back(name);
    }
    // The nodes go first because they hold the catalogues. Each catalogue is then given time to
    // become idle while the loop can still run its work, and only after that is it released.
    ~side_bar_folders() {
        nodes.clear();
        for (auto& c : catalogues)
            loop.run_until([&] { return !c->busy(); });
        catalogues.clear();
    }
};

} // namespace

// Runs the folder rows over real files with one tree and one handler. Row numbers in later steps
// depend on which folders the earlier steps opened, so the order of the clicks is part of the
// test.
TEST(SideBar, FolderRowsHandlersAndReordering) {
    injected_clock clock;
    recording_window window;
    side_bar_folders disk;
    disk.write("one/src/main.c", "int main;");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    disk.write("one/blob.bin", std::string("\0\1\2", 3));
    // The two bytes of this name are not valid UTF-8. The test expects them unchanged in the row's
    // text and in the path handed to the open callback.
    disk.write("one/\xff\xfe.txt", "odd name");
    fs::create_directory_symlink(disk.at("one"), disk.at("one/src/loop"));
    disk.write("two/readme", "two");
    disk.write("three/notes.md", "three");
    auto global = make_sp<settings>();
    disk.add("one", "", global);
    disk.add("two", "Second", global);
    disk.add("three", "", global);

    side_bar_model m;
    for (auto& n : disk.nodes)
        m.folders->insert_child(n.get(), -1);
    SP<control> top = make_sp<control>();
    SP<control> editing_area = make_sp<control>();
    auto tree = make_sp<tree_control>(m.flat, "sidebar_tree");
    top->set_frame({0, 0, 300, 400});
    top->add_child(tree.get());
    top->add_child(editing_area.get());
    window.set_root(top);
    tree->set_frame({0, 0, 200, 1000});
    tree->on_viewport_changed({0, 0, 200, 400}, {});

    resource_loader packages{[](substring) { return resource_test::nocase_then_bytes; },
                             ".lumarin-package"};
    packages.mount({{"Packages/Default/", std::string(LUMARIN_SOURCE_DIR) + "/packages/Default"}});
    std::vector<std::string> opened;
    // Records each request as "flags path", with the path relative to the temporary folder so that
    // the expected text is fixed. The preview appears as "16 one/src/main.c" and a lasting open as
    // "0 one/blob.bin".
    folder_handler folders(
        [&](const std::string& path, int32_t flags) {
            opened.push_back(std::to_string(flags) + " " +
                             fs::path(path).lexically_relative(disk.dir.path()).string());
        },
        &packages, tree.get(), m.folders.get(), editing_area.get(), global);
    std::vector<std::string> menu_shown;
    folders.show_menu = [&](control&, vec2, const menu_item& root) {
        menu_shown.clear();
        // The temporary folder's path differs from run to run, so each occurrence of it is cut out
        // of the command: "<temp>/one" becomes "one".
        std::string base = disk.dir.path().string() + "/";
        for (const menu_item& item : root.children) {
            std::string line = std::string(item.caption) + "|" + item.command;
            for (size_t at; (at = line.find(base)) != std::string::npos;)
                line.erase(at, base.size());
            menu_shown.push_back(line);
        }
    };
    side_bar_controller controller(m.list, m.open_files.get());
    expand_on_click_handler handler(&m.root, tree.get(), editing_area.get());
    handler.register_handler(m.open_files.get(), &controller);
    handler.register_handler(m.folders.get(), &folders);
    tree->set_handler(&handler);

    auto rows = [&] {
        side_bar_rows out;
        for (int32_t r = 0; r < m.flat->size(); ++r)
            out.push_back(side_bar_row_text(m.flat->create_row(r).get()));
        return out;
    };
    // Row 0 is the OPEN FILES heading; FOLDERS starts at 1.
    EXPECT_EQ(rows(), (side_bar_rows{"# OPEN FILES", "# FOLDERS", "icon_folder one",
                                     "icon_folder Second", "icon_folder three"}));
    EXPECT_FALSE(handler.is_selectable(1)) << "the FOLDERS heading";

    // A plain click on a folder does not select it and opens it on the release.
    EXPECT_FALSE(handler.should_select(2, side_bar_pointer(1, 1)));
    EXPECT_FALSE(handler.on_row_clicked(2, side_bar_pointer(1, 1)));
    EXPECT_TRUE(handler.on_row_clicked(2, side_bar_pointer(1, 0)));
    EXPECT_EQ(rows(),
              (side_bar_rows{"# OPEN FILES", "# FOLDERS", "icon_folder one", "icon_folder src",
                             "icon_file_type blob.bin", "icon_file_type \xff\xfe.txt",
                             "icon_folder Second", "icon_folder three"}));
    // Ctrl+click does not toggle; Alt+click opens everything below (the link loop stays a leaf).
    EXPECT_FALSE(handler.on_row_clicked(3, side_bar_pointer(1, 0, side_bar_mod_ctrl)));
    EXPECT_TRUE(handler.on_row_clicked(3, side_bar_pointer(1, 0, side_bar_mod_alt)));
    EXPECT_EQ(
        rows(),
        (side_bar_rows{"# OPEN FILES", "# FOLDERS", "icon_folder one", "icon_folder src",
                       "icon_folder_dup loop", "icon_file_type main.c", "icon_file_type blob.bin",
                       "icon_file_type \xff\xfe.txt", "icon_folder Second", "icon_folder three"}));
    EXPECT_FALSE(m.flat->root() == nullptr);
    EXPECT_FALSE(tree->row_is_expandable(4)) << "a link loop is a leaf";

    // Selecting a file previews it; with "preview_on_click" false it only selects; a double
    // click and Enter open it for good and give the focus back.
    tree->select(5, select_clear);
    // The selection of row 6 under this setting must leave no entry in opened. Erasing the setting
    // afterwards returns later steps to the default.
    global->set("preview_on_click", value::construct_from_bool(false));
    tree->select(6, select_clear);
    global->erase("preview_on_click");
    control::set_focus(tree.get());
    EXPECT_TRUE(handler.on_row_clicked(6, side_bar_pointer(1, 2)));
    EXPECT_TRUE(editing_area->has_focus());
    EXPECT_FALSE(handler.on_row_clicked(6, side_bar_pointer(1, 2, side_bar_mod_shift)));
    control::set_focus(tree.get());
    EXPECT_TRUE(handler.on_event(7, side_bar_key(px_key_enter, false)));
    // Row 3 is the folder src, so the key is handled but nothing is opened. The list below
    // therefore has three entries: one preview, one double click and one Enter.
    EXPECT_TRUE(handler.on_event(3, side_bar_key(px_key_keypad_enter, false)))
        << "Enter on a folder gives the focus back";
    EXPECT_EQ(opened, (std::vector<std::string>{"16 one/src/main.c", "0 one/blob.bin",
                                                "0 one/\xff\xfe.txt"}));

    // The package's menus: a right click on a folder's top row with two files selected gives the
    // folder first, then the files, and adds the mount point menu; on a sub-folder it does not.
    tree->select(5, select_clear);
    tree->select(6, select_extend | select_quiet);
    // The clicked row 2 is not among the selected rows 5 and 6, yet its folder is the one in the
    // menu's "dirs". The selected files add nothing there, because they are not folders.
    EXPECT_TRUE(handler.on_row_clicked(2, side_bar_pointer(2, 0)));
    EXPECT_EQ(menu_shown, (std::vector<std::string>{
                              "Reveal Link Source|reveal_link_source {\"dirs\": [\"one\"]}", "-|",
                              "Remove Folder from Project|remove_folder {\"dirs\": [\"one\"]}"}));
    EXPECT_TRUE(handler.on_row_clicked(4, side_bar_pointer(2, 0)));
    EXPECT_EQ(menu_shown,
              (std::vector<std::string>{
                  "Reveal Link Source|reveal_link_source {\"dirs\": [\"one/src/loop\"]}", "-|"}));
    EXPECT_FALSE(handler.on_row_clicked(1, side_bar_pointer(2, 0))) << "the FOLDERS heading";

    // The menu's arguments: the clicked row first, then the other selected rows.
    value menu = resource_test::json_value(
        R"([{"caption": "Open", "command": "open", "args": {"paths": [], "x": {"dirs": 1}}},
            {"children": [{"command": "f", "args": {"files": []}}]}])");
    std::vector<std::string> files{"/a/one", "/b"};
    // Fills by key name at any depth and replaces whatever was there: "paths" takes the first
    // list, "files" the second and "dirs" the third. So the number 1 under the nested "dirs"
    // becomes ["/d"], and the entry inside "children" is filled too.
    fill_side_bar_menu_arguments(menu, {"/d", "/a/one", "/b"}, files, {"/d"});
    EXPECT_EQ(resource_test::compact_json(menu),
              R"([{"args": {"paths": ["/d", "/a/one", "/b"], "x": {"dirs": ["/d"]}}, )"
              R"("caption": "Open", "command": "open"}, {"children": [{"args": {"files": )"
              R"(["/a/one", "/b"]}, "command": "f"}]}])");

    // Dragging the second of three folders onto the first place; it reopens where it lands.
    tree->select(0, select_clear);
    int32_t changed = 0;
    std::vector<std::string>& order = disk.order;
    // The folder source calls this to have the owner's own record follow the drag. The entry is
    // erased before it is inserted, so to counts places in the shortened list: from 1 to 0 turns
    // one, two, three into two, one, three.
    m.folders->move_record = [&](int32_t from, int32_t to) {
        std::string moved = order[static_cast<size_t>(from)];
        order.erase(order.begin() + from);
        order.insert(order.begin() + to, moved);
    };
    m.folders->on_folders_changed = [&] { ++changed; };
    // Opened beforehand so that the test can see the drag close the node and the landing open it
    // again.
    disk.nodes[1]->expand(m.flat.get(), false);
    {
        std::unique_ptr<drag_data> data = m.folders->create_drag_data(1);
        ASSERT_TRUE(data);
        EXPECT_FALSE(disk.nodes[1]->expanded()) << "closed for the drag";
        // These calls follow the order of a drag: make the data, take the child out, drop,
        // complete. The first drop is at 1, the gap the child left, and must report no change; the
        // second, at 0, is the one that counts.
        m.folders->remove_dragged_child(1);
        m.folders->drop(1, data.get());
        EXPECT_EQ(changed, 0) << "dropped onto its own place";
        m.folders->drop(0, data.get());
        m.folders->drag_completed(data.get());
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"two", "one", "three"}));
    EXPECT_TRUE(disk.nodes[1]->expanded());
    EXPECT_EQ(m.folders->child_at(0), disk.nodes[1].get());
    // With the moved folder first and open again, its own row is row 2 and its single file row 3;
    // the size is checked first because both are indexed directly.
    side_bar_rows now = rows();
    ASSERT_GE(now.size(), 4u);
    EXPECT_EQ(now[2], "icon_folder Second");
    EXPECT_EQ(now[3], "icon_file_type readme");

    tree->set_handler(nullptr);
    window.set_root(nullptr);
    // The folder nodes also belong to disk, which outlives m, so they are taken out of the model
    // before the queue is run for the last time.
    m.folders->remove_all_children();
    run_ui_queue();
}

// Goes from the inside out: first the choice of an icon name for a file, then the search for that
// icon in the packages, then the cache of found paths, and last the icon controls that use them.
TEST(SideBar, FileIconsAndTheirPathCache) {
    struct {
        const char* name;
        const char* preference;
        bool binary;
        const char* want;
    } const names[] = {
        {"shot.PNG", "file_type_python", false, "file_type_image"},
        {"photo.JpEg", nullptr, true, "file_type_image"},
        {"tool.py", "file_type_python", true, "file_type_python"},
        {"blob.bin", nullptr, true, "file_type_binary"},
        {"notes.txt", nullptr, false, "file_type_default"},
        {"png", nullptr, false, "file_type_default"},
    };
    for (const auto& t : names) {
        plist_value pref;
        if (t.preference)
            pref.set_string(substring(t.preference));
        // The cases fix the precedence: an image extension wins over the syntax's preference, the
        // preference over the binary icon, and that over the default. The extension is compared
        // without regard to case and needs its dot, so "png" alone is no image.
        EXPECT_EQ(file_type_icon_name(substring(t.name), t.preference ? &pref : nullptr, t.binary),
                  t.want)
            << t.name;
    }

    digest_test::temp_folder dir;
    fs::path packages = dir.path() / "Packages";
    // Three packages cover the search: A has a theme with its icon in a sub-folder, B has icons
    // but no theme, and C has a theme with an icon beside it.
    resource_test::write_text(packages / "A/Dark.lumarin-theme", "[]");
    resource_test::write_text(packages / "A/icons/file_type_python.png", "png");
    resource_test::write_text(packages / "B/file_type_python.png", "png");
    resource_test::write_text(packages / "B/file_type_default.png", "png");
    resource_test::write_text(packages / "C/Light.lumarin-theme", "[]");
    resource_test::write_text(packages / "C/file_type_binary.png", "png");
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    tree.mount({{"Packages/", packages.string()}});

    struct {
        const char* theme;
        const char* icon;
        const char* want;
    } const paths[] = {
        {"Dark.lumarin-theme", "file_type_python", "res://Packages/A/icons/file_type_python.png"},
        {"", "file_type_python", "res://Packages/B/file_type_python.png"},
        {"Dark.lumarin-theme", "file_type_default", "res://Packages/B/file_type_default.png"},
        {"Light.lumarin-theme", "file_type_binary", "res://Packages/C/file_type_binary.png"},
        {"Missing.lumarin-theme", "file_type_binary", "res://Packages/C/file_type_binary.png"},
        {"Dark.lumarin-theme", "file_type_image", ""},
    };
    // The package holding the theme file is preferred, so the dark theme gets A's Python icon
    // although B has one. If that package lacks the icon, or the theme does not exist, another
    // package supplies it. These calls also fill the cache that the next check relies on.
    for (const auto& t : paths)
        EXPECT_EQ(icon_resource_path(tree, substring(t.theme), substring(t.icon)), t.want)
            << t.theme << " " << t.icon;

    // Rows made while scrolling ask again and again: the packages are searched once.
    uint64_t before = icon_path_resolutions();
    for (int i = 0; i < 50; ++i)
        icon_resource_path(tree, substring("Dark.lumarin-theme"), substring("file_type_python"));
    EXPECT_EQ(icon_path_resolutions(), before);

    // A PNG beside the theme file replaces the icon once the packages are rescanned.
    EXPECT_EQ(
        icon_resource_path(tree, substring("Light.lumarin-theme"), substring("file_type_python")),
        "res://Packages/B/file_type_python.png");
    resource_test::write_text(packages / "C/file_type_python.png", "png");
    // The path asked for just before is cached as B's. Writing the new file is not enough on its
    // own; the rescan is what makes the earlier answer outdated.
    tree.rescan();
    EXPECT_EQ(
        icon_resource_path(tree, substring("Light.lumarin-theme"), substring("file_type_python")),
        "res://Packages/C/file_type_python.png");

    // Icons: the same type shares one texture; the theme cannot set the file icon's picture; a
    // change of theme re-resolves it.
    auto global = make_sp<settings>();
    global->set("theme", value::construct_from_cstring("Dark.lumarin-theme"));
    auto one = make_sp<file_type_icon>(tree, nullptr, nullptr, global, "a.bin", true);
    auto two = make_sp<file_type_icon>(tree, nullptr, nullptr, global, "b.bin", true);
    EXPECT_EQ(one->icon_path(), "res://Packages/C/file_type_binary.png");
    EXPECT_EQ(one->layer0()->texture(), two->layer0()->texture());
    EXPECT_GT(one->layer0()->texture(), 0);
    EXPECT_FALSE(one->accepts_theme_property(substring("layer0.texture")));
    EXPECT_TRUE(one->accepts_theme_property(substring("layer0.opacity")));
    SP<theme> look = make_sp<theme>();
    // The two rules set the same picture for both classes. The folder icon serves as the
    // counter-check: since its picture does change, the unchanged file icon shows that the
    // property was refused, not that the rule failed to match.
    look->parse_rules(theme_test::rules_of(R"([
        {"class": "icon_file_type", "layer0.texture": "B/file_type_python.png"},
        {"class": "icon_folder", "layer0.texture": "B/file_type_python.png"}])"),
                      nullptr);
    SP<side_bar_icon> folder = make_sp<side_bar_icon>();
    folder->set_class("icon_folder");
    // Kept before the theme is set, so the comparison is with the picture the icon chose for
    // itself.
    int32_t chosen = one->layer0()->texture();
    one->set_class("icon_file_type");
    one->set_theme(look.get());
    folder->set_theme(look.get());
    EXPECT_EQ(one->layer0()->texture(), chosen) << "the theme cannot change a file icon";
    EXPECT_NE(folder->layer0()->texture(), 0) << "but does give a folder its picture";
    // look is declared after one and is released before it, so the icons give up the plain pointer
    // they were handed.
    one->set_theme(nullptr);
    folder->set_theme(nullptr);
    // With no syntax preference at hand, the .py extension alone does not select the Python icon,
    // even though the packages contain one.
    auto python = make_sp<file_type_icon>(tree, nullptr, nullptr, global, "x.py", false);
    EXPECT_EQ(python->icon_name(), "file_type_default");
    global->set("theme", value::construct_from_cstring("Light.lumarin-theme"));
    // Setting the value is followed by an explicit notification, which is how icons that already
    // exist learn that the theme has changed.
    global->notify_changed();
    EXPECT_EQ(python->icon_path(), "res://Packages/B/file_type_default.png");
    EXPECT_EQ(icon_loads_pending(), 0);
}

namespace {

// Starts the UI before each test and ends it afterwards, so windows must be released within the
// test body. The plain services suit a window without folders of its own.
class SideBarWindow : public workspace_test::packaged_test {
protected:
    void SetUp() override { start_ui(); }
    void TearDown() override { end_ui(); }
    window_services services;
};

} // namespace

// Drives the slide by hand: the clock moves only when the test advances it, and layout has to run
// after each advance before the frames are read.
TEST_F(SideBarWindow, ShownBesideTheGroupsAndToggled) {
    injected_clock clock;
    SP<edit_window> window = make_sp<edit_window>(environment, loader, services);
    window->set_frame({0, 0, 800, 600});
    window->layout();
    control* area = window->side_bar()->area();
    EXPECT_FALSE(area->visible()) << "nothing to show yet";
    EXPECT_EQ(window->layout_control()->frame().x0, 0);

    window->new_file(0, 0, substring());
    window->set_open_files_visible(true);
    // The area slides in from the left, from minus its width to 0. Half-way at -75 therefore means
    // a width of 150, and the next advance must bring it to rest at 0.
    clock.advance(0.06);
    window->layout();
    EXPECT_TRUE(area->visible());
    EXPECT_DOUBLE_EQ(area->frame().x0, -75) << "half-way in";
    clock.advance(0.1);
    window->layout();
    EXPECT_EQ(area->frame().x0, 0);
    EXPECT_EQ(area->frame().x1, window->side_bar_width());
    // The editing area starts where the side bar ends, so the two neither overlap nor leave a gap;
    // once the bar is hidden it starts at 0 again.
    EXPECT_EQ(window->layout_control()->frame().x0, window->side_bar_width());
    flattened_tree_data_source* flat = window->side_bar()->tree()->flattened();
    side_bar_rows rows;
    for (int32_t r = 0; r < flat->size(); ++r)
        rows.push_back(side_bar_row_text(flat->create_row(r).get()));
    EXPECT_EQ(rows, (side_bar_rows{"# OPEN FILES", "[x] untitled"}));

    EXPECT_TRUE(window->run_command(substring("toggle_side_bar"), value()));
    clock.advance(1);
    window->layout();
    EXPECT_FALSE(area->visible());
    EXPECT_EQ(window->layout_control()->frame().x0, 0);
    window = nullptr;
}

namespace {

// The window's folders scan a real disk.
class folder_window_services final : public window_services {
public:
    // The file system is borrowed, so the loop that owns it has to be declared before the window
    // and outlive it.
    explicit folder_window_services(async_file_system* files) : m_files(files) {}
    async_file_system* folder_file_system() override { return m_files; }

private:
    async_file_system* m_files;
};

} // namespace

// A project file whose folder entries change only in one folder's patterns, saved: that folder
// alone scans again and its rows follow (shown files equal find with the same -prune and -iname),
// the other keeps its catalogue, and both keep their rows' nodes and expansion. A change of
// patterns that leaves the filters as they were, or of the index patterns only, scans nothing;
// another name makes the folders anew.
TEST_F(SideBarWindow, AFoldersOwnPatternsChangeRescansThatFolderOnly) {
    digest_test::temp_folder dir;
    const fs::path proj = dir.path() / "proj";
    for (const char* folder : {"a", "b"})
        for (const char* file : {"keep/k.c", "skip/s.c", "skip/deep/d.c", "x.c", "x.o"}) {
            fs::create_directories((proj / folder / file).parent_path());
            std::ofstream(proj / folder / file) << "x";
        }
    watch_test::headless_ui_loop files;
    folder_window_services folder_services(files.files());
    SP<edit_window> window = make_sp<edit_window>(environment, loader, folder_services);
    const fs::path file = proj / "p.lumarin-project";
    // b_name and b_keys are pasted into b's object as they are and so must begin with a comma:
    // passing , "name": "Bee" gives {"path": "b", "name": "Bee"}. The stream is a temporary, so
    // the file is written and closed before anything reads it.
    auto write_project = [&](const std::string& b_keys, const std::string& b_name = "") {
        std::ofstream(file, std::ios::binary)
            << R"({"folders": [{"path": "a"}, {"path": "b")" + b_name + b_keys + "}]}";
    };
    folder_list& list = window->folders();
    auto settle = [&] {
        // Waits for idle catalogues as well as for no pending loads, since a rescan keeps its
        // catalogue and shows as busy().
        ASSERT_TRUE(files.run_until(
            [&] {
                for (const folder_list::folder& f : list.folders())
                    if (f.cat->busy())
                        return false;
                return list.pending_loads() == 0;
            },
            60000));
    };
    flattened_tree_data_source* flat = window->side_bar()->tree()->flattened();
    auto expand_all = [&] {
        for (const folder_list::folder& f : list.folders())
            if (auto* node = dynamic_cast<tree_node_data_source*>(f.node.get()))
                node->expand_recursively(flat);
    };
    auto rows = [&] {
        side_bar_rows out;
        for (int32_t r = 0; r < flat->size(); ++r)
            out.push_back(side_bar_row_text(flat->create_row(r).get()));
        return out;
    };
    // What find shows of a folder with the given expression, as the side bar's rows of files.
    auto find_files = [&](const char* folder, const std::string& expression) {
        // The added -printf binds to the last alternative of the expression. In "-iname skip
        // -prune -o -type f" it applies to the files alone, so the pruned folder's name is not
        // printed. LC_ALL=C sorts by bytes, as std::sort does for the other list.
        std::string out =
            watch_test::shell("cd '" + (proj / folder).string() + "' && LC_ALL=C find . " +
                              expression + " -printf '%f\\n' | sort");
        side_bar_rows names;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    };
    auto shown_files = [&](size_t folder) {
        side_bar_rows names;
        // Walks the catalogue itself, not the rows, so files in folders that are closed in the
        // side bar are counted too.
        std::function<void(const catalogue_dir&)> walk = [&](const catalogue_dir& d) {
            for (const catalogue_file* f : d.files)
                names.push_back(f->name.to_string());
            for (const auto& sub : d.sub_folders)
                walk(*sub);
        };
        walk(list.folders()[folder].cat->root());
        std::sort(names.begin(), names.end());
        return names;
    };

    write_project("");
    window->set_project_file(substring(file.string()));
    settle();
    expand_all();
    const side_bar_rows both_whole = {
        "icon_folder keep",   "icon_file_type k.c", "icon_folder skip",   "icon_folder deep",
        "icon_file_type d.c", "icon_file_type s.c", "icon_file_type x.c", "icon_file_type x.o"};
    auto folder_rows_of = [&](const side_bar_rows& a, const side_bar_rows& b) {
        // An empty list for b ends the result with b's own row, which the loop below uses as the
        // expected beginning of the rows.
        side_bar_rows out = {"# FOLDERS", "icon_folder a"};
        out.insert(out.end(), a.begin(), a.end());
        out.push_back("icon_folder b");
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    EXPECT_EQ(rows(), folder_rows_of(both_whole, both_whole));
    // Holding references keeps the old objects alive, so their addresses cannot be used again.
    // Without that, comparing pointers after the folders are made anew could find a new catalogue
    // at the old address.
    const SP<catalogue> a_cat = list.folders()[0].cat, b_cat = list.folders()[1].cat;
    const SP<ref_counted> a_node = list.folders()[0].node, b_node = list.folders()[1].node;

    // The cases run in order and each is a change from the one before. The second expects no scan
    // only because the first has already set the same two filters, so they cannot be reordered
    // freely.
    struct change_case {
        const char* what;
        std::string b_keys;
        bool b_rescans;
        side_bar_rows b_rows;
        std::string find; // what b shows, as find selects it
    };
    const side_bar_rows b_pruned = {"icon_folder keep", "icon_file_type k.c", "icon_file_type x.c"};
    const std::vector<change_case> cases = {
        {"b leaves out a folder and a file pattern",
         R"(, "folder_exclude_patterns": ["skip"], "file_exclude_patterns": ["*.o"])", true,
         b_pruned, "-iname skip -prune -o -type f ! -iname '*.o'"},
        {"b's index patterns change: its filters stay as they were",
         R"(, "folder_exclude_patterns": ["skip"], "file_exclude_patterns": ["*.o"],
              "index_exclude_patterns": ["*.c"])",
         false, b_pruned, "-iname skip -prune -o -type f ! -iname '*.o'"},
        {"b takes a folder back at any depth and leaves out another",
         R"(, "folder_exclude_patterns": ["deep"])",
         true,
         {"icon_folder keep", "icon_file_type k.c", "icon_folder skip", "icon_file_type s.c",
          "icon_file_type x.c", "icon_file_type x.o"},
         "-iname deep -prune -o -type f"},
        {"b's own patterns gone", "", true, both_whole, "-type f"},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_project(c.b_keys);
        // A copy of the file as saved, compared at the end of the case to show that the window
        // reads the project without writing it back.
        const std::string bytes = [&] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // What a save of the file in the editor tells the window.
        emit_named_event(
            "did_write_file",
            value::construct_object_move({{"file", value::construct_from_string(file.string())}}));
        ASSERT_EQ(list.folders().size(), 2u);
        EXPECT_EQ(list.folders()[0].cat.get(), a_cat.get()) << "a keeps its catalogue";
        EXPECT_EQ(list.folders()[1].cat.get(), b_cat.get()) << "b keeps its catalogue";
        EXPECT_EQ(list.folders()[0].node.get(), a_node.get());
        EXPECT_EQ(list.folders()[1].node.get(), b_node.get());
        // Looked at right after the event and before settle, the one moment when a folder that
        // scans again differs from one that does not; later both are idle.
        EXPECT_FALSE(a_cat->busy()) << "a is not scanned again";
        EXPECT_EQ(b_cat->busy(), c.b_rescans);
        settle();
        // a's rows are as they were, and b is still open: its first row follows it.
        side_bar_rows now = rows();
        // Eleven rows: the heading, a, the eight rows inside a, and b. The row at index 11 is then
        // b's first child, which can be "icon_folder keep" only if b has stayed open.
        side_bar_rows a_part = folder_rows_of(both_whole, {});
        ASSERT_GE(now.size(), a_part.size() + 1);
        EXPECT_EQ(side_bar_rows(now.begin(), now.begin() + a_part.size()), a_part);
        EXPECT_EQ(now[a_part.size()], "icon_folder keep");
        // Folders that came back are new rows, closed until opened.
        expand_all();
        EXPECT_EQ(rows(), folder_rows_of(both_whole, c.b_rows));
        EXPECT_EQ(shown_files(0), find_files("a", "-type f"));
        EXPECT_EQ(shown_files(1), find_files("b", c.find));
        std::ifstream in(file, std::ios::binary);
        // Read once more after the rows have settled, so a write made late during the rescan would
        // be caught too.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes)
            << "applying the file does not write it";
    }

    // A folder given a name is another description of the folders: they are made anew.
    write_project("", R"(, "name": "Bee")");
    window->reload_project();
    ASSERT_EQ(list.folders().size(), 2u);
    // The name was given to b, yet a gets a new catalogue as well: a changed description replaces
    // the whole set of folders, unlike a change of patterns.
    EXPECT_NE(list.folders()[0].cat.get(), a_cat.get());
    EXPECT_EQ(list.folders()[1].name, "Bee");
    settle();
    window->remove_all_folders();
    window = nullptr;
}
