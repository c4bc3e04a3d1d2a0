#pragma once
// Observable values: a stream_source_base tells its stream_listeners when its value changes; an
// observer is a listener that runs a stored function. Panels and widgets bind to options (find
// options, status-bar items, toggle buttons) through them.
//
// A source and an observer may be destroyed in either order: a source that goes tells its
// listeners (which forget it), an observer that goes unsubscribes itself. A listener removed
// during a notification is not called afterwards; one added is not called by it.
//
// Thread-safety: none; UI thread only.

#include <functional>
#include <utility>
#include <vector>

#include "callback_list.h"

class stream_listener;

class stream_source_base {
public:
    stream_source_base() = default;
    stream_source_base(const stream_source_base&) = delete;
    stream_source_base& operator=(const stream_source_base&) = delete;
    // Tells every listener on_unsubscribed.
    virtual ~stream_source_base();
    // A listener was added or removed; a reference-counted source counts them.
    virtual void retain() {}
    virtual void release() {}

    // Appends the listener, then tells it on_subscribed, then retain().
    void add_listener(stream_listener* listener);
    // Removes the listener, then tells it on_unsubscribed, then release(). A listener that is not
    // subscribed is ignored.
    void remove_listener(stream_listener* listener);
    // Calls on_value_changed on every listener, in order.
    void notify_listeners();

    size_t listener_count() const { return m_listeners.size(); }

private:
    iteration_safe_vector<stream_listener*> m_listeners;
};

class stream_listener {
public:
    virtual ~stream_listener() = default;
    virtual void on_value_changed() = 0;
    virtual void on_subscribed(stream_source_base* source) = 0;
    virtual void on_unsubscribed(stream_source_base* source) = 0;
};

// A source with a current value.
template <class T> class stream_source : public stream_source_base {
public:
    virtual T get() const = 0;
};

// A source that stores its value. set() only stores; the writer calls notify_listeners.
template <class T> class observable : public stream_source<T> {
public:
    explicit observable(T initial = T()) : m_value(std::move(initial)) {}
    T get() const override { return m_value; }
    void set(T v) { m_value = std::move(v); }

private:
    T m_value;
};

// Runs its callback whenever a source it is subscribed to changes.
class observer : public stream_listener {
public:
    observer() = default;
    explicit observer(std::function<void()> callback) : m_callback(std::move(callback)) {}
    observer(const observer&) = delete;
    observer& operator=(const observer&) = delete;
    // Leaves every source it is subscribed to, the last first.
    ~observer() override;

    void set_callback(std::function<void()> callback) { m_callback = std::move(callback); }
    const std::vector<stream_source_base*>& sources() const { return m_sources; }

    void on_value_changed() override;
    void on_subscribed(stream_source_base* source) override;
    void on_unsubscribed(stream_source_base* source) override;

private:
    std::function<void()> m_callback;
    std::vector<stream_source_base*> m_sources;
};

// A source over two observables: its value is the pair of theirs, and it tells its listeners when
// either changes. Either observable may be destroyed first; its value then reads as the default.
template <class A, class B> class stream_map2 : public stream_source<std::pair<A, B>> {
public:
    stream_map2(stream_source<A>* first, stream_source<B>* second) : m_first(this), m_second(this) {
        first->add_listener(&m_first);
        second->add_listener(&m_second);
    }
    ~stream_map2() override {
        if (m_first.source)
            m_first.source->remove_listener(&m_first);
        if (m_second.source)
            m_second.source->remove_listener(&m_second);
    }

    std::pair<A, B> get() const override {
        return {m_first.source ? static_cast<stream_source<A>*>(m_first.source)->get() : A(),
                m_second.source ? static_cast<stream_source<B>*>(m_second.source)->get() : B()};
    }

private:
    struct forward : stream_listener {
        explicit forward(stream_map2* owner) : owner(owner) {}
        void on_value_changed() override { owner->notify_listeners(); }
        void on_subscribed(stream_source_base* s) override { source = s; }
        void on_unsubscribed(stream_source_base* s) override {
            if (s == source)
                source = nullptr;
        }
        stream_map2* owner;
        stream_source_base* source = nullptr;
    };
    forward m_first;
    forward m_second;
};
