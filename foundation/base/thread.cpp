/*
 * Wraps pthreads behind a heap-allocated record with two holders, the handle's owner and the new
 * thread. The thread gives up its share before running the entry function; the owner gives up the
 * other by joining or detaching. The naming functions act on the calling thread only.
 */
#include "thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

// Shared by the handle and the starting thread, which may outlive a closed handle: whichever lets
// go last frees it.
struct os_thread {
    pthread_t id;
    thread_entry entry;
    void* argument;
    std::atomic<int> holders{2};
};

namespace {

void drop_holder(os_thread* t) {
    // fetch_sub returns the old count, so 1 marks the last holder; acq_rel orders the other
    // holder's accesses before the delete.
    if (t->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete t;
}

void* thread_trampoline(void* raw) {
    auto* t = static_cast<os_thread*>(raw);
    // Both fields are copied out first because drop_holder may free the record if the handle is
    // already closed.
    thread_entry entry = t->entry;
    void* argument = t->argument;
    drop_holder(t);
    uint32_t code = entry(argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

constexpr int max_thread_name_bytes = 15;

} // namespace

thread_handle create_thread(thread_entry entry, void* argument) {
    auto* t = new os_thread{pthread_t{}, entry, argument};
    if (pthread_create(&t->id, nullptr, thread_trampoline, t) != 0) {
        // No thread exists to drop the second share, so the record is deleted directly.
        delete t;
        return nullptr;
    }
    return t;
}

bool wait_and_close_handle(thread_handle handle) {
    if (!handle)
        return false;
    bool joined = pthread_join(handle->id, nullptr) == 0;
    drop_holder(handle);
    return joined;
}

void close_handle_at(thread_handle* handle) {
    if (!*handle)
        return;
    // Detaching must come first, since dropping the share may free the record that holds the id.
    pthread_detach((*handle)->id);
    drop_holder(*handle);
    *handle = nullptr;
}

int thread_name_length(const char* name) {
    int n = static_cast<int>(std::strlen(name));
    if (n <= max_thread_name_bytes)
        return n;
    n = max_thread_name_bytes;
    // Step back over continuation bytes so that the cut falls before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void set_thread_name_for_debugger(const char* name) {
    if (!name)
        return;
    char cut[max_thread_name_bytes + 1];
    int n = thread_name_length(name);
    std::memcpy(cut, name, static_cast<size_t>(n));
    cut[n] = 0;
    pthread_setname_np(pthread_self(), cut);
}

void get_thread_name(char* out, int capacity) {
    if (capacity <= 0)
        return;
    // A buffer too small for the name makes the call fail, which leaves an empty string.
    if (pthread_getname_np(pthread_self(), out, static_cast<size_t>(capacity)) != 0)
        out[0] = 0;
}
