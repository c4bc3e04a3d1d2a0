/*
 * Parsed completion files become trigger and contents slices grouped by scope text, and a query
 * walks the groups whose scope applies. All text lives in one arena that is replaced together with
 * the entries, so items handed out earlier must not be used after the next apply. A reload ends in
 * the same apply that can be called directly.
 */
#include "completion_loader.h"

#include <utility>

#include "case_folding.h"
#include "scope_selector.h"
#include "utf8_iterator.h"
#include "value.h"

namespace {

substring copy_to(arena& a, const std::string& s) {
    if (s.empty())
        return substring();
    return arena_copy_substring(substring(s), a);
}

} // namespace

bool completion_trigger_holds(substring trigger, substring prefix) {
    utf8_iterator t(trigger);
    // The scan is greedy and never goes back: "fb" in "foobar" takes the f, skips both o's and
    // takes the b, while "bf" runs out of trigger after the b.
    for (utf8_iterator p(prefix); !p.done(); p.advance()) {
        char32_t want = codepoint_to_lower(p.code_point());
        while (!t.done() && codepoint_to_lower(t.code_point()) != want)
            t.advance();
        if (t.done())
            return false;
        // Steps past the matched letter, so a doubled letter in the prefix needs two in the
        // trigger.
        t.advance();
    }
    return true;
}

// The callback captures this. m_files is the last member, so it is built after the entries and
// arena that apply uses, and destroyed before them.
completion_loader::completion_loader(resource_loader& resources)
    : m_strings(std::make_unique<arena>(4096)),
      m_files(resources, file_pattern, max_file_size, "Error loading completion: ",
              [this](const std::vector<value>& files) { apply(files); }) {}

completion_loader::~completion_loader() = default;

void completion_loader::watch() {
    m_files.watch();
}

void completion_loader::reload() {
    m_files.start();
}

void completion_loader::apply(const std::vector<value>& files) {
    // The entries point into the arena, so they go first.
    m_entries.clear();
    m_strings = std::make_unique<arena>(4096);
    for (const value& file : files) {
        if (!file.is_object())
            continue;
        const value* scope = file.find_key("scope");
        const value* completions = file.find_key("completions");
        if (!completions || !completions->is_array())
            continue;
        // A missing or non-string scope falls into the group with the empty key, which applies
        // everywhere.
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
            // Contents of another type do not reject the item; they stay empty, which means the
            // trigger is inserted.
            if (contents && contents->is_string())
                item.contents = copy_to(*m_strings, contents->as_string());
            item.trigger = copy_to(*m_strings, trigger->as_string());
            items.push_back(item);
        }
    }
}

void completion_loader::find_completions(substring prefix, substring scope,
                                         std::vector<completion_item>& out) const {
    // The map iterates in key order, so unscoped items come first. Matches are appended; out is
    // not cleared.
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
    // Repeated triggers count separately, as apply does not merge them.
    for (const auto& [selector, items] : m_entries)
        n += items.size();
    return n;
}
