// A window's panel entries as a session file gives them: JSON text loaded into an output, the
// input and the console panel (height, console history), then written back. Loading never
// crashes or keeps a height that is not finite or below 0, and what a panel writes loads to the
// same state.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console_panel.h"
#include "fuzz_check.h"
#include "json.h"
#include "output_panel.h"
#include "resource_loader.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "value.h"

namespace {

struct world {
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    text_control_environment environment{tree, nullptr};
};

struct panels {
    explicit panels(text_control_environment& env)
        : output(make_sp<output_panel>(
              "output.exec", false, [](dozudev_text_control*) {}, env)),
          input(make_sp<input_panel>(env, nullptr)), console(make_sp<console_panel>(nullptr, env)) {
    }
    SP<output_panel> output;
    SP<input_panel> input;
    SP<console_panel> console;

    dialog_panel_control* at(int i) {
        return i == 0   ? static_cast<dialog_panel_control*>(output.get())
               : i == 1 ? static_cast<dialog_panel_control*>(input.get())
                        : static_cast<dialog_panel_control*>(console.get());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static world* w = new world;
    static panels* first = new panels(w->environment);
    static panels* second = new panels(w->environment);
    value v;
    if (!parse_json(substring(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size),
                    v) ||
        !v.is_object())
        return 0;
    for (int i = 0; i < 3; ++i) {
        dialog_panel_control* p = first->at(i);
        p->set_panel_height(0);
        p->load_state(v.as_object());
        const double h = p->panel_height();
        CHECK(std::isfinite(h) && h >= 0);
        value_object saved;
        CHECK(p->save_state(saved));
        dialog_panel_control* q = second->at(i);
        q->set_panel_height(0);
        q->load_state(saved);
        value_object again;
        q->save_state(again);
        CHECK(value::construct_object_copy(saved) == value::construct_object_copy(again));
    }
    return 0;
}
