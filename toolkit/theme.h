#pragma once
// theme: the loaded content of a theme file, shared by reference among all the controls it
// styles. A theme file is a JSON array of rules (theme_rule.h); the copies of every package are
// joined in package order, preceded by the program's own base rules, each of which applies only
// while the theme has no rule of that class.
//
// Loading: `load` reads the file through the resource tree; the rules are parsed on the UI
// thread, and every texture a rule names is loaded through the texture table. The completion
// function runs once, after the parse and after the last of those textures arrived (textures of
// rules that were then dropped included). Malformed rules are reported under "Errors parsing
// theme:" in the log and skipped; a file that does not read as an array gives a theme without
// rules.
//
// Scheme colours: computed rule values read the colour scheme's foreground, background and accent
// through `scheme_color`; the theme remembers each colour it handed out and turns stale when a
// later `set_scheme_colors` changes one of them, so that the application reloads it.
//
// Rules never change after parsing. UI thread only (the reference count is atomic because
// callbacks hold references).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "color.h"
#include "ref_counted.h"
#include "substring.h"
#include "theme_rule.h"
#include "value.h"

class control;
class resource_loader;
class settings;

class theme : public ref_counted {
public:
    using completion_function = void (*)(void* user, SP<theme> loaded);

    // No rules, no textures, nothing pending, the default scheme colours, not stale.
    theme();
    ~theme() override;

    // Starts reading `file_name` (all its package copies). The completion function (may be null)
    // is called later with `user` and a new reference to this theme.
    void load(substring file_name, resource_loader& loader, SP<settings> layer,
              completion_function done, void* user);

    // Parses rule values (normally the base rules followed by the file's rules) into the theme,
    // logging what was malformed, then counts the load's pending step down.
    void parse_rules(const std::vector<value>& rules, const settings* layer);

    // Applies the rules that concern the control: every rule when the class string holds a blank,
    // else the rules of exactly that class. `animate` lets animated rule values animate.
    virtual void apply_rules(control& target, substring class_string, bool animate);

    // Stores the scheme colours; a colour that a computed value read and that now differs makes
    // the theme stale.
    void set_scheme_colors(color foreground, color background, color accent);
    // 1 foreground, 2 background, anything else accent. Records the colour as used.
    color scheme_color(int32_t kind);

    // A texture id for a package path ("" gives 0 and loads nothing). The texture is held until
    // the theme is destroyed and counts towards the completion.
    int32_t load_texture(substring path);
    void on_texture_loaded();
    void release_pending();

    const std::vector<theme_rule>& rules() const { return m_rules; }
    const std::vector<const theme_rule*>& class_index() const { return m_class_index; }
    const std::vector<int32_t>& texture_ids() const { return m_texture_ids; }
    // Every setting a rule's "settings" named, with the bool it had when the rules were parsed.
    const std::map<std::string, bool>& settings_record() const { return m_settings_record; }
    int32_t pending() const { return m_pending; }
    bool stale() const { return m_stale; }
    void set_stale() { m_stale = true; }
    int32_t font_options_tag() const { return m_font_options_tag; }
    // Changing the tag from one that was set makes the theme stale.
    void set_font_options_tag(int32_t tag);
    resource_loader* loader() const { return m_loader; }

    // The program's own base rules, as JSON text.
    static substring base_rules_text();

private:
    void merge_duplicate_rules();
    void build_class_index();
    void parse_rule(const value_object& map, const settings* layer, theme_rule& rule,
                    std::vector<std::string>& errors);
    void parse_property(const std::string& name, const value& v, theme_rule& rule,
                        std::vector<std::string>& errors);
    void complete();

    std::vector<theme_rule> m_rules;
    std::vector<const theme_rule*> m_class_index;
    std::vector<int32_t> m_texture_ids;
    int32_t m_pending = 0;
    completion_function m_done = nullptr;
    void* m_done_user = nullptr;
    resource_loader* m_loader = nullptr;
    std::map<std::string, bool> m_settings_record;
    color m_scheme[3];
    color m_used[3] = {0, 0, 0};
    int32_t m_font_options_tag = -1;
    bool m_stale = false;
};
