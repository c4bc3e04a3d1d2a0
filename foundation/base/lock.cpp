#include "lock.h"

#include <mutex>
#include <thread>

struct critical_section {
    std::recursive_mutex mutex;
};

void new_critical_section(critical_section** cs) {
    *cs = new critical_section;
}

void delete_critical_section(critical_section** cs) {
    delete *cs;
    *cs = nullptr;
}

void enter_critical_section(critical_section* cs) {
    cs->mutex.lock();
}

void leave_critical_section(critical_section* cs) {
    cs->mutex.unlock();
}

namespace {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

spin_lock_guard::spin_lock_guard(spin_lock_word* word) : m_word(word) {
    uint32_t backoff = 1;
    for (;;) {
        // A sequentially consistent exchange is the full fence the lock needs on entry.
        uint32_t expected = 0;
        if (m_word->compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
            return;
        if (backoff > 16) {
            std::this_thread::yield();
        } else {
            for (uint32_t i = 0; i <= backoff; ++i)
                cpu_pause();
            backoff *= 2;
        }
    }
}

void spin_lock_release(spin_lock_guard* guard) {
    // A sequentially consistent store orders everything done under the lock before the release.
    guard->word()->store(0, std::memory_order_seq_cst);
}
