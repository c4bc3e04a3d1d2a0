// Fuzzes the session file: the bytes are read as a session into a window list with in-memory
// windows (what the editor does at start with "Session.lumarin_session"). Nothing may crash or
// allocate by a number it read; the session written from the restored windows, read into a second
// list and written again, must be the same session; so must the session restored with its unsaved
// texts kept escaped in the bytes (as the editor reads a session file).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "json.h"
#include "main_loop_test_util.h"
#include "packaged_test_support.h"
#include "program_wiring.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "session_test_support.h"
#include "settings_loader.h"
#include "sheet_session.h"
#include "text_control_environment.h"
#include "window_impl.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

struct world : workspace_test::packaged_parts {
    world() {
        wire_tests();
        start_ui();
        start_file_reading(2);
    }
};

void check(bool ok, const char* what, const std::string& detail) {
    if (!ok) {
        std::fprintf(stderr, "session_read_fuzz: %s\n%s\n", what, detail.c_str());
        std::abort();
    }
}

std::string json_of(value v) {
    // Where a window stands on a screen is not kept by in-memory windows.
    if (value* windows = v.is_object() ? v.find_key("windows") : nullptr)
        for (value& w : windows->as_array())
            w.as_object().erase(std::string("position"));
    char_buffer out;
    v.to_json(out);
    return std::string(out.data(), out.size());
}

std::string restore_and_write(world& w, const value& session,
                              const session_kept_texts* kept = nullptr) {
    session_test::memory_window_factory factory;
    window_list::services s = session_test::memory_list_services(factory, w.loader, w.environment);
    std::string written;
    {
        window_list list(s);
        list.read_session(value(), session, nullptr, kept);
        w.loop.pump_until(
            [&] {
                for (window* win : list.windows())
                    if (edit_window* e = window_list::edit_window_of(*win))
                        for (const SP<sheet>& sh : e->sheet_list().all_sheets_with_previews())
                            if (sh->is_loading())
                                return false;
                return ui_work_queue.size() == 0;
            },
            5000);
        written = json_of(list.build_session(2));
        factory.drop_roots();
    }
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static world* w = new world();
    value session;
    const char* text = reinterpret_cast<const char*>(data);
    if (!parse_json(substring(text, text + size), session))
        return 0;
    std::string first = restore_and_write(*w, session);
    // The same bytes read as the editor reads them, every unsaved text kept escaped in the bytes
    // until its load: the same session comes back.
    auto bytes = std::make_shared<const std::string>(text, size);
    session_kept_texts kept;
    kept.strings.over = 0;
    value kept_session;
    check(parse_json(substring(*bytes), kept_session, kept.strings),
          "the bytes do not parse with their texts kept", *bytes);
    kept.owner = bytes;
    std::string kept_first = restore_and_write(*w, kept_session, &kept);
    check(kept_first == first, "the texts kept escaped came back otherwise",
          first + "\n" + kept_first);
    value again;
    check(parse_json(substring(first), again), "the written session does not parse", first);
    std::string second = restore_and_write(*w, again);
    check(first == second, "the session changed when read back", first + "\n" + second);
    return 0;
}
