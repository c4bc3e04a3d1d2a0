#include "switch_project_dialog.h"

#include <algorithm>
#include <memory>

#include "dialog_panel_control.h"
#include "filter_source.h"
#include "filter_window.h"
#include "geometry.h"
#include "layout_containers.h"
#include "overlay_state.h"
#include "px_gtk_window.h"
#include "text_buffer_view.h"
#include "window.h"
#include "window_impl.h"
#include "window_list.h"

void switch_project_dialog_size(const overlay_state& state, double& width, double& height) {
    width = std::max(dpi_scale_round(380), state.width);
    height = std::max(dpi_scale_round(500), state.height);
}

int32_t run_switch_project_dialog(window* owner, window_list& list, overlay_state* state,
                                  SP<filter_source> source) {
    if (!state || !source || !list.factory() || !list.environment())
        return -1;
    double width = 0, height = 0;
    switch_project_dialog_size(*state, width, height);
    // The window does not exist yet when the filter window is made; its choice closes it with
    // the index as the modal loop's result.
    auto shown = std::make_shared<window*>(nullptr);
    SP<filter_window> content = make_sp<filter_window>(
        nullptr, state, std::move(source), *list.environment(), filter_window::flag_switch_project,
        [shown](filter_window&, int32_t index) {
            if (*shown)
                px_window_close((*shown)->native_window(), index);
        });
    // The filter window draws no background of its own: a card of the theme's behind it.
    SP<themed_container_control> card = make_sp<themed_container_control>();
    card->set_class("switch_project_card");
    card->add_child(content.get());
    SP<control> root = list.secondary_windows().wrap(card);
    window* w = list.factory()->create_owned_window(owner, width, height, "Switch Project",
                                                    px_window_dialog | px_window_modal, root);
    if (!w)
        return -1;
    *shown = w;
    control::set_focus(content->field());
    if (!w->native_window()) {
        // No loop to wait in: the dialog is discarded unanswered.
        w->set_root(nullptr);
        return -1;
    }
    return list.secondary_windows().show(*w, false, true);
}
