/*
 * Manages one mapping of a POSIX shared-memory object per instance. Each static call first turns
 * the caller's name into a checked "/name". The two that map start from an empty result and fill
 * its fields after mmap has succeeded, so a failed call hands back a null view. A created object
 * keeps its descriptor beside the view, an opened one keeps the view alone, and release copes with
 * both.
 */
#include "shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace {

// shm_open wants "/name" with no other '/'; refusing such names here keeps a caller's text from
// naming something else.
bool make_shm_name(substring name, std::string& out) {
    if (name.empty())
        return false;
    out.assign("/");
    out.append(name.begin, name.size());
    // Starts at 1 to skip the slash added above. An embedded NUL would cut the name short at
    // c_str().
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] == '/' || out[i] == '\0')
            return false;
    }
    // The limit counts the slash: 254 characters give 255 and pass, 255 give 256 and fail.
    return out.size() < 256;
}

} // namespace

shared_memory::shared_memory(shared_memory&& other) noexcept
    : m_view(std::exchange(other.m_view, nullptr)), m_mapping(std::exchange(other.m_mapping, -1)),
      m_size(std::exchange(other.m_size, 0)) {}

shared_memory& shared_memory::operator=(shared_memory&& other) noexcept {
    if (this != &other) {
        release();
        m_view = std::exchange(other.m_view, nullptr);
        m_mapping = std::exchange(other.m_mapping, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

shared_memory::~shared_memory() {
    release();
}

void shared_memory::release() {
    // munmap needs the mapped length, so the fields are reset last; a repeated call then does
    // nothing.
    if (m_view)
        munmap(m_view, m_size);
    if (m_mapping >= 0)
        close(m_mapping);
    m_view = nullptr;
    m_mapping = -1;
    m_size = 0;
}

shared_memory shared_memory::create(substring name, uint64_t size) {
    shared_memory result;
    std::string shm_name;
    if (size == 0 || size > create_limit || !make_shm_name(name, shm_name))
        return result;
    // O_EXCL fails on an existing name, so the shm_unlink below removes an object made by this
    // call.
    int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return result;
    void* view = MAP_FAILED;
    // A new object has length zero and must be sized before its pages can be touched.
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        shm_unlink(shm_name.c_str());
        return result;
    }
    result.m_view = view;
    result.m_mapping = fd;
    result.m_size = static_cast<size_t>(size);
    return result;
}

shared_memory shared_memory::open(substring name) {
    shared_memory result;
    std::string shm_name;
    if (!make_shm_name(name, shm_name))
        return result;
    int fd = shm_open(shm_name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return result;
    struct stat st;
    // mmap rejects a zero length, so an object not yet sized counts as a failure.
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return result;
    }
    // A 12 MiB object gives 8 MiB here, a 64 KiB one its full 65536 bytes.
    size_t size = static_cast<uint64_t>(st.st_size) < open_map_limit
                      ? static_cast<size_t>(st.st_size)
                      : open_map_limit;
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return result;
    result.m_view = view;
    result.m_size = size;
    return result;
}

bool shared_memory::remove(substring name) {
    std::string shm_name;
    return make_shm_name(name, shm_name) && shm_unlink(shm_name.c_str()) == 0;
}
