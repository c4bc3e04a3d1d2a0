#pragma once
// regex_scratch: the per-thread working memory of the matching machine (pike_machine.h). A run
// borrows it whole; it keeps its buffers between runs so that a lexer that reuses one scratch
// allocates nothing after its first lines. Never shared by two runs at the same time; any number
// of scratches may run one program concurrently.

#include <cstddef>
#include <cstdint>
#include <memory>

// One capture save: the slot, the position (a pointer into the subject) and the thread's previous
// save. Links are 32 bits wide, so runs with any realistic number of saves stay linkable.
struct regex_capture_entry {
    uint32_t previous; // index of the thread's earlier entry, or k_no_capture
    uint32_t slot;
    const void* position;
};
constexpr uint32_t k_no_capture = 0xFFFFFFFF;

// The capture log of a run, shared by all its threads and by the bodies of positive look-aheads
// run from it: persistent linked lists, appended to and never edited.
struct regex_capture_log {
    regex_capture_entry* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    // Appends an entry and returns its index; grows by doubling (from 512).
    uint32_t append(uint32_t previous, uint32_t slot, const void* position);
    void reserve_initial();
};

class regex_scratch {
public:
    regex_scratch() = default;
    regex_scratch(const regex_scratch&) = delete;
    regex_scratch& operator=(const regex_scratch&) = delete;
    ~regex_scratch();

    // The machine's two thread lists and instruction marks for programs of up to
    // `thread_capacity` instructions; grown (never shrunk) by `reserve_threads`.
    void* thread_buffer = nullptr;
    uint32_t thread_capacity = 0;
    // Step generation for the instruction marks (see pike_machine.cpp).
    uint32_t generation = 0;

    regex_capture_log log;

    // A further scratch for the bodies of look-aheads, made on first use.
    regex_scratch& spare();

    // Ensures room for a program of n instructions; `bytes` is the machine's need for n.
    void reserve_threads(uint32_t n, size_t bytes);

private:
    std::unique_ptr<regex_scratch> m_spare;
};
