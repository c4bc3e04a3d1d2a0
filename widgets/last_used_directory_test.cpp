/*
 * Checks that making a buffer current stores its file's directory through the installed hook, and
 * that a buffer without a file stores nothing.
 */
#include "last_used_directory.h"

#include <gtest/gtest.h>

#include "file_buffer_source.h"

TEST(LastUsedDirectory, MakingAFileCurrentStoresItsDirectory) {
    connect_last_used_directory();
    set_last_used_directory("/start");
    EXPECT_EQ(last_used_directory(), "/start");

    FileBufferSource source("/home/me/project/src/main.cpp", 0);
    source.make_current();
    EXPECT_EQ(last_used_directory(), "/home/me/project/src");

    // A source without a file leaves the directory alone.
    FileBufferSource unnamed("", 0);
    unnamed.make_current();
    EXPECT_EQ(last_used_directory(), "/home/me/project/src");
    // The hook is process-wide; removing it keeps later tests unaffected.
    set_last_used_directory_hook(nullptr);
}
