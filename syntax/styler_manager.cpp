/*
 * Resolves a colour scheme path to a Styler through a map of loaded schemes, and drops entries of
 * that map when scheme files change. A request looks up the path as asked, then applies the legacy
 * redirection, loads, and stores the scheme only if loading succeeds. The listeners set up in the
 * constructor feed on_scheme_changed, which matches by file stem because same-named files in
 * several packages can make up one scheme. Stylers already handed out hold their own reference, so
 * dropping an entry does not invalidate them.
 */
#include "styler_manager.h"

#include <memory>

#include "color_scheme_file.h"
#include "log.h"
#include "named_event.h"
#include "notification_manager.h"
#include "parse_exception.h"
#include "path.h"
#include "resource_loader.h"
#include "resource_volume.h"
#include "value.h"

const std::vector<std::string> legacy_scheme_paths = {};

namespace {

const substring default_scheme_package = "Packages/Color Scheme - Default/";
const substring legacy_scheme_package = "Packages/Color Scheme - Legacy/";

// Folds only A to Z, so bytes outside ASCII must match exactly.
bool equal_nocase(substring a, substring b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a.begin[i];
        char y = b.begin[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

StylerManager::StylerManager(resource_loader& loader, notification_target* notifications)
    : m_loader(loader), m_notifications(notifications), m_default(make_sp<SelectorStyler>()),
      m_legacy_paths(legacy_scheme_paths) {
    // Every scheme format, the hidden one included, so that a saved change always shows.
    for (const char* pattern : {"*.tmTheme", "*.lumarin-color-scheme", "*.hidden-color-scheme"})
        m_loader.add_change_listener(
            this, std::make_unique<immediate_change_listener>(
                      substring(pattern), [this](substring path) { on_scheme_changed(path); }));
}

StylerManager::~StylerManager() {
    // The listeners capture `this`, so they have to be gone before the cache they change is
    // destroyed.
    m_loader.remove_and_delete_change_listener(this);
}

SP<Styler> StylerManager::default_styler() {
    return make_sp<Styler>(m_default);
}

SP<Styler> StylerManager::get_styler(substring path) {
    if (path.empty())
        return default_styler();
    std::string key = path.to_string();
    if (auto found = m_cache.find(key); found != m_cache.end())
        return make_sp<Styler>(found->second);

    // Only the path loaded from can move; the cache key and the error text keep the path asked
    // for.
    std::string load_path = key;
    if (path.size() >= default_scheme_package.size() &&
        equal_nocase(substring(path.begin, path.begin + default_scheme_package.size()),
                     default_scheme_package)) {
        for (const std::string& legacy : m_legacy_paths) {
            if (!equal_nocase(path, substring(legacy)))
                continue;
            log_line() << "\"" << key << "\" is no longer maintained and is now part of "
                       << "\"Color Scheme - Legacy\"";
            load_path = legacy_scheme_package.to_string() + path_basename(path).to_string();
            break;
        }
    }

    SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
    try {
        load_color_scheme(*scheme, m_loader, substring(load_path));
    } catch (const ParseException& e) {
        std::string text = "Error loading colour scheme " + key + ": " + e.what();
        log_line() << text;
        // Looked up at the time of the error, so a notification manager created after this object
        // is still found.
        notification_target* target = m_notifications;
        if (!target)
            target = notification_manager();
        if (target)
            target->show_error(text);
        return default_styler();
    }
    m_cache[key] = scheme;
    return make_sp<Styler>(scheme);
}

void StylerManager::on_scheme_changed(substring changed_path) {
    substring stem = path_stem(changed_path);
    // Kept until the views have been told, so that no scheme dies under a running listener.
    std::vector<SP<SelectorStyler>> removed;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (path_stem(substring(it->first)) == stem) {
            // Moved out before erase, which destroys the map node and would otherwise release the
            // scheme here.
            removed.push_back(std::move(it->second));
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
    // Sent once, after the loop: a listener that calls get_styler then finds the old entries gone,
    // and cannot change the map while it is being walked. It is sent even when nothing cached had
    // this stem.
    emit_named_event("reload_file_settings", value());
}
