#pragma once
// Where a buffer's text comes from and goes to.
//
// A `BufferSource` fills a fresh TokenStorage for a buffer (on a reader thread or synchronously)
// and opens the stream a save writes to. `FileBufferSource` (file_buffer_source.h) is the one
// implementation; the buffer owns its source.
//
// A source also remembers whether its last load gave the buffer the file's exact content. A read
// that failed in the middle of the file, or bytes that the encoding could not decode (replaced by
// "?" or dropped), leave a buffer whose text is not the file: saving it as it is would replace the
// file's bytes without the user knowing. Such a buffer is saved only with the user's agreement
// (`save_options::overwrite_incomplete`).
//
// UI thread only, except where a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class OutStream;
class TextBuffer;
class TokenStorage;

// Why a save failed: the kind tells the caller what it may offer the user.
enum save_error_kind : int32_t {
    save_error_none = 0,
    // The target is write-protected or access was denied (EACCES, EPERM, EROFS): the sheet may
    // offer to overwrite it (`save_options::overwrite_protected`).
    save_error_permission = 1,
    // The target is a symbolic link that cannot be written through (a loop).
    save_error_symlink = 3,
    // Anything else; the message carries the system's text.
    save_error_other = 4,
    // The buffer does not hold the file's exact content (see load_defect): the sheet may ask the
    // user and save again with `save_options::overwrite_incomplete`.
    save_error_incomplete_load = 5,
};

struct save_options {
    // Write a temporary file beside the target and rename it over the target ("atomic_save").
    bool atomic = true;
    // The user agreed to overwrite a write-protected file.
    bool overwrite_protected = false;
    // The user agreed to replace a file whose content the buffer could not read exactly.
    bool overwrite_incomplete = false;
    // fsync the file (and, when atomic, its directory) before the save reports success.
    bool durable = true;
};

// How the last completed load of a source fell short of the file.
enum load_defect_kind : int32_t {
    load_defect_none = 0,
    // Some bytes were not valid in the encoding used and were replaced or dropped.
    load_defect_lossy_decode = 1,
    // A read failed before the end of the file: the buffer holds only what came before.
    load_defect_read_failed = 2,
};

struct load_defect {
    load_defect_kind kind = load_defect_none;
    // Offset of the first byte the buffer does not reproduce (lossy) or at which reading failed.
    int64_t byte_offset = -1;
    // The system's text of the read error; empty otherwise.
    std::string error_text;
};

// The stream a save writes to.
class OutStream {
public:
    virtual ~OutStream() = default;
    virtual void write(const char* bytes, size_t count) = 0;
    // The number of bytes about to be written, as far as it is known in advance.
    virtual void expect(size_t /*bytes*/) {}
    // Finishes the file. On failure returns false with a message and a save_error_kind.
    virtual bool commit(std::string& message, save_error_kind& error_kind) = 0;
};

class BufferSource {
public:
    virtual ~BufferSource() = default;

    // The file path (internal form); empty for a source given its contents directly.
    virtual const std::string& path() const = 0;
    // The name shown for the buffer.
    virtual const std::string& name() const = 0;
    // The encoding requested for reading (0 = detect).
    virtual int32_t encoding() const = 0;
    virtual void set_encoding(int32_t encoding) = 0;
    // Starts filling `storage` (a fresh, empty storage that nobody else sees) for `buffer`, which
    // must be held by an SP: the load keeps it alive until TextBuffer::finish_load has run on the
    // UI thread (or on the calling thread for a synchronous load).
    virtual void start_load(TextBuffer& buffer, std::unique_ptr<TokenStorage> storage) = 0;
    // Marks the running load cancelled and forgets it; its completion only frees its storage.
    virtual void cancel_load() = 0;
    // Progress of the running load in [0, 1]; 0 without one or when the size is unknown.
    virtual float load_progress() const = 0;
    // A new stream writing this source's file, or null.
    virtual std::unique_ptr<OutStream> open_output_stream(const save_options& options) = 0;
    // The buffer's view became the one the user works in.
    virtual void make_current() = 0;

    // How the last completed load fell short of the file; none for sources that do not read.
    virtual const load_defect& last_load_defect() const;
    // The file on disk now holds the buffer's text (a save succeeded): forget the defect.
    virtual void clear_load_defect() {}
    // The running load was cancelled: the buffer holds at most part of the file, so a save must
    // not replace the file with it unless the user agrees.
    virtual void mark_load_cut_short() {}
};
