// The time a window takes to route one input event, per event (p50, p99):
// - a key press through the six aspects with 2,000 key bindings (a tenth with contexts, which ask
//   the focus chain) and a 12-deep focus chain, matching no binding (so every binding is tried and
//   the key is offered to the focus chain);
// - a pointer move over a root with 2,000 children (hover path, enter and leave, hover timer).
// The floor, in the same run: the time GDK's event translation and px_input_state take to make
// the same events (a key press and a motion) and hand them to a handler that does nothing. The
// ratio is window time over floor time.
//
// Usage: window_input_bench [EVENTS]   (default 20000 of each)

#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "context_condition.h"
#include "control.h"
#include "key_bindings.h"
#include "key_names.h"
#include "px_gdk_input.h"
#include "px_input.h"
#include "timer_scheduler.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

using steady = std::chrono::steady_clock;

// Timers that never fire: the bench measures routing, not the timeouts it schedules.
class idle_scheduler final : public timer_scheduler {
public:
    void post(std::function<void()>, uint32_t) override {}
    SP<timeout_work_proxy> schedule(std::function<void()> fn, int32_t) override {
        return make_sp<timeout_work_proxy>(std::move(fn));
    }
    void cancel(const SP<timeout_work_proxy>& p) override {
        if (p)
            p->cancel();
    }
};

class focus_control : public control {
public:
    bool accepts_focus() const override { return true; }
};

class null_handler final : public px_window_event_handler {
public:
    bool handle_event(const px_event&) override { return true; }
};

struct stats {
    double p50, p99;
};

template <class F> stats measure(int events, F&& one) {
    std::vector<double> us;
    us.reserve(size_t(events));
    for (int i = 0; i < events; ++i) {
        auto t0 = steady::now();
        one(i);
        us.push_back(std::chrono::duration<double, std::micro>(steady::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[size_t(double(us.size()) * 0.99)]};
}

void report(const char* what, stats s, stats floor) {
    std::printf("%-34s p50 %7.2f us  p99 %7.2f us   floor p50 %6.2f us p99 %6.2f us   "
                "p99 ratio %6.1f\n",
                what, s.p50, s.p99, floor.p50, floor.p99, s.p99 / std::max(floor.p99, 1e-3));
}

} // namespace

int main(int argc, char** argv) {
    int events = argc > 1 ? std::atoi(argv[1]) : 20000;
    install_key_name_functions();
    idle_scheduler timers;
    headless_window_platform platform;
    default_window_factory factory(platform, &timers);

    // 2,000 bindings of ctrl+alt+<char> keys, one in ten with a context; none is ctrl+shift+F5.
    key_binding_set keys;
    for (int i = 0; i < 2000; ++i) {
        key_binding b;
        b.key_count = 1 + i % 2;
        for (int k = 0; k < b.key_count; ++k)
            b.keys[k] = {int32_t('a' + (i + k) % 26), key_mod_ctrl | key_mod_alt, 0};
        static std::vector<std::string> names(2000);
        names[size_t(i)] = "command_" + std::to_string(i);
        b.command = names[size_t(i)].c_str();
        if (i % 10 == 0) {
            context_condition c;
            c.key = substring("control");
            c.operand = value::construct_from_cstring("editor");
            b.context.push_back(c);
        }
        keys.add(b);
    }

    SP<control> root = make_sp<focus_control>();
    window* w = factory.create_window(1000, 1000, "bench", 0, root);
    w->set_key_bindings(&keys);
    control* parent = root.get();
    for (int depth = 1; depth < 12; ++depth) {
        SP<control> c = make_sp<focus_control>();
        c->set_frame({0, 0, 10, 10});
        parent->add_child(c.get());
        parent = c.get();
    }
    control::set_focus(parent);
    // 2,000 controls under the root for the moves: 40 × 50 cells of 25 × 20.
    for (int i = 0; i < 2000; ++i) {
        SP<control> c = make_sp<control>();
        double x = (i % 40) * 25.0, y = 20.0 + (i / 40) * 19.0;
        c->set_frame({x, y, x + 25, y + 19});
        root->add_child(c.get());
    }
    px_window* native = w->native_window();
    px_window_event_handler* handler = w->event_handler();

    px_event key;
    key.type = px_event_key;
    key.window = native;
    key.down = true;
    key.key = px_key_f1 + 4;
    key.modifiers = px_mod_ctrl | px_mod_shift;
    stats key_time = measure(events, [&](int) { handler->handle_event(key); });

    px_event move;
    move.type = px_event_move;
    move.window = native;
    stats move_time = measure(events, [&](int i) {
        move.position = {double((i * 37) % 1000) + 0.5, double((i * 53) % 1000) + 0.5};
        move.delta = {1, 1};
        handler->handle_event(move);
    });

    // The floor: GDK's event records through the translation and px_input_state.
    px_gdk_translator translator([](uint16_t, uint8_t) -> uint32_t { return 'a'; });
    px_input_state input;
    null_handler sink;
    GdkEvent* gk = gdk_event_new(GDK_KEY_PRESS);
    gk->key.keyval = GDK_KEY_F5;
    gk->key.state = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
    stats key_floor = measure(events, [&](int i) {
        gk->key.time = uint32_t(i);
        px_raw_input raw;
        if (translator.translate(gk, 1, 1.0, raw))
            input.deliver(raw, native, sink);
    });
    GdkEvent* gm = gdk_event_new(GDK_MOTION_NOTIFY);
    stats move_floor = measure(events, [&](int i) {
        gm->motion.x = double((i * 37) % 1000);
        gm->motion.y = double((i * 53) % 1000);
        gm->motion.time = uint32_t(i * 16);
        px_raw_input raw;
        if (translator.translate(gm, 1, 1.0, raw)) {
            input.deliver(raw, native, sink);
            input.flush_move(int64_t(i) * 16 + 1000000, native, sink);
        }
    });
    gdk_event_free(gk);
    gdk_event_free(gm);

    std::printf("%d events each\n", events);
    report("key press, 2000 bindings, chain 12", key_time, key_floor);
    report("move over 2000 controls", move_time, move_floor);
    platform.destroy_all();
    return 0;
}
