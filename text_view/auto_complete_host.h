#pragma once
// auto_complete_host: the text control's side of auto-complete. It owns the control's
// auto_complete_handler, answers the completion commands (completion_host), opens the list a
// moment after typing when the settings and the scope ask for it, closes or commits it when a
// separator is typed while it shows, follows the carets, and lets the word index catch up with
// the buffer when the editing pauses (so that a request never waits for it).
//
// Settings read: "auto_complete" (default true), "auto_complete_size_limit" (default 1048576),
// "auto_complete_delay" (default 50, kept within 10 to 1000 ms), "auto_complete_selector",
// "auto_complete_triggers", "auto_complete_commit_on_tab", "auto_complete_with_fields".
//
// UI thread only.

#include <cstdint>
#include <memory>

#include "completion_commands.h"

class auto_complete_handler;
class auto_complete_presenter;
class dozudev_text_control;
class filter_history;
class text_control_environment;

class auto_complete_host final : public completion_host {
public:
    static constexpr int32_t words_idle_ms = 300;
    // The longest slice of reading the buffer's words the UI thread gives at a time.
    static constexpr double words_slice_ms = 6;

    auto_complete_host(dozudev_text_control& control, text_control_environment& environment);
    ~auto_complete_host() override;

    // ---- completion_host ----
    bool auto_complete_visible() override;
    void auto_complete_select(int32_t direction) override;
    void run_auto_complete(uint32_t flags) override;
    void hide_auto_complete() override;
    void commit_completion() override;
    // A click on a row of the open list completed: that row is committed and the list hides.
    void commit_clicked_row(int32_t row);
    int32_t insert_best_completion(int32_t index, uint32_t flags) override;

    // ---- hooks of the control ----
    // Before a character is typed: a separator, space or tab closes a list opened by typing and
    // commits any other.
    void before_typed(char32_t c);
    // After a character was typed: may schedule the delayed opening.
    void after_typed(char32_t c);
    // The selection or the text changed: the list follows the carets or closes.
    void on_selection_changed();
    void on_modified();
    void on_deactivated();
    // The buffer finished loading: its words are read in the background.
    void on_loaded() { schedule_words(words_idle_ms); }

    // Where the list shows (null: nowhere, so requests that would show it answer "not placed").
    void set_presenter(auto_complete_presenter* presenter);
    void set_history(filter_history* history);
    auto_complete_handler& handler() { return *m_handler; }
    // Whether the delayed opening is scheduled (tests).
    bool trigger_pending() const { return m_trigger_pending; }

private:
    bool wants_trigger(char32_t c);
    void make_handler();
    void schedule_words(int32_t delay_ms);

    dozudev_text_control& m_control;
    text_control_environment& m_environment;
    auto_complete_presenter* m_presenter = nullptr;
    filter_history* m_history = nullptr;
    std::unique_ptr<auto_complete_handler> m_handler;
    std::shared_ptr<auto_complete_host*> m_alive;
    bool m_trigger_pending = false;
    bool m_words_pending = false;
    // When the buffer last changed (clock_now_ms; 0 before the first change). The words are read
    // only once it has been quiet for words_idle_ms.
    int64_t m_last_modified_ms = 0;
};
