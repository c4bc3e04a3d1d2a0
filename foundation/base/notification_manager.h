#pragma once
// NotificationManager: the process-wide sink for user-visible messages.
//
// Status messages: the current status-bar text, handed to the installed status callback. UI
// thread only.
//
// Errors: show_error logs "error: " + text on the calling thread and, unless the manager is quiet
// (the indexing worker), posts an error box to the UI thread. A text equal to the last one shown
// is dropped while less than 2000 ms have passed since it was shown; only the last shown text is
// remembered. Any thread.
//
// The error box itself belongs to the toolkit, which installs it with set_error_box_function;
// until then the text goes to standard error.

#include <cstdint>
#include <functional>
#include <string>

struct critical_section;
class work_queue;

class notification_target {
public:
    virtual ~notification_target() = default;
    virtual void show_error(const std::string& text) = 0;
};

class NotificationManager : public notification_target {
public:
    static constexpr int64_t repeat_interval_ms = 2000;

    // `boxes_to` is the queue the error boxes are posted to: the UI thread's in the program.
    explicit NotificationManager(bool quiet, work_queue* boxes_to = nullptr);
    ~NotificationManager() override;
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    void show_error(const std::string& text) override;

    void set_status(const std::string& text);
    void clear_status() { set_status(std::string()); }
    const std::string& status() const { return m_status; }
    // Installing a callback replaces the previous one; an empty one removes it.
    void set_status_callback(std::function<void(const std::string&)> callback);

    bool quiet() const { return m_quiet; }

private:
    bool m_quiet;
    work_queue* m_boxes_to;
    critical_section* m_lock = nullptr;
    int64_t m_last_shown_time = 0;
    std::string m_last_message;
    std::string m_status;
    std::function<void(const std::string&)> m_status_callback;
};

// The application's manager, or null before the shell created it (and in tests that have none).
NotificationManager* notification_manager();
// Filled by the editor's wiring (wire_editor, app/program_wiring.h).
void set_notification_manager(NotificationManager* manager);

// Shows one error box for a message and returns when it is closed. UI thread.
using error_box_function = void (*)(const char* message);
// Installed by the toolkit's initialisation (from wire_editor, app/program_wiring.h); null
// restores the standard-error fallback.
void set_error_box_function(error_box_function box);
