// Fuzzes the property-list reader: every input either reads or fails with ParseException, and
// whatever reads writes a cache body that reads back to the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "char_buffer.h"
#include "parse_exception.h"
#include "plist.h"
#include "value.h"

namespace {

std::string json_of(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    plist_document document;
    plist_value tree;
    try {
        parse_plist_xml("fuzz.plist", text.data(), tree, document);
    } catch (const ParseException&) {
        return 0;
    }
    byte_buffer body;
    tree.write_cache(body);
    plist_document other;
    plist_value read;
    if (!read_plist_cache_body(body.str(), read, other) ||
        json_of(read.to_value()) != json_of(tree.to_value())) {
        std::fputs("parse_plist_xml_fuzz: the cache does not read back\n", stderr);
        std::abort();
    }
    return 0;
}
