// The UI queue under load: 10^6 zero-delay items posted from 1 or 8 threads and run by the GLib
// runner on this thread. Reports items per second and the latency from post to run (p50, p99).
// The peer is GLib's own cross-thread posting, g_main_context_invoke_full (one idle source per
// call), on the same kind of context.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "glib_work_queue_runner.h"
#include "work_queue.h"

namespace {

using steady = std::chrono::steady_clock;
// Has to divide evenly by the producer count: run_load gives each thread total_items / producers
// items and then waits for total_items runs, so a remainder would never be posted and the wait
// would not end. With 8 producers the share is 125000.
constexpr int total_items = 1000000;

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

// Each item index has its own slot in ns, written by that item's callback, while ran counts
// finished callbacks and is what the waiting loops watch.
struct latency_log {
    std::vector<int64_t> ns;
    std::atomic<int> ran{0};
};

void report(benchmark::State& state, latency_log& log, double seconds) {
    // Sorting loses the index order, which is fine between runs because run_load refills ns with
    // zeros before posting again.
    std::sort(log.ns.begin(), log.ns.end());
    auto pct = [&](double p) {
        // Truncates to the lower rank: for 1000000 samples, p = 0.99 gives 989999.01 and so index
        // 989999. The division turns nanoseconds into microseconds.
        return static_cast<double>(log.ns[static_cast<size_t>(p * (log.ns.size() - 1))]) / 1000.0;
    };
    // These are assignments, so each iteration replaces the counters of the one before it and the
    // last run's figures remain.
    state.counters["items_per_s"] = total_items / seconds;
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
}

// Runs `producers` threads that each call post(i) for their share, while this thread iterates
// the context until every item ran.
template <class Post>
double run_load(GMainContext* context, int producers, latency_log& log, Post post) {
    // Sized before a thread starts, so callbacks can write by index without the vector ever
    // reallocating under them.
    log.ns.assign(total_items, 0);
    log.ran = 0;
    auto start = steady::now();
    std::vector<std::thread> threads;
    int share = total_items / producers;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            // Half-open and disjoint ranges: with 8 producers, thread 2 posts items 250000 to
            // 374999.
            for (int i = t * share; i < (t + 1) * share; ++i)
                post(i);
        });
    // The callbacks run inside the iteration on this same thread, so a relaxed load is enough.
    // TRUE lets the iteration block until a source is ready.
    while (log.ran.load(std::memory_order_relaxed) < total_items)
        g_main_context_iteration(context, TRUE);
    // Read before the joins, so the time covers starting the threads, posting and running, but not
    // thread teardown.
    auto seconds = std::chrono::duration<double>(steady::now() - start).count();
    for (std::thread& t : threads)
        t.join();
    return seconds;
}

void BM_UiQueuePostAndRun(benchmark::State& state) {
    int producers = static_cast<int>(state.range(0));
    GMainContext* context = g_main_context_new();
    work_queue queue;
    glib_work_queue_runner runner(&queue, context);
    latency_log log;
    for (auto _ : state) {
        double seconds = run_load(context, producers, log, [&](int i) {
            // Stamped before the call, so the latency includes the cost of post_function itself.
            int64_t posted = now_ns();
            queue.post_function(
                [&log, i, posted] {
                    log.ns[i] = now_ns() - posted;
                    log.ran.fetch_add(1, std::memory_order_relaxed);
                },
                0);
        });
        // UseManualTime makes this the measured time, which keeps the sort in report out of the
        // result.
        state.SetIterationTime(seconds);
        report(state, log, seconds);
    }
    g_main_context_unref(context);
}

// Payload of one invoke call. The callback is a plain C function pointer and cannot capture, so
// the log, index and timestamp travel here; the destroy notify deletes it.
struct invoke_data {
    latency_log* log;
    int index;
    int64_t posted;
};

void BM_PeerGlibInvoke(benchmark::State& state) {
    int producers = static_cast<int>(state.range(0));
    GMainContext* context = g_main_context_new();
    latency_log log;
    // Keep the context owned by this thread, so that invoke always queues rather than running
    // inline on a producer.
    g_main_context_acquire(context);
    for (auto _ : state) {
        double seconds = run_load(context, producers, log, [&](int i) {
            g_main_context_invoke_full(
                context, G_PRIORITY_DEFAULT,
                [](gpointer raw) -> gboolean {
                    auto* d = static_cast<invoke_data*>(raw);
                    d->log->ns[d->index] = now_ns() - d->posted;
                    d->log->ran.fetch_add(1, std::memory_order_relaxed);
                    // Makes the source one-shot; if it stayed attached it would run again and
                    // count the same item twice.
                    return G_SOURCE_REMOVE;
                },
                new invoke_data{&log, i, now_ns()},
                [](gpointer raw) { delete static_cast<invoke_data*>(raw); });
        });
        state.SetIterationTime(seconds);
        report(state, log, seconds);
    }
    g_main_context_release(context);
    g_main_context_unref(context);
}

// One item in flight at a time: the latency of a wake alone, without a backlog in front of it.
template <class Post> void ping_latency(benchmark::State& state, GMainContext* context, Post post) {
    constexpr int pings = 20000;
    latency_log log;
    log.ns.assign(pings, 0);
    for (auto _ : state) {
        log.ran = 0;
        std::thread producer([&] {
            for (int i = 0; i < pings; ++i) {
                post(log, i);
                // Spins until item i has run, which takes ran to i + 1, so the next post finds
                // nothing queued ahead of it. The acquire pairs with the release increment in the
                // callbacks.
                while (log.ran.load(std::memory_order_acquire) <= i) {
                }
            }
        });
        while (log.ran.load(std::memory_order_relaxed) < pings)
            g_main_context_iteration(context, TRUE);
        producer.join();
    }
    std::sort(log.ns.begin(), log.ns.end());
    state.counters["p50_us"] = static_cast<double>(log.ns[pings / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(log.ns[pings * 99 / 100]) / 1000.0;
}

void BM_UiQueuePingLatency(benchmark::State& state) {
    GMainContext* context = g_main_context_new();
    work_queue queue;
    glib_work_queue_runner runner(&queue, context);
    ping_latency(state, context, [&](latency_log& log, int i) {
        int64_t posted = now_ns();
        queue.post_function(
            [&log, i, posted] {
                log.ns[i] = now_ns() - posted;
                log.ran.fetch_add(1, std::memory_order_release);
            },
            0);
    });
    g_main_context_unref(context);
}

void BM_PeerGlibInvokePingLatency(benchmark::State& state) {
    GMainContext* context = g_main_context_new();
    g_main_context_acquire(context);
    ping_latency(state, context, [&](latency_log& log, int i) {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer raw) -> gboolean {
                auto* d = static_cast<invoke_data*>(raw);
                d->log->ns[d->index] = now_ns() - d->posted;
                d->log->ran.fetch_add(1, std::memory_order_release);
                return G_SOURCE_REMOVE;
            },
            new invoke_data{&log, i, now_ns()},
            [](gpointer raw) { delete static_cast<invoke_data*>(raw); });
    });
    g_main_context_release(context);
    g_main_context_unref(context);
}

} // namespace

// One iteration gathers 20000 samples; further ones would overwrite the same slots, leaving
// percentiles of the last alone.
BENCHMARK(BM_UiQueuePingLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerGlibInvokePingLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiQueuePostAndRun)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerGlibInvoke)
    ->Arg(1)
    ->Arg(8)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
