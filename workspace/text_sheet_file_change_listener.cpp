#include "text_sheet_file_change_listener.h"

#include "file_buffer_source.h"
#include "notification_manager.h"
#include "path.h"
#include "px_dialogs.h"
#include "settings.h"
#include "text_buffer.h"
#include "value.h"
#include "window.h"
#include "work_queue.h"

struct text_sheet_file_change_listener::question_state {
    bool open = false;
    // A change reported while the question was open: checked again after a Cancel.
    bool changed_meanwhile = false;
    bool exists = false;
    file_info info;
    // Cleared when the listener dies; the question then only answers.
    text_sheet_file_change_listener* listener = nullptr;
};

namespace {

void show_status(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->set_status(text);
}

file_info without_path(file_info info) {
    info.path = substring();
    return info;
}

} // namespace

text_sheet_file_change_listener::text_sheet_file_change_listener(
    SP<TextBuffer> buffer, FileBufferSource* source, control* ctl, file_watcher* watcher,
    sheet_hooks hooks, work_queue* queue)
    : m_buffer(std::move(buffer)), m_source(source), m_watcher(watcher), m_hooks(std::move(hooks)),
      m_queue(queue), m_path(source->path()), m_question(std::make_shared<question_state>()) {
    m_question->listener = this;
    set_control(ctl);
    file_watcher_add(*m_watcher, substring(m_path), this);
}

text_sheet_file_change_listener::~text_sheet_file_change_listener() {
    m_question->listener = nullptr;
    if (m_control)
        m_control->remove_listener(this);
    file_watcher_remove(*m_watcher, substring(m_path), this);
}

bool text_sheet_file_change_listener::question_open() const {
    return m_question->open;
}

bool text_sheet_file_change_listener::changed_while_asking() const {
    return m_question->changed_meanwhile;
}

void text_sheet_file_change_listener::set_control(control* ctl) {
    if (ctl == m_control)
        return;
    if (m_control)
        m_control->remove_listener(this);
    m_control = ctl;
    if (!m_control)
        return;
    m_control->add_listener(this);
    if (m_pending && m_control->has_focus()) {
        m_pending = false;
        text_sheet_reload_check(m_pending_exists, m_pending_info);
    }
}

void text_sheet_file_change_listener::on_check(substring) {
    // The buffer may have dropped the source (and freed it) since the sheet made the listener.
    if (m_buffer->source() != m_source)
        return;
    m_recorded_state = m_source->stat_state();
    m_recorded_size = m_source->get_file_info().size;
    m_recorded_time = m_source->get_file_info().modification_time;
}

void text_sheet_file_change_listener::on_exists(substring, const file_info& info) {
    text_sheet_reload_check(true, without_path(info));
}

void text_sheet_file_change_listener::on_missing(substring) {
    text_sheet_reload_check(false, file_info());
}

void text_sheet_file_change_listener::on_destroyed(control& c) {
    if (&c == m_control)
        m_control = nullptr;
}

void text_sheet_file_change_listener::on_activated(control&) {
    if (m_pending) {
        m_pending = false;
        text_sheet_reload_check(m_pending_exists, m_pending_info);
    }
    // The directory's change report may have been missed or merged while the window was in the
    // background: look at the file again now that the user is back.
    m_watcher->check_now(substring(m_path));
}

void text_sheet_file_change_listener::record_in_source(bool exists, const file_info& info) {
    if (!exists && m_source->stat_state() == file_stat_found) {
        m_size_before_missing = m_source->get_file_info().size;
        m_time_before_missing = m_source->get_file_info().modification_time;
    }
    file_info copy = info;
    copy.path = substring(m_path);
    m_source->set_file_info(exists, copy);
}

void text_sheet_file_change_listener::text_sheet_reload_check(bool exists, const file_info& info) {
    // A result for a state of the file other than the one the source knows is stale.
    if (m_buffer->source() != m_source)
        return;
    const file_info& current = m_source->get_file_info();
    if (m_recorded_state != m_source->stat_state() || m_recorded_size != current.size ||
        m_recorded_time != current.modification_time || m_recorded_state == file_stat_unknown)
        return;

    m_pending_exists = exists;
    m_pending_info = without_path(info);

    // A missing file's record has no size or time: compare a returning file with what it was
    // before it went.
    bool same_as_recorded =
        m_recorded_state == file_stat_missing
            ? m_size_before_missing == info.size && m_time_before_missing == info.modification_time
            : m_recorded_size == info.size && m_recorded_time == info.modification_time;
    if (exists && same_as_recorded && m_recorded_state == file_stat_found)
        return; // nothing changed
    if (!exists && m_recorded_state == file_stat_missing)
        return;
    if (!exists || same_as_recorded) {
        // Gone, or back exactly as it was before it went missing: no text to read, only the
        // dirty mark of the tab follows.
        record_in_source(exists, info);
        if (m_hooks.refresh_tab_state)
            m_hooks.refresh_tab_state();
        return;
    }

    // The file changed.
    window* w = m_control ? m_control->get_window() : nullptr;
    if (!w || !m_control->has_focus()) {
        m_pending = true;
        return;
    }
    if (m_question->open) {
        m_question->changed_meanwhile = true;
        m_question->exists = exists;
        m_question->info = without_path(info);
        return;
    }
    record_in_source(exists, info);
    bool dirty = m_buffer->is_dirty() && !m_buffer->scratch();
    w->cancel_drag();

    bool always_prompt = false;
    if (m_hooks.view_settings) {
        if (const settings* s = m_hooks.view_settings()) {
            const value* v = s->get("always_prompt_for_file_reload");
            always_prompt = v && v->is_bool() && v->as_bool();
        }
    }
    if (!always_prompt && !dirty) {
        show_status("Reloading " + to_native_path(substring(m_path)));
        m_buffer->reload();
        return;
    }
    post_question();
}

void text_sheet_file_change_listener::post_question() {
    m_question->open = true;
    m_question->changed_meanwhile = false;
    SP<control> ctl(m_control);
    SP<TextBuffer> buffer = m_buffer;
    std::shared_ptr<question_state> question = m_question;
    std::string native = to_native_path(substring(m_path));
    m_queue->post_function(
        [ctl, buffer, question, native] {
            window* w = ctl->get_window();
            bool reload = false;
            if (w && w->native_window()) {
                reload = px_ok_cancel_dialog(
                    w->native_window(),
                    native + "\n\nHas changed on disk.\nDo you want to reload it?", "", "Reload");
                if (reload) {
                    show_status("Reloading " + native);
                    buffer->reload();
                }
            }
            question->open = false;
            if (reload || !question->changed_meanwhile || !question->listener)
                return;
            // Another change came while the user was answering: it is asked about on its own.
            question->changed_meanwhile = false;
            question->listener->text_sheet_reload_check(question->exists, question->info);
        },
        0);
}
