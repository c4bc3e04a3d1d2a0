#pragma once
// themed_control: the control whose look comes entirely from the theme. Up to four stacked image
// layers (texture_box), each a nine-patch of a texture with its own tint and opacity, plus a
// content margin that tells containers how much room the frame takes, a tint that code can push
// into one layer, and an optional pixel-exact hit test. Labels, buttons, tabs, panels and most
// widgets derive from it.
//
// The theme sets everything through properties: "layer0" .. "layer3" (".texture", ".tint",
// ".opacity", ".draw_center", ".repeat", ".inner_margin"), "content_margin", "hit_test_level",
// "blur", "tint_index" and "tint_modifier". A layer with opacity 0 is not drawn, so a layer shows
// only once the theme gives it an opacity.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "color.h"
#include "control.h"
#include "geometry.h"

struct class_info;
class px_render_context;

// One nine-patch image layer. Holds one reference to its texture id while it has one.
class texture_box {
public:
    static const class_info* get_class_info();

    texture_box() = default;
    explicit texture_box(control* owner) : m_owner(owner) {}
    ~texture_box();
    texture_box(const texture_box&) = delete;
    texture_box& operator=(const texture_box&) = delete;

    // Each setter does nothing when the value is unchanged; otherwise it stores the value and
    // invalidates the owner (when there is one).
    void set_texture(int32_t id);
    void set_tint(color tint);
    void set_opacity(float opacity);
    void set_draw_center(bool draw_center);
    void set_repeat(bool repeat);
    void set_inner_margin(rect margin);

    int32_t texture() const { return m_texture; }
    color tint() const { return m_tint; }
    float opacity() const { return m_opacity; }
    bool draw_center() const { return m_draw_center; }
    bool repeat() const { return m_repeat; }
    rect inner_margin() const { return m_inner_margin; }

    control* owner() const { return m_owner; }
    void set_owner(control* owner) { m_owner = owner; }

    void draw(px_render_context& context, const rect& destination) const;

private:
    void changed();

    control* m_owner = nullptr;
    int32_t m_texture = 0;
    bool m_holds_texture = false;
    color m_tint = 0xffffffffu;
    float m_opacity = 0;
    bool m_draw_center = true;
    bool m_repeat = false;
    rect m_inner_margin;
};

// Draws a texture stretched (or tiled) into `destination` as nine pieces: corners at their size
// (inner margins in texture pixels, scaled by the UI scale and snapped to the device pixels),
// edges stretched along one axis, the centre along both. Margins are first clamped into the
// texture, and the alpha of tint × opacity into a byte. Nothing is drawn when the margins do not
// fit the destination.
void draw_nine_patch(px_render_context& context, const rect& destination, int32_t texture,
                     rect inner_margin, color tint, float opacity, bool draw_center, bool repeat);

class themed_control : public control {
public:
    static constexpr int32_t layer_count = 4;

    static const class_info* record();

    themed_control();
    ~themed_control() override;

    // ---- themed behaviour ----
    // Each edge rounded by the UI scale; a change marks for layout and tells the parent.
    virtual void set_content_margin(rect margin);
    // Which layer (0..3) the tint goes to; negative tints nothing.
    virtual void set_tint_index(int32_t index);
    // Also sets the control's file-tone attribute from the colour.
    virtual void set_tint(color tint);

    rect content_margin() const { return m_content_margin; }
    int32_t tint_index() const { return m_tint_index; }
    color tint() const { return m_tint; }
    color tint_modifier() const { return m_tint_modifier; }
    void set_tint_modifier(color modifier);
    float hit_test_level() const { return m_hit_test_level; }
    void set_hit_test_level(float level);
    bool blur() const { return m_blur; }
    void set_blur(bool blur);
    // Set by code (fading scroll bars); multiplies every layer's opacity while drawing.
    float opacity() const { return m_opacity; }
    void set_opacity(float opacity);

    texture_box* layer(int32_t i) { return &m_layers[i]; }
    texture_box* layer0() { return &m_layers[0]; }
    texture_box* layer1() { return &m_layers[1]; }
    texture_box* layer2() { return &m_layers[2]; }
    texture_box* layer3() { return &m_layers[3]; }

    // The tint blended with the modifier into the layer tint_index names, then a repaint.
    void apply_tint();
    // Draws the four layers into (0, 0, width, height), no clipping.
    void draw_layers(px_render_context& context);

    // ---- control ----
    const class_info* get_class_info() const override;
    bool on_pointer_enter() override;
    bool on_pointer_leave() override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    // With a hit_test_level above 0, hits only where the control's own drawing has alpha of at
    // least level × 255 (a mask drawn offscreen, redrawn after layout or a size change).
    bool hit_test(vec2 point) override;
    size_constraints get_size_constraints() override;
    void on_window_changed() override;
    void layout() override;

protected:
    // Hit mask state, kept for the pixel-exact hit test.
    std::vector<uint8_t> m_hit_mask;
    int32_t m_hit_mask_width = 0;
    int32_t m_hit_mask_height = 0;

private:
    // Draws the control offscreen and keeps the alpha of each pixel; false when no offscreen
    // target can be made (the mask stays empty).
    bool build_hit_mask(int32_t w, int32_t h, vec2 fraction);

    texture_box m_layers[layer_count];
    rect m_content_margin;
    float m_opacity = 1.0f;
    float m_hit_test_level = 0;
    bool m_blur = false;
    int32_t m_tint_index = -1;
    color m_tint = 0x00ffffffu;
    color m_tint_modifier = 0;
};
