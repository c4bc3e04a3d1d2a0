/*
 * Settles by a file lock which process is the first and carries bytes from later processes to it
 * over a Unix socket. The order is single_instance_folder, then claim, then listen for the first
 * process or hand_off_to_running_instance for a second; listen depends on the lock and the socket
 * path that claim left behind. On the receiving side the listener checks each peer and gives it a
 * hand_off_connection, which gathers bytes until hand_off_frame finds a whole record. The record
 * is acknowledged and then passed to the receiver with a function for later answers. A connection
 * belongs to s_open while it reads and afterwards to the copies of that function.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "clock.h"
#include "log.h"
#include "md5.h"
#include "ui_fd_watch.h"
#include "work_queue.h"

namespace {

constexpr char ack_byte = 'A';
constexpr char closed_byte = 'C';

// A folder of this user, not a link, closed to everyone else.
bool folder_is_private(const std::string& folder, std::string& why) {
    struct stat st;
    // lstat reports on a link itself rather than its target, so a link to a proper folder is
    // turned down too.
    if (lstat(folder.c_str(), &st) != 0) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        why = folder + " is not a folder";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    // Any permission bit for group or others is enough to refuse: 0750 & 077 leaves 050, while
    // 0700 leaves 0.
    if ((st.st_mode & 077) != 0) {
        why = folder + " is open to other users";
        return false;
    }
    return true;
}

bool send_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that
        // has gone into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads one byte within `timeout_ms` (-1: no limit); 0 at the end or on error, -1 on time-out.
int read_byte(int fd, int32_t timeout_ms, char& out) {
    // The end time is fixed once, so interrupted polls and repeated rounds don't lengthen the
    // wait.
    int64_t deadline = timeout_ms < 0 ? -1 : clock_now_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            int64_t left = deadline - clock_now_ms();
            if (left <= 0)
                return -1;
            wait = int(left);
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return 0;
        // Goes round again rather than returning, so the clock check above decides when time is
        // up.
        if (r == 0)
            continue;
        ssize_t n = recv(fd, &out, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n == 1 ? 1 : 0;
    }
}

// A socket's address. sun_path holds 107 bytes and its end: a longer path (a deep
// $XDG_RUNTIME_DIR) is reached through a descriptor of its folder, "/proc/self/fd/N/NAME", so the
// socket file is still the one in the checked folder. The descriptor is held until the bind or
// connect is done.
class socket_address {
public:
    socket_address() = default;
    socket_address(const socket_address&) = delete;
    socket_address& operator=(const socket_address&) = delete;
    ~socket_address() {
        if (m_folder_fd >= 0)
            close(m_folder_fd);
    }

    // False (with errno) when the path cannot be addressed at all.
    bool assign(const std::string& path) {
        m_address = sockaddr_un{};
        m_address.sun_family = AF_UNIX;
        // Strictly less, because the terminating zero must fit as well.
        if (path.size() < sizeof m_address.sun_path) {
            std::memcpy(m_address.sun_path, path.c_str(), path.size() + 1);
            return true;
        }
        size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        // O_DIRECTORY with O_NOFOLLOW makes the open fail when the folder's last component is a
        // link. O_PATH is enough, as the descriptor only serves to name the folder.
        m_folder_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_folder_fd < 0)
            return false;
        struct stat st;
        if (fstat(m_folder_fd, &st) != 0 || st.st_uid != geteuid()) {
            errno = EACCES;
            return false;
        }
        // The rest of the path keeps its slash: with descriptor 7, "/long/folder/ID.sock" becomes
        // "/proc/self/fd/7/ID.sock".
        std::string through = "/proc/self/fd/" + std::to_string(m_folder_fd) + path.substr(slash);
        if (through.size() >= sizeof m_address.sun_path) {
            errno = ENAMETOOLONG;
            return false;
        }
        // Without /proc the path leads nowhere.
        std::string folder_link = "/proc/self/fd/" + std::to_string(m_folder_fd);
        if (access(folder_link.c_str(), F_OK) != 0)
            return false;
        std::memcpy(m_address.sun_path, through.c_str(), through.size() + 1);
        return true;
    }

    sockaddr* get() { return reinterpret_cast<sockaddr*>(&m_address); }
    socklen_t size() const { return sizeof m_address; }

private:
    sockaddr_un m_address{};
    int m_folder_fd = -1;
};

} // namespace

hand_off_frame_state hand_off_frame(std::string_view received, std::string& record) {
    if (received.size() < 4)
        return hand_off_frame_state::incomplete;
    const auto* b = reinterpret_cast<const unsigned char*>(received.data());
    uint32_t length =
        uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    // The length is judged as soon as its four bytes are in, so an oversized record is refused
    // before its body arrives. With a length of 5, 8 bytes received are incomplete, 9 are complete
    // and 10 are refused.
    if (length > max_hand_off_size || received.size() > 4 + size_t(length))
        return hand_off_frame_state::refused;
    if (received.size() < 4 + size_t(length))
        return hand_off_frame_state::incomplete;
    // `record` is written only here; the other outcomes leave it as it was. A length of zero gives
    // an empty record, which is complete.
    record.assign(received.substr(4));
    return hand_off_frame_state::complete;
}

std::string single_instance_id(substring executable_path, substring application_name) {
    unsigned char digest[md5_digest_size];
    md5_digest(executable_path.begin, executable_path.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : digest) {
        // High half first: the byte 0x3f adds "3f". The digest part has the same length however
        // long the path is.
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    id += '-';
    id += application_name.view();
    return id;
}

bool single_instance_folder(std::string& folder, std::string& why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset; otherwise the folder would land directly under the root.
    if (runtime && *runtime)
        folder = std::string(runtime) + "/lumarin-text";
    else
        folder = "/tmp/lumarin-text-" + std::to_string(geteuid());
    // An existing folder is accepted here with whatever owner and mode it has, so the check below
    // must follow.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = folder + ": " + std::strerror(errno);
        return false;
    }
    return folder_is_private(folder, why);
}

// ---- the listener ----

// One sender's connection: read until the record is whole, then kept open while answers may
// still be owed to the sender.
class hand_off_connection : public std::enable_shared_from_this<hand_off_connection> {
public:
    hand_off_connection(int fd, hand_off_receiver* receiver) : m_fd(fd), m_receiver(receiver) {}
    ~hand_off_connection() {
        stop_watching();
        close(m_fd);
    }

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void start() {
        m_watch = add_ui_fd_watch(m_fd, &on_ready, this);
        // The timer holds a weak reference, so it doesn't prolong the connection's life. It runs
        // from the start and isn't renewed by arriving bytes; m_done tells it that a connection
        // kept alive for its answers has already finished reading.
        std::weak_ptr<hand_off_connection> weak = shared_from_this();
        ui_work_queue.post_function(
            [weak] {
                if (auto self = weak.lock(); self && !self->m_done) {
                    log_line() << "hand-off: the sender did not complete its record in time";
                    self->finish();
                }
            },
            hand_off_read_ms);
        s_open.insert(shared_from_this());
    }

    // The result is ignored: a sender that has gone away no longer needs the answer.
    void answer() { send_all(m_fd, &closed_byte, 1); }

private:
    static void on_ready(void* data) { static_cast<hand_off_connection*>(data)->read_some(); }

    void stop_watching() {
        if (m_watch)
            remove_ui_fd_watch(m_watch);
        // Cleared so that a second call does nothing; finish and the destructor both come through
        // here.
        m_watch = nullptr;
    }

    // Stops reading; the connection lives on only through the answers it handed out.
    void finish() {
        m_done = true;
        stop_watching();
        // This may drop the last reference and destroy the object, so a caller must either hold
        // its own reference or touch no member afterwards.
        s_open.erase(shared_from_this());
    }

    void read_some() {
        char chunk[65536];
        ssize_t n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // The sender closed or failed before its record was whole, so it is dropped without an
        // acknowledgement.
        if (n <= 0) {
            finish();
            return;
        }
        m_bytes.append(chunk, size_t(n));
        std::string record;
        hand_off_frame_state state = hand_off_frame(m_bytes, record);
        if (state == hand_off_frame_state::incomplete)
            return;
        if (state == hand_off_frame_state::refused) {
            log_line() << "hand-off: refused a record longer than " << max_hand_off_size
                       << " bytes or with bytes after its end";
            finish();
            return;
        }
        m_bytes.clear();
        // Acknowledged before the receiver runs, so that slow work there doesn't use up the
        // sender's hand_off_answer_ms.
        send_all(m_fd, &ack_byte, 1);
        // Taken before finish, which gives up the reference in s_open; the answer function below
        // needs the connection and its descriptor alive.
        std::shared_ptr<hand_off_connection> self = shared_from_this();
        finish();
        // Each answer holds the connection: it closes once no sheet can answer any more.
        (*m_receiver)(std::move(record), [self] { self->answer(); });
    }

    int m_fd;
    hand_off_receiver* m_receiver;
    ui_fd_watch* m_watch = nullptr;
    std::string m_bytes;
    bool m_done = false;

public:
    // Connections still reading, owned here until they finish.
    static std::set<std::shared_ptr<hand_off_connection>> s_open;
};

std::set<std::shared_ptr<hand_off_connection>> hand_off_connection::s_open;

class single_instance_listener {
public:
    single_instance_listener(int fd, hand_off_receiver receiver)
        : m_fd(fd), m_receiver(std::move(receiver)) {
        // The watch keeps the address of this object, so the listener must stay in place until its
        // destructor removes the watch.
        m_watch = add_ui_fd_watch(m_fd, &on_ready, this);
    }
    ~single_instance_listener() {
        remove_ui_fd_watch(m_watch);
        close(m_fd);
    }

private:
    static void on_ready(void* data) { static_cast<single_instance_listener*>(data)->accept_one(); }

    void accept_one() {
        int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        // The peer's user comes from the kernel, not from anything the sender wrote. Until a
        // connection object takes over the descriptor, it has to be closed by hand.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            log_line() << "hand-off: refused a connection from user " << peer.uid;
            close(fd);
            return;
        }
        // start puts the connection into s_open, which keeps it alive once this temporary pointer
        // is gone.
        std::make_shared<hand_off_connection>(fd, &m_receiver)->start();
    }

    int m_fd;
    hand_off_receiver m_receiver;
    ui_fd_watch* m_watch = nullptr;
};

single_instance::single_instance() = default;

single_instance::~single_instance() {
    // The listener goes before the lock, so the lock is still held for as long as the socket
    // listens. Both files stay on disk; the next listen removes the old socket file.
    m_listener.reset();
    if (m_lock_fd >= 0)
        close(m_lock_fd);
}

instance_role single_instance::claim(const std::string& folder, const std::string& id,
                                     std::string& why) {
    std::string lock_path = folder + "/" + id + ".lock";
    m_socket_path = folder + "/" + id + ".sock";
    // A trial run whose result is thrown away: an unusable path shows up before the lock is taken,
    // so this process doesn't become first without a way to be reached.
    if (socket_address address; !address.assign(m_socket_path)) {
        why = "the socket path cannot be addressed: " + m_socket_path + ": " + std::strerror(errno);
        return instance_role::unchecked;
    }
    // The lock belongs to the open file, so a descriptor inherited by a started program would keep
    // it held after this process ends; O_CLOEXEC prevents that.
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        why = lock_path + ": " + std::strerror(errno);
        return instance_role::unchecked;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        why = lock_path + " is not a lock file of this user";
        close(fd);
        return instance_role::unchecked;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Kept open on purpose, since closing it would release the lock.
        m_lock_fd = fd;
        return instance_role::first;
    }
    // Saved because close may change errno.
    int error = errno;
    close(fd);
    if (error == EWOULDBLOCK)
        return instance_role::second;
    why = lock_path + ": " + std::strerror(error);
    return instance_role::unchecked;
}

bool single_instance::listen(hand_off_receiver receiver) {
    // Only the lock's holder gets here: a socket file left by a killed holder is stale.
    unlink(m_socket_path.c_str());
    socket_address address;
    int fd = address.assign(m_socket_path)
                 ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                 : -1;
    if (fd < 0 || bind(fd, address.get(), address.size()) != 0 || ::listen(fd, 16) != 0) {
        log_line() << "single instance: unable to listen on " << m_socket_path << ": "
                   << std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    // bind creates the file with a mode that depends on the umask; this sets it to owner only.
    chmod(m_socket_path.c_str(), 0600);
    m_listener = std::make_unique<single_instance_listener>(fd, std::move(receiver));
    return true;
}

hand_off_result hand_off_to_running_instance(const std::string& socket_path,
                                             const std::string& bytes, int32_t wait_count) {
    socket_address address;
    if (bytes.size() > max_hand_off_size || !address.assign(socket_path))
        return hand_off_result::no_answer;
    int fd = -1;
    // The first process holds the lock a little before it listens, so a refused connection is
    // tried again: six attempts with five pauses, about one second in all. Each attempt uses a new
    // socket.
    for (int attempt = 0; attempt <= 5; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return hand_off_result::no_answer;
        if (connect(fd, address.get(), address.size()) == 0)
            break;
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        return hand_off_result::no_answer;
    uint32_t n = uint32_t(bytes.size());
    // Lowest byte first, as hand_off_frame reads it: 300 bytes are sent as 44, 1, 0, 0. The size
    // check at the top ensures that the length fits.
    char length[4] = {char(n & 255), char(n >> 8 & 255), char(n >> 16 & 255), char(n >> 24)};
    char got = 0;
    if (!send_all(fd, length, 4) || !send_all(fd, bytes.data(), bytes.size()) ||
        read_byte(fd, hand_off_answer_ms, got) != 1 || got != ack_byte) {
        close(fd);
        return hand_off_result::no_answer;
    }
    // Waits without a time limit, as a file may stay open for hours. Bytes other than closed_byte
    // are skipped, and the end of the connection stops the wait early yet still counts as
    // delivered. A count of zero or less waits for nothing.
    for (int32_t left = wait_count; left > 0;) {
        if (read_byte(fd, -1, got) != 1)
            break;
        if (got == closed_byte)
            --left;
    }
    close(fd);
    return hand_off_result::delivered;
}
