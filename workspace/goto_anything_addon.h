#pragma once
// goto_anything_addon: goto anything in one window. It keeps the overlay state (the history of
// the files chosen for each query, saved in the window session under "select_file"), makes one
// goto anything overlay per pane and answers the overlays' goto_anything_file_handler with the
// window's sheets and folders. The folders' files are collected ahead, off the keystroke path:
// once the folders have loaded, each change of their count starts a collection that lists and
// names the files in slices of a few milliseconds on the UI thread (restarting when the count
// moves again), then builds the list (its filter items and index, which need no catalogue) on a
// worker thread and publishes it on the UI thread, so ctrl+p finds the list ready and no UI turn
// waits for the building; a showing that comes first finishes the collection itself.
//
// UI thread only (the worker sees only the names it was handed).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_addon.h"
#include "folder_list.h"
#include "goto_anything_file_handler.h"
#include "overlay_state.h"
#include "ref_counted.h"

class app_window;
class goto_anything_overlay;
class text_control_environment;

class goto_anything_addon final : public app_addon, public goto_anything_file_handler {
public:
    // The window and the environment must outlive the add-on.
    goto_anything_addon(app_window& window, text_control_environment& environment);
    ~goto_anything_addon() override;

    // Where word searches hand their text (the window's find text); unset: kept only here.
    std::function<void(const ustring&)> find_text_sink;
    const ustring& last_find_text() const { return m_find_text; }
    overlay_state& state() { return m_state; }
    const std::vector<SP<goto_anything_overlay>>& overlays() const { return m_overlays; }
    // The active group's sheets, most recently used first but the current one last, then the
    // folders' files that are not open in it: the entries a showing lists.
    void collect_files(std::vector<goto_anything_entry>& entries);
    // One slice of the collection ahead: works until `deadline_ms` (clock_now_ms) at most, then
    // posts the next slice; nothing while the folders load or when the kept list is current.
    // True when the kept list is current afterwards.
    bool collect_ahead(int64_t deadline_ms);
    // A collection ahead is waiting for its next slice or for its worker; the kept list is of the
    // folders as they are now (tests).
    bool collecting_ahead() const { return m_ahead_posted || m_ahead_build != nullptr; }
    bool folder_files_current();

    // ---- app_addon ----
    std::vector<SP<overlay_control>> create_overlays(pane_container_control& pane) override;
    void save_session(value_object& session) override;
    void load_session(const value_object& session) override;
    void on_sheet_activated(sheet* s) override;
    void on_sheet_chosen_again(sheet* s) override;

    // ---- goto_anything_file_handler ----
    std::vector<SP<sheet>> sheets_in_stack_order() override;
    SP<goto_anything_file_list> folder_files() override;
    void begin_preview() override;
    void open_file(substring full_path, bool preview) override;
    void focus_sheet(const SP<sheet>& s) override;
    void end_preview() override;
    void set_find_text(const ustring& text) override;

private:
    enum class ahead_stage { none, listing, naming, building };
    folder_list* window_folders();
    void attach_folders();
    void post_ahead(int32_t delay_ms);
    // Advances the collection of `folders` (started afresh when it was of other folders or an
    // older count) until the deadline, or to its end with deadline 0. True when it finished.
    bool advance_collection(const folder_list& folders, int64_t deadline_ms);
    // The building stage: hands the named files to a worker thread, or builds them `here`.
    void start_building(size_t folder_count, bool here);
    // Publishes the built list as the kept one once the building is done, waiting for the worker
    // with `wait`. True when published.
    bool finish_building(bool wait);

    app_window& m_window;
    text_control_environment& m_environment;
    overlay_state m_state;
    std::vector<SP<goto_anything_overlay>> m_overlays;
    ustring m_find_text;
    SP<goto_anything_file_list> m_folder_files;
    const folder_list* m_folder_files_of = nullptr;
    uint64_t m_folder_files_count = 0;
    // Shared with the folders' hook and the posted slices; null once the add-on is gone.
    std::shared_ptr<goto_anything_addon*> m_self;
    bool m_ahead_posted = false;
    ahead_stage m_ahead = ahead_stage::none;
    const folder_list* m_ahead_of = nullptr;
    uint64_t m_ahead_count = 0;
    std::vector<folder_list::file_entry> m_ahead_listed;
    std::vector<goto_anything_folder_file> m_ahead_files;
    size_t m_ahead_next = 0;
    // The building handed to the worker: its input, its result and whether it is there. Shared
    // with the worker thread, which posts a slice to the UI thread when it is done.
    struct ahead_build {
        std::vector<goto_anything_folder_file> files;
        size_t folder_count = 0;
        SP<goto_anything_file_list> built;
        // The list kept before, dropped by the worker.
        SP<goto_anything_file_list> retired;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<ahead_build> m_ahead_build;
    std::thread m_ahead_worker;
};
