#pragma once
// The system's dialogs: open, save and folder choosers (GtkFileChooserNative), the "Save
// Changes?" question and the message, OK/Cancel and Yes/No/Cancel boxes (GtkMessageDialog with
// the given captions). Each raises px_modal_depth while it shows, so deferred window teardown
// waits. Paths go in and come back as bytes (names need not be UTF-8); texts shown are made valid
// UTF-8 first.
//
// Tests script the answers (px_script_dialogs): each dialog then takes the next answer instead of
// showing, and records what it was asked. A dialog with no answer left is counted and cancelled,
// so the test can fail on it; without a display and without a script every dialog is cancelled.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct px_window;

struct px_file_filter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

// How a dialog ended.
enum px_dialog_response : int32_t {
    px_response_failed = -1, // it could not be shown
    px_response_closed = 0,  // closed, Escape or Cancel
    px_response_yes = 1,     // Save, OK, Yes, Open: the accepting button
    px_response_no = 2,      // Don't Save, No
};

// ---- Pure rules (any thread) ----
// The (label, patterns) pairs a chooser offers: "All Files (*.*)" with "*.*" first, then each
// filter as "Name (*.a;*.b)" with "*.a;*.b".
std::vector<std::pair<std::string, std::string>>
px_file_filter_pairs(const std::vector<px_file_filter>& filters);
// The pair a save dialog preselects, counted from 1: 2 + the index of the first filter listing
// the default extension (exactly), else 1 (All Files).
int32_t px_save_filter_index(const std::vector<px_file_filter>& filters,
                             std::string_view default_extension);
// Whether a suggested file name is offered: not empty, none of tab, line feed, carriage return,
// \ / : * ? " | < >, not ending with '.' or a blank.
bool px_suggested_name_offered(std::string_view name);
// The save-changes result of a response: 1 save, 2 discard (only Don't Save), 0 cancel.
int32_t px_save_changes_result(px_dialog_response response);

// ---- Dialogs ----
struct px_file_dialog_result {
    bool chosen = false;
    std::vector<std::string> paths;
};
px_file_dialog_result px_open_file_dialog(px_window* owner,
                                          const std::vector<px_file_filter>& filters,
                                          std::string_view initial_folder, bool multi_select);
// The path gets the default extension when the chosen name has none.
px_file_dialog_result px_save_file_dialog(px_window* owner,
                                          const std::vector<px_file_filter>& filters,
                                          std::string_view initial_folder,
                                          std::string_view suggested_name,
                                          std::string_view default_extension);
px_file_dialog_result px_select_folder_dialog(std::string_view initial_folder);
// 1 save, 2 discard, 0 cancel (also when the dialog fails).
int32_t px_save_changes_dialog(px_window* owner, std::string_view name);
void px_message_box(std::string_view message);
// Caption and button caption may be empty: the application's name and "OK".
bool px_ok_cancel_dialog(px_window* owner, std::string_view message, std::string_view caption,
                         std::string_view button_caption);
// 1 yes, 2 no, 0 cancel; empty captions are "Yes" and "No".
int32_t px_yes_no_cancel_dialog(std::string_view message, std::string_view yes_caption,
                                std::string_view no_caption);

// ---- Scripted answers (tests) ----
struct px_dialog_answer {
    px_dialog_response response = px_response_closed;
    std::vector<std::string> paths; // for the choosers
};
// What a dialog was asked: its kind ("open", "save", "folder", "save_changes", "message",
// "error", "ok_cancel", "yes_no_cancel") and "key=value" arguments in a fixed order.
struct px_dialog_call {
    std::string kind;
    std::vector<std::string> arguments;
};
// Starts a script (replacing any): dialogs take these answers in order.
void px_script_dialogs(std::vector<px_dialog_answer> answers);
// Ends the script; dialogs show again.
void px_end_dialog_script();
bool px_dialogs_scripted();
const std::vector<px_dialog_call>& px_scripted_dialog_calls();
// Dialogs shown under a script with no answer left.
int32_t px_unanswered_dialogs();
// Used by px_error_message_box: takes the next answer when a script runs (true), recording the
// call.
bool px_take_scripted_answer(px_dialog_call call, px_dialog_answer& answer);
