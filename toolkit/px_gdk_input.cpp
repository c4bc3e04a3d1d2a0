/*
 * Turns GDK events into px_raw_input: key codes that do not depend on the active layout where a
 * Latin one exists, modifiers in the toolkit's bits, positions in device pixels and times on the
 * program's own clock. translate is the entry; it uses the free functions for keys, buttons and
 * modifiers and passes touches to translate_touch. The translator carries state from event to
 * event, namely the time anchor, the held extra buttons and the fingers that are down, so events
 * have to reach it in the order they arrive.
 */
#include "px_gdk_input.h"

#include <gdk/gdk.h>

#include <algorithm>

#include "clock.h"

namespace {

// KP_Equal lies above KP_9 among the keysyms, so the range does not cover it.
bool is_keypad_keyval(uint32_t kv) {
    return (kv >= GDK_KEY_KP_Space && kv <= GDK_KEY_KP_9) || kv == GDK_KEY_KP_Equal;
}

// Keysyms of a Latin alphabet, or keys that are the same in every layout (function keys).
bool is_latin_keyval(uint32_t kv) {
    if (kv >= 0xff00 && kv <= 0xffff)
        return true;
    uint32_t cp = gdk_keyval_to_unicode(kv);
    // 0 means the keysym has no character. The limit takes in the Latin blocks up to U+024F;
    // Cyrillic U+0444, for example, is refused.
    return cp != 0 && cp < 0x250;
}

// Codes for keys that are named rather than typed, or 0 so that the caller goes on to the
// character. Keypad navigation keys share the code of the main key, while keypad digits and
// operators keep codes of their own.
int32_t named_key_code(uint32_t kv) {
    switch (kv) {
    case GDK_KEY_BackSpace:
        return px_key_backspace;
    case GDK_KEY_Tab:
    // Shift+Tab arrives as ISO_Left_Tab and has to stay Tab.
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        return px_key_tab;
    case GDK_KEY_Clear:
    case GDK_KEY_KP_Begin:
        return px_key_clear;
    // The keypad's Enter is Enter, as bindings expect.
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return px_key_enter;
    case GDK_KEY_Pause:
        return px_key_pause;
    case GDK_KEY_Escape:
        return px_key_escape;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        return px_key_space;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        return px_key_delete;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert:
        return px_key_insert;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return px_key_home;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return px_key_end;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return px_key_pageup;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return px_key_pagedown;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return px_key_left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return px_key_right;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return px_key_up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return px_key_down;
    case GDK_KEY_KP_Multiply:
        return px_key_keypad_multiply;
    case GDK_KEY_KP_Add:
        return px_key_keypad_plus;
    case GDK_KEY_KP_Subtract:
        return px_key_keypad_minus;
    case GDK_KEY_KP_Decimal:
    case GDK_KEY_KP_Separator:
        return px_key_keypad_period;
    case GDK_KEY_KP_Divide:
        return px_key_keypad_divide;
    case GDK_KEY_KP_Equal:
        return '=';
    case GDK_KEY_Print:
    case GDK_KEY_Sys_Req:
        return px_key_sysreq;
    case GDK_KEY_Menu:
        return px_key_context_menu;
    case GDK_KEY_Back:
        return px_key_browser_back;
    case GDK_KEY_Forward:
        return px_key_browser_forward;
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload:
        return px_key_browser_refresh;
    case GDK_KEY_Stop:
        return px_key_browser_stop;
    case GDK_KEY_Search:
        return px_key_browser_search;
    case GDK_KEY_Favorites:
        return px_key_browser_favorites;
    case GDK_KEY_HomePage:
        return px_key_browser_home;
    default:
        break;
    }
    // Both ranges are contiguous, so the offset carries over: KP_5 gives px_key_keypad0 + 5 and
    // F12 gives px_key_f1 + 11.
    if (kv >= GDK_KEY_KP_0 && kv <= GDK_KEY_KP_9)
        return px_key_keypad0 + static_cast<int32_t>(kv - GDK_KEY_KP_0);
    if (kv >= GDK_KEY_F1 && kv <= GDK_KEY_F20)
        return px_key_f1 + static_cast<int32_t>(kv - GDK_KEY_F1);
    return 0;
}

} // namespace

// The unshifted keysym decides, so Shift+1 on a US layout gives '1' and not '!'. Keypad keys use
// the event's keysym instead, because Num Lock decides there between KP_7 and KP_Home. The same
// fallback serves when the lookup found nothing.
int32_t px_key_code_from_keyvals(uint32_t event_keyval, uint32_t level0_keyval) {
    uint32_t kv = level0_keyval;
    if (is_keypad_keyval(event_keyval) || kv == 0)
        kv = event_keyval;
    if (int32_t named = named_key_code(kv))
        return named;
    // Keys outside the keysym's character range (modifiers, dead keys, unknown) have no code.
    if (kv >= 0xfe00 && kv <= 0xffff)
        return 0;
    // Lowercased so that the fallback to the event's keysym gives the same code: 'A' becomes 'a',
    // 97.
    uint32_t cp = gdk_keyval_to_unicode(gdk_keyval_to_lower(kv));
    // Control characters, surrogates and values past Unicode's end are no key codes. The first
    // test also catches 0, a keysym without a character.
    if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return static_cast<int32_t>(cp);
}

int32_t px_modifiers_from_gdk_state(uint32_t state, int32_t held_extra_buttons) {
    // GDK's state has no bits for the extra buttons, so the caller passes those it tracked; other
    // bits in that argument are dropped.
    int32_t m = held_extra_buttons & (px_mod_button4 | px_mod_button5);
    if (state & GDK_SHIFT_MASK)
        m |= px_mod_shift;
    if (state & GDK_CONTROL_MASK)
        m |= px_mod_ctrl;
    if (state & GDK_MOD1_MASK)
        m |= px_mod_alt;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK))
        m |= px_mod_super;
    if (state & GDK_BUTTON1_MASK)
        m |= px_mod_button1;
    if (state & GDK_BUTTON2_MASK)
        m |= px_mod_button3; // X's middle button
    if (state & GDK_BUTTON3_MASK)
        m |= px_mod_button2; // X's right button
    return m;
}

int32_t px_modifier_bit_of_keyval(uint32_t keyval) {
    switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return px_mod_shift;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return px_mod_ctrl;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
        return px_mod_alt;
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
        return px_mod_super;
    default:
        return 0;
    }
}

// X counts the middle button as 2 and the right one as 3, the reverse of the numbers here. Its 4
// to 7 are wheel steps, so the side buttons 8 and 9 become 4 and 5; others give 0.
int32_t px_button_from_x_button(uint32_t x_button) {
    switch (x_button) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    case 8:
        return 4;
    case 9:
        return 5;
    default:
        return 0;
    }
}

// The keysym a key gives without modifiers, preferring Latin so that shortcuts work in other
// scripts. With a Russian group active and a US group installed, the key that types U+0444 gives
// 'a'. Without a Latin entry the active group's own keysym is returned, and 0 without a display or
// any entry.
uint32_t px_gdk_level0_keyval(uint16_t hardware_keycode, uint8_t group) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keycode(keymap, hardware_keycode, &keys, &keyvals, &n))
        return 0;
    uint32_t own = 0, latin = 0;
    for (gint i = 0; i < n; ++i) {
        if (keys[i].level != 0)
            continue;
        if (keys[i].group == group)
            own = keyvals[i];
        // Only the first Latin entry is kept, so the result depends on the order in which the
        // keymap lists the groups.
        if (!latin && is_latin_keyval(keyvals[i]))
            latin = keyvals[i];
    }
    g_free(keys);
    g_free(keyvals);
    // A Latin active layout wins over the others, so a French layout keeps its own letters.
    if (own && is_latin_keyval(own))
        return own;
    return latin ? latin : own;
}

px_gdk_translator::px_gdk_translator(level0_lookup lookup) : m_lookup(std::move(lookup)) {
    if (!m_lookup)
        m_lookup = px_gdk_level0_keyval;
}

// Puts X's 32-bit millisecond stamps on the program's clock. The first event is taken as now, and
// later ones advance by the difference of their stamps. Anchored at stamp 1000 and time 5000,
// stamp 1016 gives 5016, or now if that is earlier. Across the wrap, FFFFFFF0 to 00000010 is a
// step of 32.
int64_t px_gdk_translator::map_time(uint32_t x_time) {
    int64_t now = clock_now_ms();
    if (!m_time_anchored) {
        m_time_anchored = true;
        m_last_x_time = x_time;
        m_last_time = now;
        return now;
    }
    // Signed difference: events may come slightly out of order, and the X clock wraps.
    auto step = static_cast<int32_t>(x_time - m_last_x_time);
    int64_t t = std::min(m_last_time + step, now);
    m_last_x_time = x_time;
    // The capped time is stored, so an X clock that runs fast cannot build up a lead.
    m_last_time = t;
    return t;
}

// Returns false when the event gives no input; out may be partly filled then and should be
// ignored. The factor converts GDK's coordinates to device pixels, so x = 10.5 at factor 2 becomes
// 21, while scale is just passed on.
bool px_gdk_translator::translate(const GdkEvent* event, int32_t factor, double scale,
                                  px_raw_input& out) {
    out = px_raw_input();
    out.scale = scale;
    auto device = [factor](double x, double y) { return vec2{x * factor, y * factor}; };
    // The fields every pointer input shares.
    auto pointer = [&](px_raw_input::kind_t kind, uint32_t time, double x, double y,
                       uint32_t state) {
        out.kind = kind;
        out.time_ms = map_time(time);
        out.device_position = device(x, y);
        out.modifiers = px_modifiers_from_gdk_state(state, m_extra_buttons);
    };
    switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
        const GdkEventKey& k = event->key;
        out.kind = px_raw_input::raw_key;
        out.time_ms = map_time(k.time);
        out.down = event->type == GDK_KEY_PRESS;
        out.key_code = px_key_code_from_keyvals(k.keyval, m_lookup(k.hardware_keycode, k.group));
        // X reports the state from before the event: pressing Shift comes without the Shift bit
        // and releasing it still has it. The key's own bit is therefore added on press and taken
        // away on release.
        int32_t m = px_modifiers_from_gdk_state(k.state, 0) & px_mod_keyboard;
        int32_t own = px_modifier_bit_of_keyval(k.keyval);
        out.modifiers = out.down ? (m | own) : (m & ~own);
        return true;
    }
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
        // An emulated pointer event repeats a touch that translate_touch already reports, so it is
        // dropped, unless the emulating touch came from a pen.
        if (gdk_event_get_pointer_emulated(const_cast<GdkEvent*>(event)) && !m_pen_emulates)
            return false;
        const GdkEventButton& b = event->button;
        out.kind = px_raw_input::raw_button;
        out.time_ms = map_time(b.time);
        out.down = event->type == GDK_BUTTON_PRESS;
        out.button = px_button_from_x_button(b.button);
        out.device_position = device(b.x, b.y);
        int32_t own = out.button ? px_button_bit(out.button) : 0;
        // Updated before the modifiers are computed, so this event and the later ones see the side
        // button as held until its release.
        if (out.button >= 4) {
            if (out.down)
                m_extra_buttons |= own;
            else
                m_extra_buttons &= ~own;
        }
        int32_t m = px_modifiers_from_gdk_state(b.state, m_extra_buttons);
        out.modifiers = out.down ? (m | own) : (m & ~own);
        return true;
    }
    case GDK_MOTION_NOTIFY: {
        if (gdk_event_get_pointer_emulated(const_cast<GdkEvent*>(event)) && !m_pen_emulates)
            return false;
        const GdkEventMotion& mo = event->motion;
        pointer(px_raw_input::raw_motion, mo.time, mo.x, mo.y, mo.state);
        return true;
    }
    case GDK_LEAVE_NOTIFY: {
        // Moving into a child window or a grab's bookkeeping is no leaving.
        if (event->crossing.detail == GDK_NOTIFY_INFERIOR ||
            event->crossing.mode != GDK_CROSSING_NORMAL)
            return false;
        out.kind = px_raw_input::raw_leave;
        out.time_ms = map_time(event->crossing.time);
        return true;
    }
    case GDK_SCROLL: {
        const GdkEventScroll& s = event->scroll;
        pointer(px_raw_input::raw_wheel, s.time, s.x, s.y, s.state);
        switch (s.direction) {
        case GDK_SCROLL_UP:
            out.notches_y = -1;
            break;
        case GDK_SCROLL_DOWN:
            out.notches_y = 1;
            break;
        case GDK_SCROLL_LEFT:
            out.notches_x = -1;
            break;
        case GDK_SCROLL_RIGHT:
            out.notches_x = 1;
            break;
        case GDK_SCROLL_SMOOTH:
            // Smooth deltas may be fractions of a notch and keep the same signs: positive is down
            // or right.
            out.notches_x = static_cast<float>(s.delta_x);
            out.notches_y = static_cast<float>(s.delta_y);
            break;
        }
        // The end of a kinetic gesture carries no step.
        return out.notches_x != 0 || out.notches_y != 0;
    }
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
        out.time_ms = map_time(event->touch.time);
        return translate_touch(event, device(event->touch.x, event->touch.y), out);
    default:
        return false;
    }
}

// GDK sends one event per finger, but the output is a frame with every tracked finger, the others
// at their last known position. Only the finger of this event can be marked new or ended.
bool px_gdk_translator::translate_touch(const GdkEvent* event, vec2 device, px_raw_input& out) {
    const GdkEventTouch& t = event->touch;
    // A finger that would make more than a frame can hold is left out.
    auto it = std::find_if(m_touches.begin(), m_touches.end(),
                           [&](const touch_point& p) { return p.sequence == t.sequence; });
    bool is_new = it == m_touches.end();
    if (is_new) {
        // An end for an untracked finger has nothing to close. A finger left out because the table
        // was full is tried again on its next update and enters as new once another has lifted.
        if (event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL ||
            m_touches.size() >= size_t(px_event::max_contacts))
            return false;
        GdkDevice* source = gdk_event_get_source_device(const_cast<GdkEvent*>(event));
        bool pen = source && gdk_device_get_source(source) == GDK_SOURCE_PEN;
        m_touches.push_back(
            {t.sequence, m_next_touch_id++, device, bool(t.emulating_pointer), pen});
        if (m_next_touch_id <= 0)
            m_next_touch_id = 1;
        // push_back may move the elements, so the iterator is taken afresh.
        it = m_touches.end() - 1;
        // Only an emulating touch changes the flag, and it stays after that touch ends, so
        // emulated events that follow are still judged by it.
        if (t.emulating_pointer)
            m_pen_emulates = pen;
    }
    it->device = device;
    bool ended = event->type == GDK_TOUCH_END || event->type == GDK_TOUCH_CANCEL;
    m_frame.clear();
    for (const touch_point& p : m_touches) {
        px_raw_contact c;
        c.device_position = p.device;
        c.id = p.id;
        c.primary = p.primary;
        c.pen = p.pen;
        if (p.sequence == t.sequence) {
            c.is_new = is_new;
            c.ended = ended;
        }
        m_frame.push_back(c);
    }
    // Removed after the frame is built, so a lifted finger appears once more with ended set. With
    // two fingers down, lifting one gives a frame of two contacts and the next frame has one.
    if (ended)
        m_touches.erase(it);
    out.kind = px_raw_input::raw_touch_frame;
    out.device_position = device;
    out.frame_id = ++m_frame_id;
    // The span points into m_frame, which the next touch event refills, so the contacts must be
    // used or copied before then.
    out.contacts = std::span<const px_raw_contact>(m_frame);
    return true;
}
