/*
 * Reads and writes project and workspace files as JSON and reports failures to a notification
 * target, or to the log when there is none. Both readers go through the size-limited read and
 * parse_or_report. Both writers go through write_indented, which is told whether a new file is
 * private and leaves the cause of a failure in errno. A workspace read or written successfully
 * moves to the front of the recent list, and workspace_choices turns such a list into the
 * chooser's entries.
 */
#include "project_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "char_buffer.h"
#include "file_system.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "notification_manager.h"
#include "path.h"

namespace {

void report(notification_target* errors, const std::string& text) {
    if (!errors)
        errors = notification_manager();
    if (errors)
        errors->show_error(text);
    else
        log_line() << "error: " << text;
}

// Most recent first, each once, at most this many.
constexpr size_t recent_workspace_limit = 128;

void remember(std::vector<std::string>* recent, substring path) {
    if (!recent)
        return;
    // Copied before the erase, since path may point into the very entry that is removed. Listing b
    // again in {a, b} gives {b, a}.
    std::string p = path.to_string();
    recent->erase(std::remove(recent->begin(), recent->end(), p), recent->end());
    recent->insert(recent->begin(), std::move(p));
    if (recent->size() > recent_workspace_limit)
        recent->resize(recent_workspace_limit);
}

// A parse error as one "parse <what>" message with the path and the 1-based position.
bool parse_or_report(substring path, substring text, value& out, const char* operation,
                     notification_target* errors) {
    int32_t line = 0, column = 0;
    const char* message = nullptr;
    if (parse_json(text, out, &line, &column, &message))
        return true;
    load_error e;
    e.operation = operation;
    e.message = message ? message : "invalid JSON";
    // The parser counts lines and columns from 0.
    e.add_location(path, line + 1, column + 1);
    report(errors, e.to_string());
    return false;
}

bool write_indented(substring path, const value& v, bool private_file) {
    char_buffer text;
    json_pretty_writer::write(v, text);
    std::string p = path.to_string();
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone, and its mode is left alone below.
    bool existed = lstat(p.c_str(), &st) == 0;
    // The atomic write gives the new file the target's mode: a private file exists, empty and
    // owner-only, before any text goes into it.
    if (!existed && private_file) {
        // O_EXCL makes this fail if something has taken the name since the lstat.
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        close(fd);
    }
    if (!write_bytes_to_file(path, text.data(), text.size(), write_atomic | write_durable)) {
        // The callers build their log line from errno, which unlink may change. The placeholder is
        // removed only if this call made it.
        int saved = errno;
        if (!existed && private_file)
            unlink(p.c_str());
        errno = saved;
        return false;
    }
    // The atomic write creates the file owner-only; a new project file is an ordinary file.
    if (!existed && !private_file) {
        // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
        // the new file 0644.
        mode_t mask = umask(0);
        umask(mask);
        chmod(p.c_str(), 0666 & ~mask);
    }
    return true;
}

} // namespace

bool read_project_file(substring path, value& out, notification_target* errors) {
    out = value();
    std::string text;
    if (!read_file_to_string(path, text, project_file_max_size)) {
        report(errors, "Unable to read project " + to_native_path(path));
        return false;
    }
    return parse_or_report(path, substring(text), out, "parse project", errors);
}

bool write_project_file(substring path, const value& data, notification_target* errors) {
    if (write_indented(path, data, false))
        return true;
    // Taken before anything is logged, as logging may change errno.
    const char* why = std::strerror(errno);
    log_line() << "write project " << path.view() << ": " << why;
    report(errors, "Unable to write project " + to_native_path(path));
    return false;
}

bool read_workspace_file(std::vector<std::string>* recent, substring path, value& out,
                         notification_target* errors) {
    if (path.empty() || path[0] != '/')
        return false;
    out = value::construct_object_move(value_object());
    std::string text;
    if (!read_file_to_string(path, text, project_file_max_size))
        return false;
    // Parsed apart from out, so text that is valid JSON but not an object leaves the empty map
    // there.
    value v;
    if (!parse_or_report(path, substring(text), v, "parse workspace", errors)) {
        out = value::construct_object_move(value_object());
        return false;
    }
    if (!v.is_object()) {
        load_error e;
        e.operation = "parse workspace";
        e.message = "invalid workspace format, expected a map";
        report(errors, e.to_string());
        return false;
    }
    // For /w/c.lumarin-workspace this is /w/c.lumarin-project. A "project" that is present stays
    // as it is, whatever its value.
    if (!v.find_key("project"))
        v.as_object()["project"] = value::construct_from_string(
            path_replace_extension(path, substring("lumarin-project")));
    out = std::move(v);
    remember(recent, path);
    return true;
}

bool write_workspace_file(std::vector<std::string>* recent, substring path, const value& map,
                          notification_target* errors) {
    if (!write_indented(path, map, true)) {
        const char* why = std::strerror(errno);
        log_line() << "write workspace " << path.view() << ": " << why;
        report(errors, "Unable to write workspace " + to_native_path(path));
        return false;
    }
    remember(recent, path);
    return true;
}

std::vector<workspace_choice>
workspace_choices(const std::vector<std::string>& recent,
                  const std::function<bool(const std::string&)>& open_elsewhere,
                  const std::function<bool(const std::string&)>& exists) {
    std::vector<workspace_choice> out;
    for (const std::string& w : recent) {
        if (w.empty() || open_elsewhere(w))
            continue;
        std::string project = path_replace_extension(substring(w), substring("lumarin-project"));
        // exists is asked about the internal path; only the shown text is converted, and the entry
        // keeps the workspace path as it stood in the list.
        out.push_back({w, to_native_path(substring(exists(project) ? project : w))});
    }
    return out;
}
