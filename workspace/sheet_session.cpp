/*
 * Turns an open sheet into a session map entry and rebuilds a sheet from one. On saving, a buffer
 * shared by several sheets is recorded once in the caller's table, and each sheet stores its index
 * there; its unsaved text is copied into the entry or left on the table's deferred list. Restoring
 * works in two steps over the same buffer: load_text_sheet_session builds the view and registers
 * load callbacks, and load_session_buffer gives the buffer its source and starts the load during
 * which those callbacks run. The helpers for text keep what is written in UTF-8, escaped for JSON
 * where the caller asks.
 */
#include "sheet_session.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "build_view_settings_stack.h"
#include "char_buffer.h"
#include "encoding.h"
#include "file_buffer_source.h"
#include "image_sheet.h"
#include "json.h"
#include "path.h"
#include "settings.h"
#include "sheet_text_control.h"
#include "syntax_finder.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "text_sheet_container_control.h"
#include "token_storage.h"
#include "ustring.h"
#include "work_queue.h"

namespace {

// Compared with TextBuffer::size(), and inclusive: a buffer of exactly this size still has its
// text kept.
std::atomic<int64_t> g_contents_limit{session_contents_limit};

// Inverse of joined_to for files below the base, so both must be given the same base for a path to
// come back unchanged.
std::string relative_to(substring base, const std::string& path) {
    if (base.empty())
        return path;
    return path_strip_prefix(base, substring(path)).to_string();
}

// A path that starts with '/' is taken as it is. That is how a file outside the base, written
// whole by relative_to, comes back without the base put in front.
std::string joined_to(substring base, const std::string& path) {
    if (base.empty() || (!path.empty() && path[0] == '/'))
        return path;
    return path_join(base, substring(path));
}

// Null both for a buffer without a source and for one whose source is of another kind; callers
// test for it before use.
FileBufferSource* file_source_of(const TextBuffer& b) {
    return dynamic_cast<FileBufferSource*>(b.source());
}

// Empty also for a buffer that does have a file source with no path: load_session_buffer makes
// such a source to carry the unsaved text of an untitled buffer.
std::string file_of(const TextBuffer& b) {
    FileBufferSource* f = file_source_of(b);
    return f ? f->path() : std::string();
}

// Looks up without inserting, unlike operator[]. The pointer leads into the object itself, so it
// is good only while that entry stays in the map.
const value* member(const value_object& o, const char* key) {
    auto it = o.find(substring(key));
    return it == o.end() ? nullptr : &it->second;
}

value_object settings_object(const SP<settings>& s) {
    return s ? s->to_map() : value_object();
}

// After a restore: a clean buffer whose file is gone closes its sheet; one holding unsaved text
// stays (its text exists nowhere else).
void check_file_still_there(weak_ref<text_sheet> self) {
    // The callback holds a weak reference, so the sheet may already be gone when the load ends.
    text_sheet* s = self.get_unsafe();
    TextBuffer* b = s ? s->buffer() : nullptr;
    if (!b)
        return;
    // Only a stat that found the file missing goes on; an untitled buffer, or a file in any other
    // state, leaves the sheet open.
    FileBufferSource* f = file_source_of(*b);
    if (!f || f->path().empty() || f->stat_state() != file_stat_missing)
        return;
    // The text of a scratch buffer does not count as unsaved here, so a dirty scratch buffer does
    // not hold its sheet open.
    if (b->is_dirty() && !b->scratch())
        return;
    // Closing here would remove the sheet inside its buffer's load callbacks.
    ui_work_queue.post_function(
        [self] {
            // Time passes before the queue runs this: the sheet may have closed, or the user may
            // have typed into it. Both are looked up again, and text typed meanwhile keeps the
            // sheet. The file's state is not asked a second time.
            text_sheet* s = self.get_unsafe();
            TextBuffer* b = s ? s->buffer() : nullptr;
            if (!b || (b->is_dirty() && !b->scratch()))
                return;
            if (sheet::handler* h = s->get_handler())
                h->on_file_missing(*s);
        },
        0);
}

// Code points as UTF-8 into `out` (room for 6 bytes each); returns the end.
char* encode_session_text(usubstring text, char* out, bool json_escaped) {
    static const char hex[] = "0123456789abcdef";
    for (const char32_t* p = text.begin; p != text.end; ++p) {
        char32_t c = *p;
        if (c < 0x80) {
            // Escaped are the quote, the backslash and the codes below 0x20; U+007F passes as a
            // plain byte. Without json_escaped each ASCII code is copied as one byte.
            if (!json_escaped || (c >= 0x20 && c != U'"' && c != U'\\')) {
                *out++ = static_cast<char>(c);
                continue;
            }
            *out++ = '\\';
            switch (c) {
            case U'\b':
                *out++ = 'b';
                break;
            case U'\t':
                *out++ = 't';
                break;
            case U'\n':
                *out++ = 'n';
                break;
            case U'\f':
                *out++ = 'f';
                break;
            case U'\r':
                *out++ = 'r';
                break;
            case U'"':
                *out++ = '"';
                break;
            case U'\\':
                *out++ = '\\';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[c >> 4];
                *out++ = hex[c & 15];
            }
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // A lone surrogate has no UTF-8 form. As U+FFFD it goes through the three-byte path
            // and gives EF BF BD, the same bytes the last branch writes for values above U+10FFFF.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xEF);
            *out++ = static_cast<char>(0xBF);
            *out++ = static_cast<char>(0xBD);
        }
    }
    return out;
}

} // namespace

// Walks the storage piece by piece and encodes through a fixed stack buffer, so no second copy of
// the whole range is made in between.
void append_session_text(const TextBuffer& buffer, int64_t begin, int64_t end, std::string& out,
                         bool json_escaped) {
    // A token holds at most 255 code points; longer pieces go through in parts.
    constexpr size_t part = 256;
    // 1536 bytes: the worst part is 256 control characters at six bytes each. Raising one number
    // without the other would let the encoder write past the end, as it does no bounds check.
    char bytes[part * 6];
    // Room for a text of plain characters at once: the string does not grow step by step.
    out.reserve(out.size() + size_t(std::max<int64_t>(0, end - begin)) + 64);
    buffer.storage().read_pieces(begin, end, [&](usubstring piece) {
        for (const char32_t* p = piece.begin; p != piece.end;) {
            // A piece of 600 code points is encoded as 256, 256 and 88. Cutting anywhere is fine,
            // since each code point is encoded on its own.
            const char32_t* q = p + std::min<size_t>(part, size_t(piece.end - p));
            char* e = encode_session_text(usubstring(p, q), bytes, json_escaped);
            out.append(bytes, size_t(e - bytes));
            p = q;
        }
    });
}

// append_json_string puts a quote at each end, and the copy drops both: a"b is quoted as six
// bytes, of which the inner four, a\"b, are appended. Empty input gives two quotes and appends
// nothing.
void append_session_bytes(substring utf8, std::string& out) {
    char_buffer quoted;
    append_json_string(quoted, utf8);
    out.append(quoted.data() + 1, quoted.size() - 2);
}

void append_restored_bytes(const ready_text& text, const char* begin, const char* end,
                           std::string& out) {
    // Escaping text that is escaped already would double its backslashes, so the flag decides
    // between a plain copy and the escaper.
    if (text.json_escaped)
        out.append(begin, end);
    else
        append_session_bytes(substring(begin, end), out);
}

// Prepares the settings for the parse; body_of later recognises by the mark which values stand for
// a kept body.
session_kept_texts::session_kept_texts() {
    strings.key = "contents";
    strings.over = session_kept_contents_bytes;
    // A mark no string of a session file can hold: it starts with a control character, which a
    // file holds only escaped, and carries a random part.
    std::random_device random;
    // Needs 18 bytes: twice eight hex digits, the dot and the terminator.
    char part[20];
    std::snprintf(part, sizeof part, "%08x%08x.", unsigned(random()), unsigned(random()));
    strings.mark = std::string("\x01kept.") + part;
}

const substring* session_kept_texts::body_of(const value& contents) const {
    if (!contents.is_string() || strings.bodies.empty())
        return nullptr;
    const std::string& s = contents.as_string();
    // Equal length is refused too: a mark without digits names no body.
    if (s.size() <= strings.mark.size() || s.compare(0, strings.mark.size(), strings.mark) != 0)
        return nullptr;
    size_t index = 0;
    for (size_t i = strings.mark.size(); i < s.size(); ++i) {
        // Stopping once the index has passed the number of bodies keeps the multiplication from
        // overflowing on a long run of digits. With 3 bodies, "999" gives 9 after the first digit
        // and is refused at the second.
        if (s[i] < '0' || s[i] > '9' || index > strings.bodies.size())
            return nullptr;
        index = index * 10 + size_t(s[i] - '0');
    }
    // The loop can end on an index that is too large, such as "12" with 3 bodies, hence this last
    // range check.
    return index < strings.bodies.size() ? &strings.bodies[index] : nullptr;
}

int64_t session_contents_limit_now() {
    return g_contents_limit.load();
}

void set_session_contents_limit_for_testing(int64_t limit) {
    g_contents_limit = limit;
}

// Uses the same limit as save_sheet_session, so a text reported here is one the session would not
// write. Sheets without a text buffer, and scratch buffers, give false.
bool sheet_text_too_large_to_keep(sheet& s) {
    auto* text = dynamic_cast<text_sheet*>(&s);
    TextBuffer* b = text ? text->buffer() : nullptr;
    return b && b->is_dirty() && !b->scratch() && b->size() > session_contents_limit_now();
}

// Each return of false comes before the first write to `entry` or `buffers`, so a sheet that is
// left out leaves no trace in either.
bool save_sheet_session(sheet& s, value_object& entry, substring base,
                        session_buffer_table& buffers, bool keep_contents) {
    if (auto* image = dynamic_cast<image_sheet*>(&s)) {
        entry["type"] = value::construct_from_cstring("image");
        entry["file"] = value::construct_from_string(relative_to(base, image->file_name()));
        return true;
    }
    auto* text = dynamic_cast<text_sheet*>(&s);
    TextBuffer* b = text ? text->buffer() : nullptr;
    if (!b)
        return false;
    std::string file = file_of(*b);
    bool has_file = !file.empty();
    bool keep = keep_contents && b->size() <= session_contents_limit_now();
    // With neither a file to reopen nor text to keep, there would be nothing to restore.
    if (!has_file && !keep)
        return false;

    entry["type"] = value::construct_from_cstring("text");
    settings view_state;
    text->view()->save_state(view_state, false);
    entry["settings"] = value::construct_object_move(view_state.to_map());

    // Keyed by the buffer's address: a second sheet on the same buffer finds the number here and
    // skips writing the buffer again.
    auto found = buffers.index.find(b);
    int32_t index;
    if (found != buffers.index.end()) {
        index = found->second;
    } else {
        // The place the entry will take when it is pushed at the end of this branch: with two
        // entries present, the new one gets 2. Nothing else may be pushed in between.
        index = static_cast<int32_t>(buffers.entries.size());
        buffers.index[b] = index;
        value_object e;
        if (has_file)
            e["file"] = value::construct_from_string(relative_to(base, file));
        // A text still loading is not all in its buffer yet: a restored unsaved text is written
        // from where it waits for its load (it exists nowhere else), a file's is not kept.
        ready_text restored;
        if (b->loading())
            if (FileBufferSource* f = file_source_of(*b))
                restored = f->loading_contents();
        // A file still being read from disk yields no restored text and so stores no contents,
        // only its path; a clean buffer stores none unless it is a scratch buffer.
        if (keep && (!b->loading() || restored) && (text->is_dirty() || b->scratch())) {
            // The empty string holds the place until the caller fills entry `index`; the SP in the
            // list keeps the buffer alive for that long.
            if (buffers.deferred) {
                e["contents"] = value::construct_from_cstring("");
                buffers.deferred->push_back({index, SP<TextBuffer>(b), restored});
            } else if (restored.json_escaped) {
                // The value must hold plain text. Escapes left in it would be taken for part of
                // the text.
                std::string contents;
                json_unescape_some(restored.bytes.begin, restored.bytes.end, SIZE_MAX, contents);
                e["contents"] = value::construct_from_string_move(std::move(contents));
            } else if (restored) {
                e["contents"] = value::construct_from_string(restored.bytes.to_string());
            } else {
                std::string contents;
                append_session_text(*b, 0, b->size(), contents, false);
                e["contents"] = value::construct_from_string_move(std::move(contents));
            }
            // Size and time go along with unsaved text only; load_session_buffer hands them back
            // to the source, so that it knows which state of the file the text was based on.
            if (has_file) {
                const file_info& info = file_source_of(*b)->get_file_info();
                e["file_size"] = value::construct_int(info.size);
                e["file_write_time"] = value::construct_int(info.modification_time);
            }
        }
        SP<settings> properties = make_sp<settings>();
        b->write_properties(properties);
        e["settings"] = value::construct_object_move(settings_object(properties));
        buffers.entries.push_back(value::construct_object_move(std::move(e)));
    }
    entry["buffer"] = value::construct_int(index);
    // Repeated on the sheet although the buffer entry has it too: load_text_sheet_session picks
    // the syntax from it without seeing the buffer entry.
    if (has_file)
        entry["file"] = value::construct_from_string(relative_to(base, file));
    return true;
}

SP<sheet> load_image_sheet_session(const value_object& entry, substring base,
                                   async_file_system* files, file_watcher* watcher) {
    // `files` is dereferenced for the new sheet and so is tested first; the watcher is passed on
    // as the pointer it is.
    const value* file = member(entry, "file");
    if (!files || !file || !file->is_string() || file->as_string().empty())
        return nullptr;
    return make_sp<image_sheet>(*files, watcher, joined_to(base, file->as_string()));
}

// The order matters: the syntax is needed for the settings layer, the layer for the text control,
// and the control creates the view that takes the saved state.
void load_text_sheet_session(text_sheet& s, const value_object& entry, substring base,
                             const std::map<int32_t, SP<TextBuffer>>& buffers) {
    // Sheets that name the same index get the same buffer, which restores the sharing they were
    // saved with.
    SP<TextBuffer> b;
    if (const value* v = member(entry, "buffer"); v && v->is_integer()) {
        auto it = buffers.find(static_cast<int32_t>(v->as_int64()));
        if (it != buffers.end())
            b = it->second;
    }
    if (!b)
        b = s.environment().create_buffer();

    std::string file;
    if (const value* v = member(entry, "file"); v && v->is_string())
        file = joined_to(base, v->as_string());
    // A syntax saved with the view wins, then the one found for the file name, then plain text. A
    // saved but empty name does not count and leaves the file's syntax in place.
    SyntaxFinder& finder = s.environment().syntax_finder();
    std::string syntax =
        file.empty() ? std::string() : finder.syntax_for_file_name(substring(file));
    const value* state = member(entry, "settings");
    if (state && !state->is_object())
        state = nullptr;
    if (state) {
        const value* inner = member(state->as_object(), "settings");
        if (inner && inner->is_object())
            if (const value* named = member(inner->as_object(), "syntax");
                named && named->is_string() && !named->as_string().empty())
                syntax = named->as_string();
    }
    if (syntax.empty())
        syntax = plain_text_syntax_path;

    SP<settings> layer = make_sp<settings>();
    build_view_settings_stack(*layer, substring(syntax), s.loader(), s.project_layer(),
                              s.distraction_free_layer());
    s.create_text_control(b, layer);
    weak_ref<text_sheet> self(&s);
    // The scroll position and the selection come back when the text has loaded; a view that has
    // not been laid out by then would place them against a size of nothing.
    b->add_load_first_callback(&s, [self] {
        // Both lookups can fail by the time the load ends: the sheet may be gone, or may have no
        // view.
        text_sheet* sheet = self.get_unsafe();
        SP<TextBufferView> shown = sheet ? sheet->view() : nullptr;
        if (shown && shown->viewport_size.x == 0 && shown->viewport_size.y == 0 &&
            sheet->container() && sheet->container()->get_window())
            sheet->container()->run_pending_layout();
    });
    if (state) {
        SP<settings> saved = make_sp<settings>();
        saved->assign_map(state->as_object());
        s.view()->restore_state(saved);
    } else {
        // The layer was filled before the control existed, so without a state to restore it is
        // announced explicitly.
        layer->notify_changed();
    }
    s.refresh_tab_state();
    b->add_load_callback(&s, [self] { check_file_still_there(self); });
}

// An entry that is no object returns before the buffer is touched: no load starts and no load
// callbacks are fired from here.
void load_session_buffer(TextBuffer& buffer, const value& entry, substring base,
                         const session_kept_texts* kept) {
    if (!entry.is_object())
        return;
    const value_object& o = entry.as_object();
    SP<settings> properties;
    // Read ahead of the other properties because the source takes it at construction; it stays 0
    // when no encoding is named.
    int32_t encoding = 0;
    if (const value* v = member(o, "settings"); v && v->is_object()) {
        properties = make_sp<settings>();
        properties->assign_map(v->as_object());
        substring name;
        if (properties->get_string("encoding", name))
            encoding = static_cast<int32_t>(encoding_from_name(name));
    }
    // Stays null without a path. Unsaved text then gets a source with an empty path, and an entry
    // with neither ends with no source at all.
    std::unique_ptr<FileBufferSource> source;
    if (const value* v = member(o, "file"); v && v->is_string() && !v->as_string().empty())
        source = std::make_unique<FileBufferSource>(joined_to(base, v->as_string()), encoding);
    const value* contents = member(o, "contents");
    bool has_contents = contents && contents->is_string();
    if (has_contents) {
        if (!source)
            source = std::make_unique<FileBufferSource>(std::string(), encoding);
        // A kept body points into the session file's bytes, so their owner is handed over with it
        // to keep them in memory until the source has read them.
        if (const substring* body = kept ? kept->body_of(*contents) : nullptr)
            source->set_escaped_contents(kept->owner, *body);
        else
            source->set_contents(contents->str());
        const value* size = member(o, "file_size");
        const value* time = member(o, "file_write_time");
        // Both numbers must be present, and the source needs a path: for an untitled text they
        // would describe no file.
        if (size && size->is_integer() && time && time->is_integer() && !source->path().empty()) {
            file_info info;
            info.size = size->as_int64();
            info.modification_time = time->as_int64();
            // The flag is false only for the pair -1 and -1; a size of 0 with a time of -1 still
            // passes true.
            source->set_file_info(!(info.size == -1 && info.modification_time == -1), info);
        }
    }
    // Applied before the load starts, so the buffer has its properties by the time the load
    // callbacks run.
    if (properties)
        buffer.read_properties(properties);
    // Nothing will be read, so no load would ever end; firing the callbacks by hand lets the
    // sheets waiting on this buffer finish their restore.
    if (!source) {
        buffer.fire_load_callbacks();
        return;
    }
    buffer.load_from_source(std::move(source));
    // An unsaved text is modified from the start, not only once it has loaded: a big one takes
    // seconds, and its tab and the window's title show the mark all that time.
    if (has_contents)
        buffer.mark_dirty();
}
