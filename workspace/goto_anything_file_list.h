#pragma once
// goto_anything_file_list: the folders' files as goto anything lists them, collected once and
// kept by the add-on while the folders do not change, so that showing the overlay again costs
// only its open sheets. goto_anything_list: one showing's entries: the sheets given in focus-stack
// order (most recent first) from the second on and the first last, then the kept files. An open
// sheet whose file is among them takes over that file's display path, and the file is not listed
// a second time; a sheet without a file is listed under its name with no path.
//
// UI thread only (a file list is never changed once made).

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "fuzzy_match.h"
#include "goto_anything_file_handler.h"
#include "ref_counted.h"

class goto_anything_file_list final : public ref_counted {
public:
    // Each file shown by its relative path (with one folder) or its folder's label, '/' and the
    // relative path (with two or more).
    goto_anything_file_list(std::vector<goto_anything_folder_file> files, size_t folder_count);

    size_t size() const { return m_entries.size(); }
    // The entries (no sheet) and their filter items (folded), in the folders' order; the items'
    // bytes live as long as the list.
    const std::vector<goto_anything_entry>& entries() const { return m_entries; }
    const std::vector<filter_item>& items() const { return m_items; }
    // The first position of the file with this full path, or -1; next_same: the next position
    // with the same full path (a file under two folders), or -1.
    int32_t find(std::string_view full) const;
    int32_t next_same(int32_t position) const { return m_next[static_cast<size_t>(position)]; }

private:
    std::vector<goto_anything_entry> m_entries;
    std::unique_ptr<arena> m_bytes;
    std::vector<filter_item> m_items;
    std::unordered_map<std::string_view, int32_t> m_first;
    std::vector<int32_t> m_next;
};

class goto_anything_list {
public:
    goto_anything_list() = default;
    // The sheets given in focus-stack order and the kept files. The filter items of every entry,
    // in the list's order, go to `items`; the sheets' own bytes to `bytes` (the files' stay in
    // the file list, which this list keeps).
    goto_anything_list(const std::vector<SP<sheet>>& stack_order, SP<goto_anything_file_list> files,
                       std::vector<filter_item>& items, arena& bytes);

    size_t size() const { return m_sheets.size() + m_rest.size(); }
    bool empty() const { return size() == 0; }
    const goto_anything_entry& operator[](size_t i) const {
        return i < m_sheets.size()
                   ? m_sheets[i]
                   : m_files->entries()[static_cast<size_t>(m_rest[i - m_sheets.size()])];
    }
    const SP<goto_anything_file_list>& files() const { return m_files; }

private:
    std::vector<goto_anything_entry> m_sheets;
    SP<goto_anything_file_list> m_files;
    // The positions in m_files listed after the sheets.
    std::vector<int32_t> m_rest;
};
