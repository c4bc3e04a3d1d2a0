/*
 * Gives theme tests plain values and text to compare with expected literals. JSON text becomes a
 * list of values, and a theme's rules become one string, assembled from the selector and value
 * formatters. Log capture is separate: the recorder registers itself on construction and collects
 * lines until it is destroyed.
 */
#pragma once
// Helpers for theme tests: rules from JSON text, a log recorder, and a readable dump of a
// theme's rules. Header-only.

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "log.h"
#include "theme.h"
#include "value.h"

namespace theme_test {

inline std::vector<value> rules_of(const char* json) {
    value v;
    // A failed expectation is recorded but does not return, so the next line still runs; a parsed
    // value that is not an array yields an empty list.
    EXPECT_TRUE(parse_json(json, v)) << json;
    return v.is_array() ? v.as_array() : std::vector<value>{};
}

// Every log line while it lives.
class log_recorder : public log_listener {
public:
    log_recorder() { add_log_listener(this); }
    // This body runs before the members are destroyed, so the listener is unregistered while its
    // mutex and lines still exist.
    ~log_recorder() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
};

inline std::string text_of(const value& v) {
    std::ostringstream out;
    v.print(out);
    return out.str();
}

inline std::string selector_text(const theme_selector& s) {
    std::ostringstream out;
    out << '"' << s.class_string << '"';
    // Zero masks are left out. A required mask of 0x12 prints as +12, after which the stream goes
    // back to decimal.
    if (s.required)
        out << " +" << std::hex << s.required << std::dec;
    if (s.excluded)
        out << " -" << std::hex << s.excluded << std::dec;
    return out.str();
}

// One line per rule: selector, parents, then each kind of value in entry order.
inline std::string dump_rules(const theme& t) {
    // These tables are indexed directly by number, so a kind must lie in 0 to 3 and an operation
    // in 0 to 2.
    static const char* kinds[] = {"", "foreground", "background", "accent"};
    static const char* operations[] = {"blend", "grayscale", "alpha"};
    std::ostringstream out;
    for (const theme_rule& r : t.rules()) {
        out << selector_text(r.selector);
        if (r.base)
            out << " base";
        for (const theme_selector& p : r.parents)
            out << " < " << selector_text(p);
        out << " |";
        for (const auto& e : r.plain)
            out << ' ' << e.name << '=' << text_of(e.v);
        for (const auto& e : r.computed)
            out << ' ' << e.name << '=' << kinds[e.function.kind] << '.'
                << operations[e.function.operation] << '(' << text_of(e.argument) << ')';
        for (const auto& e : r.animated)
            out << ' ' << e.name << "->" << text_of(e.target) << '@' << e.speed
                << (e.interpolation ? " smooth" : "");
        for (const auto& e : r.keyframed) {
            out << ' ' << e.name << "=frames[";
            for (size_t i = 0; i < e.keyframes.size(); ++i)
                out << (i ? " " : "") << text_of(e.keyframes[i]);
            out << "]/" << e.frame_time << (e.loop ? " loop" : "");
        }
        out << '\n';
    }
    return out.str();
}

} // namespace theme_test
