/*
 * Runs editing commands against the view a host currently shows. A text command wraps its body in
 * one edit step of the view's buffer, while a bound command without a step calls its function
 * directly; both ask the host to repaint afterwards. The argument readers turn JSON members into
 * typed values and leave the output untouched when they return false. The windowless host builds
 * its command map once, on construction, and later looks commands up by name and runs those that
 * are enabled.
 */
#include "text_command.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "char_buffer.h"
#include "log.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "url_protocol.h"

void text_command_host::apply_syntax(const std::string& path) {
    SP<TextBufferView> view = current_view();
    if (!view || !view->view_settings)
        return;
    view->view_settings->set(substring("syntax"), value::construct_from_string(path));
    view->view_settings->notify_changed();
}

SP<TextBufferView> text_command::current_view() const {
    return m_host->current_view();
}

void text_command::run(const value& args) {
    SP<TextBufferView> view = current_view();
    char_buffer command_string;
    format_command_string(substring(name()), args, command_string);
    TextBuffer& buffer = *view->buffer;
    buffer.begin_edit(command_string.str());
    {
        // The step closes however the body leaves.
        buffer_edit_scope scope(view->buffer, merges_with_next(), records_without_changes());
        // The try block sits inside the scope, so a caught exception ends here first, then the
        // step closes, and the repaint below still happens.
        try {
            run_on_view(view, args);
        } catch (const std::exception& e) {
            // A key press must not take the editor down: what the body did so far stays one
            // undoable step.
            log_line() << "command " << name() << " failed: " << e.what();
        }
    }
    m_host->invalidate_all();
}

void bound_text_command::run_on_view(const SP<TextBufferView>& view, const value&) {
    m_body(*view);
}

void xbound_command::run(const value&) {
    SP<TextBufferView> view = m_host->current_view();
    m_body(*view);
    m_host->invalidate_all();
}

bool value_get_member_ustring(const value& args, substring key, ustring& out) {
    if (!args.is_object())
        return false;
    const value* member = args.find_key(key);
    if (!member || !member->is_string())
        return false;
    out = substring_to_ustring(member->str());
    return true;
}

bool value_get_member_int64(const value& args, substring key, int64_t& out) {
    if (!args.is_object())
        return false;
    const value* member = args.find_key(key);
    if (!member)
        return false;
    if (member->is_integer()) {
        out = member->as_int64();
        return true;
    }
    if (member->is_real()) {
        double d = member->as_double();
        // NaN fails both range comparisons below and would reach the cast, whose result is
        // undefined for it.
        if (std::isnan(d))
            return false;
        // Casting a double outside the int64_t range is undefined, so values at or beyond either
        // limit saturate first. 1e19 gives the maximum, while -2.9 is in range and gives -2.
        constexpr double limit = 9.2233720368547748e18;
        out = d >= limit    ? std::numeric_limits<int64_t>::max()
              : d <= -limit ? std::numeric_limits<int64_t>::min()
                            : static_cast<int64_t>(std::trunc(d));
        return true;
    }
    return false;
}

bool value_get_member_bool(const value& args, substring key, bool& out) {
    if (!args.is_object())
        return false;
    const value* member = args.find_key(key);
    if (!member || !member->is_bool())
        return false;
    out = member->as_bool();
    return true;
}

ustring ustring_concat(const ustring& a, const ustring& b) {
    ustring out;
    out.reserve(a.size() + b.size());
    out += a;
    out += b;
    return out;
}

// --- headless_text_host
// ---------------------------------------------------------------------------

namespace {

bool view_is_widget(TextBufferView& view) {
    if (!view.view_settings)
        return false;
    bool widget = false;
    return view.view_settings->get_bool("is_widget", widget) && widget;
}

} // namespace

// The view must not be null: its settings are read here to choose the command set.
headless_text_host::headless_text_host(SP<TextBufferView> view, bool multi_line,
                                       const extra_commands_fn& extra)
    : m_view(std::move(view)), m_multi_line(multi_line) {
    std::vector<command*> all;
    if (extra)
        all = extra(*this);
    add_text_commands(*this, view_is_widget(*m_view), all);
    for (command* c : all) {
        // Ownership is taken before the checks, so a command skipped for its null or empty name is
        // freed at the end of this pass.
        std::unique_ptr<command> owned(c);
        if (!c || !c->name() || !*c->name())
            continue;
        std::string name = c->name();
        auto it = std::find_if(m_by_name.begin(), m_by_name.end(),
                               [&](const auto& entry) { return entry.first == name; });
        // The newer command takes over the name. The older object stays in m_commands, alive but
        // no longer found by name, so pointers to it remain valid as long as the host.
        if (it != m_by_name.end())
            it->second = c;
        else
            m_by_name.emplace_back(name, c);
        m_commands.push_back(std::move(owned));
    }
}

headless_text_host::~headless_text_host() = default;

SP<TextBufferView> headless_text_host::current_view() {
    return m_view;
}

command* headless_text_host::find_command(substring name) {
    for (const auto& [key, c] : m_by_name) {
        if (substring(key) == name)
            return c;
    }
    return nullptr;
}

void headless_text_host::toggle_overwrite() {
    m_view->overwrite = m_view->overwrite ? 0 : 1;
}

// True means that the command was run, not that it succeeded: a text command logs a std::exception
// from its body and returns normally.
bool headless_text_host::run_command(substring name, const value& args) {
    command* c = find_command(name);
    if (!c || !c->is_enabled(args))
        return false;
    c->run(args);
    return true;
}

bool text_command_host::read_resource(substring path, char_buffer& out, uint64_t max_size) {
    std::string url = "res://" + path.to_string();
    return read_url(substring(url), out, max_size);
}

bool headless_text_host::read_resource(substring path, char_buffer& out, uint64_t max_size) {
    if (resource_reader)
        return resource_reader(path, out, max_size);
    return text_command_host::read_resource(path, out, max_size);
}
