#pragma once
// The UI loop's descriptor watches for the foundation (ui_fd_watch.h), as GLib fd sources on one
// GMainContext: `ready` runs on the thread that runs that context whenever the descriptor is
// readable.

typedef struct _GMainContext GMainContext;

// Installs the GLib functions over `context` (null: GLib's global default context).
// Watches already made move to the new context.
void px_install_fd_watch(GMainContext* context);
// Takes the watches off the context (the owner then polls, as headless); done before the loop
// that runs the context goes away.
void px_uninstall_fd_watch();
