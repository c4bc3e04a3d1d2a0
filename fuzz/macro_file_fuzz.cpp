// Fuzzes macro files: the input is the file's text, replayed through "run_macro_file" into a small
// plain-text buffer with the session's command table (the file may run itself). No replay may
// crash or break the buffer's invariant, and one undo gives the first text back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "char_buffer.h"
#include "edit_session.h"
#include "fuzz_check.h"
#include "json.h"
#include "text_buffer.h"
#include "text_command.h"
#include "unicode.h"

namespace {

shipped_packages& packages() {
    static std::string cache = [] {
        std::string base = std::filesystem::temp_directory_path() / "macro_file_fuzz.XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    static shipped_packages shipped(LUMARIN_PACKAGES_SOURCE_DIR, cache);
    return shipped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ustring first = U"one (two)\n\tthree\n";
    edit_session session(packages(), "a.txt", first);
    const std::string file(reinterpret_cast<const char*>(data), size);
    session.host().resource_reader = [&file](substring path, char_buffer& out, uint64_t) {
        if (path != substring("Packages/F/m.lumarin-macro"))
            return false;
        out.assign(substring(file));
        return true;
    };
    value args;
    CHECK(parse_json(substring(R"({"file": "Packages/F/m.lumarin-macro"})"), args));
    session.run("run_macro_file", args);
    std::string why;
    CHECK(session.buffer().check_invariant(&why));
    session.run("undo");
    CHECK(session.text() == first || session.buffer().read_only());
    return 0;
}
