// Text commands on a C buffer with the shipped packages: a sequence of commands (names from the
// registration table, arguments as JSON from the input or built from its bytes), key presses,
// selections, setting changes and clock steps decoded from the input. No step may crash or break
// the buffer's invariant, and undoing everything gives the first text back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "edit_session.h"
#include "fuzz_check.h"
#include "json.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_command.h"
#include "token_storage.h"
#include "unicode.h"
#include "view_editing.h"

namespace {

// The first input byte picks a starting text for one edit_session. Each step then takes an
// operation byte: its remainder by 6 chooses the action, and single bits of it choose the source
// of a command's arguments and whether scopes are read afterwards. The buffer is checked after
// each step, so a broken invariant shows up next to the step that caused it. The tick value,
// packages and command names outlive one input, while the session is built anew.
uint32_t g_tick = 100000;
uint32_t tick() {
    return g_tick;
}

// Both statics are built on the first call, the cache directory first because the packages are
// constructed from its path. mkdtemp overwrites the X characters in place, so it needs the
// string's own writable storage.
shipped_packages& packages() {
    static std::string cache = [] {
        std::string base = std::filesystem::temp_directory_path() / "text_commands_fuzz.XXXXXX";
        if (!mkdtemp(base.data()))
            std::abort();
        return base;
    }();
    static shipped_packages shipped(LUMARIN_PACKAGES_SOURCE_DIR, cache);
    return shipped;
}

// The last text has 7 code points but 3 visible characters: a letter with a combining accent, a
// pair of regional indicators and a zero width joiner sequence.
const char* const texts[] = {
    "int main(void) {\n\tif (x)\n\t\treturn 1;\n\treturn foo(a,\n\t           b);\n}\n",
    "",
    "{\n}",
    "\t\t\n  \n",
    "a\u0301\U0001F1E9\U0001F1EA\U0001F468\u200D\U0001F469",
};

const char* const keys[] = {
    "enter",  "backspace", "delete", "tab", "shift+tab", "ctrl+z", "ctrl+shift+z",
    "ctrl+y", "ctrl+u",    "(",      ")",   "\"",        "'",      "{",
    "}",      "[",         "]",      "a",   " ",         "insert"};

// Reads never pass m_end: byte() then gives 0 and bytes() a shorter string, so a step that runs
// out of input still completes. The input is borrowed, not copied.
class reader {
public:
    reader(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool done() const { return m_p == m_end; }
    uint8_t byte() { return m_p == m_end ? 0 : *m_p++; }
    std::string bytes(size_t n) {
        n = std::min<size_t>(n, static_cast<size_t>(m_end - m_p));
        std::string s(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        return s;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// Some bits of the shape say that an argument is present and the next bit gives its value: 0x0e
// sets delete_to_tab_stop to true and single_line to false. Bit 64 comes last and replaces any
// string in "characters" with an integer, so commands also meet the wrong type.
value built_args(reader& in) {
    value_object o;
    const uint8_t shape = in.byte();
    if (shape & 1)
        o["characters"] = value::construct_from_string(in.bytes(in.byte() % 12));
    if (shape & 2)
        o["delete_to_tab_stop"] = value::construct_from_bool(shape & 4);
    if (shape & 8)
        o["single_line"] = value::construct_from_bool(shape & 16);
    if (shape & 32)
        o["force"] = value::construct_from_bool(true);
    if (shape & 64)
        o["characters"] = value::construct_int(in.byte());
    return value::construct_object_move(std::move(o));
}

void check(TextBuffer& buffer) {
    std::string why;
    CHECK(buffer.check_invariant(&why));
}

// Lexing left for later (lines spliced at many carets or by an undo, lines whose start state
// changed) is done by whatever reads the tokens: every scope read up to `limit` equals that of a
// full lex of the text.
void check_scopes(TextBuffer& buffer, int64_t limit) {
    TokenStorage& storage = buffer.storage();
    // The clamp keeps every position passed to scope_at below the size of the storage.
    limit = std::min(limit, storage.size());
    // The reference shares the syntax but none of the token state, so stale tokens in the buffer
    // cannot reach it.
    TokenStorage fresh(SP<SyntaxLexer>(storage.syntax()), nullptr);
    const ustring text = storage.text();
    fresh.insert(0, usubstring(text));
    for (int64_t p = 0; p < limit; ++p)
        CHECK(storage.scope_at(p) == fresh.scope_at(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const char*> names = text_command_names(false);
    // From here time moves only when a step adds to g_tick, so timing follows the input and not
    // the machine's speed.
    set_clock_tick_source(tick);
    reader in(data, size);
    const char* initial_utf8 = texts[in.byte() % (sizeof texts / sizeof texts[0])];
    const ustring initial = utf8_to_u32string(substring(initial_utf8));
    {
        // The inner block destroys the session while the tick source is still installed.
        edit_session session(packages(), "fuzz.c", initial);
        TextBuffer& buffer = session.buffer();
        for (int steps = 0; !in.done() && steps < 64; ++steps) {
            const uint8_t op = in.byte();
            switch (op % 6) {
            case 0:
            case 1: {
                const char* name = names[in.byte() % names.size()];
                value args;
                // For example, op 0x84 is 132, with remainder 0, and runs a command with JSON
                // arguments, while op 0x06 runs one with built arguments.
                if (op & 0x80) {
                    // Text that does not parse gives a default value, whatever the parser left in
                    // args.
                    if (!parse_json(substring(in.bytes(in.byte() % 48)), args))
                        args = value();
                } else {
                    args = built_args(in);
                }
                session.run(name, args);
                break;
            }
            case 2:
                session.press(keys[in.byte() % (sizeof keys / sizeof keys[0])]);
                break;
            case 3: {
                RegionSet regions;
                const int64_t size_now = buffer.size();
                for (int n = 1 + in.byte() % 4; n > 0; --n) {
                    // The + 1 makes the end of the text a valid choice: with size 10, byte 21
                    // gives position 10. An empty buffer gives 0 without using a byte.
                    const int64_t a = size_now ? in.byte() % (size_now + 1) : 0;
                    // An odd byte makes an empty region at a; otherwise b may lie before a, which
                    // gives a reversed selection.
                    const int64_t b =
                        (in.byte() & 1) ? a : (size_now ? in.byte() % (size_now + 1) : 0);
                    regions.add(SelectionRegion(a, b));
                }
                buffer.begin_edit("select");
                view_set_selection(session.view(), regions);
                buffer.end_edit(false, false);
                break;
            }
            case 4: {
                const uint8_t which = in.byte();
                static const char* const tab_sizes[] = {"0",    "-1", "4",   "\"4\"",
                                                        "1025", "2",  "1.5", "null"};
                value v;
                // One byte picks both setting and value: 40 has remainder 0 and 40 >> 3 is 5, so
                // tab_size becomes 2. For the switches bit 8 is the value, so 11 turns
                // translate_tabs_to_spaces on.
                switch (which % 5) {
                case 0:
                    parse_json(tab_sizes[(which >> 3) % 8], v);
                    session.set_setting("tab_size", v);
                    break;
                case 1:
                    session.set_setting("translate_tabs_to_spaces",
                                        value::construct_from_bool(which & 8));
                    break;
                case 2:
                    session.set_setting("auto_indent", value::construct_from_bool(which & 8));
                    break;
                case 3:
                    session.set_setting("auto_match_enabled",
                                        value::construct_from_bool(which & 8));
                    break;
                default:
                    session.set_setting("indent_to_bracket", value::construct_from_bool(which & 8));
                    break;
                }
                break;
            }
            // The clock advances by 1990 to 2009 ticks, so the next edit can fall on either side
            // of the limit.
            default:
                // Around the gluing limit.
                g_tick += 1990u + in.byte() % 20u;
                break;
            }
            // The invariant comes before any token read. After that, op 0x45 compares scopes over
            // the first third of the text and op 0x4f over all of it.
            check(buffer);
            // Now and then the tokens are read, up to a place: the rest stays pending.
            if (op & 0x40)
                check_scopes(buffer, buffer.size() * (op & 0x0f) / 15);
        }
        // Reading to the end finishes the lexing that the steps left pending, so what the last
        // check finds pending comes from the undos.
        check_scopes(buffer, buffer.size());
        // Undo everything: the first text comes back.
        for (int n = 0; n < 10000 && buffer.undo_history().undo_stack.text_entry_count() > 0; ++n)
            view_undo(session.view());
        check(buffer);
        // Only the text is compared, not the selection or the settings, which the steps may have
        // changed.
        CHECK(buffer.text() == initial);
        check_scopes(buffer, buffer.size());
    }
    set_clock_tick_source(nullptr);
    return 0;
}
