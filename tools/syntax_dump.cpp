// syntax_dump: reads a syntax definition with the editor's own readers and prints what is
// reachable from its "main" context, in a form that does not depend on generated context names,
// so that two files describing one grammar can be compared.
//
//   syntax_dump [--check] (--tm FILE | --yaml FILE)...
//
// --check also proves, for every file that reads, that the definition cache gives back an equal
// definition (positions included), and resolves the file (its folder as a package) and builds its
// flat contexts: "main" comes first, every target is a context of the output, every copied
// context's name is made of a known context and digests, and no reference is left unloaded. A
// violation makes the line "error: check: " and what failed; a resolution that throws is no
// violation (stderr counts them).
// --tm reads an XML property-list grammar (.tmLanguage), --yaml a .lumarin-syntax file. Output,
// per file in order: one line of JSON, {"contexts": [...]}, the contexts numbered in the order a
// breadth-first walk from "main" first reaches them; every target and include is that number,
// the reference text for another syntax ("scope:...", "$top_level_main", file paths), or
// "missing". On a read error the line is "error: " and the message, and the exit status is 1.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <filesystem>
#include <memory>
#include <unordered_set>

#include "char_buffer.h"
#include "file_system.h"
#include "flat_contexts.h"
#include "json.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "syntax_definition.h"
#include "syntax_definition_cache.h"
#include "syntax_resolution.h"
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

bool g_check = false;
int g_resolved = 0;
int g_refused = 0;
size_t g_most_patterns = 0;

// A resource tree over the folder of the file being checked, as package "Fixture".
std::unique_ptr<resource_loader> g_tree;
std::string g_tree_folder;

resource_loader& tree_for(const std::string& folder) {
    if (!g_tree || g_tree_folder != folder) {
        g_tree = std::make_unique<resource_loader>(
            [](substring) {
                return +[](substring a, substring b) { return a.compare_nocase_then_bytes(b); };
            },
            ".lumarin-package");
        g_tree->mount({{"Packages/Fixture/", folder}});
        g_tree_folder = folder;
    }
    return *g_tree;
}

// False for a generated name that copies nothing of the output: "<digest>::t" (after the file
// part of a referenced context) needs t, and "t::escape" needs t. Names written in files hold no
// "::".
bool copies_known_context(const std::string& name, const ResolvedSyntax& s) {
    const std::string escape = "::escape";
    if (name.size() > escape.size() &&
        name.compare(name.size() - escape.size(), escape.size(), escape) == 0 &&
        s.contexts.contains(name.substr(0, name.size() - escape.size())))
        return true;
    const size_t at =
        is_syntax_reference(name) ? split_context_reference(name).first.size() + 1 : 0;
    if (name.size() < at + 34 || name.compare(at + 32, 2, "::") != 0)
        return name.find("::") == std::string::npos;
    std::string copied = name;
    copied.erase(at, 34);
    return s.contexts.contains(copied);
}

// The invariants of a resolution; empty when they hold.
std::string check_resolution(const std::string& file) {
    const std::filesystem::path p(file);
    resource_loader& tree = tree_for(p.parent_path().string());
    const std::string path = "Packages/Fixture/" + p.filename().string();
    syntax_scope_table scopes;
    ResolvedSyntax resolved;
    std::vector<FlatContext*> flat;
    arena storage;
    text_pool pool(storage);
    try {
        load_resolved_syntax(tree, path, scopes, resolved, nullptr, false);
        build_flat_contexts(resolved, pool, flat, path);
    } catch (const ParseException&) {
        delete_flat_contexts(flat);
        ++g_refused;
        return "";
    }
    ++g_resolved;
    size_t patterns = 0;
    for (const auto& n : resolved.contexts)
        patterns += n.value.patterns.size();
    g_most_patterns = std::max(g_most_patterns, patterns);
    std::string problem;
    const std::unordered_set<const FlatContext*> made(flat.begin(), flat.end());
    const ResolvedContext* main = resolved.contexts.find_value("main");
    if (flat.empty() || !main || flat[0]->patterns.size() != main->patterns.size())
        problem = "main is not first";
    for (const FlatContext* c : flat)
        for (const FlatPattern& fp : c->patterns)
            for (const FlatContext* t : fp.targets)
                if (!made.count(t))
                    problem = "a target outside the output";
    for (const auto& n : resolved.contexts) {
        if (!copies_known_context(n.key, resolved))
            problem = "context " + n.key + " copies nothing known";
        for (const ResolvedPattern& rp : n.value.patterns)
            for (const std::string& t : rp.targets)
                if (t != "$top_level_main" && !resolved.contexts.contains(t))
                    problem = "target " + t + " was not resolved";
    }
    delete_flat_contexts(flat);
    return problem;
}

} // namespace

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
    if (g_check) {
        if (!survives_definition_cache(definition)) {
            std::printf("error: check: the definition cache changes the definition\n");
            return false;
        }
        const std::string problem = check_resolution(path);
        if (!problem.empty()) {
            std::printf("error: check: %s\n", problem.c_str());
            return false;
        }
    }
    std::printf("%s\n", walker(definition).dump().c_str());
    return true;
}

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        g_check = true;
        first = 2;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) {
        std::fputs("usage: syntax_dump [--check] (--tm FILE | --yaml FILE)...\n", stderr);
        return 2;
    }
    int status = 0;
    for (int i = first; i + 1 < argc; i += 2) {
        const bool tm = std::strcmp(argv[i], "--tm") == 0;
        if (!tm && std::strcmp(argv[i], "--yaml") != 0) {
            std::fputs("usage: syntax_dump [--check] (--tm FILE | --yaml FILE)...\n", stderr);
            return 2;
        }
        if (!dump_file(tm, argv[i + 1]))
            status = 1;
    }
    if (g_check)
        std::fprintf(stderr,
                     "syntax_dump: %d resolved, %d refused by the resolution; at most %zu "
                     "resolved patterns\n",
                     g_resolved, g_refused, g_most_patterns);
    g_tree.reset();
    return std::fflush(stdout) == 0 ? status : 2;
}
