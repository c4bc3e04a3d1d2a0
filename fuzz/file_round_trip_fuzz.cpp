// Loads arbitrary bytes as a file (synchronously, through FileBufferSource), saves what was
// loaded, loads the saved file again in the encoding it was saved in, and saves once more. What
// must hold for any file whose decode lost nothing:
// - the second load gives the same text and line endings as the first;
// - the second save writes exactly the bytes of the first (a saved file round-trips).
// A lossy decode must instead refuse a save that was not agreed to.
// The second load goes in as plain text (as a large file does): lexed afterwards in small idle
// slices, its tokens then equal those of the first load, lexed as it was read.
// Input: byte 0 picks the requested encoding (most values: detect), byte 1 the fallback, then the
// file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "buffer_source.h"
#include "encoding.h"
#include "file_buffer_source.h"
#include "file_load_job.h"
#include "file_saver.h"
#include "file_system.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

std::string temp_path(const char* tag) {
    std::string path = "/tmp/lumarin-fuzz-" + std::to_string(getpid()) + "-" + tag;
    return path;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
    if (!write_bytes_to_file(substring(path), data, size, 0))
        std::abort();
}

std::string read_file(const std::string& path) {
    std::string bytes;
    read_file_to_string(substring(path), bytes, INT64_MAX);
    return bytes;
}

std::string save(TokenStorage& storage, const std::string& path) {
    FileBufferSource target(path, 0);
    save_options options;
    options.atomic = false;
    options.durable = false;
    std::string message;
    save_error_kind kind = save_error_none;
    if (!token_storage_write_file(storage, &target, 0, options, message, kind)) {
        // Only Hexadecimal may refuse, and a loaded hexadecimal view never holds what it cannot
        // write.
        std::fprintf(stderr, "save failed: %s\n", message.c_str());
        std::abort();
    }
    return read_file(path);
}

// Each token's code points, scope path and whether it starts a line's state (the two loads
// have lexers of their own, so states compare by presence).
std::vector<std::tuple<ustring, std::string, bool>> tokens(const TokenStorage& storage) {
    std::vector<std::tuple<ustring, std::string, bool>> out;
    for (const TokenStorage::node* n = storage.first_node(); n; n = n->next) {
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            out.emplace_back(ustring(t->chars(), t->length), t->scope->text().to_string(),
                             t->start_state() != nullptr);
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    int32_t requested = data[0] < encoding_count ? data[0] : 0;
    int32_t fallback = data[1] % encoding_count;
    static const std::string input = temp_path("in");
    static const std::string first = temp_path("first");
    static const std::string second = temp_path("second");
    static const bool cleanup_registered = [] {
        std::atexit([] { std::remove(input.c_str()); });
        return true;
    }();
    (void)cleanup_registered;
    write_file(input, data + 2, size - 2);

    SP<TextBuffer> buffer = buffer_test::load_now(input, requested, fallback);
    if (buffer->source()->last_load_defect().kind != load_defect_none) {
        std::string message;
        save_error_kind kind = save_error_none;
        if (buffer->save(0, save_options(), &message, &kind) || kind != save_error_incomplete_load)
            std::abort();
        return 0;
    }
    // A file read as pure ASCII is written in the default encoding (UTF-8).
    std::string saved = save(buffer->storage(), first);
    int32_t used = buffer->storage().encoding;

    set_plain_load_threshold_for_testing(1);
    SP<TextBuffer> again = buffer_test::load_now(first, used, fallback);
    set_plain_load_threshold_for_testing(0);
    if (again->source()->last_load_defect().kind != load_defect_none)
        std::abort();
    if (again->storage().text() != buffer->storage().text())
        std::abort();
    if (again->size() > 1 && !again->storage().has_plain_text())
        std::abort();
    bool has_line_end = buffer->storage().text().find(U'\n') != ustring::npos;
    if (has_line_end && again->storage().line_endings != buffer->storage().line_endings)
        std::abort();
    again->storage().line_endings = buffer->storage().line_endings;
    if (save(again->storage(), second) != saved)
        std::abort();
    while (again->storage().lex_pending(64)) {
    }
    if (again->storage().has_plain_text() || !again->storage().check_invariant() ||
        tokens(again->storage()) != tokens(buffer->storage()))
        std::abort();
    std::remove(first.c_str());
    std::remove(second.c_str());
    return 0;
}
