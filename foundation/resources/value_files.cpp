/*
 * Loads all copies of a JSON file that share a name and combines them into one value. The
 * asynchronous path starts one read per copy, parses each as it arrives, stores the result in that
 * copy's slot of a shared state and calls back when a counter reaches zero. The synchronous path
 * reads, parses and merges one copy after another. Both use merge_menu for menus, and in both a
 * bad copy is reported and the others still count.
 */
#include "value_files.h"

#include <memory>

#include "arena.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "json.h"
#include "log.h"
#include "resource_loader.h"
#include "resource_variants.h"

namespace {

struct operation_state {
    // The tree, or null once it is gone (a read may finish after it).
    std::shared_ptr<resource_loader* const> loader;
    std::string name;
    bool merge = false;
    load_value_callback callback;
    // The initial 1 belongs to start() itself, so that reads finishing early cannot complete the
    // operation while others are still being queued. With three copies the counter rises to 4;
    // three on_read calls and the end of start() bring it to 0.
    int32_t pending = 1;
    std::vector<value> values;
    std::vector<load_error> errors;

    // Shared by the reads, so that reads dropped unrun (the file system going away) free it.
    static void count_down(const std::shared_ptr<operation_state>& op) {
        if (--op->pending != 0)
            return;
        value combined;
        combine_values(op->values, op->merge, combined);
        // Moved out before the call, so the state no longer holds the callback or what it captured
        // while it runs. A moved-from std::function has an unspecified value, hence the explicit
        // null.
        load_value_callback done = std::move(op->callback);
        op->callback = nullptr;
        std::vector<load_error> e = std::move(op->errors);
        if (done)
            done(op->name, std::move(combined), std::move(e));
    }
};

class value_read_callback : public read_file_callback {
public:
    value_read_callback(std::shared_ptr<operation_state> op, size_t slot, std::string path)
        : m_op(std::move(op)), m_slot(slot), m_path(std::move(path)) {}

    // Parsing touches only this object's own members, not the shared state, so it needs no lock.
    // The outcome waits in them until on_read passes it on.
    void on_read_async(substring, const char* bytes, size_t size) override {
        m_read = bytes != nullptr;
        if (m_read)
            m_ok =
                parse_json(substring(bytes, bytes + size), m_value, &m_line, &m_column, &m_message);
    }

    void on_read(substring, const char*, size_t) override {
        if (!m_read) {
            // This general text stays if the tree is already gone, since there is then nothing to
            // ask for a better reason.
            std::string why = "the file could not be read";
            if (resource_loader* tree = *m_op->loader)
                describe_failed_read(*tree, m_path, max_configuration_file_size, why);
            load_error e;
            e.add_location(m_path, -1, -1);
            e.operation = "read file";
            e.message = why;
            m_op->errors.push_back(std::move(e));
        } else if (!m_ok) {
            load_error e;
            e.add_location(m_path, m_line, m_column);
            e.operation = "parse file";
            e.message = m_message ? m_message : "";
            m_op->errors.push_back(std::move(e));
        } else {
            // The slot was fixed when the read was queued, so values keep the order of the copies
            // whatever order the reads finish in. The slot of a failed copy stays null.
            m_op->values[m_slot] = std::move(m_value);
        }
        operation_state::count_down(m_op);
    }

private:
    std::shared_ptr<operation_state> m_op;
    size_t m_slot;
    std::string m_path;
    bool m_read = false;
    bool m_ok = false;
    value m_value;
    int32_t m_line = 0;
    int32_t m_column = 0;
    const char* m_message = nullptr;
};

// The member "id" of a menu item when it is a non-empty string.
bool item_id(const value& item, substring& id) {
    return item.is_object() && item.get_string("id", id) && !id.empty();
}

} // namespace

void load_value_operation::start(substring name, bool merge, resource_loader& loader,
                                 load_value_callback callback) {
    auto op = std::make_shared<operation_state>();
    op->loader = loader.alive();
    op->name = name.to_string();
    op->merge = merge;
    op->callback = std::move(callback);
    std::vector<file_info> copies;
    arena paths;
    find_resource_variants(loader, name, true, copies, paths);
    // Sized before the first read is queued, since each callback writes to its slot by index.
    op->values.resize(copies.size());
    for (size_t i = 0; i < copies.size(); ++i) {
        ++op->pending;
        std::string path = copies[i].path.to_string();
        loader.read_file_async(path, std::make_unique<value_read_callback>(op, i, path),
                               max_configuration_file_size);
    }
    // Gives back the count held by start(). With no copies this is the call that reaches zero and
    // runs the callback with an empty array.
    operation_state::count_down(op);
}

void combine_values(std::vector<value>& values, bool merge, value& out) {
    // A lone value is passed on even if it is not an array, so a single copy that failed gives
    // null, not an empty array.
    if (values.size() == 1) {
        out = std::move(values[0]);
        return;
    }
    out = value::construct_empty(value_kind::array);
    for (value& v : values) {
        if (!v.is_array()) { // also the null of an empty copy or of one that failed
            log_line() << "top level value must be an array";
            continue;
        }
        if (merge) {
            merge_menu(out, v);
        } else {
            for (value& element : v.as_array())
                out.as_array().push_back(std::move(element));
        }
    }
}

// Walks both lists forward, one index each. Target [a, b, c] with source [a, n, c], where n has no
// id: a merges, n goes in before b, b is passed over, c merges, giving [a, n, b, c]. A source id
// not found ahead runs `ti` to the end, so that item and all after it are appended, even if an
// earlier target item has the same id.
void merge_menu(value& target, const value& source) {
    if (target.is_null())
        target = value::construct_empty(value_kind::array);
    if (!target.is_array() || !source.is_array())
        return;
    std::vector<value>& t = target.as_array();
    const std::vector<value>& s = source.as_array();
    size_t ti = 0;
    size_t si = 0;
    while (si < s.size() && ti < t.size()) {
        // Both views point into the items, so they are fetched again each round; the insert below
        // can move the elements of `t`.
        substring tid;
        substring sid;
        if (!item_id(t[ti], tid)) {
            ++ti;
            continue;
        }
        if (!item_id(s[si], sid)) {
            t.insert(t.begin() + static_cast<ptrdiff_t>(ti), s[si]);
            ++ti; // still at the same old item
            ++si;
            continue;
        }
        if (!(tid == sid)) {
            ++ti;
            continue;
        }
        value_object& target_item = t[ti].as_object();
        for (const auto& [key, member] : s[si].as_object()) {
            if (key == "id")
                continue;
            // Submenus merge by the same rules, one level down. Any other member simply replaces
            // the target's, so later copies win.
            if (key == "children") {
                value& children = target_item[key];
                if (!children.is_array())
                    children = value::construct_empty(value_kind::array);
                merge_menu(children, member);
            } else {
                target_item[key] = member;
            }
        }
        ++ti;
        ++si;
    }
    // What is left of the source follows in its own order; when the target ran out first, `ti` is
    // its size and this appends.
    for (; si < s.size(); ++si, ++ti)
        t.insert(t.begin() + static_cast<ptrdiff_t>(std::min(ti, t.size())), s[si]);
}

bool load_menu_file(substring name, resource_loader& loader, value& out) {
    std::vector<file_info> copies;
    arena paths;
    loader.find_files(name, copies, paths);
    bool any = false;
    char_buffer text;
    for (const file_info& copy : copies) {
        if (!loader.read_file(copy.path, text, max_configuration_file_size)) {
            // Whether the failure is worth a log line is decided by describe_failed_read: on false
            // the copy is passed over silently.
            std::string why;
            if (describe_failed_read(loader, copy.path, max_configuration_file_size, why))
                log_line() << "Unable to open " << copy.path.view() << ": " << why;
            continue;
        }
        value parsed;
        int32_t line = 0;
        int32_t column = 0;
        const char* message = nullptr;
        if (!parse_json(text.str(), parsed, &line, &column, &message)) {
            log_line() << "Unable to parse value: " << (message ? message : "") << " at "
                       << copy.path.view() << ":" << line << ":" << column;
            continue;
        }
        if (!parsed.is_array()) {
            // A menu file holds a list of items; anything else adds nothing to the menu.
            log_line() << "Unable to load menu: expected a list of items at " << copy.path.view();
            continue;
        }
        any = true;
        // Only a null `out` is initialised, so items the caller already put there take part in the
        // merge.
        if (out.is_null())
            out = value::construct_empty(value_kind::array);
        merge_menu(out, parsed);
    }
    return any;
}
