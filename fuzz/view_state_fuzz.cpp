// Saved view states are read from session files: restore any JSON text into a view of a small
// buffer, then save it; the saved state must restore to the same state. Then the text is edited
// around and far beyond the restored regions, which must follow every edit without overflowing
// and stay in order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "json.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "value.h"

namespace {

// The state a view saves, as one value.
value saved_state(TextBufferView& view) {
    settings saved;
    view.save_state(saved, true);
    return value::construct_object_copy(saved.to_map());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    value v;
    if (!parse_json(substring(text, text + size), v) || !v.is_object())
        return 0;
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(U"one two\nthree\tfour\n"), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    view->restore_state(settings::settings_from_map(v.as_object()));
    buffer->fire_load_callbacks();
    buffer_test::run_due_ui_work();
    value first = saved_state(*view);

    // The saved state restores to the same state (compared as values: the opaque "settings" may
    // hold numbers JSON cannot write, such as an infinity read from 1e400).
    SP<TextBufferView> copy = make_sp<TextBufferView>(buffer, nullptr);
    SP<settings> source = settings::settings_from_map(first.as_object());
    source->set(substring("force_read_selection"), value::construct_from_bool(true));
    copy->restore_state(source);
    buffer->fire_load_callbacks();
    buffer_test::run_due_ui_work();
    // The forced flag is not saved; everything else must come back as it was.
    if (saved_state(*copy) != first)
        __builtin_trap();

    // Inserts before, inside and after the text, and erasures reaching far past its end.
    buffer->insert(0, usubstring(U"ab\n"), true);
    buffer->insert(buffer->size(), usubstring(U"tail"), true);
    buffer->insert(5, usubstring(U"\tmid"), true);
    SelectionRegion middle(2, 9);
    buffer->erase(middle);
    SelectionRegion rest(1, buffer->size());
    buffer->erase(rest);
    buffer->insert(1, usubstring(U"z"), true);
    for (TextBufferView* v : {view.get(), copy.get()}) {
        if (!v->selection->check_invariant())
            __builtin_trap();
        for (const auto& [key, entry] : v->selection->regions) {
            if (!entry.regions.check_invariant())
                __builtin_trap();
        }
    }
    buffer->remove_listeners(view.get());
    buffer->remove_listeners(copy.get());
    return 0;
}
