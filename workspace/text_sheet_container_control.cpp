/*
 * Puts a text control and its minimap into one scroll area and links the two. The constructor
 * gives the text control the focus and a bare pointer to the minimap, and the destructor takes
 * that pointer back. Visibility has no flag of its own: it is read from whether the minimap sits
 * in the right side slot, which set_minimap_visible fills or empties.
 */
#include "text_sheet_container_control.h"

#include "minimap_control.h"
#include "save_command.h"
#include "sheet_text_control.h"

text_sheet_container_control::text_sheet_container_control(text_sheet* owner,
                                                           SP<sheet_text_control> text,
                                                           SP<dozudev_minimap_control> minimap)
    : scroll_area_control(text.get(), text.get()), m_sheet(owner), m_text(std::move(text)),
      m_minimap(std::move(minimap)) {
    control::set_focus(m_text.get(), this);
    if (m_minimap)
        m_text->minimap = m_minimap.get();
}

// Clears the pointer only while it is this container's minimap, as another may have been set
// since.
text_sheet_container_control::~text_sheet_container_control() {
    // The text control may outlive the container (a command or a plugin still holds it).
    if (m_text->minimap == m_minimap.get())
        m_text->minimap = nullptr;
}

void text_sheet_container_control::add_commands(std::vector<command*>& out) {
    out.push_back(new save_command(*this));
    out.push_back(new prompt_save_as_command(*this));
    scroll_area_control::add_commands(out);
}

bool text_sheet_container_control::minimap_visible() const {
    return m_minimap && side_control(side_right) == m_minimap.get();
}

void text_sheet_container_control::set_minimap_visible(bool visible) {
    if (!m_minimap || visible == minimap_visible())
        return;
    set_side_control(side_right, visible ? m_minimap.get() : nullptr);
    if (visible)
        m_minimap->sync_scroll();
    set_needs_layout();
    invalidate_all();
}
