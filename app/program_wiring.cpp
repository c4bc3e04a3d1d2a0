/*
 * Fills the process-wide hooks that lower libraries call through. The hooks that need no display
 * sit in one shared function, which the editor, tools and tests all run. The editor adds the
 * toolkit's services, clipboard, save dialog and find addon around it, then checks the hooks that
 * can be read back. Its paste hooks come in a separate later call, because they need a finder that
 * does not exist at first.
 */
#include "program_wiring.h"

#include "caret_stops.h"
#include "clipboard_ops.h"
#include "control.h"
#include "find_addon.h"
#include "glib_work_queue_runner.h"
#include "gtk_clipboard_service.h"
#include "key_names.h"
#include "last_used_directory.h"
#include "layout_token_renderer.h"
#include "log.h"
#include "macros.h"
#include "notification_manager.h"
#include "pointer_scaling.h"
#include "px_app_menu.h"
#include "px_dialogs.h"
#include "syntax_finder.h"
#include "text_scope_selectors.h"
#include "view_services.h"
#include "view_texture_table.h"
#include "window.h"

namespace {

// Every hook a program without a display needs.
void wire_display_free_hooks() {
    install_key_name_functions();
    install_app_menu_function();
    install_command_args_function();
    connect_last_used_directory();
    install_text_scope_selectors();
    install_layout_token_renderer();
    install_view_texture_table();
    install_view_editing_services();
}

void log_if_missing(bool installed, const char* hook) {
    // Only logs: start-up goes on with the hook empty.
    if (!installed)
        log_line() << "error: " << hook << " is not installed";
}

} // namespace

void wire_editor(NotificationManager& notifications) {
    px_init_ui_services(nullptr);
    set_notification_manager(&notifications);
    wire_display_free_hooks();
    install_gtk_clipboard_service();
    install_macro_save_dialog();
    install_find_addon();
    // The hooks with a getter; the others are filled unconditionally above.
    log_if_missing(notification_manager() != nullptr, "the notification manager");
    log_if_missing(view_texture_table() != nullptr, "the view texture table");
    log_if_missing(view_editing_services() != nullptr, "the view editing services");
}

void wire_editor_syntax_services(const SyntaxFinder& finder) {
    // Both lambdas hold the finder by reference and ask it anew at each call, so they must not be
    // called once it is gone.
    paste_hooks hooks;
    hooks.syntax_registered = [&finder](const std::string& path) {
        return finder.is_registered(substring(path));
    };
    hooks.syntax_for_first_line = [&finder](usubstring line) {
        return finder.syntax_for_first_line(line);
    };
    set_paste_hooks(std::move(hooks));
}

void wire_headless_tool() {
    wire_display_free_hooks();
}

void wire_tests() {
    wire_display_free_hooks();
}

void install_macro_save_dialog() {
    set_macro_save_path_function([](text_command_host& host, const std::string& folder) {
        // Stays null when the host is no control or its control has no window; the dialog is then
        // asked for without an owner.
        px_window* owner = nullptr;
        if (auto* c = dynamic_cast<control*>(&host))
            if (window* w = c->get_window())
                owner = w->native_window();
        px_file_dialog_result chosen =
            px_save_file_dialog(owner, {{"Macro", {"lumarin-macro"}}}, folder, "", "lumarin-macro");
        // An empty string stands for a cancelled dialog, and also for one that was accepted but
        // returned no path.
        return chosen.chosen && !chosen.paths.empty() ? chosen.paths.front() : std::string();
    });
}
