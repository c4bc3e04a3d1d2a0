#include "completion_loader.h"

#include <utility>

#include "async_file_system.h"
#include "case_folding.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "resource_loader.h"
#include "resource_volume.h"
#include "scope_selector.h"
#include "utf8_iterator.h"
#include "value.h"

namespace {

void report(substring path, int32_t line, int32_t column, const char* message) {
    load_error error;
    error.operation = "parse file";
    error.message = message ? message : "";
    error.add_location(path, line, column);
    log_line() << "Error loading completion: " << error.to_string();
}

substring copy_to(arena& a, const std::string& s) {
    if (s.empty())
        return substring();
    return arena_copy_substring(substring(s), a);
}

} // namespace

bool completion_trigger_holds(substring trigger, substring prefix) {
    utf8_iterator t(trigger);
    for (utf8_iterator p(prefix); !p.done(); p.advance()) {
        char32_t want = codepoint_to_lower(p.code_point());
        while (!t.done() && codepoint_to_lower(t.code_point()) != want)
            t.advance();
        if (t.done())
            return false;
        t.advance();
    }
    return true;
}

// The files of one load, one value slot each; deletes itself when the last read is handled.
struct completion_loader::load_operation {
    std::shared_ptr<completion_loader*> loader;
    std::vector<value> files;
    int32_t pending = 1;

    void finish_one() {
        if (--pending > 0)
            return;
        if (completion_loader* l = *loader)
            l->finish_load(std::move(files));
        delete this;
    }
};

class completion_loader::read_callback final : public read_file_callback {
public:
    read_callback(load_operation* op, size_t slot) : m_op(op), m_slot(slot) {}

    void on_read_async(substring, const char* bytes, size_t size) override {
        if (!bytes)
            return;
        m_read = true;
        m_parsed =
            parse_json(substring(bytes, bytes + size), m_value, &m_line, &m_column, &m_message);
    }
    void on_read(substring path, const char*, size_t) override {
        if (m_read && !m_parsed) {
            report(path, m_line, m_column, m_message);
            m_value = value();
        } else if (!m_read && *m_op->loader) {
            // A file that outgrew the limit since it was listed is refused like one listed so;
            // one that went away adds nothing.
            file_info info;
            resource_loader& tree = (*m_op->loader)->m_resources;
            if (tree.stat_file(path, info) && uint64_t(info.size) > max_file_size)
                report(path, -1, -1, "the file is larger than 67108864 bytes");
        }
        m_op->files[m_slot] = std::move(m_value);
        m_op->finish_one();
    }

private:
    load_operation* m_op;
    size_t m_slot;
    value m_value;
    bool m_read = false;
    bool m_parsed = false;
    int32_t m_line = -1;
    int32_t m_column = -1;
    const char* m_message = nullptr;
};

completion_loader::completion_loader(resource_loader& resources)
    : m_resources(resources), m_alive(std::make_shared<completion_loader*>(this)),
      m_strings(std::make_unique<arena>(4096)) {}

completion_loader::~completion_loader() {
    *m_alive = nullptr;
    if (m_watching)
        m_resources.remove_and_delete_change_listener(this);
}

void completion_loader::watch() {
    if (m_watching)
        return;
    m_watching = true;
    m_resources.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                              substring(file_pattern), [this] { reload(); }));
}

void completion_loader::reload() {
    if (m_loading) {
        m_stale = true;
        return;
    }
    start_load();
}

void completion_loader::start_load() {
    m_loading = true;
    m_stale = false;
    arena paths;
    std::vector<file_info> found;
    m_resources.find_files(substring(file_pattern), found, paths);
    auto* op = new load_operation{m_alive, {}, 1};
    op->files.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].size >= 0 && uint64_t(found[i].size) > max_file_size) {
            report(found[i].path, -1, -1, "the file is larger than 67108864 bytes");
            continue;
        }
        ++op->pending;
        m_resources.read_file_async(found[i].path, std::make_unique<read_callback>(op, i),
                                    max_file_size);
    }
    op->finish_one();
}

void completion_loader::finish_load(std::vector<value> files) {
    apply(files);
    m_loading = false;
    ++m_loads_applied;
    if (m_stale)
        start_load();
}

void completion_loader::apply(const std::vector<value>& files) {
    m_entries.clear();
    m_strings = std::make_unique<arena>(4096);
    for (const value& file : files) {
        if (!file.is_object())
            continue;
        const value* scope = file.find_key("scope");
        const value* completions = file.find_key("completions");
        if (!completions || !completions->is_array())
            continue;
        std::string scope_text = scope && scope->is_string() ? scope->as_string() : std::string();
        std::vector<completion_item>& items = m_entries[scope_text];
        const std::vector<value>& members = completions->as_array();
        items.reserve(items.size() + members.size());
        for (const value& member : members) {
            const value* trigger = nullptr;
            const value* contents = nullptr;
            if (member.is_string()) {
                trigger = &member;
            } else if (member.is_object()) {
                trigger = member.find_key("trigger");
                contents = member.find_key("contents");
            } else {
                continue;
            }
            if (!trigger || !trigger->is_string() || trigger->as_string().empty())
                continue;
            completion_item item;
            if (contents && contents->is_string())
                item.contents = copy_to(*m_strings, contents->as_string());
            item.trigger = copy_to(*m_strings, trigger->as_string());
            items.push_back(item);
        }
    }
}

void completion_loader::find_completions(substring prefix, substring scope,
                                         std::vector<completion_item>& out) const {
    for (const auto& [selector, items] : m_entries) {
        if (!selector.empty() && !scope_selector_matches(substring(selector), scope))
            continue;
        for (const completion_item& item : items)
            if (prefix.empty() || completion_trigger_holds(item.trigger, prefix))
                out.push_back(item);
    }
}

size_t completion_loader::item_count() const {
    size_t n = 0;
    for (const auto& [selector, items] : m_entries)
        n += items.size();
    return n;
}
