#pragma once
// Saving a buffer's text to its file.
//
// token_storage_write_file chooses the encoding (falling back to UTF-8 when a single-byte code
// page cannot hold the text, refusing when Hexadecimal cannot), encodes the storage token by
// token with the file's own line endings, and streams the bytes to the source's OutStream.
//
// FileOutStream hands the bytes to the foundation's file writer on commit: with "atomic_save" a
// temporary file beside the target that replaces it by a rename (the target's mode and owner
// kept, a symbolic link written through, a file with several hard links written in place), so a
// failed save leaves the target as it was. The foundation's writer takes the whole content at
// once, so the stream collects it in memory first.
//
// UI thread; the storage must not be filling (the buffer refuses to save while it loads).

#include <cstdint>
#include <string>

#include "buffer_source.h"
#include "encoding.h"

class FileBufferSource;
class TokenStorage;

class FileOutStream final : public OutStream {
public:
    // Nothing is opened before commit. `source` (may be null) gets its file information
    // refreshed after the save.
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
    FileBufferSource* m_source;
    std::string m_target;
    save_options m_options;
    std::string m_bytes;
};

// Writes the storage through the source's stream. `requested` encoding_undefined takes the
// storage's encoding,
// then its default encoding, then UTF-8. The storage's encoding becomes the one used (when the
// save is not refused). Returns the stream's commit result; false at once without a source.
bool token_storage_write_file(TokenStorage& storage, BufferSource* source, encoding_id requested,
                              const save_options& options, std::string& message,
                              save_error_kind& error_kind);
