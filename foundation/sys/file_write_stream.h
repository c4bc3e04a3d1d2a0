#pragma once
// file_write_stream: write_bytes_to_file (file_system.h) in pieces, for a writer that makes its
// bytes as it goes. With write_atomic and a temporary file the pieces go straight into it; the
// in-place cases (a plain write, hard links, a folder that takes no temporary file) must reserve
// the whole length before a byte changes, so they keep the pieces and write them at commit. The
// target is examined at the first write (or at commit when nothing was written). A failed write
// ends the stream: later writes are ignored, commit answers false, and the temporary file is
// gone. A stream destroyed without a commit leaves the target as it was and removes its temporary
// file. errno tells why after a false answer.
//
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "substring.h"

class file_write_stream {
public:
    // `flags` as write_bytes_to_file's.
    file_write_stream(substring path, uint32_t flags);
    ~file_write_stream();
    file_write_stream(const file_write_stream&) = delete;
    file_write_stream& operator=(const file_write_stream&) = delete;

    // A hint for the in-place cases: the bytes the stream will likely get.
    void expect(size_t bytes) { m_expected = bytes; }
    bool write(const void* bytes, size_t length);
    bool commit();

private:
    enum class state { unopened, temporary, keeping, failed, committed };
    bool open();
    void fail(int error);

    std::string m_path;
    uint32_t m_flags;
    state m_state = state::unopened;
    // With write_atomic, the resolved target that kept bytes are written into in place.
    std::string m_in_place_target;
    std::string m_target;
    std::string m_temp;
    std::string m_dir;
    int m_fd = -1;
    int m_error = 0;
    size_t m_expected = 0;
    // Bytes written to the temporary file, and those handed to the disk's writeback so far.
    size_t m_written = 0;
    // The temporary file replaces a regular file at commit.
    bool m_replaces_regular_file = false;
    size_t m_flushed = 0;
    static constexpr size_t writeback_step = size_t(8) << 20;
    std::string m_kept;
};
