#pragma once
// about_window: the small dialog that names the application and states its version and build.
// Escape, "cancel", "close_window" and "close" close it. UI thread only.

#include <vector>

#include "layout_containers.h"

class command;
class label_control;

inline constexpr const char* app_version = "3.1.1";
inline constexpr const char* app_build = "3176";

class about_window : public themed_container_control {
public:
    static const class_info* record();
    static constexpr double width = 325;

    about_window();
    ~about_window() override;

    const class_info* get_class_info() const override;
    size_constraints get_size_constraints() override;
    bool preview_event(const px_event& event) override;
    void add_commands(std::vector<command*>& out) override;

    // Ends the modal loop with -1 and closes the window.
    void close_dialog();

private:
    SP<label_control> m_title;
    SP<label_control> m_version;
};
