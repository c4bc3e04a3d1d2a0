/*
 * Makes a fresh label for the node itself, child index -1, and null otherwise.
 */
#include "label_node.h"

#include "label_control.h"

SP<control> label_node::create_row_control(const row_location& location) {
    if (location.node != this || location.child_index != -1)
        return nullptr;
    return make_sp<label_control>(m_text);
}
