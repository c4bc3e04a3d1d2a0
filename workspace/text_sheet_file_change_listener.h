#pragma once
// text_sheet_file_change_listener: keeps a text sheet's buffer in step with its file when another
// program changes or removes it. A clean buffer reloads by itself ("Reloading <path>"); a buffer
// with edits (or any buffer under "always_prompt_for_file_reload") asks first. Nothing happens
// while the sheet's window is not the active one: the check waits for the control's activation,
// and each activation looks at the file again.
//
// Results that belong to an older state of the file are ignored: the listener copies the source's
// file record just before each stat (on_check) and acts only while that copy still equals the
// source's record, so the stat that follows the program's own save (which refreshes the record)
// changes nothing.
//
// One question per sheet at a time: a change reported while the question is open (or posted) is
// kept, and checked again once the user answered Cancel (a Reload reads the file as it is then,
// which covers it).
//
// UI thread only. The listener is owned by its sheet; the sheet's buffer, source and watcher
// outlive it. A posted question holds the buffer and the control, never the listener.

#include <functional>
#include <memory>
#include <string>

#include "control.h"
#include "file_system.h"
#include "file_watcher.h"
#include "ref_counted.h"

class FileBufferSource;
class TextBuffer;
class settings;
class work_queue;

class text_sheet_file_change_listener final : public file_watch_listener, public control_listener {
public:
    // What the listener needs of its sheet besides the buffer.
    struct sheet_hooks {
        // The view's settings stack ("always_prompt_for_file_reload"); may return null.
        std::function<const settings*()> view_settings;
        // The dirty mark of the tab follows the file's presence.
        std::function<void()> refresh_tab_state;
    };

    // Registers with `watcher` under the source's path and joins `control`'s listeners (may be
    // null). Questions are posted to `queue` (the UI work queue).
    text_sheet_file_change_listener(SP<TextBuffer> buffer, FileBufferSource* source, control* ctl,
                                    file_watcher* watcher, sheet_hooks hooks, work_queue* queue);
    ~text_sheet_file_change_listener() override;
    text_sheet_file_change_listener(const text_sheet_file_change_listener&) = delete;
    text_sheet_file_change_listener& operator=(const text_sheet_file_change_listener&) = delete;

    // Moves to another control (the sheet moved to another window); a pending check runs at once
    // when the new control has the focus.
    void set_control(control* ctl);
    const std::string& path() const { return m_path; }
    FileBufferSource* source() const { return m_source; }
    // A check waits for the control's activation (tests).
    bool pending() const { return m_pending; }
    // A question is posted or showing, and a change came meanwhile (tests).
    bool question_open() const;
    bool changed_while_asking() const;

    // ---- file_watch_listener: the watcher's sync, change and removal ----
    void on_check(substring path) override;
    void on_exists(substring path, const file_info& info) override;
    void on_missing(substring path) override;

    // ---- control_listener ----
    void on_destroyed(control& c) override;
    void on_activated(control& c) override;

private:
    struct question_state;

    void text_sheet_reload_check(bool exists, const file_info& info);
    void record_in_source(bool exists, const file_info& info);
    void post_question();

    SP<TextBuffer> m_buffer;
    FileBufferSource* m_source;
    file_watcher* m_watcher;
    sheet_hooks m_hooks;
    work_queue* m_queue;
    std::string m_path;
    control* m_control = nullptr;

    int32_t m_recorded_state = 0; // file_stat_state
    int64_t m_recorded_size = -1;
    int64_t m_recorded_time = -1;
    // The file's size and time when it was last seen, before it went missing.
    int64_t m_size_before_missing = -1;
    int64_t m_time_before_missing = -1;

    bool m_pending = false;
    bool m_pending_exists = false;
    file_info m_pending_info;

    // Shared with a posted question: whether it is still open and whether a change came meanwhile.
    std::shared_ptr<question_state> m_question;
};
