/*
 * Runs synthetic touch and pointer events through px_gdk_translator. The first test also passes
 * the raw input to px_input_state, which delivers px_event records to a handler that stores them,
 * so positions, flags and ids are checked as a window would see them; the others look at the raw
 * result. The translator remembers between calls which fingers are down, so the order of events
 * matters and a test starts with a translator of its own.
 */
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "px_gdk_input.h"
#include "px_input.h"

namespace {

struct gdk_event_deleter {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using gdk_event_ptr = std::unique_ptr<GdkEvent, gdk_event_deleter>;

// Nothing lives at the resulting address: it serves as an identity to compare and must not be
// dereferenced. The tests count from 1, so it is not null.
GdkEventSequence* sequence(uintptr_t n) {
    return reinterpret_cast<GdkEventSequence*>(n);
}

// `emulating` marks the finger that GDK also turns into pointer events; in the first test that
// finger is the one expected as primary.
gdk_event_ptr touch(GdkEventType type, uintptr_t seq, double x, double y, bool emulating,
                    uint32_t time) {
    gdk_event_ptr e(gdk_event_new(type));
    e->touch.sequence = sequence(seq);
    e->touch.x = x;
    e->touch.y = y;
    e->touch.emulating_pointer = emulating;
    e->touch.time = time;
    return e;
}

// Keeps a copy of each delivered event in order, so the frames can be compared once the whole
// gesture is over.
struct frames : px_window_event_handler {
    std::vector<px_event> events;
    bool handle_event(const px_event& e) override {
        events.push_back(e);
        return true;
    }
};

TEST(PxGdkTouch, SequencesBecomeFramesAndACancelEndsTheContact) {
    px_gdk_translator translator([](uint16_t, uint8_t) -> uint32_t { return 0; });
    px_input_state input;
    frames out;
    // A failed ASSERT inside a lambda leaves just the lambda, not the test; an event lost that way
    // shows in the count of delivered events below.
    auto feed = [&](const gdk_event_ptr& e) {
        px_raw_input raw;
        ASSERT_TRUE(translator.translate(e.get(), 2, 2.0, raw));
        input.deliver(raw, nullptr, out);
    };
    feed(touch(GDK_TOUCH_BEGIN, 1, 10, 20, true, 100));
    feed(touch(GDK_TOUCH_BEGIN, 2, 50, 60, false, 110));
    feed(touch(GDK_TOUCH_UPDATE, 1, 14, 20, true, 120));
    feed(touch(GDK_TOUCH_CANCEL, 1, 14, 20, true, 130));
    feed(touch(GDK_TOUCH_END, 2, 50, 61, false, 140));
    ASSERT_EQ(out.events.size(), 5u);

    struct row {
        int32_t count;
        vec2 first; // logical: GDK units × factor 2 / scale 2
        int32_t first_flags;
    };
    using c = px_touch_contact;
    // A finger that ends is still listed in that frame, with flag_ended, and gone from the next:
    // the cancel gives two contacts, the last frame one. There the second finger has moved up to
    // index 0 without becoming primary.
    const std::vector<row> table = {
        {1, {10, 20}, c::flag_new | c::flag_primary},
        {2, {10, 20}, c::flag_primary},
        {2, {14, 20}, c::flag_primary},
        {2, {14, 20}, c::flag_primary | c::flag_ended},
        {1, {50, 61}, c::flag_ended},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        const px_event& e = out.events[i];
        EXPECT_EQ(e.type, px_event_touch);
        ASSERT_EQ(e.count, table[i].count) << i;
        EXPECT_EQ(e.contacts[0].position, table[i].first) << i;
        EXPECT_EQ(e.contacts[0].flags, table[i].first_flags) << i;
    }
    // The second finger: its own id, new in its first frame, never primary.
    EXPECT_EQ(out.events[1].contacts[1].flags, px_touch_contact::flag_new);
    EXPECT_NE(out.events[1].contacts[1].id, out.events[1].contacts[0].id);
    // The id, unlike the index, stays with the finger: index 1 in the second frame and index 0 in
    // the last are the same contact.
    EXPECT_EQ(out.events[4].contacts[0].id, out.events[1].contacts[1].id);
}

TEST(PxGdkTouch, EndsOfUnknownSequencesAndANinthFingerAreDropped) {
    px_gdk_translator translator([](uint16_t, uint8_t) -> uint32_t { return 0; });
    px_raw_input raw;
    // Sequence 7 never began, so there is no contact to end. The temporary event lives until the
    // full expression is over, so get() stays valid during the call.
    EXPECT_FALSE(translator.translate(touch(GDK_TOUCH_END, 7, 1, 1, false, 1).get(), 1, 1, raw));
    for (uintptr_t s = 1; s <= 8; ++s)
        EXPECT_TRUE(
            translator.translate(touch(GDK_TOUCH_BEGIN, s, 1, 1, s == 1, 2).get(), 1, 1, raw));
    // raw now holds the frame of the eighth begin, which lists every finger put down so far.
    EXPECT_EQ(raw.contacts.size(), 8u);
    EXPECT_FALSE(translator.translate(touch(GDK_TOUCH_BEGIN, 9, 1, 1, false, 3).get(), 1, 1, raw));
}

// GDK 3 has no public way to mark an event as emulated from touch: the X backend sets the mark
// from XI2's pointer-emulated flag, which no device of an Xvfb server produces. The mark is the
// flags word that follows the public event in GDK's private event record (bit 1, "pointer
// emulated"); the test sets it there and checks through gdk_event_get_pointer_emulated that GDK
// reads it, so a different layout fails here instead of passing unnoticed.
void mark_pointer_emulated(GdkEvent* e) {
    // `e` must come from gdk_event_new: the word lies just past the public union, so on a plain
    // GdkEvent variable this would write into foreign memory. The |= below keeps GDK's other
    // flags.
    auto* flags = reinterpret_cast<guint*>(reinterpret_cast<char*>(e) + sizeof(GdkEvent));
    *flags |= 1u << 1;
}

// Types other than motion are filled in through the button member, so callers may pass just motion
// and button presses or releases.
gdk_event_ptr pointer_event(GdkEventType type, double x, double y, uint32_t time, bool emulated) {
    gdk_event_ptr e(gdk_event_new(type));
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.x = x;
        e->motion.y = y;
        e->motion.time = time;
        e->motion.state = GDK_BUTTON1_MASK;
    } else {
        e->button.x = x;
        e->button.y = y;
        e->button.time = time;
        e->button.button = 1;
    }
    if (emulated)
        mark_pointer_emulated(e.get());
    return e;
}

TEST(PxGdkTouch, PointerEventsEmulatedFromAFingerAreDropped) {
    px_gdk_translator translator([](uint16_t, uint8_t) -> uint32_t { return 0; });
    px_raw_input raw;
    ASSERT_TRUE(
        translator.translate(touch(GDK_TOUCH_BEGIN, 1, 10, 20, true, 100).get(), 1, 1, raw));
    struct row {
        GdkEventType type;
        bool emulated;
        bool taken;
        px_raw_input::kind_t kind;
    };
    // `kind` is compared just for rows that are taken, so in the emulated rows it has no effect.
    const row table[] = {
        {GDK_BUTTON_PRESS, true, false, px_raw_input::raw_button},
        {GDK_MOTION_NOTIFY, true, false, px_raw_input::raw_motion},
        {GDK_BUTTON_RELEASE, true, false, px_raw_input::raw_button},
        // A real mouse meanwhile still counts.
        {GDK_BUTTON_PRESS, false, true, px_raw_input::raw_button},
        {GDK_MOTION_NOTIFY, false, true, px_raw_input::raw_motion},
        {GDK_BUTTON_RELEASE, false, true, px_raw_input::raw_button},
    };
    uint32_t time = 110;
    for (const row& r : table) {
        gdk_event_ptr e = pointer_event(r.type, 12, 20, time += 10, r.emulated);
        // Confirms that GDK sees the mark before the result is judged; without it, a dropped or
        // taken event would prove nothing.
        ASSERT_EQ(bool(gdk_event_get_pointer_emulated(e.get())), r.emulated);
        EXPECT_EQ(translator.translate(e.get(), 1, 1, raw), r.taken) << r.type << " " << r.emulated;
        if (r.taken) {
            EXPECT_EQ(raw.kind, r.kind);
        }
    }
    // An end is accepted only for a finger still tracked, so this also shows that the pointer
    // events in between left the touch state alone.
    ASSERT_TRUE(translator.translate(touch(GDK_TOUCH_END, 1, 12, 20, true, 200).get(), 1, 1, raw));
    EXPECT_EQ(raw.kind, px_raw_input::raw_touch_frame);
}

} // namespace
