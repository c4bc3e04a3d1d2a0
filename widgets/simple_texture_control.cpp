/*
 * Draws the texture at the control's full size, whatever part is dirty.
 */
#include "simple_texture_control.h"

#include "render_context.h"
#include "texture_table.h"

void simple_texture_control::draw(px_render_context& context, const rect&, vec2) {
    context.draw_texture({0, 0, width(), height()}, make_texture_ref(m_texture));
}
