/*
 * Lays out the application's name above its version and build in a grid of two rows and one
 * column, and closes the dialog on request. Escape and the closing commands all end in
 * close_dialog, so the result -1 is given in one place.
 */
#include "about_window.h"

#include "class_info.h"
#include "command.h"
#include "geometry.h"
#include "label_control.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "window.h"

namespace {

// One class serves each closing name. The name and the owner are held as plain pointers: the names
// are string literals, and the window has to outlive its commands.
class close_command final : public command {
public:
    close_command(const char* name, about_window* owner) : m_name(name), m_owner(owner) {}
    const char* name() const override { return m_name; }
    void run(const value&) override { m_owner->close_dialog(); }

private:
    const char* m_name;
    about_window* m_owner;
};

} // namespace

const class_info* about_window::record() {
    static const class_info info{"about_window", themed_container_control::record(),
                                 property_table::create()};
    return &info;
}

const class_info* about_window::get_class_info() const {
    return record();
}

about_window::about_window() {
    set_class("dialog window");
    auto grid = make_sp<themed_grid_container_control>(2, 1);
    grid->column_weights = {1.0f};
    grid->row_weights = {0.0f, 0.0f};
    grid->set_inside_spacing(12);
    grid->set_outside_spacing(4);
    m_title = make_sp<label_control>("Lumarin Text");
    m_title->set_class("title_label_control");
    m_version =
        make_sp<label_control>(std::string("Version ") + app_version + ", Build " + app_build);
    grid->add(m_title.get(), 0, 0, grid_container_control::align_top);
    grid->add(m_version.get(), 1, 0, grid_container_control::align_top);
    add_child(grid.get());
}

about_window::~about_window() = default;

size_constraints about_window::get_size_constraints() {
    size_constraints s = themed_container_control::get_size_constraints();
    // The base's answer is enlarged rather than replaced: a minimum width of 100 becomes 116, and
    // the preferred height grows by 16.
    s.min.x += 16;
    s.preferred.y += 16;
    return s;
}

bool about_window::preview_event(const px_event& event) {
    if (event.type != px_event_key || event.key != px_key_escape)
        return themed_container_control::preview_event(event);
    // Only the press closes. The release is swallowed as well, so the base class sees neither half
    // of the keystroke.
    if (event.down)
        close_dialog();
    return true;
}

void about_window::add_commands(std::vector<command*>& out) {
    // The control's command table owns what is handed to it.
    for (const char* name : {"cancel", "close_window", "close"})
        out.push_back(new close_command(name, this));
    themed_container_control::add_commands(out);
}

void about_window::close_dialog() {
    // Without a toolkit window or its native window there is nothing to close, and the call does
    // nothing.
    window* w = get_window();
    if (!w || !w->native_window())
        return;
    px_window_close(w->native_window(), -1);
}
