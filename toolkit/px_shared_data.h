#pragma once
// px_shared_data: the toolkit's view of dragged data, handed to a window's handler during a drag
// (valid for the call only). Only plain text travels; text from another program is made valid
// UTF-8 (U+FFFD for each bad sequence) before anyone sees it.
//
// Drag effects between the platform layer and the handlers: 0 none, 1 copy, 2 move.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t px_drag_none = 0;
inline constexpr int32_t px_drag_copy = 1;
inline constexpr int32_t px_drag_move = 2;

class px_shared_data {
public:
    virtual ~px_shared_data() = default;
    virtual void set_text(std::string_view text) = 0;
    virtual bool has_text() = 0;
    // Fills the buffer; false when the data holds no text.
    virtual bool get_text(std::string& text) = 0;
};

// Data held in memory: what an outgoing drag offers, and what arrived with a drop.
class px_text_shared_data final : public px_shared_data {
public:
    px_text_shared_data() = default;
    void set_text(std::string_view text) override;
    bool has_text() override { return m_has_text; }
    bool get_text(std::string& text) override;

private:
    std::string m_text;
    bool m_has_text = false;
};

// The effects a drop target allows: what the source offers, narrowed by the keys held (Ctrl: only
// copy, else Shift: only move), of which only copy and move count. `modifiers` are px_mod_* bits.
int32_t px_drag_allowed_effects(int32_t offered, int32_t modifiers);
// The effect reported to the source for what a handler answered: copy for 1, move for 2, else
// none.
int32_t px_drag_reported_effect(int32_t handler_effect);
