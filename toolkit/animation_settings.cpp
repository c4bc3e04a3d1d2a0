/*
 * Gives the animation switches their starting values: all on, with a scroll factor of 1.
 */
#include "animation_settings.h"

bool animation_enabled = true;
bool tree_animation_enabled = true;
bool smooth_scroll = true;
double scroll_speed = 1.0;
