/*
 * Drops and upgrades the counts behind shared and weak references, and ties an object's
 * destruction to the clearing of its weak block.
 */
#include "ref_counted.h"

void weak_block::release_holder() {
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ref_counted::on_last_release() {
    delete this;
}

ref_counted::~ref_counted() {
    if (weak_block* block = m_weak.load(std::memory_order_acquire)) {
        {
            // Waits out an upgrade that is testing the count right now; after this no upgrade
            // can see the object.
            spin_lock_guard guard(&block->lock);
            block->object.store(nullptr, std::memory_order_release);
        }
        block->release_holder();
    }
}

void ref_counted::release() const {
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        const_cast<ref_counted*>(this)->on_last_release();
}

bool ref_counted::try_add_ref() const {
    int32_t n = m_count.load(std::memory_order_relaxed);
    while (n > 0) {
        // A failed exchange reloads n, so the fresh count is tested for 0 before the next try.
        if (m_count.compare_exchange_weak(n, n + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

weak_block* ref_counted::get_weak_block() {
    weak_block* block = m_weak.load(std::memory_order_acquire);
    if (block)
        return block;
    // The initial count of 1 is the object's own hold, given up in its destructor.
    auto* fresh = new weak_block{{this}, {1}};
    // On failure block receives the winner's pointer, which is returned below.
    if (m_weak.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
        return fresh;
    delete fresh;
    return block;
}
