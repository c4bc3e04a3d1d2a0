#pragma once
// Window commands: the named operations that act on an editor window as a whole, reached through
// the window's command table. `bound_command` wraps a window operation under a name; the view
// cycling commands step through the window's sheet list.
//
// Arguments of any JSON kind are accepted: a missing or mistyped argument takes its default.
// UI thread only.

#include <functional>
#include <vector>

#include "command.h"

class edit_window;
class sheet_list;

class bound_command final : public command {
public:
    // `name` must outlive the command (a static text).
    bound_command(const char* name, std::function<void()> run);
    static bound_command* bound_command_with_enabled(const char* name, std::function<void()> run,
                                                     std::function<bool()> enabled);

    const char* name() const override { return m_name; }
    void run(const value& args) override;
    bool is_enabled(const value& args) override;

private:
    const char* m_name;
    std::function<void()> m_run;
    std::function<bool()> m_enabled;
};

// Appends the window commands this window builds, in table order; the table owns them.
void add_window_commands(edit_window& window, std::vector<command*>& out);
