// What a TextBuffer knows about its file and its settings: applying settings, the source with
// loading, cancelling, reloading and resetting, saving, the name shown for the buffer, and the
// properties kept in a session. The reading is file_load_job.cpp's and the writing
// file_saver.cpp's; this file decides when they happen and what the buffer does around them.

#include <algorithm>
#include <utility>

#include "buffer_source.h"
#include "clock.h"
#include "encoding.h"
#include "file_saver.h"
#include "line_ending.h"
#include "log.h"
#include "named_event.h"
#include "notification_manager.h"
#include "path.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "token_storage.h"
#include "ustring.h"
#include "value.h"
#include "work_queue.h"

namespace {

bool read_bool_or(const settings& s, const char* key, bool fallback) {
    bool b = fallback;
    s.get_bool(substring(key), b);
    return b;
}

// A new, empty storage lexed and styled as the buffer's current one, taking over its file state.
std::unique_ptr<TokenStorage> fresh_storage_like(const TokenStorage& old) {
    auto fresh =
        std::make_unique<TokenStorage>(SP<SyntaxLexer>(old.syntax()), SP<StyleCache>(old.styler()));
    if (fresh->line_endings_unset)
        fresh->line_endings = old.line_endings;
    fresh->default_encoding = old.default_encoding;
    return fresh;
}

void show_error(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->show_error(text);
    else
        log_line() << "error: " << text;
}

// Tells the user when the text just loaded is not the file's exact content.
void report_load_defect(TextBuffer& buffer, const BufferSource& source) {
    const load_defect& defect = source.last_load_defect();
    switch (defect.kind) {
    case load_defect_none:
        return;
    case load_defect_read_failed:
        // What follows the failure was never read: editing and saving this text would cut the
        // file short.
        buffer.read_only = true;
        show_error("Unable to read " + source.path() + ": " + defect.error_text +
                   ". Only the first " + std::to_string(defect.byte_offset) +
                   " bytes were loaded; the buffer is read-only.");
        return;
    case load_defect_lossy_decode:
        show_error(source.path() + " is not valid " +
                   encoding_name(static_cast<encoding_id>(buffer.storage->encoding)) +
                   ": bytes from offset " + std::to_string(defect.byte_offset) +
                   " on could not be decoded and were replaced. Saving will ask before "
                   "overwriting the file.");
        return;
    }
}

} // namespace

void TextBuffer::apply_settings(const SP<settings>& layer) {
    if (!layer)
        return;
    const settings& s = *layer;
    substring text;
    if (s.get_string("fallback_encoding", text))
        fallback_encoding = static_cast<int32_t>(encoding_from_name(text));
    if (s.get_string("word_separators", text))
        word_separators = substring_to_ustring(text);
    // "spell_check", "dictionary" and "spelling_selector" reach the storage once it can check
    // spelling.
    bracket_kinds = (read_bool_or(s, "match_brackets_parens", true) ? 1 : 0) |
                    (read_bool_or(s, "match_brackets_square", false) ? 2 : 0) |
                    (read_bool_or(s, "match_brackets_braces", false) ? 4 : 0) |
                    (read_bool_or(s, "match_brackets_angle", false) ? 8 : 0);
    s.get_bool("auto_indent", auto_indent);
    s.get_bool("smart_indent", smart_indent);
    s.get_bool("indent_to_bracket", indent_to_bracket);
    s.get_bool("trim_automatic_white_space", trim_automatic_white_space);
    s.get_bool("translate_tabs_to_spaces", translate_tabs_to_spaces);
    s.get_bool("use_tab_stops", use_tab_stops);
    s.get_int("tab_size", tab_size);
    tab_size = std::clamp(tab_size, 1, 1024);
    if (storage->line_endings_unset) {
        substring name;
        s.get_string("default_line_ending", name);
        // A missing or unknown name ("system" among them) is this platform's own ending.
        line_ending_kind kind = line_ending_unix;
        line_ending_from_name(name, kind);
        storage->line_endings = kind;
    }
    substring encoding;
    s.get_string("default_encoding", encoding);
    storage->default_encoding = static_cast<int32_t>(encoding_from_name(encoding));
}

void TextBuffer::set_source(std::unique_ptr<BufferSource> new_source) {
    // The running load belongs to the source being dropped: left running, the buffer would stay
    // "loading" with nothing that could finish or cancel it.
    if (new_source.get() != source.get())
        cancel_load();
    source = std::move(new_source);
    source_changed_listeners.fire();
}

void TextBuffer::load_from_source(std::unique_ptr<BufferSource> new_source) {
    reset(false);
    source = std::move(new_source);
    loading = true;
    load_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    source->start_load(*this, fresh_storage_like(*storage));
    source_changed_listeners.fire();
}

void TextBuffer::cancel_load() {
    if (!loading || !source)
        return;
    source->cancel_load();
    load_start_time = 0;
    loading = false;
    undo.pending_revert = nullptr;
}

void TextBuffer::finish_load(std::unique_ptr<TokenStorage> loaded) {
    loading = false;
    load_start_time = 0;
    bool loaded_text = loaded != nullptr;
    if (loaded) {
        // A syntax chosen from the first line while the file was read: the styles resolved per
        // scope belong to the old syntax's scopes. The reader leaves the shared styler alone;
        // it is cleared here, on the UI thread.
        if (loaded->syntax() != storage->syntax() && loaded->styler())
            loaded->styler()->clear_scope_cache();
        storage = std::move(loaded);
    }

    // Only the entry this load's reload made is completed: another "revert" entry belongs to an
    // earlier reload whose text is already in it.
    bool completed_revert = false;
    if (const UndoEntry* revert = std::exchange(undo.pending_revert, nullptr)) {
        UndoChange change;
        change.region = SelectionRegion(0, storage->size());
        completed_revert = undo.undo_stack.append_change(revert, std::move(change));
        if (completed_revert)
            undo.clean_count = undo.undo_stack.text_entry_count();
    }
    bool read_failed = source && source->last_load_defect().kind == load_defect_read_failed;
    if (read_failed) {
        if (!m_read_only_before_failed_read)
            m_read_only_before_failed_read = read_only;
    } else if (loaded_text && m_read_only_before_failed_read) {
        // The whole file is in the buffer again: only the failed read had made it read-only.
        read_only = *m_read_only_before_failed_read;
        m_read_only_before_failed_read.reset();
    }
    if (source && source->path().empty())
        source.reset();
    if (source)
        report_load_defect(*this, *source);
    fire_load_callbacks();
    if (completed_revert)
        modified_listeners.fire();
    status_listeners.fire();
}

void TextBuffer::fire_load_callbacks() {
    load_first_callbacks.fire();
    load_callbacks.fire();
    load_first_callbacks.clear();
    load_callbacks.clear();
}

void TextBuffer::reset(bool notify) {
    cancel_load();
    source.reset();
    clear_undo_history();
    for (TextBufferSelection* state : selection_states) {
        state->selection = RegionSet(SelectionRegion(0, 0));
        state->regions.clear();
    }
    undo.glue_armed = false;
    if (storage->size() == 0)
        return;
    storage->replace(0, storage->size(), usubstring());
    if (notify) {
        modified_listeners.fire();
        selection_modified_listeners.fire();
    }
}

void TextBuffer::reload() {
    if (!source || loading || undo.edit_depth != 0)
        return;
    log_line() << "reloading " << source->path();
    // The reload is its own undo step, also on a read-only buffer (whose text it replaces all
    // the same) and on an empty one (undoing it empties the buffer again).
    undo.glue_armed = false;
    if (size() > 0) {
        begin_edit("revert");
        bool was_read_only = std::exchange(read_only, false);
        SelectionRegion all(0, size());
        erase(all);
        read_only = was_read_only;
        end_edit(false, false);
    } else {
        commit_parked();
        undo.undo_stack.push(new_entry("revert", clock_now_ms()));
    }
    undo.pending_revert = &undo.undo_stack.back();
    undo.clean_count = undo.undo_stack.text_entry_count();
    loading = true;
    load_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    source->start_load(*this, fresh_storage_like(*storage));
}

bool TextBuffer::save(int32_t encoding, const save_options& options, std::string* message,
                      int32_t* error_kind) {
    std::string local_message;
    int32_t local_kind = save_error_none;
    std::string& out_message = message ? *message : local_message;
    int32_t& out_kind = error_kind ? *error_kind : local_kind;
    out_message.clear();
    out_kind = save_error_none;
    if (loading)
        return false;

    pre_save_listeners.fire();
    int32_t old_encoding = storage->encoding;
    if (!source) {
        // Nothing was written: the text stays as unsaved as it was.
        undo.glue_armed = false;
        return false;
    }

    const load_defect& defect = source->last_load_defect();
    if (defect.kind != load_defect_none && !options.overwrite_incomplete) {
        out_message = defect.kind == load_defect_read_failed
                          ? source->path() + " could not be read completely; saving would cut "
                                             "it short"
                          : source->path() + " was not decoded without loss; saving would "
                                             "replace the bytes that could not be decoded";
        out_kind = save_error_incomplete_load;
        return false;
    }

    bool ok =
        token_storage_write_file(*storage, source.get(), encoding, options, out_message, out_kind);
    undo.glue_armed = false;
    if (ok) {
        undo.clean_count = undo.undo_stack.text_entry_count();
        source->clear_load_defect();
        post_save_listeners.fire();
    }
    if (storage->encoding != old_encoding)
        status_listeners.fire();
    if (ok && source) {
        value_object args;
        args["file"] = value::construct_from_string(source->path());
        value event = value::construct_object_move(std::move(args));
        ui_work_queue.post_function(
            [event = std::move(event)] { emit_named_event("did_write_file", event); }, 0);
    }
    return ok;
}

std::string TextBuffer::display_name(int32_t flags) const {
    std::string result;
    if (!source || source->path().empty()) {
        result = (flags & 4) && !name.empty() ? name : std::string("untitled");
    } else if (flags & 0x10) {
        result = to_native_path(substring(source->path()));
    } else if (flags & 1) {
        result = source->path();
    } else {
        result = source->name();
    }
    if ((flags & 2) && is_dirty() && !scratch)
        result += " \u2022";
    if ((flags & 8) && storage->encoding != 0)
        result +=
            std::string(" (") + encoding_name(static_cast<encoding_id>(storage->encoding)) + ")";
    return result;
}

void TextBuffer::write_properties(const SP<settings>& properties) const {
    if (!properties)
        return;
    properties->set("buffer_size", value::construct_int(size()));
    if (!name.empty())
        properties->set("name", value::construct_from_string(name));
    if (read_only)
        properties->set("read_only", value::construct_from_bool(true));
    if (scratch)
        properties->set("scratch", value::construct_from_bool(true));
    if (storage->encoding != 0)
        properties->set("encoding", value::construct_from_cstring(encoding_name(
                                        static_cast<encoding_id>(storage->encoding))));
    properties->set("line_ending", value::construct_from_cstring(line_ending_name(
                                       static_cast<line_ending_kind>(storage->line_endings))));
}

void TextBuffer::read_properties(const SP<settings>& properties) {
    if (!properties)
        return;
    substring text;
    if (properties->get_string("name", text))
        name = text.to_string();
    scratch = false;
    properties->get_bool("scratch", scratch);
    add_load_callback(nullptr, [this, properties] {
        // The rest only applies when the file is still the one the session saw.
        const value* recorded = properties->get("buffer_size");
        if (!recorded || !recorded->is_number())
            return;
        int64_t size_then = recorded->is_integer() ? recorded->as_int64()
                                                   : static_cast<int64_t>(recorded->as_double());
        if (size_then != size())
            return;
        // A buffer made read-only because its file could not be read whole stays so.
        if (!source || source->last_load_defect().kind != load_defect_read_failed) {
            read_only = false;
            properties->get_bool("read_only", read_only);
        }
        substring ending;
        line_ending_kind kind;
        if (properties->get_string("line_ending", ending) && line_ending_from_name(ending, kind)) {
            storage->line_endings = kind;
            storage->line_endings_unset = false;
            status_listeners.fire();
        }
    });
}
