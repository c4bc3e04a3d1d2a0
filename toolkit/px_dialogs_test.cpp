/*
 * Checks the pure dialog rules by direct calls, and the dialogs themselves by feeding them
 * scripted answers and reading back what they were asked. Answers are taken strictly in order, so
 * the list given to px_script_dialogs has to match the sequence of calls below it. The script, its
 * record and the error box's hook are state that outlives a test, so the fixture or the test
 * itself removes them at the end. The last test uses the hook instead of a script, because it has
 * to look at px_modal_depth while a box is up.
 */
#include "px_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "px_error_message_box.h"
#include "px_runtime.h"

namespace {

// Every test here runs under a script, and a dialog it did not answer fails it.
class PxDialogs : public ::testing::Test {
protected:
    // The count is checked while the script is still installed, and the script is ended even when
    // the check fails, because EXPECT_EQ does not return. Only dialogs without an answer are
    // counted, so an answer left over goes unnoticed here; the tests compare the number of
    // recorded calls for that.
    void TearDown() override {
        EXPECT_EQ(px_unanswered_dialogs(), 0);
        px_end_dialog_script();
    }
};

// The order matters: All Files takes position 1, so Text is 2 and Markdown is 3 in the expected
// indexes.
const std::vector<px_file_filter> text_and_markdown{{"Text", {"txt", "log"}}, {"Markdown", {"md"}}};

} // namespace

TEST(PxDialogRules, FilterPairs) {
    using pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(px_file_filter_pairs(text_and_markdown), (pairs{{"All Files (*.*)", "*.*"},
                                                              {"Text (*.txt;*.log)", "*.txt;*.log"},
                                                              {"Markdown (*.md)", "*.md"}}));
    // A filter without extensions is still offered, with empty brackets and an empty pattern, so
    // later filters keep their positions.
    EXPECT_EQ(px_file_filter_pairs({{"Plain", {}}}),
              (pairs{{"All Files (*.*)", "*.*"}, {"Plain ()", ""}}));
}

TEST(PxDialogRules, SavePreselectionAndSuggestedNames) {
    // "md" is in the filter at index 1, so the result is 2 + 1 = 3. "log" is only the second
    // extension of the filter at index 0 and still gives 2.
    EXPECT_EQ(px_save_filter_index(text_and_markdown, "md"), 3);
    EXPECT_EQ(px_save_filter_index(text_and_markdown, "log"), 2);
    EXPECT_EQ(px_save_filter_index(text_and_markdown, "rb"), 1);
    // The comparison is case-sensitive: "MD" does not match "md" and falls back to All Files, as
    // an unknown or empty extension does.
    EXPECT_EQ(px_save_filter_index(text_and_markdown, "MD"), 1);
    EXPECT_EQ(px_save_filter_index(text_and_markdown, ""), 1);
    struct row {
        const char* name;
        bool offered;
    };
    // Each refused row breaks one rule, so a failure points at the rule. The last row shows that
    // bytes outside ASCII are accepted.
    const row rows[] = {{"notes.txt", true},  {"untitled.", false}, {"a:b", false},
                        {"trailing ", false}, {"", false},          {"a/b", false},
                        {"a\\b", false},      {"tab\there", false}, {"q?", false},
                        {"\"x\"", false},     {"x|y", false},       {"<x>", false},
                        {"st*r", false},      {"line\n", false},    {"\xC3\xA9t\xC3\xA9.md", true}};
    for (const row& r : rows)
        EXPECT_EQ(px_suggested_name_offered(r.name), r.offered) << r.name;
}

TEST(PxDialogRules, OnlyDontSaveDiscards) {
    EXPECT_EQ(px_save_changes_result(px_response_yes), 1);
    EXPECT_EQ(px_save_changes_result(px_response_no), 2);
    // A dialog that was closed and one that could not be shown both count as cancel, so a failure
    // never discards the user's changes.
    EXPECT_EQ(px_save_changes_result(px_response_closed), 0);
    EXPECT_EQ(px_save_changes_result(px_response_failed), 0);
}

TEST_F(PxDialogs, ScriptedChoosersRecordTheirArgumentsAndReturnTheAnswers) {
    // The second path holds the byte FF, which is not valid UTF-8, and has to come back unchanged.
    std::vector<std::string> three{"/w/a.txt", "/w/b\xFF.txt", "/w/c d.md"};
    px_script_dialogs({{px_response_yes, three},
                       {px_response_yes, three},
                       {px_response_closed, {}},
                       {px_response_yes, {"/w/notes"}},
                       {px_response_yes, {"/w/readme.txt"}},
                       {px_response_yes, {"/w/folder"}}});
    px_file_dialog_result multi = px_open_file_dialog(nullptr, text_and_markdown, "/w", true);
    EXPECT_TRUE(multi.chosen);
    EXPECT_EQ(multi.paths, three);
    // The script offers three paths again, but a single-choice dialog returns just the first one.
    px_file_dialog_result single = px_open_file_dialog(nullptr, {}, "/w", false);
    EXPECT_EQ(single.paths, std::vector<std::string>{"/w/a.txt"});
    // "untitled." ends with a dot, so it is not offered; the recorded call below has an empty
    // name.
    px_file_dialog_result cancelled =
        px_save_file_dialog(nullptr, text_and_markdown, "/w", "untitled.", "md");
    EXPECT_FALSE(cancelled.chosen);
    EXPECT_TRUE(cancelled.paths.empty());
    // The answer "/w/notes" has no extension and gets ".md" from the default.
    px_file_dialog_result saved =
        px_save_file_dialog(nullptr, text_and_markdown, "/w", "notes.md", "md");
    EXPECT_EQ(saved.paths, std::vector<std::string>{"/w/notes.md"});
    // "/w/readme.txt" already has an extension and keeps it, although the default is "md". The
    // suggested "a:b" is refused because of the colon.
    px_file_dialog_result kept = px_save_file_dialog(nullptr, text_and_markdown, "/w", "a:b", "md");
    EXPECT_EQ(kept.paths, std::vector<std::string>{"/w/readme.txt"});
    px_file_dialog_result folder = px_select_folder_dialog("/w/start");
    EXPECT_EQ(folder.paths, std::vector<std::string>{"/w/folder"});

    const auto& calls = px_scripted_dialog_calls();
    // This one is an ASSERT because the lines below index into the calls and would read past the
    // end if one were missing.
    ASSERT_EQ(calls.size(), 6u);
    // The filter pairs are joined into one argument, label and patterns alternating with "|"
    // between them.
    const std::string filters =
        "filters=All Files (*.*)|*.*|Text (*.txt;*.log)|*.txt;*.log|Markdown (*.md)|*.md";
    EXPECT_EQ(calls[0].kind, "open");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{filters, "folder=/w", "multi=1"}));
    EXPECT_EQ(calls[1].arguments[2], "multi=0");
    EXPECT_EQ(calls[2].kind, "save");
    // "filter=3" is the preselected pair for "md", worked out as in the rules test, while "name="
    // shows the refused suggestion.
    EXPECT_EQ(calls[2].arguments, (std::vector<std::string>{filters, "folder=/w",
                                                            "name=", "filter=3", "extension=md"}));
    EXPECT_EQ(calls[3].arguments[2], "name=notes.md");
    EXPECT_EQ(calls[4].arguments[2], "name=");
    EXPECT_EQ(calls[5].kind, "folder");
    EXPECT_EQ(calls[5].arguments, std::vector<std::string>{"folder=/w/start"});
}

TEST_F(PxDialogs, EverySaveChangesAnswer) {
    px_script_dialogs({{px_response_yes, {}},
                       {px_response_no, {}},
                       {px_response_closed, {}},
                       {px_response_failed, {}}});
    // The four results follow the script: yes 1, no 2, closed 0, failed 0.
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 1);
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 2);
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 0);
    EXPECT_EQ(px_save_changes_dialog(nullptr, "notes.txt"), 0);
    ASSERT_EQ(px_scripted_dialog_calls().size(), 4u);
    EXPECT_EQ(px_scripted_dialog_calls()[0].arguments,
              (std::vector<std::string>{"title=Save Changes?",
                                        "message=notes.txt has been modified, save changes?"}));
}

TEST_F(PxDialogs, QuestionsAndBoxesWithTheirCaptions) {
    int32_t depth_seen = -1;
    px_script_dialogs({{px_response_yes, {}},
                       {px_response_closed, {}},
                       {px_response_no, {}},
                       {px_response_closed, {}},
                       {px_response_yes, {}},
                       {px_response_yes, {}}});
    // Empty captions are replaced before the call is recorded, so the first call shows the
    // application's name and "OK" where the second shows the given texts.
    EXPECT_TRUE(px_ok_cancel_dialog(nullptr, "Delete it?", "", ""));
    EXPECT_FALSE(px_ok_cancel_dialog(nullptr, "Delete it?", "Delete", "Remove"));
    EXPECT_EQ(px_yes_no_cancel_dialog("Reload?", "", ""), 2);
    EXPECT_EQ(px_yes_no_cancel_dialog("Reload?", "Reload", "Keep"), 0);
    px_message_box("Done");
    // The error box takes the sixth answer from the same script, which works only while no hook is
    // installed, since the hook is asked first.
    px_error_message_box(nullptr, "Unable to save");
    // Read after all six dialogs: the depth has to be back at 0, so each raise was matched by a
    // lowering.
    depth_seen = px_modal_depth;
    EXPECT_EQ(depth_seen, 0);
    const auto& calls = px_scripted_dialog_calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{"title=Lumarin Text", "message=Delete it?", "button=OK"}));
    EXPECT_EQ(calls[1].arguments,
              (std::vector<std::string>{"title=Delete", "message=Delete it?", "button=Remove"}));
    EXPECT_EQ(calls[2].arguments,
              (std::vector<std::string>{"message=Reload?", "yes=Yes", "no=No"}));
    EXPECT_EQ(calls[3].arguments[1], "yes=Reload");
    EXPECT_EQ(calls[4].kind, "message");
    EXPECT_EQ(calls[5].kind, "error");
    EXPECT_EQ(calls[5].arguments, std::vector<std::string>{"message=Unable to save"});
}

// Plain TEST instead of the fixture, whose TearDown would fail on the two unanswered dialogs this
// test wants. It therefore ends the script itself.
TEST(PxDialogScript, ADialogWithoutAnAnswerIsCountedAndCancelled) {
    px_script_dialogs({});
    EXPECT_EQ(px_save_changes_dialog(nullptr, "a"), 0);
    EXPECT_FALSE(px_open_file_dialog(nullptr, {}, "", false).chosen);
    EXPECT_EQ(px_unanswered_dialogs(), 2);
    px_end_dialog_script();
}

TEST(PxDialogScript, ModalDepthIsRaisedWhileADialogRuns) {
    int32_t seen = -1;
    // The error box's hook runs while the box is up.
    px_set_error_message_box_hook([&](const char*, const char*, void*) { seen = px_modal_depth; });
    px_error_message_box(nullptr, "x");
    px_set_error_message_box_hook(nullptr);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(px_modal_depth, 0);
}
