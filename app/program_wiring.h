#pragma once
// The one wiring place. A lower library that needs something from a higher one declares a
// process-wide hook and the higher one fills it at start-up; these functions fill all of them, one
// function per kind of program, so that a reader sees here what each program runs with. Call
// exactly one of them, first thing in main, on the thread that is to be the UI thread and before
// any other thread starts. A hook that is used while empty is an error in the log (or, where the
// lower library has a sound fallback, the fallback it documents).
//
// The hooks, where they are declared, and what fills them:
//   ui_fd_watch.h          set_ui_fd_watch_functions          toolkit px_init_ui_services     E
//   work_queue.h           set_ui_thread_to_current           toolkit px_init_ui_services     E
//   notification_manager.h set_error_box_function             toolkit px_init_ui_services     E
//   notification_manager.h set_notification_manager           the editor's manager            E
//   key_code_hooks.h       set_key_code_name_functions        toolkit install_key_name_functions
//   menus.h                set_app_menu_hook                  toolkit install_app_menu_function
//   pointer_bindings.h     set_command_args_set_xy_function   widgets install_command_args_function
//   file_buffer_source.h   set_last_used_directory_hook       widgets connect_last_used_directory
//   scope_query.h          set_scope_selector_parser          syntax install_text_scope_selectors
//   token_renderer.h       set_token_renderer_factory         text_view
//                                                             install_layout_token_renderer
//   view_services.h        set_view_texture_table             text_view
//                                                             install_view_texture_table
//   view_services.h        set_view_editing_services          editing
//                                                             install_view_editing_services
//   view_services.h        set_view_style_services            the editor's loader, with its windows
//   clipboard_service.h    set_clipboard_service              toolkit
//                                                             install_gtk_clipboard_service  E
//   clipboard_ops.h        set_paste_hooks                    wire_editor_syntax_services    E
//   macros.h               set_macro_save_path_function       the editor's save dialog       E
// E: the editor only. Every other program gets the rest.
// The view itself logs one error when it needs the texture table or the editing services and
// they are empty (see view_services.h); the style services stay quiet there, and the editor's
// loader installs them with its windows (they are built from the windows' syntaxes and schemes).
//
// Not hooks but process-wide switches, written once from settings or the command line by the
// code that reads them: set_debug_logging ("--debug"), set_ui_scale ("ui_scale"),
// set_ignore_inodes ("ignore_inodes"), set_hexadecimal_encoding_enabled
// ("enable_hexadecimal_encoding"), set_directory_watching_enabled (off in the indexing worker),
// set_directory_flood_rule, set_current_directory, set_last_used_directory and
// set_thread_name_for_debugger. Test seams, left empty here and set only by the tests that fake
// them: set_clock_tick_source, set_debug_output_sink, set_file_read_function_for_testing,
// set_storage_search_prefilter, set_storage_search_wide_scan,
// set_context_matcher_force_oniguruma.

class NotificationManager;
class SyntaxFinder;

// The editor: the toolkit's UI services on GLib's default main context (this thread becomes the
// UI thread), `notifications` as the process's manager (it must outlive the process's UI), and
// every hook above. Logs an error for each hook that is still empty afterwards.
void wire_editor(NotificationManager& notifications);

// The editor's hooks that need its syntaxes (the paste hooks), once the loader has made the
// finder; `finder` must outlive the process's UI.
void wire_editor_syntax_services(const SyntaxFinder& finder);

// A headless tool (no display, no UI loop of the toolkit): every hook not marked E. The tool runs
// ui_work_queue itself if it needs it.
void wire_headless_tool();

// Test programs and benchmarks: the hooks of a headless tool. A test that checks a hook itself
// installs its fake after this (and removes it again); nothing here needs a display.
void wire_tests();

// "save_macro" asks with the system's save dialog (one filter "Macro" for *.lumarin-macro, that
// default extension), over the window of the control it was run in. Part of wire_editor.
void install_macro_save_dialog();
