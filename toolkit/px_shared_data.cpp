/*
 * Keeps the text of a drag as valid UTF-8 and narrows the effects its two ends may agree on.
 */
#include "px_shared_data.h"

#include "px_event.h"
#include "utf8_iterator.h"

void px_text_shared_data::set_text(std::string_view text) {
    m_text = utf8_with_replacements(substring(text));
    m_has_text = true;
}

// A failed call leaves the caller's buffer as it was; text set to nothing still counts as text,
// because m_has_text decides and not the length.
bool px_text_shared_data::get_text(std::string& text) {
    if (!m_has_text)
        return false;
    text = m_text;
    return true;
}

int32_t px_drag_allowed_effects(int32_t offered, int32_t modifiers) {
    if (modifiers & px_mod_ctrl)
        offered &= px_drag_copy;
    else if (modifiers & px_mod_shift)
        offered &= px_drag_move;
    return offered & (px_drag_copy | px_drag_move);
}

int32_t px_drag_reported_effect(int32_t handler_effect) {
    return handler_effect == px_drag_copy || handler_effect == px_drag_move ? handler_effect
                                                                            : px_drag_none;
}
