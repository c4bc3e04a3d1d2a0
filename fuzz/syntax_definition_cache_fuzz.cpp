// Fuzzes the definition cache reader: any body is refused or reads into a definition that writes
// and reads back to an equal definition.
#include <cstdint>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "fuzz_check.h"
#include "syntax_definition_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byte_reader in(data, size);
    SyntaxDefinition definition;
    if (!deserialize_syntax_definition(in, definition))
        return 0;
    byte_buffer again;
    serialize_syntax_definition(again, definition);
    byte_reader reread(again.str());
    SyntaxDefinition copy;
    CHECK(deserialize_syntax_definition(reread, copy));
    CHECK(same_syntax_definition(definition, copy));
    return 0;
}
