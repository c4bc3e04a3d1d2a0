// Snippet insertion and the field commands, in an edit session over the shipped packages: the C
// "for" snippet by name at an indented caret, tabbing through its fields with mirrors following
// field 1; several carets; a snippet inside another's field; soft tabs; the argument rules of
// "insert_snippet".

#include <gtest/gtest.h>

#include "editing_test_support.h"
#include "json.h"
#include "snippet_insertion.h"
#include "snippet_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"

namespace {

using edit_test::open;
using edit_test::with_marks;

value insertion_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

class recording_errors : public notification_target {
public:
    void show_error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

TEST(SnippetInsertion, ForLoopTabThroughCaretsNestingAndTabs) {
    recording_errors errors;
    SnippetManager manager(edit_test::packages().tree(), &errors);
    manager.load_all();
    ASSERT_TRUE(manager.find(substring("Packages/C/for.lumarin-snippet")));

    auto s = open("a.c", "int f(void) {\n    ¦\n}\n");
    s->host().snippets = &manager;
    ASSERT_TRUE(s->run("insert_snippet",
                       insertion_json(R"j({"name": "Packages/C/for.lumarin-snippet"})j")));
    // Later lines indented like the first; field 1 selected at each of its places.
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (‹i› = 0; ‹i› < count; ++‹i›) {\n"
                              "    \t/* code */\n    }\n}\n");
    EXPECT_FALSE(s->run("prev_field"));
    // Typing in field 1 changes every occurrence, also the one inside field 3's default.
    for (const char* key : {"j", "j"})
        s->press(key);
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (jj¦ = 0; jj¦ < count; ++jj¦) {\n"
                              "    \t/* code */\n    }\n}\n");
    ASSERT_TRUE(s->run("next_field"));
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (jj = 0; jj < ‹count›; ++jj) {\n"
                              "    \t/* code */\n    }\n}\n");
    ASSERT_TRUE(s->run("prev_field"));
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (‹jj› = 0; ‹jj› < count; ++‹jj›) {\n"
                              "    \t/* code */\n    }\n}\n");
    ASSERT_TRUE(s->run("next_field"));
    ASSERT_TRUE(s->run("next_field"));
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (jj = 0; jj < count; ‹++jj›) {\n"
                              "    \t/* code */\n    }\n}\n");
    // The final field ends the fields.
    ASSERT_TRUE(s->run("next_field"));
    EXPECT_EQ(with_marks(*s), "int f(void) {\n    for (jj = 0; jj < count; ++jj) {\n"
                              "    \t‹/* code */›\n    }\n}\n");
    EXPECT_FALSE(s->run("next_field"));
    EXPECT_FALSE(s->run("prev_field"));
    // Undo takes the typing back, then the insertion as one step.
    ASSERT_TRUE(s->run("undo"));
    EXPECT_NE(edit_test::utf8(s->text()).find("for (i = 0; i < count; ++i)"), std::string::npos);
    ASSERT_TRUE(s->run("undo"));
    EXPECT_EQ(edit_test::utf8(s->text()), "int f(void) {\n    \n}\n");

    // Three carets: field 1 is edited at all three places at once, then the final fields.
    auto m = open("b.txt", "¦\n¦\n¦\n");
    m->run("insert_snippet", insertion_json(R"j({"contents": "<${1:a}|$1>$0"})j"));
    EXPECT_EQ(with_marks(*m), "<‹a›|‹a›>\n<‹a›|‹a›>\n<‹a›|‹a›>\n");
    m->press("z");
    EXPECT_EQ(with_marks(*m), "<z¦|z¦>\n<z¦|z¦>\n<z¦|z¦>\n");
    ASSERT_TRUE(m->run("next_field"));
    EXPECT_EQ(with_marks(*m), "<z|z>¦\n<z|z>¦\n<z|z>¦\n");

    // A snippet inside a field: after its fields, navigation continues with the outer field 2.
    auto n = open("c.txt", "¦");
    n->run("insert_snippet", insertion_json(R"j({"contents": "(${1:x}, ${2:y})"})j"));
    n->run("insert_snippet", insertion_json(R"j({"contents": "[${1:p}:${2:q}]"})j"));
    EXPECT_EQ(with_marks(*n), "([‹p›:q], y)");
    // Tab and shift+tab walk the fields while one is active (the key map's rows).
    ASSERT_TRUE(n->press("tab"));
    EXPECT_EQ(with_marks(*n), "([p:‹q›], y)");
    ASSERT_TRUE(n->press("shift+tab"));
    EXPECT_EQ(with_marks(*n), "([‹p›:q], y)");
    ASSERT_TRUE(n->press("tab"));
    EXPECT_EQ(with_marks(*n), "([p:‹q›], y)");
    ASSERT_TRUE(n->run("next_field"));
    EXPECT_EQ(with_marks(*n), "([p:q]¦, y)");
    ASSERT_TRUE(n->run("next_field"));
    EXPECT_EQ(with_marks(*n), "([p:q], ‹y›)");

    // Soft tabs: a tab in the content becomes exactly tab_size spaces, wherever it stands.
    auto t = open("d.txt", "ab¦");
    t->set_setting("translate_tabs_to_spaces", value::construct_from_bool(true));
    t->set_setting("tab_size", value::construct_from_int(4));
    t->run("insert_snippet", insertion_json(R"j({"contents": "\t${1:x}\tz"})j"));
    EXPECT_EQ(with_marks(*t), "ab    ‹x›    z");

    // Arguments: string members become variables, "platform" does not, numbers are ignored;
    // "name" wins over "contents"; an unknown name inserts nothing and reports nothing.
    auto v = open("e.txt", "‹sel›");
    v->host().snippets = &manager;
    v->run(
        "insert_snippet",
        insertion_json(R"j({"contents": "$x/$platform/$n/$SELECTION/$TM_LINE_NUMBER", "x": "X",)j"
                       R"j( "platform": "P", "n": 3})j"));
    EXPECT_EQ(with_marks(*v), "X///sel/1¦");
    v->run("insert_snippet",
           insertion_json(R"j({"name": "Packages/C/none.lumarin-snippet", "contents": "c"})j"));
    EXPECT_EQ(with_marks(*v), "X///sel/1¦");
    EXPECT_TRUE(errors.errors.empty());

    // The scope as text: TM_SCOPE, and the "shellVariables" of the package preferences whose
    // selector takes the scope, which win over an argument of the same name.
    struct scope_case {
        const char* file;
        const char* before;
        const char* contents;
        const char* after;
    } scope_cases[] = {
        {"f.c", "int ¦x;", "$TM_SCOPE", "int source.c¦x;"},
        {"f.c", "// a¦b", "<$TM_SCOPE>", "// a<source.c comment.line.double-slash.c>¦b"},
        {"f.c", "x¦", "${TM_COMMENT_START}c ${TM_COMMENT_START_2}d$TM_COMMENT_END_2",
         "x// c /*d*/¦"},
        {"f.txt", "x¦", "[${TM_COMMENT_START:none}]", "x[none]¦"},
    };
    for (const scope_case& c : scope_cases) {
        SCOPED_TRACE(c.contents);
        auto w = open(c.file, c.before);
        value_object args;
        args["contents"] = value::construct_from_string(c.contents);
        args["TM_COMMENT_START"] = value::construct_from_string("argument");
        if (std::string(c.file) == "f.txt")
            args.erase("TM_COMMENT_START");
        w->run("insert_snippet", value::construct_object_move(std::move(args)));
        EXPECT_EQ(with_marks(*w), c.after);
    }
}

} // namespace
