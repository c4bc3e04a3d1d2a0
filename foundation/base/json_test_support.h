#pragma once
// Test helpers that compare values through their compact JSON. Header-only.

#include <gtest/gtest.h>

#include <string>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

namespace json_test {

inline std::string json_of(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

// The compact JSON of `json`, so that expectations can be written without blanks.
inline std::string canonical(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return json_of(v);
}

} // namespace json_test
