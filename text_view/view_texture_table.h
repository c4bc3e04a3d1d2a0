#pragma once
// The view model's texture table for gutter icons, served by the drawing subsystem's table.

class texture_table;

// Installs `table` as the view model's texture table (once per table; it must outlive the views).
void install_view_texture_table(texture_table& table);
// The same with the process's table.
void install_view_texture_table();
