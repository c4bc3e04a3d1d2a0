// The editor's executable.
#include "entry_point.h"
#include "static_registrations.h"
#include "work_queue.h"

namespace {
// The first initialiser of the program: the thread that runs the static initialisers is the UI
// thread, before any other initialiser or thread can ask.
struct ui_thread_mark {
    ui_thread_mark() { set_ui_thread_to_current(); }
};
ui_thread_mark ui_thread_marked __attribute__((init_priority(101)));

// Then the registrations, on the same thread, before the rest of the program's initialisers.
struct registrations {
    registrations() { run_static_registrations(); }
};
registrations registered __attribute__((init_priority(102)));
} // namespace

int main(int argc, char** argv) {
    return lumarin_main(argc, argv);
}
