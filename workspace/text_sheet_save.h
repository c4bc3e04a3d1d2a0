#pragma once
// Saving a text sheet's buffer: the prompts a failed save may lead to, the "Saved"/"Unable to
// save" messages, the "atomic_save" setting and the file-type filters of the file dialogs.
//
// The writing itself is TextBuffer::save (text/file_saver.h): with "atomic_save" a temporary file
// beside the target replaces it, so a crash, a kill or a full disk never leaves a half-written
// file. "atomic_save" is therefore on unless a view says false outright.
//
// UI thread only. The questions are the system's dialogs (px_dialogs.h); tests script them.

#include <string>
#include <vector>

#include "encoding.h"
#include "px_dialogs.h"

class SyntaxFinder;
class TextBuffer;
class TextBufferView;
class settings;
class text_sheet;
struct px_window;

// "atomic_save" of the view's settings stack: true when the key is missing or not a bool.
bool atomic_save_setting(const settings* view_settings);

// Saves the buffer, asking when the first attempt fails in a way the user may overrule:
// - a write-protected target: "Overwrite write-protected file\n <path>?" (caption "File is
//   write-protected", button "Overwrite"); OK saves again overwriting it;
// - a buffer that does not hold the file's exact bytes: the reason and "Save anyway?" (caption
//   "File was not read exactly", button "Save"); OK saves again replacing the file;
// - a symbolic link that cannot be replaced atomically: saved again without "atomic_save".
// True when the file was written. On failure `error_text` holds the message of the last attempt,
// or of the first one when a question was cancelled.
bool save_with_prompts(TextBuffer& buffer, px_window* parent, encoding_id encoding, bool atomic,
                       std::string& error_text);

// A save of a buffer that has a file: nothing (false) while it loads; otherwise
// save_with_prompts with the view's "atomic_save", then the status "Saved <path>" (with
// " (<encoding>)" for an encoding other than the default) or the error "Unable to save
// <path>\nError: <text>". The caller handles a buffer without a file (Save As).
bool save_buffer_reporting(TextBuffer& buffer, const settings* view_settings, px_window* parent,
                           encoding_id encoding);

// "Unable to save <native path>\nError: <text>" through the notification manager.
void report_save_failure(const std::string& native_path, const std::string& error_text);

// One filter per syntax with visible extensions: its name (or its path's stem) and those
// extensions, sorted by name (bytes, shorter first on a common prefix), then by the extension
// lists compared the same way.
std::vector<px_file_filter> build_file_dialog_filters(const SyntaxFinder& finder);

// A text sheet's save: nothing (false) while the buffer loads; Save As for a buffer without a
// file; otherwise save_buffer_reporting, and on success the sheet's handler hears on_saved.
// `encoding` encoding_undefined keeps the buffer's own.
bool text_sheet_save(TextBufferView& view, px_window* parent, text_sheet& sheet,
                     encoding_id encoding);

// Asks for a file name (px_save_file_dialog, proposing the buffer's name and its file's
// extension, or its syntax's first extension, replaced by a string "default_extension"; in the
// folder "default_dir"), binds the buffer to the chosen path, applies the syntax the new name
// picks (a name that picks none keeps the current one), forgets the view's own "default_dir" and
// saves. Success stores the folder as the last used directory and tells the sheet's handler
// on_name_changed then on_saved, with no status message; failure reports "Unable to save <path>"
// and the buffer keeps the new path. A cancelled dialog reports nothing.
bool text_sheet_save_as(TextBufferView& view, px_window* parent, text_sheet& sheet,
                        encoding_id encoding);
