// Model-based: ten thousand random steps (typing, backspace, delete, undo, redo, soft undo, several
// carets, clock jumps around the 2000 ms gluing limit) against a plain string with carets and an
// undo history of its own, written from what the user sees: typed runs and repeated deletes
// at most 2000 ms after their first step are one undo step, undo also rolls back the caret moves
// since, a caret move after an undo keeps the redo history until the text changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "editing_test_support.h"
#include "json.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"

namespace {

// Carets are offsets into text, kept ascending and without duplicates; the edit loops in the test
// rely on that order.
struct model_state {
    std::u32string text;
    std::vector<int64_t> carets;
    friend bool operator==(const model_state&, const model_state&) = default;
};

// One undo step. `before` is the state that applying the entry restores, whichever stack it sits
// on. `time` is when the step began and is not refreshed by gluing.
struct model_group {
    model_state before;
    model_state after; // for redo: the state when it was undone
    std::string command;
    int64_t time = 0; // 0: made by undo or redo, never glued onto
    bool changed_text = false;
};

// Three stacks, newest entry last. Steps go to `undo`, and undoing moves them to `redo`. Caret
// moves made while `redo` has entries wait in `parked`, so they neither clear the redo history nor
// count as ordinary undo steps yet. `parked` is therefore non-empty only while `redo` is.
class model {
public:
    model_state state;

    // One command: `edit` changes the state; gluing as the user sees it.
    template <class Edit> void command(const std::string& name, int64_t now, Edit edit) {
        const model_state before = state;
        edit();
        const bool text_changed = state.text != before.text;
        const bool changed = text_changed || state.carets != before.carets;
        std::vector<model_group>& stack = parked.empty() ? undo : parked;
        // A command that changed nothing records no entry but still ends the open run, so the next
        // insert starts a new step.
        if (!changed) {
            glue_armed = false;
            return;
        }
        // The limit counts from the first step of the run: inserts at 1000 and 2990 glue, but one
        // at 3001 opens a new entry, although it comes only 11 ms after the last. Gluing keeps the
        // old `before`, so one undo takes back the whole run.
        if (glue_armed && !stack.empty() && stack.back().time != 0 &&
            now - stack.back().time <= 2000 && stack.back().command == name &&
            (name == "insert" || stack.back().changed_text == text_changed)) {
            stack.back().changed_text = stack.back().changed_text || text_changed;
            // A glued step keeps the entry where it was (on the parked stack it stays there).
            glue_armed = true;
            return;
        }
        push({before, {}, name, now, text_changed});
        glue_armed = true;
    }

    // Caret moves never glue, neither to each other nor to typing on either side: the flag is
    // cleared on both paths.
    void move_carets(std::vector<int64_t> carets, int64_t now) {
        const model_state before = state;
        state.carets = std::move(carets);
        if (state.carets == before.carets) {
            glue_armed = false;
            return;
        }
        push({before, {}, "select", now, false});
        glue_armed = false;
    }

    void undo_command() {
        if (undo.empty())
            return;
        roll_back_parked();
        bool changed = false;
        // Steps back through caret-only entries until one text change is undone. With insert,
        // select, select on the stack, all three move to `redo` in one undo.
        do {
            changed = undo.back().changed_text;
            move(undo, redo);
        } while (!changed && !undo.empty());
        glue_armed = false;
    }

    // Takes back exactly one entry, even a caret move. Parked moves are committed first with
    // `redo` kept, so the newest of them is undone first and lands on top of the existing redo
    // entries.
    void soft_undo() {
        if (undo.empty() && parked.empty())
            return;
        commit_parked(false);
        if (!undo.empty())
            move(undo, redo);
        glue_armed = false;
    }

    void redo_command() {
        // A redo with nothing to redo leaves a typed run open.
        if (!parked.empty())
            glue_armed = false;
        // The top redo entry was recorded against the state the undo left, so later caret moves
        // are dropped before it is applied.
        roll_back_parked();
        // Caret-only entries on top are replayed on the way to the next text change. When only
        // caret moves remain in `redo`, nothing is redone.
        while (std::any_of(redo.begin(), redo.end(), [](auto& g) { return g.changed_text; })) {
            const bool changed = redo.back().changed_text;
            move(redo, undo);
            glue_armed = false;
            if (changed)
                break;
        }
    }

private:
    // A text change, or a caret move with nothing to redo, first turns the parked moves into
    // ordinary undo entries and then clears `redo`.
    void push(model_group g) {
        if (!g.changed_text && !redo.empty()) {
            parked.push_back(std::move(g));
            return;
        }
        commit_parked(true);
        undo.push_back(std::move(g));
    }
    void commit_parked(bool clear_redo) {
        for (model_group& g : parked)
            undo.push_back(std::move(g));
        parked.clear();
        if (clear_redo)
            redo.clear();
    }
    // Pops newest first, so the state ends at the `before` of the oldest parked move, which is
    // where the last undo left it.
    void roll_back_parked() {
        while (!parked.empty()) {
            state = parked.back().before;
            parked.pop_back();
        }
    }
    // Applies the top of `from` (its before, or for redo the state it was undone from) and moves
    // it to `to` as an entry that remembers the state it leaves.
    void move(std::vector<model_group>& from, std::vector<model_group>& to) {
        model_group g = std::move(from.back());
        from.pop_back();
        // Must be built before `state` is overwritten. Undoing "ab" typed into empty text puts an
        // entry with `before` "ab" on `redo`; redoing it puts one with `before` "" back on `undo`.
        // Time 0 keeps later typing from gluing onto either.
        model_group back{state, {}, g.command, 0, g.changed_text};
        state = g.before;
        to.push_back(std::move(back));
    }

    std::vector<model_group> undo, redo, parked;
    bool glue_armed = false;
};

// std::unique drops only adjacent duplicates, hence the sort first.
void dedupe(std::vector<int64_t>& carets) {
    std::sort(carets.begin(), carets.end());
    carets.erase(std::unique(carets.begin(), carets.end()), carets.end());
}

// Takes only the `b` end of each region, so the other end is not part of the comparison.
model_state read(edit_session& s) {
    model_state out{s.text(), {}};
    for (const SelectionRegion& r : s.view().selection->selection)
        out.carets.push_back(r.b);
    return out;
}

// Inserts the marks from the last caret to the first so that the earlier offsets stay valid: "ab"
// with carets 0 and 1 gives "|a|b". A caret past the end is shown at the end instead of making
// insert throw.
std::string show(const model_state& m) {
    std::u32string t = m.text;
    for (size_t i = m.carets.size(); i-- > 0;)
        t.insert(static_cast<size_t>(std::min<int64_t>(m.carets[i], t.size())), 1, U'|');
    return edit_test::utf8(t);
}

} // namespace

// Runs each random action on the real session and on the model, then compares them. The model
// starts from the session's own state, and `now` must advance by the same amounts as the fake
// clock.
TEST(EditingModel, TenThousandRandomSteps) {
    edit_test::fake_clock clock;
    int64_t now = 0;
    auto session = edit_test::open("a.txt", "¦");
    session->set_setting("auto_indent", value::construct_from_bool(false));
    model m;
    m.state = read(*session);
    // The fixed seed and the plain remainder in `pick` give the same steps on every run, so a
    // failing step number can be reproduced.
    std::mt19937 random(53);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    std::vector<std::string> history;
    for (int i = 0; i < 10000; ++i) {
        const int action = pick(100);
        std::string what;
        if (action < 35) {
            std::string chars(1 + pick(3), 'a');
            for (char& c : chars)
                c = static_cast<char>('a' + pick(26));
            what = "insert " + chars;
            value_object args;
            args["characters"] = value::construct_from_string(chars);
            session->run("insert", value::construct_object_move(std::move(args)));
            m.command("insert", now, [&] {
                std::vector<int64_t>& c = m.state.carets;
                // Goes from the last caret to the first, shifting the caret itself and those after
                // it. Inserting "x" at carets 1 and 3 of "abcd" gives "axbcxd" with carets 2 and
                // 5.
                for (size_t k = c.size(); k-- > 0;) {
                    m.state.text.insert(static_cast<size_t>(c[k]),
                                        std::u32string(chars.begin(), chars.end()));
                    for (size_t j = k; j < c.size(); ++j)
                        c[j] += static_cast<int64_t>(chars.size());
                }
            });
        } else if (action < 50) {
            what = "left_delete";
            session->run("left_delete");
            m.command("left_delete", now, [&] {
                std::vector<int64_t>& c = m.state.carets;
                // Carets can meet after a delete and be merged, so k is checked against the
                // current size. Carets 1 and 2 in "ab" become one at 1 after the first erase, and
                // the second erase leaves empty text with a caret at 0.
                for (size_t k = c.size(); k-- > 0;) {
                    if (k >= c.size() || c[k] == 0)
                        continue;
                    const int64_t p = c[k];
                    m.state.text.erase(static_cast<size_t>(p - 1), 1);
                    for (int64_t& q : c)
                        if (q >= p)
                            --q;
                    dedupe(c);
                }
            });
        } else if (action < 60) {
            what = "right_delete";
            session->run("right_delete");
            m.command("right_delete", now, [&] {
                std::vector<int64_t>& c = m.state.carets;
                for (size_t k = c.size(); k-- > 0;) {
                    if (k >= c.size() || c[k] >= static_cast<int64_t>(m.state.text.size()))
                        continue;
                    const int64_t p = c[k];
                    m.state.text.erase(static_cast<size_t>(p), 1);
                    // The deleting caret stays where it is; only those beyond the erased character
                    // move.
                    for (int64_t& q : c)
                        if (q > p)
                            --q;
                    dedupe(c);
                }
            });
        } else if (action < 70) {
            what = "undo";
            session->run("undo");
            m.undo_command();
        } else if (action < 76) {
            what = "redo";
            session->run("redo");
            m.redo_command();
        } else if (action < 82) {
            what = "soft_undo";
            session->run("soft_undo");
            m.soft_undo();
        } else if (action < 90) {
            const auto size = static_cast<int64_t>(m.state.text.size());
            std::vector<int64_t> carets;
            for (int k = 1 + pick(3); k > 0; --k)
                carets.push_back(size == 0 ? 0 : static_cast<int64_t>(random() % (size + 1)));
            dedupe(carets);
            what = "carets";
            RegionSet regions;
            for (int64_t p : carets)
                regions.add(SelectionRegion(p, p));
            session->buffer().begin_edit("select");
            view_set_selection(session->view(), regions);
            session->buffer().end_edit(false, false);
            m.move_carets(carets, now);
        } else {
            // Around the gluing limit, sometimes far past it.
            const int64_t step = pick(4) == 0 ? 5000 : 1990 + pick(21);
            // Half of the jumps are 0 to 899 ms, which can add up within a run; the others are
            // 5000 or from 1990 to 2010, on both sides of the limit.
            const int64_t small = pick(2) == 0 ? step : pick(900);
            clock.advance(static_cast<uint32_t>(small));
            now += small;
            what = "clock +" + std::to_string(small);
        }
        const model_state got = read(*session);
        history.push_back(what + " -> " + show(got));
        if (history.size() > 64)
            history.erase(history.begin());
        // Reports the last 12 steps before the assertion below ends the test.
        if (show(got) != show(m.state)) {
            for (size_t h = history.size() > 12 ? history.size() - 12 : 0; h < history.size(); ++h)
                ADD_FAILURE() << history[h];
        }
        ASSERT_EQ(show(got), show(m.state)) << "step " << i << ": " << what;
        std::string why;
        // The buffer's own consistency check runs on every 16th step, 625 times in all.
        if (i % 16 == 0) {
            ASSERT_TRUE(session->buffer().check_invariant(&why)) << why;
        }
    }
}
