// Reloads a buffer in place after its file changed outside, and checks the result against a
// fresh load of the same bytes: the changed file is outside input, read against the digest of the
// text the buffer holds. What must hold for any old and new bytes:
// - the reloaded buffer holds exactly the text, line endings, encoding and load defect of a fresh
//   load, is clean and keeps its invariants;
// - undoing the reload gives the old text back.
// The digests' chunks are small in most runs (so that short texts have many), in some every hash
// collides (only the comparison of the text keeps the reload right), and in some the old text is
// edited and saved first (the digest then comes from the save).
// Input: byte 0 picks the requested encoding (most values: detect), byte 1 the fallback, byte 2
// the chunking, the save and the collisions, bytes 3-4 the length of the old file's bytes, then
// the old file's bytes and the new file's.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "buffer_source.h"
#include "encoding.h"
#include "file_buffer_source.h"
#include "file_system.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_digest.h"
#include "token_storage.h"

namespace {

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    if (!write_bytes_to_file(substring(path), data, size, 0))
        std::abort();
}

void check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "reload_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const int32_t requested = data[0] < encoding_count ? data[0] : 0;
    const int32_t fallback = data[1] % encoding_count;
    const uint8_t mode = data[2];
    const size_t old_size = std::min<size_t>(size - 5, size_t(data[3]) | size_t(data[4]) << 8);
    const uint8_t* old_bytes = data + 5;
    const uint8_t* new_bytes = old_bytes + old_size;
    const size_t new_size = size - 5 - old_size;

    static const std::string path = "/tmp/lumarin-fuzz-" + std::to_string(getpid()) + "-reload";
    static const bool cleanup_registered = [] {
        std::atexit([] { std::remove(path.c_str()); });
        return true;
    }();
    (void)cleanup_registered;

    if (mode & 3)
        set_text_digest_chunking_for_testing(1, 1 + (mode >> 2 & 3), 4 + (mode >> 4 & 7) * 5,
                                             (mode & 3) == 3 ? 3 : 64);
    const bool collide = (mode & 0x80) != 0;
    if (collide)
        set_text_digest_hash_mask_for_testing(0);

    write_file(path, old_bytes, old_size);
    SP<TextBuffer> buffer = buffer_test::load_now(path, requested, fallback);
    check(buffer->check_invariant(), "the first load breaks the invariants");
    // An edit saved: the digest is the save's, the file the saved bytes.
    if ((mode & 0x40) && buffer->source()->last_load_defect().kind == load_defect_none) {
        buffer->insert(buffer->size() / 2, U"saved\n", true);
        save_options options;
        options.atomic = false;
        options.durable = false;
        std::string message;
        save_error_kind kind = save_error_none;
        if (!buffer->save(encoding_undefined, options, &message, &kind))
            check(kind == save_error_other, "a save failed for no reason");
    }
    const ustring before = buffer->storage().text();

    write_file(path, new_bytes, new_size);
    buffer->reload();
    SP<TextBuffer> fresh = buffer_test::load_now(path, requested, fallback);

    check(!buffer->loading(), "the reload did not end");
    check(buffer->storage().text() == fresh->storage().text(),
          "the reloaded text differs from a fresh load's");
    check(buffer->storage().encoding == fresh->storage().encoding, "another encoding");
    check(buffer->source()->last_load_defect().kind == fresh->source()->last_load_defect().kind,
          "another load defect");
    if (fresh->storage().text().find(U'\n') != ustring::npos)
        check(buffer->storage().line_endings == fresh->storage().line_endings,
              "other line endings");
    check(!buffer->is_dirty(), "the reloaded buffer is dirty");
    check(buffer->check_invariant(), "the reload breaks the invariants");
    if (buffer->source()->last_load_defect().kind == load_defect_none &&
        before != fresh->storage().text()) {
        buffer_test::hard_undo(*buffer);
        check(buffer->storage().text() == before, "undoing the reload does not give the old text");
        check(buffer->check_invariant(), "undoing the reload breaks the invariants");
    }

    set_text_digest_hash_mask_for_testing(~uint64_t{0});
    set_text_digest_chunking_for_testing(0, 0, 0, 0);
    return 0;
}
