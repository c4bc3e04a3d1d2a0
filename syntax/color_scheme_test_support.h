#pragma once
// Helpers for colour scheme tests: schemes built from JSON text and a recorder of log lines.

#include <gtest/gtest.h>

#include <string>

#include "color_scheme_file.h"
#include "styler.h"
#include "watch_test_support.h"

namespace scheme_test {

inline SP<SelectorStyler>
scheme_from_json(const std::string& json,
                 const char* path = "Packages/Test/Test.lumarin-color-scheme") {
    SchemeDefinition definition;
    read_scheme_json_text(path, json, definition);
    SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
    build_color_scheme(definition, *scheme);
    return scheme;
}

inline color packed(const float_color& c) {
    return color_from_float_color(c);
}
inline color rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return make_color(r, g, b, a);
}

// Keeps every line logged while it lives; has(text) finds a part of one.
using log_recorder = watch_test::log_capture;

} // namespace scheme_test
