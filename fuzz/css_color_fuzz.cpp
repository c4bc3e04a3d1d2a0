// Fuzzes the CSS value reader and colour resolution: the input's first line holds variables
// ("--name: value; ..."), the rest is a value whose every element is turned into a colour, with
// and without variable substitution.
#include <cstdint>
#include <cstring>
#include <string>

#include "html/css.h"

// Splits the input at its first newline, fills a variable table from the head, then parses the
// body as a "color" value and resolves its elements with the table and without it. With no newline
// the head is empty and the whole input is the body. The resulting colours are not checked, so a
// run fails only by crashing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t newline = text.find('\n');
    std::string head = newline == std::string::npos ? std::string() : text.substr(0, newline);
    std::string body = newline == std::string::npos ? text : text.substr(newline + 1);

    css_variable_table vars;
    const char* p = head.data();
    const char* end = p + head.size();
    while (p < end) {
        const char* colon = static_cast<const char*>(std::memchr(p, ':', size_t(end - p)));
        if (!colon)
            break;
        std::string name(p, colon);
        css_parser parser{substring(colon + 1, end)};
        css_value_list list;
        parser.parse_value(substring(name), list);
        vars[name] = std::move(list);
        // Searching from the colon puts p past it on every pass, so the loop ends; with no ';'
        // left, this was the last variable.
        const char* semicolon =
            static_cast<const char*>(std::memchr(colon, ';', size_t(end - colon)));
        p = semicolon ? semicolon + 1 : end;
    }

    css_parser parser{substring(body)};
    css_value_list values;
    parser.parse_value(substring("color"), values);
    css_value_list scratch;
    const css_value_list* substituted = css_substitute_variables(values, &vars, scratch);
    for (const css_value& v : values) {
        float_color c;
        uint32_t packed;
        v.to_color(&vars, c);
        v.to_packed_color(nullptr, packed);
    }
    if (substituted) {
        for (const css_value& v : *substituted) {
            uint32_t packed;
            v.to_packed_color(&vars, packed);
        }
    }
    color keyword;
    // The whole body, spaces and further newlines included, is tried as one keyword.
    parse_css_color_keyword(substring(body), keyword);
    return 0;
}
