// Fuzzes the .tmTheme reader: the bytes are read as a property-list colour scheme, built and asked
// for styles; every failure must be a ParseException.
#include <cstdint>
#include <string>

#include "color_scheme_fuzz_support.h"
#include "parse_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        SchemeDefinition definition;
        read_tmtheme_text("Packages/Fuzz/Fuzz.tmTheme", text, definition);
        fuzz_build_and_style(definition);
    } catch (const ParseException&) {
    }
    return 0;
}
