// Fuzzes the CSS rule reader: the input as a style sheet and as an inline declaration list. Every
// rule has a selector of at least one compound, and every value reads as a colour and a length
// without failing hard.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "html/css.h"

namespace {

void touch(const css_value_list& values) {
    for (const css_value& v : values) {
        float_color c;
        v.to_color(nullptr, c);
        float length = css_resolve_length(v, 16, 16);
        (void)length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        css_parser parser{substring(text)};
        std::vector<css_rule> rules;
        parser.parse_stylesheet(rules);
        for (const css_rule& rule : rules) {
            CHECK(!rule.selector.empty() && rule.declarations);
            for (const css_declaration& d : *rule.declarations) {
                CHECK(d.property.begin >= text.data() && d.property.end <= text.data() + size);
                touch(d.values);
            }
        }
    }
    {
        css_parser parser{substring(text)};
        std::vector<css_declaration> declarations;
        parser.parse_declarations(declarations);
        for (const css_declaration& d : declarations)
            touch(d.values);
    }
    return 0;
}
