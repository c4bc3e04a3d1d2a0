/*
 * Exercises shared memory against the real kernel objects. The first test follows one object
 * through its whole life: created, shared with a forked peer, unlinked and finally moved, each
 * step relying on the state the previous one left. The others check the size cap on opening and
 * the inputs that must yield a null view.
 */
#include "shared_memory.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The process id keeps names from test runs going on at the same time apart.
std::string unique_memory_name(const char* what) {
    return std::to_string(getpid()) + ":lumr_test_" + what;
}

} // namespace

TEST(SharedMemory, CreateOpenAndShare) {
    std::string name = unique_memory_name("share");
    shared_memory created = shared_memory::create(name, 65536);
    ASSERT_NE(created.view(), nullptr);
    EXPECT_EQ(created.size(), 65536u);
    EXPECT_GE(created.mapping(), 0);
    unsigned char* bytes = static_cast<unsigned char*>(created.view());
    // First and last byte: the object arrives zero filled and is mapped to its end.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[65535], 0);

    // Private to this user.
    struct stat st;
    ASSERT_EQ(fstat(created.mapping(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another process opens it by name and writes; the creator sees the bytes.
    std::memcpy(bytes, "ping", 5);
    // The child inherits the parent's mapping too, but opens the name afresh to take the path of
    // an unrelated peer.
    pid_t pid = fork();
    if (pid == 0) {
        shared_memory peer = shared_memory::open(name);
        // The exit codes tell the failures apart: 1 for the mapping, 2 for its contents. _exit
        // leaves without running the test program's exit handlers in the child.
        if (!peer.view() || peer.size() != 65536 || peer.mapping() != -1)
            _exit(1);
        char* p = static_cast<char*>(peer.view());
        if (std::strcmp(p, "ping") != 0)
            _exit(2);
        std::memcpy(p + 100, "pong", 5);
        _exit(0);
    }
    int status = 0;
    // Waiting also orders the accesses: the child's "pong" is written before the parent reads it.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 100), "pong");

    // The name is exclusive while it exists.
    EXPECT_EQ(shared_memory::create(name, 4096).view(), nullptr);

    // Once the creator removes the name, opening fails but the mapping stays.
    EXPECT_TRUE(shared_memory::remove(name));
    EXPECT_FALSE(shared_memory::remove(name));
    EXPECT_EQ(shared_memory::open(name).view(), nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(bytes + 100), "pong");

    // The move empties the source, so the mapping is released once, by the new owner.
    shared_memory moved = std::move(created);
    EXPECT_EQ(created.view(), nullptr);
    EXPECT_EQ(moved.view(), bytes);
}

TEST(SharedMemory, OpenMapsAtMostEightMegabytes) {
    std::string name = unique_memory_name("big");
    shared_memory big = shared_memory::create(name, 12u << 20);
    ASSERT_NE(big.view(), nullptr);
    shared_memory view = shared_memory::open(name);
    ASSERT_NE(view.view(), nullptr);
    EXPECT_EQ(view.size(), 8u << 20);
    // Offset 8388607 is the last byte inside the capped view, so both mappings must reach it.
    static_cast<char*>(big.view())[(8u << 20) - 1] = 'z';
    EXPECT_EQ(static_cast<char*>(view.view())[(8u << 20) - 1], 'z');
    // A name outlives the process until it is unlinked.
    shared_memory::remove(name);
}

TEST(SharedMemory, Failures) {
    EXPECT_EQ(shared_memory::open(unique_memory_name("never_created")).view(), nullptr);
    EXPECT_EQ(shared_memory::create(unique_memory_name("empty"), 0).view(), nullptr);
    // One byte above the limit, refused before any object is made.
    EXPECT_EQ(shared_memory::create(unique_memory_name("huge"), (uint64_t(4) << 30) + 1).view(),
              nullptr);
    EXPECT_EQ(shared_memory::create("", 4096).view(), nullptr);
    // A '/' inside would name something else than the caller meant.
    EXPECT_EQ(shared_memory::create("a/b", 4096).view(), nullptr);
    EXPECT_EQ(shared_memory::open("../x").view(), nullptr);
}
