/*
 * Holds the default answers of a command and the conversions between a command string and its name
 * and arguments. Formatting and parsing undo each other as long as the name holds no blank, since
 * the parser splits at the first one.
 */
#include "command.h"

#include <string>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

const char* command::caption(const value&, char_buffer& out) {
    return command_name_to_caption(substring(name()), out);
}

bool command::is_enabled(const value&) {
    return true;
}

bool command::is_visible(const value& args) {
    substring platform;
    // Arguments that are no object, or whose "platform" is no string, set no condition. The names
    // are compared with regard to case.
    if (args.is_object() && args.get_string("platform", platform))
        return platform == substring(command_platform_name);
    return true;
}

bool command::is_checked(const value&) {
    return false;
}

bool parse_command_string(substring text, substring& name, value& args) {
    const char* blank = text.begin;
    while (blank != text.end && *blank != ' ')
        ++blank;
    if (blank == text.end) {
        name = text;
        return !text.empty();
    }
    // The name is set before the arguments are read, so it is valid even when the JSON is
    // rejected. Later blanks belong to the JSON.
    name = substring(text.begin, blank);
    return parse_json(substring(blank + 1, text.end), args);
}

substring format_command_string(substring name, const value& args, char_buffer& buffer) {
    if (name.begin >= buffer.data() && name.begin < buffer.data() + buffer.size()) {
        // The name is a view of this buffer's old text (a string it built before).
        std::string copy = name.to_string();
        // The copy lies outside the buffer, so this recursion goes one level deep. Without it,
        // clearing and refilling the buffer would write over the name while reading it.
        return format_command_string(substring(copy), args, buffer);
    }
    buffer.clear();
    buffer.append(name);
    // Null and an empty object stay distinct: "noop" against "noop {}".
    if (!args.is_null()) {
        buffer.push_back(' ');
        args.to_json(buffer);
    }
    return buffer.str();
}

const char* command_name_to_caption(substring name, char_buffer& buffer) {
    bool word_start = true;
    for (const char* p = name.begin; p != name.end; ++p) {
        char c = *p;
        if (c == '_') {
            buffer.push_back(' ');
            word_start = true;
            continue;
        }
        if (word_start && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        buffer.push_back(c);
        // Any byte but '_' ends the word start, so "9lives" keeps its small l.
        word_start = false;
    }
    return buffer.c_str();
}
