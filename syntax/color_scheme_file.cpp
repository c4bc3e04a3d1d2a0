/*
 * Turns colour scheme files of either format into one SchemeDefinition and hands it to a styler.
 * The loader picks the files by extension and base name. Each reader then parses into a definition
 * of its own and merges it into the shared one after the whole file was accepted. Merging
 * overwrites keyed entries and appends rules, so the order of reading decides who wins. Values
 * stay text with an origin until the build step, which parses the variables first because the base
 * rule, the rules and the globals may refer to them.
 */
#include "color_scheme_file.h"

#include <climits>

#include "arena.h"
#include "char_buffer.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "parse_exception.h"
#include "path.h"
#include "plist.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "resource_variants.h"
#include "styler.h"
#include "value.h"

namespace {

// Property lists name keys in camel case: lineHighlight is the global "line_highlight".
std::string from_camel_case(const std::string& key) {
    // Each ASCII capital becomes an underscore and its small letter, so "selectionForeground"
    // gives "selection_foreground". A capital at the start would give a leading underscore.
    std::string out;
    out.reserve(key.size() + 4);
    for (char c : key) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += char(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// The result refers into `v`, so the value must outlive it.
const value_object& expect_dictionary(const value& v) {
    if (!v.is_object())
        throw_expected_dictionary();
    return v.as_object();
}

const std::string& expect_string(const value& v) {
    if (!v.is_string())
        throw_expected_string();
    return v.as_string();
}

// Leaves line and column at -1, which makes messages name the origin as "file:unknown".
SchemeString plist_string(substring path, const std::string& text) {
    SchemeString s;
    s.text = text;
    s.source_file = path.to_string();
    return s;
}

// Fills `out` as it goes and can throw halfway, so the caller passes a fresh definition and not
// the shared one.
void walk_tmtheme(substring path, const value& top, SchemeDefinition& out) {
    const value_object& root = expect_dictionary(top);
    const value* settings = value_object_find(root, "settings");
    // read_tmtheme_with compares this message text to let the error through unchanged; the two
    // strings must stay equal.
    if (!settings || !settings->is_array())
        throw ParseException("Malformed color scheme");
    for (const value& element : settings->as_array()) {
        const value_object& entry = expect_dictionary(element);
        const value* body = value_object_find(entry, "settings");
        // An entry without a body is skipped before its scope is looked at, so it is no error.
        if (!body)
            continue;
        const value* scope = value_object_find(entry, "scope");
        const value_object& fields = expect_dictionary(*body);
        // A missing scope key marks an entry of globals. Several such entries merge, the later
        // value of a key winning; an entry with an empty scope string is still a rule.
        if (!scope) {
            for (const auto& [key, v] : fields)
                out.globals[from_camel_case(key)] = plist_string(path, expect_string(v));
            continue;
        }
        SchemeRuleDefinition rule;
        rule.scope = plist_string(path, expect_string(*scope));
        const std::pair<const char*, SchemeString*> taken[] = {
            {"foreground", &rule.foreground},
            {"background", &rule.background},
            {"selectionForeground", &rule.selection_foreground},
            {"fontStyle", &rule.font_style}};
        for (const auto& [key, destination] : taken)
            if (const value* v = value_object_find(fields, key))
                *destination = plist_string(path, expect_string(*v));
        // An empty style in the file means "clear the style", but empty text in a definition means
        // "not given". The word "reset" keeps the two apart until the rule is converted.
        if (value_object_find(fields, "fontStyle") && rule.font_style.text.empty())
            rule.font_style.text = "reset";
        out.rules.push_back(std::move(rule));
    }
}

[[noreturn]] void throw_malformed_plist(substring path) {
    throw ParseException("Unabled to open color scheme " + path.to_string() + ": malformed plist");
}

// SchemeString holds positions in 16 signed bits. The no-position mark and numbers above 32767
// become -1, so 40000 reads as unknown instead of wrapping to a negative line.
int16_t position_part(uint16_t p) {
    return p == value::no_position || p > INT16_MAX ? int16_t(-1) : int16_t(p);
}

// `v` must hold a string; the callers test is_string() first.
SchemeString json_string(substring path, const value& v) {
    SchemeString s;
    s.text = v.as_string();
    s.source_file = path.to_string();
    s.line = position_part(v.line());
    s.column = position_part(v.column());
    return s;
}

[[noreturn]] void throw_at(const char* message, const value& v) {
    throw ParseException(message,
                         make_source_position(position_part(v.line()), position_part(v.column())));
}

// Members before a bad one are already stored in `out` when this throws, which is harmless only
// because the caller passes a definition it then drops.
void read_string_map(substring path, const value& v, const char* not_a_map, const char* not_strings,
                     std::map<std::string, SchemeString>& out) {
    if (!v.is_object())
        throw_at(not_a_map, v);
    for (const auto& [key, member] : v.as_object()) {
        if (!member.is_string())
            throw_at(not_strings, member);
        out[key] = json_string(path, member);
    }
}

void read_json_rule(substring path, const value_object& object, SchemeRuleDefinition& rule) {
    const std::pair<const char*, SchemeString*> taken[] = {
        {"scope", &rule.scope},
        {"foreground", &rule.foreground},
        {"background", &rule.background},
        {"selection_foreground", &rule.selection_foreground},
        {"font_style", &rule.font_style}};
    // A member of another type is passed over, not rejected: a numeric background leaves the field
    // unset, and a rule without a scope keeps an empty one.
    for (const auto& [key, destination] : taken) {
        const value* v = value_object_find(object, key);
        if (v && v->is_string())
            *destination = json_string(path, *v);
    }
    // Runs after the loop above so that the origin stored there stays and just the text is
    // replaced.
    if (const value* v = value_object_find(object, "font_style"))
        if (v->is_string() && v->as_string().empty())
            rule.font_style.text = "reset";
    // The same key may hold a list instead of a string. The plain foreground then stays empty, and
    // entries that are not strings are dropped from the list.
    if (const value* v = value_object_find(object, "foreground"); v && v->is_array())
        for (const value& entry : v->as_array())
            if (entry.is_string())
                rule.foreground_list.push_back(json_string(path, entry));
}

void log_unparsed_variable(const std::string& name, const SchemeString& v) {
    std::string text = "Unable to parse variable " + name + " at ";
    append_scheme_origin(text, v);
    log_line() << text;
}

// Every resource of the file name, in package order, user copies kept.
std::vector<std::string> resources_named(resource_loader& loader, substring name) {
    // The paths are copied into strings while the arena is still alive, so the result does not
    // depend on it.
    std::vector<file_info> found;
    arena paths;
    find_resource_variants(loader, name, true, found, paths);
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const file_info& f : found)
        out.push_back(f.path.to_string());
    return out;
}

} // namespace

namespace {

// Reads the list with `read_list`, then walks it. Whatever goes wrong becomes "malformed plist",
// except a list without its "settings", which is reported as such.
template <class ReadList>
void read_tmtheme_with(substring path, ReadList&& read_list, SchemeDefinition& out) {
    // Declared outside the block because the plist document ends with it; the list is converted to
    // a value while the document still exists.
    value top;
    try {
        plist_document document;
        plist_value list;
        read_list(list, document);
        top = list.to_value();
    } catch (const ParseException&) {
        throw_malformed_plist(path);
    }
    // A private definition: if the walk throws, `out` has not been touched.
    SchemeDefinition read;
    try {
        walk_tmtheme(path, top, read);
    } catch (const ParseException& e) {
        if (std::string_view(e.what()) == "Malformed color scheme")
            throw;
        throw_malformed_plist(path);
    }
    for (auto& [key, v] : read.globals)
        out.globals[key] = std::move(v);
    for (SchemeRuleDefinition& rule : read.rules)
        out.rules.push_back(std::move(rule));
}

} // namespace

void read_tmtheme_text(substring path, std::string& text, SchemeDefinition& out) {
    read_tmtheme_with(
        path,
        [&](plist_value& list, plist_document& document) {
            parse_plist_xml(path, text.data(), list, document);
        },
        out);
}

void read_tmtheme(resource_loader& loader, substring path, SchemeDefinition& out) {
    read_tmtheme_with(
        path,
        [&](plist_value& list, plist_document& document) {
            load_plist_resource(loader, path, list, document, true);
        },
        out);
}

// Checks shape strictly at the top (maps, a rules array, string globals and variables) and throws
// with a position, while single rule members are read leniently by read_json_rule.
void read_scheme_json_text(substring path, substring text, SchemeDefinition& out) {
    value top;
    int32_t line = -1;
    int32_t column = -1;
    const char* message = nullptr;
    if (!parse_json(text, top, &line, &column, &message)) {
        load_error error;
        error.operation = "parse lumarin-color-scheme";
        error.message = message ? message : "";
        error.add_location(path, line, column);
        throw ParseException(error.to_string());
    }
    if (!top.is_object())
        throw_at("top level value must be a map", top);
    // Read whole before anything is kept, so that a file that fails adds nothing.
    SchemeDefinition read;
    // "defaults" is a fallback name, looked up when "globals" is absent. With both present,
    // "defaults" is ignored.
    const value* globals = top.find_key("globals");
    if (!globals)
        globals = top.find_key("defaults");
    if (globals)
        read_string_map(path, *globals, "globals must be a map", "globals values must be strings",
                        read.globals);
    if (const value* variables = top.find_key("variables"))
        read_string_map(path, *variables, "variables must be a map",
                        "variable values must be strings", read.variables);
    if (const value* rules = top.find_key("rules")) {
        if (!rules->is_array())
            throw_at("rules must be a vector", *rules);
        for (const value& element : rules->as_array()) {
            if (!element.is_object())
                throw_at("rules must be maps", element);
            SchemeRuleDefinition rule;
            read_json_rule(path, element.as_object(), rule);
            read.rules.push_back(std::move(rule));
        }
    }
    for (auto& [key, v] : read.globals)
        out.globals[key] = std::move(v);
    for (auto& [key, v] : read.variables)
        out.variables[key] = std::move(v);
    for (SchemeRuleDefinition& rule : read.rules)
        out.rules.push_back(std::move(rule));
}

void read_scheme_json(resource_loader& loader, substring path, SchemeDefinition& out) {
    char_buffer text;
    // The reason is added to the message when one can be given; otherwise the message ends after
    // the path.
    if (!loader.read_file(path, text, max_configuration_file_size)) {
        std::string why;
        if (describe_failed_read(loader, path, max_configuration_file_size, why))
            why = ": " + why;
        throw ParseException("Unable to read " + path.to_string() + why);
    }
    read_scheme_json_text(path, text.str(), out);
}

// The order matters: variables before the first conversion, the base rule before the scheme's
// rules, and the globals last.
void build_color_scheme(const SchemeDefinition& definition, SelectorStyler& target) {
    // A key that is missing gives an empty string, which the conversion treats the same as an
    // unset value.
    auto global = [&](const char* key) {
        auto it = definition.globals.find(key);
        return it == definition.globals.end() ? SchemeString() : it->second;
    };
    SchemeRuleDefinition base;
    base.foreground = global("foreground");
    base.selection_foreground = global("selection_foreground");
    base.font_style = global("font_style");
    // Just the exact text "true" switches this on; "True" or "1" leaves it off.
    bool implicit_selection_foreground = global("implicit_selection_foreground").text == "true";

    // The parsed values point into the variables' texts, which outlive the table.
    css_variable_table variables;
    // The parser is not given the table, so a variable that refers to another is stored as
    // written. A cycle such as a = var(b), b = var(a) therefore shows up when a colour using it is
    // evaluated.
    for (const auto& [name, text] : definition.variables) {
        css_parser parser{substring(text.text)};
        css_value_list values;
        parser.parse_value(substring("color"), values);
        // A variable must be exactly one value: "" gives none and "red blue" gives two. Both are
        // logged and left out, so colours that use them fail in turn.
        if (values.size() == 1)
            variables[name] = std::move(values);
        else
            log_unparsed_variable(name, text);
    }

    // The implicit flag is off here, so a missing global selection foreground stays unset in the
    // base rule.
    SchemeRule base_rule;
    base.to_rule(&variables, false, base_rule);
    target.set_base_rule(base_rule);
    // Rules are added in definition order, which settles ties: of two equally strong matches the
    // later one wins.
    for (const SchemeRuleDefinition& d : definition.rules) {
        SchemeRule rule;
        d.to_rule(&variables, implicit_selection_foreground, rule);
        target.add_rule(d, rule);
    }
    target.apply_globals(definition.globals, &variables, definition.rules);
}

void load_color_scheme(SelectorStyler& target, resource_loader& loader, substring path) {
    std::string scheme_path = path.to_string();
    file_info info;
    // A property list that does not exist is replaced by the JSON scheme of the same path, if
    // there is one. If neither exists the path stays, and reading it below reports the failure.
    if (path_extension(path) == substring("tmTheme") && !loader.stat_file(path, info)) {
        std::string json = path_replace_extension(path, "lumarin-color-scheme");
        if (loader.stat_file(json, info))
            scheme_path = json;
    }
    substring extension = path_extension(substring(scheme_path));
    SchemeDefinition definition;
    // Decided on the path after the replacement above. An extension other than the two JSON ones
    // is read as a property list.
    if (extension != substring("lumarin-color-scheme") &&
        extension != substring("hidden-color-scheme")) {
        read_tmtheme(loader, scheme_path, definition);
        // For "Packages/A/Foo.tmTheme" this looks for "Foo.lumarin-color-scheme" by name. The
        // overlays are read second so that they override the property list; finding none is fine.
        std::string overlay =
            path_replace_extension(path_basename(substring(scheme_path)), "lumarin-color-scheme");
        for (const std::string& file : resources_named(loader, overlay))
            read_scheme_json(loader, file, definition);
    } else {
        // The directory of the path plays no part in the lookup, just the base name, so files of
        // that name from several packages are layered.
        std::vector<std::string> files =
            resources_named(loader, path_basename(substring(scheme_path)));
        if (files.empty())
            throw ParseException("Unable to find " + scheme_path);
        for (const std::string& file : files)
            read_scheme_json(loader, file, definition);
    }
    // The target is first touched here, so a read that throws leaves it as it was.
    build_color_scheme(definition, target);
}
