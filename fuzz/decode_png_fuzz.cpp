// Arbitrary bytes as a PNG: a result has the promised shape, and nothing reads outside the data.
#include <cstdint>
#include <cstdlib>

#include "image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    decoded_png png;
    if (decode_png(data, size, png)) {
        if (png.width <= 0 || png.height <= 0 || png.stride < png.width * 4 ||
            png.pixels.size() != size_t(png.stride / 4) * size_t(png.height))
            std::abort();
    }
    return 0;
}
