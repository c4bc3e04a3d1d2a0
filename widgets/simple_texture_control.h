#pragma once
// simple_texture_control: a control that draws one whole texture over its frame (the image of a
// dragged control). It does not own the texture. UI thread only.

#include <cstdint>

#include "control.h"

class simple_texture_control : public control {
public:
    explicit simple_texture_control(int32_t texture) : m_texture(texture) {}
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    int32_t texture() const { return m_texture; }

private:
    int32_t m_texture;
};
