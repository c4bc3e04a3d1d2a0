#include "enable_file_reading.h"

#include <gtest/gtest.h>

#include "file_reader_pool.h"

TEST(EnableFileReading, SetsTheLimitOnce) {
    // The pool is process-wide: an earlier case of this binary may have enabled reading already.
    ASSERT_TRUE(reset_file_reader_pool_for_testing());
    EXPECT_EQ(file_reader_pool_snapshot().limit, 0);
    enable_file_reading();
    EXPECT_EQ(file_reader_pool_snapshot().limit, 4);
    start_file_reading(1);
    enable_file_reading();
    EXPECT_EQ(file_reader_pool_snapshot().limit, 4);
    EXPECT_TRUE(reset_file_reader_pool_for_testing());
}
