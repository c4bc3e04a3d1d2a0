// Writes the session file over and over for session_write_kill_test.py, which kills it at random
// moments. The session holds one window with an unsaved text of COUNT characters: lines of 79
// 'x' and a LF, its first and last characters replaced by 'a' in one write and 'b' in the next;
// the window list's session settings hold the same letter as "text". Each completed write prints
// its letter.
//
// Usage: session_write_kill_probe STATE_DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "edit_window.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "program_wiring.h"
#include "selection_region.h"
#include "session_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_sheet.h"
#include "ustring.h"
#include "value.h"
#include "window_list.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    wire_tests();
    test_main_loop loop;
    px_init_ui_services(loop.context());
    session_test::memory_windows parts;
    window_list list(parts.services(argv[1]));
    int64_t count = std::strtoll(argv[2], nullptr, 10);
    window* w = list.new_window(1);
    if (!w || count < 2)
        return 1;
    SP<sheet> made = window_list::edit_window_of(*w)->new_file(0, 0, substring());
    TextBuffer* b = static_cast<text_sheet*>(made.get())->buffer();
    ustring text(size_t(count), U'x');
    for (size_t i = 79; i < text.size(); i += 80)
        text[i] = U'\n';
    b->insert(0, usubstring(text), true);
    for (int i = 0;; ++i) {
        char letter = i % 2 ? 'b' : 'a';
        char32_t one[2] = {char32_t(letter), 0};
        SelectionRegion first(0, 1), last(count - 1, count);
        b->replace(first, usubstring(one), true);
        b->replace(last, usubstring(one), true);
        list.session_settings()->set("text", value::construct_from_string(std::string(1, letter)));
        if (!list.save_hot_exit_session())
            return 1;
        std::printf("%c\n", letter);
        std::fflush(stdout);
    }
}
