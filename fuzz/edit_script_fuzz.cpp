// The edit-script reader of lumarin_edit: any bytes either read as steps or give an error with a
// position; steps that read run on a small buffer without crashing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "clock.h"
#include "edit_script.h"
#include "edit_session.h"
#include "fuzz_check.h"
#include "text_buffer.h"
#include "unicode.h"

namespace {

// Carries over from one input to the next, so a run starts at whatever tick the last one reached.
uint32_t g_tick = 100000;
uint32_t tick() {
    return g_tick;
}
// The cast keeps the low 32 bits and the sum wraps: 4294967297 ms moves the tick by 1.
void advance(int64_t ms) {
    g_tick += static_cast<uint32_t>(ms);
}

// Built on the first call and shared by later inputs; cache comes first because shipped is
// constructed from it.
shipped_packages& packages() {
    static std::string cache = [] {
        std::string base = std::filesystem::temp_directory_path() / "edit_script_fuzz.XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    static shipped_packages shipped(LUMARIN_PACKAGES_SOURCE_DIR, cache);
    return shipped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<edit_step> steps;
    edit_script_error error;
    const substring text(reinterpret_cast<const char*>(data),
                         reinterpret_cast<const char*>(data) + size);
    if (!read_edit_script(text, steps, error)) {
        CHECK(!error.message.empty());
        CHECK(error.text().starts_with("error: "));
        return 0;
    }
    size_t keys = 0;
    for (const edit_step& s : steps)
        keys += s.key_list.size() + 1;
    // A step costs one plus its keys, so steps without keys are bounded too: two steps of 127 keys
    // make 256 and run, one more step is dropped.
    if (keys > 256)
        return 0;
    set_clock_tick_source(tick);
    {
        // The inner block destroys the session before the tick source is reset, so its destructor
        // still runs on the fake clock.
        edit_session session(packages(), "fuzz.py", utf8_to_u32string("if x:\n\ty = (1,\n"));
        std::vector<std::string> skipped;
        run_edit_script(session, steps, advance, skipped);
        std::string why;
        CHECK(session.buffer().check_invariant(&why));
        CHECK(!edit_report_json(session, skipped).empty());
    }
    set_clock_tick_source(nullptr);
    return 0;
}
