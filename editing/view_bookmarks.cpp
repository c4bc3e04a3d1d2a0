#include "view_bookmarks.h"

#include "pointer_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "char_buffer.h"
#include "pointer_commands.h"
#include "region_entry.h"
#include "tag_search.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "value.h"
#include "view_editing.h"

namespace {

constexpr uint32_t bookmark_flags = 0x90;

std::string name_argument(const value& args) {
    const value* v = args.is_object() ? args.find_key(substring("name")) : nullptr;
    return v && v->is_string() ? v->as_string() : std::string("bookmarks");
}

} // namespace

region_entry& view_named_regions(TextBufferView& view, substring key) {
    return view.selection->named_regions(key);
}

bool view_has_named_region_index(TextBufferView& view, substring key, int64_t index) {
    const region_entry* entry = view.selection->find_named_regions(key);
    const int64_t count = entry ? static_cast<int64_t>(entry->regions.size()) : 0;
    return index >= 0 && index < count;
}

std::string view_named_region_caption(TextBufferView& view, substring key, int64_t index) {
    if (!view_has_named_region_index(view, key, index))
        return {};
    const region_entry* entry = view.selection->find_named_regions(key);
    int32_t row = 0, col = 0;
    view.buffer->storage().rowcol(entry->regions[size_t(index)].begin(), row, col);
    return "Line " + std::to_string(row + 1);
}

void view_toggle_bookmark(TextBufferView& view, substring key) {
    region_entry& entry = view_named_regions(view, key);
    interned_string_set& names = view.buffer->region_names();
    entry.scope = names.intern(key);
    entry.icon = names.intern(substring("bookmark"));
    entry.flags = bookmark_flags;
    for (const SelectionRegion& s : view.selection->selection) {
        RegionSet kept;
        bool removed = false;
        for (const SelectionRegion& b : entry.regions) {
            if (b.intersects_or_meets_empty(s))
                removed = true;
            else
                kept.append_unmerged(b);
        }
        if (removed) {
            kept.set_change_count(entry.regions.change_count() + 1);
            entry.regions = std::move(kept);
        } else {
            entry.regions.add(s);
        }
    }
}

int64_t view_last_selection_start(TextBufferView& view) {
    const RegionSet& selection = view.selection->selection;
    return selection.empty() ? 0 : selection[selection.size() - 1].a;
}

void view_select_next_region(TextBufferView& view, const RegionSet& set) {
    if (set.empty())
        return;
    const int64_t p = view_last_selection_start(view);
    for (const SelectionRegion& r : set) {
        if (r.begin() > p) {
            view_select_region(view, r);
            return;
        }
    }
    view_select_region(view, set[0]);
}

void view_select_previous_region(TextBufferView& view, const RegionSet& set) {
    if (set.empty())
        return;
    const int64_t p = view_last_selection_start(view);
    for (size_t i = set.size(); i-- > 0;) {
        if (set[i].end() < p) {
            view_select_region(view, set[i]);
            return;
        }
    }
    view_select_region(view, set[set.size() - 1]);
}

void view_close_tag(TextBufferView& view, bool insert_slash) {
    TextBuffer& buffer = *view.buffer;
    const std::vector<SelectionRegion> carets = view.selection->selection.regions();
    for (size_t i = carets.size(); i-- > 0;) {
        const int64_t c = carets[i].b;
        tag_info tag;
        ustring s;
        if (buffer_find_unclosed_tag(buffer, c, tag) && c >= tag.tag.begin()) {
            const ustring before = buffer.substr(SelectionRegion(std::max<int64_t>(c - 2, 0), c));
            if (!before.empty() && before.back() == U'<')
                s = U"/";
            else if (before != U"</")
                s = U"</";
            s += buffer.substr(tag.name);
            s += U'>';
        } else if (insert_slash) {
            s = U"/";
        } else {
            continue;
        }
        buffer.insert(c, usubstring(s), false);
    }
    view_trim_auto_whitespace(view);
    view_reindent_auto_whitespace(view);
}

void view_fold_tag_attributes(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    TokenStorage& storage = buffer.storage();
    const int64_t size = storage.size();
    RegionSet folds;
    int64_t p = 0;
    while (p < size) {
        tag_info tag;
        if (!find_tag(storage, p, true, size, tag) || tag.tag.end() <= p)
            break;
        const int64_t e = tag.tag.end();
        const int64_t n = tag.name.end();
        p = e;
        if (n + 1 >= e)
            continue;
        int64_t last = e - 1; // the '>'
        while (last > n + 1 && storage.substr(SelectionRegion(last - 1, last)) == U"/")
            --last;
        if (last - n > 1)
            folds.add(SelectionRegion(n, last));
    }
    if (!folds.empty())
        view.fold_all(folds);
}

namespace {

class close_tag_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "close_tag"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        bool slash = false;
        value_get_member_bool(args, substring("insert_slash"), slash);
        view_close_tag(*view, slash);
    }
};

class fold_tag_attributes_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "fold_tag_attributes"; }
    void run_on_view(const SP<TextBufferView>& view, const value&) override {
        view_fold_tag_attributes(*view);
    }
};

class bookmark_command final : public text_command {
public:
    bookmark_command(text_command_host* host, const char* name)
        : text_command(host), m_name(name) {}
    const char* name() const override { return m_name; }

    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        const std::string key = name_argument(args);
        const substring k(key);
        TextBufferView& v = *view;
        if (is("toggle_bookmark")) {
            view_toggle_bookmark(v, k);
        } else if (is("next_bookmark")) {
            view_select_next_region(v, RegionSet(view_named_regions(v, k).regions));
        } else if (is("prev_bookmark")) {
            view_select_previous_region(v, RegionSet(view_named_regions(v, k).regions));
        } else if (is("clear_bookmarks")) {
            region_entry& entry = view_named_regions(v, k);
            RegionSet empty;
            empty.set_change_count(entry.regions.change_count() + 1);
            entry.regions = std::move(empty);
        } else if (is("select_all_bookmarks")) {
            const RegionSet set = view_named_regions(v, k).regions;
            if (set.empty())
                return;
            view_select_next_region(v, set);
            v.buffer->break_glue();
            RegionSet& selection = v.selection->selection;
            selection = set;
            selection.set_change_count(std::max(selection.change_count(), set.change_count()) + 1);
        } else if (is("select_bookmark")) {
            int64_t index = 0;
            if (!value_get_member_int64(args, substring("index"), index) ||
                !view_has_named_region_index(v, k, index))
                return;
            view_select_region(v, view_named_regions(v, k).regions[size_t(index)]);
        }
    }

    bool is_enabled(const value& args) override {
        if (!is("select_bookmark"))
            return true;
        int64_t index = 0;
        const std::string key = name_argument(args);
        return value_get_member_int64(args, substring("index"), index) && view() &&
               view_has_named_region_index(*view(), substring(key), index);
    }
    bool is_visible(const value& args) override {
        if (!is("select_bookmark"))
            return command::is_visible(args);
        int64_t index = 0;
        if (!value_get_member_int64(args, substring("index"), index))
            return false;
        const std::string key = name_argument(args);
        return index == 0 ||
               (view() && view_has_named_region_index(*view(), substring(key), index));
    }
    const char* caption(const value& args, char_buffer& out) override {
        int64_t index = 0;
        if (!is("select_bookmark") || !value_get_member_int64(args, substring("index"), index))
            return command::caption(args, out);
        const std::string key = name_argument(args);
        std::string text;
        if (view()) {
            const region_entry* entry = view()->selection->find_named_regions(substring(key));
            if (index == 0 && (!entry || entry->regions.empty()))
                text = "(No Bookmarks)";
            else
                text = view_named_region_caption(*view(), substring(key), index);
        }
        out.append(substring(text));
        return out.c_str();
    }

private:
    bool is(const char* n) const { return std::strcmp(m_name, n) == 0; }
    TextBufferView* view() const {
        SP<TextBufferView> v = current_view();
        return v.get();
    }
    const char* m_name;
};

// Pointer commands act on the control directly, not in an edit of their own.
class pointer_command final : public command {
public:
    pointer_command(const char* name, pointer_command_target* target, double scale)
        : m_name(name), m_target(target), m_scale(scale) {}
    const char* name() const override { return m_name; }

    void run(const value& args) override {
        if (!m_target)
            return;
        const value* event = args.is_object() ? args.find_key(substring("event")) : nullptr;
        if (event && !event->is_object())
            event = nullptr;
        if (std::strcmp(m_name, "context_menu") == 0) {
            double x = -1, y = -1;
            if (event && read_real(*event, "x", x) && read_real(*event, "y", y))
                m_target->show_context_menu(x * m_scale, y * m_scale);
            else
                m_target->show_context_menu(-1, -1);
            return;
        }
        if (std::strcmp(m_name, "paste_selection_clipboard") == 0) {
            int32_t x = 0, y = 0;
            if (event)
                read_point(*event, x, y);
            m_target->paste_selection_clipboard(x, y);
            return;
        }
        // drag_select
        drag_select_request request;
        if (!parse_drag_select_args(args, request, m_scale))
            return;
        using mode = pointer_command_target::drag_mode;
        static constexpr mode modes[] = {mode::characters, mode::lines, mode::words, mode::columns};
        m_target->drag_select(request.x, request.y, request.button,
                              modes[static_cast<int32_t>(request.by)], request.additive,
                              request.subtractive, request.extend);
    }

private:
    static bool read_real(const value& event, const char* key, double& out) {
        const value* v = event.find_key(substring(key));
        if (!v || !v->is_number())
            return false;
        const double d = v->is_integer() ? double(v->as_int64()) : v->as_double();
        if (!std::isfinite(d))
            return false;
        out = d;
        return true;
    }
    // Integers, scaled and kept inside the 32-bit range.
    void read_point(const value& event, int32_t& x, int32_t& y) const {
        double rx = 0, ry = 0;
        read_real(event, "x", rx);
        read_real(event, "y", ry);
        x = static_cast<int32_t>(std::clamp(std::trunc(rx) * m_scale, -1e9, 1e9));
        y = static_cast<int32_t>(std::clamp(std::trunc(ry) * m_scale, -1e9, 1e9));
    }

    const char* m_name;
    pointer_command_target* m_target;
    double m_scale;
};

} // namespace

command* make_close_tag_command(text_command_host& host) {
    return new close_tag_command(&host);
}

command* make_fold_tag_attributes_command(text_command_host& host) {
    return new fold_tag_attributes_command(&host);
}

command* make_bookmark_command(text_command_host& host, const char* name) {
    return new bookmark_command(&host, name);
}

command* make_pointer_command(text_command_host&, const char* name, pointer_command_target* pointer,
                              double ui_scale) {
    return new pointer_command(name, pointer, ui_scale);
}
