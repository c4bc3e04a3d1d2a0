#pragma once
// Locks shared by every subsystem.
//
// critical_section: a re-entrant mutex that lives in its own heap allocation. Structures keep only
// the pointer, so a structure holding a lock can be moved without moving the lock. A thread that
// holds the section may enter it again; it must leave it as often as it entered.
//
// Spin lock: a 32-bit word, 0 free and 1 held, for guarding a few words that are never held across
// a blocking call (the clock's wrap state, an asynchronous result's ready flag). It is not
// re-entrant.

#include <atomic>
#include <cstdint>

struct critical_section;

// Allocates and initialises a critical section and stores its pointer in *cs.
void new_critical_section(critical_section** cs);
// Deletes the section *cs (which nobody may hold) and stores null there. Null is ignored.
void delete_critical_section(critical_section** cs);
void enter_critical_section(critical_section* cs);
void leave_critical_section(critical_section* cs);

// Holds a critical section for its scope. Keeps the address of the owner's pointer, as the owner
// does not move the section itself.
class critical_section_guard {
public:
    explicit critical_section_guard(critical_section* const* cs) : m_cs(cs) {
        enter_critical_section(*m_cs);
    }
    ~critical_section_guard() { leave_critical_section(*m_cs); }
    critical_section_guard(const critical_section_guard&) = delete;
    critical_section_guard& operator=(const critical_section_guard&) = delete;

private:
    critical_section* const* m_cs;
};

using spin_lock_word = std::atomic<uint32_t>;

class spin_lock_guard;
// The release half of spin_lock_guard: a full fence, then 0 into the guarded word.
void spin_lock_release(spin_lock_guard* guard);

// Acquires the word on construction, spinning with exponential back-off (2, 3, 5, 9 and 17 pause
// instructions, then a yield of the processor on every further failure); releases it on
// destruction.
class spin_lock_guard {
public:
    explicit spin_lock_guard(spin_lock_word* word);
    ~spin_lock_guard() { spin_lock_release(this); }
    spin_lock_guard(const spin_lock_guard&) = delete;
    spin_lock_guard& operator=(const spin_lock_guard&) = delete;

    spin_lock_word* word() const { return m_word; }

private:
    spin_lock_word* m_word;
};
