/*
 * Turns loaded preferences into process-wide variables: the first function rewrites its four on
 * each call, while the second changes the UI scale only for an acceptable value.
 */
#include "ui_settings.h"

#include <cmath>

#include "animation_settings.h"
#include "geometry.h"
#include "log.h"
#include "settings.h"

namespace {

// Falls back explicitly when the read fails, so the result does not depend on what get_bool leaves
// in v.
bool bool_setting(const settings& s, const char* key, bool fallback) {
    bool v = fallback;
    return s.get_bool(key, v) ? v : fallback;
}

} // namespace

void apply_ui_settings(const settings& preferences) {
    animation_enabled = bool_setting(preferences, "animation_enabled", true);
    tree_animation_enabled = bool_setting(preferences, "tree_animation_enabled", true);
    smooth_scroll = bool_setting(preferences, "smooth_scroll", true);
    double speed = 1.0;
    scroll_speed = preferences.get_double("scroll_speed", speed) ? speed : 1.0;
}

void apply_loading_ui_settings(const settings& preferences) {
    double scale = 1.0;
    if (preferences.get_double("ui_scale", scale) && std::isfinite(scale) && scale >= 0.1 &&
        scale <= 4 && scale != 1) {
        set_ui_scale(scale);
        log_line() << "UI scale: " << scale;
    }
    // Checked apart from ui_scale, so the notice appears whether or not a scale was applied.
    if (preferences.has("dpi_scale"))
        log_line() << "dpi_scale is obsolete on this platform - use ui_scale instead";
}
