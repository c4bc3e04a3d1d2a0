// One instance: who holds the lock, which folders are trusted, and a hand-off over the socket to a
// listener on a GLib loop (the sender on a thread of its own, as it is another process).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "digest_test_support.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "md5.h"
#include "single_instance.h"

namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, RolesAndFolders) {
    // The id: MD5 of the path's bytes (the digest of "" is well known), "-", the name.
    EXPECT_EQ(single_instance_id(substring(""), substring("Lumarin Text")),
              "d41d8cd98f00b204e9800998ecf8427e-Lumarin Text");
    EXPECT_NE(single_instance_id(substring("/opt/a/lumarin"), substring("x")),
              single_instance_id(substring("/opt/A/lumarin"), substring("x")));

    digest_test::temp_folder tmp;
    struct row {
        const char* name;
        std::function<std::string()> make; // the folder
        bool folder_ok;
    } rows[] = {
        {"a private folder",
         [&] {
             fs::path p = tmp.path() / "private";
             fs::create_directory(p);
             chmod(p.c_str(), 0700);
             return p.string();
         },
         true},
        {"open to others",
         [&] {
             fs::path p = tmp.path() / "open";
             fs::create_directory(p);
             chmod(p.c_str(), 0755);
             return p.string();
         },
         false},
        {"a link to a private folder",
         [&] {
             fs::path p = tmp.path() / "link";
             fs::create_directory_symlink(tmp.path() / "private", p);
             return p.string();
         },
         false},
    };
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string runtime = r.make();
        // The folder itself is "lumarin-text" inside the runtime folder: make it what the row
        // says by pointing the runtime folder at its parent.
        fs::path parent = tmp.path() / (std::string("rt_") + r.name);
        fs::create_directories(parent);
        fs::path inside = parent / "lumarin-text";
        if (fs::is_symlink(runtime))
            fs::create_directory_symlink(fs::read_symlink(runtime), inside);
        else
            fs::rename(runtime, inside);
        setenv("XDG_RUNTIME_DIR", parent.c_str(), 1);
        std::string folder, why;
        EXPECT_EQ(single_instance_folder(folder, why), r.folder_ok) << why;
        EXPECT_EQ(folder, inside.string());
        if (r.name == std::string("a private folder")) {
            // Fresh: first. Held by another open file: second.
            single_instance first;
            EXPECT_EQ(first.claim(folder, "id", why), instance_role::first);
            single_instance second;
            EXPECT_EQ(second.claim(folder, "id", why), instance_role::second);
            // A lock file of another kind is not trusted.
            fs::create_directory(inside / "dir.lock");
            single_instance third;
            EXPECT_EQ(third.claim(folder, "dir", why), instance_role::unchecked);
        }
    }
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, HandOffOverTheSocket) {
    test_main_loop loop;
    px_init_ui_services(loop.context());
    digest_test::temp_folder tmp;
    fs::path folder = tmp.path() / "f";
    fs::create_directory(folder);
    chmod(folder.c_str(), 0700);
    {
        single_instance first;
        std::string why;
        ASSERT_EQ(first.claim(folder.string(), "id", why), instance_role::first);
        // A socket file left by a killed holder does not stop the listener.
        std::ofstream(first.socket_path()) << "stale";
        std::vector<std::string> received;
        std::vector<std::function<void()>> answers;
        ASSERT_TRUE(first.listen([&](std::string bytes, std::function<void()> answer) {
            received.push_back(std::move(bytes));
            answers.push_back(std::move(answer));
        }));

        struct row {
            const char* name;
            std::string bytes;
            int32_t waits;
            hand_off_result expected;
        } rows[] = {
            {"a record", "record one", 0, hand_off_result::delivered},
            {"an empty record", "", 0, hand_off_result::delivered},
            {"waiting for two files", "waits", 2, hand_off_result::delivered},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.name);
            received.clear();
            answers.clear();
            std::atomic<hand_off_result> got{hand_off_result::no_answer};
            std::atomic<bool> done{false};
            std::thread sender([&] {
                got = hand_off_to_running_instance(first.socket_path(), r.bytes, r.waits);
                done = true;
            });
            ASSERT_TRUE(loop.pump_until([&] { return received.size() == 1; }));
            EXPECT_EQ(received[0], r.bytes);
            if (r.waits) {
                // The sender returns only once both files closed.
                answers[0]();
                loop.pump_until([&] { return done.load(); }, 300);
                EXPECT_FALSE(done);
                answers[0]();
            }
            loop.pump_until([&] { return done.load(); }, 10000);
            sender.join();
            EXPECT_EQ(got.load(), r.expected);
        }
        // A length over 1 MiB: the listener closes the connection unanswered.
        received.clear();
        std::atomic<bool> closed{false};
        std::atomic<int> answer{-1};
        std::thread big([&] {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, first.socket_path().c_str(),
                        first.socket_path().size() + 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                uint32_t n = max_hand_off_size + 1;
                char length[4] = {char(n & 255), char(n >> 8 & 255), char(n >> 16 & 255),
                                  char(n >> 24)};
                (void)!write(fd, length, 4);
                char c = 0;
                answer = int(recv(fd, &c, 1, 0));
            }
            close(fd);
            closed = true;
        });
        loop.pump_until([&] { return closed.load(); }, 10000);
        big.join();
        EXPECT_EQ(answer.load(), 0);
        EXPECT_TRUE(received.empty());
        std::string record;
        std::string framed = std::string("\x01\x00\x10\x00", 4);
        EXPECT_EQ(hand_off_frame(framed, record), hand_off_frame_state::refused);
    }
    // Nothing listens: no answer.
    EXPECT_EQ(hand_off_to_running_instance((folder / "none.sock").string(), "x", 0),
              hand_off_result::no_answer);
    px_shutdown_ui_services();
}

TEST(SingleInstance, ASocketPathTooLongForAnAddressKeepsTheCheck) {
    // A runtime folder deep enough that "FOLDER/ID.sock" does not fit a socket address (107
    // bytes): the lock still decides the role and the hand-off still reaches the first process.
    test_main_loop loop;
    px_init_ui_services(loop.context());
    digest_test::temp_folder tmp;
    fs::path folder = tmp.path() / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    const std::string id = single_instance_id(substring("/usr/bin/lumarin"), "Lumarin Text");
    ASSERT_GT((folder / (id + ".sock")).string().size(), sizeof(sockaddr_un{}.sun_path));
    {
        single_instance first;
        std::string why;
        ASSERT_EQ(first.claim(folder.string(), id, why), instance_role::first) << why;
        single_instance second;
        EXPECT_EQ(second.claim(folder.string(), id, why), instance_role::second) << why;
        EXPECT_EQ(second.socket_path(), (folder / (id + ".sock")).string());
        // A stale socket file at the long path is replaced.
        std::ofstream(first.socket_path()) << "stale";
        std::vector<std::string> received;
        ASSERT_TRUE(first.listen([&](std::string bytes, std::function<void()>) {
            received.push_back(std::move(bytes));
        }));
        // The socket file is in the folder itself, of this user, closed to others.
        struct stat st;
        ASSERT_EQ(lstat(first.socket_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);

        std::atomic<hand_off_result> got{hand_off_result::no_answer};
        std::atomic<bool> done{false};
        std::thread sender([&] {
            got = hand_off_to_running_instance(second.socket_path(), "long path record", 0);
            done = true;
        });
        ASSERT_TRUE(loop.pump_until([&] { return done.load() && received.size() == 1; }, 10000));
        sender.join();
        EXPECT_EQ(got.load(), hand_off_result::delivered);
        EXPECT_EQ(received[0], "long path record");
    }
    // Nothing listens at a long path: no answer, as at a short one.
    EXPECT_EQ(hand_off_to_running_instance((folder / (id + ".sock")).string(), "x", 0),
              hand_off_result::no_answer);
    px_shutdown_ui_services();
}

} // namespace
