/*
 * Assembles the text in a scratch buffer and copies it to the arena last, so a refused name adds
 * nothing there. Name move with args {"by":1} gives move {"by":1}.
 */
#include "binding_command.h"

#include "char_buffer.h"
#include "value.h"

const char* binding_command_text(const value& object, substring name_key, substring args_key,
                                 bool require_name, arena& strings) {
    substring name;
    if (!object.get_string(name_key, name) && require_name)
        return nullptr;
    if (require_name && name.empty())
        return nullptr;
    char_buffer text;
    text.append(name);
    if (const value* args = object.find_key(args_key)) {
        text.push_back(' ');
        args->to_json(text);
    }
    return arena_copy_cstring(text.str(), strings);
}
