#include "goto_anything_file_list.h"

#include <algorithm>

#include "sheet.h"

goto_anything_file_list::goto_anything_file_list(std::vector<goto_anything_folder_file> files,
                                                 size_t folder_count) {
    const size_t n = files.size();
    m_entries.reserve(n);
    std::vector<std::string> texts;
    texts.reserve(n);
    for (goto_anything_folder_file& f : files) {
        texts.push_back(folder_count < 2 ? std::move(f.relative) : f.label + "/" + f.relative);
        m_entries.push_back({std::string(), std::move(f.full), nullptr});
    }
    m_bytes = std::make_unique<arena>(16 * 1024, 64 * 1024);
    m_items = make_filter_items(texts, *m_bytes, true);
    // The items hold their own copies of the texts: the strings move on to the entries.
    for (size_t i = 0; i < n; ++i)
        m_entries[i].display = std::move(texts[i]);
    m_next.assign(n, -1);
    m_first.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto [it, added] =
            m_first.emplace(std::string_view(m_entries[i].full), static_cast<int32_t>(i));
        if (added)
            continue;
        // A file listed twice (nested folders): chained from its first position on.
        int32_t p = it->second;
        while (m_next[static_cast<size_t>(p)] >= 0)
            p = m_next[static_cast<size_t>(p)];
        m_next[static_cast<size_t>(p)] = static_cast<int32_t>(i);
    }
}

int32_t goto_anything_file_list::find(std::string_view full) const {
    auto it = m_first.find(full);
    return it == m_first.end() ? -1 : it->second;
}

goto_anything_list::goto_anything_list(const std::vector<SP<sheet>>& stack_order,
                                       SP<goto_anything_file_list> files,
                                       std::vector<filter_item>& items, arena& bytes)
    : m_files(std::move(files)) {
    const size_t n = stack_order.size();
    const size_t count = m_files ? m_files->size() : 0;
    m_sheets.reserve(n);
    items.clear();
    items.reserve(n + count);
    // Positions of the kept files taken over by a sheet, and which sheets took one.
    std::vector<int32_t> taken;
    std::vector<std::string_view> seen;
    // The most recently used sheet but the current one first, the current one last.
    for (size_t i = 0; i < n; ++i) {
        const SP<sheet>& s = stack_order[(i + 1) % n];
        goto_anything_entry e;
        e.full = s->file_name();
        e.display = e.full.empty() ? s->name().to_string() : e.full;
        e.open = s;
        int32_t shown_as = -1;
        // Only the first sheet of a file takes over its display path (and only once).
        if (!e.full.empty() && m_files &&
            std::find(seen.begin(), seen.end(), std::string_view(e.full)) == seen.end()) {
            for (int32_t p = m_files->find(e.full); p >= 0; p = m_files->next_same(p)) {
                taken.push_back(p);
                shown_as = p;
            }
        }
        if (shown_as >= 0) {
            e.display = m_files->entries()[static_cast<size_t>(shown_as)].display;
            items.push_back(m_files->items()[static_cast<size_t>(shown_as)]);
        } else {
            items.emplace_back(substring(e.display), bytes, true);
        }
        m_sheets.push_back(std::move(e));
        if (!m_sheets.back().full.empty())
            seen.push_back(std::string_view(m_sheets.back().full));
    }
    std::sort(taken.begin(), taken.end());
    m_rest.reserve(count - taken.size());
    auto next_taken = taken.begin();
    for (size_t p = 0; p < count; ++p) {
        if (next_taken != taken.end() && *next_taken == static_cast<int32_t>(p)) {
            ++next_taken;
            continue;
        }
        m_rest.push_back(static_cast<int32_t>(p));
        items.push_back(m_files->items()[p]);
    }
}
