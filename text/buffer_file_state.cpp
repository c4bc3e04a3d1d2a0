// What a TextBuffer knows about its file and its settings: applying settings, the source with
// loading, cancelling, reloading and resetting, saving, the name shown for the buffer, and the
// properties kept in a session. The reading is file_load_job.cpp's and the writing
// file_saver.cpp's; this file decides when they happen and what the buffer does around them.

#include <algorithm>
#include <tuple>
#include <utility>

#include "buffer_source.h"
#include "clock.h"
#include "encoding.h"
#include "file_buffer_source.h"
#include "file_load_job.h"
#include "file_saver.h"
#include "line_ending.h"
#include "log.h"
#include "named_event.h"
#include "notification_manager.h"
#include "path.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_digest.h"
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
// `syntax` replaces the current one's syntax when given (the one its text still waits for).
std::unique_ptr<TokenStorage> fresh_storage_like(const TokenStorage& old,
                                                 SyntaxLexer* syntax = nullptr) {
    auto fresh = std::make_unique<TokenStorage>(SP<SyntaxLexer>(syntax ? syntax : old.syntax()),
                                                SP<StyleCache>(old.styler()));
    if (fresh->line_endings_unset)
        fresh->line_endings = old.line_endings;
    fresh->default_encoding = old.default_encoding;
    return fresh;
}

// Code points compared per step when a reload looks for what changed.
constexpr int64_t compare_window = int64_t{1} << 16;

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
        buffer.set_read_only(true);
        show_error("Unable to read " + source.path() + ": " + defect.error_text +
                   ". Only the first " + std::to_string(defect.byte_offset) +
                   " bytes were loaded; the buffer is read-only.");
        return;
    case load_defect_lossy_decode:
        show_error(source.path() + " is not valid " +
                   encoding_name(static_cast<encoding_id>(buffer.storage().encoding)) +
                   ": bytes from offset " + std::to_string(defect.byte_offset) +
                   " on could not be decoded and were replaced. Saving will ask before "
                   "overwriting the file.");
        return;
    }
}

// The number of code points, at most `limit`, that `storage` from `from` on and `text` start
// with alike.
int64_t common_prefix(const TokenStorage& storage, int64_t from, usubstring text, int64_t limit) {
    int64_t common = 0;
    bool differs = false;
    for (int64_t start = 0; start < limit && !differs; start += compare_window) {
        storage.read_pieces(
            from + start, from + std::min(limit, start + compare_window), [&](usubstring piece) {
                if (differs)
                    return;
                auto mismatch = std::mismatch(piece.begin, piece.end, text.begin + common);
                common += mismatch.first - piece.begin;
                differs = mismatch.first != piece.end;
            });
    }
    return common;
}

// The number of code points, at most `limit`, that `storage` up to `end` and `text` end with
// alike.
int64_t common_suffix(const TokenStorage& storage, int64_t end, usubstring text, int64_t limit) {
    int64_t common = 0;
    ustring window;
    while (common < limit) {
        int64_t count = std::min(compare_window, limit - common);
        window.clear();
        storage.read_pieces(end - common - count, end - common,
                            [&](usubstring piece) { window.append(piece.begin, piece.end); });
        const char32_t* ours = window.data() + window.size();
        const char32_t* theirs = text.end - common;
        int64_t same = 0;
        while (same < count && ours[-1 - same] == theirs[-1 - same])
            ++same;
        common += same;
        if (same < count)
            break;
    }
    return common;
}

// Fills an empty storage with `text` as a load of it would: in pieces ending at a line feed,
// as plain text when it is large.
void fill_storage(TokenStorage& storage, const ustring& text) {
    const bool plain = static_cast<int64_t>(text.size()) > TokenStorage::plain_text_threshold;
    const size_t piece = 0x8000;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.size();
        if (end - start > piece) {
            size_t lf = text.find(U'\n', start + piece);
            end = lf == ustring::npos ? text.size() : lf + 1;
        }
        if (plain)
            storage.begin_plain_text();
        storage.insert(storage.size(), usubstring(text.data() + start, text.data() + end));
        start = end;
    }
}

} // namespace

void TextBuffer::apply_settings(const SP<settings>& layer) {
    if (!layer)
        return;
    const settings& s = *layer;
    substring text;
    if (s.get_string("fallback_encoding", text))
        m_fallback_encoding = encoding_from_name(text);
    if (s.get_string("word_separators", text))
        m_word_separators = substring_to_ustring(text);
    // A missing selector keeps the storage's own (comments, strings and prose).
    std::string selector = m_storage->spelling_selector_text();
    if (s.get_string("spelling_selector", text))
        selector.assign(text.begin, text.size());
    // Without a spelling manager the settings name no checker: one given to the storage directly
    // stays.
    SP<SpellChecker> checker(m_storage->spell_checker());
    if (m_spelling) {
        checker = nullptr;
        if (read_bool_or(s, "spell_check", false)) {
            substring dictionary("Packages/Language - English/en_US.dic");
            s.get_string("dictionary", dictionary);
            checker = m_spelling->dictionary(dictionary);
        }
    }
    m_storage->set_spelling(std::move(checker), substring(selector));
    m_bracket_kinds =
        (read_bool_or(s, "match_brackets_parens", true) ? bracket_round : bracket_kinds_none) |
        (read_bool_or(s, "match_brackets_square", false) ? bracket_square : bracket_kinds_none) |
        (read_bool_or(s, "match_brackets_braces", false) ? bracket_brace : bracket_kinds_none) |
        (read_bool_or(s, "match_brackets_angle", false) ? bracket_angle : bracket_kinds_none);
    s.get_bool("auto_indent", m_auto_indent);
    s.get_bool("smart_indent", m_smart_indent);
    s.get_bool("indent_to_bracket", m_indent_to_bracket);
    s.get_bool("trim_automatic_white_space", m_trim_automatic_white_space);
    s.get_bool("translate_tabs_to_spaces", m_translate_tabs_to_spaces);
    s.get_bool("use_tab_stops", m_use_tab_stops);
    s.get_int("tab_size", m_tab_size);
    m_tab_size = std::clamp(m_tab_size, 1, 1024);
    if (m_storage->line_endings_unset) {
        substring name;
        s.get_string("default_line_ending", name);
        // A missing or unknown name ("system" among them) is this platform's own ending.
        line_ending_kind kind = line_ending_unix;
        line_ending_from_name(name, kind);
        m_storage->line_endings = kind;
    }
    substring encoding;
    s.get_string("default_encoding", encoding);
    m_storage->default_encoding = encoding_from_name(encoding);
}

void TextBuffer::set_source(std::unique_ptr<BufferSource> new_source) {
    // The running load belongs to the source being dropped: left running, the buffer would stay
    // "loading" with nothing that could finish or cancel it.
    if (new_source.get() != m_source.get())
        cancel_load();
    m_source = std::move(new_source);
    m_source_changed_listeners.fire();
}

void TextBuffer::load_from_source(std::unique_ptr<BufferSource> new_source) {
    reset(false);
    m_source = std::move(new_source);
    m_loading = true;
    m_load_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    // A text read anew is read for the syntax it waits for, not for the stand-in.
    m_source->start_load(*this, fresh_storage_like(*m_storage, syntax_to_follow()));
    m_source_changed_listeners.fire();
}

void TextBuffer::cancel_load() {
    if (!m_loading || !m_source)
        return;
    m_source->cancel_load();
    // A reload in place has not touched the text: it is still whole.
    if (!m_reload_in_place)
        m_source->mark_load_cut_short();
    m_load_start_time = 0;
    m_loading = false;
    m_reload_in_place = false;
    m_undo.pending_revert = nullptr;
}

void TextBuffer::finish_load(std::unique_ptr<TokenStorage> loaded) {
    // With "--debug", when each file's text arrived (seconds since the process started).
    if (debug_logging() && loaded && m_source)
        log_line() << "file loaded: " << seconds_since_process_start() << " " << m_source->path();
    m_loading = false;
    m_load_start_time = 0;
    bool loaded_text = loaded != nullptr;
    if (loaded) {
        // A syntax chosen from the first line while the file was read: the styles resolved per
        // scope belong to the old syntax's scopes. The reader leaves the shared styler alone;
        // it is cleared here, on the UI thread.
        if (loaded->syntax() != m_storage->syntax() && loaded->styler())
            loaded->styler()->clear_scope_cache();
        // The views' renderers keep layouts in the storage that goes: they are released while
        // it still lives, and new ones are made over the loaded text.
        for (TextBufferView* v : m_views)
            v->renderer = nullptr;
        // The spelling the settings chose stays with the text.
        loaded->set_spelling(SP<SpellChecker>(m_storage->spell_checker()),
                             substring(m_storage->spelling_selector_text()));
        loaded->set_deferred_lexing(m_storage->deferred_lexing());
        // A text that came with its own syntax waits for none.
        if (loaded->syntax() != m_plain_text_syntax.get())
            m_syntax_to_follow = nullptr;
        m_storage = std::move(loaded);
        m_pending_modification.changed = true;
        m_pending_modification.whole = true;
        for (TextBufferView* v : std::vector<TextBufferView*>(m_views))
            v->reset_renderer();
    }

    // Only the entry this load's reload made is completed: another "revert" entry belongs to an
    // earlier reload whose text is already in it.
    bool completed_revert = false;
    if (const UndoEntry* revert = std::exchange(m_undo.pending_revert, nullptr)) {
        UndoChange change;
        change.region = SelectionRegion(0, m_storage->size());
        completed_revert = m_undo.undo_stack.append_change(revert, std::move(change));
        if (completed_revert)
            m_undo.clean_count = m_undo.undo_stack.text_entry_count();
    }
    bool read_failed = m_source && m_source->last_load_defect().kind == load_defect_read_failed;
    if (read_failed) {
        if (!m_read_only_before_failed_read)
            m_read_only_before_failed_read = m_read_only;
    } else if (loaded_text && m_read_only_before_failed_read) {
        // The whole file is in the buffer again: only the failed read had made it read-only.
        m_read_only = *m_read_only_before_failed_read;
        m_read_only_before_failed_read.reset();
    }
    if (m_source && m_source->path().empty())
        m_source.reset();
    if (m_source)
        report_load_defect(*this, *m_source);
    fire_load_callbacks();
    if (completed_revert)
        fire_modified();
    m_status_listeners.fire();
}

void TextBuffer::fire_load_callbacks() {
    m_load_first_callbacks.fire();
    m_load_callbacks.fire();
    m_load_first_callbacks.clear();
    m_load_callbacks.clear();
}

void TextBuffer::reset(bool notify) {
    cancel_load();
    m_source.reset();
    clear_undo_history();
    for (TextBufferSelection* state : m_selection_states) {
        state->selection = RegionSet(SelectionRegion(0, 0));
        state->regions.clear();
    }
    m_undo.glue_armed = false;
    if (m_storage->size() == 0)
        return;
    note_modification(0, m_storage->size(), usubstring());
    m_storage->replace(0, m_storage->size(), usubstring());
    if (notify) {
        fire_modified();
        m_selection_modified_listeners.fire();
    }
}

void TextBuffer::reload() {
    if (!m_source || m_loading || m_undo.edit_depth != 0)
        return;
    log_line() << "reloading " << m_source->path();
    if (size() == 0) {
        reload_whole();
        return;
    }
    // The text stays while the file is read; finish_reload replaces what changed.
    m_reload_in_place = true;
    m_loading = true;
    m_load_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    m_source->start_load(*this, fresh_storage_like(*m_storage));
}

void TextBuffer::finish_reload(std::unique_ptr<TokenStorage> loaded, ustring text) {
    // A file read against the buffer's digest holds only the changed part of the file, and the
    // start before it was found equal to the buffer's.
    int64_t text_offset = 0;
    int64_t known_suffix = 0;
    if (auto* file = dynamic_cast<FileBufferSource*>(m_source.get()))
        std::tie(text_offset, known_suffix) = file->take_reload_range();
    m_reload_in_place = false;
    m_loading = false;
    m_load_start_time = 0;
    if (text_offset < 0 || text_offset > size()) {
        // The start the reader dropped was not the buffer's after all: read the file again.
        text.clear();
        text.shrink_to_fit();
        loaded.reset();
        reload_whole();
        return;
    }
    // The end the digests call unchanged is kept only where it is the same text.
    if (known_suffix < 0 || known_suffix > static_cast<int64_t>(text.size()) ||
        known_suffix > size() - text_offset ||
        !storage_text_equals(
            *m_storage, size() - known_suffix,
            usubstring(text.data() + text.size() - known_suffix, text.data() + text.size())))
        known_suffix = 0;
    const bool defect = m_source && m_source->last_load_defect().kind != load_defect_none;
    // What a plain edit of the text cannot stand for replaces the whole text, as a load does: a
    // file that could not be opened or decoded whole, a first line that chose another syntax, or
    // a buffer that a failed read made read-only.
    if (!m_source || !loaded || defect || loaded->syntax() != m_storage->syntax() ||
        m_read_only_before_failed_read) {
        if (loaded && text_offset != 0) {
            // The reader kept the file's text from text_offset on; the start is the buffer's.
            ustring whole;
            whole.reserve(static_cast<size_t>(text_offset) + text.size());
            auto append = [&whole](usubstring piece) { whole.append(piece.begin, piece.end); };
            m_storage->read_pieces(0, text_offset, append);
            whole.append(text);
            text = std::move(whole);
        }
        if (loaded)
            fill_storage(*loaded, text);
        text.clear();
        text.shrink_to_fit();
        begin_whole_revert();
        finish_load(std::move(loaded));
        return;
    }
    // The text read lies between what was found equal: [text_offset, size() - known_suffix) of
    // the buffer's text is what it may replace.
    const int64_t old_end = size() - known_suffix;
    usubstring read(text.data(), text.data() + text.size() - known_suffix);
    const int64_t limit =
        std::min<int64_t>(old_end - text_offset, static_cast<int64_t>(read.size()));
    int64_t prefix = common_prefix(*m_storage, text_offset, read, limit);
    int64_t suffix = common_suffix(*m_storage, old_end, read, limit - prefix);
    usubstring replacement(read.begin + prefix, read.end - suffix);
    prefix += text_offset;
    suffix += known_suffix;
    if (static_cast<int64_t>(replacement.size()) > TokenStorage::plain_text_threshold) {
        // Too much changed to be lexed at once: the file is loaded again as a new text, read on
        // the reader thread and lexed as it is shown.
        text.clear();
        text.shrink_to_fit();
        loaded.reset();
        reload_whole();
        return;
    }

    m_storage->encoding = loaded->encoding;
    m_storage->line_endings = loaded->line_endings;
    m_storage->line_endings_unset = loaded->line_endings_unset;
    loaded.reset();
    m_undo.glue_armed = false;
    begin_edit("revert");
    bool was_read_only = std::exchange(m_read_only, false);
    SelectionRegion middle(prefix, size() - suffix);
    replace(middle, replacement, true);
    m_read_only = was_read_only;
    end_edit(false, true);
    m_undo.clean_count = m_undo.undo_stack.text_entry_count();
    text.clear();
    text.shrink_to_fit();
    if (m_source && m_source->path().empty())
        m_source.reset();
    fire_load_callbacks();
    m_status_listeners.fire();
}

void TextBuffer::reload_whole() {
    begin_whole_revert();
    m_loading = true;
    m_load_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    m_source->start_load(*this, fresh_storage_like(*m_storage, syntax_to_follow()));
}

void TextBuffer::begin_whole_revert() {
    // The reload is its own undo step, also on a read-only buffer (whose text it replaces all
    // the same) and on an empty one (undoing it empties the buffer again).
    m_undo.glue_armed = false;
    if (size() > 0) {
        begin_edit("revert");
        bool was_read_only = std::exchange(m_read_only, false);
        SelectionRegion all(0, size());
        erase(all);
        m_read_only = was_read_only;
        end_edit(false, false);
    } else {
        commit_parked();
        m_undo.undo_stack.push(new_entry("revert", clock_now_ms()));
    }
    m_undo.pending_revert = &m_undo.undo_stack.back();
    m_undo.clean_count = m_undo.undo_stack.text_entry_count();
}

bool TextBuffer::save(encoding_id encoding, const save_options& options, std::string* message,
                      save_error_kind* error_kind) {
    std::string local_message;
    save_error_kind local_kind = save_error_none;
    std::string& out_message = message ? *message : local_message;
    save_error_kind& out_kind = error_kind ? *error_kind : local_kind;
    out_message.clear();
    out_kind = save_error_none;
    if (m_loading)
        return false;

    m_pre_save_listeners.fire();
    encoding_id old_encoding = m_storage->encoding;
    if (!m_source) {
        // Nothing was written: the text stays as unsaved as it was.
        m_undo.glue_armed = false;
        return false;
    }

    const load_defect& defect = m_source->last_load_defect();
    if (defect.kind != load_defect_none && !options.overwrite_incomplete) {
        out_message = defect.kind == load_defect_read_failed
                          ? m_source->path() + " could not be read completely; saving would cut "
                                               "it short"
                          : m_source->path() + " was not decoded without loss; saving would "
                                               "replace the bytes that could not be decoded";
        out_kind = save_error_incomplete_load;
        return false;
    }

    std::shared_ptr<text_digest> digest;
    bool ok = token_storage_write_file(*m_storage, m_source.get(), encoding, options, out_message,
                                       out_kind, &digest);
    m_undo.glue_armed = false;
    if (ok) {
        m_undo.clean_count = m_undo.undo_stack.text_entry_count();
        m_source->clear_load_defect();
        // The file now holds this text: the next change made outside is compared against it.
        if (auto* file = dynamic_cast<FileBufferSource*>(m_source.get()); file && digest)
            file->set_text_digest(std::move(digest), *this);
        m_post_save_listeners.fire();
    }
    if (m_storage->encoding != old_encoding)
        m_status_listeners.fire();
    if (ok && m_source) {
        value_object args;
        args["file"] = value::construct_from_string(m_source->path());
        value event = value::construct_object_move(std::move(args));
        ui_work_queue.post_function(
            [event = std::move(event)] { emit_named_event("did_write_file", event); }, 0);
    }
    return ok;
}

std::string TextBuffer::display_name(display_name_flags flags) const {
    std::string result;
    if (!m_source || m_source->path().empty()) {
        result = (flags & display_name_buffer_name) && !m_name.empty() ? m_name
                                                                       : std::string("untitled");
    } else if (flags & display_name_native_path) {
        result = to_native_path(substring(m_source->path()));
    } else if (flags & display_name_full_path) {
        result = m_source->path();
    } else {
        result = m_source->name();
    }
    if ((flags & display_name_dirty_mark) && is_dirty() && !m_scratch)
        result += " \u2022";
    if ((flags & display_name_encoding) && m_storage->encoding != 0)
        result +=
            std::string(" (") + encoding_name(static_cast<encoding_id>(m_storage->encoding)) + ")";
    return result;
}

void TextBuffer::write_properties(const SP<settings>& properties) const {
    if (!properties)
        return;
    properties->set("buffer_size", value::construct_int(size()));
    if (!m_name.empty())
        properties->set("name", value::construct_from_string(m_name));
    if (m_read_only)
        properties->set("read_only", value::construct_from_bool(true));
    if (m_scratch)
        properties->set("scratch", value::construct_from_bool(true));
    if (m_storage->encoding != 0)
        properties->set("encoding", value::construct_from_cstring(encoding_name(
                                        static_cast<encoding_id>(m_storage->encoding))));
    properties->set("line_ending", value::construct_from_cstring(line_ending_name(
                                       static_cast<line_ending_kind>(m_storage->line_endings))));
}

void TextBuffer::read_properties(const SP<settings>& properties) {
    if (!properties)
        return;
    substring text;
    if (properties->get_string("name", text))
        m_name = text.to_string();
    m_scratch = false;
    properties->get_bool("scratch", m_scratch);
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
        if (!m_source || m_source->last_load_defect().kind != load_defect_read_failed) {
            m_read_only = false;
            properties->get_bool("read_only", m_read_only);
        }
        substring ending;
        line_ending_kind kind;
        if (properties->get_string("line_ending", ending) && line_ending_from_name(ending, kind)) {
            m_storage->line_endings = kind;
            m_storage->line_endings_unset = false;
            m_status_listeners.fire();
        }
    });
}

void TextBuffer::follow_syntax(SP<SyntaxLexer> syntax) {
    if (m_storage->syntax() != m_plain_text_syntax.get())
        return;
    m_syntax_to_follow = std::move(syntax);
    // With "--debug": this text is shown uncoloured until a "file syntax: " line follows.
    if (debug_logging() && m_source)
        log_line() << "file syntax follows: " << seconds_since_process_start() << " "
                   << m_source->path();
}

SyntaxLexer* TextBuffer::syntax_to_follow() const {
    return m_syntax_to_follow && m_storage->syntax() == m_plain_text_syntax.get()
               ? m_syntax_to_follow.get()
               : nullptr;
}

void TextBuffer::adopt_compiled_syntax(SP<SyntaxLexer> syntax) {
    if (!syntax || syntax != m_syntax_to_follow)
        return;
    // The text is being read again: the syntax is taken once the load has ended.
    if (m_loading) {
        SyntaxLexer* owner = syntax.get();
        add_load_callback(owner,
                          [this, syntax = std::move(syntax)] { adopt_compiled_syntax(syntax); });
        return;
    }
    const bool waiting = syntax_to_follow() != nullptr;
    m_syntax_to_follow = nullptr;
    if (!waiting)
        return;
    m_storage->set_syntax(std::move(syntax));
    // With "--debug", when a text that came before its syntax was lexed with it.
    if (debug_logging() && m_source)
        log_line() << "file syntax: " << seconds_since_process_start() << " " << m_source->path();
    for (TextBufferView* v : std::vector<TextBufferView*>(m_views)) {
        v->reset_renderer();
        v->changed_listeners.fire();
    }
    m_status_listeners.fire();
}
