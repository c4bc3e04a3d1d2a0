#pragma once
// tab_control: one tab of a tab strip (tabset_control). It holds the row's content control (its
// first child) and a tab_close_button, lays both out inside its theme margins (giving up to
// "max_margin_trim" of each margin when it is narrower than it wants, and hiding the close button
// just outside its right edge when there is no room), selects itself and starts a tab drag on a
// left press, closes on a middle release, offers a "context_menu" command, and where a
// neighbouring tab in front covers it, fades its own drawing out across a 6-unit band in its top
// fifth so that the covering edge shows soft. UI thread only.

#include <cstdint>
#include <functional>

#include "button_control.h"
#include "drag_handler.h"
#include "themed_control.h"

class tabset_control;

class tab_close_button : public button_control {
public:
    static const class_info* record();

    int32_t accent_tint_index() const { return m_accent_tint_index; }
    void set_accent_tint_index(int32_t index);
    color accent_tint_modifier() const { return m_accent_tint_modifier; }
    void set_accent_tint_modifier(color modifier);
    // Written by the tab's owner, which then calls apply_accent_tint.
    color accent_color = 0;
    // Tints layer accent_tint_index (0..3) with the modifier blended over the accent colour.
    void apply_accent_tint();

    const class_info* get_class_info() const override;

private:
    int32_t m_accent_tint_index = -1;
    color m_accent_tint_modifier = 0;
};

class tab_control : public themed_control {
public:
    static const class_info* record();

    // content becomes the first child. owner may be null (a tab outside any strip).
    tab_control(tabset_control* owner, control* content);
    ~tab_control() override;

    tabset_control* owner() const { return m_owner; }
    // The strip forgets a tab it removes with an animation.
    void set_owner(tabset_control* owner) { m_owner = owner; }
    int32_t index() const { return m_index; }
    void set_index(int32_t index) { m_index = index; }
    double max_margin_trim() const { return m_max_margin_trim; }
    void set_max_margin_trim(double trim);
    tab_close_button* close_button() const { return m_close_button.get(); }
    control* content() const;

    // Draws the tab with its drawing faded out across `band` towards the covered side (right when
    // covered_right), over what lay behind it.
    void draw_with_fade(px_render_context& context, const rect& dirty, const rect& band,
                        bool covered_right);

    // ---- control ----
    const class_info* get_class_info() const override;
    bool on_event(const px_event& event) override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    bool hit_test(vec2 point) override;
    void layout() override;
    // A content whose size changed (a label measured again, its font changed by the theme) is
    // placed again, and the strip told, as it sizes its tabs from their contents.
    void on_child_changed(control& child) override;
    void add_commands(std::vector<command*>& out) override;

private:
    tabset_control* m_owner;
    SP<tab_close_button> m_close_button;
    double m_max_margin_trim = 0;
    int32_t m_index = -1;
    bool m_in_hit_test = false;
};

// Follows a press on a tab: Escape or the release end it; a move of more than 3 units hands the
// drag to the tab's strip.
class tab_drag_handler : public drag_handler {
public:
    tab_drag_handler(tab_control* tab, vec2 press_point, vec2 grab_offset);
    int32_t on_pointer_event(const px_event& event) override;

private:
    SP<tab_control> m_tab;
    vec2 m_press_point;
    vec2 m_grab_offset;
};
