#include "window_commands.h"

#include <string>

#include "edit_window.h"
#include "sheet_list.h"
#include "value.h"

bound_command::bound_command(const char* name, std::function<void()> run)
    : m_name(name), m_run(std::move(run)) {}

bound_command* bound_command::bound_command_with_enabled(const char* name,
                                                         std::function<void()> run,
                                                         std::function<bool()> enabled) {
    auto* c = new bound_command(name, std::move(run));
    c->m_enabled = std::move(enabled);
    return c;
}

void bound_command::run(const value&) {
    if (m_run)
        m_run();
}

bool bound_command::is_enabled(const value&) {
    return !m_enabled || m_enabled();
}

namespace {

class new_file_command final : public command {
public:
    explicit new_file_command(edit_window& window) : m_window(window) {}
    const char* name() const override { return "new_file"; }
    void run(const value& args) override {
        std::string syntax;
        if (args.is_object())
            args.get_string_copy("syntax", syntax);
        m_window.new_file(m_window.sheet_list().active_group(), 0, substring(syntax));
    }

private:
    edit_window& m_window;
};

// next_view, prev_view (tab order) and next_view_in_stack, prev_view_in_stack (recent use).
class view_cycle_command final : public command {
public:
    view_cycle_command(sheet_list& list, const char* name, int32_t delta, bool in_stack)
        : m_list(list), m_name(name), m_delta(delta), m_in_stack(in_stack) {}
    const char* name() const override { return m_name; }
    void run(const value&) override {
        if (m_in_stack)
            m_list.select_next_in_stack(m_delta);
        else
            m_list.select_next_sheet(m_delta);
    }

private:
    sheet_list& m_list;
    const char* m_name;
    int32_t m_delta;
    bool m_in_stack;
};

} // namespace

void add_window_commands(edit_window& window, std::vector<command*>& out) {
    sheet_list& list = window.sheet_list();
    out.push_back(new new_file_command(window));
    out.push_back(new bound_command("close_file", [&window] { window.close_file(); }));
    out.push_back(new bound_command("close", [&window] { window.close(); }));
    out.push_back(new bound_command("close_all", [&window] { window.close_all(); }));
    out.push_back(new bound_command("save_all", [&window] { window.save_all(); }));
    out.push_back(new view_cycle_command(list, "next_view", 1, false));
    out.push_back(new view_cycle_command(list, "prev_view", -1, false));
    out.push_back(new view_cycle_command(list, "next_view_in_stack", 1, true));
    out.push_back(new view_cycle_command(list, "prev_view_in_stack", -1, true));
}
