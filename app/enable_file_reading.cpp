/*
 * The first call raises the reader pool's limit from 0 to 4.
 */
#include "enable_file_reading.h"

#include "file_reader_pool.h"

namespace {

constexpr int32_t reader_limit = 4;

} // namespace

void enable_file_reading() {
    start_file_reading(reader_limit);
}
