#pragma once
// Composing a window's frame from its control tree and the surfaces placed into it. Every backend
// calls compose_window_frame once per frame; nothing else writes the frame.
//
// 1. The tree's pending updates and layout run, then the root's render_layer(null, force): layers
//    are placed and repainted where they need it (which invalidates what they show).
// 2. The damage is everything the window collected since the last frame (step 1's included) plus
//    the window system's redraw requests passed in. Only pixels inside the damage change.
// 3. Inside the damage: paint_tree of the root when the root has no layer (it skips layered
//    controls), else transparent black. Then the placement list back to front (higher z first;
//    among equal z the later node first); each node's shown part of its surface at its position,
//    clipped to the damage and to its parent node's shown rect; opaque surfaces copied, others
//    blended source-over (premultiplied); right after a node, the nodes placed into it, by the
//    same rule.
// 4. The damage is returned for the backend to put on the screen.
//
// UI thread only.

#include <cstddef>
#include <vector>

#include "geometry.h"
#include "render_context.h"

struct px_window;
class control;

// root may be null (the frame inside the damage becomes transparent black). Returns the damage
// (device pixels, disjoint, inside the frame) whose pixels were recomposed.
std::vector<irect> compose_window_frame(px_window& window, control* root,
                                        const irect* redraw_rects = nullptr,
                                        size_t redraw_count = 0);

// Step 3 alone over a given frame and damage: paints the root (when it has no layer) and the
// window's placements into frame inside each damage rect. compose_window_frame calls it; a backend
// that keeps its own frame memory may too.
void compose_placements(px_window& window, control* root, const pixel_buffer& frame,
                        const std::vector<irect>& damage);
