// Writes the session file over and over for session_write_kill_test.py, which kills it at random
// moments: the window list's session settings hold one text of COUNT characters, all 'a' in one
// write and all 'b' in the next, and each completed write prints its letter.
//
// Usage: session_write_kill_probe STATE_DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "program_wiring.h"
#include "settings.h"
#include "value.h"
#include "window_list.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    wire_tests();
    window_list::services s;
    s.state_dir = argv[1];
    window_list list(s);
    size_t count = std::strtoull(argv[2], nullptr, 10);
    for (int i = 0;; ++i) {
        char letter = i % 2 ? 'b' : 'a';
        list.session_settings()->set("text",
                                     value::construct_from_string(std::string(count, letter)));
        if (!list.save_hot_exit_session())
            return 1;
        std::printf("%c\n", letter);
        std::fflush(stdout);
    }
}
