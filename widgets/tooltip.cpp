/*
 * Wraps a non-empty text in a label and container, then returns the container with the reference
 * taken here, which the caller has to release.
 */
#include "tooltip.h"

#include "label_control.h"
#include "layout_containers.h"
#include "theme.h"

control* make_tooltip_control(theme* t, const std::string& text) {
    if (text.empty())
        return nullptr;
    auto* container = new themed_container_control;
    container->add_ref();
    container->set_class("tool_tip_control");
    SP<label_control> label(new label_control(text));
    label->set_class("tool_tip_label_control");
    container->add_child(label.get());
    container->set_theme(t);
    return container;
}
