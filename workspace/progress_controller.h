#pragma once
// progress_controller: the running background tasks and their progress messages. The application
// owns the root controller (no parent), which keeps the message log; each window's controller has
// the root as parent and forwards everything to it.
//
// progress_label_control: the status bar's percentage of the window's tasks, shown only once the
// work looks long enough to be worth it; its tooltip names the task or counts them.
//
// on_message may be called from any thread (it only posts to the UI work queue); everything else
// runs on the UI thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "label_control.h"
#include "ref_counted.h"

class task_progress {
public:
    virtual ~task_progress() = default;
    // From 0 to 1; other values are clamped when shown.
    virtual double progress() const = 0;
    virtual std::string description() const = 0;
};

class task_progress_listener : public ref_counted {
public:
    virtual void on_message(const std::string& text) = 0;
};

class progress_controller final : public task_progress_listener {
public:
    static constexpr size_t root_log_capacity = 3000;

    explicit progress_controller(SP<progress_controller> parent);
    ~progress_controller() override;

    // Tasks are identified by address and owned by their producers.
    void add_task(task_progress* task);
    // A task that was never added changes nothing and calls nothing.
    void remove_task(task_progress* task);
    const std::vector<task_progress*>& tasks() const { return m_tasks; }
    // Seconds of the monotonic clock when the list last went from empty to non-empty.
    double start_time() const { return m_start_time; }
    // Empty without tasks; the only task's description; else "N tasks".
    std::string summary_text() const;

    // Any thread.
    void on_message(const std::string& text) override;
    // The message log, oldest first (empty for a controller with a parent).
    std::vector<std::string> messages() const;

    // Set by the status bar; called after every change of the task list.
    std::function<void()> tasks_changed;
    // Set by the application's progress window; called after a message was logged.
    std::function<void(const std::string&)> message_function;

private:
    void log(const std::string& text);

    SP<progress_controller> m_parent;
    std::vector<task_progress*> m_tasks;
    double m_start_time = 0;
    std::vector<std::string> m_ring;
    size_t m_capacity;
    size_t m_next = 0; // the slot the next message takes once the ring is full
};

// The application's controller (created at start-up), the parent of every window's; null before.
SP<progress_controller> application_progress_controller();
void set_application_progress_controller(SP<progress_controller> controller);

// The mean progress of the running tasks, each clamped to 0..1 (a non-finite value counts 0);
// 0 without tasks.
double task_list_average_progress(const progress_controller& controller);

// What the progress label shows: "%2d%%" of the average while it is worth showing and below 100,
// else empty. `showing` is whether the label shows a percentage already; `elapsed` the seconds
// since the tasks started.
std::string progress_label_text(double average, double elapsed, bool showing, bool has_tasks);

class progress_label_control final : public label_control {
public:
    static constexpr double min_width = 84;

    progress_label_control();

    // Handed "show_progress_window" on a left-button release while the label has text.
    std::function<void(const std::string&)> run_command;

    // One animation step: updates text and tooltip from the controller; false once no task is
    // left (the label is then empty).
    bool update(const progress_controller& controller, double now_seconds);

    bool on_event(const px_event& event) override;
    size_constraints get_size_constraints() override;
};
