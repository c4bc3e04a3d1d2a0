#pragma once
// StylerManager: turns the resource path of a colour scheme (a view's "color_scheme" setting) into
// a Styler. Each scheme is loaded once and kept by the path asked for; a change to any scheme file
// of the same name drops it, and views are told with the named event "reload_file_settings". A
// scheme that fails to load is reported and gives the default styler; it is tried again on the next
// request.
//
// Schemes that moved from the default colour scheme package to the legacy one are redirected by a
// table of old paths; the packages shipped today have none, so the table is empty.
//
// Thread-safety: UI thread.

#include <map>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "styler.h"
#include "substring.h"

class notification_target;
class resource_loader;

class StylerManager {
public:
    // `notifications` shows load errors; null uses the application's notification manager, when
    // there is one.
    explicit StylerManager(resource_loader& loader, notification_target* notifications = nullptr);
    ~StylerManager();
    StylerManager(const StylerManager&) = delete;
    StylerManager& operator=(const StylerManager&) = delete;

    // A new Styler over the scheme at `path`; the default styler for an empty path or a scheme
    // that does not load.
    SP<Styler> get_styler(substring path);
    SP<Styler> default_styler();
    // A scheme file changed: drops every cached scheme of the same stem and tells the views.
    void on_scheme_changed(substring changed_path);

    // The old scheme paths redirected to the legacy package (compared ignoring ASCII case).
    void set_legacy_scheme_paths(std::vector<std::string> paths) {
        m_legacy_paths = std::move(paths);
    }

private:
    resource_loader& m_loader;
    notification_target* m_notifications;
    SP<SelectorStyler> m_default;
    std::map<std::string, SP<SelectorStyler>> m_cache;
    std::vector<std::string> m_legacy_paths;
};

// The schemes of the default colour scheme package that moved to the legacy package.
extern const std::vector<std::string> legacy_scheme_paths;
