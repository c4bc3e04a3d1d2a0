/*
 * Turns a JSON rule list into the rule set that styles controls, and applies it to them. `load`
 * puts the built-in rules in front of the file's and hands both to `parse_rules`, which sorts each
 * property into plain, animated, keyframed or computed values, evens out duplicate rules and
 * builds an index by class for `apply_rules`. One counter, `m_pending`, ties it together: the
 * parse holds one count and each requested texture another, and whoever drops the last one
 * triggers the completion function. Colours and the font tag are remembered once used, so that a
 * later change can mark the theme stale.
 */
#include "theme.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "control.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "settings.h"
#include "texture_table.h"
#include "value_files.h"

namespace {

// Every base rule gives way to a theme rule of its class (see parse_rules).
constexpr const char base_rules_json[] = R"json([
    {"class": "progress_bar_control", "__base": true,
     "layer0.tint": [32, 32, 32], "layer0.opacity": 1.0},
    {"class": "progress_gauge_control", "__base": true,
     "layer0.tint": [43, 102, 201], "layer0.opacity": 1.0, "content_margin": [0, 6]},
    {"class": "dialog", "__base": true, "layer0.tint": [64, 64, 64], "layer0.opacity": 1.0},
    {"class": "title_label_control", "__base": true, "font.size": 24, "fg": [255, 255, 255]},
    {"class": "icon_file_type", "__base": true, "layer0.opacity": 1.0, "content_margin": [8, 8]},
    {"class": "icon_folder", "__base": true,
     "layer0.texture": "Theme - Default/common/light/folder_closed.png",
     "layer0.opacity": 1.0, "content_margin": [8, 8]},
    {"class": "icon_folder_loading", "__base": true,
     "layer0.texture": {"keyframes": [
         "Theme - Default/common/light/folder_loading_01.png",
         "Theme - Default/common/light/folder_loading_02.png",
         "Theme - Default/common/light/folder_loading_03.png",
         "Theme - Default/common/light/folder_loading_04.png",
         "Theme - Default/common/light/folder_loading_05.png",
         "Theme - Default/common/light/folder_loading_06.png",
         "Theme - Default/common/light/folder_loading_07.png",
         "Theme - Default/common/light/folder_loading_08.png",
         "Theme - Default/common/light/folder_loading_09.png",
         "Theme - Default/common/light/folder_loading_10.png",
         "Theme - Default/common/light/folder_loading_11.png",
         "Theme - Default/common/light/folder_loading_12.png",
         "Theme - Default/common/light/folder_loading_13.png",
         "Theme - Default/common/light/folder_loading_14.png",
         "Theme - Default/common/light/folder_loading_15.png",
         "Theme - Default/common/light/folder_loading_16.png",
         "Theme - Default/common/light/folder_loading_17.png",
         "Theme - Default/common/light/folder_loading_18.png",
         "Theme - Default/common/light/folder_loading_19.png",
         "Theme - Default/common/light/folder_loading_20.png"],
       "loop": true, "frame_time": 0.08},
     "layer0.opacity": 1.0, "content_margin": [8, 8]},
    {"class": "icon_folder_dup", "__base": true,
     "layer0.texture": "Theme - Default/common/light/symlink.png",
     "layer0.opacity": 1.0, "content_margin": [8, 8]},
    {"class": "panel_button_control", "__base": true,
     "layer0.texture": "Theme - Default/common/light/panels_button.png",
     "layer0.opacity": 0.7, "content_margin": [12, 8]},
    {"class": "sheet_container_control", "__base": true, "layer0.opacity": 1.0},
    {"class": "scroll_tabs_left_button", "__base": true, "content_margin": [9, 7, 8, 6],
     "layer0.opacity": 1.0, "layer0.texture": "Theme - Default/common/light/tab_scroll_left.png"},
    {"class": "scroll_tabs_right_button", "__base": true, "content_margin": [9, 7, 8, 6],
     "layer0.opacity": 1.0, "layer0.texture": "Theme - Default/common/light/tab_scroll_right.png"},
    {"class": "show_tabs_dropdown_button", "__base": true, "content_margin": [9, 7, 8, 6],
     "layer0.opacity": 1.0, "layer0.texture": "Theme - Default/common/light/tab_dropdown.png"}
])json";

// The classes that once went without "layer0.opacity" and still get it.
constexpr const char* legacy_icon_classes[] = {"icon_folder", "icon_folder_dup",
                                               "icon_folder_loading", "icon_file_type"};

// The colour kind a reference names, or 0.
int32_t color_kind(const value& v) {
    // The 0 for a non-string lets a plain colour such as [32, 32, 32] pass through
    // `parse_property` as an ordinary array.
    if (!v.is_string())
        return 0;
    if (v.str() == substring("foreground"))
        return theme_color_function::foreground;
    if (v.str() == substring("background"))
        return theme_color_function::background;
    if (v.str() == substring("accent"))
        return theme_color_function::accent;
    return 0;
}

// False for a null layer and for a setting that `get_bool` does not deliver, so a rule asking for
// "!name" stays enabled when the setting is absent.
bool settings_bool(const settings* layer, substring name) {
    bool b = false;
    return layer && layer->get_bool(name, b) && b;
}

// What makes two rules duplicates: the class strings and required attributes of the rule and
// of each parent, in order (excluded attributes take no part). Equal keys, equal selectors.
void append_selector_key(std::string& key, const theme_selector& s) {
    // The length in front keeps fields from running together: class "a1" with required 2 and class
    // "a" with required 12 would both read "a12;" without it, but give "2:a12;" and "1:a12;" with
    // it.
    key += std::to_string(s.class_string.size());
    key += ':';
    key += s.class_string;
    key += std::to_string(s.required);
    key += ';';
}

// The rule's own selector comes first and the parents follow in listed order, so the same parents
// in another order make a different key.
std::string selector_key(const theme_rule& r) {
    std::string key;
    append_selector_key(key, r.selector);
    for (const theme_selector& p : r.parents)
        append_selector_key(key, p);
    return key;
}

// `user` is the theme that `load_texture` passed along. The reference added there keeps it alive
// until this call.
void on_theme_texture_loaded(uint32_t, void* user) {
    static_cast<theme*>(user)->on_texture_loaded();
}

} // namespace

// Black foreground, white background and blue accent stand until `set_scheme_colors` is called.
theme::theme() : m_scheme{make_color(0, 0, 0), make_color(255, 255, 255), make_color(0, 0, 255)} {}

// `m_texture_ids` gets one entry per `load_texture` call, repeated ids included, so each load is
// matched by exactly one release.
theme::~theme() {
    for (int32_t id : m_texture_ids)
        texture_table::global().release(id);
}

// The 1 taken off drops the array's terminating zero byte, which is not part of the JSON text.
substring theme::base_rules_text() {
    return substring(base_rules_json, base_rules_json + sizeof base_rules_json - 1);
}

// The callback owns a reference to the theme and one to the settings layer, so both outlive the
// read even if the caller lets go of them.
void theme::load(substring file_name, resource_loader& loader, SP<settings> layer,
                 completion_function done, void* user) {
    m_loader = &loader;
    m_done = done;
    m_done_user = user;
    // This count stands for the parse itself. With two textures the counter goes 1, 2, 3 while
    // parsing, 2 when the parse ends, then 1 and 0 as the textures arrive. Without it, a texture
    // that arrived during the parse could complete a half-built theme.
    ++m_pending;
    SP<theme> self(this);
    load_value_operation::start(
        file_name, false, loader,
        [self, layer](substring, value loaded, std::vector<load_error> errors) {
            // Stays empty when the file did not give an array: then not even the base rules are
            // used. `parse_rules` is still called, because it drops the count taken above.
            std::vector<value> rules;
            if (loaded.is_array()) {
                value base;
                parse_json(base_rules_text(), base);
                rules = std::move(base.as_array());
                // The file's rules must follow the base rules, since `parse_rules` removes a base
                // rule only when it meets the theme's rule after it.
                for (value& v : loaded.as_array())
                    rules.push_back(std::move(v));
            }
            self->parse_rules(rules, layer.get());
            for (const load_error& e : errors) {
                std::ostringstream line;
                load_error::write_to_stream(line, e);
                log_line() << line.str();
            }
        });
}

// Expects the caller to have raised `m_pending` by one, as `load` does. Errors are collected and
// logged together, and a malformed element costs only itself.
void theme::parse_rules(const std::vector<value>& rules, const settings* layer) {
    std::vector<std::string> errors;
    // Keyed by the exact class string, so a second base rule of a class replaces the first.
    std::map<std::string, theme_rule> base_rules;
    for (const value& element : rules) {
        if (!element.is_object()) {
            errors.emplace_back("Values within the array must be maps");
            continue;
        }
        theme_rule rule;
        parse_rule(element.as_object(), layer, rule, errors);
        // Tested before the class is looked at: a rule switched off by its settings or platform
        // leaves the base rule of its class in force.
        if (!rule.enabled)
            continue;
        if (rule.selector.class_string.empty()) {
            errors.emplace_back("Rule is missing a class name");
            continue;
        }
        if (rule.base) {
            // Copied, not moved, because the class string is needed twice: as the map key and
            // inside the rule that moves into the map.
            std::string name = rule.selector.class_string;
            base_rules.insert_or_assign(std::move(name), std::move(rule));
        } else {
            // The class string alone decides. A theme rule for "dialog" removes the base "dialog"
            // rule even if it also requires attributes.
            base_rules.erase(rule.selector.class_string);
            m_rules.push_back(std::move(rule));
        }
    }
    // The surviving base rules go behind the theme's own, ordered by class name.
    for (auto& [name, rule] : base_rules)
        m_rules.push_back(std::move(rule));
    if (!errors.empty()) {
        log_line() << "Errors parsing theme:";
        for (const std::string& e : errors)
            log_line() << e;
    }
    // The order matters. The index stores pointers into `m_rules`, so it is built once the vector
    // has stopped growing, and the pending count drops last because that may run the completion
    // function, which must find the rules finished.
    merge_duplicate_rules();
    build_class_index();
    release_pending();
}

// Fills one rule from its map. A rule that turns out to be disabled is still read to the end, so
// its settings are recorded and its textures requested whatever the order of the keys.
void theme::parse_rule(const value_object& map, const settings* layer, theme_rule& rule,
                       std::vector<std::string>& errors) {
    theme_selector::parse(map, rule.selector, errors);
    bool has_opacity = false;
    for (const auto& [key, v] : map) {
        // Selector keys, not properties: without the skip they would end up among the plain
        // values.
        if (key == "class" || key == "attributes" || key == "id")
            continue;
        if (key == "__base") {
            rule.base = v.is_bool() && v.as_bool();
        } else if (key == "settings") {
            // Set before the shape is checked, so even a malformed "settings" keeps the rule out
            // of the legacy opacity case below.
            rule.has_settings = true;
            if (!v.is_array()) {
                errors.emplace_back("settings must be an array");
                continue;
            }
            for (const value& s : v.as_array()) {
                if (!s.is_string()) {
                    errors.emplace_back("settings must be strings");
                    continue;
                }
                substring name = s.str();
                bool negated = !name.empty() && name[0] == '!';
                // Moves only the local view past the "!"; the string in the rule's value is
                // unchanged.
                if (negated)
                    ++name.begin;
                bool on = settings_bool(layer, name);
                // All listed settings must hold. For "!x" with x on, both sides are true and the
                // rule is disabled; with x off they differ and it stays. For a plain "x" that is
                // off, both are false and the rule is disabled.
                if (on == negated)
                    rule.enabled = false;
                // Recorded without the "!", so "x" and "!x" share one entry.
                m_settings_record[name.to_string()] = on;
            }
        } else if (key == "platforms") {
            if (!v.is_array()) {
                // No list names this platform: the rule is for others, as with a list without it.
                errors.emplace_back("platforms must be an array");
                rule.enabled = false;
                continue;
            }
            // One "linux" entry is enough; other names are ignored.
            bool ours = false;
            for (const value& p : v.as_array()) {
                if (!p.is_string())
                    errors.emplace_back("platforms must be strings");
                else if (p.str() == substring("linux"))
                    ours = true;
            }
            if (!ours)
                rule.enabled = false;
        } else if (key == "parents") {
            if (!v.is_array()) {
                errors.emplace_back("parents must be an array");
                continue;
            }
            for (const value& p : v.as_array()) {
                if (!p.is_object()) {
                    errors.emplace_back("selector must be a map");
                    continue;
                }
                theme_selector parent;
                theme_selector::parse(p.as_object(), parent, errors);
                // Listed order is kept, and `selector_key` depends on it.
                rule.parents.push_back(std::move(parent));
            }
        } else {
            has_opacity |= key == "layer0.opacity";
            parse_property(key, v, rule, errors);
        }
    }
    // Only a bare class rule qualifies, with no settings, attributes or parents. For example,
    // {"class": "icon_folder", "layer0.texture": "a.png"} gains an opacity of 1.0, while the same
    // rule with a parent does not.
    if (!has_opacity && !rule.has_settings && rule.selector.required == 0 &&
        rule.selector.excluded == 0 && rule.parents.empty()) {
        for (const char* legacy : legacy_icon_classes) {
            if (rule.selector.class_string != legacy)
                continue;
            errors.push_back(std::string(legacy) +
                             " is missing layer0.opacity, setting to 1.0 for backwards "
                             "compatibility");
            rule.plain.push_back({"layer0.opacity", value::construct_double(1.0)});
        }
    }
}

// Sorts a property by the shape of its value: an object is keyframed or animated, an array led by
// a colour name is computed, and what remains is plain. A malformed object adds an error and the
// rule keeps its other properties.
void theme::parse_property(const std::string& name, const value& v, theme_rule& rule,
                           std::vector<std::string>& errors) {
    bool is_texture = substring(name).ends_with(".texture");
    if (v.is_object()) {
        if (const value* frames = v.find_key("keyframes")) {
            if (!frames->is_array() || frames->as_array().empty()) {
                errors.emplace_back("Keyframes are required");
                return;
            }
            theme_rule::keyframed_value k;
            k.name = name;
            if (const value* t = v.find_key("frame_time"); t && t->is_number())
                k.frame_time =
                    t->is_integer() ? static_cast<double>(t->as_int64()) : t->as_double();
            // Written as a negated comparison so that NaN is refused too. It comes before the
            // frames are read, so a refused property requests no textures.
            if (!(k.frame_time > 0)) {
                errors.emplace_back("frame_time must be greater than 0");
                return;
            }
            if (const value* l = v.find_key("loop"); l && l->is_bool())
                k.loop = l->as_bool();
            for (const value& frame : frames->as_array()) {
                if (!is_texture)
                    k.keyframes.push_back(frame);
                else // a frame that is not a path shows no texture
                    k.keyframes.push_back(
                        value::construct_int(frame.is_string() ? load_texture(frame.str()) : 0));
            }
            rule.keyframed.push_back(std::move(k));
            return;
        }
        // An object without "keyframes" has to be an animation towards a target.
        const value* target = v.find_key("target");
        const value* speed = v.find_key("speed");
        if (!target || !speed) {
            errors.emplace_back("Animated properties must have both target and speed specified");
            return;
        }
        theme_rule::animated_value a;
        a.name = name;
        a.target = *target;
        if (speed->is_integer())
            a.speed = static_cast<float>(speed->as_int64());
        else if (speed->is_real()) // beyond float's range: infinite, and so set at once
            a.speed = std::fabs(speed->as_double()) <= std::numeric_limits<float>::max()
                          ? static_cast<float>(speed->as_double())
                          : std::numeric_limits<float>::infinity();
        // "smoothstep" gives 1; a missing, non-string or different value gives 0.
        const value* interpolation = v.find_key("interpolation");
        a.interpolation = interpolation && interpolation->is_string() &&
                                  interpolation->str() == substring("smoothstep")
                              ? 1
                              : 0;
        rule.animated.push_back(std::move(a));
        return;
    }
    // The length selects the operation: ["foreground", 0.5] is alpha with argument 0.5, ["accent",
    // "grayscale", x] is grayscale with argument x, and five or six elements are a blend whose
    // argument is the array without its first element. Other lengths fall through and are stored
    // as a plain array.
    if (v.is_array() && v.as_array().size() >= 2) {
        const std::vector<value>& a = v.as_array();
        if (int32_t kind = color_kind(a[0])) {
            theme_color_function fn{this, kind, theme_color_function::alpha};
            value argument;
            bool recognised = true;
            if (a.size() == 2) {
                argument = a[1];
            } else if (a.size() == 3 && a[1].is_string() && a[1].str() == substring("grayscale")) {
                fn.operation = theme_color_function::grayscale;
                argument = a[2];
            } else if (a.size() == 5 || a.size() == 6) {
                fn.operation = theme_color_function::blend;
                argument = value::construct_array_move(std::vector<value>(a.begin() + 1, a.end()));
            } else {
                recognised = false;
            }
            if (recognised) {
                rule.computed.push_back({name, fn, std::move(argument)});
                return;
            }
        }
    }
    // The path is replaced by its texture id here, so a plain texture value holds an integer when
    // the rule is applied.
    if (is_texture && v.is_string()) {
        rule.plain.push_back({name, value::construct_int(load_texture(v.str()))});
        return;
    }
    rule.plain.push_back({name, v});
}

void theme::merge_duplicate_rules() {
    // Every plain or animated value of a rule takes the value of the last rule with an equal
    // selector that sets the same property, when that rule comes later. Rules are grouped by
    // selector and each group's last setter of every name found in one pass, so that a theme
    // with thousands of rules of one class merges in about linear time.
    struct last_setters {
        // The keys view names stored inside `m_rules` and the pointers refer to its values, so no
        // rule may be added, removed or moved while these maps exist.
        std::unordered_map<std::string_view, std::pair<size_t, const theme_rule::plain_value*>>
            plain;
        std::unordered_map<std::string_view, std::pair<size_t, const theme_rule::animated_value*>>
            animated;
    };
    std::unordered_map<std::string, size_t> group_of_key;
    std::vector<last_setters> groups;
    std::vector<size_t> group_of_rule(m_rules.size());
    for (size_t i = 0; i < m_rules.size(); ++i) {
        // `groups.size()` is the index the new group will have, which is why a group is appended
        // exactly when the key was new.
        auto [it, added] = group_of_key.try_emplace(selector_key(m_rules[i]), groups.size());
        if (added)
            groups.emplace_back();
        group_of_rule[i] = it->second;
        last_setters& g = groups[it->second];
        for (const theme_rule::plain_value& p : m_rules[i].plain)
            g.plain[p.name] = {i, &p};
        for (const theme_rule::animated_value& a : m_rules[i].animated)
            g.animated[a.name] = {i, &a};
    }
    // A last setter is never itself overwritten (no later rule of its group sets the name), so
    // the values read below are still the parsed ones.
    for (size_t i = 0; i < m_rules.size(); ++i) {
        const last_setters& g = groups[group_of_rule[i]];
        for (theme_rule::plain_value& e : m_rules[i].plain) {
            // Plain and animated values are looked up separately: a later plain value does not
            // change an earlier animated one of the same name. Keyframed and computed values are
            // not merged.
            auto it = g.plain.find(e.name);
            if (it != g.plain.end() && it->second.first > i)
                e.v = it->second.second->v;
        }
        for (theme_rule::animated_value& e : m_rules[i].animated) {
            auto it = g.animated.find(e.name);
            if (it == g.animated.end() || it->second.first <= i)
                continue;
            const theme_rule::animated_value& later = *it->second.second;
            e.target = later.target;
            e.speed = later.speed;
            e.interpolation = later.interpolation;
        }
    }
}

void theme::build_class_index() {
    m_class_index.clear();
    // Selectors with a blank are left out, since a lookup for a single class could not equal them;
    // they are reached through the full pass in `apply_rules`.
    for (const theme_rule& r : m_rules)
        if (r.selector.class_string.find(' ') == std::string::npos)
            m_class_index.push_back(&r);
    // Stable, so rules of one class keep their order in `m_rules` and are applied in it.
    std::stable_sort(
        m_class_index.begin(), m_class_index.end(), [](const theme_rule* a, const theme_rule* b) {
            return theme_class_less(a->selector.class_string, b->selector.class_string);
        });
}

void theme::apply_rules(control& target, substring class_string, bool animate) {
    SP<theme> keep(this); // a property setter may drop the control's reference
    // A class string with a blank cannot be looked up as one key, so the whole list is walked in
    // rule order.
    if (class_string.view().find(' ') != std::string_view::npos) {
        for (const theme_rule& r : m_rules)
            r.apply(target, animate);
        return;
    }
    // Both searches must use the ordering the index was sorted with. They bracket the rules of
    // this class, and an unknown class gives an empty range, so nothing is applied.
    auto first = std::lower_bound(m_class_index.begin(), m_class_index.end(), class_string,
                                  [](const theme_rule* r, substring s) {
                                      return theme_class_less(r->selector.class_string, s);
                                  });
    auto last = std::upper_bound(first, m_class_index.end(), class_string,
                                 [](substring s, const theme_rule* r) {
                                     return theme_class_less(s, r->selector.class_string);
                                 });
    for (auto it = first; it != last; ++it)
        (*it)->apply(target, animate);
}

void theme::set_scheme_colors(color foreground, color background, color accent) {
    color next[3] = {foreground, background, accent};
    if (std::equal(next, next + 3, m_scheme))
        return;
    for (int i = 0; i < 3; ++i) {
        m_scheme[i] = next[i];
        // Compared with the colour first handed out, not with the previous scheme; 0 means it was
        // never read. If only the accent changes and no rule read it, the theme stays fresh. Going
        // back to the old colour does not clear a stale mark.
        if (m_used[i] != 0 && m_used[i] != next[i])
            m_stale = true;
    }
}

color theme::scheme_color(int32_t kind) {
    int i = kind == theme_color_function::foreground   ? 0
            : kind == theme_color_function::background ? 1
                                                       : 2;
    // Only the first read is recorded, as that is the colour later schemes are measured against.
    if (m_used[i] == 0)
        m_used[i] = m_scheme[i];
    return m_scheme[i];
}

void theme::set_font_options_tag(int32_t tag) {
    if (tag == m_font_options_tag)
        return;
    // -1 means no tag yet: going from -1 to 3 leaves the theme fresh, from 3 to 5 makes it stale.
    if (m_font_options_tag != -1)
        m_stale = true;
    m_font_options_tag = tag;
}

int32_t theme::load_texture(substring path) {
    if (path.empty())
        return 0;
    // Count and reference are taken before the load starts, so they are in place however early the
    // callback comes. A path requested twice counts twice.
    ++m_pending;
    add_ref(); // dropped by on_texture_loaded
    std::string url = "res://Packages/" + path.to_string();
    int32_t id = texture_table::global().load(url.c_str(), on_theme_texture_loaded, this);
    m_texture_ids.push_back(id);
    return id;
}

// Gives back the count and the reference that `load_texture` took for one texture.
void theme::on_texture_loaded() {
    if (--m_pending == 0)
        complete();
    // Must stay last: this may be the final reference, and the theme is gone once it is dropped.
    release();
}

// Drops the count of the parse. With no textures outstanding, completion happens right here,
// inside `parse_rules`.
void theme::release_pending() {
    if (--m_pending == 0)
        complete();
}

// Reached from whichever of the two functions above brings the counter to 0. The callback's
// argument is a reference of its own, so the receiver can keep the theme after the loader's
// references are gone.
void theme::complete() {
    if (m_done)
        m_done(m_done_user, SP<theme>(this));
}
