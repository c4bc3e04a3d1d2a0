// The fuzz targets the replay program holds, each by its name (the table is made by the build).
#pragma once

#include <cstddef>
#include <cstdint>

struct lumarin_fuzz_target {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

extern const lumarin_fuzz_target lumarin_fuzz_targets[];
extern const size_t lumarin_fuzz_target_count;
