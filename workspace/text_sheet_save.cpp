/*
 * Writes a text sheet's buffer to disk and turns a failed write into questions, a retry or an
 * error message. Both sheet-level entry points refuse a loading buffer, then go through the same
 * retry function; they differ in where the target comes from and in what the sheet's handler
 * hears. The save call takes no path, so the target is whatever source the buffer holds, and Save
 * As has to replace that source before it writes. View settings may be null throughout, and
 * defaults then apply.
 */
#include "text_sheet_save.h"

#include <algorithm>

#include "buffer_source.h"
#include "file_buffer_source.h"
#include "last_used_directory.h"
#include "notification_manager.h"
#include "path.h"
#include "settings.h"
#include "sheet.h"
#include "sheet_text_control.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "value.h"

namespace {

// Without a notification manager the text is dropped, so a save still works when none is set.
void show_status(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->set_status(text);
}

void show_error(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->show_error(text);
}

// Bytes compared unsigned, a prefix first.
bool bytes_less(const std::string& a, const std::string& b) {
    // Plain char may be signed, which would put bytes from 0x80 up before ASCII. Unsigned, 0xC3
    // (195) sorts after 'z' (122).
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool filter_less(const px_file_filter& a, const px_file_filter& b) {
    if (a.name != b.name)
        return bytes_less(a.name, b.name);
    // Reached for equal names only. The lists compare item by item and a prefix goes first, so
    // {"c"} comes before {"c", "h"}.
    return std::lexicographical_compare(a.extensions.begin(), a.extensions.end(),
                                        b.extensions.begin(), b.extensions.end(), bytes_less);
}

} // namespace

bool atomic_save_setting(const settings* view_settings) {
    const value* v = view_settings ? view_settings->get("atomic_save") : nullptr;
    // Only a bool that is false turns atomic saving off; null settings, a missing key or a value
    // of another type all give true.
    return !v || !v->is_bool() || v->as_bool();
}

bool save_with_prompts(TextBuffer& buffer, px_window* parent, encoding_id encoding, bool atomic,
                       std::string& error_text) {
    // The same options serve every attempt, so a permission the user gave stays in force for later
    // retries.
    save_options options;
    options.atomic = atomic;
    save_error_kind kind = save_error_none;
    if (buffer.save(encoding, options, &error_text, &kind))
        return true;
    // This case has to come first: when the agreed save fails too, its new kind falls through to
    // the checks below. An inexact buffer over a write-protected file thus asks twice, and the
    // third save carries both overwrite flags.
    if (kind == save_error_incomplete_load) {
        std::string question = error_text + "\n\nSave anyway?";
        if (!px_ok_cancel_dialog(parent, question, "File was not read exactly", "Save"))
            return false;
        options.overwrite_incomplete = true;
        std::string first_error = error_text;
        if (buffer.save(encoding, options, &error_text, &kind))
            return true;
        // The rest of the rules apply to what the agreed save ran into.
    }
    if (kind == save_error_permission) {
        std::string question = "Overwrite write-protected file\n " +
                               buffer.display_name(display_name_native_path) + "?";
        if (!px_ok_cancel_dialog(parent, question, "File is write-protected", "Overwrite"))
            return false;
        options.overwrite_protected = true;
        return buffer.save(encoding, options, &error_text, &kind);
    }
    // Needs no question. The retry makes sense only if the failed attempt was atomic, since
    // otherwise it would repeat the same save.
    if (kind == save_error_symlink && options.atomic) {
        options.atomic = false;
        return buffer.save(encoding, options, &error_text, &kind);
    }
    return false;
}

void report_save_failure(const std::string& native_path, const std::string& error_text) {
    show_error("Unable to save " + native_path + "\nError: " + error_text);
}

bool save_buffer_reporting(TextBuffer& buffer, const settings* view_settings, px_window* parent,
                           encoding_id encoding) {
    // Returns before any attempt, so false here comes without an error message.
    if (buffer.loading())
        return false;
    std::string error_text;
    if (save_with_prompts(buffer, parent, encoding, atomic_save_setting(view_settings),
                          error_text)) {
        show_status("Saved " +
                    buffer.display_name(display_name_native_path | display_name_encoding));
        return true;
    }
    report_save_failure(buffer.display_name(display_name_native_path), error_text);
    return false;
}

std::vector<px_file_filter> build_file_dialog_filters(const SyntaxFinder& finder) {
    std::vector<px_file_filter> filters;
    for (const SyntaxFinder::syntax_info& syntax : finder.syntaxes()) {
        px_file_filter filter;
        filter.name =
            syntax.name.empty() ? path_stem(substring(syntax.path)).to_string() : syntax.name;
        for (const SyntaxFinder::extension_entry& entry : syntax.extensions) {
            if (!entry.hidden)
                filter.extensions.push_back(entry.extension);
        }
        // A syntax whose extensions are all hidden, or that has none, gets no filter.
        if (!filter.extensions.empty())
            filters.push_back(std::move(filter));
    }
    // Filters that compare equal keep the order in which the finder lists them.
    std::stable_sort(filters.begin(), filters.end(), filter_less);
    return filters;
}

namespace {

// A source alone is not enough: one with an empty path counts as having no file.
bool has_file(const TextBuffer& buffer) {
    return buffer.source() && !buffer.source()->path().empty();
}

// The extension Save As proposes.
std::string proposed_extension(const TextBuffer& buffer, const settings* view_settings,
                               const SyntaxFinder& finder) {
    std::string extension;
    if (has_file(buffer)) {
        extension = path_extension(substring(buffer.source()->path())).to_string();
    } else {
        substring syntax;
        // Plain text is left out, so a new buffer in that syntax gets no extension from here.
        if (view_settings && view_settings->get_string("syntax", syntax) &&
            syntax != substring(SyntaxFinder::plain_text_path)) {
            for (const SyntaxFinder::syntax_info& info : finder.syntaxes()) {
                if (substring(info.path) == syntax && !info.extensions.empty()) {
                    extension = info.extensions.front().extension;
                    break;
                }
            }
        }
    }
    // Read last so that it overrides both cases above: a buffer from a .txt file with "md"
    // configured proposes "md".
    substring configured;
    if (view_settings && view_settings->get_string("default_extension", configured))
        extension = configured.to_string();
    return extension;
}

} // namespace

bool text_sheet_save(TextBufferView& view, px_window* parent, text_sheet& sheet,
                     encoding_id encoding) {
    TextBuffer& buffer = *view.buffer;
    if (buffer.loading())
        return false;
    if (!has_file(buffer))
        return text_sheet_save_as(view, parent, sheet, encoding);
    if (!save_buffer_reporting(buffer, view.view_settings.get(), parent, encoding))
        return false;
    // Reached only after a successful write, so the handler never hears of a failed or cancelled
    // save.
    if (sheet::handler* h = sheet.get_handler())
        h->on_saved(sheet);
    return true;
}

bool text_sheet_save_as(TextBufferView& view, px_window* parent, text_sheet& sheet,
                        encoding_id encoding) {
    // Holds its own reference, so the buffer outlives the dialog even if the view lets go of it
    // meanwhile.
    SP<TextBuffer> buffer = view.buffer;
    if (buffer->loading())
        return false;
    settings* own = view.view_settings.get();
    SyntaxFinder& finder = sheet.environment().syntax_finder();

    std::string name = buffer->name();
    if (name.empty() && buffer->source())
        name = buffer->source()->name();
    std::string extension = proposed_extension(*buffer, own, finder);
    std::string directory;
    substring configured_dir;
    if (own && own->get_string("default_dir", configured_dir))
        directory = from_native_path(configured_dir);

    px_file_dialog_result chosen =
        px_save_file_dialog(parent, build_file_dialog_filters(finder), directory, name, extension);
    if (!chosen.chosen || chosen.paths.empty())
        return false;
    // The buffer may have started loading while the dialog was open.
    if (buffer->loading())
        return false;
    std::string path = chosen.paths.front();
    // Must precede the save, which writes to the buffer's current source. Nothing below puts the
    // old source back, even when the write fails.
    buffer->set_source(std::make_unique<FileBufferSource>(path, 0));
    // The old file's listener held the source just freed.
    sheet.on_source_changed();

    // Looked up from the new path and applied before the write, so the syntax changes even if the
    // save then fails.
    std::string syntax = finder.find_syntax_by_file_name(substring(path));
    if (own && !syntax.empty() && sheet.text_control())
        sheet.text_control()->apply_syntax_settings(*own, substring(syntax));
    if (own) {
        // The folder has served its purpose once a file is chosen. It is erased before the save,
        // so a failed save does not keep it.
        own->erase("default_dir");
        own->notify_changed();
    }

    std::string error_text;
    if (!save_with_prompts(*buffer, parent, encoding, atomic_save_setting(own), error_text)) {
        report_save_failure(to_native_path(substring(path)), error_text);
        return false;
    }
    // Only a folder that was really written to is remembered; a failure has returned above.
    set_last_used_directory(path_dirname(substring(path)));
    if (sheet::handler* h = sheet.get_handler()) {
        h->on_name_changed(sheet);
        h->on_saved(sheet);
    }
    return true;
}
