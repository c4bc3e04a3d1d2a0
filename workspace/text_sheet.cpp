/*
 * Ties one text buffer to its view, controls, minimap and file listener, and caches the name and
 * dirty mark its tab shows. load_file picks a syntax, builds the controls over a new buffer and
 * only then starts the load, so the sheet's listeners are already in place. Buffer and view events
 * lead to refresh_tab_state, which calls the handler only when the cached pair differs. Work that
 * finishes later (the first-line syntax, the delayed file listener, a goto during a load) holds a
 * weak reference and does nothing once the sheet is gone.
 */
#include "text_sheet.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "async_assign_syntax.h"
#include "build_view_settings_stack.h"
#include "file_buffer_source.h"
#include "minimap_control.h"
#include "px_canvas_font_factory.h"
#include "px_dialogs.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_text_control.h"
#include "syntax_finder.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet_container_control.h"
#include "text_sheet_file_change_listener.h"
#include "text_sheet_save.h"
#include "ustring.h"
#include "view_editing.h"
#include "work_queue.h"

namespace {

// Read once in each load_file, so a new value affects later loads and not a reader that is already
// waiting.
std::atomic<int32_t> g_first_line_wait_ms{10000};

} // namespace

void text_sheet::set_first_line_wait_ms(int32_t ms) {
    g_first_line_wait_ms = ms;
}

text_sheet::text_sheet(text_control_environment& environment, settings_loader& loader)
    : m_environment(environment), m_loader(loader) {}

text_sheet::~text_sheet() {
    // Goes first, so that no report of an outside change reaches a sheet that is being taken
    // apart.
    m_change_listener.reset();
    SP<TextBufferView> shown = view();
    if (shown) {
        TextBuffer& text = *shown->buffer;
        // The listeners capture a bare this, and the buffer and view may live on in other hands,
        // so both must drop them before the sheet dies.
        text.remove_listeners(this);
        shown->remove_listeners(this);
        // Another sheet showing the buffer still needs its text whole: a load cut short would
        // leave a partial text that a save could write over the file. The minimap's view is
        // this sheet's own.
        const dozudev_minimap_control* own_minimap = minimap();
        const TextBufferView* mini = own_minimap ? own_minimap->minimap_view().get() : nullptr;
        bool others = false;
        // With only this sheet's text view and minimap view in the list, both are skipped, others
        // stays false and the load is cancelled. One view of a clone is enough to keep the load
        // running.
        for (TextBufferView* v : text.views())
            others = others || (v != shown.get() && v != mini);
        if (!others)
            cancel_load();
    }
    // Whoever still holds the controls must not reach a dead sheet through them.
    if (m_text)
        m_text->set_sheet(nullptr);
    if (m_container)
        m_container->set_sheet(nullptr);
    run_close_callbacks();
}

SP<TextBufferView> text_sheet::view() const {
    return m_text ? m_text->view() : nullptr;
}

// Borrowed from the view, which holds the reference: don't keep it across a call that replaces the
// controls.
TextBuffer* text_sheet::buffer() const {
    return m_text ? m_text->view()->buffer.get() : nullptr;
}

// May run again on a sheet that already shows text: the old buffer and view lose this sheet's
// listeners, and the old controls their pointer to it, before the new ones take over.
void text_sheet::create_text_control(SP<TextBuffer> text, SP<settings> view_layer) {
    if (SP<TextBufferView> old = view()) {
        old->buffer->remove_listeners(this);
        old->remove_listeners(this);
    }
    SP<TextBufferView> shown = make_sp<TextBufferView>(
        std::move(text), static_cast<FontFactory*>(&m_environment.font_factory()));
    SP<sheet_text_control> text_control = make_sp<sheet_text_control>(shown, m_environment);
    text_control->set_sheet(this);
    shown->set_settings(view_layer ? std::move(view_layer) : make_sp<settings>());
    // The minimap reads the text view's settings with "Minimap" over them.
    SP<dozudev_minimap_control> minimap = make_sp<dozudev_minimap_control>(
        shown, static_cast<FontFactory*>(&m_environment.font_factory()));
    // Needs the view settings installed above, as they become the first parent. The Minimap file
    // is added second, which puts it over them.
    SP<settings> minimap_layer = make_sp<settings>();
    minimap_layer->add_parent(shown->view_settings);
    minimap_layer->add_parent(m_loader.load_settings_sync("Minimap.lumarin-settings"));
    minimap->minimap_view()->set_settings(minimap_layer);
    if (m_text)
        m_text->set_sheet(nullptr);
    if (m_container)
        m_container->set_sheet(nullptr);
    m_text = text_control;
    m_container = make_sp<text_sheet_container_control>(this, text_control, minimap);
    m_container->set_minimap_visible(m_minimap_visible);
    minimap->sync_scroll();
    // Stored without telling the handler; a later refresh_tab_state compares with this name.
    m_name = shown->buffer->display_name(display_name_buffer_name);

    TextBuffer& b = *shown->buffer;
    b.add_modified_listener(this, [this] { on_buffer_modified(); });
    // A save takes the same path as an edit, because it too can change the dirty mark or the name.
    b.add_post_save_listener(this, [this] { on_buffer_modified(); });
    b.add_status_listener(this, [this] { refresh_tab_state(); });
    shown->add_changed_listener(this, [this] { refresh_tab_state(); });
    on_source_changed();
}

void text_sheet::load_file(substring path) {
    SyntaxFinder& finder = m_environment.syntax_finder();
    std::string syntax = finder.syntax_for_file_name(path);
    // Falling back to Plain text also opens the way for the first line: choose_first_line_syntax
    // acts only while that is the current syntax.
    if (syntax.empty())
        syntax = plain_text_syntax_path;
    SP<settings> layer = make_sp<settings>();
    build_view_settings_stack(*layer, substring(syntax), m_loader, m_project_layer,
                              m_distraction_free_layer);
    create_text_control(m_environment.create_buffer(), layer);

    auto source = std::make_unique<FileBufferSource>(path.to_string(), 0);
    weak_ref<text_sheet> self(this);
    // Must be installed while the source is still held here: it is moved into the buffer below,
    // where the load starts.
    m_first_line = async_assign_syntax::install(
        *source,
        [self](const std::string&, const std::string& first_line, std::string& name,
               SP<SyntaxLexer>& chosen) {
            text_sheet* s = self.get_unsafe();
            if (!s || !s->choose_first_line_syntax(first_line))
                return false;
            // Reads back what choose_first_line_syntax has just stored, so the reader's lexer and
            // the view's setting name the same syntax.
            substring path_set;
            s->view()->view_settings->get_string("syntax", path_set);
            name = path_set.to_string();
            chosen = s->m_environment.syntax_loader().get_syntax(name);
            return chosen != nullptr;
        },
        g_first_line_wait_ms.load());
    buffer()->load_from_source(std::move(source));
    // create_text_control made this call too, but before the new source was in the buffer. With a
    // watcher two delayed functions are now queued; the later one finds a listener on this source
    // and returns.
    on_source_changed();
    refresh_tab_state();
}

void text_sheet::on_source_changed() {
    m_change_listener.reset();
    if (!m_watcher)
        return;
    weak_ref<text_sheet> self(this);
    // A queued function is not withdrawn when the source or watcher changes again. That works
    // because create_change_listener looks at the state of the moment it runs, not of the moment
    // it was posted.
    ui_work_queue.post_function(
        [self] {
            if (text_sheet* s = self.get_unsafe())
                s->create_change_listener();
        },
        reload_listener_delay_ms);
}

void text_sheet::create_change_listener() {
    TextBuffer* b = buffer();
    // A buffer with no source, with a source of another kind or with an empty path gets no
    // listener.
    auto* source = b ? dynamic_cast<FileBufferSource*>(b->source()) : nullptr;
    if (!m_watcher || !source || source->path().empty())
        return;
    // A listener made by an earlier delay already watches this very source.
    if (m_change_listener && m_change_listener->source() == source)
        return;
    text_sheet_file_change_listener::sheet_hooks hooks;
    weak_ref<text_sheet> self(this);
    // The result is borrowed: the local reference ends with the call, so the pointer lasts only as
    // long as the sheet's view keeps those settings.
    hooks.view_settings = [self]() -> const settings* {
        text_sheet* s = self.get_unsafe();
        SP<TextBufferView> shown = s ? s->view() : nullptr;
        return shown ? shown->view_settings.get() : nullptr;
    };
    hooks.refresh_tab_state = [self] {
        if (text_sheet* s = self.get_unsafe())
            s->refresh_tab_state();
    };
    // Without this the assignment would build and register the new listener before the old one had
    // unregistered itself.
    m_change_listener.reset();
    m_change_listener = std::make_unique<text_sheet_file_change_listener>(
        view()->buffer, source, m_window_control, m_watcher, std::move(hooks), &ui_work_queue);
}

// Returns true only when it changed the view's syntax. A file whose name already gave another
// syntax than Plain text keeps it, and its first line is not looked at.
bool text_sheet::choose_first_line_syntax(const std::string& first_line) {
    SP<TextBufferView> shown = view();
    if (!shown || !shown->view_settings)
        return false;
    settings& layer = *shown->view_settings;
    substring current;
    if (!layer.get_string("syntax", current) || current != substring(plain_text_syntax_path))
        return false;
    std::string better =
        m_environment.syntax_finder().syntax_for_first_line(string_to_ustring(first_line));
    if (better.empty() || substring(better) == current)
        return false;
    m_text->apply_syntax_settings(layer, substring(better));
    layer.notify_changed();
    return true;
}

void text_sheet::cancel_load() {
    // The reader may be blocked on the first-line answer, for as long as the wait limit allows, so
    // it is released before the buffer's load is cancelled.
    if (m_first_line)
        m_first_line->cancel();
    if (TextBuffer* b = buffer())
        b->cancel_load();
}

void text_sheet::set_window(const void* window, SP<settings> project_layer,
                            SP<settings> distraction_free_layer, control* window_control,
                            file_watcher* watcher) {
    // The delayed function reads m_window_control when it runs, so it gets the value stored
    // further down. With a null watcher the listener just goes.
    if (watcher != m_watcher) {
        m_watcher = watcher;
        on_source_changed();
    } else if (m_change_listener) {
        // May run a reload check at once, if a change was left pending and the new control has the
        // focus.
        m_change_listener->set_control(window_control);
    }
    if (window == m_window && project_layer == m_project_layer &&
        distraction_free_layer == m_distraction_free_layer && window_control == m_window_control)
        return;
    m_window = window;
    m_project_layer = std::move(project_layer);
    m_distraction_free_layer = std::move(distraction_free_layer);
    m_window_control = window_control;
    SP<TextBufferView> shown = view();
    // Detaching passes null layers, and the view then keeps the settings it had.
    if (shown && shown->view_settings && m_project_layer && m_distraction_free_layer) {
        substring syntax;
        // Copied into a string because the layer it was read from is handed over to be changed.
        std::string path = shown->view_settings->get_string("syntax", syntax)
                               ? syntax.to_string()
                               : std::string(plain_text_syntax_path);
        m_text->apply_syntax_settings(*shown->view_settings, substring(path));
        shown->view_settings->notify_changed();
    }
}

void text_sheet::set_minimap_visible(bool visible) {
    m_minimap_visible = visible;
    if (m_container)
        m_container->set_minimap_visible(visible);
}

bool text_sheet::minimap_visible() const {
    // The container's real state counts once it exists; the flag only answers before that.
    return m_container ? m_container->minimap_visible() : m_minimap_visible;
}

dozudev_minimap_control* text_sheet::minimap() const {
    return m_container ? m_container->minimap().get() : nullptr;
}

void text_sheet::refresh_tab_state() {
    TextBuffer* b = buffer();
    if (!b)
        return;
    std::string name = b->display_name(display_name_buffer_name);
    bool dirty = is_dirty();
    if (name == m_name && dirty == m_dirty)
        return;
    // The cache is updated before the handler is called, so a nested refresh finds nothing new and
    // ends there.
    m_name = std::move(name);
    m_dirty = dirty;
    if (handler* h = get_handler())
        h->on_sheet_changed(*this);
}

void text_sheet::on_buffer_modified() {
    refresh_tab_state();
    handler* h = get_handler();
    if (!h)
        return;
    if (m_pending_first_edit) {
        // Cleared before the call, so an edit made by the handler does not report a first edit
        // again.
        m_pending_first_edit = false;
        h->on_first_edit(*this);
    }
    // The first edit may have moved the sheet into another handler's care.
    if (handler* now = get_handler())
        now->on_modified(*this);
}

void text_sheet::goto_row_col(int32_t row, int32_t column, bool animate) {
    TextBuffer* b = buffer();
    if (!b)
        return;
    if (b->loading()) {
        weak_ref<text_sheet> self(this);
        // The null owner means the destructor's removal by this does not cover this callback; the
        // weak reference does.
        b->add_load_callback(nullptr, [self, row, column, animate] {
            if (text_sheet* s = self.get_unsafe())
                s->goto_row_col(row, column, animate);
        });
        return;
    }
    SP<TextBufferView> shown = view();
    // A control that was never laid out has a zero viewport, and centring needs its real size.
    if (shown->viewport_size.x == 0 && shown->viewport_size.y == 0 && m_container &&
        m_container->get_window())
        m_container->run_pending_layout();
    // A column past the end of its line stays on that line.
    int64_t line_start = b->text_point(row, 0);
    // On a line from offset 40 to 50, a column that would land at 60 is cut to 50.
    int64_t offset = std::min(b->text_point(row, column), view_line_end(*shown, line_start));
    b->begin_edit(substring());
    shown->selection->selection = RegionSet(SelectionRegion(offset, offset));
    b->end_edit(false, false);
    view_show_point_at_center(*shown, offset, animate);
}

void text_sheet::set_name(substring name) {
    m_name = name.to_string();
    if (TextBuffer* b = buffer()) {
        b->set_name(m_name);
    }
    // Both calls are made even when the name is the same, unlike in refresh_tab_state.
    if (handler* h = get_handler()) {
        h->on_name_changed(*this);
        h->on_sheet_changed(*this);
    }
}

std::string text_sheet::native_file_name() const {
    TextBuffer* b = buffer();
    return b ? b->display_name(display_name_native_path | display_name_buffer_name) : std::string();
}

std::string text_sheet::file_name() const {
    TextBuffer* b = buffer();
    if (!b || !b->source())
        return std::string();
    return b->source()->path();
}

bool text_sheet::is_dirty() const {
    TextBuffer* b = buffer();
    // A scratch buffer counts as clean whatever it holds, so needs_save_prompt does not ask for it
    // either.
    if (!b || b->scratch())
        return false;
    if (b->is_dirty())
        return true;
    // A clean buffer whose file was deleted shows as modified; one opened on a path that holds
    // no file yet (a new file named on the command line) is clean until it is edited.
    auto* file = dynamic_cast<FileBufferSource*>(b->source());
    return file && !file->path().empty() && file->stat_state() == file_stat_missing &&
           file->file_was_found();
}

// Three characters in an untitled buffer ask; so does a changed file emptied to size 0, because it
// has a path.
bool text_sheet::needs_save_prompt() const {
    if (!is_dirty())
        return false;
    TextBuffer* b = buffer();
    bool has_file = b->source() && !b->source()->path().empty();
    // An untitled buffer that is empty again never asks.
    return has_file || b->size() > 0;
}

bool text_sheet::confirm_close(void* parent_window) {
    if (!needs_save_prompt())
        return true;
    TextBuffer* b = buffer();
    bool has_file = b->source() && !b->source()->path().empty();
    std::string name = has_file ? b->display_name(display_name_buffer_name) : "New file";
    int32_t answer = px_save_changes_dialog(static_cast<px_window*>(parent_window), name);
    // 0 keeps the sheet open and 2 closes it without saving. Any other answer saves, and a save
    // that returns false keeps it open.
    if (answer == 0)
        return false;
    if (answer == 2)
        return true;
    return save(parent_window);
}

bool text_sheet::save(void* parent_window) {
    SP<TextBufferView> shown = view();
    if (!shown)
        return false;
    return text_sheet_save(*shown, static_cast<px_window*>(parent_window), *this,
                           encoding_undefined);
}

SP<sheet> text_sheet::clone() {
    SP<text_sheet> copy = make_sp<text_sheet>(m_environment, m_loader);
    // Done before the copy has controls: with no view yet, set_window skips its syntax step and
    // leaves the shared settings layer alone.
    copy->set_window(m_window, m_project_layer, m_distraction_free_layer, m_window_control,
                     m_watcher);
    copy->m_minimap_visible = minimap_visible();
    SP<TextBufferView> shown = view();
    if (shown)
        copy->create_text_control(shown->buffer, shown->view_settings);
    copy->refresh_tab_state();
    return copy;
}

bool text_sheet::is_loading() const {
    TextBuffer* b = buffer();
    return b && b->loading();
}

// Without a buffer the callback is dropped, not run.
void text_sheet::add_load_callback(const void* owner, std::function<void()> callback) {
    if (TextBuffer* b = buffer())
        b->add_load_callback(owner, std::move(callback));
}

void text_sheet::remove_callbacks(const void* owner) {
    // Passing the sheet itself as owner would also remove the listeners that create_text_control
    // added under that key.
    if (TextBuffer* b = buffer())
        b->remove_listeners(owner);
}

control* text_sheet::get_control() const {
    return m_container.get();
}

SP<TextBufferView> sheet_text_view(sheet* s) {
    // A null sheet gives null too, as dynamic_cast passes null through.
    auto* text = dynamic_cast<text_sheet*>(s);
    return text ? text->view() : nullptr;
}
