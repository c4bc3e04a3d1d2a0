#pragma once
// Helpers for colour scheme tests: schemes built from JSON text and a recorder of log lines.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "color_scheme_file.h"
#include "log.h"
#include "styler.h"

namespace scheme_test {

inline SP<SelectorStyler> scheme_from_json(const std::string& json,
                                           const char* path = "Packages/Test/Test.lumarin-color-scheme") {
    SchemeDefinition definition;
    read_scheme_json_text(path, json, definition);
    SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
    build_color_scheme(definition, *scheme);
    return scheme;
}

inline color packed(const float_color& c) { return color_from_float_color(c); }
inline color rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return make_color(r, g, b, a); }

// Keeps every line logged while it lives.
class log_recorder : public log_listener {
public:
    log_recorder() { add_log_listener(this); }
    ~log_recorder() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> hold(m_lock);
        lines.emplace_back(text);
    }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    std::mutex m_lock;
};

} // namespace scheme_test
