#pragma once
// Reading the user-interface preferences into the process-wide switches of the toolkit and the
// renderer, when the application loads its settings.

class settings;

// Sets animation_enabled, tree_animation_enabled, smooth_scroll and scroll_speed from the
// preferences: a value that is missing or of the wrong kind gives the default (true, true, true,
// 1.0; an integer speed is taken as a real). Read at the end of loading and on every change of the
// preferences. UI thread only.
void apply_ui_settings(const settings& preferences);
// What only loading reads (a later change takes effect at the next start): a "ui_scale" that is a
// finite number within 0.1..4 and differs from 1 becomes the global UI scale and is logged as
// "UI scale: " and the value; any other leaves the scale as it is. A "dpi_scale" setting is only
// reported as obsolete. UI thread only.
void apply_loading_ui_settings(const settings& preferences);
