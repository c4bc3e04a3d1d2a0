// Fuzzes the syntax test parser and runner: the input is a whole test file. Parsed assertions must
// address real columns, and running the file against plain text (no packages) must finish with
// one result per check.
#include <cstdint>

#include "fuzz_check.h"
#include "resource_loader.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "syntax_test_runner.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each caret is one check; keep runs short.
    if (size > 4096)
        return 0;
    substring text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    syntax_test_file parsed;
    if (parse_syntax_test(text, parsed)) {
        int64_t checks = 0;
        for (const syntax_test_assertion& a : parsed.assertions) {
            CHECK(a.line >= 1 && a.column >= 1 && a.length >= 1);
            CHECK(static_cast<size_t>(a.column) <= size);
            checks += a.length;
        }
        static resource_loader tree{[](substring) { return nocase_then_bytes; },
                                    ".lumarin-package"};
        static StylerManager stylers(tree);
        SyntaxLoader loader;
        syntax_test_result result = run_syntax_test("fuzz", text, loader, stylers);
        CHECK(result.assertions == checks);
        CHECK(result.failures.size() <= static_cast<size_t>(checks));
    } else {
        CHECK(!parsed.error.empty() && parsed.error_line >= 1);
    }
    return 0;
}
