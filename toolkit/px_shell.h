#pragma once
// Shell and system services: opening URLs and files with the desktop's programs (xdg-open, given
// an argument vector, never a shell), showing a file in the file manager, long path names, the
// caret blink period and the machine identifier.
//
// What may be opened is narrow, since the text can come from plugins and popups: http, https and
// mailto URLs, and local files or folders named by a file URL or an absolute path that exist and
// are neither a .desktop entry nor executable. Nothing starting with '-' is passed, so no text
// becomes an option. Refusals and failures are logged and reported to the caller.
//
// UI thread only.

#include <string>
#include <string_view>

// Whether a text may be opened, and the argument xdg-open gets for it (a file URL becomes its
// path). Looks at the file system for local targets.
struct px_shell_target {
    bool allowed = false;
    std::string argument;
    std::string reason; // why not, when refused
};
px_shell_target px_check_shell_target(std::string_view text);

// Opens the URL, file or folder with the desktop's program for it. False (logged) when refused
// or xdg-open cannot be started.
bool px_shell_open(std::string_view text);

// Shows the folder in the file manager, the named file selected: the file manager's ShowItems
// over D-Bus, else (no answer in 2 s) xdg-open of the folder. An empty file name opens the
// folder; an empty folder does nothing.
void px_open_folder(std::string_view folder, std::string_view file_name);

// "file://" + the path's bytes, each byte outside the unreserved characters and '/'
// percent-encoded.
std::string px_file_uri(std::string_view path);

// POSIX paths have no short forms: the path itself.
std::string px_long_path_name(std::string_view path);

// Seconds for a whole on-and-off cycle of the caret; 0 when blinking is off. Read from GTK's
// settings once and cached until px_reset_caret_blink_period (focus changes call it).
double px_caret_blink_period();
void px_reset_caret_blink_period();
// The period for GTK's settings: gtk-cursor-blink and gtk-cursor-blink-time (ms per cycle).
double px_caret_blink_period_from(bool blink, int blink_time_ms);

// An identifier of this machine: HMAC-SHA256 of /etc/machine-id under the application's key, as
// a GUID ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case). Empty when the id cannot be read.
// The raw id is never logged.
std::string read_machine_guid();
std::string px_machine_guid_from(std::string_view machine_id);
