// syntax_dump: reads a syntax definition with the editor's own readers and prints what is
// reachable from its "main" context, in a form that does not depend on generated context names,
// so that two files describing one grammar can be compared.
//
//   syntax_dump (--tm FILE | --yaml FILE)...
//
// --tm reads an XML property-list grammar (.tmLanguage), --yaml a .lumarin-syntax file. Output,
// per file in order: one line of JSON, {"contexts": [...]}, the contexts numbered in the order a
// breadth-first walk from "main" first reaches them; every target and include is that number,
// the reference text for another syntax ("scope:...", "$top_level_main", file paths), or
// "missing". On a read error the line is "error: " and the message, and the exit status is 1.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "char_buffer.h"
#include "file_system.h"
#include "json.h"
#include "parse_exception.h"
#include "syntax_definition.h"
#include "syntax_yaml_reader.h"
#include "tm_language.h"

namespace {

bool is_reference(const std::string& name) {
    return name.rfind("scope:", 0) == 0 || name == "$top_level_main" ||
           name.find(".lumarin-syntax") != std::string::npos ||
           name.find(".tmLanguage") != std::string::npos;
}

class walker {
public:
    explicit walker(const SyntaxDefinition& d) : m_definition(d) {}

    std::string dump() {
        id_of("main");
        std::string out = "{\"contexts\":[";
        for (size_t i = 0; i < m_order.size(); ++i) {
            if (i)
                out += ",";
            context(*m_definition.contexts.find_value(m_order[i]), out);
        }
        return out + "]}";
    }

private:
    // The number of a context (queued on first sight), or the reference text, or "missing".
    std::string target(const std::string& name) {
        if (is_reference(name))
            return quoted(name);
        if (!m_definition.contexts.contains(name))
            return "\"missing\"";
        return std::to_string(id_of(name));
    }

    size_t id_of(const std::string& name) {
        auto [it, inserted] = m_ids.emplace(name, m_order.size());
        if (inserted)
            m_order.push_back(name);
        return it->second;
    }

    static std::string quoted(const std::string& text) {
        char_buffer b;
        append_json_string(b, text);
        return b.to_string();
    }

    static std::string list(const std::vector<PositionedString>& items) {
        std::string out = "[";
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? "," : "") + quoted(items[i].text);
        return out + "]";
    }

    void patterns(const std::vector<PatternDefinition>& ps, std::string& out) {
        out += "[";
        for (size_t i = 0; i < ps.size(); ++i) {
            const PatternDefinition& p = ps[i];
            if (i)
                out += ",";
            if (p.kind == PatternDefinition::kind_include) {
                out += "{\"include\":" + target(p.include.text) + "}";
                continue;
            }
            out += "{\"match\":" + quoted(p.match.text) + ",\"scope\":" + quoted(p.scope.text) +
                   ",\"captures\":" + list(p.captures) +
                   ",\"action\":" + std::to_string(static_cast<uint32_t>(p.action)) +
                   ",\"targets\":[";
            for (size_t t = 0; t < p.targets.size(); ++t)
                out += (t ? "," : "") + target(p.targets[t].text);
            out += "],\"with_prototype\":";
            patterns(p.with_prototype, out);
            out += "}";
        }
        out += "]";
    }

    void context(const ContextDefinition& c, std::string& out) {
        out += "{\"meta_scope\":" + quoted(c.meta_scope.text) +
               ",\"meta_content_scope\":" + quoted(c.meta_content_scope.text) +
               ",\"meta_include_prototype\":" + (c.meta_include_prototype ? "true" : "false") +
               ",\"patterns\":";
        patterns(c.patterns, out);
        out += "}";
    }

    const SyntaxDefinition& m_definition;
    std::unordered_map<std::string, size_t> m_ids;
    std::vector<std::string> m_order;
};

}  // namespace

// One line for one file; false on a read error.
bool dump_file(bool tm, const char* path) {
    std::string text;
    if (!read_file_to_string(path, text, INT64_MAX)) {
        std::printf("error: cannot read %s\n", path);
        return false;
    }
    SyntaxDefinition definition;
    try {
        if (tm) {
            tm_language_to_definition(path, text.data(), definition);
        } else {
            parse_syntax_yaml(text, path, definition);
        }
    } catch (const ParseException& e) {
        std::printf("error: %s\n", e.what());
        return false;
    }
    std::printf("%s\n", walker(definition).dump().c_str());
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fputs("usage: syntax_dump (--tm FILE | --yaml FILE)...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const bool tm = std::strcmp(argv[i], "--tm") == 0;
        if (!tm && std::strcmp(argv[i], "--yaml") != 0) {
            std::fputs("usage: syntax_dump (--tm FILE | --yaml FILE)...\n", stderr);
            return 2;
        }
        if (!dump_file(tm, argv[i + 1]))
            status = 1;
    }
    return std::fflush(stdout) == 0 ? status : 2;
}
