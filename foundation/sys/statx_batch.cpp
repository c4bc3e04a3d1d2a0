#include "statx_batch.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_enabled{false};

// Requests in flight at most; a larger folder goes in several rounds.
constexpr unsigned ring_entries = 128;
// The kernel's workers per ring. Each io_worker has a ring, so a scan on two workers has up to
// eight stats running; more gains little and takes cores from the rest of the editor.
constexpr unsigned kernel_workers = 4;

int ring_setup(unsigned entries, io_uring_params* params) {
    return static_cast<int>(syscall(__NR_io_uring_setup, entries, params));
}

int ring_enter(int fd, unsigned to_submit, unsigned min_complete, unsigned flags) {
    return static_cast<int>(
        syscall(__NR_io_uring_enter, fd, to_submit, min_complete, flags, nullptr, size_t{0}));
}

int ring_register(int fd, unsigned opcode, void* arg, unsigned count) {
    return static_cast<int>(syscall(__NR_io_uring_register, fd, opcode, arg, count));
}

// Record buffers a failed ring may still write into: they are never freed or used again.
std::mutex g_abandoned_lock;
std::vector<std::unique_ptr<struct statx[]>>* g_abandoned = nullptr;

void abandon(std::unique_ptr<struct statx[]> records) {
    std::lock_guard<std::mutex> guard(g_abandoned_lock);
    if (!g_abandoned)
        g_abandoned = new std::vector<std::unique_ptr<struct statx[]>>;
    g_abandoned->push_back(std::move(records));
}

// One thread's ring. Records are written into the ring's own buffer and copied out once every
// request of the batch has completed, so the kernel never writes into the caller's memory after
// the batch returns, even when a ring call fails half way.
class statx_ring {
public:
    statx_ring() = default;
    statx_ring(const statx_ring&) = delete;
    statx_ring& operator=(const statx_ring&) = delete;
    ~statx_ring() { close_ring(); }

    bool run(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
             struct statx* records, int* results);

private:
    bool open_ring();
    void close_ring();
    // Gives up the ring with requests possibly in flight: their buffer is kept forever.
    bool fail();

    bool m_tried = false;
    bool m_failed = false;
    int m_fd = -1;
    void* m_sq_map = MAP_FAILED;
    size_t m_sq_map_size = 0;
    void* m_cq_map = MAP_FAILED;
    size_t m_cq_map_size = 0;
    io_uring_sqe* m_sqes = nullptr;
    size_t m_sqes_size = 0;
    unsigned m_entries = 0;
    unsigned* m_sq_head = nullptr;
    unsigned* m_sq_tail = nullptr;
    unsigned m_sq_mask = 0;
    unsigned* m_sq_array = nullptr;
    unsigned* m_cq_head = nullptr;
    unsigned* m_cq_tail = nullptr;
    unsigned m_cq_mask = 0;
    io_uring_cqe* m_cqes = nullptr;
    std::unique_ptr<struct statx[]> m_records;
};

bool statx_ring::open_ring() {
    m_tried = true;
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    m_fd = ring_setup(ring_entries, &params);
    if (m_fd < 0)
        return false;
    // Single-mmap rings (every kernel since 5.4) are all this reads.
    if (!(params.features & IORING_FEAT_SINGLE_MMAP)) {
        close_ring();
        return false;
    }
    m_entries = params.sq_entries;
    m_sq_map_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    size_t cq_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    if (cq_size > m_sq_map_size)
        m_sq_map_size = cq_size;
    m_sq_map = mmap(nullptr, m_sq_map_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                    IORING_OFF_SQ_RING);
    m_sqes_size = params.sq_entries * sizeof(io_uring_sqe);
    void* sqes = m_sq_map == MAP_FAILED ? MAP_FAILED
                                        : mmap(nullptr, m_sqes_size, PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQES);
    if (m_sq_map == MAP_FAILED || sqes == MAP_FAILED) {
        close_ring();
        return false;
    }
    m_sqes = static_cast<io_uring_sqe*>(sqes);
    char* sq = static_cast<char*>(m_sq_map);
    m_sq_head = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
    m_sq_tail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
    m_sq_mask = *reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
    m_sq_array = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
    m_cq_head = reinterpret_cast<unsigned*>(sq + params.cq_off.head);
    m_cq_tail = reinterpret_cast<unsigned*>(sq + params.cq_off.tail);
    m_cq_mask = *reinterpret_cast<unsigned*>(sq + params.cq_off.ring_mask);
    m_cqes = reinterpret_cast<io_uring_cqe*>(sq + params.cq_off.cqes);
    // Older kernels have no such limit; their default is still a bounded pool.
    unsigned workers[2] = {kernel_workers, kernel_workers};
    (void)ring_register(m_fd, IORING_REGISTER_IOWQ_MAX_WORKERS, workers, 2);
    m_records.reset(new struct statx[m_entries]);
    return true;
}

void statx_ring::close_ring() {
    if (m_sqes)
        munmap(m_sqes, m_sqes_size);
    m_sqes = nullptr;
    if (m_sq_map != MAP_FAILED)
        munmap(m_sq_map, m_sq_map_size);
    m_sq_map = MAP_FAILED;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

bool statx_ring::fail() {
    m_failed = true;
    if (m_records)
        abandon(std::move(m_records));
    close_ring();
    return false;
}

bool statx_ring::run(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                     struct statx* records, int* results) {
    if (m_failed || (!m_tried && !open_ring()) || m_fd < 0) {
        m_failed = true;
        return false;
    }
    // Requests go in as slots free up; a slot is the index of its record in m_records.
    std::vector<unsigned> free_slots;
    free_slots.reserve(m_entries);
    for (unsigned s = m_entries; s-- > 0;)
        free_slots.push_back(s);
    std::vector<size_t> member_of_slot(m_entries);
    size_t next = 0, done = 0;
    unsigned tail = *m_sq_tail;
    while (done < count) {
        while (next < count && !free_slots.empty()) {
            unsigned slot = free_slots.back();
            free_slots.pop_back();
            member_of_slot[slot] = next;
            io_uring_sqe* sqe = &m_sqes[tail & m_sq_mask];
            std::memset(sqe, 0, sizeof *sqe);
            sqe->opcode = IORING_OP_STATX;
            sqe->fd = dir_fd;
            sqe->addr = reinterpret_cast<uintptr_t>(names[next]);
            sqe->len = mask;
            sqe->off = reinterpret_cast<uintptr_t>(&m_records[slot]);
            sqe->statx_flags = static_cast<uint32_t>(flags);
            sqe->user_data = slot;
            m_sq_array[tail & m_sq_mask] = tail & m_sq_mask;
            ++tail;
            ++next;
        }
        __atomic_store_n(m_sq_tail, tail, __ATOMIC_RELEASE);
        unsigned waiting = tail - __atomic_load_n(m_sq_head, __ATOMIC_ACQUIRE);
        if (ring_enter(m_fd, waiting, 1, IORING_ENTER_GETEVENTS) < 0 && errno != EINTR)
            return fail();
        unsigned head = *m_cq_head;
        unsigned cq_tail = __atomic_load_n(m_cq_tail, __ATOMIC_ACQUIRE);
        for (; head != cq_tail; ++head) {
            const io_uring_cqe& cqe = m_cqes[head & m_cq_mask];
            if (cqe.user_data >= m_entries)
                return fail();
            auto slot = static_cast<unsigned>(cqe.user_data);
            size_t member = member_of_slot[slot];
            results[member] = cqe.res < 0 ? cqe.res : 0;
            if (cqe.res >= 0)
                records[member] = m_records[slot];
            free_slots.push_back(slot);
            ++done;
        }
        __atomic_store_n(m_cq_head, head, __ATOMIC_RELEASE);
    }
    return true;
}

thread_local statx_ring t_ring;

} // namespace

bool statx_batch(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                 struct statx* records, int* results) {
    if (count == 0)
        return true;
    if (!g_enabled.load(std::memory_order_relaxed))
        return false;
    return t_ring.run(dir_fd, names, count, flags, mask, records, results);
}

void set_statx_batch_enabled(bool on) {
    g_enabled.store(on, std::memory_order_relaxed);
}
