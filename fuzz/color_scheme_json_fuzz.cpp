// Fuzzes the .lumarin-color-scheme reader: the bytes are read as a JSON colour scheme, built and
// asked for styles; every failure must be a ParseException.
#include <cstdint>

#include "color_scheme_fuzz_support.h"
#include "parse_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        SchemeDefinition definition;
        read_scheme_json_text("Packages/Fuzz/Fuzz.lumarin-color-scheme",
                              substring(reinterpret_cast<const char*>(data),
                                        reinterpret_cast<const char*>(data) + size),
                              definition);
        fuzz_build_and_style(definition);
    } catch (const ParseException&) {
    }
    return 0;
}
