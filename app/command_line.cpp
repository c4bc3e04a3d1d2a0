/*
 * Turns program arguments into a command_line record and converts that record to and from the
 * bytes handed to a running instance. Parsing walks the arguments once, lets some options consume
 * the one after them, and sorts plain paths into files, projects and workspaces by extension.
 * Writing and reading share one fixed field order with no tags, so a field added to the record has
 * to go into both at the same place, with a new version number. The check for the crawl role looks
 * at the raw arguments and needs no record.
 */
#include "command_line.h"

#include <cstring>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "file_system.h"
#include "path.h"

// Compares field by field, so a new field has to be added here as well, or records that differ
// only in it would count as equal.
bool command_line::operator==(const command_line& o) const {
    return files == o.files && projects == o.projects && workspaces == o.workspaces &&
           commands == o.commands && debug == o.debug && hand_off == o.hand_off &&
           new_window == o.new_window && add == o.add && wait == o.wait &&
           background == o.background && stay == o.stay && help == o.help && version == o.version;
}

namespace {

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Empty when the argument names no path.
std::string convert_path(const char* argument, const std::string& current_directory) {
    std::string path = argument;
    if (path.empty())
        return path;
    // The size test keeps "/" whole. Only one slash goes, so "/abs/dir//" becomes "/abs/dir/".
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // An absolute path returns before path_join, so any "." or ".." parts in it stay.
    if (path[0] == '/')
        return path;
    return path_join(substring(current_directory), substring(path));
}

// The text after the last '.' of the last component; empty without one.
std::string extension_of(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "d.lumarin-project/f" has no extension and
    // counts as a plain file.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot + 1);
}

} // namespace

// Adds to the record and does not clear it: lists grow and flags not mentioned keep their value,
// so the caller passes a fresh record.
void command_line_parse(int count, const char* const* arguments, command_line& record,
                        const std::string& current_directory) {
    const std::string cwd = current_directory.empty() ? get_current_directory() : current_directory;
    for (int i = 1; i < count; ++i) {
        const char* a = arguments[i];
        if (!a)
            continue;
        // A null entry counts as no next argument, so an option before it is ignored just as it is
        // at the end.
        bool has_next = i + 1 < count && arguments[i + 1];
        if (!std::strcmp(a, "--multiinstance")) {
            record.hand_off = false;
        } else if (!std::strcmp(a, "--debug")) {
            record.debug = true;
        } else if (!std::strcmp(a, "--new-window")) {
            record.new_window = true;
        } else if (!std::strcmp(a, "--add")) {
            record.add = true;
        } else if (!std::strcmp(a, "--project")) {
            if (has_next) {
                // The next argument is consumed whatever it looks like: an empty one is used up
                // without adding a path, and one such as "--add" is taken as a name.
                std::string path = convert_path(arguments[++i], cwd);
                if (!path.empty())
                    record.projects.push_back(path);
            }
        } else if (!std::strcmp(a, "--command")) {
            // Commands are kept exactly as given, even when empty, unlike paths.
            if (has_next)
                record.commands.emplace_back(arguments[++i]);
        } else if (!std::strcmp(a, "--file")) {
            if (has_next) {
                std::string path = convert_path(arguments[++i], cwd);
                if (!path.empty())
                    record.files.push_back(path);
            }
        } else if (!std::strcmp(a, "--help")) {
            record.help = true;
        } else if (!std::strcmp(a, "--version")) {
            record.version = true;
        } else if (!std::strcmp(a, "--wait")) {
            record.wait = true;
        } else if (!std::strcmp(a, "--background")) {
            record.background = true;
        } else if (!std::strcmp(a, "--stay")) {
            record.stay = true;
        } else if (starts_with(a, "--")) {
            // unknown long option
        } else if (!std::strcmp(a, "-")) {
            // Stored without convert_path, which would turn it into a file called "-" in the
            // current directory.
            record.files.emplace_back("-");
        } else if (starts_with(a, "-z")) {
            // Text attached to "-z" does not stop it from skipping the next argument: "-zfoo
            // skipped kept" leaves only "kept".
            if (has_next)
                ++i;
        } else if (a[0] == '-') {
            // Letters combine, so "-nw" sets new_window and wait. Long options and "-z" have been
            // taken by earlier branches, which is why "--nope" is not read as the letter n. A z
            // later in a group is just an unknown letter and skips nothing.
            for (const char* c = a + 1; *c; ++c) {
                switch (*c) {
                case 'a':
                    record.add = true;
                    break;
                case 'b':
                    record.background = true;
                    break;
                case 'd':
                    record.debug = true;
                    break;
                case 'h':
                    record.help = true;
                    break;
                case 'n':
                    record.new_window = true;
                    break;
                case 's':
                    record.stay = true;
                    break;
                case 'v':
                    record.version = true;
                    break;
                case 'w':
                    record.wait = true;
                    break;
                default:
                    break;
                }
            }
        } else {
            std::string path = convert_path(a, cwd);
            if (path.empty())
                continue;
            // The match is exact, including case. With a suffix, as in "x.lumarin-project:3", the
            // extension is "lumarin-project:3" and the path goes to the files.
            std::string extension = extension_of(path);
            if (extension == "lumarin-project")
                record.projects.push_back(path);
            else if (extension == "lumarin-workspace")
                record.workspaces.push_back(path);
            else
                record.files.push_back(path);
        }
    }
}

std::string command_line_serialize(const command_line& r) {
    byte_buffer out;
    out.write_u32(command_line_format_version);
    out.write_string_list(r.files);
    out.write_string_list(r.projects);
    out.write_string_list(r.workspaces);
    out.write_string_list(r.commands);
    // This order is the format: the reader assigns the bytes by position alone.
    for (bool flag : {r.debug, r.hand_off, r.new_window, r.add, r.wait, r.background, r.stay,
                      r.help, r.version})
        out.write_bool(flag);
    // Built from pointer and length because the bytes contain zeros.
    return std::string(out.str().begin, out.str().size());
}

bool command_line_deserialize(const void* bytes, size_t size, command_line& r) {
    // A null pointer is accepted only with size 0, and that still ends in false, as there is no
    // version to read.
    if (!bytes && size)
        return false;
    byte_reader in(bytes, size);
    if (in.read_u32() != command_line_format_version)
        return false;
    in.read_string_list(r.files);
    in.read_string_list(r.projects);
    in.read_string_list(r.workspaces);
    in.read_string_list(r.commands);
    bool* flags[] = {&r.debug,      &r.hand_off, &r.new_window, &r.add,    &r.wait,
                     &r.background, &r.stay,     &r.help,       &r.version};
    // Must list the flags in the order they are written. A byte above 1 is refused, not taken as
    // true.
    for (bool* flag : flags) {
        uint8_t b = in.read_u8();
        if (b > 1)
            return false;
        *flag = b != 0;
    }
    // Reads past the end are checked once, here: a record cut short fails the first test and one
    // with bytes left over fails the second.
    return !in.overran() && in.at_end();
}

// Compares each argument by itself without parsing options, so a "--crawl" that follows "--file"
// counts too.
bool command_line_selects_crawl(int count, const char* const* arguments) {
    for (int i = 1; i < count; ++i)
        if (arguments[i] && !std::strcmp(arguments[i], "--crawl"))
            return true;
    return false;
}
