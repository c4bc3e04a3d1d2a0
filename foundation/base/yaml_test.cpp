#include "yaml.h"

#include <gtest/gtest.h>
#include <yaml-cpp/exceptions.h>

#include <string>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

#include "json_test_support.h"

namespace {

using json_test::canonical;
using json_test::json_of;

// A false return is a non-fatal failure here and yields a null value; a parse exception passes
// straight on to the calling test.
value read(const std::string& body) {
    value v;
    EXPECT_TRUE(parse_yaml("%YAML 1.2\n---\n" + body, v));
    return v;
}

TEST(ParseYaml, ReadsAMappingWithPositions) {
    value v;
    ASSERT_TRUE(parse_yaml("%YAML 1.2\n---\na: 1\n", v));
    EXPECT_EQ(json_of(v), canonical("{\"a\":1}"));
    const value* member = v.find_key("a");
    ASSERT_NE(member, nullptr);
    // Two preamble lines come first, and column 3 is the 1 after "a: ", so the position is the
    // value's own and not its key's.
    EXPECT_EQ(member->line(), 2);
    EXPECT_EQ(member->column(), 3);
}

TEST(ParseYaml, RequiresTheDirective) {
    // The preset values show what a refusal touches: line and column are overwritten, the message
    // is appended to, and v keeps its 5.
    value v = value::construct_int(5);
    int32_t line = 7;
    int32_t column = 7;
    std::string message = "prefix: ";
    EXPECT_FALSE(parse_yaml("a: 1\n", v, &line, &column, &message));
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(message, "prefix: %YAML indicator is required");
    EXPECT_EQ(v.as_int64(), 5);
}

TEST(ParseYaml, TypesScalarsWithJsonRules) {
    struct Case {
        const char* yaml;
        const char* json;
    };
    // In "a:\nNull: 1" the empty value's mark already points at Null, so the builder first stores
    // the string "Null" under a; the key event at the same place then turns it into null. "1.2.3"
    // stays a string because the number parser stops before its end, while ".5" and "+1" never
    // reach that parser, which needs a leading digit or minus.
    const Case cases[] = {
        {"a: [x, 2.5, true, 007]", "{\"a\":[\"x\",2.5,true,7]}"},
        {"- 42\n- -1.5e3\n- 1e\n- '42'\n- \"7\"", "[42,-1500.0,1.0,\"42\",\"7\"]"},
        {"[~, Null, NULL, null, yes, True, 0x1F, 1_000, .5, +1, 1.2.3, false]",
         "[\"~\",\"Null\",\"NULL\",null,\"yes\",\"True\",\"0x1F\",\"1_000\",\".5\",\"+1\","
         "\"1.2.3\",false]"},
        {"12: x\n", "{\"12\":\"x\"}"},
        {"a: null\nb: ~\nc:\n", "{\"a\":null,\"b\":\"~\",\"c\":null}"},
        // An empty node's mark points at the next key, which must stay a key of its own.
        {"a:\nNull: 1\n", "{\"Null\":1,\"a\":null}"},
        {"a:\n~: 1\nb:\nNULL:\n", "{\"NULL\":null,\"a\":null,\"b\":null,\"~\":1}"},
        {"a: &x Null\nb: &y\nc: *x\n", "{\"a\":\"Null\",\"b\":null,\"c\":null}"},
        {"- Null\n- ~\n-\n- null", "[\"Null\",\"~\",null,null]"},
        {"{a: ~, b: , Null: NULL}", "{\"Null\":\"NULL\",\"a\":\"~\",\"b\":null}"},
        {"! 12", "\"12\""},
        {"|\n  line\n  two\n", "\"line\\ntwo\\n\""},
        // Aliases produce no value: left out of a sequence, null as a mapping value.
        {"- &a 1\n- *a\n- 2", "[1,2]"},
        {"x: &a 1\ny: *a\nz: 3", "{\"x\":1,\"y\":null,\"z\":3}"},
        {"a: 1\n---\nb: 2\n", "{\"a\":1}"},
        {"", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        EXPECT_EQ(json_of(read(c.yaml)), canonical(c.json));
    }
}

TEST(ParseYaml, ReportsWhatAValueCannotHold) {
    struct Case {
        const char* yaml;
        const char* message;
        int line;
        int column;
    };
    // The sequence key expects 0, 0 because the end of a container carries no mark and the builder
    // reports a default one.
    const Case cases[] = {
        {"a: 1\na: 2\n", "Duplicate key in mapping", 3, 0},
        {"[a, b]: 1\n", "Non-string key used in mapping", 0, 0},
        {"? \n: 1\n", "Non-string key used in mapping", 3, 0},
        {"null: 1\n", "Non-string key used in mapping", 2, 0},
        {"x: &a 1\n*a : 2\n", "Non-string key used in mapping", 3, 0},
        {"a: [1, 2\n", nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        value v = value::construct_int(5);
        try {
            parse_yaml(std::string("%YAML 1.2\n---\n") + c.yaml, v);
            ADD_FAILURE() << "no exception";
        } catch (const YAML::Exception& e) {
            // The unclosed sequence is a syntax error raised by yaml-cpp itself, so only the throw
            // is checked, not its wording or mark.
            if (c.message) {
                EXPECT_EQ(e.msg, c.message);
                EXPECT_EQ(e.mark.line, c.line);
                EXPECT_EQ(e.mark.column, c.column);
            }
        }
        EXPECT_EQ(v.as_int64(), 5);
    }
}

TEST(ParseYaml, NestsSixtyFourLevels) {
    // Each open sequence holds one of the builder's 64 stack entries, so the 65th push throws. A
    // scalar needs an entry too, so the innermost sequence has to be empty.
    for (int depth : {64, 65}) {
        SCOPED_TRACE(depth);
        const std::string text =
            "%YAML 1.2\n---\n" + std::string(depth, '[') + std::string(depth, ']') + "\n";
        value v;
        if (depth == 64) {
            ASSERT_TRUE(parse_yaml(text, v));
            const value* inner = &v;
            // v is level 1, so 63 steps reach level 64.
            for (int i = 1; i < depth; ++i)
                inner = &inner->as_array()[0];
            EXPECT_TRUE(inner->is_array() && inner->as_array().empty());
        } else {
            try {
                parse_yaml(text, v);
                ADD_FAILURE() << "no exception";
            } catch (const YAML::Exception& e) {
                EXPECT_EQ(e.msg, "nesting too deep");
            }
        }
    }
}

} // namespace
