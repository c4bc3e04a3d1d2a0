// Saved view states are read from session files: restore any JSON text into a view of a small
// buffer, then save it; the saved state must restore to the same state.
#include <cstddef>
#include <cstdint>
#include <string>

#include "char_buffer.h"
#include "json.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "value.h"

namespace {

std::string saved_json(TextBufferView& view) {
    settings saved;
    view.save_state(saved, true);
    char_buffer out;
    value::construct_object_copy(saved.to_map()).to_json(out);
    return std::string(out.str().begin, out.str().size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value v;
    if (!parse_json(substring(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size), v) || !v.is_object())
        return 0;
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(U"one two\nthree\tfour\n"), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    view->restore_state(settings::settings_from_map(v.as_object()));
    buffer->fire_load_callbacks();
    buffer_test::run_due_ui_work();
    std::string first = saved_json(*view);

    value again;
    if (!parse_json(substring(first), again) || !again.is_object())
        __builtin_trap();
    SP<TextBufferView> copy = make_sp<TextBufferView>(buffer, nullptr);
    SP<settings> source = settings::settings_from_map(again.as_object());
    source->set(substring("force_read_selection"), value::construct_from_bool(true));
    copy->restore_state(source);
    buffer->fire_load_callbacks();
    buffer_test::run_due_ui_work();
    // The forced flag is not saved; everything else must come back as it was.
    if (saved_json(*copy) != first)
        __builtin_trap();
    buffer->remove_listeners(view.get());
    buffer->remove_listeners(copy.get());
    return 0;
}
