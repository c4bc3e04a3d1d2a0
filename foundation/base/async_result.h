#pragma once
// async_result<T>: a reference-counted shared state holding one value produced on a worker thread,
// with an optional continuation. The producer fulfils it once; a consumer either finds it ready or
// leaves a continuation, which the producer then runs on its own thread right after fulfilling.
// (The UI thread continues through the toolkit's main-thread scheduler, which posts to the UI
// queue from that continuation.)
//
// Thread-safety: fulfil and set_continuation may race; the spin lock orders them so the
// continuation runs exactly once, either on the producer (stored in time) or not at all (the
// consumer saw the result ready and acts itself). The value is written before the ready flag, so
// a consumer that sees ready() may read it.

#include <functional>
#include <optional>
#include <utility>

#include "lock.h"
#include "ref_counted.h"

template <class T> class async_result : public ref_counted {
public:
    // Stores the value and marks the result ready, then runs the continuation, if one was set,
    // on the calling thread. Call once.
    void fulfil(T v) {
        m_value.emplace(std::move(v));
        std::function<void()> continuation;
        {
            spin_lock_guard guard(&m_lock);
            m_ready = true;
            continuation = std::move(m_continuation);
            m_continuation = nullptr;
        }
        if (continuation)
            continuation();
    }

    bool ready() const {
        spin_lock_guard guard(&m_lock);
        return m_ready;
    }

    // The value; only after ready() returned true (or inside the continuation).
    const T& get() const { return *m_value; }
    T& get() { return *m_value; }

    // Stores the continuation unless the result is ready already; false then, and the caller
    // proceeds at once (the function is not kept).
    bool set_continuation(std::function<void()> continuation) {
        spin_lock_guard guard(&m_lock);
        if (m_ready)
            return false;
        m_continuation = std::move(continuation);
        return true;
    }

private:
    mutable spin_lock_word m_lock{0};
    bool m_ready = false;
    std::function<void()> m_continuation;
    std::optional<T> m_value;
};
