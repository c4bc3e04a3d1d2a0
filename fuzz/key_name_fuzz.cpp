// Key names come from key-binding files: any bytes give a key code or 0, and every code found
// names itself back (a character by its UTF-8 form, a named key by its table name).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "key_names.h"
#include "px_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    int32_t code = key_code_from_name(substring(bytes, bytes + size));
    if (code == 0)
        return 0;
    char buffer[5];
    std::string name = key_code_name(code, buffer);
    CHECK(name != "unknown" && name != "<invalid char>");
    CHECK(key_code_from_name(name) == code);
    if (code > 0)
        CHECK(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
    key_chord chord{code, px_mod_ctrl, 0};
    CHECK(!key_chords_to_display_text({&chord, 1}).empty());
    return 0;
}
