#pragma once
// Test helpers for the syntax finder and loader: a packages folder written by the test, with a
// private "Cache/", mounted synchronously (changes are seen on tree.rescan()), and short writers
// for definitions and settings files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "named_event.h"
#include "notification_manager.h"
#include "resource_loader.h"
#include "resource_test_support.h"

namespace finder_test {

struct syntax_text {
    syntax_text(std::string n, std::string s, std::vector<std::string> e, std::string f = "")
        : name(std::move(n)), scope(std::move(s)), extensions(std::move(e)),
          first_line(std::move(f)) {}
    std::string name;
    std::string scope;
    std::vector<std::string> extensions;
    std::string first_line;
    // Extra YAML lines for the "main" context.
    std::string main = "    - match: x\n      scope: x\n";
};

inline std::string yaml_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

inline std::string lumarin_syntax(const syntax_text& s) {
    std::string out = "%YAML 1.2\n---\n";
    if (!s.name.empty())
        out += "name: " + yaml_quote(s.name) + "\n";
    out += "scope: " + s.scope + "\n";
    if (!s.extensions.empty()) {
        out += "file_extensions:\n";
        for (const std::string& e : s.extensions)
            out += "  - " + yaml_quote(e) + "\n";
    }
    if (!s.first_line.empty())
        out += "first_line_match: " + yaml_quote(s.first_line) + "\n";
    return out + "contexts:\n  main:\n" + s.main;
}

inline std::string tm_language(const syntax_text& s) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "<key>name</key><string>" + s.name + "</string>\n"
        "<key>scopeName</key><string>" + s.scope + "</string>\n<key>fileTypes</key><array>";
    for (const std::string& e : s.extensions)
        out += "<string>" + e + "</string>";
    out += "</array>\n<key>patterns</key><array><dict><key>match</key><string>x</string>"
           "<key>name</key><string>x</string></dict></array>\n</dict>\n</plist>\n";
    return out;
}

// "Packages/" and "Cache/" over two temporary folders.
class packages {
public:
    packages() {
        std::filesystem::create_directories(root() / "Packages" / "User");
        std::filesystem::create_directories(root() / "Cache");
    }
    void mount() {
        tree.mount({{"Packages/", (root() / "Packages").string()},
                    {"Cache/", (root() / "Cache").string()}});
    }
    std::filesystem::path root() const { return m_folder.path(); }
    std::filesystem::path disk(const std::string& resource) const { return root() / resource; }

    // Writes a resource file ("Packages/X/Y.ext") and stamps it with `seconds` past a fixed
    // time, so that a rewrite is always seen as a change.
    void write(const std::string& resource, const std::string& text, int seconds = 0) {
        const std::filesystem::path p = disk(resource);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        touch(resource, seconds);
    }
    // A definition in the format its extension names.
    void syntax(const std::string& resource, const syntax_text& s, int seconds = 0) {
        write(resource, resource.ends_with(".tmLanguage") ? tm_language(s) : lumarin_syntax(s),
              seconds);
    }
    void touch(const std::string& resource, int seconds) {
        std::filesystem::last_write_time(
            disk(resource), std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50)) +
                                std::chrono::seconds(seconds));
    }
    std::string read(const std::string& resource) const {
        std::ifstream in(disk(resource), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};

private:
    digest_test::temp_folder m_folder;
};

// Errors shown, in order.
class recording_target : public notification_target {
public:
    void show_error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// Counts the emissions of a named event while it lives.
class event_counter {
public:
    explicit event_counter(const char* name) {
        add_named_event_listener(this, name, [this](const value&) { ++count; });
    }
    ~event_counter() { remove_named_event_listeners(this); }
    int count = 0;
};

}  // namespace finder_test
