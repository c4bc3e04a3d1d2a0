#pragma once
// Project files (".lumarin-project": a window's folders, project settings and whatever else the
// add-ons read) and workspace files (".lumarin-workspace": a window's whole session map beside a
// project). Both are JSON (comments and trailing commas accepted) written tab-indented.
//
// Writes are atomic and durable: a failure or a kill leaves the old file whole. A new workspace
// file, which holds unsaved text, is created readable by its owner only; a new project file gets
// the usual permissions.
//
// Errors go to `errors` (the application's notification manager when null): one message per
// failure.

#include <functional>
#include <string>
#include <vector>

#include "substring.h"
#include "value.h"

class notification_target;

// The largest project or workspace file read.
constexpr int64_t project_file_max_size = 1073741824;

// False on a file that cannot be read ("Unable to read project <path>") or parsed (the "parse
// project" error with the path, line and column); `out` is then null.
bool read_project_file(substring path, value& out, notification_target* errors = nullptr);
// False, with "Unable to write project <path>", when the file could not be written.
bool write_project_file(substring path, const value& data, notification_target* errors = nullptr);

// Accepts only absolute paths. An unreadable file fails without a word; text that does not parse
// or is not an object fails with a "parse workspace" error. A map without "project" gets the
// workspace path with the extension "lumarin-project". On success the path goes to the front of
// `recent` (when given).
bool read_workspace_file(std::vector<std::string>* recent, substring path, value& out,
                         notification_target* errors = nullptr);
// False, with "Unable to write workspace <path>", when the file could not be written; on
// success the path goes to the front of `recent` (when given).
bool write_workspace_file(std::vector<std::string>* recent, substring path, const value& map,
                          notification_target* errors = nullptr);

// One entry of the workspace chooser: the workspace file and the text shown for it.
struct workspace_choice {
    std::string workspace;
    std::string text;
};
// The recent workspaces as the chooser lists them, most recent first: a workspace that
// `open_elsewhere` answers true for is left out; the text is the project file beside the
// workspace (same name, extension "lumarin-project") when `exists` answers true for it, else the
// workspace path, each in the native form.
std::vector<workspace_choice>
workspace_choices(const std::vector<std::string>& recent,
                  const std::function<bool(const std::string&)>& open_elsewhere,
                  const std::function<bool(const std::string&)>& exists);
