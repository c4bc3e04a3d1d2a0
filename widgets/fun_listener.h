#pragma once
// fun_listener<T>: a stream listener that, on every change of the one source it is added to,
// reads the source's value and hands it to a function. Bindings of widgets to observables (a
// label's text, a progress bar's counts) are fun_listeners owned by the widget: destroying one
// leaves its source, and a source that goes first is simply forgotten. UI thread only.

#include <functional>
#include <utility>

#include "stream_source.h"

template <class T> class fun_listener : public stream_listener {
public:
    explicit fun_listener(std::function<void(const T&)> apply) : m_apply(std::move(apply)) {}
    fun_listener(const fun_listener&) = delete;
    fun_listener& operator=(const fun_listener&) = delete;
    ~fun_listener() override {
        if (m_source)
            m_source->remove_listener(this);
    }

    void on_value_changed() override {
        if (m_source)
            m_apply(m_source->get());
    }
    void on_subscribed(stream_source_base* source) override {
        m_source = static_cast<stream_source<T>*>(source);
    }
    void on_unsubscribed(stream_source_base* source) override {
        if (source == m_source)
            m_source = nullptr;
    }

    stream_source<T>* source() const { return m_source; }

private:
    std::function<void(const T&)> m_apply;
    stream_source<T>* m_source = nullptr;
};
