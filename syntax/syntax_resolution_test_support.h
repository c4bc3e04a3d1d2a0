/*
 * Turns resolved and flattened syntaxes into text that a test can compare with a golden file. Both
 * dumps are built from the same helpers: one quotes a string, one joins a list, and an overloaded
 * pair appends an optional member together with its leading comma, so an object has to open with a
 * member that is written unconditionally. The order of the output is fixed before writing:
 * resolved contexts are sorted by name, flat ones keep the order of the input vector. The log
 * recorder works through its lifetime, registering in its constructor and leaving in its
 * destructor.
 */
#pragma once
// Test helpers for resolving syntaxes: a resource tree over a folder of packages with a private
// cache folder, a recorder of log lines, and a JSON dump of ResolvedSyntax and flat contexts with
// context names in place of pointers (one context per line, so that a golden file reads well).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "char_buffer.h"
#include "digest_test_support.h"
#include "file_system.h"
#include "json.h"
#include "log.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "syntax_definition.h"

namespace resolution_test {

// Keeps every log line written while it lives.
class log_recorder : public log_listener {
public:
    // Registered by address, so the object must stay in place; the mutex member already makes it
    // neither copyable nor movable.
    log_recorder() { add_log_listener(this); }
    // This body runs before the members are destroyed, so the listener is withdrawn while `lines`
    // and the mutex still exist.
    ~log_recorder() override { remove_log_listener(this); }
    void on_log(log_record, const char* text) override {
        // Serialises appends from several threads. Reading `lines` takes no lock, so a test should
        // read it when no other thread is logging.
        std::lock_guard<std::mutex> guard(m_mutex);
        lines.push_back(text);
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
};

// "Packages/" over `packages`, "Cache/" over a fresh temporary folder.
class package_tree {
public:
    explicit package_tree(const std::filesystem::path& packages) {
        // Both members are built by the time this body runs, so the mount can use the folder
        // although `m_cache` is declared after `tree`.
        std::filesystem::create_directories(m_cache.path() / "Cache");
        tree.mount(
            {{"Packages/", packages.string()}, {"Cache/", (m_cache.path() / "Cache").string()}});
    }
    std::filesystem::path cache_folder() const { return m_cache.path() / "Cache"; }

    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};

private:
    digest_test::temp_folder m_cache;
};

inline std::string json_text(const std::string& s) {
    char_buffer b;
    append_json_string(b, s);
    return b.to_string();
}

// The separator goes in front of all items but the first, so an empty list gives [] and two items
// give ["a", "b"].
inline std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + json_text(items[i]);
    return out + "]";
}

// Appends `"key": value` pairs for the non-empty fields, so that dumps stay short.
inline void field(std::string& out, const char* key, const std::string& value) {
    // The key is written without escaping, so it must be plain text. An empty value leaves no
    // trace: the dump does not tell empty from unset.
    if (!value.empty())
        out += std::string(", \"") + key + "\": " + json_text(value);
}
// Empty strings inside a non-empty list are kept, so the position of a capture in the dump is
// still its group number.
inline void field(std::string& out, const char* key, const std::vector<std::string>& value) {
    if (!value.empty())
        out += std::string(", \"") + key + "\": " + json_list(value);
}

inline std::string dump_pattern(const ResolvedPattern& p) {
    // Written even when empty: the optional members after it start with a comma and need something
    // before them.
    std::string out = "{\"regex\": " + json_text(p.regex);
    field(out, "scope", p.scope);
    field(out, "captures", p.captures);
    if (p.action != PatternAction::none)
        out += ", \"action\": " + std::to_string(static_cast<uint32_t>(p.action));
    field(out, "targets", p.targets);
    field(out, "embed_scope", p.embed_scope);
    field(out, "escape", p.escape);
    field(out, "escape_captures", p.escape_captures);
    return out + "}";
}

// Copies the keys and sorts them, so the table's own iteration order does not reach the dump.
inline std::vector<std::string> sorted_names(const ResolvedSyntax& s) {
    std::vector<std::string> names;
    for (const auto& n : s.contexts)
        names.push_back(n.key);
    std::sort(names.begin(), names.end());
    return names;
}

// The resolved contexts sorted by name, one per line.
inline std::string dump_resolved(const ResolvedSyntax& s) {
    std::string out = "{\"name\": " + json_text(s.name) + ", \"scope\": " + json_text(s.scope) +
                      ", \"contexts\": {\n";
    const std::vector<std::string> names = sorted_names(s);
    for (size_t i = 0; i < names.size(); ++i) {
        // Dereferenced without a test because the name was taken from this same table.
        const ResolvedContext& c = *s.contexts.find_value(names[i]);
        out +=
            "  " + json_text(names[i]) + ": {\"clear_scopes\": " + std::to_string(c.clear_scopes);
        field(out, "meta_scope", c.meta_scope);
        field(out, "meta_content_scope", c.meta_content_scope);
        out += ", \"patterns\": [";
        for (size_t k = 0; k < c.patterns.size(); ++k)
            out += (k ? ", " : "") + dump_pattern(c.patterns[k]);
        out += i + 1 < names.size() ? "]},\n" : "]}\n";
    }
    return out + "}}";
}

// The flat contexts in output order; targets as output indices.
inline std::string dump_flat(const std::vector<FlatContext*>& flat) {
    // Filled completely before any pattern is written, since a pattern may target a context
    // further down the list.
    std::unordered_map<const FlatContext*, size_t> index;
    for (size_t i = 0; i < flat.size(); ++i)
        index[flat[i]] = i;
    // Copies the C strings so that the list overload of field accepts them; a null pointer in the
    // list is not allowed here.
    auto texts = [](const std::vector<const char*>& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    std::string out = "[\n";
    for (size_t i = 0; i < flat.size(); ++i) {
        const FlatContext& c = *flat[i];
        out += "  {\"index\": " + std::to_string(i) +
               ", \"syntax_scope\": " + json_text(c.syntax_scope) +
               ", \"clear_scopes\": " + std::to_string(c.clear_scopes);
        field(out, "meta_scope", c.meta_scope);
        field(out, "meta_content_scope", c.meta_content_scope);
        out += ", \"patterns\": [";
        for (size_t k = 0; k < c.patterns.size(); ++k) {
            const FlatPattern& p = c.patterns[k];
            out += std::string(k ? ", " : "") + "{\"regex\": " + json_text(p.regex);
            field(out, "scope", p.scope);
            field(out, "captures", texts(p.captures));
            if (p.action)
                out += ", \"action\": " + std::to_string(p.action);
            if (!p.targets.empty()) {
                out += ", \"targets\": [";
                // The lookup with at() throws when a target is not among the flat contexts, so a
                // stray pointer stops the dump instead of printing a wrong index.
                for (size_t t = 0; t < p.targets.size(); ++t)
                    out += (t ? ", " : "") + std::to_string(index.at(p.targets[t]));
                out += "]";
            }
            field(out, "embed_scope", p.embed_scope);
            field(out, "escape", p.escape);
            field(out, "escape_captures", texts(p.escape_captures));
            out += "}";
        }
        out += i + 1 < flat.size() ? "]},\n" : "]}\n";
    }
    return out + "]";
}

} // namespace resolution_test
