#pragma once
// read_file_callback: the receiver of one asynchronous file or resource read. It is told twice,
// with the same arguments: first on the "io_compute" thread (on_read_async, for work such as
// parsing that must stay off the UI thread), then on the UI thread (on_read). Bytes are null when
// the file could not be read; an empty file gives a non-null pointer and size 0. The bytes belong
// to the reader and are freed after on_read returns. The callback object is owned by the request
// it was handed to and deleted after on_read.

#include <cstdint>

#include "substring.h"

class read_file_callback {
public:
    virtual ~read_file_callback() = default;
    virtual void on_read_async(substring path, const char* bytes, int64_t size) {
        (void)path, (void)bytes, (void)size;
    }
    virtual void on_read(substring path, const char* bytes, int64_t size) {
        (void)path, (void)bytes, (void)size;
    }
};
