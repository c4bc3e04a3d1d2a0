#pragma once
// Window helpers the benchmarks share.

#include "px_runtime.h"
#include "window_composition.h"

// Lets deferred calls, updates and layout settle in root (three passes, for work one pass makes
// for the next), then composes root's frame into its headless native window.
template <class Root> void compose_settled(px_window& native, Root& root) {
    for (int i = 0; i < 3; ++i) {
        px_run_deferred_calls();
        root.run_pending_updates();
        root.run_pending_layout();
    }
    compose_window_frame(native, &root);
}
