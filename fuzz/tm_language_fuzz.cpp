// Fuzzes the .tmLanguage reader: the bytes are read as a property list and converted into a
// definition; every failure must be a ParseException.
#include <cstdint>
#include <vector>

#include "parse_exception.h"
#include "syntax_definition.h"
#include "tm_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    try {
        SyntaxDefinition definition;
        tm_language_to_definition("fuzz.tmLanguage", text.data(), definition);
    } catch (const ParseException&) {
    }
    return 0;
}
