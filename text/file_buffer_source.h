#pragma once
// FileBufferSource: a buffer's text read from a file on a reader thread ("file_read_thread"),
// decoded piece by piece with its encoding and line endings detected, and appended to a fresh
// TokenStorage that the buffer installs when the load completes (file_load_job.h has the
// algorithm, file_reader_pool.h the threads). A source may instead be given ready-made text.
//
// UI thread only: construction, loads, cancelling and destruction. The reader thread touches only
// the job it runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "buffer_source.h"
#include "file_system.h"
#include "ref_counted.h"
#include "substring.h"
#include "usubstring.h"

class SyntaxLexer;
class file_load_job;
struct text_digest;

// The window's choice of a syntax from a file's first line. Called once on the reader thread with
// the first non-empty line of the first piece (without its LF); it may block until the UI thread
// has decided. To choose, it stores a syntax in `syntax` (and may name it in `syntax_name`); an
// empty `syntax` keeps the storage's own.
using first_line_callback =
    std::function<void(usubstring first_line, std::string& syntax_name, SP<SyntaxLexer>& syntax)>;

// What a source knows of its file from the last stat.
enum file_stat_state : int32_t {
    file_stat_unknown = 0, // never looked at
    file_stat_missing = 1,
    file_stat_found = 2, // the file info is valid
};

// Ready-made text for a load: UTF-8, or the body of a JSON string literal as a session file holds
// it (checked when the file was parsed; json_kept_strings), which the load unescapes. `owner` keeps
// the bytes alive; null when there is none.
struct ready_text {
    std::shared_ptr<const void> owner;
    substring bytes;
    bool json_escaped = false;
    explicit operator bool() const { return owner != nullptr; }
};

// What one load reads, taken from the source when the load starts: the settings and ready-made
// text given for the next load are used once.
struct file_load_request {
    std::string path;
    // 0 detects the encoding.
    int32_t encoding = 0;
    first_line_callback first_line;
    bool has_contents = false;
    // Decoded by the job on its thread; shared with the source until the load ends.
    ready_text contents;
};

// What one load found out about the file, handed to its source when the load completes.
struct file_load_result {
    file_stat_state stat = file_stat_unknown;
    file_info info;
    load_defect defect;
};

// Where make_current stores the directory of the file the user works in. The widget layer sets
// it; null (the default) drops the directory. Set it at start-up, before any buffer is current.
using last_used_directory_hook = void (*)(substring directory);
void set_last_used_directory_hook(last_used_directory_hook hook);

class FileBufferSource final : public BufferSource {
public:
    // Nothing is read until start_load. `encoding` 0 detects the encoding.
    FileBufferSource(std::string path, int32_t encoding);
    // Marks a running job cancelled; the job completes on its own and frees what it filled.
    ~FileBufferSource() override;
    FileBufferSource(const FileBufferSource&) = delete;
    FileBufferSource& operator=(const FileBufferSource&) = delete;

    const std::string& path() const override { return m_path; }
    const std::string& name() const override { return m_name; }
    int32_t encoding() const override { return m_encoding; }
    void set_encoding(int32_t encoding) override { m_encoding = encoding; }
    void start_load(TextBuffer& buffer, std::unique_ptr<TokenStorage> storage) override;
    void cancel_load() override;
    float load_progress() const override;
    std::unique_ptr<OutStream> open_output_stream(const save_options& options) override;
    void make_current() override;
    const load_defect& last_load_defect() const override { return m_defect; }
    void clear_load_defect() override { m_defect = load_defect(); }
    void mark_load_cut_short() override {
        m_defect = load_defect{load_defect_read_failed, -1, "the load was cancelled"};
    }

    // Ready-made text (UTF-8) for the next load, instead of the file. Invalid UTF-8 gives an
    // empty text. It is decoded on the reader thread, not here.
    void set_contents(substring utf8);
    // Ready-made text as the body of a JSON string literal that a parse checked and kept
    // (json_kept_strings), in bytes `owner` keeps; unescaped and decoded on the reader thread.
    void set_escaped_contents(std::shared_ptr<const void> owner, substring body);
    // The ready-made text of the load under way, as given, from start_load until the load
    // completes or is cancelled; none otherwise. Until then the buffer holds none of it, so
    // whoever keeps the buffer's text elsewhere (the session) keeps this instead.
    const ready_text& loading_contents() const { return m_loading_contents; }
    // The first-line callback of the next load (moved into its job).
    void set_first_line_callback(first_line_callback callback) {
        m_first_line_callback = std::move(callback);
    }
    // Run loads on the calling thread (the indexing worker, the plugin API).
    void set_load_synchronously(bool on) { m_load_synchronously = on; }
    bool loads_synchronously() const { return m_load_synchronously; }

    // The file's stat result: found with its info, or missing.
    void set_file_info(bool found, const file_info& info);
    // Looks the file up again; logs "unable to reset file info" when it cannot. Called after a
    // save.
    void reset_file_info();

    file_stat_state stat_state() const { return m_stat_state; }
    // Whether any stat since the source was made found the file: a file that went away is a
    // change of its own, a path that never held a file is not.
    bool file_was_found() const { return m_file_was_found; }
    // Size and both times are -1 until known; the record's path is this source's path.
    const file_info& get_file_info() const { return m_file_info; }
    // The running job, or null.
    file_load_job* job() const { return m_job; }
    // The running job completed (UI thread): it is no longer running, and what it found out
    // about the file becomes the source's.
    void accept_load_result(file_load_result result);
    // `job` dies without completing: it must not stay the running one.
    void forget_job(const file_load_job* job);

    // The digest (text_digest.h) of the text that `buffer` holds, made by the last load of this
    // source, while the buffer holds that text unchanged; null otherwise.
    std::shared_ptr<const text_digest> text_digest_for(const TextBuffer& buffer) const;
    // Records the digest of the text `buffer` holds now.
    void set_text_digest(std::shared_ptr<const text_digest> digest, const TextBuffer& buffer);
    // A reload in place that kept only the changed part of the file, for TextBuffer::finish_reload:
    // the part starts at code point `text_offset` of both texts (-1: the start could not be kept,
    // load the file again), and the digests call the file's last `known_suffix` code points equal
    // to the buffer's end (the buffer compares them before keeping its own). Taking it leaves
    // zeros.
    void set_reload_range(int64_t text_offset, int64_t known_suffix) {
        m_reload_offset = text_offset;
        m_reload_known_suffix = known_suffix;
    }
    std::pair<int64_t, int64_t> take_reload_range() {
        std::pair<int64_t, int64_t> range(m_reload_offset, m_reload_known_suffix);
        m_reload_offset = 0;
        m_reload_known_suffix = 0;
        return range;
    }

private:
    // The next load's settings and ready-made text, moved out of the source.
    file_load_request take_load_request();

    std::string m_path;
    std::string m_name;
    int32_t m_encoding;
    file_load_job* m_job = nullptr;
    file_stat_state m_stat_state = file_stat_unknown;
    bool m_file_was_found = false;
    file_info m_file_info;
    first_line_callback m_first_line_callback;
    bool m_load_synchronously = false;
    bool m_has_contents = false;
    ready_text m_contents;
    ready_text m_loading_contents;
    load_defect m_defect;
    // The digest, with the buffer's change count and storage it was made for.
    std::shared_ptr<const text_digest> m_text_digest;
    int32_t m_text_digest_change_count = 0;
    const TokenStorage* m_text_digest_storage = nullptr;
    int64_t m_reload_offset = 0;
    int64_t m_reload_known_suffix = 0;
};
