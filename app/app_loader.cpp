/*
 * Reads the saved sessions on a second thread while the start goes on, then builds the services
 * the windows share and opens the windows. The reader hands its results back through the UI work
 * queue, and loading_finished turns them into windows or opens a new one. Many of the objects made
 * there hold plain pointers to one another, so the order in which they are made and destroyed
 * matters. Later changes to resources only set a flag, and end_changes rebuilds the menus once for
 * the whole group.
 */
#include "app_loader.h"

#include <ctime>
#include <memory>
#include <string_view>

#include "addon_factory.h"
#include "app_menu_delegate.h"
#include "char_buffer.h"
#include "clock.h"
#include "command_line.h"
#include "command_loader.h"
#include "enable_file_reading.h"
#include "file_pattern.h"
#include "file_system.h"
#include "file_watcher.h"
#include "geometry.h"
#include "json.h"
#include "log.h"
#include "log_message_router.h"
#include "program_wiring.h"
#include "progress_controller.h"
#include "px_menu.h"
#include "resource_loader.h"
#include "settings_loader.h"
#include "sheet_session.h"
#include "snippet_manager.h"
#include "spelling_manager.h"
#include "startup_cache.h"
#include "syntax_finder.h"
#include "text_control_environment.h"
#include "theme.h"
#include "view_services.h"
#include "view_style_services.h"
#include "window_impl.h"
#include "window_list.h"
#include "window_platform.h"
#include "work_queue.h"

// The sessions are not read here: that waits for start_reading_state, so a loader destroyed before
// then has no thread to join.
app_loader::app_loader(const app_loader_config& config, std::string state_dir, command_line* record,
                       std::vector<pending_hand_off>* pending_hand_offs,
                       log_message_router* log_router)
    : base_app_loader(config), m_state_dir(std::move(state_dir)), m_record(record),
      m_pending_hand_offs(pending_hand_offs), m_log_router(log_router) {}

// Takes things down against the order of use: the menu delegate looks commands up in the window
// list, and the windows use the services below. The add-on factory and the command loader are not
// reset here; they go with the other members after this body, when the window list is already
// gone.
app_loader::~app_loader() {
    *m_state_wanted = false;
    // The reader posts a function that captures `this`, and that function may still be queued
    // after the join. It shares ownership of the flag cleared above, so it can find out that the
    // loader is gone without touching it.
    if (m_state_reader.joinable())
        m_state_reader.join();
    px_set_menu_delegate(nullptr);
    m_menu_delegate.reset();
    m_window_list.reset();
    m_file_watcher.reset();
    // The process-wide pointer is cleared only if this loader got as far as installing it, and
    // before the object it points to is destroyed.
    if (m_view_styles)
        set_view_style_services(nullptr);
    m_view_styles.reset();
    m_environment.reset();
    m_spelling.reset();
    m_snippets.reset();
    m_syntax_finder.reset();
}

// A missing file counts as success and leaves `out` untouched, since a first start has no session.
// The global function runs on the reader thread, so it works only with its arguments and locals.
bool read_session_file(const std::string& path, value& out, session_kept_texts* kept) {
    if (!path_is_file(substring(path)))
        return true;
    // A byte buffer rather than a string: a session that keeps a large unsaved text is tens of
    // megabytes, which a string would first fill with zeros only to read over them.
    auto bytes = std::make_shared<char_buffer>();
    int32_t line = 0, column = 0;
    // Parsing goes into a local value, so a file that breaks off halfway leaves `out` as it was.
    value v;
    std::string why;
    if (!read_whole_file(substring(path), *bytes, max_session_file_size))
        why = "unable to read it";
    else if (std::string_view(bytes->data(), bytes->size()).find_first_not_of(" \t\r\n") ==
             std::string_view::npos)
        why = "it is empty";
    else if (!(kept ? parse_json(bytes->str(), v, kept->strings, &line, &column)
                    : parse_json(bytes->str(), v, &line, &column)))
        why = "error at " + std::to_string(line) + ":" + std::to_string(column);
    // An empty `why` is the only sign of success, so every new failure case has to set it. A file
    // of nothing but spaces and line breaks is caught before the parser and reported as empty, not
    // as a syntax error.
    if (why.empty()) {
        out = std::move(v);
        // The kept texts stand in the file's bytes: they stay while the texts are wanted.
        if (kept && !kept->strings.bodies.empty())
            kept->owner = std::move(bytes);
        return true;
    }
    // The parser may have noted some texts before it failed. They refer to bytes that are freed
    // when this function returns, so they must not reach the caller.
    if (kept)
        kept->strings.bodies.clear();
    std::string aside = session_aside_path(path, std::time(nullptr));
    // Whether the move works changes only the log line; the result is false either way.
    if (move_file_replace(substring(path), substring(aside)))
        log_line() << "error parsing session: " << path << " (" << why
                   << "); moved aside to: " << aside;
    else
        log_line() << "error parsing session: " << path << " (" << why
                   << "); unable to move it aside";
    return false;
}

// For the path "S" and time 0 the name is "S.damaged-19700101T000000Z". If that file exists, "-2"
// is appended, then "-3", and so on up to "-99".
std::string session_aside_path(const std::string& path, int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    struct tm parts;
    // gmtime_r fills the caller's struct. Plain gmtime may use a buffer shared by the whole
    // process, which would not do on the reader thread.
    gmtime_r(&t, &parts);
    // The stamp takes 16 characters and a terminator, so 32 bytes leave room to spare.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string aside = path + ".damaged-" + stamp;
    // Two damaged files within one second keep both.
    for (int n = 2; path_is_file(substring(aside)) && n < 100; ++n)
        aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    return aside;
}

void app_loader::start_reading_state() {
    // A session that keeps a large unsaved text is tens of megabytes: it is read and parsed on a
    // thread of its own while the packages load, not on the UI thread before the first frame.
    add_pending();
    // Their long unsaved texts are not unescaped there: each stays in the file's bytes until its
    // buffer's load unescapes and decodes it on the reader thread, as a file's text is.
    auto session = std::make_shared<value>();
    // The results are shared pointers because two lambdas need them in turn: the thread's, which
    // fills them, and the posted one, which takes them over. They stay alive until both are done,
    // even if the loader goes first.
    auto auto_save = std::make_shared<value>();
    auto session_kept = std::make_shared<session_kept_texts>();
    auto auto_save_kept = std::make_shared<session_kept_texts>();
    // The directory is copied into the lambda, so the thread does not read the loader's members.
    // The results of both reads are ignored on purpose: a damaged session leaves a null value and
    // the start goes on without it.
    m_state_reader = std::thread([this, dir = m_state_dir, session, auto_save, session_kept,
                                  auto_save_kept, wanted = m_state_wanted] {
        ::read_session_file(dir + "/Session.lumarin_session", *session, session_kept.get());
        ::read_session_file(dir + "/Auto Save Session.lumarin_session", *auto_save,
                            auto_save_kept.get());
        // The members are written in the posted function, on the UI thread, so they need no lock.
        // Its step_done pairs with the add_pending above; leaving out either would upset the count
        // of pending steps.
        ui_work_queue.post_function(
            [this, session, auto_save, session_kept, auto_save_kept, wanted] {
                // This test has to come before any use of `this`. The destructor clears the flag
                // on the same thread, so it cannot change between the test and the lines below.
                if (!*wanted)
                    return;
                m_session = std::move(*session);
                m_auto_save_session = std::move(*auto_save);
                m_session_kept = session_kept;
                m_auto_save_kept = auto_save_kept;
                step_done();
            },
            0);
    });
    remove_directory_recursive(substring(config().cache_dir + "/_Index"));
    remove_directory_recursive(substring(config().cache_dir + "/_Update"));
}

// Runs from resources_ready for the first build and from end_changes for later ones, so each call
// has to make all four menus again, not just the one whose files changed.
void app_loader::register_resource_menus() {
    ++m_resource_menu_builds;
    menu_loader& m = menus();
    m.begin_batch();
    // Makes the fixed arguments for a menu that sets a preference: base("dictionary") gives
    // {"file": "Preferences.lumarin-settings", "setting": "dictionary"}. The macro and build
    // system menus have no fixed arguments.
    auto base = [](const char* setting) {
        value_object o;
        o["file"] = value::construct_from_cstring("Preferences.lumarin-settings");
        o["setting"] = value::construct_from_cstring(setting);
        return o;
    };
    m.add_resource_menu("color_schemes", *packages(), "*.tmTheme", "set_user_setting", "value",
                        base("color_scheme"), menu_loader::flag_checkbox);
    m.add_resource_menu("dictionaries", *packages(), "*.dic", "set_user_setting", "value",
                        base("dictionary"), menu_loader::flag_checkbox);
    m.add_resource_menu("macros", *packages(), "*.lumarin-macro", "run_macro_file", "file", {},
                        menu_loader::flag_skip_default);
    m.add_resource_menu("build_systems", *packages(), "*.lumarin-build", "set_build_system", "file",
                        {}, menu_loader::flag_checkbox | menu_loader::flag_sorted_flat);
    m.end_batch();
}

namespace {
// These patterns must match the ones in register_resource_menus. A kind of file listed there but
// not here would show in its menu at the start, yet later additions and removals would not rebuild
// it.
bool feeds_resource_menu(substring path) {
    for (const char* pattern : {"*.tmTheme", "*.dic", "*.lumarin-macro", "*.lumarin-build"})
        if (file_pattern_matches(substring(pattern), false, path))
            return true;
    return false;
}
} // namespace

void app_loader::on_resource_added(substring path) {
    base_app_loader::on_resource_added(path);
    // The menus are not rebuilt here: a package that brings fifty colour schemes should cost one
    // rebuild in end_changes, not fifty.
    if (feeds_resource_menu(path))
        m_resource_menus_changed = true;
}

void app_loader::on_resource_removed(substring path) {
    base_app_loader::on_resource_removed(path);
    if (feeds_resource_menu(path))
        m_resource_menus_changed = true;
}

void app_loader::end_changes() {
    base_app_loader::end_changes();
    if (m_resource_menus_changed) {
        // Cleared before the rebuild, so a change reported while it runs sets the flag again and
        // is kept for the next end_changes.
        m_resource_menus_changed = false;
        register_resource_menus();
    }
}

void app_loader::key_bindings_reloaded() {
    // The set is emptied and refilled in place because the window list was given its address; the
    // windows see new bindings without being told.
    m_active_key_bindings.clear();
    m_active_key_bindings.append(key_bindings());
}

void app_loader::resources_ready() {
    m_syntax_finder = std::make_unique<SyntaxFinder>(packages(), settings_loader_(), &menus());
    wire_editor_syntax_services(*m_syntax_finder);
    register_resource_menus();
}

// Everything whose address goes into `s` is owned by a member or by the base loader and is made
// before the window list. A new service belongs above that line and, if windows use it, has to
// outlive them.
void app_loader::loading_finished() {
    write_startup_cache();
    key_bindings_reloaded();
    m_window_factory = std::make_unique<default_window_factory>(gtk_window_platform());
    window_list::services s;
    s.factory = m_window_factory.get();
    s.settings = settings_loader_();
    s.key_bindings = &m_active_key_bindings;
    s.mouse_bindings = &mouse_bindings();
    s.packages_dir = config().packages_dir;
    m_environment =
        std::make_unique<text_control_environment>(*packages(), settings_loader_(), ui_scale());
    // Built from the environment's syntax loader and styler manager, so the environment is made
    // first and destroyed after it.
    m_view_styles = std::make_unique<SchemeViewStyleServices>(m_environment->syntax_loader(),
                                                              m_environment->styler_manager());
    set_view_style_services(m_view_styles.get());
    m_snippets = std::make_unique<SnippetManager>(*packages());
    m_snippets->load_all();
    m_environment->snippets = m_snippets.get();
    // Dictionaries inside zipped packages are copied to the cache for Hunspell, which reads only
    // real files; the words the user adds or ignores are kept in the user's Preferences.
    m_spelling = std::make_unique<SpellingManager>(*packages(), config().cache_dir);
    // Capturing `this` is fine here, as the loader owns the spelling manager and destroys it in
    // its own destructor.
    m_spelling->set_save_hook([this] {
        settings_loader_()->save_user_settings(substring("Preferences.lumarin-settings"));
    });
    m_spelling->set_preferences(
        settings_loader_()->load_settings(substring("Preferences.lumarin-settings")));
    m_environment->spelling_manager = m_spelling.get();
    s.environment = m_environment.get();
    s.global_settings = global_settings();
    s.menus = &menus();
    // The application's progress controller: every window's controller reports to it.
    set_application_progress_controller(make_sp<progress_controller>(nullptr));
    s.console_log = m_log_router;
    s.state_dir = m_state_dir;
    m_file_watcher = std::make_unique<file_watcher>(file_system());
    s.file_system = file_system();
    s.watcher = m_file_watcher.get();
    m_addon_factory = std::make_unique<lumarin_text_addon_factory>(*packages(), *m_environment,
                                                                   *settings_loader_());
    s.addons = m_addon_factory.get();
    m_command_loader = std::make_unique<command_loader>(*packages());
    m_command_loader->watch();
    m_command_loader->start();
    s.palette_commands = m_command_loader.get();
    m_window_list = std::make_unique<window_list>(s);
    m_window_list->set_theme(current_theme());
    // The lookup reads m_window_list at each call without a null test, so the delegate is
    // installed only after the list exists and is removed before the list goes.
    m_menu_delegate = std::make_unique<app_menu_delegate>(
        [this](substring name) { return m_window_list->find_global_command(name); },
        &key_bindings());
    px_set_menu_delegate(m_menu_delegate.get());
    log_line() << "pre session restore time: " << seconds_since_process_start();

    // A new window is opened only when nothing was restored, so the editor does not start without
    // one.
    if (m_window_list->read_session(m_auto_save_session, m_session, m_auto_save_kept.get(),
                                    m_session_kept.get())) {
        log_line() << "session restored: " << m_window_list->windows().size() << " window(s)";
    } else if (window* w = m_window_list->new_window(0)) {
        m_window_list->show_window(*w);
    }
    // The parsed sessions can be large and have served their purpose. From here on session()
    // returns a default value.
    m_session = value();
    m_auto_save_session = value();
    // The sources that load the kept texts keep the bytes they need.
    m_session_kept.reset();
    m_auto_save_kept.reset();
    if (m_record)
        m_window_list->apply_command_line(*m_record);

    // Posted rather than called, so it runs from the queue after this function has returned, with
    // the windows already made.
    ui_work_queue.post_function([] { enable_file_reading(); }, 0);
    if (m_log_router)
        m_log_router->stop_keeping();
    log_line() << "startup time: " << seconds_since_process_start();
    if (m_pending_hand_offs) {
        // Replayed after this start's own command line, in the order they are stored. Each answer
        // is moved out, so the entries are spent and the list is cleared.
        for (pending_hand_off& h : *m_pending_hand_offs)
            m_window_list->on_command_line_received(h.bytes.data(), h.bytes.size(),
                                                    std::move(h.answer));
        m_pending_hand_offs->clear();
    }
}

void app_loader::theme_loaded() {
    update_font_options();
    // A theme can arrive before there is a window list. Nothing is lost then, because
    // loading_finished passes the current theme to the new list.
    if (m_window_list)
        m_window_list->set_theme(current_theme());
}

void app_loader::global_settings_applied() {
    update_font_options();
}
