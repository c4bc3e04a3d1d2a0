#pragma once
// file_load_job: one load of a FileBufferSource, from start_load to its completion.
//
// The job reads the file in 32 KB pieces, decodes each (text_decoder), detects the line endings,
// turns them into LF and appends the piece to its own TokenStorage, lexing it there; a file of
// more than TokenStorage::plain_text_threshold bytes goes in as plain text, lexed after the buffer
// has it (by the views' idle lexing and what they show), so that its text arrives at once. Memory
// is bounded by the piece buffers whatever the file size. Every piece is also checked against the
// bytes it came from: when re-encoding the decoded text does not give them back, the decode lost
// bytes and the job records where (so that a save does not silently replace them).
//
// Threads: run() on a reader thread (or the caller's for a synchronous load) touches only the
// job's own members; the UI thread reads `bytes_read` and sets `cancelled` without a lock (single
// words). complete() runs on the UI thread (or the caller's): it hands the storage to the buffer,
// or frees it when the job was cancelled, and then the job is deleted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "buffer_source.h"
#include "encoding.h"
#include "file_buffer_source.h"
#include "file_system.h"
#include "ref_counted.h"
#include "text_digest.h"
#include "usubstring.h"

class SyntaxLexer;
class TextBuffer;
class TokenStorage;
class text_decoder;
struct reload_check;

// Whether `storage` holds `text` from code point `from` on. Compares a token's code points at a
// time (memcmp), so that a reload checks what the digests called equal at the speed of reading it.
bool storage_text_equals(const TokenStorage& storage, int64_t from, usubstring text);

// Test seam: the read(2) the jobs call. Null restores the system's.
using file_read_function = long (*)(int fd, void* buffer, unsigned long count);
void set_file_read_function_for_testing(file_read_function fn);
// Test seam: files of more than `bytes` go in as plain text; 0 restores
// TokenStorage::plain_text_threshold.
void set_plain_load_threshold_for_testing(int64_t bytes);

class file_load_job {
public:
    // Bytes read per piece, and code points of the decoded piece (with its terminating 0).
    static constexpr size_t piece_bytes = 0x8000;
    static constexpr size_t piece_code_points = 0x14000;
    // Ready-made text is cut after the first LF at or after this many code points of a piece.
    static constexpr size_t contents_piece = 0x8000;
    // The largest text (bytes of a file, code points of ready-made text) that goes in with the
    // plain-text syntax while its own syntax compiles. The buffer lexes it on the UI thread when
    // the syntax comes, which at this size takes about a frame; a larger text is lexed on the
    // reader after the compile, as is a text loaded as plain text (lexed later anyway: taking
    // the syntax afterwards would cut the whole text again and nearly double its peak memory).
    static constexpr uint64_t stand_in_limit = 0x10000;

    // Reads what `request` names into `storage` for `source`; keeps the buffer alive.
    file_load_job(FileBufferSource* source, TextBuffer& buffer,
                  std::unique_ptr<TokenStorage> storage, file_load_request request);
    ~file_load_job();
    file_load_job(const file_load_job&) = delete;
    file_load_job& operator=(const file_load_job&) = delete;

    // The load. Every step is skipped once `cancelled` is seen.
    void run();
    // Hands the result to the source and the buffer (or frees it when cancelled) and deletes the
    // job. UI thread (or the synchronous caller).
    static void complete(std::unique_ptr<file_load_job> job);
    // Posts complete() to the UI work queue. Reader thread; the job is not touched afterwards.
    static void post_completion(std::unique_ptr<file_load_job> job);
    // Posts the completion and then, when the text went in with the buffer's plain-text syntax
    // because its own was not compiled yet, compiles that syntax here and has the buffer adopt
    // it on the UI thread. Reader thread.
    static void compile_awaited_syntax(std::unique_ptr<file_load_job> job);
    // The job runs on a reader, which calls compile_awaited_syntax after it: the text may go in
    // before its syntax is compiled. Before run().
    void run_on_reader() { m_on_reader = true; }

    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    uint64_t bytes_read() const { return m_bytes_read.load(std::memory_order_relaxed); }
    uint64_t total_bytes() const { return m_total_bytes.load(std::memory_order_relaxed); }
    FileBufferSource* source() const { return m_source; }

private:
    // Decodes what the last read added (`new_bytes`, 0 with `flush` at the end) and appends it.
    void decode_and_append(text_decoder& decoder, size_t new_bytes, bool flush);
    // One decoded run of code points: detects and normalises the line endings, offers the first
    // line, and appends it.
    // `last` marks the end of the file.
    void append_decoded(usubstring decoded, bool last);
    // Re-encodes `decoded` and compares it with the bytes it came from; the first difference is
    // recorded as a lossy decode.
    void check_lossless(usubstring decoded, int32_t encoding, const char* raw, size_t raw_length);
    // After the last piece: whether the encoding finally used writes the whole file back.
    void check_whole_file(int32_t encoding);
    void offer_first_line(usubstring decoded);
    // A reload in place: keeps the piece's text unless the buffer's digest shows that it lies in
    // the text's unchanged start.
    void collect(usubstring text);
    // Counts the chunks closed since the last call that equal the buffer's, while all have, and
    // hands the text they cover to the UI thread, which compares it with the buffer's (`all`: any
    // of it; otherwise once there is a batch's worth).
    void advance_match(bool all);
    // After the last piece: the end of the text that the digests call unchanged is marked (the
    // buffer compares it before keeping its own).
    void finish_collecting();
    // Before the first text goes in: an uncompiled syntax gives way to the stand-in (on a
    // reader only, where compile_awaited_syntax follows).
    void stand_in_while_compiling();
    void load_contents();
    void load_file();

    FileBufferSource* m_source;
    std::string m_path;
    int32_t m_encoding;
    encoding_id m_fallback;
    SP<TextBuffer> m_buffer;
    std::unique_ptr<TokenStorage> m_storage;
    // The buffer's compiled plain-text syntax, and the syntax it stood in for (reader side).
    SP<SyntaxLexer> m_stand_in;
    SP<SyntaxLexer> m_awaited;
    bool m_on_reader = false;
    first_line_callback m_first_line_callback;
    std::atomic<bool> m_cancelled{false};
    std::atomic<uint64_t> m_bytes_read{0};
    std::atomic<uint64_t> m_total_bytes{0};
    // The stat result and the defect go to the source when the load completes.
    file_load_result m_result;
    bool m_has_contents = false;
    ready_text m_contents;
    // The text goes in as plain text (it is large).
    bool m_plain = false;
    // The text is small enough to go in before its syntax is compiled (stand_in_limit).
    bool m_may_stand_in = false;
    // A reload in place: the decoded text is kept in m_text for the buffer to compare, and the
    // storage stays empty.
    bool m_collect = false;
    ustring m_text;
    // The digest of the text read (none for ready-made contents), and for a reload in place the
    // buffer's digest of its text when it has one. m_text holds the text read from code point
    // m_text_offset on; the text before it went to m_check. Once the file is read, its last
    // m_known_suffix code points are those the digests call equal to the buffer's end.
    bool m_digesting = false;
    text_digest_builder m_digest;
    std::shared_ptr<const text_digest> m_old_digest;
    bool m_matching = false;
    size_t m_matched_chunks = 0;
    int64_t m_matched = 0;
    int64_t m_text_offset = 0;
    int64_t m_known_suffix = 0;
    std::shared_ptr<reload_check> m_check;

    // Reader-side state of one load.
    bool m_first_piece = true;
    bool m_endings_found = false;
    // The last piece ended in a CR that was its only line end.
    bool m_held_cr = false;
    int32_t m_carry = 0;
    // Raw offset of the bytes the next decode starts at (the BOM included).
    uint64_t m_decoded_offset = 0;
    // Bytes decoded while the encoding was still undecided (pure ASCII), and the file's first
    // bytes (for its byte order mark).
    uint64_t m_undecided_bytes = 0;
    std::string m_first_bytes;
    ustring m_scratch;
    std::string m_raw;
};
