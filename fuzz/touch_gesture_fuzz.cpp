// Fuzzes the touch recogniser with samples, lifts and fling steps at any positions and times
// (equal, backward, not finite). Checks: every item is finite; a fling, once started, ends within
// the bounded number of steps, whatever times its steps get.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz_check.h"
#include "touch_gesture.h"

namespace {

struct reader {
    const uint8_t* p;
    const uint8_t* end;
    bool more() const { return p < end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
    double number() {
        uint8_t tag = byte();
        int16_t v = int16_t(byte() | (byte() << 8));
        switch (tag % 8) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return double(v) * 1e6;
        default:
            return double(v) / 4;
        }
    }
};

void check(const gesture_output& out) {
    for (const gesture_item& i : out.items) {
        CHECK(std::isfinite(i.start.x) && std::isfinite(i.start.y));
        CHECK(std::isfinite(i.delta.x) && std::isfinite(i.delta.y));
        CHECK(std::isfinite(i.position.x) && std::isfinite(i.position.y));
        CHECK(std::fabs(i.delta.x) < 3e38 && std::fabs(i.delta.y) < 3e38);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, data + size};
    uint8_t switches = in.byte();
    touch_gesture_state s(switches & 1, switches & 2, switches & 4, switches & 8);
    double time = 0;
    int32_t fling_steps = -1; // steps since the fling started, -1 when none runs
    while (in.more()) {
        uint8_t op = in.byte();
        double t = (op & 0x80) ? in.number() : (time += double(op & 0x1f) / 64);
        switch (op % 3) {
        case 0: {
            double x = in.number(), y = in.number();
            gesture_output out = s.add_sample({x, y}, t);
            check(out);
            if (s.state() != touch_gesture_state::flinging)
                fling_steps = -1;
            break;
        }
        case 1: {
            gesture_output out = s.end_contact(t);
            check(out);
            if (out.continues)
                fling_steps = 0;
            break;
        }
        default: {
            gesture_output out = s.kinetic_step(t);
            check(out);
            if (fling_steps >= 0) {
                ++fling_steps;
                CHECK(fling_steps <= touch_gesture_state::max_fling_steps);
                if (!out.continues)
                    fling_steps = -1;
            }
            break;
        }
        }
    }
    // Whatever happened, stepping ends any fling.
    for (int32_t i = 0; s.state() == touch_gesture_state::flinging; ++i) {
        CHECK(i <= touch_gesture_state::max_fling_steps);
        check(s.kinetic_step(time));
    }
    return 0;
}
