// Fuzzes the .lumarin-syntax reader and variable substitution: every input reads into a
// definition or fails with ParseException; nothing else may escape.
#include <cstdint>
#include <string>

#include "parse_exception.h"
#include "syntax_definition.h"
#include "syntax_yaml_reader.h"
#include "variable_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SyntaxDefinition definition;
    try {
        parse_syntax_yaml(text, "fuzz.lumarin-syntax", definition);
        expand_definition_variables(definition);
    } catch (const ParseException&) {
    }
    return 0;
}
