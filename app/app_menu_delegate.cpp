/*
 * Turns the text of a menu item into a command, then runs it or describes it. Both paths parse the
 * text into a name and arguments and search in the same order: the focus chain from its far end
 * back to the root, then the global lookup. Running stops at the first control that takes the
 * command, while describing gathers all candidates so that an enabled one can be preferred.
 */
#include "app_menu_delegate.h"

#include "char_buffer.h"
#include "command.h"
#include "context_condition.h"
#include "control.h"
#include "key_bindings.h"
#include "log.h"
#include "value.h"
#include "window_impl.h"

namespace {

bool g_command_log = false;

control* default_root_of(px_window* native) {
    for (window_impl* w : window_impl::open_windows())
        if (w->native_window() == native)
            return w->root();
    return nullptr;
}

const key_binding_set* default_bindings_of(px_window* native) {
    for (window_impl* w : window_impl::open_windows())
        if (w->native_window() == native)
            return w->key_bindings();
    return nullptr;
}

// Holds references, not bare pointers, so the controls stay alive if a command changes the focus
// or closes the window during the walk.
std::vector<SP<control>> focus_chain(control* root) {
    std::vector<SP<control>> chain;
    if (root)
        root->collect_focus_chain(chain);
    return chain;
}

} // namespace

app_menu_delegate::app_menu_delegate(command_lookup lookup, key_binding_set* fallback_bindings)
    : root_of(default_root_of), bindings_of(default_bindings_of), m_lookup(std::move(lookup)),
      m_fallback(fallback_bindings) {}

void app_menu_delegate::set_command_log(bool on) {
    g_command_log = on;
}

// The order of the result matters, as item_state falls back on the first entry. If the view, the
// root and the global list all offer "copy", the result is view, root, global.
std::vector<command*> app_menu_delegate::candidates(substring name, px_window* window) {
    std::vector<command*> out;
    if (window) {
        std::vector<SP<control>> chain = focus_chain(root_of ? root_of(window) : nullptr);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (command* c = (*it)->find_command(name))
                out.push_back(c);
    }
    if (m_lookup)
        if (command* c = m_lookup(name))
            out.push_back(c);
    return out;
}

void app_menu_delegate::on_item_chosen(const char* text, px_window* window) {
    if (g_command_log)
        log_line() << "command: " << text;
    substring name;
    value args;
    if (!parse_command_string(substring(text), name, args)) {
        log_line() << "Unable to parse command: " << text;
        return;
    }
    if (window) {
        std::vector<SP<control>> chain = focus_chain(root_of ? root_of(window) : nullptr);
        // A control that returns false passes the item on to the next one up.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if ((*it)->run_command(name, args))
                return;
    }
    if (!m_lookup)
        return;
    // A global command is called directly, not through a control's run_command, so its enabled
    // state is tested here.
    if (command* c = m_lookup(name))
        if (c->is_enabled(args))
            c->run(args);
}

void app_menu_delegate::item_state(const char* text, px_window* window, px_menu_item_state& state) {
    substring name;
    value args;
    if (!parse_command_string(substring(text), name, args)) {
        log_line() << "Unable to parse command: " << text;
        // Text that can't be parsed replaces even a caption the menu had set.
        state.enabled = false;
        state.visible = false;
        state.caption = text;
        return;
    }
    std::vector<command*> found = candidates(name, window);
    // A caption may point into this buffer, so it has to live until the text is copied into the
    // state.
    char_buffer buffer;
    if (found.empty()) {
        state.enabled = false;
        state.visible = true;
        if (state.caption.empty())
            state.caption = command_name_to_caption(name, buffer);
        if (args.is_object() && args.find_key("index"))
            state.visible = false;
        state.keys.clear();
        return;
    }
    command* chosen = found.front();
    for (command* c : found)
        if (c->is_enabled(args)) {
            chosen = c;
            break;
        }
    if (state.caption.empty())
        state.caption = chosen->caption(args, buffer);
    state.enabled = chosen->is_enabled(args);
    state.visible = chosen->is_visible(args);
    state.checked = chosen->is_checked(args);

    // Cleared before the early returns below, so a reused state does not keep old keys.
    state.keys.clear();
    const key_binding_set* own = window && bindings_of ? bindings_of(window) : nullptr;
    // The window's own set replaces the fallback entirely: a command it lacks is not looked up in
    // the other.
    key_binding_set* bindings = own ? const_cast<key_binding_set*>(own) : m_fallback;
    if (!bindings)
        return;
    // The whole text is looked up, arguments included, so a binding for plain "copy" gives no key
    // to "copy" with arguments.
    const key_binding* b = bindings->find_binding_for_command(substring(text));
    if (!b)
        return;
    for (const context_condition& c : b->context) {
        // Only "panel" conditions can hide the keys; other conditions are passed over. Without a
        // window there is no root to ask, so a panel binding shows no keys.
        if (c.key == substring("panel")) {
            control* root = window && root_of ? root_of(window) : nullptr;
            if (!root || !root->query_context(c))
                return;
        }
    }
    // A sequence such as ctrl+k, ctrl+q adds two entries, in the order they are pressed.
    for (int32_t i = 0; i < b->key_count; ++i)
        state.keys.push_back({b->keys[i].key_code, b->keys[i].modifiers, b->keys[i].character});
}
