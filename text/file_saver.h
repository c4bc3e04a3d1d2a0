#pragma once
// Saving a buffer's text to its file.
//
// token_storage_write_file chooses the encoding (falling back to UTF-8 when a single-byte code
// page cannot hold the text, refusing when Hexadecimal cannot), encodes the storage with the
// file's own line endings, and streams the bytes to the source's OutStream. A large text is
// encoded in pieces on several threads (the storage is only read, and the UI thread waits), and
// the pieces are written in order while the next ones are encoded.
//
// FileOutStream examines the target at the first byte and streams the bytes through the
// foundation's file writer: with "atomic_save" straight into a temporary file beside the target
// that replaces it by a rename on commit (the target's mode and owner kept, a symbolic link
// written through), so a failed save leaves the target as it was. The in-place cases (a file with
// several hard links, "atomic_save" off, a folder that takes no temporary file) are kept in
// memory by the writer until commit, which reserves the whole length before a byte changes.
//
// UI thread; the storage must not be filling (the buffer refuses to save while it loads).

#include <cstdint>
#include <memory>
#include <string>

#include "buffer_source.h"
#include "encoding.h"

class FileBufferSource;
class TokenStorage;
class file_write_stream;
struct text_digest;

class FileOutStream final : public OutStream {
public:
    // Nothing is opened before the first write (or commit). `source` (may be null) gets its file
    // information refreshed after the save.
    FileOutStream(FileBufferSource* source, std::string path, const save_options& options);
    ~FileOutStream() override;
    FileOutStream(const FileOutStream&) = delete;
    FileOutStream& operator=(const FileOutStream&) = delete;

    void write(const char* bytes, size_t count) override;
    void expect(size_t bytes) override;
    // Messages and kinds:
    // - the target exists and may not be written (and the user did not agree, or its mode cannot
    //   be changed): target + " is write-protected", save_error_permission;
    // - EACCES or EPERM while writing: "Access Denied", save_error_permission; EROFS: target +
    //   " is write-protected", save_error_permission;
    // - the target is a link that leads nowhere (a loop): target + " is a symlink",
    //   save_error_symlink;
    // - anything else: the system's text, save_error_other.
    bool commit(std::string& message, save_error_kind& error_kind) override;

private:
    // Examines the target and opens the writer once; false when the save is refused (the reason
    // kept for commit).
    bool prepare();
    void refuse(std::string message, save_error_kind kind, bool reset_file_info);

    FileBufferSource* m_source;
    std::string m_target;
    save_options m_options;
    size_t m_expected = 0;
    std::unique_ptr<file_write_stream> m_stream;
    bool m_prepared = false;
    bool m_refused = false;
    std::string m_refusal;
    save_error_kind m_refusal_kind = save_error_none;
    bool m_refusal_resets_file_info = false;
};

// How the text is cut for encoding: into pieces of whole nodes of at least `piece_characters`
// code points, encoded on threads of their own once the text holds `threaded_characters`. For
// tests and benchmarks; 0 restores a default. Process-wide.
void set_save_encoding_pieces(int64_t piece_characters, int64_t threaded_characters);

// Writes the storage through the source's stream. `requested` encoding_undefined takes the
// storage's encoding,
// then its default encoding, then UTF-8. The storage's encoding becomes the one used (when the
// save is not refused). Returns the stream's commit result; false at once without a source.
// `digest` (may be null) receives, after a save that succeeded, the digest (text_digest.h) of the
// text written, made by the encoding threads as they go; none in Hexadecimal.
bool token_storage_write_file(TokenStorage& storage, BufferSource* source, encoding_id requested,
                              const save_options& options, std::string& message,
                              save_error_kind& error_kind,
                              std::shared_ptr<text_digest>* digest = nullptr);
