#pragma once
// text_control_popup_window: a popup that belongs to a text control and a position in its text
// (the auto-complete list, a plugin's HTML popup). Its content starts at the position's x, below
// the line, or above it when there is no room below; once a side was chosen, later updates try it
// first so that the popup does not flip while it changes. It can also stand beside another
// rectangle (the open auto-complete list). A popup still waiting for its content (images) keeps
// the placement asked for and runs it when it becomes ready.
//
// The text control's side (which popup is shown, the hide flags) is in text_control.h. UI thread
// only.

#include <cstdint>
#include <functional>

#include "popup_window.h"
#include "ref_counted.h"
#include "text_buffer_view.h"

class TextBufferView;
class dozudev_text_control;

// The placements a popup at the text uses (popup_window.h): below or above the line, starting at
// the position; beside a rectangle: right of it or left of it.
constexpr int32_t text_popup_below = popup_below_from_right;
constexpr int32_t text_popup_above = popup_right_ending_top;

class text_control_popup_window : public popup_window {
public:
    // `position` -1: the end of the first selection region when first placed.
    text_control_popup_window(default_window_factory& factory, dozudev_text_control& control,
                              int64_t position);
    ~text_control_popup_window() override;

    // The screen rectangle from the text's left edge to the layout point, less `shift` screen
    // units, one line high.
    rect anchor_rect(vec2 layout_point, double shift);
    // False when the control has no window or the position is not in its visible part.
    bool place_at_text();
    bool place_beside(const rect& screen_rect);
    void set_ready(bool ready);
    bool ready() const { return m_ready; }
    // The placement last used (-1: none yet).
    int32_t placement() const { return m_placement; }
    int64_t text_position() const { return m_position; }
    dozudev_text_control& text_control() const { return *m_control; }
    bool hovered() const { return m_hovered; }
    // The popup's client rectangle on the screen (empty before it shows).
    rect screen_rect() const;

    // How far left of the text position the content begins.
    double x_offset = 0;
    // Posted to the UI work queue when the popup goes.
    std::function<void()> on_hide;

    // ---- control ----
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    bool is_opaque() const override { return true; }
    bool on_pointer_enter() override;
    bool on_pointer_leave() override;

private:
    bool place(const rect& anchor, int32_t first, int32_t second);

    // The control hides its popups before it goes.
    dozudev_text_control* m_control;
    SP<TextBufferView> m_view;
    int64_t m_position;
    bool m_fixed = false;
    vec2 m_point;
    int32_t m_placement = -1;
    bool m_ready = true;
    std::function<void()> m_deferred;
    bool m_hovered = false;
};

// The text control's popup hide flags.
enum text_popup_flags : int32_t {
    popup_hide_on_deactivate = 1,
    popup_hide_on_selection_leave = 2,
    popup_hide_on_pointer_move = 4,
    popup_hide_on_pointer_away = 8,
    popup_excludes_list = 16,
};
