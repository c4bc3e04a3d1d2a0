#pragma once
// Sheet session entries: what one sheet of a window writes into the window's session map, and how
// a sheet is rebuilt from it. An image sheet writes {"type": "image", "file"}. A text sheet writes
// {"type": "text", "settings": the view's state, "buffer": an index into the window's "buffers"
// array, "file"}; its buffer is written once into "buffers" however many sheets show it: {"file",
// "contents" (the unsaved text, only when the session keeps it), "file_size" and "file_write_time"
// (the file as the buffer last saw it), "settings" (the buffer's properties)}.
//
// Paths are written relative to a base folder when they lie under it and joined to it when read;
// with an empty base they stand as written.
//
// A buffer over session_contents_limit characters never has its text written: an untitled one is
// left out with its sheet, a file-backed one keeps only its path. Such a buffer cannot survive a
// quit that keeps unsaved text, so the window asks about it as without hot exit.
//
// UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_buffer_source.h"
#include "json.h"
#include "ref_counted.h"
#include "substring.h"
#include "value.h"

class TextBuffer;
class sheet;
class text_sheet;

constexpr int64_t session_contents_limit = 33554432;
// The limit in force: session_contents_limit unless a test lowered it.
int64_t session_contents_limit_now();
void set_session_contents_limit_for_testing(int64_t limit);

// A buffer whose unsaved text the writer left for later: its entry's "contents" is empty until
// the caller fills it (the auto-save copies a large text in slices between frames).
struct deferred_contents {
    int32_t buffer_index = 0;
    SP<TextBuffer> buffer;
    // The restored text the buffer is still loading, as the session gave it (UTF-8, or escaped as
    // the session file held it): the text to write instead of the buffer's, which holds none of
    // it yet.
    ready_text restored;
};

// A session file's long "contents" (over session_kept_contents_bytes in the file), kept escaped
// in the file's bytes (`owner`) instead of unescaped by the parse: a buffer restored from one
// unescapes and decodes it on its reader thread, as a load does.
constexpr size_t session_kept_contents_bytes = 65536;
struct session_kept_texts {
    std::shared_ptr<const void> owner;
    json_kept_strings strings;
    // Sets the key, the size and a random mark for a parse.
    session_kept_texts();
    // The body a value read for "contents" stands for, or null when it is a text of its own.
    const substring* body_of(const value& contents) const;
};

// The buffers written so far by one window's write, by index.
struct session_buffer_table {
    std::vector<value> entries;
    std::map<const TextBuffer*, int32_t> index;
    // When set, unsaved texts are not copied but listed here.
    std::vector<deferred_contents>* deferred = nullptr;
};

// Appends the buffer's code points between `begin` and `end` to `out` as a session stores them:
// UTF-8, a code point UTF-8 cannot hold (a surrogate, a value above U+10FFFF) as U+FFFD. With
// `json_escaped`, as they stand between the quotes of a JSON string (the escapes of
// append_json_string), so that a writer can put them into the file as they are.
void append_session_text(const TextBuffer& buffer, int64_t begin, int64_t end, std::string& out,
                         bool json_escaped);
// Appends UTF-8 bytes as they stand between the quotes of a JSON string (append_json_string's
// escapes, which touch only ASCII bytes: a text may be cut anywhere and escaped in parts).
void append_session_bytes(substring utf8, std::string& out);
// Appends bytes `begin`..`end` of a restored text as they stand between the quotes of a JSON
// string: UTF-8 escaped (append_session_bytes), an escaped text as it is (its parts, written one
// after another, give its escapes back whole).
void append_restored_bytes(const ready_text& text, const char* begin, const char* end,
                           std::string& out);

// Fills `entry` for the sheet; false when the sheet is left out of the session (a sheet that is
// neither a text nor an image sheet, an untitled buffer whose text is not kept).
bool save_sheet_session(sheet& s, value_object& entry, substring base,
                        session_buffer_table& buffers, bool keep_contents);

// Whether a quit that keeps unsaved text would lose this sheet's text: a dirty buffer over the
// limit.
bool sheet_text_too_large_to_keep(sheet& s);

// An image sheet for its entry's "file" (joined to the base), reading through `files`; null when
// the entry names no file or there is no file system for pictures.
SP<sheet> load_image_sheet_session(const value_object& entry, substring base,
                                   class async_file_system* files, class file_watcher* watcher);

// Rebuilds a text sheet from its entry over the buffers of the window's restore (index ->
// buffer; a missing index gets a new empty buffer). The buffer's own load is started separately
// (load_session_buffer). Registers the check that closes the sheet when its clean file is gone.
void load_text_sheet_session(text_sheet& s, const value_object& entry, substring base,
                             const std::map<int32_t, SP<TextBuffer>>& buffers);

// Gives the buffer its source from its entry and starts the load: the file, or the unsaved text
// (then the buffer counts as modified). A "contents" the parse kept escaped is found in `kept`.
void load_session_buffer(TextBuffer& buffer, const value& entry, substring base,
                         const session_kept_texts* kept = nullptr);
