/*
 * Tests key sequence matching on two levels. First the matcher runs beside a simple reference that
 * works on text tokens, with random bindings and event streams, and both must agree after every
 * event. Then a fixture sends events through a window's input aspect to a focused control that
 * logs what reaches it, so the expected logs show the order of raw events, commands and sequence
 * notices. Time in the fixture comes from a counter that the tests advance by hand, and bindings
 * are loaded from JSON text.
 */
#include "key_sequence_matcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "clock.h"
#include "context_condition.h"
#include "control.h"
#include "input_logging.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "log.h"
#include "recording_window_test_support.h"
#include "value.h"
#include "window_key_automata.h"

namespace {

// ---- the matcher against a plain reference ----

// A key of a binding or an event of the stream as text: "K<code>/<mods>", "C<cp>", "*" (any
// character, bindings only).
std::string token(const binding_key& k) {
    // This check has to come first: -1 is also nonzero and would otherwise become the token "C-1",
    // which fits no event.
    if (k.character == -1)
        return "*";
    if (k.character != 0)
        return "C" + std::to_string(k.character);
    return "K" + std::to_string(k.key_code) + "/" + std::to_string(k.modifiers);
}
// Writes an event in the same form as a binding's key, so that the reference can compare plain
// strings; ctrl+k gives the same text on both sides. The down flag is left out, as the matcher
// does not compare it either.
std::string token(const pending_key_event& e) {
    if (e.kind == px_event_char)
        return "C" + std::to_string(e.code_point);
    return "K" + std::to_string(e.key) + "/" + std::to_string(e.modifiers);
}

// One expected output, which names its event by stream index so that two equal key presses can
// still be told apart.
struct reference_output {
    std::string command; // empty: raw
    size_t event;        // index into the stream
    bool character;
    friend bool operator==(const reference_output&, const reference_output&) = default;
};

// The rules read straight: the pending events, the bindings newest first; a binding is a
// candidate when every pending event it covers fits its key and its context holds; a candidate
// longer than what is pending waits, one that is covered matches, else the oldest goes raw.
struct reference_matcher {
    // A binding reduced to tokens, with its context already decided as true or false, so the
    // reference needs no condition test of its own.
    struct binding {
        std::vector<std::string> keys;
        std::string command;
        bool context = true;
    };
    std::vector<binding> bindings;
    std::vector<std::pair<size_t, std::string>> pending; // stream index, token

    // The any-character key takes every token that starts with 'C' and so refuses key presses,
    // which start with 'K'. Tokens are never empty, so reading the first letter is valid.
    static bool fits(const std::string& key, const std::string& event) {
        return key == "*" ? event[0] == 'C' : key == event;
    }

    // Compares only the part that binding and pending events share, then looks at the lengths.
    // With two keys and one pending event, covered is 1; if that key fits, 2 > 1 means wait and
    // the call returns true. With both events pending the binding matches and its two events are
    // erased.
    bool feed(size_t index, const std::string& tok, std::vector<reference_output>& out) {
        pending.emplace_back(index, tok);
        bool result = false;
        while (!pending.empty()) {
            bool decided = false;
            // Tests b before decreasing it, so the unsigned index runs 2, 1, 0 for three bindings
            // and ends without wrapping into the body. Going downwards gives the last loaded
            // binding the first say.
            for (size_t b = bindings.size(); b-- > 0 && !decided;) {
                const binding& bd = bindings[b];
                size_t covered = std::min(bd.keys.size(), pending.size());
                bool all = bd.context;
                for (size_t i = 0; i < covered && all; ++i)
                    all = fits(bd.keys[i], pending[i].second);
                if (!all)
                    continue;
                if (bd.keys.size() > pending.size())
                    return true;
                bool any_character = false;
                // Looks at all keys of the binding, not just the last, because the matcher also
                // reports the flag when the any-character key stands earlier in the sequence.
                for (const std::string& k : bd.keys)
                    any_character = any_character || k == "*";
                out.push_back({bd.command, pending[bd.keys.size() - 1].first, any_character});
                pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(bd.keys.size()));
                result = true;
                decided = true;
            }
            if (!decided) {
                out.push_back({"", pending.front().first, false});
                pending.erase(pending.begin());
                result = false;
            }
        }
        return result;
    }
};

// Stands in for the focused controls: a condition holds exactly when its key is "yes".
bool map_context_test(const context_condition& c, void*) {
    return c.key.view() == "yes";
}

TEST(KeySequenceMatcher, AgreesWithTheReferenceOnRandomBindingsAndStreams) {
    // The fixed seed gives the same rounds on each run, so the round and event numbers in a
    // failure message lead back to the same case.
    std::mt19937 rng(4711);
    // A small alphabet makes shared prefixes and full matches frequent. The any-character entry
    // must stay last, because the stream draws its events from all entries but the last.
    const std::vector<binding_key> alphabet = {{'k', key_mod_ctrl, 0},
                                               {'b', key_mod_ctrl, 0},
                                               {'a', key_mod_ctrl, 0},
                                               {px_key_f1, 0, 0},
                                               {0, 0, 'j'},
                                               {0, 0, 'k'},
                                               {0, 0, -1}};
    for (int round = 0; round < 400; ++round) {
        key_binding_set set;
        arena strings(1024);
        reference_matcher ref;
        std::vector<std::string> commands;
        int count = 1 + int(rng() % 8);
        for (int b = 0; b < count; ++b) {
            key_binding kb;
            kb.key_count = 1 + int32_t(rng() % 4);
            reference_matcher::binding rb;
            for (int32_t i = 0; i < kb.key_count; ++i) {
                kb.keys[i] = alphabet[rng() % alphabet.size()];
                rb.keys.push_back(token(kb.keys[i]));
            }
            commands.push_back("cmd" + std::to_string(b));
            // The binding holds a bare pointer, so the text is copied into the arena; the
            // characters inside the commands vector may move when it grows.
            kb.command = arena_copy_cstring(commands.back().c_str(), strings);
            rb.command = commands.back();
            // About one binding in four gets a condition, and about half of those fail, so
            // bindings whose keys fit but whose context does not are covered too.
            if (rng() % 4 == 0) {
                context_condition c;
                rb.context = rng() % 2 == 0;
                c.key = substring(rb.context ? "yes" : "no");
                kb.context.push_back(c);
            }
            set.add(kb);
            ref.bindings.push_back(rb);
        }
        // add() moves a binding equal to an earlier one to the end: rebuild the reference's
        // order from the set so that both see the same list.
        ref.bindings.clear();
        for (const key_binding& kb : set.bindings()) {
            reference_matcher::binding rb;
            for (int32_t i = 0; i < kb.key_count; ++i)
                rb.keys.push_back(token(kb.keys[i]));
            rb.command = kb.command;
            // A binding here has at most one condition, so looking at the first is enough.
            rb.context = kb.context.empty() || kb.context[0].key.view() == "yes";
            ref.bindings.push_back(rb);
        }

        key_sequence_matcher matcher;
        matcher.set_bindings(&set);
        matcher.set_context_test(&map_context_test, nullptr);
        std::vector<pending_key_event> stream;
        for (int i = 0; i < 30; ++i) {
            const binding_key& k = alphabet[rng() % (alphabet.size() - 1)];
            pending_key_event e;
            // The window field carries the event's index, so that outputs name their event.
            e.window = reinterpret_cast<px_window*>(uintptr_t(i + 1));
            if (k.character) {
                e.kind = px_event_char;
                e.code_point = k.character;
            } else {
                e.kind = px_event_key;
                e.down = true;
                e.key = k.key_code;
                e.modifiers = k.modifiers;
            }
            stream.push_back(e);
            std::vector<matched_input> got;
            std::vector<reference_output> want;
            bool r1 = matcher.feed(e, got);
            bool r2 = ref.feed(size_t(i), token(e), want);
            ASSERT_EQ(r1, r2) << "round " << round << " event " << i;
            // Stops the test on a count mismatch, since the loop below uses one index for both
            // lists.
            ASSERT_EQ(got.size(), want.size()) << "round " << round << " event " << i;
            for (size_t o = 0; o < got.size(); ++o) {
                EXPECT_EQ(std::string(got[o].command ? got[o].command : ""), want[o].command);
                // Compares the whole event, including the index held in the window field, so
                // delivering a different press of the same key is caught.
                EXPECT_EQ(got[o].event, stream[want[o].event]);
                EXPECT_EQ(got[o].character, want[o].character);
            }
            ASSERT_EQ(matcher.pending().size(), ref.pending.size());
            ASSERT_LE(matcher.pending().size(), 15u);
        }
    }
}

// Without a binding set the event must not enter the pending list either, or it would come out
// later once bindings are set.
TEST(KeySequenceMatcher, WithoutBindingsEveryEventGoesOnRaw) {
    key_sequence_matcher m;
    pending_key_event e;
    e.kind = px_event_char;
    e.code_point = 'q';
    std::vector<matched_input> out;
    EXPECT_FALSE(m.feed(e, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].command, nullptr);
    EXPECT_TRUE(m.pending().empty());
}

// ---- the window's input aspect ----

uint32_t g_tick = 100000;
// Replaces the real clock, so that time passes only when a test adds to g_tick and no test has to
// sleep.
uint32_t fake_tick() {
    return g_tick;
}

// Keeps copies of the logged lines. It is registered by address, so each test removes it before it
// goes out of scope.
struct line_collector : log_listener {
    std::vector<std::string> lines;
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
};

// Logs each call in order and models text that may be taken back: text is what is shown, committed
// is what was shown at the last command. For the binding j, j the first j makes text "j", the
// cancel resets it to the committed "", and the command then runs on the restored text.
class typing_control : public control {
public:
    bool accepts_focus() const override { return true; }
    bool on_event(const px_event& e) override {
        // Written without looking at the down flag, so a log with a single entry for a press also
        // shows that the release did not arrive.
        if (e.type == px_event_key)
            log.push_back("key:" + std::to_string(e.key));
        if (e.type == px_event_char) {
            log.push_back(std::string("chr:") + char(e.code_point));
            text += char(e.code_point);
        }
        return true;
    }
    bool accepts_text_input() override { return true; }
    bool on_input_sequence_end() override {
        log.push_back("end");
        return true;
    }
    bool on_input_sequence_cancel() override {
        // Takes the provisional characters back.
        log.push_back("cancel");
        text = committed;
        return true;
    }
    bool run_command(substring name, const value& args) override {
        std::string entry = "cmd:" + std::string(name.view());
        if (args.is_object()) {
            // An any-character binding hands over the typed character in its arguments; it is
            // added in brackets, as in "cmd:insert_register(é)".
            auto it = args.as_object().find(std::string("character"));
            if (it != args.as_object().end())
                entry += "(" + std::string(it->second.str().view()) + ")";
        }
        log.push_back(entry);
        // A command settles the text, so a later cancel goes back only to this point.
        committed = text;
        return true;
    }
    std::vector<std::string> log;
    std::string text;
    std::string committed;
};

class InputAspect : public ::testing::Test {
protected:
    // The key names are installed first because the bindings spell their keys as text, such as
    // "space". The control joins the tree before it takes the focus, and the aspect is built last,
    // on a window that already has its root.
    void SetUp() override {
        install_key_name_functions();
        set_clock_tick_source(&fake_tick);
        g_tick = 100000;
        root->set_frame({0, 0, 100, 100});
        win.set_root(root);
        root->add_child(text.get());
        control::set_focus(text.get());
        aspect = std::make_unique<window_input_automata_aspect>(win);
    }
    // The tick source and the logging flag are shared by the whole process and must be put back,
    // or they would affect other tests.
    void TearDown() override {
        aspect.reset();
        set_clock_tick_source(nullptr);
        log_input_enabled = false;
    }
    // Adds to the bindings already loaded, so a test that binds repeatedly clears the set first.
    // The matcher keeps a pointer to the set. A failed assertion here ends only this helper, not
    // the test that called it.
    void bind(const char* json) {
        value v;
        ASSERT_TRUE(parse_json(substring(json), v));
        bindings.add_from_value(v);
        aspect->matcher().set_bindings(&bindings);
    }
    // Sends a press and its release, as a keyboard would, and returns the result of the press
    // only.
    bool key(int32_t code, int32_t mods) {
        px_event e;
        e.type = px_event_key;
        e.window = win.native;
        e.down = true;
        e.key = code;
        e.modifiers = mods;
        bool r = aspect->handle_event(e);
        e.down = false;
        aspect->handle_event(e);
        return r;
    }
    // Sends the character event alone, without the key press that would go before it on a real
    // keyboard.
    bool chr(char32_t cp) {
        px_event e;
        e.type = px_event_char;
        e.window = win.native;
        e.code_point = int32_t(cp);
        return aspect->handle_event(e);
    }

    // Members are destroyed in reverse order, so even without TearDown the aspect would go before
    // the bindings its matcher points to and before its window.
    recording_window win;
    SP<control> root = make_sp<control>();
    SP<typing_control> text = make_sp<typing_control>();
    key_binding_set bindings;
    std::unique_ptr<window_input_automata_aspect> aspect;
};

TEST_F(InputAspect, LastLoadedBindingWinsAndLongerPrefixesWait) {
    struct row {
        const char* bindings;
        std::vector<int32_t> keys; // ctrl+<letter>
        std::vector<std::string> log;
    };
    // Raw keys appear in the expected logs as decimal codes: 107 is k and 113 is q.
    const std::vector<row> table = {
        // Two-key binding loaded first: ctrl+k alone runs the later single-key binding at once.
        {R"([{"keys":["ctrl+k","ctrl+b"],"command":"two"},{"keys":["ctrl+k"],"command":"one"}])",
         {'k'},
         {"cmd:one"}},
        // Single key first: ctrl+k waits, ctrl+b completes the longer one.
        {R"([{"keys":["ctrl+k"],"command":"one"},{"keys":["ctrl+k","ctrl+b"],"command":"two"}])",
         {'k', 'b'},
         {"cmd:two"}},
        // ... and any other key lets the waiting ctrl+k run its own binding, then is examined
        // by itself.
        {R"([{"keys":["ctrl+k"],"command":"one"},{"keys":["ctrl+k","ctrl+b"],"command":"two"},
            {"keys":["ctrl+x"],"command":"cut"}])",
         {'k', 'x'},
         {"cmd:one", "cmd:cut"}},
        {R"([{"keys":["ctrl+k"],"command":"one"},{"keys":["ctrl+k","ctrl+b"],"command":"two"}])",
         {'k', 'q'},
         {"cmd:one", "key:113"}},
        // A ctrl+k that no binding completes goes on raw.
        {R"([{"keys":["ctrl+k","ctrl+b"],"command":"two"}])", {'k', 'q'}, {"key:107", "key:113"}},
    };
    for (const row& r : table) {
        // A new aspect for each row starts with nothing pending, so a ctrl+k left waiting by one
        // row cannot join the keys of the next.
        aspect = std::make_unique<window_input_automata_aspect>(win);
        bindings.clear();
        text->log.clear();
        bind(r.bindings);
        for (int32_t k : r.keys) {
            // Steps of 100 ms stay far below the sequence timeout, so only the keys decide the
            // outcome.
            g_tick += 100;
            key(k, px_mod_ctrl);
        }
        EXPECT_EQ(text->log, r.log) << r.bindings;
    }
}

// The first j is shown at once although the binding still waits. A second j completes the binding,
// so the shown one is cancelled before the command runs. A k breaks the sequence instead: "end"
// keeps the shown j, which is not delivered a second time, and k follows.
TEST_F(InputAspect, ProvisionalCharactersAreShownThenTakenBackOrKept) {
    bind(R"([{"keys":["j","j"],"command":"exit_insert"}])");
    chr('j');
    EXPECT_EQ(text->text, "j");
    chr('j');
    EXPECT_EQ(text->log, (std::vector<std::string>{"chr:j", "cancel", "cmd:exit_insert"}));
    EXPECT_EQ(text->text, "");

    text->log.clear();
    chr('j');
    chr('k');
    EXPECT_EQ(text->log, (std::vector<std::string>{"chr:j", "end", "chr:k"}));
    EXPECT_EQ(text->text, "jk");
}

TEST_F(InputAspect, AnyCharacterBindingPassesTheCharacter) {
    bind(R"([{"keys":["ctrl+r","<character>"],"command":"insert_register"}])");
    // While ctrl+r waits for its character nothing reaches the control, so the expected log holds
    // the command alone.
    key('r', px_mod_ctrl);
    chr(U'é');
    EXPECT_EQ(text->log, (std::vector<std::string>{"cmd:insert_register(é)"}));
}

TEST_F(InputAspect, SequenceTimesOutAfter1500Ms) {
    bind(R"([{"keys":["ctrl+k","ctrl+b"],"command":"two"},{"keys":["ctrl+b"],"command":"own"}])");
    key('k', px_mod_ctrl);
    // 1400 ms is still inside the limit, so ctrl+b completes the sequence. It also has a binding
    // of its own, which lets the log tell a completed sequence from a ctrl+b that stands alone.
    g_tick += 1400;
    key('b', px_mod_ctrl);
    EXPECT_EQ(text->log, (std::vector<std::string>{"cmd:two"}));
    text->log.clear();
    g_tick += 2000;
    key('k', px_mod_ctrl);
    // 1600 ms is past the limit, so ctrl+k is dropped and ctrl+b runs its own binding.
    g_tick += 1600;
    key('b', px_mod_ctrl);
    // The dropped ctrl+k is not replayed; the reset's key 0 reaches the focus chain raw.
    EXPECT_EQ(text->log, (std::vector<std::string>{"key:0", "cmd:own"}));
}

TEST_F(InputAspect, PlainLettersAndSpaceAreNotFed) {
    bind(R"([{"keys":["a"],"command":"never_key"},{"keys":["shift+space"],"command":"ss"},
             {"keys":["ctrl+a"],"command":"all"},{"keys":["space"],"command":"sp"}])");
    struct row {
        int32_t key;
        int32_t mods;
        const char* log;
    };
    // Plain a, shift+a and plain space must arrive raw even where a binding names them, while
    // shift+space and ctrl+a run their commands. A null log marks the row whose expected text is
    // built from the value of px_key_space.
    const std::vector<row> table = {
        {'a', 0, "key:97"},
        {'a', px_mod_shift, "key:97"},
        {px_key_space, 0, nullptr},
        {px_key_space, px_mod_shift, "cmd:ss"},
        {'a', px_mod_ctrl, "cmd:all"},
    };
    for (const row& r : table) {
        text->log.clear();
        g_tick += 10;
        key(r.key, r.mods);
        // Protects the access to the first entry, and also rules out a key that both runs a
        // command and arrives raw.
        ASSERT_EQ(text->log.size(), 1u);
        if (r.log)
            EXPECT_EQ(text->log[0], r.log);
        else
            EXPECT_EQ(text->log[0], "key:" + std::to_string(px_key_space));
    }
}

TEST_F(InputAspect, InputLoggingNamesModifiersAndKey) {
    line_collector lines;
    add_log_listener(&lines);
    log_input_enabled = true;
    key('p', px_mod_ctrl | px_mod_shift);
    chr(U'é');
    remove_log_listener(&lines);
    // The helper also sends a release after ctrl+shift+p, yet the character line is expected
    // second, so the release must not log a line in between. The modifiers come in the log's own
    // order, shift before control, unlike in the display text.
    ASSERT_GE(lines.lines.size(), 2u);
    EXPECT_EQ(lines.lines[0], "key evt: shift+control+p");
    EXPECT_EQ(lines.lines[1], "chr evt: é (0xe9)");
}

TEST_F(InputAspect, UnparsableCommandRunsNothing) {
    bind(R"([{"keys":["ctrl+q"],"command":"quit","args":{"a":1}}])");
    // Break the text the binding keeps: a command that does not parse is logged, not run.
    const_cast<key_binding&>(bindings.bindings()[0]).command = "quit {broken";
    line_collector lines;
    add_log_listener(&lines);
    key('q', px_mod_ctrl);
    remove_log_listener(&lines);
    // The key counts as used although its command cannot run: neither a command nor a raw key may
    // reach the control.
    EXPECT_TRUE(text->log.empty());
    ASSERT_FALSE(lines.lines.empty());
    EXPECT_EQ(lines.lines.back(), "Unable to parse command: quit {broken");
}

TEST_F(InputAspect, ContextsAreAskedOfTheFocusChain) {
    // Both bindings fit their keys, so the condition alone decides. The one for "nope" fails and
    // ctrl+t arrives raw as 116, the code of t, while ctrl+u runs its command.
    bind(R"([{"keys":["ctrl+t"],"command":"in_root","context":[{"key":"control","operand":"nope"}]},
             {"keys":["ctrl+u"],"command":"here","context":[{"key":"control","operand":"control"}]}])");
    key('t', px_mod_ctrl);
    key('u', px_mod_ctrl);
    EXPECT_EQ(text->log, (std::vector<std::string>{"key:116", "cmd:here"}));
}

} // namespace
