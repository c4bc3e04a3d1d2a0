/*
 * Keeps the list of running tasks, passes their messages to one log and turns the list into a
 * percentage for the status bar. Adding or removing a task goes to the parent first and then to
 * the controller's own list, so a parent also holds its children's tasks. Messages travel up to
 * the controller without a parent, which posts them to the UI work queue; there log stores them in
 * a ring and tells message_function. The label's update reads a controller's tasks, averages them
 * and lets progress_label_text decide whether anything shows.
 */
#include "progress_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clock.h"
#include "px_event.h"
#include "work_queue.h"

namespace {

double clamped_progress(double p) {
    // std::clamp would return a NaN unchanged, as its comparisons are all false, and it would then
    // spoil the whole average.
    if (!std::isfinite(p))
        return 0;
    return std::clamp(p, 0.0, 1.0);
}

SP<progress_controller>& application_controller() {
    static SP<progress_controller> controller;
    return controller;
}

} // namespace

SP<progress_controller> application_progress_controller() {
    return application_controller();
}

void set_application_progress_controller(SP<progress_controller> controller) {
    application_controller() = std::move(controller);
}

progress_controller::progress_controller(SP<progress_controller> parent)
    : m_parent(std::move(parent)), m_capacity(m_parent ? 0 : root_log_capacity) {}

progress_controller::~progress_controller() {
    m_ring.clear();
    m_parent = nullptr;
    tasks_changed = nullptr;
    message_function = nullptr;
}

void progress_controller::add_task(task_progress* task) {
    if (m_parent)
        m_parent->add_task(task);
    if (m_tasks.empty())
        m_start_time = static_cast<double>(clock_now_ms()) / 1000.0;
    m_tasks.push_back(task);
    if (tasks_changed)
        tasks_changed();
}

void progress_controller::remove_task(task_progress* task) {
    if (m_parent)
        m_parent->remove_task(task);
    auto it = std::find(m_tasks.begin(), m_tasks.end(), task);
    if (it == m_tasks.end())
        return;
    m_tasks.erase(it);
    if (tasks_changed)
        tasks_changed();
}

std::string progress_controller::summary_text() const {
    if (m_tasks.empty())
        return std::string();
    if (m_tasks.size() == 1)
        return m_tasks.front()->description();
    char text[32];
    std::snprintf(text, sizeof text, "%d tasks", static_cast<int>(m_tasks.size()));
    return text;
}

void progress_controller::on_message(const std::string& text) {
    if (m_parent) {
        m_parent->on_message(text);
        return;
    }
    // The queued function holds a reference, so the controller still exists when the UI thread
    // gets to log.
    SP<progress_controller> keep(this);
    ui_work_queue.post_function([keep, text] { keep->log(text); }, 0);
}

void progress_controller::log(const std::string& text) {
    if (m_capacity > 0) {
        if (m_ring.size() < m_capacity) {
            m_ring.push_back(text);
        } else {
            // The oldest message is overwritten. With a capacity of 3, messages a b c d leave d b
            // c and m_next at 1.
            m_ring[m_next] = text;
            m_next = (m_next + 1) % m_capacity;
        }
    }
    if (message_function)
        message_function(text);
}

std::vector<std::string> progress_controller::messages() const {
    std::vector<std::string> out;
    out.reserve(m_ring.size());
    // Reading starts at the oldest slot: d b c with m_next 1 gives b c d. While the ring is
    // filling, m_next is 0.
    for (size_t i = 0; i < m_ring.size(); ++i)
        out.push_back(m_ring[(m_next + i) % m_ring.size()]);
    return out;
}

double task_list_average_progress(const progress_controller& controller) {
    const auto& tasks = controller.tasks();
    if (tasks.empty())
        return 0;
    double sum = 0;
    for (task_progress* t : tasks)
        sum += clamped_progress(t->progress()) / static_cast<double>(tasks.size());
    return sum;
}

std::string progress_label_text(double average, double elapsed, bool showing, bool has_tasks) {
    double p = clamped_progress(average);
    // Assumes steady progress: 0.3 s at 10% projects 3 s and shows at once, while 0.3 s at 50%
    // projects 0.6 s and waits until more than a second has passed.
    double projected = p > 0.001 ? elapsed / p : 0;
    bool worth = showing || elapsed > 1 || (elapsed > 0.25 && projected > 2);
    int n = static_cast<int>(p * 100);
    if (n >= 100 || !worth || !has_tasks)
        return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%2d%%", n);
    return text;
}

progress_label_control::progress_label_control() : label_control(std::string()) {
    set_class("progress_label_control");
}

bool progress_label_control::update(const progress_controller& controller, double now_seconds) {
    double e = now_seconds - controller.start_time();
    bool has_tasks = !controller.tasks().empty();
    // The old text is read before it is replaced, so a percentage already showing is not hidden
    // again by the time test.
    set_text(
        progress_label_text(task_list_average_progress(controller), e, !text().empty(), has_tasks));
    tooltip = controller.summary_text();
    return has_tasks;
}

bool progress_label_control::on_event(const px_event& event) {
    if (event.type == px_event_button && !event.down && event.button == 1 && !text().empty() &&
        run_command)
        run_command("show_progress_window");
    return false;
}

size_constraints progress_label_control::get_size_constraints() {
    size_constraints c = label_control::get_size_constraints();
    c.min.x = std::max(c.min.x, min_width);
    c.max.x = std::max(c.max.x, min_width);
    c.preferred.x = std::max(c.preferred.x, min_width);
    return c;
}
