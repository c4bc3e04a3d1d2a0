#pragma once
// One editor process per user and executable. The first launch holds a lock file for its whole
// life and listens on a Unix socket beside it; a later launch finds the lock taken, hands its
// command line (opaque bytes here) over the socket and exits.
//
// Names: the id is the hex MD5 of the executable's real path bytes, "-" and the application name.
// The folder is $XDG_RUNTIME_DIR/lumarin-text, else /tmp/lumarin-text-UID; it must be a real
// folder (not a link) of this user with no access for others (it is made so when it is new). In
// it: "ID.lock", held with flock for the life of the process, and the socket "ID.sock". A socket
// path longer than a socket address holds is bound and reached through a descriptor of the folder
// ("/proc/self/fd/N/ID.sock"), so a deep runtime folder keeps the check.
//
// Transport: the sender connects (5 retries 200 ms apart while nothing listens), writes a u32
// little-endian length and the bytes, and waits for the receiver's acknowledgement, one byte
// 'A'. For each file it waits for, it then reads one byte 'C' when that file closes, until it has
// them all or the receiver closes the connection. The receiver takes only a peer of its own user
// (SO_PEERCRED), at most max_hand_off_size bytes, and reads on the UI loop without blocking it;
// a record not complete within hand_off_read_ms is dropped.
//
// Listener: UI thread. The sender side blocks its (only) thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "substring.h"

constexpr uint32_t max_hand_off_size = 1u << 20;
constexpr int32_t hand_off_read_ms = 2000;
// How long a sender waits for the acknowledgement before it gives up on the running instance.
constexpr int32_t hand_off_answer_ms = 6000;

// Reading a sender's bytes as they arrive: the u32 length and the record.
enum class hand_off_frame_state {
    incomplete, // more bytes are needed
    complete,   // `record` holds the record
    refused,    // longer than max_hand_off_size, or bytes after the record's end
};
hand_off_frame_state hand_off_frame(std::string_view received, std::string& record);

// "<hex MD5 of the path>-<application name>".
std::string single_instance_id(substring executable_path, substring application_name);

// The folder for the lock and the socket, made when missing; false (with the reason) when it is
// not safe to use.
bool single_instance_folder(std::string& folder, std::string& why);

enum class instance_role {
    first,     // this process holds the lock and should listen
    second,    // another process holds the lock: hand the command line to it
    unchecked, // the folder or the lock cannot be trusted: start without the check
};

class single_instance_listener;

// Called with each complete record and a function that tells the sender one waited-for file
// closed (it may be called at any later time on the UI thread, or dropped).
using hand_off_receiver = std::function<void(std::string bytes, std::function<void()> answer)>;

class single_instance {
public:
    single_instance();
    ~single_instance();
    single_instance(const single_instance&) = delete;
    single_instance& operator=(const single_instance&) = delete;

    // Decides the role for the id in the folder; `why` says what went wrong for unchecked.
    instance_role claim(const std::string& folder, const std::string& id, std::string& why);
    // The first process: removes a stale socket, binds and listens; each record goes to the
    // receiver on the UI thread. False (logged) when the socket cannot be made.
    bool listen(hand_off_receiver receiver);
    const std::string& socket_path() const { return m_socket_path; }

private:
    int m_lock_fd = -1;
    std::string m_socket_path;
    std::unique_ptr<single_instance_listener> m_listener;
};

// Outcome of a sender's hand-off.
enum class hand_off_result {
    delivered, // acknowledged (and, with waits, every answer or the end came)
    no_answer, // nothing listens or the listener did not acknowledge in time
};

// The second process: hands `bytes` to the instance listening at `socket_path` and waits for
// `wait_count` answers.
hand_off_result hand_off_to_running_instance(const std::string& socket_path,
                                             const std::string& bytes, int32_t wait_count);
