/*
 * Turns a file name into the picture of its row in three steps: an icon name, the resource path of
 * a PNG with that name, and a texture id for that path. file_type_icon::refresh runs them in this
 * order, first from the constructor and again when the settings, the meta info or a PNG changes.
 * Paths are cached per loader and textures per path for the whole process, so rows of one kind
 * share one search and one load. Both caches are statics without a lock and rely on a single
 * thread.
 */
#include "sidebar_icons.h"

#include <map>
#include <tuple>
#include <vector>

#include "arena.h"
#include "file_system.h"
#include "meta_info_manager.h"
#include "path.h"
#include "plist.h"
#include "resource_loader.h"
#include "resource_volume.h"
#include "syntax_finder.h"
#include "texture_table.h"
#include "window_impl.h"

// The margins act as the size: the two sides of each axis are added, so margins of 8 all round
// give a 16 by 16 icon. Minimum, maximum and preferred are equal, which leaves a layout no room to
// stretch it.
size_constraints side_bar_icon::get_size_constraints() {
    rect m = content_margin();
    vec2 size{m.x0 + m.x1, m.y0 + m.y1};
    size_constraints c;
    c.min = size;
    c.max = size;
    c.preferred = size;
    return c;
}

// ---- icon names ------------------------------------------------------------------------------

std::string file_type_icon_name(substring file_name, const plist_value* icon_preference,
                                bool binary) {
    // The image test comes before the preference, so photo.JPG is file_type_image even when its
    // syntax scope names another icon.
    substring ext = path_extension(file_name);
    for (const char* image : {"jpeg", "jpg", "gif", "png", "ico", "bmp"})
        if (!ext.empty() && ext.compare_nocase(substring(image)) == 0)
            return "file_type_image";
    if (icon_preference && icon_preference->is_string())
        return icon_preference->string().to_string();
    return binary ? "file_type_binary" : "file_type_default";
}

// ---- icon paths ------------------------------------------------------------------------------

namespace {

uint64_t g_icon_resolutions = 0;

// The resolved paths of one loader. Every icon of every row asks here; the packages are searched
// only on a miss, and a batch that touches a PNG or a theme file empties the table.
struct icon_path_table {
    std::weak_ptr<resource_loader* const> alive;
    // Keyed by theme and icon name. An empty value records that no PNG was found.
    std::map<std::pair<std::string, std::string>, std::string> paths;
};

std::map<const resource_loader*, std::unique_ptr<icon_path_table>>& icon_path_tables() {
    static auto* tables = new std::map<const resource_loader*, std::unique_ptr<icon_path_table>>();
    return *tables;
}

icon_path_table& table_for(resource_loader& resources) {
    auto& tables = icon_path_tables();
    auto found = tables.find(&resources);
    // A loader made where a destroyed one lived must not inherit its answers.
    if (found != tables.end() && found->second->alive.expired())
        tables.erase(found), found = tables.end();
    if (found != tables.end())
        return *found->second;
    auto table = std::make_unique<icon_path_table>();
    table->alive = resources.alive();
    // The listener below keeps this address, which stays the same when ownership moves into the
    // map.
    icon_path_table* raw = table.get();
    std::vector<file_pattern> patterns;
    patterns.push_back(make_file_pattern(substring("*.png")));
    patterns.push_back(make_file_pattern(substring("*.lumarin-theme")));
    resources.add_change_listener(raw, std::make_unique<coalesced_change_listener>(
                                           std::move(patterns), [raw] { raw->paths.clear(); }));
    return *tables.emplace(&resources, std::move(table)).first->second;
}

bool resource_exists(resource_loader& resources, const std::string& path) {
    file_info info;
    return resources.stat_file(substring(path), info);
}

std::string resolve_icon_path(resource_loader& resources, substring theme, substring icon) {
    ++g_icon_resolutions;
    std::string png = icon.to_string() + ".png";
    if (!theme.empty()) {
        std::vector<file_info> themes;
        arena names;
        resources.find_files(theme, themes, names);
        // Walks the theme files from last to first, so a file listed later wins. For
        // Packages/A/A.lumarin-theme and the icon file_type_image, Packages/A/file_type_image.png
        // is tried first, then Packages/A/icons/file_type_image.png. Only when no theme folder has
        // the PNG does the search by bare name below decide.
        for (auto it = themes.rbegin(); it != themes.rend(); ++it) {
            std::string dir = path_dirname(it->path).to_string();
            for (const char* middle : {"/", "/icons/"}) {
                std::string candidate = dir + middle + png;
                if (resource_exists(resources, candidate))
                    return "res://" + candidate;
            }
        }
    }
    std::vector<file_info> found;
    arena names;
    resources.find_files(substring(png), found, names);
    if (found.empty())
        return std::string();
    return "res://" + found.back().path.to_string();
}

} // namespace

std::string icon_resource_path(resource_loader& resources, substring theme, substring icon) {
    icon_path_table& table = table_for(resources);
    auto key = std::make_pair(theme.to_string(), icon.to_string());
    auto found = table.paths.find(key);
    if (found != table.paths.end())
        return found->second;
    // An empty answer is cached too, so a missing icon costs one search, not one per row, until
    // the table is cleared.
    std::string path = resolve_icon_path(resources, theme, icon);
    table.paths.emplace(std::move(key), path);
    return path;
}

uint64_t icon_path_resolutions() {
    return g_icon_resolutions;
}

// ---- textures --------------------------------------------------------------------------------

namespace {

struct icon_texture_cache {
    std::map<std::string, int32_t> ids;
    int32_t pending = 0;
};

icon_texture_cache& texture_cache() {
    static auto* cache = new icon_texture_cache();
    return *cache;
}

// With three loads in flight the count goes 2, 1, 0 and only the last call repaints. The cache
// behind the user pointer is never freed, so the pointer stays valid however late a load ends.
void icon_texture_loaded(uint32_t, void* user) {
    auto* cache = static_cast<icon_texture_cache*>(user);
    if (--cache->pending != 0)
        return;
    // One repaint for the whole batch of pictures that arrived.
    for (window_impl* w : window_impl::open_windows())
        w->invalidate_all();
}

} // namespace

int32_t icon_texture(const std::string& path) {
    if (path.empty())
        return -1;
    icon_texture_cache& cache = texture_cache();
    auto found = cache.ids.find(path);
    if (found != cache.ids.end())
        return found->second;
    // Two up and one down: a completion that runs at once (a path the table already knows)
    // cannot bring the count to zero while this load is still being entered.
    cache.pending += 2;
    // A load that finishes later leaves the count one higher than before. One that completes
    // inside this call takes 2 to 1 in the callback and 1 to 0 below, without a repaint.
    int32_t id = texture_table::global().load(path.c_str(), icon_texture_loaded, &cache);
    cache.ids.emplace(path, id);
    --cache.pending;
    return id;
}

int32_t icon_loads_pending() {
    return texture_cache().pending;
}

// ---- file_type_icon --------------------------------------------------------------------------

class file_type_icon::meta_observer final : public stream_listener {
public:
    explicit meta_observer(file_type_icon* icon) : m_icon(icon) {}
    ~meta_observer() override {
        if (m_source)
            m_source->remove_listener(this);
    }
    void on_value_changed() override { m_icon->refresh(); }
    void on_subscribed(stream_source_base* source) override { m_source = source; }
    void on_unsubscribed(stream_source_base* source) override {
        if (source == m_source)
            m_source = nullptr;
    }

private:
    file_type_icon* m_icon;
    stream_source_base* m_source = nullptr;
};

file_type_icon::file_type_icon(resource_loader& resources, SyntaxFinder* finder,
                               MetaInfoManager* meta_info, SP<settings> global_settings,
                               std::string file_name, bool binary)
    : m_resources(resources), m_finder(finder), m_meta_info(meta_info),
      m_settings(std::move(global_settings)), m_file_name(std::move(file_name)), m_binary(binary),
      m_observer(std::make_unique<meta_observer>(this)) {
    if (m_meta_info)
        m_meta_info->change_value().add_listener(m_observer.get());
    if (m_settings)
        m_settings->add_change_listener(this, [this] { refresh(); });
    m_resources.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                              substring("*.png"), [this] { refresh(); }));
    refresh();
}

file_type_icon::~file_type_icon() {
    m_resources.remove_and_delete_change_listener(this);
    if (m_settings)
        m_settings->remove_change_listener(this);
    // Dropped while the icon is still whole: m_observer is declared before the icon name and path,
    // so left to the implicit destruction it would outlive both strings that its refresh writes.
    m_observer.reset();
}

bool file_type_icon::accepts_theme_property(substring name) const {
    return name != substring("layer0.texture");
}

void file_type_icon::refresh() {
    const plist_value* preference = nullptr;
    // The finder leads from file name to syntax to scope, and the meta info gives the preference
    // of that scope. If any link is missing, preference stays null and the extension or the binary
    // flag decides.
    if (m_finder && m_meta_info) {
        std::string syntax = m_finder->find_syntax_by_file_name(substring(m_file_name));
        std::string scope =
            syntax.empty() ? std::string() : m_finder->syntax_scope(substring(syntax));
        if (!scope.empty())
            preference = m_meta_info->best_setting_for_scope(substring("icon"), substring(scope));
    }
    m_icon_name = file_type_icon_name(substring(m_file_name), preference, m_binary);
    // Without settings or a theme entry this stays empty, and the path search then skips the theme
    // folders.
    substring theme;
    if (m_settings && !m_settings->get_string("theme", theme))
        theme = substring();
    m_icon_path = icon_resource_path(m_resources, theme, substring(m_icon_name));
    layer0()->set_texture(icon_texture(m_icon_path));
}
