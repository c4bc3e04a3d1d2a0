#include "entry_point.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "about_window.h"
#include "app_loader.h"
#include "app_paths.h"
#include "clock.h"
#include "command_line.h"
#include "file_system.h"
#include "log.h"
#include "log_message_router.h"
#include "notification_manager.h"
#include "program_wiring.h"
#include "px_runtime.h"
#include "single_instance.h"
#include "startup_cache.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

constexpr const char* program_name = "lumarin";

#if defined(__x86_64__)
constexpr const char* architecture = "x64";
#elif defined(__aarch64__)
constexpr const char* architecture = "arm64";
#elif defined(__i386__)
constexpr const char* architecture = "x32";
#else
constexpr const char* architecture = "unknown";
#endif

// Until console panels exist, the log is shown where a terminal program shows it: on standard
// error (with "--debug" the log writer mirrors every line there itself).
void write_log_line(const log_record&, const std::string& text) {
    if (debug_logging())
        return;
    std::string line = text + "\n";
    (void)!::write(2, line.data(), line.size());
}

} // namespace

std::string lumarin_help_text() {
    char buffer[2048];
    std::snprintf(
        buffer, sizeof buffer,
        "Lumarin Text build %s\n\nUsage: %s [arguments] [files]         edit the given files\n"
        "   or: %s [arguments] [directories]   open the given directories\n\nArguments:\n"
        "  --project <project>: Load the given project\n"
        "  --command <command>: Run the given command\n"
        "  -n or --new-window:  Open a new window\n"
        "  -a or --add:         Add folders to the current window\n"
        "  -w or --wait:        Wait for the files to be closed before returning\n"
        "  -b or --background:  Don't activate the application\n"
        "  -s or --stay:        Keep the application activated after closing the file\n"
        "  -h or --help:        Show help (this message) and exit\n"
        "  -v or --version:     Show version and exit\n\n"
        "Filenames may be given a :line or :line:column suffix to open at a specific\n"
        "location.\n\n",
        app_build, program_name, program_name);
    return buffer;
}

std::string lumarin_version_text() {
    return std::string("Lumarin Text Build ") + app_build + "\n";
}

int lumarin_main(int argc, char** argv) {
    const char* const* args = argv;
    if (command_line_selects_crawl(argc, args)) {
        std::fputs("lumarin: --crawl: the indexing worker is not part of this build\n", stderr);
        return 1;
    }
    // "--post_update" asks to delete the update installer's copy; this build has no updater,
    // so the argument is accepted and nothing is deleted.

    static command_line record;
    command_line_parse(argc, args, record);
    if (record.help) {
        std::fputs(lumarin_help_text().c_str(), stdout);
        return 0;
    }
    if (record.version) {
        std::fputs(lumarin_version_text().c_str(), stdout);
        return 0;
    }
    if (record.debug)
        set_debug_logging(true);

    // One process per user and executable: a later launch hands its command line over and ends
    // here, before anything of the editor starts.
    static single_instance instance;
    instance_role role = instance_role::unchecked;
    std::string instance_why;
    if (record.hand_off) {
        std::string folder;
        if (single_instance_folder(folder, instance_why)) {
            std::string exe = executable_path();
            role = instance.claim(folder, single_instance_id(substring(exe), "Lumarin Text"),
                                  instance_why);
        }
        if (role == instance_role::second) {
            std::string blob = command_line_serialize(record);
            int32_t waits = record.wait ? static_cast<int32_t>(record.files.size()) : 0;
            if (hand_off_to_running_instance(instance.socket_path(), blob, waits) ==
                hand_off_result::delivered)
                return 0;
            std::fputs("the running instance does not answer\n", stderr);
            return 1;
        }
    }

    static NotificationManager notifications(false, &ui_work_queue);
    wire_editor(notifications);
    static log_message_router router(write_log_line);
    discover_app_paths();
    const app_paths& paths = application_paths();

    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    // The toolkit's own start (GTK's display, settings and theme), told apart from ours.
    double px_ready = seconds_since_process_start();
    // Hand-offs that come before the windows exist wait for them.
    static std::vector<pending_hand_off> pending_hand_offs;
    static app_loader* running = nullptr;

    log_line() << "startup, version: " << app_build << " linux " << architecture
               << " channel: stable";
    log_line() << "executable: " << paths.executable_file;
    log_line() << "working dir: " << get_current_directory();
    log_line() << "px init time: " << px_ready;
    log_line() << "packages path: " << paths.packages_dir;
    log_line() << "state path: " << paths.state_dir;
    if (role == instance_role::first) {
        instance.listen([](std::string bytes, std::function<void()> answer) {
            if (running && running->windows())
                running->windows()->on_command_line_received(bytes.data(), bytes.size(),
                                                             std::move(answer));
            else
                pending_hand_offs.push_back({std::move(bytes), std::move(answer)});
        });
    } else if (record.hand_off) {
        log_line() << "started without the single-instance check: " << instance_why;
    }

    const std::string startup_cache = paths.cache_dir + "/Default/Startup.cache";
    load_startup_cache(startup_cache.c_str(),
                       {"*.tmLanguage", "*.tmLanguage.cache", "*.tmPreferences",
                        "*.tmPreferences.cache", "*.tmTheme", "*.lmTheme", "*.lumarin_session",
                        "*.lumarin_metrics"},
                       false);
    if (startup_cache_entry_count() == 0 && path_is_file(substring(startup_cache)))
        log_line() << "start-up cache not used (unreadable or damaged): " << startup_cache;

    app_loader_config config;
    config.io_worker_count = 2;
    config.executable_dir = paths.executable_dir;
    config.data_dir = paths.data_dir;
    config.packages_dir = paths.packages_dir;
    config.cache_dir = paths.cache_dir;
    config.default_ignored_packages = {"Vezovod"};
    auto* loader = new app_loader(config, paths.state_dir, &record, &pending_hand_offs, &router);
    running = loader;
    if (!loader->start()) {
        log_line() << "Unable to init loader";
        delete loader;
        return 1;
    }
    set_current_directory(substring(paths.executable_dir));
    px_message_loop();
    log_line() << "shutdown";
    // Work already due (a settings save posted by the last command) runs; settings and session
    // files are written on this thread, so nothing of them is left on the I/O pool. Nothing is
    // torn down.
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (work_queue_entry& e : due)
        e.item->run();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
