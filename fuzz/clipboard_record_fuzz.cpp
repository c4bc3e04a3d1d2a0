// Clipboard records come from any program: reading never fails hard, and a record that was
// accepted, written again, reads back equal.
#include <cstdint>
#include <string>

#include "clipboard_record.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    clipboard_record record;
    if (!read_clipboard_record(bytes, record)) {
        CHECK(record == clipboard_record());
        return 0;
    }
    CHECK(record.indentation.find_first_not_of(" \t") == std::string::npos);
    clipboard_record again;
    CHECK(read_clipboard_record(write_clipboard_record(record), again));
    CHECK(again == record);
    return 0;
}
