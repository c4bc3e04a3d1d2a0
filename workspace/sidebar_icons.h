#pragma once
// The icons in front of the side bar's folder rows. A directory row shows a side_bar_icon whose
// picture comes entirely from the theme through its class ("icon_folder", "icon_folder_dup",
// "icon_folder_loading"). A file row shows a file_type_icon, which picks an icon name for its file
// (image extension, the "icon" preference of the file's syntax scope, the binary flag, else a
// default), finds the PNG of that name beside the current theme's file or anywhere in the
// packages, and loads each picture once for every window.
//
// Rows are made and dropped while the side bar scrolls, so resolving an icon must be cheap: the
// resolved path is cached per loader, theme and icon name, and the cache is dropped when a PNG or
// a theme file changes. UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ref_counted.h"
#include "settings.h"
#include "stream_source.h"
#include "substring.h"
#include "themed_control.h"

class MetaInfoManager;
class SyntaxFinder;
class plist_value;
class resource_loader;

class side_bar_icon : public themed_control {
public:
    // Exactly as large as its content margin.
    size_constraints get_size_constraints() override;
};

class file_type_icon final : public side_bar_icon {
public:
    // The finder and the meta info manager may be null (no syntax icons then).
    file_type_icon(resource_loader& resources, SyntaxFinder* finder, MetaInfoManager* meta_info,
                   SP<settings> global_settings, std::string file_name, bool binary);
    ~file_type_icon() override;

    // Chooses the icon again and sets the texture of layer 0.
    void refresh();
    const std::string& icon_name() const { return m_icon_name; }
    const std::string& icon_path() const { return m_icon_path; }

    // The theme never overrides the picture chosen here.
    bool accepts_theme_property(substring name) const override;

private:
    class meta_observer;

    resource_loader& m_resources;
    SyntaxFinder* m_finder;
    MetaInfoManager* m_meta_info;
    SP<settings> m_settings;
    std::string m_file_name;
    bool m_binary;
    std::unique_ptr<meta_observer> m_observer;
    std::string m_icon_name;
    std::string m_icon_path;
};

// The icon name for a file: "file_type_image" for an image extension (any case), else the scope's
// "icon" preference when it is a string, else "file_type_binary" for a binary file, else
// "file_type_default".
std::string file_type_icon_name(substring file_name, const plist_value* icon_preference,
                                bool binary);

// "res://" and the resource path of the icon's PNG: beside the theme file (or in an "icons"
// folder beside it) of the package listed last, else the last PNG of that name anywhere; empty
// when there is none. Cached per loader, theme and icon name.
std::string icon_resource_path(resource_loader& resources, substring theme, substring icon);
// How often the packages were searched for an icon (the cache missed).
uint64_t icon_path_resolutions();

// The process-wide texture of an icon path: loaded once per path; -1 for an empty path. When the
// last load in flight completes every open window is repainted once.
int32_t icon_texture(const std::string& path);
// Loads started and not yet completed.
int32_t icon_loads_pending();
