#pragma once
// px_main_thread_scheduler: continues an async_result on the UI thread.
//
// then(result, f) returns a new chained result at once. When `result` is ready, a work item is
// posted to the queue (delay 0) that runs f(value) on the queue's thread and then fulfils the
// chained result with what f returned (std::monostate for a void f). If `result` is not ready
// yet, the posting is left as its continuation and happens on the producing thread when it is
// fulfilled.
//
// Thread-safety: then() from any thread; f always runs on the queue's runner thread.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "async_result.h"
#include "work_queue.h"

class px_main_thread_scheduler {
public:
    explicit px_main_thread_scheduler(work_queue* queue = &ui_work_queue) : m_queue(queue) {}

    template <class F, class T>
    using chained_type = std::conditional_t<std::is_void_v<std::invoke_result_t<F&, const T&>>,
                                            std::monostate, std::invoke_result_t<F&, const T&>>;

    template <class T, class F>
    SP<async_result<chained_type<F, T>>> then(SP<async_result<T>> result, F continuation);

private:
    // Runs the continuation with the source's value, then fulfils the chained result.
    template <class T, class F> class sched_work_item final : public work_item {
    public:
        using R = chained_type<F, T>;
        sched_work_item(F fn, SP<async_result<T>> source, SP<async_result<R>> chained)
            : m_fn(std::move(fn)), m_source(std::move(source)), m_chained(std::move(chained)) {}
        void run() override {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, const T&>>) {
                m_fn(std::as_const(m_source->get()));
                m_chained->fulfil(std::monostate{});
            } else {
                m_chained->fulfil(m_fn(std::as_const(m_source->get())));
            }
        }

    private:
        F m_fn;
        SP<async_result<T>> m_source;
        SP<async_result<R>> m_chained;
    };

    work_queue* m_queue;
};

template <class T, class F>
SP<async_result<px_main_thread_scheduler::chained_type<F, T>>>
px_main_thread_scheduler::then(SP<async_result<T>> result, F continuation) {
    using R = chained_type<F, T>;
    SP<async_result<R>> chained = make_sp<async_result<R>>();
    // The stored continuation holds the source only by plain pointer (the source owns the
    // continuation; an SP would be a cycle). It runs inside fulfil, while the producer holds a
    // reference, and takes its own for the posted item.
    auto state = std::make_shared<F>(std::move(continuation));
    async_result<T>* source = result.get();
    auto post = [queue = m_queue, source, chained, state]() mutable {
        queue->push(std::make_unique<sched_work_item<T, F>>(
                        std::move(*state), SP<async_result<T>>(source), std::move(chained)),
                    0);
    };
    if (!result->set_continuation(post))
        post();
    return chained;
}
