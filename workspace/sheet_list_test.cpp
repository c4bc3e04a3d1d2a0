/*
 * Checks a sheet_list in three ways. The first test feeds the same random operations to the real
 * list and to list_model, a small imitation that works on plain ids, and compares their whole
 * visible state after each step. The second runs fixed scenarios and compares the exact sequence
 * of handler calls noted by recording_handler. The third checks the labels that tell apart sheets
 * whose files have the same name. fake_sheet carries the id that links a real sheet to its entry
 * in the model, and -1 stands for no sheet on both sides.
 */
#include "sheet_list.h"
#include "test_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "path_disambiguation_labels.h"

namespace {

// A sheet with a name and a path and nothing behind it.
class fake_sheet : public workspace_test::plain_sheet {
public:
    fake_sheet(int32_t id, std::string path) : m_id(id), m_path(std::move(path)) {}
    int32_t id() const { return m_id; }
    substring name() const override { return substring(m_path); }
    std::string file_name() const override { return m_path; }
    bool is_dirty() const override { return false; }
    bool needs_save_prompt() const override { return false; }

private:
    int32_t m_id;
    std::string m_path;
};

// Gives -1 for null, the model's value for no sheet, so results compare directly. The cast
// requires that the sheet really is a fake_sheet, which holds for the sheets these tests create.
int32_t id_of(const sheet* s) {
    return s ? static_cast<const fake_sheet*>(s)->id() : -1;
}

// Writes every handler call as one line.
class recording_handler : public sheet_list::handler {
public:
    // The scenario test clears this after its setup, so only the calls made by the action are
    // compared.
    std::vector<std::string> calls;
    void on_sheet_activated(int32_t g, sheet* s) override {
        add("activated " + std::to_string(g) + " " + std::to_string(id_of(s)));
    }
    void on_group_sheet_changed(int32_t g, int32_t i, sheet* s) override {
        add("group_sheet " + std::to_string(g) + " " + std::to_string(i) + " " +
            std::to_string(id_of(s)));
    }
    void on_group_focused(int32_t g) override { add("focused " + std::to_string(g)); }
    void on_stack_changed() override { add("stack"); }
    void on_sheet_selected(sheet& s, int32_t row) override {
        add("selected " + std::to_string(id_of(&s)) + " row " + std::to_string(row));
    }
    void on_sheet_closed(sheet& s) override { add("closed " + std::to_string(id_of(&s))); }
    void on_sheet_removed(sheet& s) override { add("removed " + std::to_string(id_of(&s))); }
    void on_sheet_added(sheet& s) override { add("added " + std::to_string(id_of(&s))); }
    void on_sheet_detached(sheet& s) override { add("detached " + std::to_string(id_of(&s))); }

private:
    void add(std::string line) { calls.push_back(std::move(line)); }
};

// The rules of the sheet list over sheet ids, written from the behaviour a user sees.
struct list_model {
    // The preview is kept outside tabs. Wherever a group and an index name a sheet, index -1 means
    // the group's preview.
    struct group {
        int32_t preview = -1;
        // Either the preview, one of the tabs, or -1.
        int32_t selected = -1;
        std::vector<int32_t> tabs;
        // Number of tabs without flag bit 2. Each change to tabs or to that bit must adjust it,
        // because it is not recomputed.
        int32_t listed = 0;
    };
    // One default group: an int does not convert to group, so the braces choose the vector's size
    // constructor.
    std::vector<group> groups{1};
    int32_t active_group = 0;
    int32_t active = -1;
    // The ids of the tabs of all groups, most recently used first. A preview is not in it until it
    // becomes a tab.
    std::vector<int32_t> stack;
    // A count, not a switch, so freezes can nest. While it is above zero, touch does nothing.
    int32_t freeze = 0;
    std::map<int32_t, uint32_t> flags;

    int32_t tab_at(int32_t g, int32_t id) const {
        auto& t = groups[size_t(g)].tabs;
        auto it = std::find(t.begin(), t.end(), id);
        return it == t.end() ? -1 : int32_t(it - t.begin());
    }
    // The return value tells whether the id was found. An i of -1 cannot, since with true it means
    // the preview; after false, g is one past the last group and must not be used as an index.
    bool find(int32_t id, int32_t& g, int32_t& i) const {
        for (g = 0; g < int32_t(groups.size()); ++g) {
            if (groups[size_t(g)].preview == id) {
                i = -1;
                return true;
            }
            i = tab_at(g, id);
            if (i >= 0)
                return true;
        }
        return false;
    }
    bool listed(int32_t id) { return (flags[id] & 2) == 0; }
    // Moves the id to the front, adding it if absent, unless the stack is frozen.
    void touch(int32_t id) {
        if (freeze > 0)
            return;
        stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
        stack.insert(stack.begin(), id);
    }
    // Unlike touch, this ignores the freeze count and never adds an id. A selected preview, or no
    // selection, therefore leaves the stack as it is.
    void touch_active() {
        int32_t id = groups[size_t(active_group)].selected;
        auto it = std::find(stack.begin(), stack.end(), id);
        if (it != stack.end()) {
            stack.erase(it);
            stack.insert(stack.begin(), id);
        }
    }
    // With keep_active the group changes its selection without becoming the active one; active
    // still follows if the group is active already.
    void set_selected(int32_t g, int32_t id, bool keep_active) {
        group& gr = groups[size_t(g)];
        gr.selected = id;
        if (!keep_active)
            active_group = g;
        if (active_group == g)
            active = id;
        // A preview lasts only while it is selected: choosing another sheet in its group drops it.
        // A selection in a different group leaves it alone.
        if (gr.preview >= 0 && gr.preview != id)
            gr.preview = -1;
    }
    // The flag t only decides whether the stack is reordered. Cycling passes false so that the
    // order it walks through stays put.
    void select(int32_t g, int32_t i, bool t) {
        int32_t id = i == -1 ? groups[size_t(g)].preview : groups[size_t(g)].tabs[size_t(i)];
        set_selected(g, id, false);
        if (i >= 0 && t)
            touch(id);
    }
    void add(int32_t id, uint32_t f, int32_t g, bool sel, int32_t index) {
        flags[id] = f;
        group& gr = groups[size_t(g)];
        // Index -1 asks for a place: right after the selected tab, else after the most recently
        // used tab of this group, else at the end.
        if (index == -1) {
            int32_t at = tab_at(g, gr.selected);
            for (size_t k = 0; at < 0 && k < stack.size(); ++k)
                at = tab_at(g, stack[k]);
            index = at >= 0 ? at + 1 : int32_t(gr.tabs.size());
        }
        gr.tabs.insert(gr.tabs.begin() + index, id);
        if (listed(id))
            ++gr.listed;
        // The id joins at the back even while frozen, when touch would do nothing. A tab added
        // without selection stays there as the least recently used.
        stack.push_back(id);
        if (sel) {
            set_selected(g, id, false);
            touch(id);
        }
        // A new tab with bit 1 closes the others in its group that have it. Moves and merged
        // groups can bring several together, so they are collected first, as remove changes the
        // vector being walked. The order of closing matters because each removal may select a
        // neighbour.
        if (f & 1) {
            std::vector<int32_t> others;
            for (int32_t other : groups[size_t(g)].tabs)
                if (other != id && (flags[other] & 1))
                    others.push_back(other);
            for (auto it = others.rbegin(); it != others.rend(); ++it)
                remove(*it);
        }
    }
    void remove(int32_t id) {
        // Taken off the stack before a successor is sought, so the closed sheet cannot be chosen
        // again.
        stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
        int32_t g, i;
        if (!find(id, g, i))
            return;
        group& gr = groups[size_t(g)];
        // Noted before the selection is cleared, because the choice of a successor below depends
        // on it.
        bool was_selected = gr.selected == id;
        if (was_selected)
            gr.selected = -1;
        if (i == -1) {
            gr.preview = -1;
        } else {
            gr.tabs.erase(gr.tabs.begin() + i);
            if (listed(id))
                --gr.listed;
        }
        if (was_selected) {
            int32_t next = -1;
            // A closed preview hands over to the most recently used tab of its group. A closed tab
            // hands over to its left neighbour, or to the new first tab if it was first: closing
            // index 0 of two tabs gives max(0, -1) = 0.
            if (i == -1) {
                for (size_t k = 0; next < 0 && k < stack.size(); ++k)
                    next = tab_at(g, stack[k]);
            } else if (!gr.tabs.empty()) {
                next = std::max(0, i - 1);
            }
            // This select makes g the active group, even if the closed sheet was the selection of
            // an inactive one.
            if (next >= 0)
                select(g, next, true);
            else if (g == active_group)
                active = -1;
        } else if (active == id) {
            active = -1;
        }
    }
    // Replaces any earlier preview of the group and activates the group. Neither the stack nor the
    // listed count changes, since a preview is not a tab.
    void set_preview(int32_t id, int32_t g) {
        flags[id] = 0;
        groups[size_t(g)].preview = id;
        set_selected(g, id, false);
    }
    void make_permanent(int32_t id) {
        int32_t g, i;
        if (!find(id, g, i))
            return;
        // A preview is taken out of its slot and goes through add like a new tab. With tabs 0 and
        // 1, stack 0, 1 and preview 2, add finds 0 as the most recent tab and the result is 0, 2,
        // 1.
        if (i == -1) {
            groups[size_t(g)].preview = -1;
            if (groups[size_t(g)].selected == id)
                groups[size_t(g)].selected = -1;
            add(id, flags[id], g, true, -1);
            return;
        }
        // Must run before the flags are cleared, because listed reads bit 2. A tab that was not
        // counted so far is counted from now on.
        if (!listed(id))
            ++groups[size_t(g)].listed;
        flags[id] &= ~3u;
    }
    void move(int32_t fg, int32_t fi, int32_t tg, int32_t ti) {
        // A preview can only move to another preview slot, so both indexes must be -1. Removing it
        // first may select and touch a tab in the old group, and that change to the stack remains
        // after the target group becomes active.
        if (fi == -1) {
            int32_t p = groups[size_t(fg)].preview;
            if (ti != -1 || p < 0)
                return;
            remove(p);
            set_preview(p, tg);
            return;
        }
        if (fi >= int32_t(groups[size_t(fg)].tabs.size()))
            return;
        int32_t count = int32_t(groups[size_t(tg)].tabs.size());
        // An index equal to count appends to another group, but within one group the last position
        // is count - 1.
        if (ti < 0 || ti > count || (fg == tg && ti == count))
            return;
        group& from = groups[size_t(fg)];
        int32_t id = from.tabs[size_t(fi)];
        from.tabs.erase(from.tabs.begin() + fi);
        // The tab is already out, so within one group ti is its final index: moving 0 to 2 in 0,
        // 1, 2 gives 1, 2, 0.
        groups[size_t(tg)].tabs.insert(groups[size_t(tg)].tabs.begin() + ti, id);
        // Reordering within a group leaves selection and stack untouched.
        if (fg == tg)
            return;
        if (listed(id)) {
            --from.listed;
            ++groups[size_t(tg)].listed;
        }
        // After the erase, fi points at the right neighbour; min falls back to the last tab.
        // Moving 1 out of 0, 1, 2 selects 2, moving 2 out selects 1. The neighbour is selected
        // through set_selected, so it does not come to the front of the stack.
        if (from.selected == id) {
            from.selected = -1;
            if (!from.tabs.empty())
                set_selected(fg, from.tabs[size_t(std::min(fi, int32_t(from.tabs.size()) - 1))],
                             true);
        }
        // The moved tab becomes the selection of the target group, and that group active, even if
        // the tab was not selected before. This also ends a preview there.
        select(tg, ti, true);
    }
    void set_group_count(int32_t n) {
        if (n > int32_t(groups.size())) {
            groups.resize(size_t(n));
            return;
        }
        // The tabs of the dropped groups go to the end of the last remaining group, in group
        // order, while their previews vanish. That group's own selection and the stack stay as
        // they were.
        for (size_t k = size_t(n); k < groups.size(); ++k) {
            if (groups[k].preview >= 0 && groups[k].selected == groups[k].preview)
                groups[k].selected = -1;
            groups[k].preview = -1;
            for (int32_t id : groups[k].tabs)
                groups[size_t(n - 1)].tabs.push_back(id);
            groups[size_t(n - 1)].listed += groups[k].listed;
        }
        groups.resize(size_t(n));
        if (active_group >= n) {
            active_group = n - 1;
            active = groups[size_t(n - 1)].selected;
        }
    }
    void next_sheet(int32_t delta) {
        // One flat ring over all groups, with each group's preview ahead of its tabs.
        std::vector<std::pair<int32_t, int32_t>> all;
        for (int32_t g = 0; g < int32_t(groups.size()); ++g) {
            if (groups[size_t(g)].preview >= 0)
                all.push_back({g, -1});
            for (int32_t i = 0; i < int32_t(groups[size_t(g)].tabs.size()); ++i)
                all.push_back({g, i});
        }
        if (all.empty())
            return;
        // If the active group has no selection, at stays 0 and the step starts from the first
        // entry.
        int32_t n = int32_t(all.size()), at = 0;
        for (int32_t k = 0; k < n; ++k) {
            auto [g, i] = all[size_t(k)];
            int32_t id = i == -1 ? groups[size_t(g)].preview : groups[size_t(g)].tabs[size_t(i)];
            if (id == groups[size_t(active_group)].selected)
                at = k;
        }
        // The remainder of a negative number is negative in C++, so n is added: with three
        // entries, at 0 and delta -1 give (-1 + 3) % 3 = 2.
        auto [g, i] = all[size_t(((at + delta) % n + n) % n)];
        select(g, i, false);
    }
    void next_in_stack(int32_t delta) {
        if (stack.empty())
            return;
        int32_t n = int32_t(stack.size());
        int32_t current = groups[size_t(active_group)].selected;
        // A preview is not on the stack, so with one selected, or nothing, there is no place to
        // step from. The walk then ends on the front of the stack, whichever group that tab is in.
        if (tab_at(active_group, current) < 0)
            current = -1;
        auto it = std::find(stack.begin(), stack.end(), current);
        int32_t start = it == stack.end() ? 0 : int32_t(it - stack.begin());
        int32_t at = start;
        // Steps once before testing, then skips tabs of other groups. If the active group has no
        // second tab, the walk comes round to start and stops there.
        if (it != stack.end() && delta != 0) {
            do
                at = ((at + delta) % n + n) % n;
            while (at != start && tab_at(active_group, stack[size_t(at)]) < 0);
        }
        int32_t g, i;
        // The result needs no check, because each id on the stack belongs to a tab.
        find(stack[size_t(at)], g, i);
        select(g, i, false);
    }
};

std::vector<int32_t> ids(const std::vector<SP<sheet>>& sheets) {
    std::vector<int32_t> out;
    for (const SP<sheet>& s : sheets)
        out.push_back(id_of(s.get()));
    return out;
}

// Labels as a person expects them for the test's paths /h/<dir>/<name>.
std::map<int32_t, std::string> expected_labels(const list_model& m,
                                               const std::map<int32_t, std::string>& paths) {
    std::map<std::string, std::vector<int32_t>> by_name;
    // Only tabs are collected here, so labels of previews are not compared.
    for (const auto& g : m.groups)
        for (int32_t id : g.tabs)
            by_name[paths.at(id).substr(paths.at(id).rfind('/'))].push_back(id);
    std::map<int32_t, std::string> out;
    for (auto& [name, members] : by_name) {
        // Sheets that all show one file get no label, as a directory would not tell them apart.
        // Two tabs on /h/a/main.c and one on /h/b/main.c get a, a and b; index 3 of the path is
        // the directory letter.
        bool same = std::all_of(members.begin(), members.end(),
                                [&](int32_t id) { return paths.at(id) == paths.at(members[0]); });
        for (int32_t id : members)
            out[id] = members.size() == 1 || same ? "" : paths.at(id).substr(3, 1);
    }
    return out;
}

} // namespace

TEST(SheetList, FollowsTheModelThroughRandomOperations) {
    const char* dirs[] = {"a", "b", "c"};
    const char* names[] = {"main.c", "util.c"};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        // The seed fixes the generator's sequence, so the seed and step in the trace locate a
        // failure.
        std::mt19937 rng(seed);
        // Returns 0 to n - 1; n must be above zero.
        auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
        SP<sheet_list> list = make_sp<sheet_list>();
        recording_handler recorder;
        list->add_handler(&recorder);
        list_model model;
        std::map<int32_t, SP<fake_sheet>> sheets;
        std::map<int32_t, std::string> paths;
        int32_t next_id = 0;
        // Draws from the model's sheets, previews included. On -1 the caller skips the step.
        auto any_sheet = [&]() -> int32_t {
            std::vector<int32_t> live;
            for (const auto& g : model.groups) {
                if (g.preview >= 0)
                    live.push_back(g.preview);
                live.insert(live.end(), g.tabs.begin(), g.tabs.end());
            }
            return live.empty() ? -1 : live[size_t(pick(int32_t(live.size())))];
        };
        auto make = [&]() {
            int32_t id = next_id++;
            // One path in eight is shared with an earlier sheet: the same file twice.
            std::string path = id > 0 && pick(8) == 0
                                   ? paths[pick(id)]
                                   : std::string("/h/") + dirs[pick(3)] + "/" + names[pick(2)];
            paths[id] = path;
            // The map keeps sheets after they are closed, so their handler can still be checked at
            // the end.
            sheets[id] = make_sp<fake_sheet>(id, path);
            return id;
        };
        for (int32_t step = 0; step < 400; ++step) {
            SCOPED_TRACE(step);
            int32_t groups = int32_t(model.groups.size());
            int32_t op = pick(16);
            std::string what;
            if (op <= 2) {
                int32_t id = make();
                int32_t g = pick(groups);
                int32_t count = int32_t(model.groups[size_t(g)].tabs.size());
                // Covers each valid position, count meaning the end, besides -1 for the automatic
                // place.
                int32_t index = pick(2) ? -1 : pick(count + 1);
                uint32_t f = pick(4) == 0 ? 3u : 0u;
                bool sel = pick(4) != 0;
                // The list receives the flags with the sheet, the model as an argument, so they
                // are set before add_sheet.
                sheets[id]->set_flags(f);
                what = "add " + std::to_string(id);
                list->add_sheet(sheets[id], g, sel, index);
                model.add(id, f, g, sel, index);
            } else if (op == 3) {
                int32_t id = make();
                int32_t g = pick(groups);
                what = "preview " + std::to_string(id);
                list->set_preview(sheets[id], g);
                model.set_preview(id, g);
            } else if (op == 4) {
                int32_t id = any_sheet();
                if (id < 0)
                    continue;
                // The model takes no such flags: whichever is drawn, the resulting state must be
                // the same.
                int32_t flags = std::vector<int32_t>{0, 2, 4, 6}[size_t(pick(4))];
                what = "remove " + std::to_string(id);
                list->remove_sheet(sheets[id], flags);
                model.remove(id);
            } else if (op == 5) {
                int32_t id = any_sheet();
                if (id < 0)
                    continue;
                int32_t g, i;
                // The position comes from the model but also serves the real list. That works
                // because the previous step ended with both equal.
                model.find(id, g, i);
                bool t = pick(2);
                what = "select " + std::to_string(id);
                list->select(g, i, t);
                model.select(g, i, t);
            } else if (op == 6) {
                int32_t id = any_sheet();
                if (id < 0)
                    continue;
                what = "permanent " + std::to_string(id);
                if (pick(2))
                    list->make_permanent(sheets[id]);
                else // an edit reaches the list as the sheet's first edit
                    static_cast<sheet::handler*>(list.get())->on_first_edit(*sheets[id]);
                model.make_permanent(id);
            } else if (op == 7 || op == 8) {
                int32_t fg = pick(groups), tg = pick(groups);
                // fi runs from -1 to the last tab and ti from -1 to count, so moves that must be
                // refused are tried too, such as a tab to -1 or to count within its own group.
                int32_t fi = pick(int32_t(model.groups[size_t(fg)].tabs.size()) + 1) - 1;
                int32_t ti = pick(int32_t(model.groups[size_t(tg)].tabs.size()) + 2) - 1;
                what = "move";
                list->move_sheet(fg, fi, tg, ti, true);
                model.move(fg, fi, tg, ti);
            } else if (op == 9) {
                int32_t n = 1 + pick(3);
                what = "groups " + std::to_string(n);
                list->set_group_count(n);
                model.set_group_count(n);
            } else if (op == 10) {
                int32_t d = pick(2) ? 1 : -1;
                list->select_next_sheet(d);
                model.next_sheet(d);
            } else if (op == 11 || op == 12) {
                int32_t d = pick(2) ? 1 : -1;
                list->select_next_in_stack(d);
                model.next_in_stack(d);
            } else if (op == 13) {
                // Freezes nest up to two deep. Only the thaw that brings the count to zero puts
                // the active sheet in front.
                if (model.freeze > 0 && pick(2)) {
                    list->thaw_stack();
                    if (--model.freeze == 0)
                        model.touch_active();
                } else if (model.freeze < 2) {
                    list->freeze_stack();
                    ++model.freeze;
                }
            } else if (op == 14) {
                list->touch_active();
                model.touch_active();
            } else {
                int32_t g = pick(groups);
                list->set_active_group(g);
                // Activating the group that is already active must change nothing, yet the list is
                // still called with it.
                if (g != model.active_group) {
                    model.active_group = g;
                    model.active = model.groups[size_t(g)].selected;
                }
            }
            SCOPED_TRACE(what);
            // Assertions end the test at the first difference, since the two sides would drift
            // further apart with each step. The group count comes first because it guards the
            // indexing below.
            ASSERT_EQ(list->group_count(), int32_t(model.groups.size()));
            for (int32_t g = 0; g < list->group_count(); ++g) {
                const sheet_group& real = *list->group(g);
                const auto& want = model.groups[size_t(g)];
                ASSERT_EQ(ids(real.sheets), want.tabs) << "group " << g;
                ASSERT_EQ(id_of(real.preview.get()), want.preview) << "group " << g;
                ASSERT_EQ(id_of(real.selected.get()), want.selected) << "group " << g;
                ASSERT_EQ(real.listed_count, want.listed) << "group " << g;
            }
            ASSERT_EQ(list->active_group(), model.active_group);
            ASSERT_EQ(id_of(list->active_sheet().get()), model.active);
            ASSERT_EQ(ids(list->stack()), model.stack);
            std::map<int32_t, std::string> labels = expected_labels(model, paths);
            for (const auto& [id, label] : labels)
                ASSERT_EQ(sheets[id]->label(), label) << "sheet " << id << " " << paths[id];
            // Each sheet in the list must report to it; after remove_all none may, including those
            // closed or dropped earlier.
            for (const SP<sheet>& s : list->all_sheets_with_previews())
                ASSERT_EQ(s->get_handler(), list.get());
        }
        list->remove_all();
        for (const auto& [id, s] : sheets)
            EXPECT_EQ(s->get_handler(), nullptr) << id;
    }
}

TEST(SheetList, EdgeCasesCallTheHandlersInOrder) {
    struct scenario {
        const char* what;
        std::function<void(sheet_list&, std::vector<SP<fake_sheet>>&)> setup;
        std::function<void(sheet_list&, std::vector<SP<fake_sheet>>&)> action;
        std::vector<std::string> calls;
        // Expected tab ids by group, checked for the groups given here.
        std::vector<std::vector<int32_t>> tabs;
    };
    // Leaves tabs 0, 1, 2 with 2 selected and the stack at 2, 1, 0.
    auto tabs3 = [](sheet_list& l, std::vector<SP<fake_sheet>>& s) {
        for (int i = 0; i < 3; ++i)
            l.add_sheet(s[size_t(i)], 0, true, -1);
    };
    std::vector<scenario> scenarios = {
        {"closing the selected tab selects its left neighbour",
         [&](sheet_list& l, auto& s) {
             tabs3(l, s);
             l.select(0, 1, true);
         },
         [](sheet_list& l, auto& s) { l.remove_sheet(s[1], sheet_remove_notify); },
         {"stack", "closed 1", "selected 0 row 1", "group_sheet 0 0 0", "activated 0 0", "stack",
          "removed 1", "detached 1"},
         {{0, 2}}},
        {"closing the selected preview selects the most recent tab",
         [&](sheet_list& l, auto& s) {
             tabs3(l, s);
             // Puts 0 in front of the stack, so closing the preview returns to 0 and not to 2, the
             // tab opened last. No stack call is expected, as 0 is in front already.
             l.select(0, 0, true);
             l.set_preview(s[3], 0);
         },
         [](sheet_list& l, auto& s) { l.remove_sheet(s[3], sheet_remove_notify); },
         {"closed 3", "selected 0 row 1", "group_sheet 0 0 0", "activated 0 0", "removed 3",
          "detached 3"},
         {{0, 1, 2}}},
        {"moving the selected tab selects its right neighbour and the new group",
         [&](sheet_list& l, auto& s) {
             // The expected row 4 fits one row for each group ahead of its tabs: group 0 takes
             // rows 0 to 2 with sheets 0 and 2, group 1 takes row 3, and sheet 1 follows.
             l.set_group_count(2);
             tabs3(l, s);
             l.select(0, 1, true);
         },
         [](sheet_list& l, auto&) { l.move_sheet(0, 1, 1, 0, true); },
         {"group_sheet 0 1 2", "activated 0 2", "selected 1 row 4", "group_sheet 1 0 1",
          "focused 1", "activated 1 1"},
         {{0, 2}, {1}}},
        {"a second semi-transient tab closes the first",
         [](sheet_list& l, auto& s) {
             l.add_sheet(s[0], 0, true, -1);
             s[1]->set_flags(3);
             l.add_sheet(s[1], 0, true, -1);
         },
         [](sheet_list& l, auto& s) {
             // The new tab is placed and selected while tab 1 is still there, hence index 2 in the
             // group_sheet call although it ends up at index 1.
             s[2]->set_flags(3);
             l.add_sheet(s[2], 0, true, -1);
         },
         {"added 2", "stack", "selected 2 row 2", "group_sheet 0 2 2", "activated 0 2", "stack",
          "stack", "closed 1", "removed 1", "detached 1"},
         {{0, 2}}},
        {"editing a preview makes it a tab after the current tab",
         [](sheet_list& l, auto& s) {
             l.add_sheet(s[0], 0, true, -1);
             l.add_sheet(s[1], 0, true, -1);
             // Makes 0 the most recent tab, so the edited preview lands after it; otherwise it
             // would follow 1.
             l.select(0, 0, true);
             l.set_preview(s[2], 0);
         },
         [](sheet_list& l, auto& s) { static_cast<sheet::handler&>(l).on_first_edit(*s[2]); },
         {"detached 2", "added 2", "stack", "selected 2 row 2", "group_sheet 0 1 2", "stack"},
         {{0, 2, 1}}},
        {"three groups reduced to one keep the tabs in group order and close the previews",
         [](sheet_list& l, auto& s) {
             l.set_group_count(3);
             l.add_sheet(s[0], 0, true, -1);
             l.add_sheet(s[1], 1, true, -1);
             l.add_sheet(s[2], 2, true, -1);
             // Makes group 2 active, so the reduction must also move the focus to group 0, whose
             // selection is still 0.
             l.set_preview(s[3], 2);
         },
         [](sheet_list& l, auto&) { l.set_group_count(1); },
         {"closed 3", "focused 0", "activated 0 0", "removed 3", "detached 3"},
         {{0, 1, 2}}},
        {"cycling with the stack frozen reorders it only when thawed",
         [&](sheet_list& l, auto& s) { tabs3(l, s); },
         [](sheet_list& l, auto&) {
             // From stack 2, 1, 0 the two steps reach 1 and then 0. The single stack call comes
             // from the thaw, which brings 0 to the front.
             l.freeze_stack();
             l.select_next_in_stack(1);
             l.select_next_in_stack(1);
             l.thaw_stack();
         },
         {"selected 1 row 2", "group_sheet 0 1 1", "activated 0 1", "selected 0 row 1",
          "group_sheet 0 0 0", "activated 0 0", "stack"},
         {{0, 1, 2}}},
    };
    for (const scenario& c : scenarios) {
        SCOPED_TRACE(c.what);
        std::vector<SP<fake_sheet>> sheets;
        for (int i = 0; i < 4; ++i)
            sheets.push_back(make_sp<fake_sheet>(i, "/p/" + std::to_string(i) + ".txt"));
        SP<sheet_list> list = make_sp<sheet_list>();
        recording_handler recorder;
        list->add_handler(&recorder);
        c.setup(*list, sheets);
        recorder.calls.clear();
        c.action(*list, sheets);
        EXPECT_EQ(recorder.calls, c.calls);
        for (size_t g = 0; g < c.tabs.size(); ++g)
            EXPECT_EQ(ids(list->group(int32_t(g))->sheets), c.tabs[g]) << "group " << g;
        // Empties the list while the recorder still exists: locals are destroyed in reverse order,
        // recorder before list.
        list->remove_all();
    }
}

TEST(SheetList, LabelsTellApartFilesOfTheSameName) {
    struct label_case {
        std::vector<std::string> paths;
        std::vector<std::string> labels;
    };
    // Leading directories shared by all files of one name are left out of the label, and names
    // that differ only in case do not count as the same. Four parts alone do not cause shortening:
    // e/f/g/h stays whole.
    const std::vector<label_case> cases = {
        {{"/home/u/app/src/main.c", "/home/u/lib/src/main.c"}, {"app/src", "lib/src"}},
        {{"/home/u/app/src/main.c", "/home/u/app/src/main.c"}, {"", ""}},
        {{"/home/u/Readme.txt", "/home/v/readme.txt"}, {"", ""}},
        {{"/home/u/a.txt", "/home/v/a.txt", "/home/v/b.txt"}, {"u", "v", ""}},
        {{"/C/x/alpha/beta/gamma/delta/f.txt", "/C/x/e/f.txt"}, {"alpha/\xE2\x80\xA6/delta", "e"}},
        {{"/C/x/e/f/g/h/f.txt", "/C/x/b/f.txt"}, {"e/f/g/h", "b"}},
        {{"/C/a.txt", "/D/a.txt"}, {"C", "D"}},
        {{"/a.txt", "/D/a.txt"}, {"", "D"}},
        // Two directories that would abbreviate alike keep their whole labels; a third one
        // that abbreviates apart still does.
        {{"/r/alpha/beta/gamma/delta/f.txt", "/r/alpha/zeta/gamma/delta/f.txt", "/r/e/f.txt"},
         {"alpha/beta/gamma/delta", "alpha/zeta/gamma/delta", "e"}},
        {{"/r/alpha/beta/gamma/delta/f.txt", "/r/alpha/zeta/gamma/delta/f.txt",
          "/r/omega/beta/gamma/theta/f.txt"},
         {"alpha/beta/gamma/delta", "alpha/zeta/gamma/delta", "omega/\xE2\x80\xA6/theta"}},
    };
    for (const label_case& c : cases) {
        SCOPED_TRACE(c.paths[0]);
        SP<sheet_list> list = make_sp<sheet_list>();
        std::vector<SP<fake_sheet>> sheets;
        for (size_t i = 0; i < c.paths.size(); ++i) {
            sheets.push_back(make_sp<fake_sheet>(int32_t(i), c.paths[i]));
            list->add_sheet(sheets.back(), 0, true, -1);
        }
        for (size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(sheets[i]->label(), c.labels[i]) << c.paths[i];
        // Closing all but one leaves no label.
        for (size_t i = 1; i < sheets.size(); ++i)
            list->remove_sheet(sheets[i], 0);
        EXPECT_EQ(sheets[0]->label(), "");
    }
    // Called directly, the function replaces even a lone path with its directory, whereas a lone
    // sheet in the list has an empty label.
    std::vector<std::string> single = {"/C/Users/dev/project/src/main.c"};
    path_disambiguation_labels(single);
    EXPECT_EQ(single[0], "src");
}
