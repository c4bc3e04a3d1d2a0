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
class settings;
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
