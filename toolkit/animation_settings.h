#pragma once
// The user's animation preferences as process-wide switches. The application fills them from the
// preferences when it loads its settings; widgets read them at the moment they act, so a changed
// preference takes effect at the next decision. UI thread only.

// "animation_enabled": controls animate at all (tables, trees, tab sets, scrolling).
extern bool animation_enabled;
// "tree_animation_enabled": trees and tables animate row inserts and removals.
extern bool tree_animation_enabled;
// "smooth_scroll": scroll areas animate scrolling.
extern bool smooth_scroll;
// "scroll_speed": the factor on the scroll animation's acceleration; scrolling animates only
// when it is above 0.
extern double scroll_speed;
