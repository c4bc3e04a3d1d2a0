#pragma once
// shared_memory: a named POSIX shared-memory object mapped read-write into this process.
//
// Names are plain text (no '/' inside); a leading "/" is added for shm_open. Objects are created
// exclusively with mode 0600, so only processes of the same user can open them. The creator
// should unlink the name (`remove`) once its peer has opened the object; the mapping stays alive
// in both processes until they unmap it.
//
// Not thread-safe; the mapped bytes are shared with the peer process and need the peer protocol's
// own synchronisation.

#include <cstddef>
#include <cstdint>

#include "substring.h"

class shared_memory {
public:
    // open maps at most this many bytes of an existing object.
    static constexpr size_t open_map_limit = 8u << 20;
    static constexpr uint64_t create_limit = uint64_t(4) << 30;

    shared_memory() = default;
    shared_memory(const shared_memory&) = delete;
    shared_memory& operator=(const shared_memory&) = delete;
    shared_memory(shared_memory&& other) noexcept;
    shared_memory& operator=(shared_memory&& other) noexcept;
    // Unmaps the view and closes the object; the name is left alone.
    ~shared_memory();

    // Creates the object `name` (failing when it exists) with `size` bytes (1 .. 4 GiB), zero
    // filled, and maps all of it. On failure view() is null and nothing is left behind.
    static shared_memory create(substring name, uint64_t size);
    // Maps the first min(8 MiB, size) bytes of the existing object `name`; the descriptor is
    // closed at once (the view keeps the object alive). view() is null when it does not exist.
    static shared_memory open(substring name);
    // Unlinks the name; mappings already made stay valid. False when it did not exist.
    static bool remove(substring name);

    void* view() const { return m_view; }
    size_t size() const { return m_size; }
    // The object's descriptor while the creator holds it, else -1.
    int mapping() const { return m_mapping; }

private:
    void release();

    void* m_view = nullptr;
    int m_mapping = -1;
    size_t m_size = 0;
};
