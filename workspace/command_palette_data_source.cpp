/*
 * Feeds the command palette: the first step lists commands, and later steps collect a command's
 * arguments through a chain of input handlers. The constructor builds the entry list from the
 * command files and the window's source, with the texts in one arena. After that the caller hands
 * in the values given so far: values[0] is an entry index, and values[i] from 1 up belongs to
 * m_handlers[i - 1]. step lengthens that chain, cancel_step shortens it, and run puts the values
 * into the arguments, calls m_done and runs the command. The control at the end is a row with a
 * left and a right label.
 */
#include "command_palette_data_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "char_buffer.h"
#include "command_loader.h"
#include "filter_label_control.h"
#include "key_bindings.h"
#include "key_names.h"

substring palette_right_text(substring text) {
    // The limit counts bytes, not characters.
    constexpr size_t limit = 31;
    if (text.size() <= limit)
        return text;
    // Back off continuation bytes so that no UTF-8 sequence is split.
    size_t cut = limit;
    // With a two-byte character at bytes 30 and 31, byte 31 is a continuation byte, so cut moves
    // back to 30 and the whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(text.begin[cut]) & 0xC0) == 0x80)
        --cut;
    return substring(text.begin, text.begin + cut);
}

namespace {

// The text goes in as a JSON value, so quotes or backslashes in a path or a name are escaped by
// the formatter. The result is copied out while the local buffer is still alive.
std::string palette_command_with(const char* name, const char* key, substring text) {
    value_object args;
    value_object_set_string(args, key, text.to_string());
    char_buffer buffer;
    return format_command_string(substring(name), value::construct_object_move(std::move(args)),
                                 buffer)
        .to_string();
}

// Sets the keys of extra in args. An extra that is empty or no object leaves args untouched, even
// a null. Otherwise args of another kind are given up: a list [1, 2] becomes an empty object
// before the keys go in.
void palette_merge(value& args, const value& extra) {
    if (!extra.is_object() || extra.as_object().empty())
        return;
    if (!args.is_object())
        args = value::construct_empty(value_kind::object);
    for (const auto& [key, v] : extra.as_object())
        value_object_set_value(args.as_object(), substring(key), v);
}

} // namespace

std::string palette_syntax_command(substring syntax_path) {
    return palette_command_with("set_file_type", "syntax", syntax_path);
}

std::string palette_snippet_command(substring snippet_name) {
    return palette_command_with("insert_snippet", "name", snippet_name);
}

command_palette_data_source::command_palette_data_source(
    std::vector<SP<control>> focus_chain, std::string& text, std::string& caption,
    key_binding_set* key_bindings, const command_loader* loader,
    command_palette_command_source* window_source, done_function done)
    : m_focus_chain(std::move(focus_chain)), m_text(text), m_caption(caption),
      m_key_bindings(key_bindings), m_done(std::move(done)) {
    if (loader) {
        for (const command_list_entry& e : loader->entries()) {
            substring name;
            value args;
            if (!parse_command_string(e.command, name, args))
                continue;
            palette_merge(args, m_extra_args);
            bool offered = false;
            // One command that is both visible and enabled for these arguments is enough; a
            // disabled one of the same name doesn't hide another further along.
            for (command* c : find_commands(name))
                if (c->is_visible(args) && c->is_enabled(args)) {
                    offered = true;
                    break;
                }
            // Copied, because the loader replaces its own arena with each reload while these
            // entries have to stay valid.
            if (offered)
                m_entries.push_back({arena_copy_substring(e.caption, m_arena),
                                     arena_copy_substring(e.command, m_arena)});
        }
    }
    // These entries are taken as the source gives them, without the test for visible and enabled.
    // Their texts are already in m_arena, so they aren't copied again.
    if (window_source) {
        std::vector<command_palette_entry> extra;
        window_source->list_commands(extra, m_arena);
        for (const command_palette_entry& e : extra)
            m_entries.push_back({e.caption, e.command});
    }
    // Being stable, the sort keeps the loader's entries before the window's where captions are
    // equal.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const entry& a, const entry& b) {
        return a.caption.view() < b.caption.view();
    });
    // Annotations match entries by index, so they are sized once the list is complete and sorted.
    // append_entry later adds to both lists and leaves its entries at the end, unsorted.
    m_annotations.assign(m_entries.size(), substring());
}

command_palette_data_source::~command_palette_data_source() = default;

// Walks the focus chain from its last control to its first. Callers take the first command that
// suits them, so the order decides which of several commands with one name gets used. Empty when
// no control knows the name.
std::vector<command*> command_palette_data_source::find_commands(substring name) const {
    std::vector<command*> found;
    for (auto it = m_focus_chain.rbegin(); it != m_focus_chain.rend(); ++it)
        if (command* c = (*it)->find_command(name))
            found.push_back(c);
    return found;
}

// Commands of that name that take no input are passed over. Null when the index is out of range,
// the command string doesn't parse or no command takes input.
input_command* command_palette_data_source::find_input_command(size_t entry) const {
    if (entry >= m_entries.size())
        return nullptr;
    substring name;
    value args;
    if (!parse_command_string(m_entries[entry].command, name, args))
        return nullptr;
    for (command* c : find_commands(name))
        if (auto* input = dynamic_cast<input_command*>(c))
            return input;
    return nullptr;
}

void command_palette_data_source::append_entry(substring caption, substring command,
                                               substring annotation) {
    m_entries.push_back(
        {arena_copy_substring(caption, m_arena), arena_copy_substring(command, m_arena)});
    m_annotations.push_back(arena_copy_substring(annotation, m_arena));
}

// entry has to be in range, as nothing checks it here; callers get it from entry_of or compare it
// with the entry count first.
bool command_palette_data_source::entry_args(size_t entry, substring& name, value& args) const {
    if (!parse_command_string(m_entries[entry].command, name, args))
        return false;
    palette_merge(args, m_extra_args);
    return true;
}

// Gives -1 when there is no value, when the first one is not a number and when it lies outside the
// list. A real number is cut toward zero, so 2.7 means entry 2.
int32_t command_palette_data_source::entry_of(const std::vector<value>& values) const {
    if (values.empty())
        return -1;
    const value& v = values[0];
    int64_t index = -1;
    if (v.is_integer())
        index = v.as_int64();
    else if (v.is_real() && std::isfinite(v.as_double()))
        index = static_cast<int64_t>(v.as_double());
    if (index < 0 || index >= static_cast<int64_t>(m_entries.size()))
        return -1;
    return static_cast<int32_t>(index);
}

// Decides what to show next: the entry list while there are no values, otherwise the step of the
// last handler in the chain. A call adds at most one handler. no_step means that there is nothing
// to ask.
int32_t command_palette_data_source::step(const std::vector<value>& values, input_step& out) {
    if (values.empty()) {
        out.items.clear();
        out.items.reserve(m_entries.size());
        out.selected = 0;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            out.items.push_back(m_entries[i].caption.to_string());
            // Preselects the entry whose caption is in m_caption, which run stores. Among equal
            // captions the last one is selected, as the loop goes on.
            if (!m_caption.empty() && m_entries[i].caption == substring(m_caption))
                out.selected = static_cast<int32_t>(i);
        }
        out.text = m_text;
        return list_step;
    }
    const int32_t entry = entry_of(values);
    if (entry < 0)
        return no_step;
    substring name;
    value args;
    if (!entry_args(size_t(entry), name, args))
        return no_step;
    input_command* command = find_input_command(size_t(entry));
    if (!command)
        return no_step;
    if (args.is_object())
        for (size_t i = 1; i < values.size() && i - 1 < m_handlers.size(); ++i)
            value_object_set_value(args.as_object(), substring(m_handlers[i - 1]->name()),
                                   values[i]);
    // There is one handler per value. With values {4} and no handler, the command supplies the
    // first; with {4, "x"} and one handler, that handler names the second. Equal counts mean that
    // the handler for this step already exists, as after a step back, and only its step is filled
    // again.
    if (m_handlers.size() != values.size()) {
        if (m_handlers.empty()) {
            std::unique_ptr<command_input_handler> first = command->create_input_handler(args);
            if (!first)
                return no_step;
            m_handlers.push_back(std::move(first));
        } else {
            next_input_result next = m_handlers.back()->next_input(args);
            // The handler that answers "back" is removed here, so a cancel_step on top of it would
            // drop the one before it as well.
            if (next.back) {
                m_handlers.pop_back();
                return back_step;
            }
            if (!next.handler)
                return no_step;
            m_handlers.push_back(std::move(next.handler));
        }
    }
    out = input_step();
    return m_handlers.back()->fill_step(args, out) ? list_step : text_step;
}

std::string command_palette_data_source::describe(const value& v, substring text) {
    // With a handler open the value belongs to its step; without one it is an entry index.
    if (!m_handlers.empty())
        return m_handlers.back()->describe(v, text);
    if (v.is_integer() && v.as_int64() >= 0 && size_t(v.as_int64()) < m_entries.size()) {
        if (input_command* c = find_input_command(size_t(v.as_int64()))) {
            substring name;
            value args;
            // The result needs no check: find_input_command has already parsed the same command
            // string.
            entry_args(size_t(v.as_int64()), name, args);
            std::string d = c->input_description(args);
            if (!d.empty())
                return d;
        }
    }
    return text.to_string();
}

value command_palette_data_source::value_of_row(const std::vector<value>& values, int32_t item,
                                                substring) {
    // In the first step a row's value is its index, the number that entry_of reads back later.
    if (values.empty())
        return value::construct_from_int(item);
    if (m_handlers.empty())
        return value();
    return m_handlers.back()->value_of_row(item);
}

input_preview command_palette_data_source::preview(const std::vector<value>& values) {
    if (!values.empty() && !m_handlers.empty())
        return m_handlers.back()->preview(values.back());
    return {};
}

bool command_palette_data_source::validate(const std::vector<value>& values) {
    // The first step accepts any value; after that the last handler judges the newest one.
    if (values.empty() || m_handlers.empty())
        return true;
    return m_handlers.back()->validate(values.back());
}

void command_palette_data_source::cancel_step(const std::vector<value>& values) {
    // Cancelling the first step forgets the stored text and caption, so a later step without
    // values starts with an empty field and selects item 0.
    if (values.empty()) {
        m_text.clear();
        m_caption.clear();
        return;
    }
    if (!m_handlers.empty()) {
        // cancel has to come before the pop, which destroys the handler.
        m_handlers.back()->cancel();
        m_handlers.pop_back();
    }
}

void command_palette_data_source::confirm(const std::vector<value>& values) {
    if (!m_handlers.empty() && !values.empty())
        m_handlers.back()->confirm(values.back());
}

void command_palette_data_source::run(const std::vector<std::string>& texts,
                                      const std::vector<value>& values) {
    value args = value::construct_empty(value_kind::object);
    const int32_t entry = entry_of(values);
    substring name;
    if (entry >= 0 && entry_args(size_t(entry), name, args)) {
        // Null arguments stay null for a command that asked for nothing; they become an object
        // only when handlers may have values to store.
        if (args.is_null() && !m_handlers.empty())
            args = value::construct_empty(value_kind::object);
        // With values {4, "x", "y"} and two handlers, "x" goes under the first handler's name and
        // "y" under the second's.
        if (args.is_object())
            for (size_t i = 0; i < m_handlers.size() && i + 1 < values.size(); ++i)
                value_object_set_value(args.as_object(), substring(m_handlers[i]->name()),
                                       values[i + 1]);
    }
    // The handlers can go now that their names have been read.
    m_handlers.clear();
    command* chosen = nullptr;
    if (entry >= 0) {
        m_text = texts.empty() ? std::string() : texts[0];
        m_caption = m_entries[size_t(entry)].caption.to_string();
        // The command is picked with the complete arguments, since is_enabled may depend on them,
        // and before m_done is called.
        for (command* c : find_commands(name))
            if (c->is_enabled(args)) {
                chosen = c;
                break;
            }
    }
    // The palette goes first; the focus chain keeps the command's owner alive while it runs.
    std::vector<SP<control>> keep = m_focus_chain;
    // Called even when no command was found, so the palette ends in either case. After this call
    // only locals are used, so it doesn't matter whether this object is still there.
    if (m_done)
        m_done();
    if (chosen)
        chosen->run(args);
}

// The first source that has something wins: the part of the item after a tab, then the entry's
// annotation, then its key binding. Each is cut to the limit of palette_right_text.
std::string command_palette_data_source::right_text(size_t entry, substring item_text) {
    if (const char* tab = static_cast<const char*>(memchr(item_text.begin, '\t', item_text.size())))
        return palette_right_text(substring(tab + 1, item_text.end)).to_string();
    if (entry < m_annotations.size() && !m_annotations[entry].empty())
        return palette_right_text(m_annotations[entry]).to_string();
    if (m_key_bindings && entry < m_entries.size()) {
        // The lookup is given the whole command string, arguments included, not just the name.
        if (const key_binding* b =
                m_key_bindings->find_binding_for_command(m_entries[entry].command)) {
            std::vector<key_chord> chords;
            for (int32_t i = 0; i < b->key_count; ++i)
                chords.push_back(key_chord{b->keys[i].key_code, b->keys[i].modifiers,
                                           b->keys[i].character > 0 ? b->keys[i].character : 0});
            std::string text = key_chords_to_display_text(chords);
            return palette_right_text(substring(text)).to_string();
        }
    }
    return std::string();
}

SP<control> command_palette_data_source::create_row(const std::vector<value>& values,
                                                    const fuzzy_query& query, bool fold,
                                                    int32_t item, substring text) {
    // First-step rows are built here even without a tab, as an annotation or a key binding may go
    // on the right. A later step's item without a tab has nothing for that side and gives null.
    const bool has_tab = memchr(text.begin, '\t', text.size()) != nullptr;
    if (!values.empty() && !has_tab)
        return nullptr;
    arena scratch(256);
    filter_item f(text, scratch, fold);
    // The query is matched against the full text. left starts at the same byte, so the marks fit
    // it without a shift.
    match_mask marks = fuzzy_match_mask(query, f, 0);
    const char* tab = static_cast<const char*>(memchr(text.begin, '\t', text.size()));
    substring left(text.begin, tab ? tab : text.end);
    // In later steps item counts the handler's items, not the entries. size_t(-1) is out of range
    // for both lists, so right_text can use only the part after the tab.
    std::string right = right_text(values.empty() ? size_t(item) : size_t(-1), text);
    return SP<control>(new command_name_grid_control(left, marks, std::move(right)));
}

// ---- command_name_grid_control ----

command_name_grid_control::command_name_grid_control(substring left, const match_mask& marks,
                                                     std::string right)
    : m_left(left), m_right(std::move(right)) {
    SP<filter_label_control> l(new filter_label_control(false, false));
    l->set_class("quick_panel_label");
    l->set_text(m_left);
    l->set_marks(marks);
    SP<filter_label_control> r(new filter_label_control(false, false));
    r->set_class("quick_panel_path_label");
    // Uses the member, because the parameter right has been moved from.
    r->set_text(substring(m_right));
    m_left_label = l;
    m_right_label = r;
    add_child(m_left_label.get());
    add_child(m_right_label.get());
}

void command_name_grid_control::layout() {
    vec2 left = m_left_label->get_size_constraints().preferred;
    vec2 right = m_right_label->get_size_constraints().preferred;
    double h = std::max(left.y, right.y);
    m_left_label->set_frame(rect{0, 0, left.x, h});
    // The right label sits at the right edge but never over the left one. With labels 100 and 40
    // wide, a row of 200 puts it at 160; a row of 120 puts it at 100, and it runs past the edge to
    // 140.
    m_right_label->set_frame(rect{std::max(left.x, width() - right.x), 0,
                                  std::max(left.x, width() - right.x) + right.x, h});
    control::layout();
}

size_constraints command_name_grid_control::get_size_constraints() {
    vec2 left = m_left_label->get_size_constraints().preferred;
    vec2 right = m_right_label->get_size_constraints().preferred;
    size_constraints c;
    // The gap of 8 counts only when there is right text: labels 100 and 40 wide ask for 148. The
    // minimum width of 0 lets a row be narrower than its texts.
    c.preferred = {left.x + right.x + (m_right.empty() ? 0 : 8), std::max(left.y, right.y)};
    c.min = {0, c.preferred.y};
    return c;
}

void command_name_grid_control::on_theme_changed() {
    control::on_theme_changed();
    if (needs_layout()) {
        size_constraints c = get_size_constraints();
        // Label sizes can change with the theme, so the row takes its new preferred size and keeps
        // its top left corner.
        set_frame(
            rect{frame().x0, frame().y0, frame().x0 + c.preferred.x, frame().y0 + c.preferred.y});
    }
}
