#pragma once
// Commands and their text form. Everything the user can do is a named command taking its
// arguments as a JSON object; wherever a command is stored or passed as text (key bindings, menus,
// the command palette, undo step names, the plugin bridge) it travels as a command string: the
// name, one blank, and the arguments as compact JSON. A string without a blank is a bare name.

#include "substring.h"

class char_buffer;
class value;

// A named operation. `args` is an object, or null when there are none.
class command {
public:
    virtual ~command() = default;

    // The command's name (lower-case words joined by '_'), NUL-terminated, living as long as the
    // command.
    virtual const char* name() const = 0;
    // Writes the caption into `out` (replacing nothing before it: it appends) and returns it
    // NUL-terminated, valid until `out` changes. By default derived from the name.
    virtual const char* caption(const value& args, char_buffer& out);
    virtual void run(const value& args) = 0;
    virtual bool is_enabled(const value& args);
    // By default: when `args` holds a string member "platform", visible exactly when it names
    // this platform ("Linux"); otherwise visible.
    virtual bool is_visible(const value& args);
    virtual bool is_checked(const value& args);
};

// The platform name commands, menus and bindings are filtered by.
inline constexpr const char* command_platform_name = "Linux";

// Splits a command string at its first blank and reads the rest as JSON into `args`. Without a
// blank the whole text is the name, `args` is left as passed, and the result is whether the text
// is non-empty. With one, the result is the reader's success (`args` null on failure); text
// holding only the blank reads as null. `name` points into `text`.
bool parse_command_string(substring text, substring& name, value& args);

// Empties `buffer` and builds the command string: the name, and unless `args` is null a blank and
// its compact JSON. Returns it, valid until `buffer` changes.
substring format_command_string(substring name, const value& args, char_buffer& buffer);

// Appends the caption of a command name ("toggle_side_bar" gives "Toggle Side Bar"): each '_'
// becomes a blank and starts a word, whose first byte is upper-cased if it is a to z. Returns the
// buffer's NUL-terminated text, valid until the buffer changes.
const char* command_name_to_caption(substring name, char_buffer& buffer);
