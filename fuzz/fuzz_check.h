#pragma once
// A fuzz target's own check: unlike assert it stays in every build, and libFuzzer keeps the input
// that made it fail.
#include <cstdlib>

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            std::abort();                                                                          \
    } while (0)
