/*
 * Tests command strings in both directions, the captions made from names, and the defaults a
 * command inherits. Most tests run a table of rows, with the row's text as the trace so that a
 * failure names its input. Arguments are written as JSON text and turned into values by the json
 * helper.
 */
#include "command.h"

#include <gtest/gtest.h>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

namespace {

// The smallest concrete command: it overrides just the two pure virtual methods, so all else it
// answers comes from the base class. It keeps the pointer it is given, so the name must outlive
// it.
class named_command : public command {
public:
    explicit named_command(const char* name) : m_name(name) {}
    const char* name() const override { return m_name; }
    void run(const value&) override {}

private:
    const char* m_name;
};

value json(const char* text) {
    value v;
    // A typing error in a test's JSON is reported here with its text, and the test goes on with
    // whatever the reader left in v.
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

} // namespace

TEST(CommandString, Parse) {
    struct row {
        std::string text;
        bool ok;
        std::string name;
        std::string args; // compact JSON of the arguments after the call
    };
    // Without a blank the arguments keep their old value, even for the empty text that is refused.
    // Broken JSON leaves them null but still yields the name, and a leading blank gives an empty
    // name without counting as a failure.
    const row rows[] = {
        {"undo", true, "undo", "\"untouched\""},
        {"", false, "", "\"untouched\""},
        {"move {\"by\": \"lines\", \"forward\": true}", true, "move",
         "{\"by\": \"lines\", \"forward\": true}"},
        {"move ", true, "move", "null"},
        {" {\"a\": 1}", true, "", "{\"a\": 1}"},
        {"move {\"by\": }", false, "move", "null"},
        {"insert {\"characters\": \" \"}", true, "insert", "{\"characters\": \" \"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        substring name;
        // A string no row contains, so that arguments left alone can be told from arguments set to
        // null.
        value args = value::construct_from_cstring("untouched");
        EXPECT_EQ(parse_command_string(r.text, name, args), r.ok);
        EXPECT_EQ(name.to_string(), r.name);
        char_buffer out;
        args.to_json(out);
        EXPECT_EQ(out.to_string(), r.args);
    }
}

TEST(CommandString, FormatAndParseBack) {
    struct row {
        const char* name;
        value args;
        std::string expected;
    };
    const row rows[] = {
        {"toggle_side_bar", value(), "toggle_side_bar"},
        {"set_layout", json("{\"cols\": [0.0, 1.0]}"), "set_layout {\"cols\": [0.0, 1.0]}"},
        {"noop", value::construct_empty(value_kind::object), "noop {}"},
        {"insert", json("{\"characters\": \"\\n\\\"\"}"), "insert {\"characters\": \"\\n\\\"\"}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        char_buffer buffer;
        // Old text that must be gone from the result, since formatting replaces the contents.
        buffer.append("stale");
        substring text = format_command_string(r.name, r.args, buffer);
        EXPECT_EQ(text.to_string(), r.expected);
        substring name;
        // Starts as null, which is what the bare name must leave in place for the comparison with
        // the row's null arguments.
        value args;
        EXPECT_TRUE(parse_command_string(text, name, args));
        // The parsed name is a view into the buffer, so the buffer must stay unchanged until this
        // check.
        EXPECT_EQ(name, substring(r.name));
        EXPECT_EQ(args, r.args);
    }
}

TEST(CommandString, FormatWithANameFromTheSameBuffer) {
    char_buffer buffer;
    substring text =
        format_command_string("a_rather_long_command_name", json("{\"x\": 1}"), buffer);
    substring name;
    value args;
    // From here the name points at the buffer's own bytes, and the next call has to rebuild the
    // text from them.
    ASSERT_TRUE(parse_command_string(text, name, args));
    EXPECT_EQ(format_command_string(name, value(), buffer).to_string(),
              "a_rather_long_command_name");
}

TEST(CommandString, NameToCaption) {
    struct row {
        const char* name;
        const char* caption;
    };
    // Only '_' starts a new word: "has blank" keeps its small b. A digit uses up the word start,
    // and the bytes of a non-ASCII letter pass through unchanged.
    const row rows[] = {
        {"toggle_side_bar", "Toggle Side Bar"},
        {"a__b", "A  B"},
        {"_x", " X"},
        {"has blank", "Has blank"},
        {"x_9lives_\xc3\xa9t\xc3\xa9", "X 9lives \xc3\xa9t\xc3\xa9"},
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char_buffer buffer;
        EXPECT_STREQ(command_name_to_caption(r.name, buffer), r.caption);
    }
    char_buffer buffer;
    // The caption is added after existing text, and the returned string begins at the start of the
    // buffer, so it includes the prefix.
    buffer.append("Menu: ");
    EXPECT_STREQ(command_name_to_caption("open_file", buffer), "Menu: Open File");
}

TEST(Command, Defaults) {
    named_command c("show_overlay");
    value none;
    char_buffer caption;
    EXPECT_STREQ(c.caption(none, caption), "Show Overlay");
    EXPECT_TRUE(c.is_enabled(none));
    EXPECT_FALSE(c.is_checked(none));

    // The platform must match exactly, including case. A number in its place, or an array instead
    // of an object, hides nothing.
    struct row {
        const char* args;
        bool visible;
    };
    // This platform's name is "Linux".
    const row rows[] = {
        {"null", true},
        {"{}", true},
        {"{\"platform\": \"Linux\"}", true},
        {"{\"platform\": \"linux\"}", false},
        {"{\"platform\": \"Windows\"}", false},
        {"{\"platform\": \"OSX\"}", false},
        {"{\"platform\": 1}", true},
        {"[\"platform\"]", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        EXPECT_EQ(c.is_visible(json(r.args)), r.visible);
    }
}
