#pragma once
// ref_counted and SP: intrusive atomic reference counting for shared objects.
//
// A new object starts with count 0; the first SP makes it 1, and the SP that drops it back to 0
// calls on_last_release (by default: delete) on the thread that dropped it. The increment is
// relaxed, the decrement acquire-release, so everything done through any reference happens before
// the destructor runs.
//
// Weak references: get_weak_block returns a block that outlives the object while weak holders
// remain; the object pointer in it reads null once the object's destructor has started. A weak_ref
// can be upgraded to an SP from any thread: the upgrade and the object's destruction exclude each
// other through the block's spin lock, and an object whose count already reached 0 is never
// revived.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "lock.h"

class ref_counted;

struct weak_block {
    // Null once the object's destructor has started. Read it under `lock` (or on the owning
    // thread, which alone destroys the object).
    std::atomic<ref_counted*> object;
    // Holders of the block: the object (while it lives) and every weak handle.
    std::atomic<int32_t> count;
    spin_lock_word lock{0};

    void add_holder() { count.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block when this was the last holder.
    void release_holder();
};

class ref_counted {
public:
    ref_counted() = default;
    ref_counted(const ref_counted&) = delete;
    ref_counted& operator=(const ref_counted&) = delete;

    // Called when the count drops to 0. The default deletes the object; an override may keep it.
    virtual void on_last_release();
    virtual ~ref_counted();

    void add_ref() const { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Drops one count; at 0 calls on_last_release.
    void release() const;
    // Adds a count unless it is already 0; true when it did. Used by weak upgrades.
    bool try_add_ref() const;
    int32_t ref_count() const { return m_count.load(std::memory_order_relaxed); }

    // The object's weak block, created on first use (a race between threads creates one block;
    // the loser's copy is freed). The caller adds a holder for every handle it keeps.
    weak_block* get_weak_block();

private:
    mutable std::atomic<int32_t> m_count{0};
    std::atomic<weak_block*> m_weak{nullptr};
};

// A shared reference to a ref_counted object (or null).
template <class T> class SP {
public:
    SP() noexcept = default;
    SP(std::nullptr_t) noexcept {}
    // Adds a reference to p (a fresh object goes from 0 to 1).
    explicit SP(T* p) noexcept : m_ptr(p) {
        if (m_ptr)
            m_ptr->add_ref();
    }
    SP(const SP& other) noexcept : SP(other.m_ptr) {}
    SP(SP&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SP(const SP<U>& other)
    noexcept : SP(static_cast<T*>(other.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SP(SP<U>&& other)
    noexcept : m_ptr(other.detach()) {}
    ~SP() { reset(); }

    SP& operator=(const SP& other) noexcept {
        SP(other).swap(*this);
        return *this;
    }
    SP& operator=(SP&& other) noexcept {
        SP(std::move(other)).swap(*this);
        return *this;
    }
    SP& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    void reset() noexcept {
        if (T* p = std::exchange(m_ptr, nullptr))
            p->release();
    }
    void reset(T* p) noexcept { SP(p).swap(*this); }
    void swap(SP& other) noexcept { std::swap(m_ptr, other.m_ptr); }
    // Gives up the reference without dropping it; the caller now owns one count.
    T* detach() noexcept { return std::exchange(m_ptr, nullptr); }
    // Wraps a pointer whose count the caller already owns, without adding one.
    static SP adopt(T* p) noexcept {
        SP sp;
        sp.m_ptr = p;
        return sp;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    template <class U> friend bool operator==(const SP& a, const SP<U>& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(const SP& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

template <class T, class... Args> SP<T> make_sp(Args&&... args) {
    return SP<T>(new T(std::forward<Args>(args)...));
}

// A weak handle: does not keep the object alive, and can tell whether it still lives.
template <class T> class weak_ref {
public:
    weak_ref() = default;
    explicit weak_ref(T* object) {
        if (object) {
            m_block = static_cast<ref_counted*>(object)->get_weak_block();
            m_block->add_holder();
            m_object = object;
        }
    }
    weak_ref(const weak_ref& other) : m_block(other.m_block), m_object(other.m_object) {
        if (m_block)
            m_block->add_holder();
    }
    weak_ref& operator=(const weak_ref& other) {
        weak_ref(other).swap(*this);
        return *this;
    }
    ~weak_ref() {
        if (m_block)
            m_block->release_holder();
    }
    void swap(weak_ref& other) noexcept {
        std::swap(m_block, other.m_block);
        std::swap(m_object, other.m_object);
    }

    // The object while it lives, else null. Only meaningful on the thread that alone may destroy
    // the object; other threads use lock().
    T* get_unsafe() const {
        return m_block && m_block->object.load(std::memory_order_acquire) ? m_object : nullptr;
    }
    bool expired() const {
        return !m_block || m_block->object.load(std::memory_order_acquire) == nullptr;
    }
    // A strong reference, or null when the object is gone or going (or was never held by an
    // SP: its count is 0). Any thread.
    SP<T> lock() const {
        if (!m_block)
            return nullptr;
        spin_lock_guard guard(&m_block->lock);
        ref_counted* object = m_block->object.load(std::memory_order_relaxed);
        if (!object || !object->try_add_ref())
            return nullptr;
        return SP<T>::adopt(m_object);
    }

private:
    weak_block* m_block = nullptr;
    T* m_object = nullptr;
};
