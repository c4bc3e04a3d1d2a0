#pragma once
// quick_panel_overlay: a filter window over a list that another part of the system supplies,
// centred near the top of the pane; it reports the chosen item once (or -1 when it goes away
// without a choice) and then closes. UI thread only.

#include <cstdint>
#include <functional>

#include "filter_window.h"
#include "layout_containers.h"
#include "overlay_state.h"
#include "pane_container_control.h"

class text_control_environment;

class quick_panel_overlay final : public overlay_control {
public:
    enum flag_bits : int32_t {
        flag_monospace = 1,
        flag_keep_open_on_deactivate = 2,
        flag_last_filter = 4,
    };

    quick_panel_overlay();
    ~quick_panel_overlay() override;

    // Fills the overlay; the caller then asks the pane to show it. The handler may be null; a
    // given state is used instead of the panel's own (which is reset on every showing).
    void show(filter_window::handler* h, SP<filter_source> source, overlay_state* state,
              text_control_environment& environment, int32_t selected_item, bool compact,
              int32_t flags, std::function<void(int32_t)> done);
    // Width and height in the pane: at most four fifths of it, 600 wide for short items.
    void place();
    void on_filter_done(int32_t index);

    filter_window* window_control() const { return m_window.get(); }
    themed_container_control* container() const { return m_container.get(); }
    const overlay_state& own_state() const { return m_own_state; }
    double row_width() const { return m_row_width; }
    int32_t flags() const { return m_flags; }

    // ---- control ----
    size_constraints get_size_constraints() override;
    void layout() override;
    void on_theme_changed() override;
    void on_deactivated() override;

    // ---- overlay_control ----
    std::string name() const override { return "quick_panel"; }
    void show(sheet* s, const value& args) override;
    void hide() override;

private:
    void measure_rows();

    SP<themed_container_control> m_container;
    overlay_state m_own_state;
    int32_t m_flags = 0;
    bool m_compact = false;
    SP<filter_window> m_window;
    std::function<void(int32_t)> m_done;
    double m_row_width = 0;
};
