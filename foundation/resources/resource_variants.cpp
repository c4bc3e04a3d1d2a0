/*
 * Looks a bare file name up across the mounted packages and keeps just its plain copies and its
 * platform variants. The loader does a broad wildcard search, which is then narrowed by exact name
 * and by the user folder rule, and finally each variant is moved behind its plain copy.
 */
#include "resource_variants.h"

#include <string>
#include <utility>

#include "arena.h"
#include "path.h"
#include "resource_loader.h"

void find_resource_variants(resource_loader& loader, substring name, bool keep_user_files,
                            std::vector<file_info>& out, arena& paths) {
    substring extension = path_extension(name);
    if (extension.empty())
        return;
    // The extension is a view into `name`, so one character before it is the dot:
    // "Default.lumarin-keymap" gives the base "Default" and the pattern "Default*.lumarin-keymap".
    substring base(name.begin, extension.begin - 1);
    std::string pattern = base.to_string() + "*." + extension.to_string();
    std::string variant = base.to_string() + " (" + platform_name + ")." + extension.to_string();
    std::string user = "Packages/User/" + name.to_string();

    // Entries the caller already had in `out` lie below `first` and stay untouched.
    size_t first = out.size();
    loader.find_files(pattern, out, paths);
    std::vector<file_info> kept;
    for (size_t i = first; i < out.size(); ++i) {
        const file_info& f = out[i];
        substring file_name = path_basename(f.path);
        if (!(file_name == name) && !(file_name == substring(variant)))
            continue; // other names the pattern matches, and names differing only in case
        if (!keep_user_files && f.path.starts_with("Packages/User/") &&
            !(f.path == substring(user)))
            continue;
        kept.push_back(f);
    }
    out.resize(first);
    out.insert(out.end(), kept.begin(), kept.end());
    // Within one folder the plain file goes before its variant, whatever the listing order.
    for (size_t i = first + 1; i < out.size(); ++i) {
        // Both names passed the filter, so in one folder the longer path is the variant. A space
        // sorts before a dot, so a listing by bytes would put "Default (Linux)" first.
        if (path_dirname(out[i - 1].path) == path_dirname(out[i].path) &&
            out[i - 1].path.size() > out[i].path.size())
            std::swap(out[i - 1], out[i]);
    }
}
