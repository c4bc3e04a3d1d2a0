#pragma once
// Colour scheme files. Two formats: an XML property list (".tmTheme") and JSON with comments and
// trailing commas (".lumarin-color-scheme", or ".hidden-color-scheme" for schemes kept out of the
// menus). Files of one name in several packages are merged in package order: later files
// overwrite globals and variables of the same key and append their rules, so a user package can
// override single settings of a shipped scheme; a JSON file can also be laid over a ".tmTheme" of
// the same name.
//
// Readers throw ParseException; colour values and variables that do not parse only log.

#include <map>
#include <string>
#include <vector>

#include "color_scheme.h"
#include "substring.h"

class resource_loader;
class SelectorStyler;

// What one load has read so far, file after file.
struct SchemeDefinition {
    std::map<std::string, SchemeString> globals;
    std::map<std::string, SchemeString> variables;
    std::vector<SchemeRuleDefinition> rules;
};

// Adds the contents of one property-list scheme held in `text`, which is parsed in place (its bytes
// change). `path` names the file in messages and origins.
void read_tmtheme_text(substring path, std::string& text, SchemeDefinition& out);
void read_tmtheme(resource_loader& loader, substring path, SchemeDefinition& out);
// Adds the contents of one JSON scheme.
void read_scheme_json_text(substring path, substring text, SchemeDefinition& out);
void read_scheme_json(resource_loader& loader, substring path, SchemeDefinition& out);

// Fills `target` (a new, empty scheme) from what the files gave: base rule, variables, rules and
// globals.
void build_color_scheme(const SchemeDefinition& definition, SelectorStyler& target);

// Reads the scheme at `path` with every file layered over it and fills `target`.
void load_color_scheme(SelectorStyler& target, resource_loader& loader, substring path);
