// The automaton compiler. Method:
//
// 1. Build: every node adds states and transitions from a state P and returns the state where its
//    language ends. Consuming and action transitions are only appended, so a state's list is in
//    preference order; a new character transition reuses the target of an equal one among the
//    state's trailing character transitions, so alternatives that start alike share states.
// 2. Closure: each state's list is replaced, in creation order, by the depth-first walk through its
//    empty transitions (visited states skipped), which keeps the preference order and turns each
//    reachable accepting state into a match transition carrying the pattern index met first.
//    Capture saves are walked like empty transitions and carried on the transitions they lead to,
//    so a pattern's groups never change which states a closure reaches: with or without them, a
//    pattern matches the same span.
//    The order matters: a later closure that reaches an earlier state takes that state's finished
//    list, which is how a lazy loop stays lazy after its first iteration (the loop edge leads to
//    the loop state's closure, whose exit comes first).
// 3. Merge: a state whose closure equals the one created just before it shares that one's code.
// 4. Emit: per state, the paths through its action transitions (assertions, look-arounds)
//    up to a consuming or match transition; consecutive consuming paths form one dispatch, where a
//    jump table routes dense ASCII characters, and groups are chained with op_split. When the
//    paths end with all the paths of another state, that state's code serves as the tail: a chain
//    of repetitions that can match empty (x*x*x*...) would otherwise repeat every later loop's
//    dispatch in each earlier one, making code, and the machine's work per character, grow with
//    the square of the chain.
//
// All four phases are iterative (explicit stacks), so long patterns need no deep recursion; only
// the tree walk of step 1 recurses, as deep as the pattern's group nesting. Every phase counts its
// work against k_regex_max_compile_work, and states and instructions have their own bounds, so a
// hostile pattern fails with a message instead of exhausting memory.

#include "automaton_compiler.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "char_class.h"
#include "regex_instruction.h"
#include "regex_limits.h"
#include "regex_node.h"
#include "regex_program.h"

namespace {

enum transition_kind : int32_t {
    t_char = 0,
    t_any = 1,
    t_any_but_newline = 2,
    t_class = 3,
    t_empty = 4,     // argument: pattern index or 0
    t_assert = 5,    // mask | expected << 16
    t_lookahead = 6, // body start state
    t_negative_lookahead = 7,
    t_save = 8,        // slot
    t_match = 9,       // pattern index
    t_lookbehind = 10, // body start state | length << 32
    t_negative_lookbehind = 11,
};

inline bool is_consuming(int32_t kind) {
    return kind <= t_class;
}
inline bool is_lookbehind(int32_t kind) {
    return kind == t_lookbehind || kind == t_negative_lookbehind;
}
inline bool is_action(int32_t kind) {
    return (kind >= t_assert && kind <= t_save) || is_lookbehind(kind);
}
inline bool is_lookahead(int32_t kind) {
    return kind == t_lookahead || kind == t_negative_lookahead;
}
// Look-aheads and look-behinds: tests that run a body of their own.
inline bool is_lookaround(int32_t kind) {
    return is_lookahead(kind) || is_lookbehind(kind);
}

struct nfa_state;

struct nfa_transition {
    int32_t kind;
    uint64_t argument;
    nfa_state* target;
    // The state whose own list the transition was added to; closures copy it along. Not part of
    // a transition's identity.
    const nfa_state* via = nullptr;
    // After closure: the capture slots saved, in order, on the way to this transition. Saves are
    // folded into closures like empty transitions, so that capture groups never change which
    // states a closure reaches, and so never what the pattern matches.
    std::vector<uint32_t> saves;

    friend bool operator==(const nfa_transition& x, const nfa_transition& y) {
        return same_step(x, y) && x.saves == y.saves;
    }
    // The same step whatever it saves on the way.
    friend bool same_step(const nfa_transition& x, const nfa_transition& y) {
        return x.kind == y.kind && x.argument == y.argument && x.target == y.target;
    }
};

struct nfa_state {
    uint32_t id;    // creation index; merged states share the earlier one's
    uint32_t index; // creation index
    bool accepting;
    std::vector<nfa_transition> transitions;
};

constexpr uint32_t k_no_code = 0xFFFFFFFF;

// The work of one compile, shared by every phase.
struct work_budget {
    uint64_t work = 0;
    bool too_large = false;

    bool spend(uint64_t units) {
        work += units;
        if (work > k_regex_max_compile_work)
            too_large = true;
        return !too_large;
    }
};

struct same_step_equal {
    bool operator()(const nfa_transition& x, const nfa_transition& y) const {
        return same_step(x, y);
    }
};

struct transition_hash {
    size_t operator()(const nfa_transition& t) const {
        return std::hash<uint64_t>()(t.argument * 31 + static_cast<uint64_t>(t.kind)) ^
               std::hash<const void*>()(t.target);
    }
};

class automaton_compiler {
public:
    automaton_compiler(const std::vector<char_class>& classes, regex_program& program)
        : m_classes(classes), m_out(program.instructions) {}

    bool compile(const regex_node* root);

private:
    // Step 1.
    nfa_state* new_state(bool accepting = false);
    nfa_state* add_transition(nfa_state* from, int32_t kind, uint64_t argument);
    void add_empty(nfa_state* from, nfa_state* to, int32_t pattern_index);
    nfa_state* build(const regex_node* node, nfa_state* from);
    nfa_state* build_alternation(const regex_node* node, nfa_state* from);
    nfa_state* build_repeat(const regex_node* child, int32_t kind, int32_t pattern_index,
                            nfa_state* from);
    // The state a loop's exit lands on: x, or a fresh state after it when x already has empty
    // transitions.
    nfa_state* exit_after(nfa_state* x);
    // Step 2 and 3.
    void close_all();
    void merge();

    const std::vector<char_class>& m_classes;
    regex_code_writer m_out;
    std::deque<nfa_state> m_states;
    work_budget m_budget;
};

// ---------------------------------------------------------------------------------------------
// Step 1: building

nfa_state* automaton_compiler::new_state(bool accepting) {
    if (m_states.size() >= k_regex_max_states) {
        m_budget.too_large = true;
        // Keep building on one spare state so the walk unwinds without special cases.
        if (!m_states.empty())
            return &m_states.back();
    }
    uint32_t index = static_cast<uint32_t>(m_states.size());
    m_states.push_back(nfa_state{index, index, accepting, {}});
    return &m_states.back();
}

nfa_state* automaton_compiler::add_transition(nfa_state* from, int32_t kind, uint64_t argument) {
    std::vector<nfa_transition>& list = from->transitions;
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].kind == kind && list[i].argument == argument)
            return list[i].target;
        // Characters at one state are disjoint, so reusing across them keeps the preference
        // order; any other kind may overlap with what lies before it.
        if (!(list[i].kind == t_char && kind == t_char))
            break;
        if (!m_budget.spend(1))
            break;
    }
    nfa_state* target = new_state();
    from->transitions.push_back({kind, argument, target, from, {}});
    return target;
}

void automaton_compiler::add_empty(nfa_state* from, nfa_state* to, int32_t pattern_index) {
    from->transitions.push_back({t_empty, static_cast<uint64_t>(pattern_index), to, from, {}});
}

nfa_state* automaton_compiler::build(const regex_node* node, nfa_state* from) {
    nfa_state* p = from;
    while (node) {
        if (m_budget.too_large || !m_budget.spend(1))
            return p;
        const int32_t i = node->pattern_index;
        switch (node->kind) {
        case rn_concatenation:
            p = build(node->left, p);
            node = node->right;
            continue;
        case rn_literal:
            return add_transition(p, t_char, node->value);
        case rn_any:
            return add_transition(p, t_any, 0);
        case rn_any_but_newline:
            return add_transition(p, t_any_but_newline, 0);
        case rn_class:
            return add_transition(p, t_class, node->value);
        case rn_empty:
            return p;
        case rn_assertion:
            return add_transition(p, t_assert, node->a | (uint64_t(node->b) << 16));
        case rn_capture: {
            nfa_state* s = add_transition(p, t_save, 2 * uint64_t(node->value));
            nfa_state* e = build(node->left, s);
            return add_transition(e, t_save, 2 * uint64_t(node->value) + 1);
        }
        case rn_lookahead:
        case rn_negative_lookahead: {
            nfa_state* body = new_state();
            nfa_state* end = build(node->left, body);
            nfa_state* accept = new_state(true);
            add_empty(end, accept, i);
            return add_transition(
                p, node->kind == rn_lookahead ? t_lookahead : t_negative_lookahead, body->index);
        }
        case rn_lookbehind:
        case rn_negative_lookbehind: {
            nfa_state* body = new_state();
            nfa_state* end = build(node->left, body);
            nfa_state* accept = new_state(true);
            add_empty(end, accept, i);
            return add_transition(
                p, node->kind == rn_lookbehind ? t_lookbehind : t_negative_lookbehind,
                body->index | (uint64_t(node->value) << 32));
        }
        case rn_alternation:
            return build_alternation(node, p);
        case rn_optional:
        case rn_lazy_optional:
        case rn_star:
        case rn_lazy_star:
        case rn_plus:
        case rn_lazy_plus:
            return build_repeat(node->left, node->kind, i, p);
        case rn_counted:
        case rn_lazy_counted: {
            bool lazy = node->kind == rn_lazy_counted;
            for (uint32_t k = 0; k < node->a && !m_budget.too_large; ++k)
                p = build(node->left, p);
            if (node->b == 0)
                return build_repeat(node->left, lazy ? rn_lazy_star : rn_star, i, p);
            if (node->b == node->a)
                return p;
            // The optional copies nest, (x(x)?)? rather than x?x?, so that a lazy repetition
            // tries one more copy before it tries the previous copy another way. Each copy's
            // skip leads to the common end R: after the copy when greedy, before it when lazy.
            nfa_state* end = lazy ? new_state() : nullptr;
            std::vector<nfa_state*> starts;
            for (uint32_t k = node->a; k < node->b && !m_budget.too_large; ++k) {
                if (lazy)
                    add_empty(p, end, 0);
                starts.push_back(p);
                p = build(node->left, p);
            }
            if (!lazy)
                end = new_state();
            add_empty(p, end, 0);
            if (!lazy) {
                for (size_t k = starts.size(); k-- > 0;)
                    add_empty(starts[k], end, 0);
            }
            return end;
        }
        default:
            return p;
        }
    }
    return p;
}

nfa_state* automaton_compiler::build_alternation(const regex_node* node, nfa_state* from) {
    // (((a|b)|c)|d): the join states are created outermost first, as a recursive build would.
    std::vector<const regex_node*> spine;
    for (const regex_node* n = node; n->kind == rn_alternation; n = n->left)
        spine.push_back(n);
    std::vector<nfa_state*> joins(spine.size());
    for (size_t j = 0; j < spine.size(); ++j)
        joins[j] = new_state();
    const regex_node* innermost = spine.back();
    add_empty(build(innermost->left, from), joins.back(), innermost->left->pattern_index);
    add_empty(build(innermost->right, from), joins.back(), innermost->right->pattern_index);
    for (size_t j = spine.size() - 1; j-- > 0;) {
        add_empty(joins[j + 1], joins[j], spine[j + 1]->pattern_index);
        add_empty(build(spine[j]->right, from), joins[j], spine[j]->right->pattern_index);
    }
    return joins.front();
}

nfa_state* automaton_compiler::build_repeat(const regex_node* child, int32_t kind,
                                            int32_t pattern_index, nfa_state* from) {
    switch (kind) {
    case rn_optional: {
        nfa_state* x = build(child, from);
        nfa_state* r = new_state();
        add_empty(x, r, 0);
        add_empty(from, r, 0);
        return r;
    }
    case rn_lazy_optional: {
        nfa_state* r = new_state();
        add_empty(from, r, 0);
        nfa_state* x = build(child, from);
        add_empty(x, r, 0);
        return r;
    }
    case rn_star: {
        nfa_state* loop = new_state();
        add_empty(from, loop, 0);
        nfa_state* x = exit_after(build(child, loop));
        add_empty(loop, x, 0); // exit
        add_empty(x, loop, 0); // loop
        return x;
    }
    case rn_lazy_star: {
        nfa_state* loop = new_state();
        add_empty(from, loop, 0);
        size_t exit = loop->transitions.size();
        loop->transitions.push_back({t_empty, 0, nullptr, loop, {}});
        nfa_state* x = exit_after(build(child, loop));
        loop->transitions[exit].target = x;
        add_empty(x, loop, pattern_index);
        return x;
    }
    case rn_plus: {
        nfa_state* loop = new_state();
        add_empty(from, loop, 0);
        nfa_state* x = build(child, loop);
        add_empty(x, loop, pattern_index);
        return x;
    }
    case rn_lazy_plus: {
        nfa_state* loop = new_state();
        add_empty(from, loop, 0);
        nfa_state* x = build(child, loop);
        nfa_state* r = new_state();
        add_empty(x, r, 0);
        add_empty(x, loop, 0);
        return r;
    }
    default:
        return from;
    }
}

nfa_state* automaton_compiler::exit_after(nfa_state* x) {
    // When the body ends in a state that already leads somewhere without consuming (an inner
    // loop), the exit must not land there, or leaving the loop at once could still run the tail
    // of the body.
    bool has_empty = std::any_of(x->transitions.begin(), x->transitions.end(),
                                 [](const nfa_transition& t) { return t.kind == t_empty; });
    if (!has_empty)
        return x;
    nfa_state* fresh = new_state();
    add_empty(x, fresh, 0);
    return fresh;
}

// ---------------------------------------------------------------------------------------------
// Steps 2 and 3: closures and merging

void automaton_compiler::close_all() {
    std::vector<uint32_t> visited(m_states.size(), 0);
    uint32_t generation = 0;
    struct frame {
        nfa_state* state;
        size_t next;
        uint64_t pattern_index;
        std::vector<uint32_t> saves; // made on the way here
    };
    std::vector<frame> stack;
    std::vector<nfa_transition> closure;
    // A step reached again (with other saves) is the same step at a lower priority: the first
    // is kept, as without saves.
    std::unordered_set<nfa_transition, transition_hash, same_step_equal> seen;

    for (nfa_state& state : m_states) {
        if (m_budget.too_large)
            return;
        ++generation;
        closure.clear();
        seen.clear();
        auto append = [&](const nfa_transition& t) {
            // Long lists look duplicates up in a hash set, short ones by scanning.
            if (closure.size() < 16) {
                m_budget.spend(closure.size() + 1);
                if (std::any_of(closure.begin(), closure.end(),
                                [&](const nfa_transition& c) { return same_step(c, t); }))
                    return;
                closure.push_back(t);
                if (closure.size() == 16)
                    seen.insert(closure.begin(), closure.end());
                return;
            }
            m_budget.spend(2);
            if (seen.insert(t).second)
                closure.push_back(t);
        };
        auto enter = [&](nfa_state* s, uint64_t pattern_index, std::vector<uint32_t> saves) {
            visited[s->index] = generation;
            if (s->accepting)
                append({t_match, pattern_index, s, s, saves});
            stack.push_back({s, 0, pattern_index, std::move(saves)});
        };
        enter(&state, 0, {});
        while (!stack.empty() && !m_budget.too_large) {
            frame& f = stack.back();
            if (f.next == f.state->transitions.size()) {
                stack.pop_back();
                continue;
            }
            nfa_transition t = f.state->transitions[f.next++];
            const uint64_t a = f.pattern_index;
            if (t.kind == t_empty || t.kind == t_save) {
                if (visited[t.target->index] == generation)
                    continue;
                std::vector<uint32_t> saves = f.saves;
                if (t.kind == t_save)
                    saves.push_back(static_cast<uint32_t>(t.argument));
                m_budget.spend(saves.size());
                enter(t.target, t.kind == t_empty && a == 0 ? t.argument : a, std::move(saves));
                continue;
            }
            if (t.kind == t_match && a != 0)
                t.argument = a;
            if (!f.saves.empty()) {
                m_budget.spend(f.saves.size() + t.saves.size());
                t.saves.insert(t.saves.begin(), f.saves.begin(), f.saves.end());
            }
            append(t);
        }
        stack.clear();
        // States before this one already hold their closures, which later walks read through.
        state.transitions = closure;
    }
}

void automaton_compiler::merge() {
    for (size_t i = 1; i < m_states.size(); ++i) {
        nfa_state& before = m_states[i - 1];
        nfa_state& state = m_states[i];
        if (state.accepting == before.accepting && state.transitions == before.transitions)
            state.id = before.id;
    }
}

// ---------------------------------------------------------------------------------------------
// Step 4: emission
//
// Emitting a state produces a short list of tasks (words, placeholders to patch later, and the
// states whose code follows inline). Tasks run from a stack, a state's tasks before whatever came
// after it, so the code comes out in the order a recursive emitter would write it.

enum task_kind {
    task_state,
    task_word,
    task_place,
    task_patch,
    task_patch_entry,
    task_patch_size, // a look-behind's body size into its placeholder (the word)
};

// The instruction of an assertion, save or match transition.
uint32_t action_word(const nfa_transition& t) {
    switch (t.kind) {
    case t_assert:
        return regex_word2(op_assert, t.argument & 0xFFFF, t.argument >> 16);
    case t_save:
        return regex_word(op_save, uint32_t(t.argument));
    default:
        return regex_word(op_match, uint32_t(t.argument));
    }
}

struct emit_task {
    task_kind kind;
    uint32_t word;    // task_word, task_place, task_patch_size
    uint32_t label;   // task_place, task_patch, task_patch_entry
    uint32_t entry;   // task_patch_entry
    nfa_state* state; // task_state
};

class emitter {
public:
    emitter(std::deque<nfa_state>& states, const std::vector<char_class>& classes,
            regex_code_writer& out, work_budget& budget)
        : m_states(states), m_classes(classes), m_out(out), m_budget(budget),
          m_code(states.size(), k_no_code) {}

    void run(nfa_state* start);

private:
    using path = std::vector<const nfa_transition*>;

    void expand(nfa_state* s, std::vector<emit_task>& tasks);
    // Paths of every state that gets code, and the states indexed by the hash of their paths,
    // so that a state whose paths end with all of another's can jump to that one's code.
    void index_paths();
    uint64_t path_hash(const path& p) const;
    static bool same_paths(const path* a, const path* b, size_t count);
    void enumerate_paths(nfa_state* origin, std::vector<path>& paths);
    void save_tasks(const nfa_transition& t, std::vector<emit_task>& tasks);
    void path_tasks(const path& p, std::vector<emit_task>& tasks);
    void dispatch_tasks(const std::vector<const path*>& group, std::vector<emit_task>& tasks);
    void other_tasks(const std::vector<const path*>& others, std::vector<emit_task>& tasks);
    bool accepts(const nfa_transition& t, uint32_t c) const;
    // The tasks of `count` alternatives, alternative k written by each(k), chained with op_split
    // so that they are tried in order.
    template <class Each> void alternatives(size_t count, std::vector<emit_task>& tasks, Each each);

    uint32_t new_label() {
        m_labels.push_back(0);
        return static_cast<uint32_t>(m_labels.size() - 1);
    }
    static emit_task word(uint32_t w) { return {task_word, w, 0, 0, nullptr}; }
    static emit_task place(uint32_t label, uint32_t w) {
        return {task_place, w, label, 0, nullptr};
    }
    static emit_task patch(uint32_t label) { return {task_patch, 0, label, 0, nullptr}; }
    static emit_task state(nfa_state* s) { return {task_state, 0, 0, 0, s}; }

    std::deque<nfa_state>& m_states;
    const std::vector<char_class>& m_classes;
    regex_code_writer& m_out;
    work_budget& m_budget;
    std::vector<uint32_t> m_code;           // state id -> index of its code
    std::vector<uint32_t> m_labels;         // label -> index of its placeholder
    std::vector<std::vector<path>> m_paths; // state index -> its paths (empty: simple or merged)
    std::unordered_multimap<uint64_t, nfa_state*> m_by_paths;
};

template <class Each>
void emitter::alternatives(size_t count, std::vector<emit_task>& tasks, Each each) {
    for (size_t k = 0; k < count; ++k) {
        bool last = k + 1 == count;
        uint32_t split = last ? 0 : new_label();
        if (!last)
            tasks.push_back(place(split, regex_word(op_split)));
        each(k);
        if (!last)
            tasks.push_back(patch(split));
    }
}

// A state with at most one transition, which neither consumes nor looks ahead: its code is that
// action followed by its target's code, with no paths to enumerate.
bool is_simple(const nfa_state& s) {
    const std::vector<nfa_transition>& list = s.transitions;
    return list.size() <= 1 && std::none_of(list.begin(), list.end(), [](const nfa_transition& t) {
               return is_consuming(t.kind) || is_lookaround(t.kind);
           });
}

uint64_t mix(uint64_t h, uint64_t v) {
    return (h ^ v) * 0x100000001B3ull + (h >> 29);
}

// What decides the code a transition leads to: its target's id (merged states share code).
uint32_t code_of(const nfa_state* target) {
    return target ? target->id : k_no_code;
}

uint64_t emitter::path_hash(const path& p) const {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const nfa_transition* t : p) {
        h = mix(h, static_cast<uint64_t>(t->kind));
        h = mix(h, t->argument);
        h = mix(h, code_of(t->target));
        for (uint32_t slot : t->saves)
            h = mix(h, slot + 1);
        h = mix(h, 0xFFFF);
    }
    return h;
}

bool emitter::same_paths(const path* a, const path* b, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (a[k].size() != b[k].size())
            return false;
        for (size_t j = 0; j < a[k].size(); ++j) {
            const nfa_transition& x = *a[k][j];
            const nfa_transition& y = *b[k][j];
            if (x.kind != y.kind || x.argument != y.argument || x.saves != y.saves ||
                code_of(x.target) != code_of(y.target))
                return false;
        }
    }
    return true;
}

void emitter::index_paths() {
    m_paths.resize(m_states.size());
    for (nfa_state& s : m_states) {
        if (m_budget.too_large)
            return;
        if (s.id != s.index || is_simple(s))
            continue;
        enumerate_paths(&s, m_paths[s.index]);
        const std::vector<path>& paths = m_paths[s.index];
        if (paths.size() < 2)
            continue;
        uint64_t h = 0;
        for (size_t k = paths.size(); k-- > 0;)
            h = mix(h, path_hash(paths[k]));
        m_by_paths.emplace(h, &s);
    }
}

void emitter::run(nfa_state* start) {
    index_paths();
    std::vector<emit_task> stack{state(start)};
    std::vector<emit_task> tasks;
    while (!stack.empty() && !m_budget.too_large && !m_out.overflowed()) {
        emit_task t = stack.back();
        stack.pop_back();
        switch (t.kind) {
        case task_word:
            m_out.emit(t.word);
            break;
        case task_place:
            m_labels[t.label] = m_out.here();
            m_out.emit(t.word);
            break;
        case task_patch:
            m_out.set_operand(m_labels[t.label], m_out.here());
            break;
        case task_patch_entry:
            m_out.set_word(m_labels[t.label] + 1 + t.entry, regex_word(op_jump, m_out.here()));
            break;
        case task_patch_size: {
            uint32_t size = m_out.here() - m_labels[t.label] - 1;
            if (size > k_regex_max_lookbehind_code)
                m_budget.too_large = true;
            else
                m_out.set_word(m_labels[t.label],
                               regex_word2(regex_opcode_of(t.word), regex_first_of(t.word), size));
            break;
        }
        case task_state: {
            nfa_state* s = t.state;
            if (m_code[s->id] != k_no_code) {
                m_out.emit(op_jump, m_code[s->id]);
                break;
            }
            m_code[s->id] = m_out.here();
            tasks.clear();
            expand(s, tasks);
            m_budget.spend(tasks.size());
            for (size_t k = tasks.size(); k-- > 0;)
                stack.push_back(tasks[k]);
            break;
        }
        }
    }
}

void emitter::expand(nfa_state* s, std::vector<emit_task>& tasks) {
    const std::vector<nfa_transition>& list = s->transitions;
    if (is_simple(*s)) {
        if (list.empty()) {
            tasks.push_back(word(regex_word(op_fail)));
            return;
        }
        const nfa_transition& t = list.front();
        save_tasks(t, tasks);
        tasks.push_back(word(action_word(t)));
        if (t.kind != t_match)
            tasks.push_back(state(t.target));
        return;
    }

    // A merged state has its representative's paths.
    std::vector<path>& paths = m_paths[s->id];
    if (paths.empty()) {
        tasks.push_back(word(regex_word(op_fail)));
        return;
    }
    // The longest tail of the paths that another state has as all its paths: that state's code
    // serves as the tail. Chains of repetitions that can match empty (each loop's paths are its
    // own character and then all of the next loop's) so get code in proportion to the pattern.
    size_t end = paths.size();
    nfa_state* tail = nullptr;
    {
        std::vector<uint64_t> suffix(paths.size() + 1, 0);
        for (size_t k = paths.size(); k-- > 0;)
            suffix[k] = mix(suffix[k + 1], path_hash(paths[k]));
        m_budget.spend(paths.size());
        for (size_t k = 1; k + 1 < paths.size() && !tail; ++k) {
            auto range = m_by_paths.equal_range(suffix[k]);
            for (auto it = range.first; it != range.second; ++it) {
                nfa_state* t = it->second;
                const std::vector<path>& theirs = m_paths[t->id];
                m_budget.spend(theirs.size());
                if (t->id != s->id && theirs.size() == paths.size() - k &&
                    same_paths(&paths[k], theirs.data(), theirs.size())) {
                    tail = t;
                    end = k;
                    break;
                }
            }
        }
    }
    // Groups: a match path alone, or a run of consuming paths; op_split chains them.
    std::vector<size_t> group_starts;
    for (size_t begin = 0; begin < end;) {
        group_starts.push_back(begin);
        bool match = paths[begin++].back()->kind == t_match;
        while (!match && begin < end && paths[begin].back()->kind != t_match)
            ++begin;
    }
    group_starts.push_back(end);
    size_t groups = group_starts.size() - 1;
    alternatives(groups + (tail ? 1 : 0), tasks, [&](size_t g) {
        if (g == groups) {
            tasks.push_back(state(tail));
            return;
        }
        size_t begin = group_starts[g];
        if (paths[begin].back()->kind == t_match) {
            path_tasks(paths[begin], tasks);
            return;
        }
        std::vector<const path*> group;
        for (size_t k = begin; k < group_starts[g + 1]; ++k)
            group.push_back(&paths[k]);
        dispatch_tasks(group, tasks);
    });
}

void emitter::enumerate_paths(nfa_state* origin, std::vector<path>& paths) {
    // Depth first through action transitions. A path must not go round a loop without
    // consuming, which the closures' rule (never enter a state twice at one position) forbids
    // too; otherwise an action, a capture group's save above all, could change what the pattern
    // matches. Past the origin's own list, a transition is not taken when it leads back into a
    // state the path has entered, or comes from the list of a state the path has passed through
    // (the loop state of a repetition whose iteration matched empty).
    struct frame {
        const nfa_state* state;
        size_t next;
    };
    std::vector<frame> stack{{origin, 0}};
    path current;
    // Whether the path has been in `s`: the origin, the lists its transitions came from, and the
    // states they entered (but the last, where the path stands, when `standing` is set).
    auto been_in = [&](const nfa_state* s, bool standing) {
        if (s == origin)
            return true;
        for (size_t k = 0; k < current.size(); ++k) {
            if (current[k]->via == s)
                return true;
            if (current[k]->target == s && !(standing && k + 1 == current.size()))
                return true;
        }
        return false;
    };
    while (!stack.empty() && !m_budget.too_large) {
        frame& f = stack.back();
        if (f.next == f.state->transitions.size()) {
            stack.pop_back();
            if (!current.empty() && !stack.empty())
                current.pop_back();
            continue;
        }
        const nfa_transition* t = &f.state->transitions[f.next++];
        if (!m_budget.spend(1 + 2 * current.size()))
            break;
        if (is_action(t->kind) && been_in(t->target, false))
            continue;
        if (!current.empty() && t->via != f.state && been_in(t->via, true))
            continue;
        if (is_action(t->kind)) {
            current.push_back(t);
            stack.push_back({t->target, 0});
            continue;
        }
        if (!m_budget.spend(current.size()))
            break;
        path p = current;
        p.push_back(t);
        // Look-arounds move behind directly following assertions and saves.
        for (size_t i = p.size() - 1; i-- > 0;) {
            if (!is_lookaround(p[i]->kind))
                continue;
            for (size_t j = i;
                 j + 1 < p.size() && (p[j + 1]->kind == t_assert || p[j + 1]->kind == t_save); ++j)
                std::swap(p[j], p[j + 1]);
        }
        paths.push_back(std::move(p));
    }
}

void emitter::save_tasks(const nfa_transition& t, std::vector<emit_task>& tasks) {
    for (uint32_t slot : t.saves)
        tasks.push_back(word(regex_word(op_save, slot)));
}

void emitter::path_tasks(const path& p, std::vector<emit_task>& tasks) {
    for (size_t k = 0; k < p.size(); ++k) {
        const nfa_transition& t = *p[k];
        save_tasks(t, tasks);
        switch (t.kind) {
        case t_assert:
        case t_save:
        case t_match:
            tasks.push_back(word(action_word(t)));
            break;
        case t_lookahead:
        case t_negative_lookahead: {
            nfa_state* body = &m_states[t.argument];
            if (t.kind == t_lookahead && k + 2 == p.size() && p.back()->kind == t_match) {
                // The look-ahead decides the match: remember where the match ends and run the
                // body inline; its own accepting state supplies the op_match. The match's own
                // saves are made here, at the same position.
                save_tasks(*p.back(), tasks);
                tasks.push_back(word(regex_word(op_mark_end)));
                tasks.push_back(state(body));
                return;
            }
            uint32_t label = new_label();
            tasks.push_back(place(
                label, regex_word(t.kind == t_lookahead ? op_lookahead : op_negative_lookahead)));
            tasks.push_back(state(body));
            tasks.push_back(patch(label));
            break;
        }
        case t_lookbehind:
        case t_negative_lookbehind: {
            nfa_state* body = &m_states[t.argument & 0xFFFFFFFF];
            uint32_t w =
                regex_word2(t.kind == t_lookbehind ? op_lookbehind : op_negative_lookbehind,
                            static_cast<uint32_t>(t.argument >> 32), 0);
            uint32_t label = new_label();
            tasks.push_back(place(label, w));
            tasks.push_back(state(body));
            tasks.push_back({task_patch_size, w, label, 0, nullptr});
            break;
        }
        default: // the final consuming transition; the character was tested before
            tasks.push_back(word(regex_word(op_any)));
            tasks.push_back(state(t.target));
            break;
        }
    }
}

bool emitter::accepts(const nfa_transition& t, uint32_t c) const {
    switch (t.kind) {
    case t_char:
        return t.argument == c;
    case t_any:
        return true;
    case t_any_but_newline:
        return c != '\n';
    case t_class:
        return m_classes[t.argument].contains(c, 29);
    default:
        return false;
    }
}

void emitter::dispatch_tasks(const std::vector<const path*>& group, std::vector<emit_task>& tasks) {
    uint32_t n = 0;
    uint32_t lo = 0;
    uint32_t hi = 0;
    for (const path* p : group) {
        const nfa_transition& last = *p->back();
        if (last.kind == t_char && last.argument < 128) {
            uint32_t c = static_cast<uint32_t>(last.argument);
            lo = n == 0 ? c : std::min(lo, c);
            hi = n == 0 ? c : std::max(hi, c);
            ++n;
        }
    }
    bool table = !(n < 2 || lo == hi || (hi - lo >= 4 * group.size() && n < 8));
    if (!table) {
        other_tasks(group, tasks);
        return;
    }
    std::vector<const path*> others;
    for (const path* p : group) {
        const nfa_transition& last = *p->back();
        if (last.kind != t_char || last.argument < lo || last.argument > hi)
            others.push_back(p);
    }
    uint32_t count = hi - lo + 1;
    uint32_t table_label = new_label();
    tasks.push_back(
        place(table_label,
              regex_word2(others.empty() ? op_jump_table : op_jump_table_or_next, lo, count)));
    for (uint32_t k = 0; k < count; ++k)
        tasks.push_back(word(regex_word(op_fail)));
    uint32_t jump_label = 0;
    if (!others.empty()) {
        jump_label = new_label();
        tasks.push_back(place(jump_label, regex_word(op_jump)));
    }
    std::vector<const path*> accepting;
    for (uint32_t c = lo; c <= hi; ++c) {
        accepting.clear();
        for (const path* p : group) {
            if (accepts(*p->back(), c))
                accepting.push_back(p);
        }
        m_budget.spend(group.size());
        if (accepting.empty())
            continue;
        tasks.push_back({task_patch_entry, 0, table_label, c - lo, nullptr});
        alternatives(accepting.size(), tasks, [&](size_t k) { path_tasks(*accepting[k], tasks); });
    }
    if (!others.empty()) {
        tasks.push_back(patch(jump_label));
        other_tasks(others, tasks);
    }
}

void emitter::other_tasks(const std::vector<const path*>& others, std::vector<emit_task>& tasks) {
    alternatives(others.size(), tasks, [&](size_t k) {
        const path& p = *others[k];
        const nfa_transition& final = *p.back();
        uint32_t argument = static_cast<uint32_t>(final.argument);
        if (p.size() > 1 || !final.saves.empty()) {
            // Test the character first, so the actions run only for threads that can consume.
            switch (final.kind) {
            case t_char:
                tasks.push_back(word(regex_word(op_test_char, argument)));
                break;
            case t_any_but_newline:
                tasks.push_back(word(regex_word(op_test_not_newline)));
                break;
            case t_class:
                tasks.push_back(word(regex_word(op_test_class, argument)));
                break;
            default:
                break;
            }
            path_tasks(p, tasks);
        } else {
            switch (final.kind) {
            case t_char:
                tasks.push_back(word(regex_word(op_char, argument)));
                break;
            case t_any:
                tasks.push_back(word(regex_word(op_any)));
                break;
            case t_any_but_newline:
                tasks.push_back(word(regex_word(op_any_but_newline)));
                break;
            default:
                tasks.push_back(word(regex_word(op_class, argument)));
                break;
            }
            tasks.push_back(state(final.target));
        }
    });
}

// ---------------------------------------------------------------------------------------------

bool automaton_compiler::compile(const regex_node* root) {
    nfa_state* start = new_state();
    nfa_state* end = build(root, start);
    nfa_state* final = new_state(true);
    add_empty(end, final, root->pattern_index);
    if (m_budget.too_large)
        return false;
    close_all();
    if (m_budget.too_large)
        return false;
    merge();
    emitter e(m_states, m_classes, m_out, m_budget);
    e.run(start);
    return !m_budget.too_large && !m_out.overflowed();
}

} // namespace

bool regex_compile_automaton(const regex_node* root, const std::vector<char_class>& classes,
                             regex_program& program) {
    automaton_compiler compiler(classes, program);
    return compiler.compile(root);
}
