/*
 * Shows modal GTK dialogs for files, folders and questions, or answers them from a script without
 * showing anything. Each dialog function raises the modal depth, describes its call as text and
 * offers it to px_take_scripted_answer; GTK is reached only when no script is active and a display
 * exists. Without a display the result is the same as a cancel. The script is one process-wide
 * state: px_script_dialogs must run before the dialogs it answers, and the recorded calls stay
 * readable after px_end_dialog_script.
 */
#include "px_dialogs.h"

#include <gtk/gtk.h>

#include <deque>

#include "log.h"
#include "px_error_message_box.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "utf8_iterator.h"

// Builds label and pattern pairs: a filter "Images" with png and jpg gives "Images (*.png;*.jpg)"
// and "*.png;*.jpg". The All Files entry leads the list even when there are no filters, so
// filters[i] ends up at pairs[i + 1]; add_filters and px_save_filter_index rely on that shift.
std::vector<std::pair<std::string, std::string>>
px_file_filter_pairs(const std::vector<px_file_filter>& filters) {
    std::vector<std::pair<std::string, std::string>> pairs{{"All Files (*.*)", "*.*"}};
    for (const px_file_filter& f : filters) {
        std::string patterns;
        for (const std::string& e : f.extensions) {
            if (!patterns.empty())
                patterns += ';';
            patterns += "*." + e;
        }
        pairs.push_back({f.name + " (" + patterns + ")", patterns});
    }
    return pairs;
}

// Gives a position counted from 1 in the list of px_file_filter_pairs. All Files is 1, so a match
// in filters[0] gives 2. The first filter holding the extension wins; the comparison is exact, so
// case matters and a leading dot would prevent a match.
int32_t px_save_filter_index(const std::vector<px_file_filter>& filters,
                             std::string_view default_extension) {
    for (size_t i = 0; i < filters.size(); ++i)
        for (const std::string& e : filters[i].extensions)
            if (e == default_extension)
                return int32_t(i) + 2;
    return 1;
}

// Tells whether a name may be put in the save dialog. "notes.txt" passes; an empty name, "notes."
// and "a/b" do not.
bool px_suggested_name_offered(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ')
        return false;
    return name.find_first_of(std::string_view("\t\n\r\\/:*?\"|<>")) == std::string_view::npos;
}

int32_t px_save_changes_result(px_dialog_response response) {
    // Only the user's Don't Save discards; a dialog that failed or was closed keeps the changes.
    switch (response) {
    case px_response_yes:
        return 1;
    case px_response_no:
        return 2;
    // Takes in px_response_failed and px_response_closed, so a caller sees 0 for them just as for
    // Cancel.
    default:
        return 0;
    }
}

namespace {

// While active is set, answers are used up from the front, one for each dialog, and calls records
// each dialog in the order it was asked for.
struct script {
    bool active = false;
    std::deque<px_dialog_answer> answers;
    std::vector<px_dialog_call> calls;
    // Counts the dialogs that came when answers was already empty.
    int32_t unanswered = 0;
};
script& the_script() {
    // Created on first use and never deleted, so it stays valid even while other statics are being
    // destroyed.
    static script* s = new script;
    return *s;
}

// Raises px_modal_depth for a dialog's whole life.
struct modal_scope {
    modal_scope() { ++px_modal_depth; }
    ~modal_scope() { --px_modal_depth; }
    // A copy would lower the depth in its destructor without having raised it.
    modal_scope(const modal_scope&) = delete;
    modal_scope& operator=(const modal_scope&) = delete;
};

// GTK expects UTF-8 in its labels, so titles, messages, filter names and captions with outside
// text pass through here first.
std::string valid(std::string_view text) {
    return utf8_with_replacements(substring(text));
}

// Writes the filters for the call record as one line, such as "filters=All Files (*.*)|*.*|Images
// (*.png)|*.png".
std::string filters_argument(const std::vector<px_file_filter>& filters) {
    std::string out = "filters=";
    bool first = true;
    for (const auto& [label, patterns] : px_file_filter_pairs(filters)) {
        if (!first)
            out += '|';
        first = false;
        out += label + "|" + patterns;
    }
    return out;
}

GtkWindow* parent_of(px_window* owner) {
    return owner ? px_window_gtk_window(owner) : nullptr;
}

// preselect counts from 1 with All Files first, the same numbering as px_save_filter_index
// returns.
void add_filters(GtkFileChooser* chooser, const std::vector<px_file_filter>& filters,
                 int32_t preselect) {
    auto pairs = px_file_filter_pairs(filters);
    for (size_t i = 0; i < pairs.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, valid(pairs[i].first).c_str());
        if (i == 0) {
            // The label says *.*, but as a GTK glob that would hide names without a dot, so the
            // pattern is a bare "*".
            gtk_file_filter_add_pattern(filter, "*");
        } else {
            for (const std::string& e : filters[i - 1].extensions)
                gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
        }
        // The chooser takes over the new filter's floating reference, so there is nothing to
        // release here.
        gtk_file_chooser_add_filter(chooser, filter);
        if (int32_t(i) + 1 == preselect)
            gtk_file_chooser_set_filter(chooser, filter);
    }
}

// Blocks until the user answers, then releases native, so the caller must not use the chooser
// afterwards. Any response but accept leaves chosen false and paths empty.
px_file_dialog_result run_chooser(GtkFileChooserNative* native) {
    px_file_dialog_result result;
    gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(native));
    if (response == GTK_RESPONSE_ACCEPT) {
        // GTK hands over both the list and its strings: each name is copied, then freed, and the
        // list cells go last.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* n = names; n; n = n->next) {
            result.paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        // An accept that yields no file names counts as not chosen, so chosen being true means
        // that paths.front() exists.
        result.chosen = !result.paths.empty();
    }
    g_object_unref(native);
    return result;
}

// GTK widgets need an open display, so the dialog functions ask this before they create one.
bool can_show() {
    return gdk_display_get_default() != nullptr;
}

// A message dialog with the given buttons (caption, response), run to its end.
gint run_message(GtkWindow* parent, GtkMessageType type, std::string_view title,
                 std::string_view message,
                 const std::vector<std::pair<std::string, gint>>& buttons) {
    // The message goes in as an argument to "%s", so a '%' in it is shown as it stands.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", valid(message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), valid(title).c_str());
    for (const auto& [caption, response] : buttons)
        gtk_dialog_add_button(GTK_DIALOG(dialog), caption.c_str(), response);
    // Enter picks the first button, so the order in which callers list the buttons decides the
    // default.
    if (!buttons.empty())
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.front().second);
    // Runs a nested main loop until an answer comes. Closing the window returns a response that
    // belongs to none of the buttons, and the callers treat it as a cancel.
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

// A GTK caption: '_' doubled, so none becomes an access key by accident.
std::string button_caption(std::string_view caption) {
    // GTK reads a single '_' as the mark of an access key, so "save_as" becomes "save__as" and
    // shows as "save_as". Going byte by byte is enough, since '_' never occurs inside a multi-byte
    // UTF-8 character. Fixed captions such as "_Cancel" skip this function to keep their access
    // key.
    std::string out;
    for (char c : valid(caption)) {
        out += c;
        if (c == '_')
            out += '_';
    }
    return out;
}

} // namespace

// Replaces an earlier script completely, including its recorded calls and its count. An empty list
// is allowed: each dialog then gets px_response_failed.
void px_script_dialogs(std::vector<px_dialog_answer> answers) {
    script& s = the_script();
    s.active = true;
    s.answers.assign(answers.begin(), answers.end());
    s.calls.clear();
    s.unanswered = 0;
}

// Drops the answers left over but keeps calls and unanswered, so they can be read until the next
// px_script_dialogs.
void px_end_dialog_script() {
    script& s = the_script();
    s.active = false;
    s.answers.clear();
}

bool px_dialogs_scripted() {
    return the_script().active;
}

// Refers to the live record, which grows with each scripted dialog and is emptied by the next
// px_script_dialogs.
const std::vector<px_dialog_call>& px_scripted_dialog_calls() {
    return the_script().calls;
}

int32_t px_unanswered_dialogs() {
    return the_script().unanswered;
}

// Returns false only when no script is active, which tells the caller to show a real dialog. A
// script that has run out still returns true, with a failed answer, so a scripted run does not
// stop to wait for a user.
bool px_take_scripted_answer(px_dialog_call call, px_dialog_answer& answer) {
    script& s = the_script();
    if (!s.active)
        return false;
    s.calls.push_back(std::move(call));
    if (s.answers.empty()) {
        ++s.unanswered;
        // call has been moved from by now, so the kind is read from the record.
        log_line() << "No scripted answer for the " << s.calls.back().kind << " dialog";
        answer = {px_response_failed, {}};
        return true;
    }
    answer = std::move(s.answers.front());
    s.answers.pop_front();
    return true;
}

px_file_dialog_result px_open_file_dialog(px_window* owner,
                                          const std::vector<px_file_filter>& filters,
                                          std::string_view initial_folder, bool multi_select) {
    // Declared first, so the depth also counts scripted dialogs and drops again on each way out.
    modal_scope modal;
    px_dialog_answer answer;
    if (px_take_scripted_answer(
            {"open",
             {filters_argument(filters), "folder=" + std::string(initial_folder),
              std::string("multi=") + (multi_select ? "1" : "0")}},
            answer)) {
        px_file_dialog_result r;
        // A yes without paths counts as a cancel, as in run_chooser. With single selection only
        // the first scripted path is kept.
        r.chosen = answer.response == px_response_yes && !answer.paths.empty();
        if (r.chosen)
            r.paths = multi_select ? answer.paths : std::vector<std::string>{answer.paths.front()};
        return r;
    }
    if (!can_show())
        return {};
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        "Open File", parent_of(owner), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, multi_select);
    // Results are read back as local file names, so the chooser is limited to places that have
    // one.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, filters, 1);
    // A string_view need not end in a null, so it is copied before its characters go to GTK. An
    // empty folder leaves the starting place to GTK.
    if (!initial_folder.empty())
        gtk_file_chooser_set_current_folder(chooser, std::string(initial_folder).c_str());
    return run_chooser(native);
}

px_file_dialog_result px_save_file_dialog(px_window* owner,
                                          const std::vector<px_file_filter>& filters,
                                          std::string_view initial_folder,
                                          std::string_view suggested_name,
                                          std::string_view default_extension) {
    modal_scope modal;
    // A name that does not pass is left out, not corrected: the user starts with an empty field
    // and the call record shows "name=".
    bool offered = px_suggested_name_offered(suggested_name);
    int32_t preselect = px_save_filter_index(filters, default_extension);
    px_dialog_answer answer;
    px_file_dialog_result r;
    if (px_take_scripted_answer(
            {"save",
             {filters_argument(filters), "folder=" + std::string(initial_folder),
              "name=" + (offered ? std::string(suggested_name) : std::string()),
              "filter=" + std::to_string(preselect),
              "extension=" + std::string(default_extension)}},
            answer)) {
        // The scripted and the shown dialog both fill r and go on to the extension step below, so
        // a scripted path gets its extension too.
        r.chosen = answer.response == px_response_yes && !answer.paths.empty();
        if (r.chosen)
            r.paths = {answer.paths.front()};
    } else {
        if (!can_show())
            return {};
        GtkFileChooserNative* native = gtk_file_chooser_native_new(
            "Save File", parent_of(owner), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        add_filters(chooser, filters, preselect);
        if (!initial_folder.empty())
            gtk_file_chooser_set_current_folder(chooser, std::string(initial_folder).c_str());
        if (offered)
            gtk_file_chooser_set_current_name(chooser, valid(suggested_name).c_str());
        r = run_chooser(native);
        if (r.paths.size() > 1)
            r.paths.resize(1);
    }
    // Only the last part of the path is searched for a dot. With "txt", "/tmp/v1.2/notes" becomes
    // "/tmp/v1.2/notes.txt", while "notes.md" and ".profile" stay as they are.
    if (r.chosen && !default_extension.empty()) {
        std::string& path = r.paths.front();
        size_t slash = path.rfind('/');
        // base points into path, so it must not be read once path has grown.
        std::string_view base =
            std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
        if (base.find('.') == std::string_view::npos)
            path += "." + std::string(default_extension);
    }
    return r;
}

// Takes no owner, so the chooser opens without a parent window. At most one folder is returned.
px_file_dialog_result px_select_folder_dialog(std::string_view initial_folder) {
    modal_scope modal;
    px_dialog_answer answer;
    if (px_take_scripted_answer({"folder", {"folder=" + std::string(initial_folder)}}, answer)) {
        px_file_dialog_result r;
        r.chosen = answer.response == px_response_yes && !answer.paths.empty();
        if (r.chosen)
            r.paths = {answer.paths.front()};
        return r;
    }
    if (!can_show())
        return {};
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        "Select Folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!initial_folder.empty())
        gtk_file_chooser_set_current_folder(chooser, std::string(initial_folder).c_str());
    px_file_dialog_result r = run_chooser(native);
    if (r.paths.size() > 1)
        r.paths.resize(1);
    return r;
}

// Returns the codes of px_save_changes_result: 1 to save, 2 to discard, 0 to do neither. A missing
// display gives 0, so changes are not discarded unasked.
int32_t px_save_changes_dialog(px_window* owner, std::string_view name) {
    modal_scope modal;
    std::string message = std::string(name) + " has been modified, save changes?";
    px_dialog_answer answer;
    if (px_take_scripted_answer({"save_changes", {"title=Save Changes?", "message=" + message}},
                                answer))
        return px_save_changes_result(answer.response);
    if (!can_show())
        return px_save_changes_result(px_response_failed);
    gint response = run_message(parent_of(owner), GTK_MESSAGE_WARNING, "Save Changes?", message,
                                {{"_Save", GTK_RESPONSE_YES},
                                 {"Do_n't Save", GTK_RESPONSE_NO},
                                 {"_Cancel", GTK_RESPONSE_CANCEL}});
    // The GTK response is translated first, so shown and scripted dialogs share one mapping.
    // Cancel and a closed window both become px_response_closed, which gives 0.
    return px_save_changes_result(response == GTK_RESPONSE_YES  ? px_response_yes
                                  : response == GTK_RESPONSE_NO ? px_response_no
                                                                : px_response_closed);
}

void px_message_box(std::string_view message) {
    modal_scope modal;
    px_dialog_answer answer;
    // The answer's content is ignored, but it is still taken from the queue, so a script needs an
    // entry for each message box as well.
    if (px_take_scripted_answer({"message", {"message=" + std::string(message)}}, answer))
        return;
    if (!can_show())
        return;
    run_message(nullptr, GTK_MESSAGE_INFO, px_app_name, message, {{"_OK", GTK_RESPONSE_OK}});
}

// True only for the confirming button; Cancel, a closed window, a failed answer and a missing
// display all give false.
bool px_ok_cancel_dialog(px_window* owner, std::string_view message, std::string_view caption,
                         std::string_view button) {
    modal_scope modal;
    std::string title = caption.empty() ? std::string(px_app_name) : std::string(caption);
    std::string ok = button.empty() ? std::string("OK") : std::string(button);
    px_dialog_answer answer;
    // The defaults are filled in before the call is recorded, so an empty button text appears as
    // "button=OK".
    if (px_take_scripted_answer(
            {"ok_cancel", {"title=" + title, "message=" + std::string(message), "button=" + ok}},
            answer))
        return answer.response == px_response_yes;
    if (!can_show())
        return false;
    gint response =
        run_message(parent_of(owner), GTK_MESSAGE_QUESTION, title, message,
                    {{button_caption(ok), GTK_RESPONSE_OK}, {"_Cancel", GTK_RESPONSE_CANCEL}});
    return response == GTK_RESPONSE_OK;
}

// Returns 1 for yes, 2 for no and 0 for cancel, a closed window, a failed answer or a missing
// display. Empty captions become "Yes" and "No".
int32_t px_yes_no_cancel_dialog(std::string_view message, std::string_view yes_caption,
                                std::string_view no_caption) {
    modal_scope modal;
    std::string yes = yes_caption.empty() ? std::string("Yes") : std::string(yes_caption);
    std::string no = no_caption.empty() ? std::string("No") : std::string(no_caption);
    px_dialog_answer answer;
    if (px_take_scripted_answer(
            {"yes_no_cancel", {"message=" + std::string(message), "yes=" + yes, "no=" + no}},
            answer))
        return answer.response == px_response_yes ? 1 : answer.response == px_response_no ? 2 : 0;
    if (!can_show())
        return 0;
    // The caller's captions go through button_caption, so they have no access keys; the yes button
    // comes first and is the default.
    gint response = run_message(nullptr, GTK_MESSAGE_QUESTION, px_app_name, message,
                                {{button_caption(yes), GTK_RESPONSE_YES},
                                 {button_caption(no), GTK_RESPONSE_NO},
                                 {"_Cancel", GTK_RESPONSE_CANCEL}});
    return response == GTK_RESPONSE_YES ? 1 : response == GTK_RESPONSE_NO ? 2 : 0;
}
