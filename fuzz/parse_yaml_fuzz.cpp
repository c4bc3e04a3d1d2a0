// Fuzzes the YAML reader: every input either reads into a value or fails with yaml-cpp's
// exception; nothing else may escape, and a failure leaves the output untouched.
#include <yaml-cpp/exceptions.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "value.h"
#include "yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Most inputs should pass the directive check to reach the parser.
    std::string text = "%YAML 1.2\n---\n";
    text.append(reinterpret_cast<const char*>(data), size);
    value out = value::construct_int(17);
    try {
        parse_yaml(text, out);
    } catch (const YAML::Exception&) {
        if (!out.is_integer() || out.as_int64() != 17) {
            std::fputs("parse_yaml_fuzz: a failed parse changed its output\n", stderr);
            std::abort();
        }
    }
    return 0;
}
