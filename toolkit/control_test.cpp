/*
 * Drives the control tree with thousands of random operations next to a naive model that
 * recomputes its answers from scratch, then pins single behaviours with small hand-built trees.
 * The controls write their callbacks into one shared log and a recording window keeps what reaches
 * it, such as invalidated rects, moves and focus requests, so the tests compare sequences and
 * counters. Since a control still writes to the log in its destructor, the log has to outlive the
 * controls or their pointer to it has to be nulled first. The later tests let handlers remove and
 * destroy the very controls being walked, and use the log to show when each one really died.
 */
#include "control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "command.h"
#include "context_condition.h"
#include "control_animation.h"
#include "px_event.h"
#include "recording_window_test_support.h"
#include "value.h"

namespace {

// One log serves all controls of a test, so the order of its entries is also the order of calls
// across controls. losing_control further down adds the kind 'C' for changed children.
struct control_event_log {
    // 'g' focus gained, 'l' focus lost, 'L' layout, 'U' update, 'D' destroyed.
    std::vector<std::pair<char, int>> entries;
    void add(char kind, int id) { entries.emplace_back(kind, id); }
};

// The overrides record the call and do not call the base versions. Only the destructor checks for
// a null log, so the pointer may be nulled only once no other handler can run.
class test_control : public control {
public:
    test_control(int id, control_event_log* log) : id(id), log(log) {}
    ~test_control() override {
        if (log)
            log->add('D', id);
    }
    void on_activated() override { log->add('g', id); }
    void on_deactivated() override { log->add('l', id); }
    void layout() override { log->add('L', id); }
    void on_update() override { log->add('U', id); }
    // The point is ignored on purpose: the walks test the frame themselves, so this flag isolates
    // the effect of a rejection from the effect of geometry.
    bool hit_test(vec2) override { return !reject_hits; }

    int id;
    control_event_log* log;
    bool reject_hits = false;
};

// ---- the naive model ----

struct model_node {
    // Index into model::nodes, as are the entries of children and focused_child; -1 stands for
    // none.
    int parent = -1;
    std::vector<int> children; // front to back
    int z = 0;
    bool visible = true;
    rect frame;
    int focused_child = -1;
    // Set when a frame change alters the size, and cleared when the real control logs its layout.
    bool needs_layout = false;
};

// Nodes refer to each other by index and nothing derived is cached: attachment, focus and clipping
// are worked out by walking the parents each time. That keeps the model slow but simple enough to
// check by eye.
struct model {
    std::vector<model_node> nodes;
    int root = 0;

    bool is_ancestor_or_self(int a, int c) const {
        for (int x = c; x != -1; x = nodes[x].parent)
            if (x == a)
                return true;
        return false;
    }
    bool attached(int c) const { return is_ancestor_or_self(root, c); }
    // Searches from the back and steps forward only past strictly greater z, so a newcomer lands
    // behind its equals. With children of z 0, 0, 1 and a new z of 0, pos goes from 3 to 2 and
    // stops there, between the second 0 and the 1.
    void link(int p, int c) {
        auto& ch = nodes[p].children;
        size_t pos = ch.size();
        while (pos > 0 && nodes[c].z < nodes[ch[pos - 1]].z)
            --pos;
        ch.insert(ch.begin() + static_cast<std::ptrdiff_t>(pos), c);
        nodes[c].parent = p;
    }
    // Needs a node that has a parent. Only the parent's focus link is cleared; the node keeps its
    // own focused child, so a subtree that is added again brings its inner focus links with it.
    void unlink(int c) {
        int p = nodes[c].parent;
        auto& ch = nodes[p].children;
        ch.erase(std::find(ch.begin(), ch.end(), c));
        nodes[c].parent = -1;
        if (nodes[p].focused_child == c)
            nodes[p].focused_child = -1;
    }
    // Each link on the way up must be the focused one, and the climb must end at the root. The
    // last test matters for detached subtrees, whose inner links may all fit while their top is
    // not the root.
    bool has_focus(int c) const {
        int x = c;
        for (int p = nodes[c].parent; p != -1; x = p, p = nodes[p].parent)
            if (nodes[p].focused_child != x)
                return false;
        return x == root;
    }
    // The rect in window coordinates that an invalidation of `r` (in c's coordinates) reaches.
    rect to_window(int c, rect r) const {
        // The rect is moved into the parent's coordinates before it is clipped, because a frame is
        // given in those coordinates. The loop ends at the node without a parent, so the root's
        // own frame neither moves nor clips the result.
        for (int x = c; nodes[x].parent != -1; x = nodes[x].parent)
            r = rect_intersect(r.translated(nodes[x].frame.origin()), nodes[x].frame);
        return r;
    }
    // Starts from the frame, already in the parent's coordinates, so each turn applies the
    // parent's origin and frame. Unlike to_window this includes the root's frame.
    rect visible_frame(int c) const {
        rect r = nodes[c].frame;
        for (int p = nodes[c].parent; p != -1; p = nodes[p].parent)
            r = rect_intersect(r.translated(nodes[p].frame.origin()), nodes[p].frame);
        return r;
    }
    // Visibility is tested for the node itself, but frame and rejection only for its children, so
    // the starting node is taken wherever the point lies. A child that fails a test takes its
    // whole subtree out of the result.
    void collect(int c, vec2 point, std::vector<int>& out, const std::vector<bool>& rejects) const {
        if (!nodes[c].visible)
            return;
        out.push_back(c);
        vec2 local = point - nodes[c].frame.origin();
        // Back to front, with each parent ahead of its children: read in reverse, the list then
        // starts with the front-most deepest control, which is the order that handling uses.
        for (auto it = nodes[c].children.rbegin(); it != nodes[c].children.rend(); ++it) {
            const rect& f = nodes[*it].frame;
            if (f.contains(local) && !rejects[*it])
                collect(*it, local, out, rejects);
        }
    }
    // The first fitting child from the front wins and the search never turns back, even when that
    // child has nothing further under the point and a sibling behind it would lead deeper.
    void path(int c, vec2 point, std::vector<int>& out, const std::vector<bool>& rejects) const {
        out.push_back(c);
        vec2 local = point - nodes[c].frame.origin();
        for (int child : nodes[c].children) {
            if (nodes[child].visible && nodes[child].frame.contains(local) && !rejects[child]) {
                path(child, local, out, rejects);
                return;
            }
        }
    }
};

// Origins run from 0 to 39 and sizes from 0 to 29, so empty frames and frames that stick out of
// the 60 by 60 root both occur. Whole numbers keep the translated rects exact, which lets the test
// compare them with plain equality.
rect random_frame(std::mt19937& rng) {
    double x = rng() % 40, y = rng() % 40;
    return {x, y, x + double(rng() % 30), y + double(rng() % 30)};
}

// Each step applies one random operation to the model and to the controls, then compares tree,
// focus, invalidations, events, marks and hit walks. The fixed seed makes a failing step number
// repeatable.
TEST(ControlTree, ModelTest) {
    constexpr int count = 24;
    std::mt19937 rng(6101);
    control_event_log log;
    recording_window w;
    std::vector<SP<test_control>> controls;
    model m;
    std::vector<bool> rejects(count, false);
    for (int i = 0; i < count; ++i) {
        controls.push_back(make_sp<test_control>(i, &log));
        m.nodes.emplace_back();
    }
    controls[0]->set_frame({0, 0, 60, 60});
    m.nodes[0].frame = {0, 0, 60, 60};
    // The first set_frame changes the size, so the root begins with a pending layout.
    m.nodes[0].needs_layout = true;
    w.set_root(controls[0]);
    // Kept across steps and changed only by logged events, so one missing or surplus event shows
    // up as a difference from the model's focus chain.
    std::set<int> active{0}; // from the focus events; the root is active with its window

    for (int step = 0; step < 10000; ++step) {
        SCOPED_TRACE(step);
        log.entries.clear();
        w.invalidated.clear();
        w.moved.clear();
        std::vector<rect> expected_rects;
        // Has to run while the model still shows the tree as it is when the control invalidates:
        // before an unlink, after a link. Detached controls and rects clipped to nothing are not
        // expected to reach the window. Visibility plays no part.
        auto expect_invalidate_all = [&](int c) {
            if (!m.attached(c))
                return;
            rect r = m.to_window(c, {0, 0, m.nodes[c].frame.width(), m.nodes[c].frame.height()});
            if (!r.empty())
                expected_rects.push_back(r);
        };
        int op = static_cast<int>(rng() % 7);
        // Index 0 is left out, so the root is never moved, hidden, resized or put under another
        // control.
        int c = 1 + static_cast<int>(rng() % (count - 1));
        test_control* tc = controls[c].get();
        if (op == 0) { // add_child
            int p = static_cast<int>(rng() % count);
            // Adding a control under itself or a descendant would close a cycle, which add_child
            // forbids, so such draws are skipped.
            if (m.is_ancestor_or_self(c, p))
                continue;
            // Moving a child counts as a removal followed by an addition, even under the same
            // parent. Hence two invalidations, one at the old place and one at the new, and the
            // loss of the old parent's focus link.
            if (m.nodes[c].parent != -1) {
                expect_invalidate_all(c);
                m.unlink(c);
            }
            controls[p]->add_child(tc);
            m.link(p, c);
            expect_invalidate_all(c);
        } else if (op == 1) { // remove_child
            int p = m.nodes[c].parent;
            if (p == -1)
                continue;
            // Computed before the removal, since afterwards no path leads from the control to the
            // window.
            expect_invalidate_all(c);
            controls[p]->remove_child(tc);
            m.unlink(c);
        } else if (op == 2) { // set_z_order
            // Only five values, -2 to 2, for many controls, so ties among siblings are frequent.
            int z = static_cast<int>(rng() % 5) - 2;
            int p = m.nodes[c].parent;
            if (z != m.nodes[c].z && p != -1) {
                auto& ch = m.nodes[p].children;
                size_t i = std::find(ch.begin(), ch.end(), c) - ch.begin();
                // The list was sorted before the change, so looking at the two neighbours is
                // enough. A tie is not out of order: with z 0, 1, 1, raising the first to 1 leaves
                // it in front, while raising it to 2 sends it to the back.
                bool out_of_order = (i > 0 && m.nodes[ch[i - 1]].z > z) ||
                                    (i + 1 < ch.size() && m.nodes[ch[i + 1]].z < z);
                m.nodes[c].z = z;
                if (out_of_order) {
                    // Restacking is not a removal, so the parent must keep its focused child. For
                    // this reason the entry is erased directly and not through unlink.
                    int focused = m.nodes[p].focused_child;
                    ch.erase(ch.begin() + static_cast<std::ptrdiff_t>(i));
                    m.link(p, c);
                    m.nodes[p].focused_child = focused;
                    expect_invalidate_all(c);
                }
            }
            // Also recorded for a control without a parent, where it takes effect at the next
            // link.
            m.nodes[c].z = z;
            tc->set_z_order(z);
        } else if (op == 3) { // set_visible
            // True in two draws out of three, which keeps enough of the tree visible for the hit
            // walks to go deep.
            bool v = rng() % 3 != 0;
            if (v != m.nodes[c].visible)
                expect_invalidate_all(c);
            m.nodes[c].visible = v;
            tc->set_visible(v);
        } else if (op == 4) { // set_frame
            rect f = random_frame(rng);
            const rect old = m.nodes[c].frame;
            bool changed = !rect_nearly_equal(f, old);
            std::pair<rect, rect> expected_move;
            if (changed) {
                // Only a new size asks for layout; a pure move does not.
                if (f.width() != old.width() || f.height() != old.height())
                    m.nodes[c].needs_layout = true;
                int p = m.nodes[c].parent;
                if (p != -1 && m.attached(c)) {
                    // The old place must be taken before the model's frame is overwritten below.
                    // The window is expected to see the old rect first, then the new one, each
                    // left out when it is clipped to nothing.
                    rect before = m.to_window(p, old);
                    if (!before.empty())
                        expected_rects.push_back(before);
                    expected_move.first = m.visible_frame(c);
                }
                m.nodes[c].frame = f;
                if (p != -1 && m.attached(c)) {
                    rect after = m.to_window(p, f);
                    if (!after.empty())
                        expected_rects.push_back(after);
                    expected_move.second = m.visible_frame(c);
                }
            }
            tc->set_frame(f);
            // One move report, with the visible frame before and after, is due for an attached
            // child whose frame changed. It is due even when both rects are empty, unlike the
            // invalidations.
            if (changed && m.nodes[c].parent != -1 && m.attached(c)) {
                ASSERT_EQ(w.moved.size(), 1u);
                EXPECT_EQ(w.moved[0], expected_move);
            } else {
                EXPECT_TRUE(w.moved.empty());
            }
        } else if (op == 5) { // set_focus, sometimes with a stop ancestor
            // The stop is a proper ancestor: it starts at the parent and climbs one level further
            // with even odds each time.
            int stop = -1;
            if (rng() % 3 == 0 && m.nodes[c].parent != -1) {
                stop = m.nodes[c].parent;
                while (rng() % 2 && m.nodes[stop].parent != -1)
                    stop = m.nodes[stop].parent;
            }
            int below = c;
            // The stop's own link is still set before the loop ends; links above it stay as they
            // were. The target's focused child is not touched, so focus may reach deeper than the
            // target.
            for (int a = m.nodes[c].parent; a != -1; below = a, a = m.nodes[a].parent) {
                m.nodes[a].focused_child = below;
                if (a == stop)
                    break;
            }
            control::set_focus(tc, stop == -1 ? nullptr : controls[stop].get());
        } else { // hit rejection flips
            rejects[c] = !rejects[c];
            tc->reject_hits = rejects[c];
        }

        // Child order, parents and focus links.
        for (int i = 0; i < count; ++i) {
            std::vector<int> order;
            for (control* ch = controls[i]->first_child(); ch; ch = ch->next_sibling())
                order.push_back(static_cast<test_control*>(ch)->id);
            ASSERT_EQ(order, m.nodes[i].children) << "children of " << i;
            control* f = controls[i]->focused_child();
            ASSERT_EQ(f ? static_cast<test_control*>(f)->id : -1, m.nodes[i].focused_child);
            // Having a window must match being reachable from the root, so both a stale pointer
            // after a removal and a missed one after an addition fail here.
            ASSERT_EQ(controls[i]->get_window() != nullptr, m.attached(i));
            ASSERT_EQ(controls[i]->has_focus(), m.has_focus(i)) << i;
        }
        // An exact comparison, so order and repetition count too: a merged, doubled or needless
        // invalidation fails.
        ASSERT_EQ(w.invalidated, expected_rects);

        // Focus events: lost before gained, deepest lost first, outermost gained first, and the
        // controls told they are active are exactly those with focus.
        bool seen_gain = false;
        for (size_t k = 0; k < log.entries.size(); ++k) {
            auto [kind, id] = log.entries[k];
            if (kind == 'g') {
                seen_gain = true;
                active.insert(id);
                // No control that gains focus later in the step may be an ancestor of this one.
                // Gains of 1 and then its child 3 pass; the opposite order fails.
                for (size_t j = k + 1; j < log.entries.size(); ++j) {
                    if (log.entries[j].first == 'g') {
                        ASSERT_FALSE(m.is_ancestor_or_self(log.entries[j].second, id) &&
                                     log.entries[j].second != id);
                    }
                }
            } else if (kind == 'l') {
                ASSERT_FALSE(seen_gain);
                active.erase(id);
            }
        }
        std::set<int> focused;
        for (int i = 0; i < count; ++i)
            if (m.has_focus(i))
                focused.insert(i);
        ASSERT_EQ(active, focused);

        // Marks: a marked control's ancestors all know of it.
        for (int i = 0; i < count; ++i) {
            // Layout finds marked controls by following these marks down from the root, so one
            // ancestor without the mark would cut the control off from the pass.
            if (!controls[i]->needs_layout() && !controls[i]->descendant_needs_layout())
                continue;
            for (control* a = controls[i]->parent(); a; a = a->parent())
                ASSERT_TRUE(a->descendant_needs_layout());
        }

        // Hit collection against a brute-force walk (these run the pending layout).
        for (int probe = 0; probe < 3; ++probe) {
            // Coordinates from -2 to 67 also put points outside the root, where the walks must
            // still return the root itself.
            vec2 point{double(rng() % 70) - 2, double(rng() % 70) - 2};
            std::vector<SP<control>> got;
            control::collect_at_point(controls[0].get(), point, got);
            std::vector<int> ids, expected;
            for (auto& g : got)
                ids.push_back(static_cast<test_control*>(g.get())->id);
            m.collect(0, point, expected, rejects);
            ASSERT_EQ(ids, expected);
            got.clear();
            ids.clear();
            expected.clear();
            control::path_at_point(controls[0].get(), point, got);
            for (auto& g : got)
                ids.push_back(static_cast<test_control*>(g.get())->id);
            m.path(0, point, expected, rejects);
            ASSERT_EQ(ids, expected);
        }
        // The probes' layout runs have added 'L' entries to this step's log. Each must match a
        // mark in the model, and since the mark is cleared here, laying out the same control twice
        // for one mark fails as well.
        for (auto [kind, id] : log.entries) {
            if (kind != 'L')
                continue;
            ASSERT_TRUE(m.nodes[id].needs_layout) << "layout of an unmarked control " << id;
            m.nodes[id].needs_layout = false;
        }
        // Every fiftieth step a full pass checks the opposite direction too: each attached control
        // that was marked is laid out. Detached ones are passed over and keep their marks until
        // they return to the tree.
        if (step % 50 == 49) {
            log.entries.clear();
            controls[0]->run_pending_layout();
            std::set<int> laid_out;
            for (auto [kind, id] : log.entries)
                if (kind == 'L')
                    laid_out.insert(id);
            for (int i = 0; i < count; ++i) {
                if (!m.attached(i))
                    continue;
                ASSERT_EQ(laid_out.count(i) == 1, m.nodes[i].needs_layout) << i;
                m.nodes[i].needs_layout = false;
                ASSERT_FALSE(controls[i]->needs_layout() || controls[i]->descendant_needs_layout());
            }
        }
    }
    // The root leaves the window first, because handlers called on the way write to the log
    // without a null check. Only then are the pointers cleared.
    w.set_root(nullptr);
    for (auto& c : controls)
        c->log = nullptr;
}

// ---- focus, tables and edge cases ----

struct tree_fixture {
    // Declared first and so destroyed last, after the root has written its 'D' entry. Tests create
    // the fixture before their own controls for the same reason.
    control_event_log log;
    recording_window w;
    SP<test_control> root = make_sp<test_control>(0, &log);
    tree_fixture() {
        root->set_frame({0, 0, 100, 100});
        w.set_root(root);
    }
    ~tree_fixture() { w.set_root(nullptr); }
    // Z order and frame are set before the control is added, so it enters the tree at its final
    // place. The caller's reference comes on top of the parent's and keeps the control alive after
    // a removal.
    SP<test_control> child(control* parent, int id, rect frame, int32_t z = 0) {
        auto c = make_sp<test_control>(id, &log);
        c->set_z_order(z);
        c->set_frame(frame);
        parent->add_child(c.get());
        return c;
    }
};

// The cast holds only when each child is a test_control.
std::vector<int> ids_of(control* parent) {
    std::vector<int> out;
    for (control* c = parent->first_child(); c; c = c->next_sibling())
        out.push_back(static_cast<test_control*>(c)->id);
    return out;
}

TEST(ControlTree, StackingOrder) {
    tree_fixture t;
    auto a = t.child(t.root.get(), 1, {0, 0, 10, 10});
    auto b = t.child(t.root.get(), 2, {0, 0, 10, 10});
    EXPECT_EQ(ids_of(t.root.get()), (std::vector<int>{1, 2})); // the later one stands behind
    auto c = t.child(t.root.get(), 3, {0, 0, 10, 10}, -1);
    EXPECT_EQ(ids_of(t.root.get()), (std::vector<int>{3, 1, 2}));
    // With z of -1, 0, -1 the last control is out of order and moves forward, but stops behind
    // control 3, its equal.
    b->set_z_order(-1);
    EXPECT_EQ(ids_of(t.root.get()), (std::vector<int>{3, 2, 1}));
    std::vector<SP<control>> hit;
    // All three frames hold the point, yet a path takes a single child per level: the root, then
    // the front-most.
    control::path_at_point(t.root.get(), {5, 5}, hit);
    ASSERT_EQ(hit.size(), 2u);
    EXPECT_EQ(hit[1].get(), c.get());
}

TEST(ControlTree, FramesInvalidateOnlyWhenTheyChange) {
    tree_fixture t;
    auto a = t.child(t.root.get(), 1, {10, 10, 30, 30});
    // Clears the marks left by building the tree, so the checks below see only what each later
    // call causes.
    t.root->run_pending_layout();
    t.w.invalidated.clear();
    // Differences of this size count as no change at all: neither a repaint nor a layout follows.
    a->set_frame({10 + 1e-11, 10, 30, 30 - 1e-11});
    EXPECT_TRUE(t.w.invalidated.empty());
    EXPECT_FALSE(a->needs_layout());
    a->set_position({50, 50});
    EXPECT_EQ(t.w.invalidated, (std::vector<rect>{{10, 10, 30, 30}, {50, 50, 70, 70}}));
    EXPECT_FALSE(a->needs_layout()); // moved, not resized
    a->set_frame({50, 50, 71, 70});
    EXPECT_TRUE(a->needs_layout());
    EXPECT_TRUE(t.root->descendant_needs_layout());
    // Clipped by every ancestor on the way up.
    auto inner = t.child(a.get(), 2, {15, -5, 40, 10});
    t.w.invalidated.clear();
    inner->invalidate_all();
    // In the parent the inner rect is {15, -5, 40, 10}; moved by (50, 50) it becomes {65, 45, 90,
    // 60}. The parent's frame {50, 50, 71, 70} then cuts it at the top and on the right.
    EXPECT_EQ(t.w.invalidated, (std::vector<rect>{{65, 50, 71, 60}}));
    EXPECT_EQ(inner->visible_frame_in_window(), (rect{65, 50, 71, 60}));
    // This query only translates, so the parts outside the parent remain.
    EXPECT_EQ(inner->frame_in_window(), (rect{65, 45, 90, 60}));
}

TEST(ControlTree, RemovingTheFocusedChildDropsFocus) {
    tree_fixture t;
    auto panel = t.child(t.root.get(), 1, {0, 0, 50, 50});
    auto field = t.child(panel.get(), 2, {0, 0, 10, 10});
    control::set_focus(field.get());
    EXPECT_TRUE(field->has_focus());
    EXPECT_EQ(t.w.native_focus_requests, 1);
    t.log.entries.clear();
    // set_focus has already dropped the key sequence, so the count is compared with this baseline.
    int resets = t.w.key_sequence_resets;
    t.root->remove_child(panel.get());
    EXPECT_EQ(t.root->focused_child(), nullptr);
    // Deepest first. The root keeps the focus and therefore hears nothing.
    EXPECT_EQ(t.log.entries, (std::vector<std::pair<char, int>>{{'l', 2}, {'l', 1}}));
    EXPECT_EQ(t.w.key_sequence_resets, resets + 1);
    EXPECT_FALSE(field->has_focus());
    EXPECT_EQ(field->get_window(), nullptr);
}

TEST(ControlTree, FocusWithAStopLeavesNativeFocusAndKeySequence) {
    tree_fixture t;
    auto panel = t.child(t.root.get(), 1, {0, 0, 50, 50});
    auto a = t.child(panel.get(), 2, {0, 0, 10, 10});
    auto b = t.child(panel.get(), 3, {0, 0, 10, 10});
    control::set_focus(a.get());
    int requests = t.w.native_focus_requests, resets = t.w.key_sequence_resets;
    t.log.entries.clear();
    control::set_focus(b.get(), panel.get());
    EXPECT_EQ(t.w.native_focus_requests, requests);
    EXPECT_EQ(t.w.key_sequence_resets, resets);
    // The panel is told of a gain without having lost the focus: the stop's link changed, so the
    // gains begin at the stop and run down to the target. The root, above the stop, gets no event.
    EXPECT_EQ(t.log.entries, (std::vector<std::pair<char, int>>{{'l', 2}, {'g', 1}, {'g', 3}}));
    control::set_focus(a.get());
    EXPECT_EQ(t.w.key_sequence_resets, resets + 1);
}

TEST(ControlTree, AddingAChildWithAParentMovesIt) {
    tree_fixture t;
    auto a = t.child(t.root.get(), 1, {0, 0, 10, 10});
    auto b = t.child(t.root.get(), 2, {0, 0, 10, 10});
    auto c = t.child(a.get(), 3, {0, 0, 5, 5});
    b->add_child(c.get());
    EXPECT_EQ(ids_of(a.get()), std::vector<int>{});
    EXPECT_EQ(ids_of(b.get()), std::vector<int>{3});
    EXPECT_EQ(c->parent(), b.get());
    // A count of 3 would mean that the old parent had kept its reference.
    EXPECT_EQ(c->ref_count(), 2); // the test's and the new parent's
}

TEST(ControlTree, ReleasingTheLastReferenceDetachesSurvivingChildren) {
    control_event_log log;
    auto keep = make_sp<test_control>(2, &log);
    {
        recording_window w;
        auto parent = make_sp<test_control>(1, &log);
        w.set_root(parent);
        parent->add_child(keep.get());
        EXPECT_EQ(keep->get_window(), &w);
        // The window lets go of the parent here, which leaves the local handle as its last
        // reference. The parent therefore dies at the end of the block, while the child lives on
        // through the test's own reference.
        w.set_root(nullptr);
    }
    EXPECT_EQ(keep->parent(), nullptr);
    EXPECT_EQ(keep->get_window(), nullptr);
    EXPECT_EQ(keep->ref_count(), 1);
    keep->log = nullptr;
}

// ---- commands ----

class named_command : public command {
public:
    // The tag tells commands of equal name apart in the record of runs. The name is kept as a
    // pointer, so it must outlive the command; the tests pass literals.
    named_command(const char* name, bool enabled, std::vector<std::string>* ran, std::string tag)
        : m_name(name), m_enabled(enabled), m_ran(ran), m_tag(std::move(tag)) {}
    const char* name() const override { return m_name; }
    void run(const value&) override { m_ran->push_back(m_tag); }
    bool is_enabled(const value&) override { return m_enabled; }

private:
    const char* m_name;
    bool m_enabled;
    std::vector<std::string>* m_ran;
    std::string m_tag;
};

class commands_listener : public control_listener {
public:
    std::vector<std::tuple<const char*, bool, std::string>> offered;
    std::vector<std::string>* ran = nullptr;
    int builds = 0;
    // Makes new commands at each call, because the table that receives them deletes them when it
    // is cleared. Counting the calls shows how often the table was built.
    void add_commands(std::vector<command*>& out) override {
        ++builds;
        for (auto& [name, enabled, tag] : offered)
            out.push_back(new named_command(name, enabled, ran, tag));
    }
};

TEST(ControlCommands, LookupAndRoutingAlongTheFocusChain) {
    tree_fixture t;
    auto outer = t.child(t.root.get(), 1, {0, 0, 50, 50});
    auto inner = t.child(outer.get(), 2, {0, 0, 10, 10});
    control::set_focus(inner.get());
    std::vector<std::string> ran;
    commands_listener outer_commands, inner_commands;
    outer_commands.ran = inner_commands.ran = &ran;
    outer_commands.offered = {{"save", true, "outer save"}, {"close", true, "outer close"}};
    inner_commands.offered = {{"save", false, "inner save"},
                              {"close", true, "inner close 1"},
                              {"close", true, "inner close 2"},
                              {"", true, "nameless"}};
    // Listeners are added before the first lookup, since the table is built then and later lookups
    // reuse it.
    outer->add_listener(&outer_commands);
    inner->add_listener(&inner_commands);
    struct row {
        const char* name;
        const char* ran;
        control* by;
    } rows[] = {
        {"save", "outer save", outer.get()},     // disabled inside: passes outwards
        {"close", "inner close 2", inner.get()}, // the later of two equal names wins
        {"missing", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    value args;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ran.clear();
        // The message holds a pointer to args, so args must live until the dispatch returns.
        run_command_message m{substring(r.name), &args};
        EXPECT_EQ(control::dispatch_to_focus_chain(message_run_command, &m, t.root.get()).get(),
                  r.by);
        EXPECT_EQ(ran, r.ran ? std::vector<std::string>{r.ran} : std::vector<std::string>{});
    }
    EXPECT_EQ(inner_commands.builds, 1); // built once, on first use
    inner->clear_command_map();
    EXPECT_NE(inner->find_command("close"), nullptr);
    EXPECT_EQ(inner_commands.builds, 2);
    // The listeners are destroyed before the controls at the end of this scope, so they must be
    // taken off the lists while they still exist.
    outer->remove_listener(&outer_commands);
    inner->remove_listener(&inner_commands);
}

TEST(ControlCommands, QueryContext) {
    tree_fixture t;
    auto panel = t.child(t.root.get(), 1, {0, 0, 10, 10});
    // Static storage because the control keeps the pointer and makes no copy.
    static const char classes[] = "panel_control output_panel";
    panel->set_class(classes);
    struct row {
        const char* key;
        int32_t oper;
        value operand;
        bool answer;
    } rows[] = {
        {"control", context_condition::equal, value::from_cstring("panel_control output_panel"),
         true},
        {"control", context_condition::equal, value::from_cstring("panel_control"), false},
        {"control", context_condition::not_equal, value::from_cstring("panel_control"), true},
        {"control", context_condition::not_equal, value::from_cstring(classes), false},
        {"control", context_condition::regex_match, value::from_cstring(classes), false},
        {"control", context_condition::equal, value::construct_from_bool(true), false},
        {"panel", context_condition::equal, value::from_cstring(classes), false},
    };
    for (const row& r : rows) {
        context_condition c{substring(r.key), r.oper, r.operand, false};
        // The two-word class string is compared as a whole, so one of its words alone is unequal.
        // An operator, operand type or key outside the supported ones answers false, whatever the
        // string.
        EXPECT_EQ(panel->query_context(c), r.answer) << r.key << ' ' << r.oper;
    }
    context_condition plain{substring("control"), context_condition::equal,
                            value::from_cstring("control"), false};
    EXPECT_TRUE(t.root->query_context(plain)); // no class string: the class record's name
    // Along the focus chain the condition holds when some control answers true.
    control::set_focus(panel.get());
    context_condition c{substring("control"), context_condition::equal,
                        value::from_cstring(classes), false};
    EXPECT_EQ(control::dispatch_to_focus_chain(message_query_context, &c, t.root.get()).get(),
              panel.get());
}

// ---- animations and re-entrancy ----

class scripted_animation : public control_animation {
public:
    using step_function = std::function<bool(double)>;
    // The name is copied into the object, which keeps the substring from property_name valid for
    // the animation's whole life. The destructor counts deletions so that tests can see when each
    // one happens.
    scripted_animation(std::string name, step_function f, int* deleted)
        : m_name(std::move(name)), m_step(std::move(f)), m_deleted(deleted) {}
    ~scripted_animation() override { ++*m_deleted; }
    substring property_name() const override { return substring(m_name); }
    bool step(double t) override { return m_step(t); }

private:
    std::string m_name;
    step_function m_step;
    int* m_deleted;
};

TEST(ControlAnimations, ReplacementRegistrationAndEnding) {
    tree_fixture t;
    int deleted = 0;
    auto a = t.child(t.root.get(), 1, {0, 0, 10, 10});
    a->add_animation(std::make_unique<scripted_animation>(
        "opacity", [](double) { return true; }, &deleted));
    // An equal name replaces the running animation and deletes it, hence one deletion, while the
    // window's list still holds the control once.
    a->add_animation(std::make_unique<scripted_animation>(
        "opacity", [](double t) { return t < 1; }, &deleted));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(t.w.animated, std::vector<control*>{a.get()}); // registered once
    a->add_animation(std::make_unique<scripted_animation>(
        "tint", [](double t) { return t < 2; }, &deleted));
    EXPECT_EQ(t.w.animated.size(), 1u);
    // At 1.5 "opacity" fails t < 1 and ends, while "tint" passes t < 2, so something remains and
    // the answer is true.
    EXPECT_TRUE(a->step_animations(1.5)); // "opacity" ends and is deleted at once
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(a->find_animation("opacity"), nullptr);
    EXPECT_NE(a->find_animation("tint"), nullptr);
    EXPECT_FALSE(a->step_animations(2.5));
    EXPECT_EQ(deleted, 3);
    // The steps above bypassed the window, so its list is checked after a tick of its own.
    t.w.tick(3);
    EXPECT_TRUE(t.w.animated.empty());
    a->add_animation(std::make_unique<scripted_animation>(
        "x", [](double) { return true; }, &deleted));
    EXPECT_EQ(t.w.animated.size(), 1u); // a later animation registers again
    // Removing the last animation takes the control off the window's list at once, without waiting
    // for a tick.
    a->remove_animation("x");
    EXPECT_TRUE(t.w.animated.empty());
    EXPECT_EQ(deleted, 4);
}

TEST(ControlAnimations, HandlersChangeTheTreeWhileItIsWalked) {
    // Declared before the fixture so that it outlives whatever animation still counts into it on
    // destruction.
    int deleted = 0;
    tree_fixture t;
    auto a = t.child(t.root.get(), 1, {0, 0, 10, 10});
    auto b = t.child(t.root.get(), 2, {0, 0, 10, 10});
    control* pa = a.get();
    control* root = t.root.get();
    // Removes itself, adds a new one, removes the next, removes its own control from the tree and
    // drops the last outside reference: everything must stay valid until the walk ends.
    a->add_animation(std::make_unique<scripted_animation>(
        "first",
        [&, pa](double) {
            // The running lambda lives inside the animation it removes here. Deleting it now would
            // destroy the code's own captures, so the control must hold it back until the step
            // returns.
            pa->remove_animation("first");
            pa->add_animation(std::make_unique<scripted_animation>(
                "third", [](double) { return false; }, &deleted));
            pa->remove_animation("second");
            // From here the parent's reference is gone, and after the next line the test's is too.
            // Only a reference held by the walk itself keeps the control alive to its end.
            root->remove_child(pa);
            a = nullptr;
            return true;
        },
        &deleted));
    a->add_animation(std::make_unique<scripted_animation>(
        "second", [](double) { return true; }, &deleted));
    // Called through the raw pointer because the handler clears the handle during the call.
    pa->step_animations(1);
    // The step's true answer does not bring "first" back, and "third", added during the walk,
    // waits for a later one that never comes.
    EXPECT_EQ(deleted, 3); // first, second, and third (appended, not stepped) with the control
}

class reentrant_control : public test_control {
public:
    using test_control::test_control;
    std::function<bool()> on_click;
    bool on_event(const px_event& e) override {
        // Only button events reach the script; other types are left unhandled so that routing goes
        // on.
        if (e.type == px_event_button && on_click)
            return on_click();
        return false;
    }
};

TEST(ControlDispatch, HandlersRemoveAndDestroyControlsDuringDispatch) {
    tree_fixture t;
    auto back = make_sp<reentrant_control>(1, &t.log);
    back->set_frame({0, 0, 50, 50});
    t.root->add_child(back.get());
    auto front = make_sp<reentrant_control>(2, &t.log);
    front->set_frame({0, 0, 20, 20});
    back->add_child(front.get());
    control* root = t.root.get();
    int back_clicks = 0;
    // The front control is deepest and so handles the click first. It returns false, which would
    // normally pass the click on to the one behind.
    front->on_click = [&] {
        root->remove_child(back.get()); // removes its own parent
        back = nullptr;
        front = nullptr; // and the last outside reference to itself
        return false;
    };
    back->on_click = [&] { return ++back_clicks, true; };
    px_event click;
    click.type = px_event_button;
    click.clicks = 1;
    // The back control was on the collected path but has left the tree, so it is passed over and
    // nobody takes the click.
    EXPECT_EQ(control::dispatch_at_point(message_event, &click, root, {5, 5}), nullptr);
    EXPECT_EQ(back_clicks, 0); // removed meanwhile: skipped
    // The controls are gone once the routine dropped them.
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'D', 2}),
              1);
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'D', 1}),
              1);
}

TEST(ControlDispatch, TheControlThatTookAMessageOutlivesItsOwnRelease) {
    tree_fixture t;
    auto leaf = make_sp<reentrant_control>(1, &t.log);
    leaf->set_frame({0, 0, 20, 20});
    t.root->add_child(leaf.get());
    control* root = t.root.get();
    control* raw = leaf.get();
    leaf->on_click = [&] {
        root->remove_child(raw); // drops the parent's reference
        leaf = nullptr;          // and the last outside one
        return true;
    };
    px_event click;
    click.type = px_event_button;
    click.clicks = 1;
    // When the call returns, this result holds the only reference left, so reading the id below
    // depends on it. Through the raw pointer alone the control would already be gone.
    SP<control> took(control::dispatch_at_point(message_event, &click, root, {5, 5}));
    ASSERT_EQ(took.get(), raw);
    EXPECT_EQ(static_cast<test_control*>(took.get())->id, 1);
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'D', 1}),
              0);
    took = nullptr;
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'D', 1}),
              1);
}

// A control whose focus-lost handler the test scripts; it runs once.
class losing_control : public test_control {
public:
    using test_control::test_control;
    std::function<void()> on_lost;
    void on_deactivated() override {
        test_control::on_deactivated();
        // The script is moved into a local and the member cleared before the call, so a second
        // loss of focus caused by the script does not run it again.
        if (auto f = std::exchange(on_lost, nullptr))
            f();
    }
    void on_children_changed() override {
        if (log)
            log->add('C', id);
    }
};

TEST(ControlFocus, FocusLostHandlerDestroysTheAncestorThatGainsFocus) {
    tree_fixture t;
    auto panel = make_sp<losing_control>(1, &t.log);
    panel->set_frame({0, 0, 50, 50});
    t.root->add_child(panel.get());
    auto old_field = make_sp<losing_control>(2, &t.log);
    panel->add_child(old_field.get());
    auto new_field = make_sp<losing_control>(3, &t.log);
    panel->add_child(new_field.get());
    control::set_focus(old_field.get());
    control* root = t.root.get();
    control* raw_panel = panel.get();
    // Focus moves within the panel; losing it, the old field takes the panel out of the tree
    // and drops its last outside reference.
    old_field->on_lost = [&] {
        // Runs between the lost and the gained events. The panel is the parent of both fields, so
        // the routine that is still working on the chain must hold its own reference to it.
        root->remove_child(raw_panel);
        panel = nullptr;
    };
    t.log.entries.clear();
    control::set_focus(new_field.get());
    EXPECT_FALSE(new_field->has_focus());
    // With the panel out of the tree the new field has no path to the root, so it must not be told
    // that it gained the focus.
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'g', 3}),
              0);
    EXPECT_EQ(std::count(t.log.entries.begin(), t.log.entries.end(), std::pair<char, int>{'D', 1}),
              1);
    EXPECT_EQ(new_field->parent(), nullptr); // the destroyed panel let go of it
}

TEST(ControlFocus, FocusLostHandlerDestroysTheParentRemovingIt) {
    tree_fixture t;
    auto panel = make_sp<losing_control>(1, &t.log);
    panel->set_frame({0, 0, 50, 50});
    t.root->add_child(panel.get());
    auto field = make_sp<losing_control>(2, &t.log);
    panel->add_child(field.get());
    control::set_focus(field.get());
    control* root = t.root.get();
    losing_control* raw_panel = panel.get();
    // Called from within raw_panel's own remove_child: the object whose method is running loses
    // its last outside references here.
    field->on_lost = [&] {
        root->remove_child(raw_panel);
        panel = nullptr;
    };
    t.log.entries.clear();
    raw_panel->remove_child(field.get());
    EXPECT_EQ(field->parent(), nullptr);
    // The panel finishes its removal (and hears of its changed children) before it goes.
    auto& e = t.log.entries;
    auto changed = std::find(e.begin(), e.end(), std::pair<char, int>{'C', 1});
    auto destroyed = std::find(e.begin(), e.end(), std::pair<char, int>{'D', 1});
    // Checked first so that the comparison means something. If 'C' were missing, its iterator
    // would be the end and the test below would fail.
    ASSERT_NE(destroyed, e.end());
    EXPECT_LT(changed, destroyed);
}

TEST(ControlDispatch, PreviewRunsRootFirstAndHandlingDeepestFirst) {
    struct previewing : test_control {
        using test_control::test_control;
        std::vector<int>* order = nullptr;
        bool take_preview = false;
        bool preview_event(const px_event&) override {
            // Preview adds 100 to the id, so a single vector shows both passes and their order.
            order->push_back(100 + id);
            return take_preview;
        }
        bool on_event(const px_event&) override {
            order->push_back(id);
            return false;
        }
    };
    control_event_log log;
    recording_window w;
    std::vector<int> order;
    auto root = make_sp<previewing>(0, &log);
    root->order = &order;
    root->set_frame({0, 0, 100, 100});
    w.set_root(root);
    auto mid = make_sp<previewing>(1, &log);
    mid->order = &order;
    mid->set_frame({0, 0, 50, 50});
    root->add_child(mid.get());
    auto leaf = make_sp<previewing>(2, &log);
    leaf->order = &order;
    leaf->set_frame({0, 0, 10, 10});
    mid->add_child(leaf.get());
    px_event e;
    EXPECT_EQ(control::dispatch_at_point(message_event, &e, root.get(), {5, 5}), nullptr);
    EXPECT_EQ(order, (std::vector<int>{100, 101, 102, 2, 1, 0}));
    order.clear();
    mid->take_preview = true;
    EXPECT_EQ(control::dispatch_at_point(message_event, &e, root.get(), {5, 5}).get(), mid.get());
    // A control that takes the event in preview ends the routing: neither the leaf's preview nor
    // any handling follows.
    EXPECT_EQ(order, (std::vector<int>{100, 101}));
    // Other kinds have no preview.
    order.clear();
    control::set_focus(leaf.get());
    EXPECT_EQ(control::offer_event_to_focus_chain(e, root.get()), nullptr);
    // take_preview is still set on the middle control, so an order without any entry above 100
    // proves that this routine has no preview.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
    w.set_root(nullptr);
    root->log = mid->log = leaf->log = nullptr;
}

TEST(ControlDispatch, ListenersRemovedDuringAWalkAreNotCalled) {
    tree_fixture t;
    auto a = t.child(t.root.get(), 1, {0, 0, 10, 10});
    struct removing_listener : control_listener {
        control* target = nullptr;
        control_listener* other = nullptr;
        int activations = 0;
        void on_activated(control&) override {
            ++activations;
            // Removes a listener whose turn is still to come in the current walk, then itself in
            // the midst of its own call. The walk must neither call the first one removed nor lose
            // its place.
            if (other)
                target->remove_listener(other);
            target->remove_listener(this);
        }
    } first, second;
    first.target = second.target = a.get();
    first.other = &second;
    a->add_listener(&first);
    a->add_listener(&second);
    control::set_focus(a.get());
    EXPECT_EQ(first.activations, 1);
    EXPECT_EQ(second.activations, 0);
}

} // namespace

namespace {
class preferred_size_control : public control {
public:
    // Min and max keep their defaults, so the preferred size alone decides, and tests change it
    // directly between calls.
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = preferred;
        return c;
    }
    vec2 preferred;
};
} // namespace

TEST(ControlTree, ResizeToPreferredKeepsTheTopLeftCorner) {
    SP<preferred_size_control> c(new preferred_size_control);
    c->set_frame({5, 7, 15, 17});
    c->preferred = {10, 10};
    // The frame already measures 10 by 10, so nothing changes and the answer is false.
    EXPECT_FALSE(c->resize_to_preferred_if_changed());
    c->preferred = {10, 10.5};
    EXPECT_TRUE(c->resize_to_preferred_if_changed());
    // Only the bottom edge moves: 7 + 10.5 = 17.5.
    EXPECT_EQ(c->frame(), (rect{5, 7, 15, 17.5}));
    // Zero is taken as a real size and not as "no preference": the frame shrinks to its top left
    // corner, and asking again changes nothing.
    c->preferred = {0, 0};
    EXPECT_TRUE(c->resize_to_preferred_if_changed());
    EXPECT_EQ(c->frame(), (rect{5, 7, 5, 7}));
    EXPECT_FALSE(c->resize_to_preferred_if_changed());
}
