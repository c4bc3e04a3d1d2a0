/*
 * Checks that key texts parse into (key code, modifiers, character) triples and that a
 * key_binding_set filters, replaces, orders and looks up bindings. The fixture installs a small
 * name table through the key code hooks before each test, since the parser has no key names of its
 * own, and removes it afterwards. Each test feeds JSON text or key texts through the public
 * functions and compares the resulting bindings or keys.
 */
#include "key_bindings.h"

#include <gtest/gtest.h>

#include "json.h"
#include "key_code_hooks.h"
#include "px_event.h"

namespace {

// A small stand-in for the toolkit's key names: single characters and a few named keys.
int32_t test_key_code(substring name) {
    if (name == substring("f12"))
        return px_key_f1 + 11;
    if (name == substring("enter"))
        return px_key_enter;
    if (name == substring("plus"))
        return '+';
    if (name.size() == 1)
        return name[0];
    // Zero is the hook's answer for an unknown name, which is what makes "ctrl+nosuchkey" fail to
    // parse.
    return 0;
}

class KeyBindings : public ::testing::Test {
protected:
    void SetUp() override { set_key_code_name_functions(test_key_code, nullptr); }
    // The hooks are process-wide, so nulls put back the uninstalled state for tests outside this
    // fixture.
    void TearDown() override { set_key_code_name_functions(nullptr, nullptr); }

    static value json(const char* text) {
        value v;
        EXPECT_TRUE(parse_json(text, v)) << text;
        return v;
    }
};

// With a modifier, a single character becomes a key code; alone, it becomes a character with key
// code 0, so "ctrl++" gives {'+', ctrl, 0} but "+" gives {0, 0, '+'}. Modifier names match in any
// order and case, while the key itself keeps its case: "ctrl+P" stays 'P' and gains no shift bit.
TEST_F(KeyBindings, KeyTexts) {
    struct key_case {
        const char* text;
        bool ok;
        binding_key key;
    } cases[] = {
        {"ctrl+shift+p", true, {'p', key_mod_ctrl | key_mod_shift, 0}},
        {"shift+ctrl+p", true, {'p', key_mod_ctrl | key_mod_shift, 0}},
        {"Shift+Ctrl+p", true, {'p', key_mod_ctrl | key_mod_shift, 0}},
        {"ctrl+P", true, {'P', key_mod_ctrl, 0}},
        {"ctrl++", true, {'+', key_mod_ctrl, 0}},
        {"+", true, {0, 0, '+'}},
        {"a", true, {0, 0, 'a'}},
        {"é", true, {0, 0, 0xe9}},
        {"<character>", true, {0, 0, -1}},
        {"primary+alt+f12", true, {px_key_f1 + 11, key_mod_ctrl | key_mod_alt, 0}},
        {"option+command+enter", true, {px_key_enter, key_mod_alt | key_mod_super, 0}},
        {"ctrl+nosuchkey", false, {}},
        {"", false, {}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.text);
        binding_key key;
        ASSERT_EQ(parse_key(c.text, key), c.ok);
        // After a failed parse the contents of the key are left unchecked.
        if (c.ok) {
            EXPECT_EQ(key, c.key);
        }
    }
}

TEST_F(KeyBindings, BadBindingsAreSkippedAndLaterOnesReplace) {
    key_binding_set set;
    // Of the twelve elements four remain. The last one has the same key and empty context as
    // "select_all", so it removes that binding and goes to the end. The two "ctrl+d" bindings both
    // stay because their operands, 1 and 2, differ. An unknown operator drops its whole binding,
    // whereas a context that is an object instead of an array counts as no context.
    set.add_from_value(json(R"([
        {"keys": ["ctrl+a"], "command": "select_all"},
        {"keys": [], "command": "empty_keys"},
        {"keys": ["a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"], "command": "seventeen"},
        {"keys": ["ctrl+nosuchkey"], "command": "unknown"},
        {"keys": ["ctrl+b"], "command": "bad_op", "context": [{"key": "x", "operator": "sometimes"}]},
        {"keys": ["ctrl+b"], "command": "context_object", "context": {"key": "x"}},
        {"keys": ["ctrl+c"]},
        {"keys": ["ctrl+c"], "command": ""},
        "not an object",
        {"keys": ["ctrl+d"], "command": "insert", "args": {"characters": "d"},
         "context": [{"key": "setting.x", "operand": 1}]},
        {"keys": ["ctrl+d"], "command": "insert", "args": {"characters": "D"},
         "context": [{"key": "setting.x", "operand": 2}]},
        {"keys": ["ctrl+a"], "command": "select_all_again"}
    ])"));
    std::vector<std::string> commands;
    for (const key_binding& b : set.bindings())
        commands.push_back(b.command);
    EXPECT_EQ(commands,
              (std::vector<std::string>{"context_object", "insert {\"characters\": \"d\"}",
                                        "insert {\"characters\": \"D\"}", "select_all_again"}));
    EXPECT_TRUE(set.bindings()[0].context.empty());
    const context_condition& c = set.bindings()[1].context.at(0);
    EXPECT_EQ(c.key.to_string(), "setting.x");
    EXPECT_EQ(c.oper, context_equal);
    EXPECT_EQ(c.operand, value::construct_int(1));
    EXPECT_FALSE(c.match_all);
}

// A binding with a context loses to an earlier one without: "goto" answers ctrl+2 although ctrl+3
// was added later. Where all candidates have a context, the last wins, here ctrl+5.
TEST_F(KeyBindings, BindingShownForACommandPrefersTheLastContextFreeOne) {
    key_binding_set set;
    set.add_from_value(json(R"([
        {"keys": ["ctrl+1"], "command": "goto"},
        {"keys": ["ctrl+2"], "command": "goto"},
        {"keys": ["ctrl+3"], "command": "goto", "context": [{"key": "panel"}]},
        {"keys": ["ctrl+4"], "command": "only_conditional", "context": [{"key": "a"}]},
        {"keys": ["ctrl+5"], "command": "only_conditional", "context": [{"key": "b"}]}
    ])"));
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_NE(set.find_binding_for_command("goto"), nullptr);
    EXPECT_EQ(set.find_binding_for_command("goto")->keys[0].key_code, '2');
    EXPECT_EQ(set.find_binding_for_command("only_conditional")->keys[0].key_code, '5');
    EXPECT_EQ(set.find_binding_for_command("missing"), nullptr);

    // No cached answer survives a change.
    set.add_from_value(json(R"([{"keys": ["ctrl+9"], "command": "goto"}])"));
    EXPECT_EQ(set.find_binding_for_command("goto")->keys[0].key_code, '9');
    key_binding_set user;
    user.add_from_value(json(R"([{"keys": ["ctrl+8"], "command": "goto"}])"));
    // The appended bindings point into the arena of `user`, which therefore has to stay alive
    // while `set` is still queried.
    set.append(user);
    EXPECT_EQ(set.find_binding_for_command("goto")->keys[0].key_code, '8');
    set.clear();
    EXPECT_EQ(set.find_binding_for_command("goto"), nullptr);
}

} // namespace
