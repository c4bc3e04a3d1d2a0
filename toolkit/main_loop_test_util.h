#pragma once
// Test helper: a private GMainContext that a test pumps on its own thread, with bounded waits.

#include <glib.h>

#include <functional>

class test_main_loop {
public:
    test_main_loop() : m_context(g_main_context_new()) {}
    ~test_main_loop() { g_main_context_unref(m_context); }
    test_main_loop(const test_main_loop&) = delete;
    test_main_loop& operator=(const test_main_loop&) = delete;

    GMainContext* context() const { return m_context; }

    // Iterates the context (blocking while nothing is ready) until `done` holds or `limit_ms` of
    // real time passed. True when `done` held. The limit only bounds a broken run; it is never
    // what a test measures.
    bool pump_until(const std::function<bool()>& done, unsigned limit_ms = 30000) {
        bool expired = false;
        GSource* guard = g_timeout_source_new(limit_ms);
        g_source_set_callback(
            guard,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(guard, m_context);
        while (!done() && !expired)
            g_main_context_iteration(m_context, TRUE);
        g_source_destroy(guard);
        g_source_unref(guard);
        return done();
    }

    // Runs whatever is ready now, without blocking. Returns whether anything was dispatched.
    bool iterate_once() { return g_main_context_iteration(m_context, FALSE); }

private:
    GMainContext* m_context;
};
