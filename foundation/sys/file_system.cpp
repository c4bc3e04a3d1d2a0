#include "file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "arena.h"
#include "char_buffer.h"
#include "file_pattern.h"
#include "file_write_stream.h"
#include "path.h"
#include "statx_batch.h"
#include "thread.h"

namespace {

std::atomic<bool> g_ignore_inodes{false};

constexpr int64_t filetime_unix_epoch_seconds = 11644473600LL;
// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int max_link_depth = 40;

// A NUL-terminated copy of a path, on the stack for ordinary lengths.
class c_path {
public:
    explicit c_path(substring path) {
        m_buffer.append(path);
        m_text = m_buffer.c_str();
    }
    const char* get() const { return m_text; }
    operator const char*() const { return m_text; }

private:
    char_buffer m_buffer;
    const char* m_text;
};

int64_t filetime_of(const struct statx_timestamp& t) {
    return filetime_from_unix(t.tv_sec, t.tv_nsec);
}

// Size, times and the directory bit from a statx record; identity only when asked for.
void fill_info(const struct statx& sx, file_info& info, bool with_identity) {
    info.size = (sx.stx_mask & STATX_SIZE) ? static_cast<int64_t>(sx.stx_size) : -1;
    info.modification_time = (sx.stx_mask & STATX_MTIME) ? filetime_of(sx.stx_mtime) : -1;
    info.creation_time = (sx.stx_mask & STATX_BTIME) ? filetime_of(sx.stx_btime) : -1;
    if ((sx.stx_mask & STATX_TYPE) && S_ISDIR(sx.stx_mode))
        info.flags |= file_info::flag_directory;
    if (with_identity) {
        info.file_index = sx.stx_ino;
        info.volume_serial = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    }
}

constexpr unsigned statx_mask =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_INO;

int statx_flags(bool follow) {
    int flags = AT_STATX_SYNC_AS_STAT | AT_NO_AUTOMOUNT;
    if (!follow)
        flags |= AT_SYMLINK_NOFOLLOW;
    return flags;
}

int statx_at(int dir_fd, const char* name, bool follow, struct statx& sx) {
    return statx(dir_fd, name, statx_flags(follow), statx_mask, &sx);
}

// Below this many members a folder is stated one by one: a ring round costs about a few stats.
constexpr size_t statx_batch_threshold = 8;

// One directory member as an entry (path left empty): what the link points to where it can be
// followed, the link itself where it dangles. `followed` receives the record used, so callers can
// compare identities.
void describe_member(int dir_fd, const char* name, unsigned char d_type, file_info& entry,
                     struct statx& followed, bool with_identity) {
    entry = file_info();
    bool is_link = d_type == DT_LNK;
    if (d_type == DT_UNKNOWN) {
        struct statx own;
        if (statx_at(dir_fd, name, false, own) == 0 && S_ISLNK(own.stx_mode))
            is_link = true;
    }
    if (statx_at(dir_fd, name, true, followed) != 0) {
        if (statx_at(dir_fd, name, false, followed) != 0) {
            std::memset(&followed, 0, sizeof followed);
            followed.stx_mask = 0;
        }
    }
    fill_info(followed, entry,
              with_identity && (followed.stx_mask & STATX_TYPE) && S_ISDIR(followed.stx_mode));
    if (is_link)
        entry.flags |= file_info::flag_link;
    if (name[0] == '.')
        entry.flags |= file_info::flag_hidden;
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The directory part of a path as a C string; "." for a bare name, "/" for a top-level entry.
std::string directory_of(substring path) {
    substring dir = path_dirname(path);
    if (dir.empty())
        return (!path.empty() && path[0] == '/') ? std::string("/") : std::string(".");
    return dir.to_string();
}

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool fsync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Follows a chain of symbolic links to the path that is finally written (which need not exist
// yet). False for a loop or an unreadable link.
bool resolve_write_target(substring path, std::string& out) {
    out = path.to_string();
    for (int depth = 0; depth < max_link_depth; ++depth) {
        struct stat st;
        if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::string target;
        if (!read_reparse_point(substring(out), nullptr, &target) || target.empty())
            return false;
        if (target[0] == '/') {
            out = target;
        } else {
            std::string dir = directory_of(substring(out));
            out = dir == "/" ? "/" + target : dir + "/" + target;
        }
    }
    return false;
}

// The process's file-creation mask without changing it (umask() itself sets it, racing with other
// threads that create files).
mode_t current_umask() {
    std::string status;
    if (read_file_to_string("/proc/self/status", status, 1 << 16)) {
        size_t pos = status.find("\nUmask:");
        if (pos != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + pos + 7, nullptr, 8) & 0777);
    }
    return 022;
}

// Rewrites an existing file's bytes where they are (hard links, "atomic_save" off, a folder that
// takes no temporary file). The new length is reserved before the first byte changes, so a full
// disk or a size limit fails with the file untouched; the file is cut to the new length only once
// everything is written. errno is that of the step that failed.
bool write_in_place(int fd, const void* bytes, size_t length, bool durable) {
    if (length > 0) {
        int error = posix_fallocate(fd, 0, static_cast<off_t>(length));
        // A file system that cannot reserve space at all is written without the reservation.
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
            errno = error;
            return false;
        }
    }
    if (!write_all(fd, static_cast<const char*>(bytes), length))
        return false;
    if (ftruncate(fd, static_cast<off_t>(length)) != 0)
        return false;
    return !durable || fsync(fd) == 0;
}

// Opens `path` for an in-place write (no truncation) and writes it; the descriptor is closed
// whatever happens, keeping the errno of the first failure.
bool write_in_place(const char* path, const void* bytes, size_t length, bool durable) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write_in_place(fd, bytes, length, durable);
    int error = errno;
    if (close(fd) != 0 && ok)
        return false;
    errno = error;
    return ok;
}

// One directory still to be walked, with the identity chain of its ancestors so that a linked
// directory that leads back up is not entered again.
struct walk_node {
    substring path;
    uint64_t device;
    uint64_t inode;
    int parent; // index into the node list, -1 for the root
};

bool is_ancestor_or_self(const std::vector<walk_node>& nodes, int index, uint64_t device,
                         uint64_t inode) {
    for (; index >= 0; index = nodes[static_cast<size_t>(index)].parent) {
        const walk_node& node = nodes[static_cast<size_t>(index)];
        if (node.device == device && node.inode == inode)
            return true;
    }
    return false;
}

} // namespace

void set_ignore_inodes(bool on) {
    g_ignore_inodes.store(on, std::memory_order_relaxed);
}
bool ignore_inodes() {
    return g_ignore_inodes.load(std::memory_order_relaxed);
}

int64_t filetime_from_unix(int64_t seconds, uint32_t nanoseconds) {
    return (seconds + filetime_unix_epoch_seconds) * 10000000 + nanoseconds / 100;
}

FILE* fopen_utf8(const char* path, const char* mode) {
    if (std::strcmp(mode, "wbx") == 0) {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return nullptr;
        FILE* f = fdopen(fd, "wb");
        if (!f)
            close(fd);
        return f;
    }
    char with_cloexec[16];
    size_t n = std::strlen(mode);
    if (n + 2 > sizeof with_cloexec)
        return nullptr;
    std::memcpy(with_cloexec, mode, n);
    with_cloexec[n] = 'e';
    with_cloexec[n + 1] = 0;
    return std::fopen(path, with_cloexec);
}

int64_t file_size(FILE* stream) {
    if (fseeko(stream, 0, SEEK_END) != 0)
        return -1;
    off_t size = ftello(stream);
    if (fseeko(stream, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

int open_regular_file(substring path, int64_t* size) {
    c_path p(path);
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer; reads of a regular file
    // ignore it.
    int fd = ::open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    if (size)
        *size = static_cast<int64_t>(st.st_size);
    return fd;
}

bool size_fits_in_memory(uint64_t size) {
    // Sizes of ordinary files are taken as they are; only a large one is worth a system call.
    if (size <= (uint64_t(64) << 20))
        return true;
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return true; // cannot tell: the allocation itself decides
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t total = (static_cast<uint64_t>(info.totalram) + info.totalswap) * unit;
    return size <= total;
}

namespace {

// Reads up to n bytes, retrying interrupted and partial reads; the count read (short at the end
// of the file), or -1 on an error.
int64_t read_up_to(int fd, char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

// Reads the whole regular file when it holds at most `max_size` bytes. `room(n)` makes the
// storage n bytes long, keeping its first bytes, and returns it; it may throw std::bad_alloc,
// which fails the read. False on any failure (the storage may then hold anything).
template <class Room> bool read_regular_file(substring path, int64_t max_size, Room room) {
    int64_t size = 0;
    int fd = open_regular_file(path, &size);
    if (fd < 0)
        return false;
    bool ok = false;
    try {
        if (size > 0) {
            // A size that cannot be held fails here rather than in the allocator.
            ok = size <= max_size && size_fits_in_memory(static_cast<uint64_t>(size));
            if (ok) {
                size_t n = static_cast<size_t>(size);
                ok = read_up_to(fd, room(n), n) == size;
            }
        } else {
            // Files of /proc and the like report no size: their bytes are there all the same.
            // Read to the end in growing pieces, never holding more than one byte past the cap.
            const uint64_t limit = static_cast<uint64_t>(std::max<int64_t>(max_size, 0));
            uint64_t have = 0;
            for (;;) {
                uint64_t piece = std::max<uint64_t>(have, 64 * 1024);
                piece = std::min(piece, limit + 1 - have);
                if (!size_fits_in_memory(have + piece))
                    break;
                char* p = room(static_cast<size_t>(have + piece));
                int64_t got = read_up_to(fd, p + have, static_cast<size_t>(piece));
                if (got < 0)
                    break;
                have += static_cast<uint64_t>(got);
                if (have > limit)
                    break;
                if (static_cast<uint64_t>(got) < piece) {
                    room(static_cast<size_t>(have));
                    ok = true;
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    close(fd);
    return ok;
}

} // namespace

bool read_whole_file(substring path, char_buffer& out, int64_t max_size) {
    out.clear();
    bool ok = read_regular_file(path, max_size, [&](size_t n) { return out.resize_for_write(n); });
    if (!ok)
        out.clear();
    return ok;
}

bool read_file_to_string(substring path, std::string& out, int64_t max_size) {
    out.clear();
    bool ok = read_regular_file(path, max_size, [&](size_t n) {
        out.resize(n);
        return out.data();
    });
    if (!ok)
        out.clear();
    return ok;
}

namespace {

uint32_t close_descriptor(void* argument) {
    close(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
    return 0;
}

// Closes `fd` on a short-lived thread, or here when none starts.
void close_in_background(int fd) {
    thread_handle thread =
        create_thread(&close_descriptor, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    if (thread)
        close_handle_at(&thread);
    else
        close(fd);
}

} // namespace

file_write_stream::file_write_stream(substring path, uint32_t flags)
    : m_path(path.to_string()), m_flags(flags) {}

file_write_stream::~file_write_stream() {
    if (m_state == state::temporary) {
        close(m_fd);
        unlink(m_temp.c_str());
    }
}

void file_write_stream::fail(int error) {
    if (m_state == state::temporary) {
        close(m_fd);
        m_fd = -1;
        unlink(m_temp.c_str());
    }
    std::string().swap(m_kept);
    m_state = state::failed;
    m_error = error ? error : EIO;
}

bool file_write_stream::open() {
    if (!(m_flags & write_atomic)) {
        m_state = state::keeping;
        return true;
    }
    errno = 0;
    if (!resolve_write_target(substring(m_path), m_target)) {
        fail(errno ? errno : ELOOP);
        return false;
    }
    struct stat old;
    bool exists = stat(m_target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            fail(EISDIR);
            return false;
        }
        // A rename would replace a file the user may not write; refuse as a write would.
        if (faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
            fail(errno);
            return false;
        }
        if (S_ISREG(old.st_mode) && old.st_nlink > 1) {
            m_in_place_target = m_target;
            m_state = state::keeping;
            return true;
        }
    }

    m_dir = directory_of(substring(m_target));
    for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "/.%x%d.tmp", static_cast<unsigned>(getpid()), attempt);
        m_temp = (m_dir == "/" ? std::string() : m_dir) + name;
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (m_fd < 0) {
        int error = errno;
        // A folder that takes no new file still lets a writable file in it be saved, in place.
        if (exists && S_ISREG(old.st_mode) && (error == EACCES || error == EPERM)) {
            m_in_place_target = m_target;
            m_state = state::keeping;
            return true;
        }
        fail(error);
        return false;
    }
    m_state = state::temporary;
    m_replaces_regular_file = exists && S_ISREG(old.st_mode);
    bool ok = true;
    if (exists) {
        // Owner first: a change of owner may clear the set-id bits that the mode then restores.
        if (fchown(m_fd, old.st_uid, old.st_gid) != 0)
            (void)!fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
        ok = fchmod(m_fd, old.st_mode & 07777) == 0;
    } else {
        ok = fchmod(m_fd, 0666 & ~current_umask()) == 0;
    }
    if (!ok) {
        fail(errno);
        return false;
    }
    return true;
}

bool file_write_stream::write(const void* bytes, size_t length) {
    if (m_state == state::unopened && !open()) {
        errno = m_error;
        return false;
    }
    switch (m_state) {
    case state::temporary:
        if (!write_all(m_fd, static_cast<const char*>(bytes), length)) {
            fail(errno);
            errno = m_error;
            return false;
        }
        m_written += length;
        if ((m_flags & write_durable) && m_written - m_flushed >= writeback_step) {
            // Start writing the bytes so far to the disk while the writer makes the next ones:
            // the fsync at commit then waits for less. A hint only; its failure changes nothing.
            (void)sync_file_range(m_fd, static_cast<off_t>(m_flushed),
                                  static_cast<off_t>(m_written - m_flushed), SYNC_FILE_RANGE_WRITE);
            m_flushed = m_written;
        }
        return true;
    case state::keeping:
        if (m_kept.empty() && m_expected > m_kept.capacity())
            m_kept.reserve(m_expected);
        m_kept.append(static_cast<const char*>(bytes), length);
        return true;
    default:
        errno = m_error ? m_error : EBADF;
        return false;
    }
}

bool file_write_stream::commit() {
    if (m_state == state::unopened && !open()) {
        errno = m_error;
        return false;
    }
    bool durable = (m_flags & write_durable) != 0;
    if (m_state == state::keeping) {
        bool ok =
            (m_flags & write_atomic)
                ? write_in_place(m_in_place_target.c_str(), m_kept.data(), m_kept.size(), durable)
                : write_bytes_to_file(substring(m_path), m_kept.data(), m_kept.size(), m_flags);
        int error = errno;
        std::string().swap(m_kept);
        m_state = ok ? state::committed : state::failed;
        if (!ok)
            m_error = error ? error : EIO;
        errno = error;
        return ok;
    }
    if (m_state != state::temporary) {
        errno = m_error ? m_error : EBADF;
        return false;
    }
    bool ok = !durable || fsync(m_fd) == 0;
    int error = errno;
    if (close(m_fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_fd = -1;
    // The rename drops the old file's last name; when nothing holds it open, the rename itself
    // frees all its blocks (tens of milliseconds for a large file). Held open here, it is freed
    // when the handle is closed on a thread of its own.
    int old_file = -1;
    if (ok && m_replaces_regular_file)
        old_file = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (ok && rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (old_file >= 0)
        close_in_background(old_file);
    if (!ok) {
        unlink(m_temp.c_str());
        m_state = state::failed;
        m_error = error ? error : EIO;
        errno = m_error;
        return false;
    }
    m_state = state::committed;
    if (durable)
        fsync_directory(m_dir);
    return true;
}

bool write_bytes_to_file(substring path, const void* bytes, size_t length, uint32_t flags) {
    bool durable = (flags & write_durable) != 0;
    if (flags & write_atomic) {
        file_write_stream out(path, flags);
        return out.write(bytes, length) && out.commit();
    }
    c_path p(path);
    // O_NONBLOCK: a FIFO without a reader fails instead of holding the caller.
    int fd = ::open(p, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or FIFO takes the bytes as they come; it has no length to reserve or cut.
        int fl = fcntl(fd, F_GETFL);
        if (fl >= 0)
            fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        bool ok = write_all(fd, static_cast<const char*>(bytes), length);
        int error = errno;
        if (close(fd) != 0 && ok)
            return false;
        errno = error;
        return ok;
    }
    bool ok = write_in_place(fd, bytes, length, durable);
    int error = errno;
    if (close(fd) != 0 && ok)
        return false;
    errno = error;
    return ok;
}

bool read_reparse_point(substring path, uint32_t* flags, std::string* target) {
    c_path p(path);
    struct stat st;
    if (lstat(p, &st) != 0)
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    if (target) {
        // The link's own size may be 0 (some file systems); grow until the text fits.
        size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 256;
        for (;;) {
            std::string text(capacity, '\0');
            ssize_t n = readlink(p, text.data(), capacity);
            if (n < 0)
                break;
            if (static_cast<size_t>(n) < capacity) {
                text.resize(static_cast<size_t>(n));
                *target = std::move(text);
                break;
            }
            capacity *= 2;
        }
    }
    if (flags)
        *flags |= file_info::flag_link;
    return true;
}

void scan_single_directory(substring directory, std::vector<file_info>& out, arena& names) {
    c_path p(directory);
    DIR* dir = opendir(p);
    if (!dir)
        return;
    bool with_identity = !ignore_inodes();
    int fd = dirfd(dir);
    // The names first, then their records: members whose type the listing tells (no link, nothing
    // unknown) are stated together in one batch; the rest, and any the batch could not state, one
    // by one as before.
    std::vector<const char*> plain_names;
    std::vector<size_t> plain_members;
    while (struct dirent* member = readdir(dir)) {
        if (is_dot_or_dotdot(member->d_name))
            continue;
        file_info entry;
        const char* name = arena_copy_cstring(substring(member->d_name), names);
        if (member->d_type == DT_LNK || member->d_type == DT_UNKNOWN) {
            struct statx followed;
            describe_member(fd, name, member->d_type, entry, followed, with_identity);
        } else {
            plain_names.push_back(name);
            plain_members.push_back(out.size());
        }
        entry.path = substring(name, name + std::strlen(member->d_name));
        out.push_back(entry);
    }
    const size_t count = plain_names.size();
    std::vector<struct statx> records;
    std::vector<int> results;
    bool batched = false;
    if (count >= statx_batch_threshold) {
        records.resize(count);
        results.resize(count);
        batched = statx_batch(fd, plain_names.data(), count, statx_flags(true), statx_mask,
                              records.data(), results.data());
    }
    for (size_t k = 0; k < count; ++k) {
        file_info& entry = out[plain_members[k]];
        const substring path = entry.path;
        if (batched && results[k] == 0) {
            entry = file_info();
            const struct statx& sx = records[k];
            fill_info(sx, entry,
                      with_identity && (sx.stx_mask & STATX_TYPE) && S_ISDIR(sx.stx_mode));
            if (plain_names[k][0] == '.')
                entry.flags |= file_info::flag_hidden;
        } else {
            struct statx followed;
            describe_member(fd, plain_names[k], DT_REG, entry, followed, with_identity);
        }
        entry.path = path;
    }
    closedir(dir);
}

void list_directory_recursive(substring root, substring pattern, bool recurse,
                              descend_filter filter, void* filter_context,
                              std::vector<file_info>& out, arena& paths) {
    if (!root.empty() && root.end[-1] == '/' && root.size() > 1)
        root.end--;
    arena private_paths(64 * 1024, 64 * 1024);
    std::vector<walk_node> nodes;
    std::vector<int> stack;
    {
        struct stat st;
        c_path p(root);
        walk_node node{arena_copy_substring(root, private_paths), 0, 0, -1};
        if (stat(p, &st) == 0) {
            node.device = st.st_dev;
            node.inode = st.st_ino;
        }
        nodes.push_back(node);
        stack.push_back(0);
    }
    size_t first_output = out.size();
    char_buffer full;
    while (!stack.empty()) {
        int index = stack.back();
        stack.pop_back();
        substring dir_path = nodes[static_cast<size_t>(index)].path;
        c_path p(dir_path);
        DIR* dir = opendir(p);
        if (!dir)
            continue;
        int fd = dirfd(dir);
        while (struct dirent* member = readdir(dir)) {
            if (is_dot_or_dotdot(member->d_name))
                continue;
            substring name(member->d_name);
            bool matched = pattern.empty() || glob_match_nocase(pattern, name);
            if (!matched && !recurse)
                continue;
            full.clear();
            if (!(dir_path.size() == 1 && dir_path[0] == '/'))
                full.append(dir_path);
            full.push_back('/');
            full.append(name);

            file_info entry;
            struct statx followed;
            describe_member(fd, member->d_name, member->d_type, entry, followed, false);
            if (matched) {
                entry.path = arena_copy_substring(full.str(), paths);
                out.push_back(entry);
            }
            if (!recurse || !entry.is_directory())
                continue;
            if (filter) {
                file_info probe = entry;
                probe.path = full.str();
                if (!filter(probe, filter_context))
                    continue;
            }
            uint64_t device = makedev(followed.stx_dev_major, followed.stx_dev_minor);
            if (is_ancestor_or_self(nodes, index, device, followed.stx_ino))
                continue;
            nodes.push_back(walk_node{arena_copy_substring(full.str(), private_paths), device,
                                      followed.stx_ino, index});
            stack.push_back(static_cast<int>(nodes.size() - 1));
        }
        closedir(dir);
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first_output), out.end(),
              [](const file_info& a, const file_info& b) {
                  return a.path.compare_nocase_then_bytes(b.path) < 0;
              });
}

bool make_directory(substring path) {
    c_path p(path);
    return mkdir(p, 0777) == 0;
}

bool create_directories(substring path) {
    if (path.empty() || path[0] != '/')
        return false;
    if (path.size() > 1 && path.end[-1] == '/')
        path.end--;
    c_path p(path);
    std::string prefix(p.get());
    for (size_t i = 1; i < prefix.size(); ++i) {
        if (prefix[i] != '/')
            continue;
        prefix[i] = 0;
        mkdir(prefix.c_str(), 0777);
        prefix[i] = '/';
    }
    return mkdir(p, 0777) == 0;
}

bool remove_directory(substring path) {
    c_path p(path);
    return rmdir(p) == 0;
}

namespace {

// Empties the directory open at `dir_fd` and closes the descriptor. Every name is resolved
// relative to the descriptor of the directory that holds it, and a name is entered only through
// openat with O_NOFOLLOW: a directory swapped for a link while the walk runs is unlinked as a
// link, and the walk never leaves the tree. One descriptor is open per level of the tree.
void remove_directory_contents(int dir_fd) {
    int list_fd = dup(dir_fd);
    DIR* dir = list_fd < 0 ? nullptr : fdopendir(list_fd);
    if (!dir) {
        if (list_fd >= 0)
            close(list_fd);
        close(dir_fd);
        return;
    }
    // The names are taken first: whether entries removed during readdir are still returned is
    // unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        int child = openat(dir_fd, name.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (child >= 0) {
            remove_directory_contents(child);
            unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dir_fd, name.c_str(), 0);
        }
    }
    close(dir_fd);
}

} // namespace

void remove_directory_recursive(substring path) {
    c_path p(path);
    int root = open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (root < 0) {
        // A link given as the root goes like any other link: its target's contents are not the
        // caller's to delete.
        struct stat st;
        if (lstat(p, &st) == 0 && S_ISLNK(st.st_mode))
            unlink(p);
        return;
    }
    remove_directory_contents(root);
    rmdir(p);
}

std::string get_current_directory() {
    std::string dir(256, '\0');
    for (;;) {
        if (getcwd(dir.data(), dir.size())) {
            dir.resize(std::strlen(dir.c_str()));
            return dir;
        }
        if (errno != ERANGE)
            return std::string();
        dir.resize(dir.size() * 2);
    }
}

void set_current_directory(substring path) {
    c_path p(path);
    (void)!chdir(p);
}

bool path_is_file(substring path) {
    c_path p(path);
    struct stat st;
    return stat(p, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool path_is_directory(substring path) {
    c_path p(path);
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool stat_file(substring path, file_info& info) {
    c_path p(path);
    struct statx sx;
    if (statx_at(AT_FDCWD, p, true, sx) != 0)
        return false;
    info = file_info();
    info.path = path;
    fill_info(sx, info, false);
    substring name = path_basename(path);
    if (!name.empty() && name[0] == '.')
        info.flags |= file_info::flag_hidden;
    return true;
}

bool real_path_append(substring path, std::string& out) {
    std::string target;
    uint32_t flags = 0;
    if (read_reparse_point(path, &flags, &target) && (flags & file_info::flag_link))
        out = target;
    else
        out.append(path.begin, path.size());
    return true;
}

bool remove_file(substring path) {
    c_path p(path);
    return unlink(p) == 0;
}

bool move_file_replace(substring from, substring to) {
    c_path f(from);
    c_path t(to);
    return rename(f, t) == 0;
}
