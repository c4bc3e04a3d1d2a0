// Project files: the bytes are read as a window's project file and applied to a headless window
// (folders over catalogues that scan nothing, project settings, the add-ons' data). Nothing may
// crash; applying never writes the file; a file that does not read stays as it is even after a
// folder is added, and one that reads is rewritten with that folder and reads back to the
// window's data.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "edit_window.h"
#include "folder_list.h"
#include "fuzz_check.h"
#include "json.h"
#include "notification_manager.h"
#include "packaged_test_support.h"
#include "project_file.h"
#include "resource_test_support.h"
#include "text_buffer_view.h"
#include "work_queue.h"

namespace {

struct project_fuzz_world : workspace_test::packaged_parts {
    project_fuzz_world() {
        start_ui();
        folder_list::set_catalogue_maker_for_testing(
            [](substring, include_exclude_filter, include_exclude_filter, std::vector<file_pattern>,
               bool, std::unique_ptr<catalogue_loaded_callback>) { return SP<catalogue>(); });
        std::string dir = (std::filesystem::temp_directory_path() / "project-fuzz-XXXXXX");
        CHECK(mkdtemp(dir.data()));
        path = dir + "/p.lumarin-project";
    }
    window_services services;
    resource_test::recording_target errors;
    std::string path;
};

std::string project_fuzz_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static project_fuzz_world* w = new project_fuzz_world;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(w->path, std::ios::binary | std::ios::trunc) << bytes;
    value parsed;
    bool parses = parse_json(substring(bytes), parsed);
    w->errors.errors.clear();
    {
        SP<edit_window> window = make_sp<edit_window>(w->environment, w->loader, w->services);
        window->set_project_error_target(&w->errors);
        window->set_project_file(substring(w->path));
        CHECK(w->errors.errors.size() == (parses ? 0u : 1u));
        CHECK(parses ? window->project_data() == parsed : window->project_data().is_null());
        CHECK(project_fuzz_read(w->path) == bytes);
        window->add_folder(substring("/fuzz/added"));
        if (!parses) {
            CHECK(project_fuzz_read(w->path) == bytes);
        } else {
            value back;
            CHECK(read_project_file(substring(w->path), back, &w->errors));
            CHECK(back == window->project_data());
        }
        window->remove_all_folders();
    }
    // What the window left on the UI queue runs or goes now, not after the statics are gone
    // (timers of its controls would keep a full wait busy).
    w->loop.pump_until([] { return ui_work_queue.size() == 0; }, 20);
    ui_work_queue.clear();
    return 0;
}
