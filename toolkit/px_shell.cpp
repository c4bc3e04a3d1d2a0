/*
 * Decides which texts may be handed to the desktop, starts xdg-open for them, and answers a few
 * system queries. px_check_shell_target sorts a text into local path, file URL or web and mail URL
 * and returns either the argument to pass or a reason; px_shell_open logs the reason or passes the
 * argument to run_xdg_open. px_open_folder asks the file manager over D-Bus first and falls back
 * to px_shell_open, so the folder goes through the same checks. The caret period is kept in
 * g_blink_period between calls until it is reset.
 */
#include "px_shell.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log.h"
#include "process.h"
#include "uri_list.h"
#include "utf8_iterator.h"

namespace {

// The application's key for the machine identifier: the same machine gives another program a
// different value.
constexpr char machine_id_key[] = "Lumarin Text machine identifier v1";

// The D-Bus name of the file manager's interface.
constexpr char file_manager_name[] = "org.freedesktop.FileManager1";
constexpr char file_manager_path[] = "/org/freedesktop/FileManager1";
constexpr int file_manager_timeout_ms = 2000;

// -1 means not read yet. 0 can't serve for that, since it is a valid cached answer: blinking is
// off.
double g_blink_period = -1;

// Makes a text fit for one log line: bad UTF-8 is replaced, then control bytes such as a newline
// become blanks. Going byte by byte can't split a character, because the bytes of multi-byte UTF-8
// sequences are all 0x80 or above.
std::string printable(std::string_view text) {
    std::string out = utf8_with_replacements(substring(text));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

bool ends_with_case_insensitive(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size())
        return false;
    return g_ascii_strncasecmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) ==
           0;
}

// The scheme of a URL ("http"), lower-cased; empty when the text has none.
std::string scheme_of(std::string_view text) {
    // A colon in first place leaves no scheme before it, so it counts as none. Digits, '+', '-'
    // and '.' are accepted from the second character on.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = g_ascii_isalpha(c) ||
                  (i > 0 && (g_ascii_isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return {};
        scheme += g_ascii_tolower(c);
    }
    return scheme;
}

px_shell_target refuse(std::string reason) {
    px_shell_target t;
    t.reason = std::move(reason);
    return t;
}

// Checks a local path in steps whose order matters: it must exist, a folder is accepted at once,
// and the tests for kind, name and mode bits then apply to files.
px_shell_target check_local(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return refuse("not an absolute path");
    struct stat info;
    // stat follows links, so the kind and mode bits seen below are those of the target. A link to
    // an executable is therefore refused like the executable itself.
    if (stat(path.c_str(), &info) != 0)
        return refuse("no such file or folder");
    // Folders leave before the mode test below, since their execute bits mean permission to enter
    // and would get nearly every folder refused.
    if (S_ISDIR(info.st_mode)) {
        px_shell_target t;
        t.allowed = true;
        t.argument = path;
        return t;
    }
    if (!S_ISREG(info.st_mode))
        return refuse("not a file or folder");
    // A link may hide what it points to: the final name counts too.
    std::string real = path;
    // If the path can't be resolved, real stays equal to path and the given name alone is tested.
    // The resolved name is used for the test only; the argument stays the path as given.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    if (ends_with_case_insensitive(path, ".desktop") ||
        ends_with_case_insensitive(real, ".desktop"))
        return refuse("a desktop entry");
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return refuse("an executable file");
    px_shell_target t;
    t.allowed = true;
    t.argument = path;
    return t;
}

// The first executable of that name on PATH.
std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset and an empty PATH both fall back to the usual system folders.
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // Empty and relative entries are skipped, because they would be looked up from the current
        // directory.
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = std::string(dir) + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos)
            return {};
        dirs.remove_prefix(colon + 1);
    }
}

bool run_xdg_open(const std::string& argument) {
    std::string program = find_program("xdg-open");
    if (program.empty()) {
        log_line() << "Unable to open " << printable(argument) << ": xdg-open not found";
        return false;
    }
    // The program is started by its full path while argv[0] keeps the plain name. The text is one
    // element of the vector, so blanks and quotes in it need no escaping.
    const char* argv[] = {"xdg-open", argument.c_str()};
    // A process id of 0 means the start failed. True from this function says that xdg-open was
    // started, not that it managed to open anything.
    if (spawn_process(program.c_str(), 2, argv) == 0) {
        log_line() << "Unable to open " << printable(argument) << ": cannot start " << program;
        return false;
    }
    return true;
}

bool show_items_over_dbus(const std::string& uri) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return false;
    }
    // A connection of its own rather than GLib's shared session one: the bus address is looked up
    // on each call, and the connection can be closed at the end without affecting other users.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // In the format, ^as takes the NULL-terminated array as a list of strings. The call blocks
    // until the answer or the timeout; either way of failing gives a null reply, which sends
    // px_open_folder to its fallback.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, file_manager_name, file_manager_path, file_manager_name, "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, file_manager_timeout_ms,
        nullptr, &error);
    bool ok = reply != nullptr;
    if (reply)
        g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return ok;
}

} // namespace

px_shell_target px_check_shell_target(std::string_view text) {
    if (text.empty())
        return refuse("empty");
    // The argument is later passed as a C string, which would end at the NUL, so what was checked
    // and what was opened would differ.
    if (text.find('\0') != std::string_view::npos)
        return refuse("contains NUL");
    if (text[0] == '-')
        return refuse("starts with '-'");
    if (text[0] == '/')
        return check_local(std::string(text));
    std::string scheme = scheme_of(text);
    if (scheme == "file") {
        std::string path;
        if (!file_path_from_uri(text, path))
            return refuse("not a local file URL");
        return check_local(path);
    }
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return refuse(scheme.empty() ? "neither a URL nor an absolute path"
                                     : "the scheme " + scheme + " is not opened");
    // File URLs have already returned above, so this applies to web and mail URLs.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return refuse("a URL with blanks or control characters");
    // scheme is as long as the text before the colon, so the rest starts at the colon:
    // "http:example.org" leaves ":ex" and is refused. mailto URLs have no "//".
    if (scheme != "mailto" && text.substr(scheme.size()).substr(0, 3) != "://")
        return refuse("a URL without a host part");
    px_shell_target t;
    t.allowed = true;
    t.argument = std::string(text);
    return t;
}

bool px_shell_open(std::string_view text) {
    px_shell_target target = px_check_shell_target(text);
    if (!target.allowed) {
        log_line() << "Refusing to open " << printable(text) << ": " << target.reason;
        return false;
    }
    return run_xdg_open(target.argument);
}

std::string px_file_uri(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : path) {
        // Unsigned, so that the shift gives a valid index for high bytes: 0xE9 gives 14 and 9,
        // written "%E9".
        auto c = static_cast<unsigned char>(ch);
        if (g_ascii_isalnum(char(c)) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void px_open_folder(std::string_view folder, std::string_view file_name) {
    if (folder.empty())
        return;
    std::string dir(folder);
    // One trailing slash goes, so that joining gives "/work/a.txt" and not "/work//a.txt"; the
    // root "/" is kept and gets its own case below.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (!file_name.empty()) {
        std::string file =
            dir == "/" ? "/" + std::string(file_name) : dir + "/" + std::string(file_name);
        if (show_items_over_dbus(px_file_uri(file)))
            return;
    }
    px_shell_open(dir);
}

std::string px_long_path_name(std::string_view path) {
    return std::string(path);
}

double px_caret_blink_period_from(bool blink, int blink_time_ms) {
    if (!blink || blink_time_ms <= 0)
        return 0;
    return blink_time_ms / 1000.0;
}

double px_caret_blink_period() {
    if (g_blink_period != -1)
        return g_blink_period;
    // These values stay in use when there is no display to ask for settings, which gives a period
    // of 1.2 s.
    gboolean blink = TRUE;
    gint time = 1200;
    if (GtkSettings* settings = gdk_display_get_default() ? gtk_settings_get_default() : nullptr)
        g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, nullptr);
    g_blink_period = px_caret_blink_period_from(blink, time);
    return g_blink_period;
}

void px_reset_caret_blink_period() {
    g_blink_period = -1;
}

std::string px_machine_guid_from(std::string_view machine_id) {
    // The size leaves out the key's closing NUL, which is not part of the key.
    gchar* hex = g_compute_hmac_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(machine_id_key),
        sizeof machine_id_key - 1, reinterpret_cast<const guchar*>(machine_id.data()),
        machine_id.size());
    std::string h = hex ? hex : "";
    g_free(hex);
    // The digest has 64 hex digits, of which the first 32 are used, cut 8-4-4-4-12. A missing
    // digest ends here as an empty result.
    if (h.size() < 32)
        return {};
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20, 12);
}

std::string read_machine_guid() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    if (!in || !std::getline(in, id))
        return {};
    // Trailing blanks would change the hash and so the identifier; getline has already taken the
    // newline.
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t'))
        id.pop_back();
    if (id.empty())
        return {};
    return px_machine_guid_from(id);
}
